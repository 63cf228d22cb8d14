/*
 * Turns the engine's clips into the window's recordings table and builds its two views. Build
 * reads up to kMaxEntries clips and makes one STRUCT_RECINFO per clip. A new row (group) starts
 * whenever the group id differs from the previous clip's, and each later clip's row times follow
 * on from the clip before. Rows sums up each row for the group list, while Grid lays the entries
 * out one per line after a header line, in rows (layout 1) or columns (layout 0), and colours
 * locked and damaged entries. FirstOfRow links the two by reading nRowFirst from a row's first
 * entry.
 */
#include "app/main/RecordingTable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/system/LocalTime.h"
#include "platform/text/LangStrings.h"
#include "storage/container/MediaTime.h"

namespace kd::app {

namespace {

using platform::LoadLangString;

// Colours of the table's lines (0x00BBGGRR).
constexpr uint32_t kWhite = 0xFFFFFF, kGrey = 0x808080, kDarkRed = 0x80, kBlack = 0;
// These are the cell backgrounds for locked and damaged entries.
constexpr uint32_t kLockedBack = 0xCCFFFF, kDamagedBack = 0xCCCCFF;

// Whole seconds of a clip and the fraction they leave out; 0 without frames or rate.
int64_t Length(uint32_t frames, uint8_t rate, double* fraction) {
    // For example, 905 frames at 30 per second give 30 whole seconds and a fraction of about
    // 0.167.
    if (frames == 0 || rate == 0) {
        if (fraction) *fraction = 0;
        return 0;
    }
    const double exact = double(frames) / rate;
    if (fraction) *fraction = exact - std::floor(exact);
    return int64_t(frames / rate);
}

int LockImage(uint8_t lock) {
    // Lock flags 0x02 and 0x08 each have their own picture, and both together have a third; any
    // other value gives kLocked08.
    const bool f02 = lock & 0x02, f08 = lock & 0x08;
    if (f02 && f08) return recimage::kLockedBoth;
    return f02 ? recimage::kLocked02 : recimage::kLocked08;
}

std::string Printf(const char* format, long value) {
    // snprintf cuts longer results to 63 characters.
    char buf[64];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

}  // namespace

std::string ResolutionText(int code) {
    static const char* const kTexts[] = {"1080P", "VGA", "NTSC", "PAL", "2CH", "WVGA"};
    // Codes 1 to 6 index the texts; any other code gives an empty text.
    return code >= 1 && code <= 6 ? kTexts[code - 1] : std::string();
}

// Zero-based row 0 shows as "001"; from row 999 onwards the number has four digits.
std::string RowNumber(int row) { return Printf("%03d", long(row) + 1); }

std::string FormatTime(const char* format, int64_t seconds, bool valid) {
    return valid ? platform::FormatLocalTime(format, seconds) : std::string();
}

int RecordingTable::Build(KdEngine& engine, PlayHandle play) {
    std::vector<Clip> clips;
    Clip c;
    // c is reused: each engine call overwrites its entry and pair before the copy is pushed.
    // Collection stops at kMaxEntries even when the engine has more clips.
    for (bool more = engine.GetFirstClip(play, &c.entry, &c.pair); more && int(clips.size()) < kMaxEntries;
         more = engine.GetNextClip(play, &c.entry, &c.pair))
        clips.push_back(c);
    return Build(clips);
}

int RecordingTable::Build(const std::vector<Clip>& clips) {
    m_entries.clear();
    m_rowCount = 0;
    int row = -1;
    for (const Clip& clip : clips) {
        // The cap also applies to a clip vector passed in directly.
        if (int(m_entries.size()) >= kMaxEntries) break;
        const ClipEntry& h = clip.entry;
        STRUCT_RECINFO e;
        e.dateValid = IsCalendarCardDate(h.cardDate);
        // An undated clip starts at 0, so its times give only its length.
        e.tStart = e.dateValid ? CardDateToTime(h.cardDate) : 0;
        e.nFrames = h.frameCount;
        const uint8_t rate = h.frameRate;
        e.tEnd = e.tStart + Length(e.nFrames, rate, &e.dFraction);
        e.byLock = h.lockFlags;
        e.group = clip.pair;
        e.byDirIndex = h.dirIndex;
        e.byResolution = h.resolution;
        // Any present channel (bit 0 for channel 0, bit 1 for channel 1) with an empty clip marks
        // the entry damaged. When no channel is present, the entry's own empty flag decides.
        for (int ch = 0; ch < 2; ++ch)
            if ((clip.pair.presence >> ch) & 1) e.byDamaged |= clip.pair.clip[ch].emptyClip ? 1 : 0;
        if (clip.pair.presence == 0) e.byDamaged = h.emptyClip ? 1 : 0;
        e.wSizeMB = h.sizeMiB;
        e.byExtra = h.cameraByte;

        // Only consecutive clips share a row: a group id that comes back after another group
        // starts a new row.
        const bool newGroup = m_entries.empty() || clip.pair.groupId != m_entries.back().group.groupId;
        if (newGroup) {
            ++row;
            e.tRowStart = e.tStart;
            // This holds the entry's own index for a group's first entry and 0 for the others;
            // FirstOfRow reads only the first.
            e.nRowFirst = int(m_entries.size());
        } else {
            // Row times follow on from the previous entry's row end, one second later when this
            // clip's left-out fraction is at least 0.1. For example, a previous end of 1000 and a
            // 905-frame clip at 30 per second give a row start of 1001 and a row end of 1031.
            e.tRowStart = m_entries.back().tRowEnd + (e.dFraction >= 0.1 ? 1 : 0);
            e.nRowFirst = 0;
        }
        e.tRowEnd = e.tRowStart + Length(e.nFrames, rate, nullptr);
        e.nRow = row;
        e.dSeconds = double(e.tEnd - e.tStart);
        m_entries.push_back(e);
    }
    // With no clips, row stays at -1, which gives zero rows.
    m_rowCount = row + 1;
    return Count();
}

std::vector<ListRow> RecordingTable::Rows() const {
    const size_t n = static_cast<size_t>(m_rowCount);
    std::vector<ListRow> rows(n);
    std::vector<long> sizes(n, 0);
    std::vector<int64_t> firstStart(n, 0), lastEnd(n, 0);
    std::vector<bool> started(n, false), dated(n, true);
    for (const STRUCT_RECINFO& e : m_entries) {
        // A row's entries are consecutive, so lastEnd ends up as its last entry's end, and
        // firstStart as its first entry's start.
        const size_t r = size_t(e.nRow);
        sizes[r] += e.wSizeMB;
        lastEnd[r] = e.tEnd;
        // A single undated entry blanks the whole row's length and size.
        dated[r] = dated[r] && e.dateValid;
        // The id, mark, resolution and start below come only from the row's first entry.
        if (started[r]) continue;
        started[r] = true;
        firstStart[r] = e.tStart;
        ListRow& row = rows[r];
        row.id = RowNumber(int(r));
        switch (RowMarkOf(e.Locked(), e.byDamaged != 0)) {
        case RowMark::Locked:
            row.id += LoadLangString(174);
            row.image = recimage::kLocked;
            break;
        case RowMark::Damaged:
            row.id += LoadLangString(175);
            row.image = recimage::kDamaged;
            break;
        case RowMark::None: break;
        }
        // Both channels show "2CH"; an entry with no channel present leaves the resolution blank.
        if (e.BothChannels()) row.resolution = "2CH";
        else if (e.group.presence != 0) row.resolution = ResolutionText(e.byResolution);
        row.start = FormatTime("%Y/%m/%d %H:%M:%S", e.tRowStart, e.dateValid);
    }
    for (size_t r = 0; r < rows.size(); ++r) {
        if (!dated[r]) continue;
        const int64_t length = lastEnd[r] - firstStart[r];
        if (length > 0) {
            // For example, 3725 seconds give "01:02:05"; the hours are not limited to two digits.
            rows[r].length = Printf("%02ld", long(length / 3600)) + Printf(":%02ld", long(length % 3600 / 60)) +
                             Printf(":%02ld", long(length % 60));
            rows[r].size = Printf("%ld MB", sizes[r]);
        } else if (length == 0) {
            rows[r].length = "00:00:00";
            rows[r].size = "1 MB";
        }
    }
    return rows;
}

int RecordingTable::FirstOfRow(int row) const {
    if (row < 0 || row >= m_rowCount) return -1;
    for (const STRUCT_RECINFO& e : m_entries)
        if (e.nRow == row) return e.nRowFirst;
    return -1;
}

GridFill RecordingTable::Grid(int orient, int gridHeight, int gridItemWidth) const {
    GridFill g;
    // A grid height of 263 gives (263 - 23) / 24 + 1 = 11 visible lines.
    const int visible = (gridHeight - 23) / 24 + 1;
    const bool empty = m_entries.empty();
    const int count = Count();
    // There is one header line plus one line per entry, padded with empty lines up to the visible
    // count. With 3 entries and 11 visible lines, the grid has 11 lines.
    const int lines = empty ? visible : std::max(count + 1, visible);
    if (orient == 1) {
        g.rows = lines;
        g.columns = 2;
        g.fixedColumns = 0;
        // The second column takes the item width less 72, or 50 when the item width is 10 or less.
        g.columnWidths = {50, gridItemWidth > 10 ? gridItemWidth - 72 : 50};
    } else {
        g.rows = 2;
        g.columns = lines;
        g.fixedColumns = 1;
        // Up to 10 entries share 800 pixels, so 4 entries give columns of 200; otherwise columns
        // are 80 wide, with the header column at 44.
        g.colWidth = count > 0 && count < 11 ? 800 / count : 80;
        g.columnWidths.assign(size_t(lines), g.colWidth);
        g.columnWidths[0] = 44;
    }
    g.rowHeights.assign(size_t(g.rows), 24);
    if (orient == 1) g.rowHeights[0] = 21;
    g.cells.assign(size_t(g.rows), std::vector<GridCell>(size_t(g.columns)));

    // The clip's number within its group.
    std::vector<int> number(size_t(count), 1);
    // Numbers count up within a row: rows 0, 0, 1 give 1, 2, 1, labelled G1-1, G1-2 and G2-1.
    for (int i = 1; i < count; ++i)
        if (m_entries[size_t(i)].nRow == m_entries[size_t(i - 1)].nRow) number[size_t(i)] = number[size_t(i - 1)] + 1;

    for (int k = 0; k < 2; ++k) {
        for (int m = 0; m < lines; ++m) {
            // k runs across a line (the column in layout 1, the row in layout 0) and m runs along
            // the lines; line m shows entry m - 1.
            GridCell& c = orient == 1 ? g.cells[size_t(m)][size_t(k)] : g.cells[size_t(k)][size_t(m)];
            const STRUCT_RECINFO* e = (m >= 1 && !empty && m < count + 1) ? &m_entries[size_t(m - 1)] : nullptr;
            if (m == 0) c.text = k == 0 ? LoadLangString(453) : (orient == 1 ? LoadLangString(440) : std::string());
            else if (e && k == 0) {
                c.text = "G" + std::to_string(e->nRow + 1) + "-" + std::to_string(number[size_t(m - 1)]);
                if (orient == 0) c.text += "  " + FormatTime("%Y/%m/%d", e->tStart, e->dateValid);
            } else if (e) {
                // A locked or damaged entry's date gets one leading space instead of eight, in the
                // cell that carries its picture.
                if (orient == 1)
                    c.text = e->dateValid ? ((e->Locked() || e->byDamaged == 1) ? " " : "        ") +
                                                FormatTime("%Y/%m/%d  %H:%M:%S ", e->tStart)
                                          : std::string();
                else c.text = FormatTime(" %H:%M:%S ", e->tStart, e->dateValid);
            }
            // Colours and pictures.
            const bool fixed = orient == 1 ? m == 0 : (m == 0 || k == 0);
            // Layout 1 fixes only the header line; layout 0 fixes the header column and also the
            // label row, k 0.
            if (fixed) {
                c.fore = kWhite;
                c.back = kGrey;
                continue;
            }
            c.back = kWhite;
            c.fore = orient == 1 ? kDarkRed : kGrey;
            // Padding lines keep the plain colours.
            if (!e) continue;
            if (e->Locked()) {
                c.fore = kBlack;
                c.back = kLockedBack;
                if (orient == 1 && k == 1) c.image = LockImage(e->byLock);
            }
            // This is checked after the lock, so an entry that is both locked and damaged takes
            // the damaged background and keeps the lock picture.
            if (e->byDamaged) {
                c.fore = kBlack;
                c.back = kDamagedBack;
                if (orient == 1 && k == 1 && !e->Locked()) c.image = recimage::kDamaged;
            }
        }
    }
    return g;
}

}  // namespace kd::app
