/*
 * Lists the recordings a backup-style job may take and turns the checked ones into job entries.
 * Fill keeps a copy of the recording table and builds the rows for repair, unlock or save;
 * SizeLabel and Build then read those rows with a checked flag for each. Build merges consecutive
 * recordings of one group row into one entry, and GpsLogDays lists the distinct days of a GPS log.
 */
#include "dialogs/backup/BackupSelection.h"

#include <cstdio>

#include "platform/system/LocalTime.h"
#include "storage/container/MediaTime.h"

namespace kd::dialogs {

namespace {

std::string Printf(const char* format, int a, int b = 0) {
    char text[32];
    // Output longer than 31 characters is cut; a format with one %d ignores b.
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

}  // namespace

bool BackupSelection::Fill(JobKind purpose, const std::vector<JobRecording>& table, app::GroupListRows& mainRows,
                           int currentGroupRow) {
    m_purpose = purpose;
    m_table = table;
    // The state is reset before the early return, so a negative group row leaves no rows and
    // returns false.
    m_rows.clear();
    m_lockedListed = false;
    m_selected = false;
    if (currentGroupRow < 0) return false;

    const bool repair = purpose == JobKind::Repair;
    // When checked rows exist, rows come from every checked group; otherwise only from the current
    // group row.
    m_selected = app::job::FilterCheckedRows(mainRows, table, repair, false);
    auto rowChecked = [&mainRows](int row) {
        return row >= 0 && row < mainRows.RowCount() && mainRows.RowChecked(row);
    };
    const char* kTime = "%Y/%m/%d %H:%M:%S";
    auto add = [&](int i, const std::string& id, int image, bool withEnd) {
        const JobRecording& r = table[size_t(i)];
        BackupRow row;
        row.id = id;
        row.start = r.dateValid ? platform::FormatLocalTime(kTime, r.tStart) : std::string();
        // Rows without an end show a placeholder; an invalid date leaves start and end empty.
        row.end = !withEnd ? "??: ??: ??" : r.dateValid ? platform::FormatLocalTime(kTime, r.tEnd) : std::string();
        row.image = image;
        row.entry = i;
        row.groupRow = r.row;
        row.sizeMiB = r.sizeMiB;
        m_rows.push_back(std::move(row));
    };

    int n = 0, lastRow = -1;
    for (int i = 0; i < int(table.size()); ++i) {
        const JobRecording& r = table[size_t(i)];
        if (repair) {
            // A repair lists every recording with damaged equal to 1, in any group row, with the
            // row number from 1 as its id.
            if (r.damaged == 1) add(i, Printf("%d", r.row + 1), 0, false);
        } else if (purpose == JobKind::Unlock) {
            if (r.row == currentGroupRow && r.Locked()) {
                // n counts the locked recordings of the current row: two of them in row 2 give
                // "G3-1" and "G3-2".
                add(i, Printf("G%d-%d", r.row + 1, ++n), 1, true);
                m_lockedListed = true;
            }
        } else if (m_selected ? rowChecked(r.row) : r.row == currentGroupRow) {
            // The counter restarts when the group row changes: rows 0, 0, 1 give G1-1, G1-2, G2-1.
            if (r.row != lastRow) n = 0;
            lastRow = r.row;
            add(i, Printf("G%d-%d", r.row + 1, ++n), r.Locked() ? 1 : 0, true);
        }
    }
    return true;
}

std::string BackupSelection::SizeLabel(const std::vector<bool>& checked) const {
    double sum = 0;
    bool any = false;
    // Only indices present in both the rows and the flags count.
    for (size_t i = 0; i < m_rows.size() && i < checked.size(); ++i) {
        if (!checked[i]) continue;
        any = true;
        sum += m_rows[i].sizeMiB;
    }
    // With no row checked, or for a repair, the size is shown as unknown.
    if (!any || m_purpose == JobKind::Repair) return "?   MB";
    // The sum is truncated: 12.7 gives "12  MB"; a sum of 0 or less shows 1 MB.
    if (sum > 0) return Printf("%d  MB", int(sum));
    return "1  MB";
}

BackupJobs BackupSelection::Build(const std::vector<bool>& checked, const std::string& folder,
                                  SaveFormat format) const {
    BackupJobs out;
    // A selection filled for JobKind::None builds a save job.
    out.job.kind = m_purpose == JobKind::None ? JobKind::Save : m_purpose;
    out.job.folder = folder;
    out.job.format = format;
    std::vector<GroupJobEntry>& entries = out.job.entries;
    for (size_t k = 0; k < m_rows.size() && k < checked.size(); ++k) {
        if (!checked[k]) continue;
        const BackupRow& row = m_rows[k];
        const JobRecording& r = m_table[size_t(row.entry)];
        out.seconds += double(app::job::EntrySeconds(r));
        // Unlock entries are collected only when Fill listed locked recordings.
        if (m_purpose == JobKind::Unlock && m_lockedListed) out.unlockEntries.push_back(row.entry);
        // A recording that directly follows the last entry's recordings in the same group row
        // extends it; a repair takes each recording alone.
        if (m_purpose != JobKind::Repair && !entries.empty()) {
            GroupJobEntry& last = entries.back();
            // Example: an entry starting at 5 with a count of 2 takes entry 7 of the same group
            // row, and its count becomes 3.
            if (m_table[size_t(last.startGroup)].row == r.row && last.startGroup + last.groupCount == row.entry) {
                ++last.groupCount;
                continue;
            }
        }
        GroupJobEntry j;
        j.dirIndex = r.dirIndex;
        j.startGroup = row.entry;
        j.groupCount = 1;
        j.name = app::job::JobName('F', r.tStart);
        // Holds the stem of the last new entry, not of merged recordings.
        out.lastPath = out.job.OutputStem(j);
        entries.push_back(std::move(j));
    }
    return out;
}

int64_t BackupSelection::CamTimeToTime(const uint8_t date[6]) { return CardDateToTime(date); }

std::vector<std::string> BackupSelection::GpsLogDays(const std::vector<app::GpsLogEntry>& log) {
    std::vector<std::string> days;
    for (const app::GpsLogEntry& e : log) {
        const std::string day = platform::FormatLocalTime("%Y/%m/%d", CamTimeToTime(e.cardDate));
        // Only adjacent repeats are dropped; a day that comes back after another day is listed
        // again.
        if (days.empty() || days.back() != day) days.push_back(day);
    }
    return days;
}

}  // namespace kd::dialogs
