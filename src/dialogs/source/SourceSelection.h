#pragma once
// The source dialog's rules without a widget: which drives it offers, which combo entry it
// selects, how the three radio buttons and the source mode move together, and what the Open
// button does with what the user typed. The dialog (CSourcegetDlg) shows what this says.
#include <optional>
#include <string>
#include <vector>

#include "app/bridge/KdEngine.h"
#include "platform/devices/DriveCatalogue.h"

namespace kd::dialogs {

// One drive of the dialog's lists: flag 1 is a usable drive; path its root ("E:\").
struct SourceRecord {
    int flag = 0;
    std::string path;
};

// The roots ("E:\") of the drives a list offers, in catalogue order, never one on 'A'. The source
// dialog offers removable drives, RAM disks and card images (what the catalogue lists in place of
// card readers); the ToolBox leaves the RAM disks out.
enum class DriveListKind { kSourceDialog, kToolBox };
std::vector<std::string> DriveRoots(const std::vector<platform::DriveInfo>& drives, DriveListKind kind);

// GetDriveList / GetSourceList of the dialog: every offered root as a drive with flag 1, and the
// drives with flag 1 as sources.
std::vector<SourceRecord> DriveList(const std::vector<std::string>& roots);
std::vector<SourceRecord> SourceList(const std::vector<SourceRecord>& drives);

// The combo entry selected at opening: the first, or the one equal to the remembered source
// (exact comparison); -1 for an empty list.
int InitialDriveIndex(const std::vector<std::string>& roots, const std::optional<std::string>& remembered);

using app::SourceMode;

// Source mode and radio buttons, which always change together: the card, the file or the
// folder (a list).
class SourceModeState {
public:
    SourceMode Mode() const { return m_mode; }
    bool DiskChecked() const { return m_mode == SourceMode::Card; }
    bool FileChecked() const { return m_mode == SourceMode::File; }
    bool PathChecked() const { return m_mode == SourceMode::List; }

    void OnDisk() { m_mode = SourceMode::Card; }
    void OnFile() { m_mode = SourceMode::File; }
    void OnPath() { m_mode = SourceMode::List; }
    // The drive combo's selection changed: back to the card.
    void OnDriveSelected() { m_mode = SourceMode::Card; }
    // The file browser closed, with a file chosen or not.
    void OnFileBrowsed() { m_mode = SourceMode::File; }
    // A folder was chosen (also the first one, when the settings held none before): the
    // source is that folder. A cancelled browser changes nothing.
    void OnFolderChosen() { m_mode = SourceMode::List; }

private:
    SourceMode m_mode = SourceMode::Card;
};

// What the Open button decides, before anything is opened.
struct OpenDecision {
    enum Kind {
        kStay,    // an empty file or folder text: nothing happens
        kNoDisk,  // card mode without a valid selection: message 304, the dialog stays
        kFile,    // the file: a list of the one path
        kFolder,  // the folder: a list of the one path
        kCard,    // the card: the selected source becomes the selection record
    };
    Kind kind = kStay;
    SourceMode mode = SourceMode::None;  // the mode the main window gets
    std::string path;                    // the file or folder
    SourceRecord source;
};

OpenDecision DecideOpen(SourceMode mode, const std::string& fileText, const std::string& folderText,
                        const std::vector<SourceRecord>& sources, int selection);

// "car2://N" for the card's physical drive number, and the volume path of a drive letter.
std::string CardLocator(int physical);
std::string VolumePath(char letter);

// A chosen folder as the settings keep it: with one trailing separator.
std::string FolderWithSeparator(std::string folder);

}  // namespace kd::dialogs
