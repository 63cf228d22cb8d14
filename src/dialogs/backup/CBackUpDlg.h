#pragma once
// The backup dialog (template 186): the picker of the recordings of one group job, opened by the
// main window for the pending job (backup, repair, delete, unlock, KML). It lists recordings
// with check boxes and their size, in the KML purpose also the days of the card's GPS log, and
// "SaveFile" hands the job entries to the main window's launcher. Closing it without a started
// job leaves no job pending; Cancel on a question of "SaveFile" gives the dialog back as it was.
// BackupSelection holds the content; this class shows it.
#include <vector>

#include "app/controls/CVxSkinDialog.h"
#include "app/controls/DialogTemplate.h"
#include "app/main/GroupJobLauncher.h"
#include "dialogs/backup/BackupSelection.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTreeWidgetItem;

namespace kd::app {
class CColorListCtrl;
class MainWindowController;
class PromptService;
}  // namespace kd::app

namespace kd::dialogs {

class CBackUpDlg : public app::CVxSkinDialog {
public:
    CBackUpDlg(app::GroupJobLauncher& launcher, app::JobWindow& main, app::PromptService& prompts,
               QWidget* parent = nullptr);
    ~CBackUpDlg() override;

    // The dialog's own template (template 186).
    static const app::DialogTemplate& Template();

    // Fills the dialog for the launcher's pending job; false when it cancelled itself (no
    // current group row).
    bool OnInitDialog();
    // OnInitDialog, then the dialog modally; the dialog's result.
    int Run();
    // The dialog over the main window, for its pending job (what the tool dialogs' backend runs);
    // *running names it while it runs.
    static int RunFor(app::MainWindowController& main, CBackUpDlg** running = nullptr);

    void OnSaveFile();
    void OnSaveAll(bool checked);
    void OnVideoList();
    void OnGpsLogExport();

    // The check of each video-list row, in list order.
    std::vector<bool> Checks() const;
    void SetRowChecked(int row, bool checked);

    const BackupSelection& Selection() const { return m_selection; }
    bool Confirmed() const { return m_bConfirmed; }
    app::CColorListCtrl* VideoList() const { return m_videoList; }
    app::CColorListCtrl* GpsLogList() const { return m_gpsList; }
    QCheckBox* SaveAll() const { return m_saveAll; }
    QLabel* SizeLabel() const { return m_size; }
    QPushButton* SaveFile() const { return m_saveFile; }
    QGroupBox* FormatGroup() const { return m_formatGroup; }
    QRadioButton* Vlg() const { return m_vlg; }
    QRadioButton* Avi() const { return m_avi; }
    QGroupBox* ChannelGroup() const { return m_channelGroup; }
    QGroupBox* ModeGroup() const { return m_modeGroup; }
    QRadioButton* VideoListMode() const { return m_modeVideo; }
    QRadioButton* GpsLogMode() const { return m_modeGps; }

private:
    void OnItemChanged(QTreeWidgetItem* item);
    void UpdateSizeLabel();

    app::GroupJobLauncher& m_launcher;
    app::JobWindow& m_main;
    app::PromptService& m_prompts;
    BackupSelection m_selection;
    bool m_bAllChecked = false;
    bool m_bConfirmed = false;

    app::CColorListCtrl* m_videoList = nullptr;
    app::CColorListCtrl* m_gpsList = nullptr;
    QCheckBox* m_saveAll = nullptr;
    QLabel* m_size = nullptr;
    QPushButton* m_saveFile = nullptr;
    QGroupBox* m_formatGroup = nullptr;
    QRadioButton* m_vlg = nullptr;
    QRadioButton* m_avi = nullptr;
    QGroupBox* m_channelGroup = nullptr;
    QRadioButton* m_channel[3] = {};
    QGroupBox* m_modeGroup = nullptr;
    QRadioButton* m_modeVideo = nullptr;
    QRadioButton* m_modeGps = nullptr;
};

}  // namespace kd::dialogs
