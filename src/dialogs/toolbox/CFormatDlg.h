#pragma once
// The ToolBox (template 207, caption "ToolBox"): the card operations on the drive of its combo:
// format, remove format, firmware upload, password change, speed test (the two password checks
// the main window borrows are the defaults of app::ToolDialogsBase). Format, remove format and speed test run
// on the dialog's CardWorker; their progress and results come back on the user-interface
// thread. ToolBoxModel holds the rules; the widget applies them.
//
// The settings groups: the language list and its Apply (the choice goes to the settings file and
// every open window is re-labelled through the main window), the map choice, the computer's
// time-zone text and About are shown; the device settings, time zone, G-sensor, date and time,
// map window, repair, backup folder, auto play and remove format are built, filled and wired but
// hidden. Their template items follow the card operations' items in Template(); their controls
// are created in the same order (CreateSettingsGroups) and filled at initialisation
// (InitSettingsGroups). ToolBoxSettings holds their rules.
#include <functional>
#include <string>
#include <vector>

#include <QDialog>

#include "app/bridge/KdEngine.h"
#include "app/main/ToolDialogsBase.h"
#include "dialogs/toolbox/CardWorker.h"
#include "dialogs/toolbox/ToolBoxModel.h"
#include "dialogs/toolbox/ToolBoxSettings.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kd::app {
class MainWindowController;
class CTextProgressCtrl;
class FilePicker;
class FolderPicker;
class MainSettings;
class PromptService;
struct DialogTemplate;
}  // namespace kd::app

namespace kd::dialogs {

struct ToolBoxServices {
    app::KdEngine& engine;
    app::CtrlHandle ctrl;  // the main window's controller 0
    app::PromptService& prompts;
    app::FilePicker& files;
    app::MainSettings& settings;
    // The main window's chosen source texts: entry 0 selects the drive; the close writes the
    // combo's text as the only entry.
    std::vector<std::string>& sourceText;
    // After a format or a remove format has ended (the dialog has closed by then): the program
    // ends, whatever the result.
    std::function<void()> onCardFormatted;
    // The main window the settings groups act on (map choice, re-labelling, About, repair, map
    // window, GPS information); null: none, those controls then change only the settings file.
    app::MainWindowController* main = nullptr;
    // The backup folder's browser and the folder-chosen flag it sets; null: no browser.
    app::FolderPicker* folders = nullptr;
    bool* folderSelected = nullptr;
    // The drives the ToolBox lists come from.
    std::function<std::vector<platform::DriveInfo>()> drives = app::ToolDialogsBase::CatalogueDrives;
};

class CFormatDlg : public QDialog {
public:
    explicit CFormatDlg(const ToolBoxServices& services, QWidget* parent = nullptr);
    ~CFormatDlg() override;

    static const app::DialogTemplate& Template();
    // The dialog's size after its initialisation; the firmware buttons for the 504 MiB and
    // 509 MiB areas lie below it.
    static constexpr int kWidth = toolbox::kDialogWidth, kHeight = toolbox::kDialogHeight;

    void OnInitDialog();
    int exec() override;

    // The buttons.
    void OnFormatCard() { StartFormat(false); }
    void OnRemoveCardFormat() { StartFormat(true); }
    void OnFirmwareUpload(int targetMiB);
    void OnPasswordSetting();
    void OnSpeedTest();
    // The settings groups' buttons.
    void OnLanguageSetting();
    void OnMapApply();
    void OnAbout();
    void OnDeviceSetting();
    void OnTimeZoneSetting();
    void OnShowWindow();
    void OnShowGpsInfo();
    void OnSelectBackupFolder();
    void OnRepair();
    // The captions in the current language; the map combo refilled.
    void SetDialogTexts();
    // The close box and the end of a format: ignored while a worker exists.
    void OnClose();
    // The dialog's cancel (Escape, the close box) is the close.
    void reject() override;
    // The main window is ending: a running operation is asked to stop (the speed test) and
    // waited for, its end is handled, and the dialog closes.
    void EndWork();

    // [GoogleMap] Enable from the "Default Visible" box; false (after message 310) when the
    // settings file refuses the write. Every card operation but the speed test starts with it.
    bool SaveMapSetting();

    const ToolBoxModel& Model() const { return m_model; }
    int CardFormatted() const { return m_model.CardFormatted(); }
    QComboBox* DriveCombo() const { return m_drive; }
    QLineEdit* OldPassword() const { return m_oldPassword; }
    QLineEdit* NewPassword() const { return m_newPassword; }
    QLineEdit* ConfirmPassword() const { return m_confirmPassword; }
    QPushButton* SpeedTestButton() const { return m_speedTest; }
    app::CTextProgressCtrl* ProgressBar() const { return m_progress; }
    // The control with a template id (null when there is none).
    QWidget* Control(int id) const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The settings groups' controls, then their combos, sliders and language rows.
    void CreateSettingsGroups();
    void InitSettingsGroups();
    void FillCombo(const SettingsCombo& combo);
    int MapSelect() const;

    void FillDriveList();
    void StartFormat(bool remove);
    void OnFormatEnded(bool remove, const CardWorkResult& result);
    void OnSpeedTestEnded(const std::string& drive, const CardWorkResult& result);
    // Enables every control the model does not disable now.
    void ApplyEnables();
    // "Test" or "Cancel", fitted to the button.
    void SetSpeedTestText();
    void ShowAll(const std::vector<app::PromptRequest>& messages);

    ToolBoxServices m_services;
    ToolBoxModel m_model;
    std::vector<int> m_lastDisabled;
    bool m_initialised = false;
    bool m_ending = false;

    QGroupBox* m_formatGroup = nullptr;
    QComboBox* m_drive = nullptr;
    QPushButton* m_format = nullptr;
    QPushButton* m_firmware = nullptr;
    QPushButton* m_removeFormat = nullptr;
    QGroupBox* m_passwordGroup = nullptr;
    QLabel* m_oldLabel = nullptr;
    QLabel* m_newLabel = nullptr;
    QLabel* m_confirmLabel = nullptr;
    QLineEdit* m_oldPassword = nullptr;
    QLineEdit* m_newPassword = nullptr;
    QLineEdit* m_confirmPassword = nullptr;
    QPushButton* m_passwordSet = nullptr;
    QGroupBox* m_speedGroup = nullptr;
    QPushButton* m_speedTest = nullptr;
    QCheckBox* m_mapVisible = nullptr;
    QPushButton* m_firmware504 = nullptr;
    QPushButton* m_firmware509 = nullptr;
    app::CTextProgressCtrl* m_progress = nullptr;
    LanguageChoice m_languages;
    int m_timeZoneHours = 0;  // the computer's zone, whole hours east of UTC

    // Last: it waits for a running operation before the widgets go.
    CardWorker m_worker;
};

}  // namespace kd::dialogs
