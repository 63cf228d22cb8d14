/*
 * Runs the picker of one group job's recordings and hands the chosen entries to the main window's
 * launcher. RunFor constructs the dialog, and Run calls OnInitDialog before exec. OnInitDialog
 * reads the launcher's pending JobKind, sets the texts for it, and has BackupSelection fill the
 * rows from the main window's recordings. Check changes go through Checks, one flag per list row,
 * to the selection's SizeLabel. "SaveFile" passes the same flags to Build and starts the job.
 * m_bConfirmed becomes true only when the launcher starts the job, and the destructor reads it to
 * decide whether to clear the launcher's pending flags.
 */
#include "dialogs/backup/CBackUpDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidgetItem>

#include "app/controls/CColorListCtrl.h"
#include "app/controls/ControlId.h"
#include "app/controls/ControlTextFit.h"
#include "app/controls/DialogFontLayout.h"
#include "app/controls/GroupBox.h"
#include "app/controls/PromptService.h"
#include "app/controls/SkinPictures.h"
#include "app/main/MainWindowController.h"
#include "platform/text/LangStrings.h"

namespace kd::dialogs {

namespace {

QString Lang(unsigned id) { return QString::fromStdString(platform::LoadLangString(id)); }

// Every warning of this dialog uses caption 147 and the warning icon; only the text id varies.
void Warn(app::PromptService& prompts, unsigned id) {
    app::PromptRequest r;
    r.textId = id;
    r.captionId = 147;
    r.icon = app::PromptIcon::Warning;
    prompts.Show(r);
}

}  // namespace

// The dialog's controls (template 186).
namespace {
// The two lists share one rectangle, and so do the mode and channel groups. Only one list is
// visible at a time, and the channel group is always hidden, so the pairs never overlap on screen.
constexpr int kVideoList = 1019, kGpsList = 1021, kSaveAll = 1020, kSizeText = 1034, kSaveFile = 1003,
              kFormatGroup = 1139, kVlg = 1137, kAvi = 1138, kChannelGroup = 1131, kChannelOne = 1094,
              kChannelTwo = 1129, kChannelBoth = 1130, kModeGroup = 1140, kModeVideo = 1141, kModeGps = 1142;
}  // namespace

// A function-local static, so the template is built once and every call returns the same object;
// OnInitDialog lays the dialog out from it.
const app::DialogTemplate& CBackUpDlg::Template() {
    static const app::DialogTemplate tpl{186,
                                         true,
                                         8,
                                         400,
                                         false,
                                         "Microsoft Sans Serif",
                                         300,
                                         214,
                                         {
                                             {kVideoList, "SysListView32", 7, 7, 286, 150},  // video list
                                             {kGpsList, "SysListView32", 7, 7, 286, 150},    // GPS-log list
                                             {kSaveAll, "Button", 7, 163, 80, 10},           // "SaveAll"
                                             {kSizeText, "Static", 92, 164, 70, 8},          // size estimate
                                             {kSaveFile, "Button", 233, 161, 60, 14},        // "SaveFile"
                                             {kFormatGroup, "Button", 7, 178, 110, 29},      // "File Format"
                                             {kVlg, "Button", 14, 190, 40, 10},              // "VLG"
                                             {kAvi, "Button", 64, 190, 40, 10},              // "AVI"
                                             {kChannelGroup, "Button", 123, 178, 170, 29},   // "Channel Selection"
                                             {kChannelOne, "Button", 129, 190, 50, 10},
                                             {kChannelTwo, "Button", 182, 190, 50, 10},
                                             {kChannelBoth, "Button", 235, 190, 55, 10},
                                             {kModeGroup, "Button", 123, 178, 170, 29},  // "Mode"
                                             {kModeVideo, "Button", 129, 190, 60, 10},   // "Video List"
                                             {kModeGps, "Button", 195, 190, 90, 10},     // "Gps Log Export"
                                         }};
    return tpl;
}

CBackUpDlg::CBackUpDlg(app::GroupJobLauncher& launcher, app::JobWindow& main, app::PromptService& prompts,
                       QWidget* parent)
    : CVxSkinDialog(parent), m_launcher(launcher), m_main(main), m_prompts(prompts) {
    // In template order.
    m_videoList = new app::CColorListCtrl(this, kVideoList);
    m_gpsList = new app::CColorListCtrl(this, kGpsList);
    m_saveAll = new QCheckBox(this);
    app::SetControlId(m_saveAll, kSaveAll);
    m_size = new QLabel(this);
    app::SetControlId(m_size, kSizeText);
    m_saveFile = new QPushButton(this);
    app::SetControlId(m_saveFile, kSaveFile);
    auto group = [this](int id) {
        auto* g = new app::GroupBox(this);
        app::SetControlId(g, id);
        return g;
    };
    // Each radio joins the QButtonGroup passed in, so format, channel and mode are exclusive
    // choices within their own groups, not across them.
    auto radio = [this](int id, const QString& text, QButtonGroup* buttons) {
        auto* r = new QRadioButton(text, this);
        app::SetControlId(r, id);
        buttons->addButton(r);
        return r;
    };
    m_formatGroup = group(kFormatGroup);
    auto* formats = new QButtonGroup(this);
    m_vlg = radio(kVlg, QStringLiteral("VLG"), formats);
    m_avi = radio(kAvi, QStringLiteral("AVI"), formats);
    m_channelGroup = group(kChannelGroup);
    auto* channels = new QButtonGroup(this);
    m_channel[0] = radio(kChannelOne, Lang(425), channels);
    m_channel[1] = radio(kChannelTwo, Lang(426), channels);
    m_channel[2] = radio(kChannelBoth, Lang(427), channels);
    m_modeGroup = group(kModeGroup);
    m_modeGroup->setTitle(QStringLiteral("Mode"));
    auto* modes = new QButtonGroup(this);
    m_modeVideo = radio(kModeVideo, QStringLiteral("Video List"), modes);
    m_modeGps = radio(kModeGps, QStringLiteral("Gps Log Export"), modes);

    for (app::CColorListCtrl* list : {m_videoList, m_gpsList}) {
        list->setSelectionBehavior(QAbstractItemView::SelectRows);
        list->setIconSize(QSize(16, 16));
    }
    m_videoList->setHeaderLabels({Lang(102), Lang(103), Lang(104)});
    m_videoList->setColumnWidth(0, 80);
    m_videoList->setColumnWidth(1, 120);
    m_videoList->setColumnWidth(2, 130);
    m_gpsList->setHeaderLabels({Lang(102), Lang(440)});
    m_gpsList->setColumnWidth(0, 100);
    m_gpsList->setColumnWidth(1, 230);

    connect(m_saveFile, &QPushButton::clicked, this, [this] { OnSaveFile(); });
    connect(m_saveAll, &QCheckBox::clicked, this, [this](bool on) { OnSaveAll(on); });
    connect(m_modeVideo, &QRadioButton::clicked, this, [this] { OnVideoList(); });
    connect(m_modeGps, &QRadioButton::clicked, this, [this] { OnGpsLogExport(); });
    connect(m_videoList, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) { OnItemChanged(item); });
}

