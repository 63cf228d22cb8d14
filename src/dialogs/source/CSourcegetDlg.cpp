/*
 * Builds and runs the source-choosing dialog. The constructor creates the widgets under the
 * template's ids and connects each radio button, the combo and the buttons to handlers. exec runs
 * OnInitDialog once and then shows the dialog modally. Every mode change goes through m_mode
 * (SourceModeState), and ShowMode then copies that mode back onto the three radio buttons. OnApply
 * passes the typed texts, m_sources and the combo selection to DecideOpen and writes the outcome
 * into the caller's SourceDialogState; closing instead only records the combo text.
 */
#include "dialogs/source/CSourcegetDlg.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "app/controls/ControlTextFit.h"
#include "app/controls/DialogFontLayout.h"
#include "app/controls/DialogTemplate.h"
#include "app/controls/PromptService.h"
#include "app/controls/ScreenInfo.h"
#include "app/settings/MainSettings.h"
#include "dialogs/common/DialogControls.h"
#include "platform/text/LangStrings.h"

namespace kd::dialogs {

namespace {

constexpr const char* kFileFilter = "Files(*.avi)|*.avi|Files(*.vlg)|*.vlg||";

}  // namespace

// Built once as a function-local static and reused by every re-layout. The rows carry the same
// source:: ids that the constructor passes to NewControl, so an id changed in one place must also
// change in the other.
const app::DialogTemplate& CSourcegetDlg::Template() {
    static const app::DialogTemplate tpl{210,
                                         true,
                                         8,
                                         400,
                                         false,
                                         "MS Shell Dlg",
                                         200,
                                         100,
                                         {
                                             {source::kDisk, "Button", 7, 8, 40, 10},
                                             {source::kDriveCombo, "ComboBox", 50, 7, 80, 12},
                                             {source::kPasswordLabel, "Static", 7, 25, 40, 10},
                                             {source::kPassword, "Edit", 50, 24, 80, 12},
                                             {source::kFile, "Button", 7, 44, 40, 10},
                                             {source::kFileEdit, "Edit", 50, 43, 120, 12},
                                             {source::kFileBrowse, "Button", 173, 43, 20, 12},
                                             {source::kPath, "Button", 7, 62, 40, 10},
                                             {source::kFolderEdit, "Edit", 50, 61, 120, 12},
                                             {source::kFolderBrowse, "Button", 173, 61, 20, 12},
                                             {source::kOpen, "Button", 143, 80, 50, 14},
                                         }};
    return tpl;
}

CSourcegetDlg::CSourcegetDlg(const SourceDialogServices& services, SourceDialogState& state, QWidget* parent)
    : QDialog(parent), m_services(services), m_state(state) {
    // Template order.
    m_disk = NewControl<QRadioButton>(this, source::kDisk);
    m_combo = NewControl<QComboBox>(this, source::kDriveCombo);
    m_passwordLabel = NewControl<QLabel>(this, source::kPasswordLabel);
    m_password = NewControl<QLineEdit>(this, source::kPassword);
    m_password->setEchoMode(QLineEdit::Password);
    m_file = NewControl<QRadioButton>(this, source::kFile);
    m_fileEdit = NewControl<QLineEdit>(this, source::kFileEdit);
    m_fileBrowse = NewControl<QPushButton>(this, source::kFileBrowse);
    m_fileBrowse->setText(QStringLiteral("..."));
    m_path = NewControl<QRadioButton>(this, source::kPath);
    m_folderEdit = NewControl<QLineEdit>(this, source::kFolderEdit);
    m_folderBrowse = NewControl<QPushButton>(this, source::kFolderBrowse);
    m_folderBrowse->setText(QStringLiteral("..."));
    m_open = NewControl<QPushButton>(this, source::kOpen);
    // As the default button, Open is what Enter presses while the dialog has focus.
    m_open->setDefault(true);

    // Each handler updates m_mode first and then calls ShowMode, so the checked radio always
    // mirrors the model and never the other way round.
    connect(m_disk, &QRadioButton::clicked, this, [this] {
        m_mode.OnDisk();
        ShowMode();
    });
    connect(m_file, &QRadioButton::clicked, this, [this] {
        m_mode.OnFile();
        ShowMode();
    });
    connect(m_path, &QRadioButton::clicked, this, [this] {
        m_mode.OnPath();
        ShowMode();
    });
    // Picking any drive in the combo switches back to card mode, even when the file or folder
    // radio was checked.
    connect(m_combo, &QComboBox::activated, this, [this] {
        m_mode.OnDriveSelected();
        ShowMode();
    });
    connect(m_fileBrowse, &QPushButton::clicked, this, [this] { OnBrowseFile(); });
    connect(m_folderBrowse, &QPushButton::clicked, this, [this] { OnBrowseFolder(); });
    connect(m_open, &QPushButton::clicked, this, [this] { OnApply(); });
}

CSourcegetDlg::~CSourcegetDlg() {
    // The typed password leaves no copy in the edit.
    m_password->clear();
}

// The drive callback is optional; without it both lists are empty. DriveRoots drops letter 0 and
// 'A'. DriveList marks every remaining root with flag 1, so at this point SourceList keeps all of
// them and m_sources equals m_drives. Always returns true.
bool CSourcegetDlg::RefreshDriveList() {
    m_drives = DriveList(DriveRoots(m_services.drives ? m_services.drives() : std::vector<platform::DriveInfo>(),
                                    DriveListKind::kSourceDialog));
    m_sources = SourceList(m_drives);
    return true;
}

// Runs only once per dialog object, so a second exec keeps the combo entries of the first and does
// not add the drives again.
void CSourcegetDlg::OnInitDialog() {
    if (m_initialised) return;
    m_initialised = true;
    {
        app::DialogFontLayout relayout;
        relayout.Apply(this, Template(), 96.0);
    }
    setWindowTitle(LangText(401));
    m_disk->setText(LangText(402));
    m_open->setText(LangText(401));
    m_passwordLabel->setText(LangText(403));
    m_path->setText(LangText(126));
    m_file->setText(LangText(32798));

    // The password edit can be typed into only when the main window asked for a password.
    m_password->setEnabled(m_state.askPassword);
    RefreshDriveList();
    std::optional<std::string> remembered;
    // Only the first remembered source text is used to preselect a drive.
    if (!m_state.sourceText.empty()) remembered = m_state.sourceText.front();
    std::vector<std::string> roots;
    for (const SourceRecord& s : m_sources) {
        roots.push_back(s.path);
        m_combo->addItem(QString::fromStdString(s.path));
    }
    // For example, roots {"D:\", "E:\"} with "E:\" remembered gives index 1, and with no match
    // gives 0. An empty list gives -1, which leaves the combo with no selection.
    m_combo->setCurrentIndex(InitialDriveIndex(roots, remembered));
    // Resets the mode to the default of SourceModeState (card) on each first show.
    m_mode = SourceModeState();
    ShowMode();
    // The folder edit starts with the folder stored under FolderPath/Path, or empty. While it is
    // empty, Open in folder mode does nothing.
    m_folderEdit->setText(QString::fromStdString(m_services.settings.File().ReadString("FolderPath", "Path", "")));
    app::ControlTextFit::FitWindow(this);
}

int CSourcegetDlg::exec() {
    OnInitDialog();
    // Cleared on each run so that Escape or the close box reaches OnClose again.
    m_ending = false;
    return QDialog::exec();
}

void CSourcegetDlg::ShowMode() {
    m_disk->setChecked(m_mode.DiskChecked());
    m_file->setChecked(m_mode.FileChecked());
    m_path->setChecked(m_mode.PathChecked());
}

void CSourcegetDlg::OnBrowseFile() {
    const std::string chosen = m_services.files.OpenFile(this, std::string(), kFileFilter);
    // A cancelled browser leaves the old file text in place, but the mode still switches to file
    // below.
    if (!chosen.empty()) m_fileEdit->setText(QString::fromStdString(chosen));
    m_mode.OnFileBrowsed();
    ShowMode();
}

void CSourcegetDlg::OnBrowseFolder() {
    const std::string chosen = m_services.folders.PickFolder(this, platform::LoadLangString(335));
    if (chosen.empty()) return;  // cancelled: nothing else happens
    // Set as soon as a folder is picked, whether or not the settings write below succeeds.
    m_state.folderSelected = true;
    const std::string folder = FolderWithSeparator(chosen);
    // The edit shows the folder only once it has been stored. On a refused write, a warning
    // appears, the edit keeps its old text and the mode still becomes folder.
    if (m_services.settings.File().Write("FolderPath", "Path", folder)) {
        m_folderEdit->setText(QString::fromStdString(folder));
    } else {
        app::PromptRequest r;
        r.textId = 310;
        r.icon = app::PromptIcon::Warning;
        m_services.prompts.Show(r);
    }
    m_mode.OnFolderChosen();
    ShowMode();
}

// kStay does nothing and kNoDisk shows a message; in both cases the dialog stays open. The file
// and folder kinds store the path as a one-entry list. Only the card kind stops and reopens the
// card.
void CSourcegetDlg::OnApply() {
    const OpenDecision d = DecideOpen(m_mode.Mode(), m_fileEdit->text().toStdString(),
                                      m_folderEdit->text().toStdString(), m_sources, m_combo->currentIndex());
    switch (d.kind) {
    case OpenDecision::kStay: return;
    case OpenDecision::kNoDisk: {
        app::PromptRequest r;
        r.textId = 304;
        r.icon = app::PromptIcon::Information;
        m_services.prompts.Show(r);
        return;
    }
    case OpenDecision::kFile:
        m_state.filePath = d.path;
        m_state.sourcePaths = {d.path};
        break;
    case OpenDecision::kFolder:
        m_state.sourceFolder = d.path;
        m_state.sourcePaths = {d.path};
        break;
    case OpenDecision::kCard: {
        m_state.source = d.source;
        // The running card is stopped and the remembered source text is dropped before the new
        // card is looked up.
        if (m_services.stopCard) m_services.stopCard();
        m_state.sourceText.clear();
        m_state.password = m_password->text().toStdString();
        // The password is copied into the state and the edit is emptied at once.
        m_password->clear();
        // A record without flag 1 clears the status and ends the dialog without opening anything.
        if (m_state.source.flag != 1) {
            m_state.status.clear();
            break;
        }
        // The first character of the root is the drive letter, so "E:\" gives 'E'. An empty path
        // gives 0.
        const char letter = m_state.source.path.empty() ? 0 : m_state.source.path.front();
        int device = -1, partition = 0;
        // When driveNumber is missing or returns false, nothing is opened and sourceText stays
        // empty, but the dialog still ends with card mode.
        if (m_services.driveNumber && m_services.driveNumber(letter, &device, &partition)) {
            m_state.drivePath = VolumePath(letter);
            if (m_services.openCard) m_services.openCard(CardLocator(device));
            // The remembered text is cut to at most 255 characters.
            m_state.sourceText.push_back(m_state.source.path.substr(0, 255));
        }
        break;
    }
    }
    // The mode is written only here, after one of the three opening kinds.
    m_state.mode = d.mode;
    m_ending = true;
    accept();
}

void CSourcegetDlg::OnClose() {
    // Closing keeps the combo's text (at most 255 characters) as the remembered source, so the
    // next OnInitDialog preselects that drive.
    m_state.sourceText = {m_combo->currentText().toStdString().substr(0, 255)};
    m_ending = true;
    QDialog::reject();
}

void CSourcegetDlg::reject() {
    // The guard stops a second close once Open or Close has already ended the dialog.
    if (!m_ending) OnClose();
}

}  // namespace kd::dialogs
