#pragma once
// The backup dialog's content without a widget: the recordings it lists for its purpose
// (backup, repair, delete, unlock, KML), the main window's checked rows it keeps, the size
// label of a selection, the days of the card's GPS log, and the job entries a selection gives.
#include <cstdint>
#include <string>
#include <vector>

#include "app/bridge/KdEngine.h"
#include "app/main/GroupJobLauncher.h"

namespace kd::dialogs {

using app::JobRecording;

// One row of the video list.
struct BackupRow {
    std::string id, start, end;
    int image = 0;     // 0 a plain recording, 1 a locked one
    int entry = 0;     // the table index it shows
    int groupRow = 0;  // its row in the main window's group list
    double sizeMiB = 0;
};

// The job of a selection and what starting it needs.
struct BackupJobs {
    GroupJobRequest job;
    double seconds = 0;              // summed length, for the progress step
    std::vector<int> unlockEntries;  // table entries whose lock flags the unlock clears
    std::string lastPath;
};

class BackupSelection {
public:
    // The video list for a purpose (None: a backup) from the recordings table, after the main
    // window's checked rows are filtered (damaged rows left out, or alone kept for a repair).
    // False when there is no current group row: the dialog then cancels itself.
    bool Fill(JobKind purpose, const std::vector<JobRecording>& table, app::GroupListRows& mainRows,
              int currentGroupRow);

    JobKind Purpose() const { return m_purpose; }
    const std::vector<BackupRow>& Rows() const { return m_rows; }
    // The main window had checked rows that fit: every row starts checked, "SaveAll" too.
    bool StartChecked() const { return m_selected; }

    // The size label of the checked rows (one flag per video-list row).
    std::string SizeLabel(const std::vector<bool>& checked) const;
    // The job of the purpose (None: a save in format) over the checked rows, its outputs in
    // folder.
    BackupJobs Build(const std::vector<bool>& checked, const std::string& folder, SaveFormat format) const;

    // The days of the GPS log in log order ("%Y/%m/%d"), each listed once where it follows
    // another day.
    static std::vector<std::string> GpsLogDays(const std::vector<app::GpsLogEntry>& log);
    // A card date (year - 2000, month, day, hour, minute, second) as local seconds.
    static int64_t CamTimeToTime(const uint8_t date[6]);

private:
    JobKind m_purpose = JobKind::None;
    std::vector<BackupRow> m_rows;
    std::vector<JobRecording> m_table;
    bool m_selected = false;
    bool m_lockedListed = false;
};

}  // namespace kd::dialogs