CBackUpDlg::~CBackUpDlg() {
    // A cancelled picker leaves no pending job.
    if (!m_bConfirmed) m_launcher.m_bDelete = m_launcher.m_bUnLock = m_launcher.m_bKML = false;
}

// The mode controls and the GPS list start hidden, and only the KML purpose shows them below. The
// current-row check comes before Fill, so a dialog that cancels itself never lists rows.
bool CBackUpDlg::OnInitDialog() {
    app::DialogFontLayout layout;
    layout.Apply(this, Template(), 96.0);
    setWindowIcon(app::SkinPictures::ProgramIcon());
    m_modeGroup->hide();
    m_modeVideo->hide();
    m_modeGps->hide();
    m_gpsList->hide();

    setWindowTitle(Lang(421));
    m_saveFile->setText(Lang(422));
    m_saveAll->setText(Lang(423));
    m_channelGroup->setTitle(Lang(424));
    m_formatGroup->setTitle(Lang(158));

    const JobKind purpose = m_launcher.Pending();
    struct Texts {
        unsigned caption, all;
    };
    // Example: for Delete, the caption and "SaveFile" both read string 349 and "SaveAll" reads
    // 350. For None, the pair is unused because the else branch keeps the texts set just above.
    const Texts texts = purpose == JobKind::Repair   ? Texts{172, 173}
                        : purpose == JobKind::Delete ? Texts{349, 350}
                        : purpose == JobKind::Unlock ? Texts{32791, 32797}
                        : purpose == JobKind::Kml    ? Texts{141, 140}
                                                     : Texts{421, 423};
    if (purpose != JobKind::None) {
        setWindowTitle(Lang(texts.caption));
        m_saveFile->setText(Lang(texts.caption));
        m_saveAll->setText(Lang(texts.all));
    } else {
        m_saveFile->setText(Lang(422));
    }
    m_size->setText(QStringLiteral("0   MB"));
    // KML has no size label; instead the user chooses between the video list and the GPS-day list,
    // and the video list is chosen first.
    if (purpose == JobKind::Kml) {
        m_size->hide();
        m_modeGroup->show();
        m_modeVideo->show();
        m_modeGps->show();
        m_modeVideo->setChecked(true);
    }

    const int current = m_main.CurrentGroupRow();
    // A negative row makes Run return Rejected without ever calling exec; only Repair skips the
    // warning.
    if (current < 0) {
        if (purpose != JobKind::Repair) Warn(m_prompts, 303);
        return false;
    }
    // Fill gets a row already known to be non-negative.
    m_selection.Fill(purpose, m_main.Recordings(), m_main, current);

    {
        // Setting each check state would emit itemChanged and run OnItemChanged (size label,
        // SaveAll) once per row; blocking the signal leaves a single label update at the end.
        const QSignalBlocker block(m_videoList);
        for (const BackupRow& row : m_selection.Rows()) {
            auto* item = new QTreeWidgetItem(m_videoList);
            item->setText(0, QString::fromStdString(row.id));
            item->setText(1, QString::fromStdString(row.start));
            item->setText(2, QString::fromStdString(row.end));
            item->setData(0, Qt::UserRole, row.image);
            item->setIcon(0, QIcon(app::SkinPictures::RecordImage(row.image)));
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(0, m_selection.StartChecked() ? Qt::Checked : Qt::Unchecked);
        }
    }
    if (purpose == JobKind::Kml) {
        int n = 0;
        // The GPS rows are numbered from 1 because n is incremented before it is used.
        for (const std::string& day : BackupSelection::GpsLogDays(m_launcher.m_vecGpsLog)) {
            auto* item = new QTreeWidgetItem(m_gpsList);
            item->setText(0, QString::number(++n));
            item->setText(1, QString::fromStdString(day));
        }
    }

    // "Both" is checked and then the whole channel group is hidden, so the channel choice can
    // never change.
    m_channel[2]->setChecked(true);
    if (m_selection.StartChecked()) {
        m_saveAll->setChecked(true);
        m_bAllChecked = true;
    }
    m_channelGroup->hide();
    for (QRadioButton* r : m_channel) r->hide();
    // The format radios exist only for a plain backup, where AVI is the default; for other
    // purposes neither radio is checked, so OnSaveFile passes Avi.
    const bool backup = purpose == JobKind::None;
    m_formatGroup->setVisible(backup);
    m_vlg->setVisible(backup);
    m_avi->setVisible(backup);
    if (backup) m_avi->setChecked(true);
    // The label is only updated when rows start checked; otherwise it keeps "0   MB".
    if (m_selection.StartChecked()) UpdateSizeLabel();
    // Runs after every text above is set, so the fitting measures the final strings.
    app::ControlTextFit::FitWindow(this);
    return true;
}

