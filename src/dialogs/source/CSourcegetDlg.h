#pragma once
// The source dialog (template 210, caption "Open"): a camera card in one of the drives with its
// card password, one recording file, or a folder of recordings. SourceSelection holds its rules;
// the widget shows them. What the dialog reads and writes in the main window is the record
// SourceDialogState; the card is stopped and opened through the actions it is given. Without
// being shown, the class lists the drives (RefreshDriveList) for the main window's card scan.
#include <functional>
#include <string>
#include <vector>

#include <QDialog>

#include "app/main/ToolDialogsBase.h"
#include "dialogs/source/SourceSelection.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QLabel;

namespace kd::app {
class FilePicker;
class FolderPicker;
class MainSettings;
class PromptService;
struct DialogTemplate;
}  // namespace kd::app

namespace kd::dialogs {

// Control ids of template 210.
namespace source {
inline constexpr int kPassword = 1025, kDriveCombo = 1049, kFileEdit = 1093, kFileBrowse = 1000, kFolderEdit = 1036,
                     kFolderBrowse = 1001, kDisk = 1038, kFile = 1109, kPath = 1094, kOpen = 1005,
                     kPasswordLabel = 0xFFFF;
}  // namespace source

// The main window's members the dialog reads (askPassword, sourceText) and writes.
struct SourceDialogState {
    bool askPassword = false;             // the password edit is enabled only when set
    std::vector<std::string> sourceText;  // chosen source texts; entry 0 the card's root
    SourceRecord source;                  // the selection record
    std::string password;                 // the typed card password
    std::string filePath;
    std::string sourceFolder;
    std::vector<std::string> sourcePaths;  // a list: the file or the folder
    std::string drivePath;                 // "\\.\E:"
    std::string status;
    app::SourceMode mode = app::SourceMode::None;  // set when the dialog ends with Open
    bool folderSelected = false;
};

struct SourceDialogServices {
    app::PromptService& prompts;
    app::FilePicker& files;
    app::FolderPicker& folders;
    app::MainSettings& settings;
    // Stops controller 0 (and sets the controller count to 0).
    std::function<void()> stopCard;
    // Opens controller 0 (created when missing) on a card locator ("car2://N").
    std::function<void(const std::string& locator)> openCard;
    // The drive's physical number; false when the drive does not open for reading.
    std::function<bool(char letter, int* device, int* partition)> driveNumber;
    // The drives the dialog lists come from.
    std::function<std::vector<platform::DriveInfo>()> drives = app::ToolDialogsBase::CatalogueDrives;
};

class CSourcegetDlg : public QDialog {
public:
    CSourcegetDlg(const SourceDialogServices& services, SourceDialogState& state, QWidget* parent = nullptr);
    ~CSourcegetDlg() override;

    static const app::DialogTemplate& Template();

    // Lists the drives on the dialog's own lists (shown or not); returns true.
    bool RefreshDriveList();
    const std::vector<SourceRecord>& Sources() const { return m_sources; }

    // The initialisation before the dialog is shown: texts, re-layout, lists, selection, mode.
    void OnInitDialog();
    int exec() override;

    SourceMode Mode() const { return m_mode.Mode(); }
    void OnBrowseFile();
    void OnBrowseFolder();
    void OnApply();
    // The close box.
    void OnClose();
    void reject() override;

    QComboBox* DriveCombo() const { return m_combo; }
    QLineEdit* PasswordEdit() const { return m_password; }
    QLineEdit* FileEdit() const { return m_fileEdit; }
    QLineEdit* FolderEdit() const { return m_folderEdit; }
    QRadioButton* DiskRadio() const { return m_disk; }
    QRadioButton* FileRadio() const { return m_file; }
    QRadioButton* PathRadio() const { return m_path; }
    QPushButton* OpenButton() const { return m_open; }

private:
    void ShowMode();

    SourceDialogServices m_services;
    SourceDialogState& m_state;
    SourceModeState m_mode;
    std::vector<SourceRecord> m_drives;
    std::vector<SourceRecord> m_sources;
    bool m_initialised = false;
    bool m_ending = false;

    QRadioButton* m_disk = nullptr;
    QComboBox* m_combo = nullptr;
    QLabel* m_passwordLabel = nullptr;
    QLineEdit* m_password = nullptr;
    QRadioButton* m_file = nullptr;
    QLineEdit* m_fileEdit = nullptr;
    QPushButton* m_fileBrowse = nullptr;
    QRadioButton* m_path = nullptr;
    QLineEdit* m_folderEdit = nullptr;
    QPushButton* m_folderBrowse = nullptr;
    QPushButton* m_open = nullptr;
};

}  // namespace kd::dialogs
