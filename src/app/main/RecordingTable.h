#pragma once
// The main window's table of the open source's clips (at most 256 entries, one per clip pair of
// the engine's groups, in the engine's order) and what the group list and the grid show of it:
// the list's rows (one per recording group: number, lock and damage marks, resolution, start,
// length, size, picture) and the grid's cells in either layout (clips in columns or in rows:
// labels, dates, colours, pictures, line counts and widths). Plain data, no widget.
//
// Times are the card dates as local time. A card date that is no calendar date (month 13, day
// 0, hour 24, ...) is refused: the clip keeps a time of 0 and its texts stay empty. A clip
// without frames or with a frame rate of 0 has a length of 0.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/bridge/KdEngine.h"

namespace kd::app {

// Images of the shared image list (picture 165): per row and per grid line.
namespace recimage {
inline constexpr int kNormal = 0, kLocked = 1, kDamaged = 2, kLocked02 = 3, kLocked08 = 4, kLockedBoth = 5;
}

struct STRUCT_RECINFO {
    int64_t tStart = 0;     // card date as local time (0 when the date is refused)
    int64_t tEnd = 0;       // tStart + frames / rate (whole seconds)
    int64_t tRowStart = 0;  // start on the group's continuous timeline
    int64_t tRowEnd = 0;
    double dFraction = 0;   // the part of a second the whole-second length leaves out
    int32_t nRowFirst = 0;  // a group's first clip: its own index; else 0
    int32_t nRow = 0;       // the group's row in the list
    uint8_t byLock = 0;     // lock flags (0x02, 0x08)
    uint8_t byDirIndex = 0;
    double dSeconds = 0;    // tEnd - tStart
    uint8_t byDamaged = 0;  // OR of the present channels' damaged flags
    uint8_t byResolution = 0;
    uint16_t wSizeMB = 0;  // the group's size
    uint8_t byExtra = 0;   // the camera's byte, carried
    ClipPairInfo group;
    uint32_t nFrames = 0;
    bool dateValid = false;

    bool Locked() const { return (byLock & 0x0A) != 0; }
    bool BothChannels() const { return (group.presence & 3) == 3; }
};

// The resolution text of a code ("1080P", "VGA", "NTSC", "PAL", "2CH", "WVGA"; empty for others).
std::string ResolutionText(int code);
// Local time formatted with strftime; empty for a refused date.
std::string FormatTime(const char* format, int64_t seconds, bool valid = true);

struct ListRow {
    std::string id, resolution, start, length, size;
    int image = recimage::kNormal;
};

// The mark a group-list row's first clip gives it: the lock mark (string 174, picture 1) before
// the damaged one (175, picture 2).
enum class RowMark { None, Locked, Damaged };
inline RowMark RowMarkOf(bool locked, bool damaged) {
    return locked ? RowMark::Locked : damaged ? RowMark::Damaged : RowMark::None;
}
// A row's number as its text begins ("%03d" of row + 1), without a mark.
std::string RowNumber(int row);

struct GridCell {
    std::string text;
    uint32_t back = 0xFFFFFF;  // 0x00BBGGRR
    uint32_t fore = 0;
    int image = -1;  // image list index, -1 none
};

// One filling of the grid.
struct GridFill {
    int rows = 0, columns = 0, fixedRows = 1, fixedColumns = 0;
    std::vector<int> columnWidths;
    std::vector<int> rowHeights;
    std::vector<std::vector<GridCell>> cells;  // [row][column]
    int colWidth = 80;                         // width of a clip column in layout 0
};

class RecordingTable {
public:
    static constexpr int kMaxEntries = 256;

    struct Clip {
        ClipEntry entry;
        ClipPairInfo pair;
    };

    // Takes the engine's clips from the first on, at most 256. The number of entries.
    int Build(KdEngine& engine, PlayHandle play);
    int Build(const std::vector<Clip>& clips);
    void Clear() {
        m_entries.clear();
        m_rowCount = 0;
    }

    int Count() const { return int(m_entries.size()); }
    bool Empty() const { return m_entries.empty(); }
    int RowCount() const { return m_rowCount; }
    // Entry i; i is bounded by the caller (Valid).
    const STRUCT_RECINFO& operator[](int i) const { return m_entries[size_t(i)]; }
    // A group job's change of an entry's lock flags (i bounded by the caller).
    void SetLock(int i, uint8_t lock) { m_entries[size_t(i)].byLock = lock; }
    bool Valid(int i) const { return i >= 0 && i < Count(); }
    const std::vector<STRUCT_RECINFO>& Entries() const { return m_entries; }

    // The list's rows in the current language.
    std::vector<ListRow> Rows() const;
    // Table index of a row's first clip, or -1 for a row that does not exist.
    int FirstOfRow(int row) const;
    // The grid for a layout (0 clips in columns, 1 clips in rows) of the given window height
    // and grid-item width.
    GridFill Grid(int orient, int gridHeight, int gridItemWidth) const;

private:
    std::vector<STRUCT_RECINFO> m_entries;
    int m_rowCount = 0;
};

}  // namespace kd::app