int CBackUpDlg::Run() {
    if (!OnInitDialog()) return QDialog::Rejected;
    return exec();
}

// The dialog lives on this stack frame. *running points to it only while Run executes, so
// EndSourceDialogs can reject it, and it is reset to null before the dialog is destroyed.
int CBackUpDlg::RunFor(app::MainWindowController& main, CBackUpDlg** running) {
    CBackUpDlg dlg(main.Jobs(), main.JobSide(), main.Prompts(), main.View().DialogParent());
    dlg.SetViewSizeToggle([&main] { main.OnViewSize(); });
    if (running) *running = &dlg;
    const int result = dlg.Run();
    if (running) *running = nullptr;
    return result;
}

// The list was filled from Rows() in order, so flag i belongs to Rows()[i]; SizeLabel and Build
// rely on that index match.
std::vector<bool> CBackUpDlg::Checks() const {
    std::vector<bool> checks;
    for (int i = 0; i < m_videoList->topLevelItemCount(); ++i)
        checks.push_back(m_videoList->topLevelItem(i)->checkState(0) == Qt::Checked);
    return checks;
}

// An out-of-range row gives a null item and changes nothing. A valid row emits itemChanged, which
// runs OnItemChanged.
void CBackUpDlg::SetRowChecked(int row, bool checked) {
    if (QTreeWidgetItem* item = m_videoList->topLevelItem(row))
        item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

void CBackUpDlg::UpdateSizeLabel() {
    m_size->setText(QString::fromStdString(m_selection.SizeLabel(Checks())));
    app::ControlTextFit::FitControl(m_size);
}

// Unchecking any row clears SaveAll. Checking every row again one by one never sets it back.
// setChecked does not emit clicked, so this never calls OnSaveAll.
void CBackUpDlg::OnItemChanged(QTreeWidgetItem* item) {
    UpdateSizeLabel();
    if (m_bAllChecked && item && item->checkState(0) != Qt::Checked) {
        m_saveAll->setChecked(false);
        m_bAllChecked = false;
    }
    update();
}

void CBackUpDlg::OnSaveAll(bool checked) {
    // Each row change refreshes the size label through OnItemChanged, so n rows recompute the
    // label n times. The flag is set only after the loop, so unchecks inside the loop cannot leave
    // it wrong.
    for (int i = 0; i < m_videoList->topLevelItemCount(); ++i) SetRowChecked(i, checked);
    m_bAllChecked = checked;
}

// Switching lists clears SaveAll but keeps the rows' checks.
void CBackUpDlg::OnVideoList() {
    m_videoList->show();
    m_gpsList->hide();
    m_saveAll->setChecked(false);
    m_bAllChecked = false;
}

void CBackUpDlg::OnGpsLogExport() {
    m_videoList->hide();
    m_gpsList->show();
    m_saveAll->setChecked(false);
    m_bAllChecked = false;
}

void CBackUpDlg::OnSaveFile() {
    // The channel choice stays hidden: every save writes both channels.
    BackupJobs built = m_selection.Build(Checks(), m_launcher.m_strFolderPath,
                                         m_vlg->isChecked() ? SaveFormat::Kdff : SaveFormat::Avi);
    // With nothing checked, the dialog closes without a job; m_bConfirmed stays false, so the
    // destructor clears the pending flags.
    if (built.job.entries.empty()) {
        accept();
        return;
    }
    // The dialog stays open, so the user can choose again.
    if (!built.job.StemsFit()) {  // the folder leaves no room for a name
        Warn(m_prompts, 305);
        return;
    }
    // The job path and the cleared locks are applied before the launch, so they stay in place even
    // when the start is declined or refused.
    m_launcher.m_strJobPath = built.lastPath;
    m_launcher.ClearLocks(built.unlockEntries);
    switch (m_launcher.StartBackupJob(std::move(built.job), built.seconds)) {
    // Only this outcome marks the dialog confirmed; Refused warns and leaves it open.
    case app::JobStart::Started:
        m_bConfirmed = true;
        accept();
        break;
    case app::JobStart::Declined: break;  // the dialog as it was, its rows as they were checked
    case app::JobStart::Refused: Warn(m_prompts, 305); break;
    }
}

}  // namespace kd::dialogs
