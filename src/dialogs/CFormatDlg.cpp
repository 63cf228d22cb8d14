/*
 * Runs the tool box's card work: format, remove format, firmware upload, password change and speed
 * test. The constructor creates the controls in the template's order under their ids; the first
 * exec lays them out, sets texts and fills the drive list. Format and speed test run through
 * m_worker, whose progress callback moves m_progress and whose end callback shows the messages and
 * updates m_model; m_model decides which controls are disabled and whether the dialog may close.
 * Leaving goes through OnClose, which writes the chosen drive back to the shared source text.
 */
#include "dialogs/CFormatDlg.h"

#include <algorithm>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/CTextProgressCtrl.h"
#include "app/DialogFontLayout.h"
#include "app/DialogTemplate.h"
#include "app/MainSettings.h"
#include "app/PromptService.h"
#include "app/ScreenInfo.h"
#include "dialogs/DialogControls.h"
#include "dialogs/SourceSelection.h"
#include "platform/LangStrings.h"
#include "platform/SecureZero.h"
#include "storage/CardBootImage.h"
#include "storage/FirmwareImage.h"

namespace kd::dialogs {

using namespace toolbox;

namespace {

constexpr const char* kFirmwareFilter = "BIN files(*.bin)|*.bin;bin|*.*|";
constexpr int kStaticId = 0xFFFF;

// A password taken out of its edit, wiped when it goes; the edit is emptied.
class TakenPassword {
public:
    // Copies the edit's text into its own string; copying the object is forbidden, so only one
    // holder wipes it.
    explicit TakenPassword(QLineEdit* edit) : m_text(edit->text().toStdString()) {}
    // Wipes the string's characters in place when the holder leaves its scope.
    ~TakenPassword() { platform::SecureZero(m_text.data(), m_text.size()); }
    TakenPassword(const TakenPassword&) = delete;
    TakenPassword& operator=(const TakenPassword&) = delete;
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

}  // namespace

// Built on the first call and returned by reference afterwards; OnInitDialog hands it to
// DialogFontLayout to place the controls.
const app::DialogTemplate& CFormatDlg::Template() {
    // 8 point "MS Shell Dlg" (1.5 pixels a unit at 96 dpi). The card operations' items first,
    // then those of the settings groups.
    static const app::DialogTemplate tpl{
        207, true, 8, 400, false, "MS Shell Dlg", 470, 220,
        {
            {1037, "Button", 7, 7, 97, 93},                // group: format card and firmware upload
            {kDriveCombo, "ComboBox", 10, 20, 87, 12},
            {kFormat, "Button", 10, 47, 87, 19},
            {kFirmware, "Button", 10, 73, 87, 19},
            {kRemoveFormat, "Button", 10, 100, 87, 19},
            {1040, "Button", 110, 7, 240, 93},             // group: password setting
            {1045, "Static", 117, 22, 100, 10},
            {kOldPassword, "Edit", 222, 20, 120, 12},
            {1046, "Static", 117, 40, 100, 10},
            {kNewPassword, "Edit", 222, 38, 120, 12},
            {1047, "Static", 117, 58, 100, 10},
            {kConfirmPassword, "Edit", 222, 56, 120, 12},
            {kPasswordSet, "Button", 272, 76, 70, 16},
            {1132, "Button", 360, 7, 100, 60},             // group: card speed test
            {kSpeedTest, "Button", 370, 25, 40, 16},
            {kMapVisible, "Button", 360, 80, 100, 10},
            {kFirmware504, "Button", 10, 200, 60, 14},
            {kFirmware509, "Button", 80, 200, 60, 14},
            {kProgress, "msctls_progress32", 130, 161, 133, 13},
        }};
    return tpl;
}

// Each control gets its template id, which Control(id) and the layout use to find it.
CFormatDlg::CFormatDlg(const ToolBoxServices& services, QWidget* parent)
    : QDialog(parent), m_services(services), m_worker(this) {
    // Template order.
    m_formatGroup = NewControl<QGroupBox>(this, 1037);
    m_drive = NewControl<QComboBox>(this, kDriveCombo);
    m_format = NewControl<QPushButton>(this, kFormat);
    m_firmware = NewControl<QPushButton>(this, kFirmware);
    m_removeFormat = NewControl<QPushButton>(this, kRemoveFormat);
    m_passwordGroup = NewControl<QGroupBox>(this, 1040);
    m_oldLabel = NewControl<QLabel>(this, 1045);
    m_oldPassword = NewControl<QLineEdit>(this, kOldPassword);
    m_newLabel = NewControl<QLabel>(this, 1046);
    m_newPassword = NewControl<QLineEdit>(this, kNewPassword);
    m_confirmLabel = NewControl<QLabel>(this, 1047);
    m_confirmPassword = NewControl<QLineEdit>(this, kConfirmPassword);
    for (QLineEdit* e : {m_oldPassword, m_newPassword, m_confirmPassword}) e->setEchoMode(QLineEdit::Password);
    m_passwordSet = NewControl<QPushButton>(this, kPasswordSet);
    m_speedGroup = NewControl<QGroupBox>(this, 1132);
    m_speedTest = NewControl<QPushButton>(this, kSpeedTest);
    m_mapVisible = NewControl<QCheckBox>(this, kMapVisible);
    m_firmware504 = NewControl<QPushButton>(this, kFirmware504);
    m_firmware509 = NewControl<QPushButton>(this, kFirmware509);
    m_firmware504->setText(QStringLiteral("Upload to 504M"));
    m_firmware509->setText(QStringLiteral("Upload to 509M"));
    // The progress bar is created directly with its id rather than through NewControl.
    m_progress = new app::CTextProgressCtrl(this, kProgress);
    CreateSettingsGroups();

    connect(m_format, &QPushButton::clicked, this, [this] { OnFormatCard(); });
    connect(m_removeFormat, &QPushButton::clicked, this, [this] { OnRemoveCardFormat(); });
    // The three upload buttons differ only in the target passed: 0, 504 or 509.
    connect(m_firmware, &QPushButton::clicked, this, [this] { OnFirmwareUpload(0); });
    connect(m_firmware504, &QPushButton::clicked, this, [this] { OnFirmwareUpload(504); });
    connect(m_firmware509, &QPushButton::clicked, this, [this] { OnFirmwareUpload(509); });
    connect(m_passwordSet, &QPushButton::clicked, this, [this] { OnPasswordSetting(); });
    connect(m_speedTest, &QPushButton::clicked, this, [this] { OnSpeedTest(); });
    // The map box's state is saved at once on each click.
    connect(m_mapVisible, &QCheckBox::clicked, this, [this] { SaveMapSetting(); });
}

CFormatDlg::~CFormatDlg() {
    // A speed test still running is asked to stop; the worker is waited for before the widgets go.
    if (m_model.SpeedTestRunning()) m_services.engine.SetSpeedTestRun(m_services.ctrl, false);
    // The password edits are emptied before the widgets are destroyed.
    for (QLineEdit* e : {m_oldPassword, m_newPassword, m_confirmPassword}) e->clear();
}

// Null for an id with no control; ApplyEnables skips those.
QWidget* CFormatDlg::Control(int id) const { return app::FindControl(this, id); }

void CFormatDlg::OnInitDialog() {
    // exec calls this every time; layout, texts and the drive list are set up only on the first.
    if (m_initialised) return;
    m_initialised = true;
    {
        app::DialogFontLayout relayout;
        // Rescales the template's positions and sizes for 96 dpi before any text is set.
        relayout.Apply(this, Template(), 96.0);
    }
    setWindowTitle(LangText(431));
    m_formatGroup->setTitle(LangText(432));
    m_format->setText(LangText(433));
    m_firmware->setText(LangText(434));
    m_removeFormat->setText(LangText(435));
    m_passwordGroup->setTitle(LangText(442));
    m_oldLabel->setText(LangText(443));
    m_newLabel->setText(LangText(444));
    m_confirmLabel->setText(LangText(445));
    m_passwordSet->setText(LangText(441));
    m_speedGroup->setTitle(LangText(122));
    // The label comes from the model, so it matches whether a speed test is running.
    m_speedTest->setText(LangText(m_model.SpeedTestButtonText()));
    m_mapVisible->setText(LangText(448));

    m_progress->hide();
    m_progress->SetRange(0, 100);
    m_progress->SetBarColor(0xFF0000);
    FillDriveList();
    // Checked only when the stored value is exactly "1"; a missing entry reads as empty and leaves
    // it unchecked.
    m_mapVisible->setChecked(m_services.settings.File().ReadString("GoogleMap", "Enable", "") == "1");
    // Built but hidden: the remove format and the map box (the settings groups hide theirs).
    m_removeFormat->hide();
    m_mapVisible->hide();
    InitSettingsGroups();

    // These fixed moves come after InitSettingsGroups and replace the template's places for the
    // four controls.
    m_speedGroup->move(165, 160);
    m_speedTest->move(220, 195);
    m_format->move(15, 70);
    m_firmware->move(15, 110);
    resize(kWidth, kHeight);
}

int CFormatDlg::exec() {
    OnInitDialog();
    // Reset so that reject works again for this run after an earlier run ended through OnClose.
    m_ending = false;
    return QDialog::exec();
}

void CFormatDlg::FillDriveList() {
    m_drive->clear();
    const std::vector<std::string> roots =
        DriveRoots(platform::DriveCatalogue::Instance().List(), DriveListKind::kToolBox);
    for (const std::string& root : roots) m_drive->addItem(QString::fromStdString(root));
    std::optional<std::string> remembered;
    // Only the first remembered source text is used; an empty list gives no remembered drive.
    if (!m_services.sourceText.empty()) remembered = m_services.sourceText.front();
    m_drive->setCurrentIndex(InitialDriveIndex(roots, remembered));
}

// Callers stop the operation when the settings cannot be saved.
bool CFormatDlg::SaveMapSetting() { return m_services.settings.SaveGoogleMapEnable(m_mapVisible->isChecked() ? 1 : 0); }

void CFormatDlg::ShowAll(const std::vector<app::PromptRequest>& messages) {
    for (const app::PromptRequest& r : messages) m_services.prompts.Show(r);
}

// Each id in SpeedTestDisables, plus the speed test button, is enabled exactly when the model does
// not list it as disabled; controls outside that set are left alone.
void CFormatDlg::ApplyEnables() {
    const std::vector<int> disabled = m_model.DisabledControls();
    std::vector<int> ids = ToolBoxModel::SpeedTestDisables();
    ids.push_back(kSpeedTest);
    for (int id : ids)
        if (QWidget* w = Control(id)) w->setEnabled(std::find(disabled.begin(), disabled.end(), id) == disabled.end());
}

void CFormatDlg::ShowProgressAt(int x, int y) {
    m_progress->setGeometry(x, y, 200, 20);
    m_progress->show();
}

void CFormatDlg::StartFormat(bool remove) {
    // Only one piece of card work at a time.
    if (m_model.WorkerExists()) return;
    if (!SaveMapSetting()) return;
    for (int p = 0; p < 100; ++p) m_progress->SetPos(p);
    // With no drive chosen it returns silently, after the map setting was already saved.
    if (m_drive->currentIndex() < 0 || m_drive->currentText().isEmpty()) return;
    const std::string drive = m_drive->currentText().toStdString();
    // The confirmation text depends on the kind of format; any answer but Yes cancels.
    if (m_services.prompts.Show(toolbox_messages::Confirm(remove ? 325 : 308)) != app::PromptAnswer::Yes) return;

    // Only a plain format moves the bar; a remove format keeps its earlier place.
    if (!remove) m_progress->setGeometry(195, 242, 200, 20);
    // The model is marked before the worker starts, so WorkerExists stops repeated clicks and
    // ApplyEnables disables the listed controls.
    m_model.StartFormat(remove);
    ApplyEnables();
    m_progress->show();
    app::KdEngine& engine = m_services.engine;
    const app::CtrlHandle ctrl = m_services.ctrl;
    m_worker.Start(
        [&engine, ctrl, drive, remove](const app::CardProgress& progress) {
            CardWorkResult r;
            if (remove) {
                r.ok = engine.RemoveCardFormat(ctrl, drive, progress);
            } else {
                // The boot-record template as the format takes it (partition length 0).
                const std::vector<uint8_t> image = cardfmt::BuildCardBootImage(0);
                int error = 0;
                // The engine's error code goes into r.code for the format result message.
                r.ok = engine.FormatCard(ctrl, drive, image, progress, &error);
                r.code = error;
            }
            return r;
        },
        [this](int value) { m_progress->SetPos(value); },
        [this, remove](const CardWorkResult& r) { OnFormatEnded(remove, r); });
}

void CFormatDlg::OnFormatEnded(bool remove, const CardWorkResult& result) {
    // A remove format's message depends only on success; a format's also on the error code.
    ShowAll(remove ? toolbox_messages::RemoveFormat(result.ok) : toolbox_messages::Format(result.ok, result.code));
    m_model.FormatEnded();
    // The dialog is closed before the host is told that a format happened.
    OnClose();
    // The program ends after every format and remove format, whatever the result.
    if (m_services.onCardFormatted) m_services.onCardFormatted();
}

void CFormatDlg::OnSpeedTest() {
    if (m_drive->currentIndex() < 0) return;
    const std::string drive = m_drive->currentText().toStdString();
    // The model decides from its state whether a click starts, cancels or is ignored.
    switch (m_model.OnSpeedTestClick()) {
    case ToolBoxModel::SpeedTestClick::kIgnore: return;
    case ToolBoxModel::SpeedTestClick::kCancel:
        // A cancel clears the engine's run flag, updates the model and restores the label and
        // enables.
        m_services.engine.SetSpeedTestRun(m_services.ctrl, false);
        m_model.SpeedTestCancelled();
        m_speedTest->setText(LangText(m_model.SpeedTestButtonText()));
        ApplyEnables();
        return;
    case ToolBoxModel::SpeedTestClick::kStart: break;
    }
    m_services.engine.SetSpeedTestRun(m_services.ctrl, true);
    m_model.SpeedTestStarted();
    m_speedTest->setText(LangText(m_model.SpeedTestButtonText()));
    m_progress->setGeometry(135, 244, 200, 20);
    m_progress->SetPos(0);  // not the end of the previous test
    ApplyEnables();
    m_progress->show();
    app::KdEngine& engine = m_services.engine;
    const app::CtrlHandle ctrl = m_services.ctrl;
    m_worker.Start(
        [&engine, ctrl, drive](const app::CardProgress& progress) {
            CardWorkResult r;
            // The engine returns the result code and writes its text through the pointer, both
            // used by the end message.
            r.code = engine.SpeedTest(ctrl, drive, progress, &r.text);
            return r;
        },
        [this](int value) { m_progress->SetPos(value); },
        [this, drive](const CardWorkResult& r) { OnSpeedTestEnded(drive, r); });
}

void CFormatDlg::OnSpeedTestEnded(const std::string& drive, const CardWorkResult& result) {
    ShowAll(toolbox_messages::SpeedTest(result.code, drive, result.text));
    m_model.SpeedTestEnded();
    ApplyEnables();
    m_progress->hide();
    // Re-enables the whole dialog, not only the controls ApplyEnables handles.
    setEnabled(true);
    m_speedTest->setText(LangText(m_model.SpeedTestButtonText()));
    // The engine's run flag is cleared once the test has ended.
    m_services.engine.SetSpeedTestRun(m_services.ctrl, false);
}

void CFormatDlg::OnFirmwareUpload(int targetMiB) {
    if (m_model.WorkerExists()) return;
    // An empty drive returns only after the map setting was saved.
    const std::string drive = m_drive->currentText().toStdString();
    if (!SaveMapSetting()) return;
    if (drive.empty()) return;
    if (m_services.prompts.Show(toolbox_messages::Confirm(311)) != app::PromptAnswer::Yes) return;
    const std::string path = m_services.files.OpenFile(this, platform::LoadLangString(334), kFirmwareFilter);
    if (path.empty()) return;
    // A file whose checksum comes back 0 is refused before it is read.
    if (cardfmt::GetFirmwareCheckSum(path, 1) == 0) {
        m_services.prompts.Show(toolbox_messages::FirmwareRefused());
        return;
    }
    cardfmt::FirmwareFile file;
    // A file that cannot be read closes the dialog without a message.
    if (!cardfmt::ReadFirmwareFile(path, &file)) {
        OnClose();
        return;
    }
    // The upload runs directly in this handler, not through m_worker, so no progress bar is shown;
    // the dialog closes after the result message.
    const int result =
        m_services.engine.UploadFirmware(m_services.ctrl, drive, file.image, file.sum, file.check, targetMiB);
    ShowAll(toolbox_messages::Firmware(result, drive));
    OnClose();
}

void CFormatDlg::OnPasswordSetting() {
    if (m_model.WorkerExists()) return;
    const auto differ = toolbox_messages::PasswordsDiffer(m_newPassword->text().toStdU16String(),
                                                          m_confirmPassword->text().toStdU16String());
    // On a mismatch only the messages are shown; the edits keep their text.
    if (!differ.empty()) {
        ShowAll(differ);
        return;
    }
    const std::string drive = m_drive->currentText().toStdString();
    if (!SaveMapSetting()) return;
    int result = 0;
    {
        // Both passwords are copied, then every edit is emptied before the engine call; the copies
        // are wiped when this block ends, right after the call.
        TakenPassword oldPassword(m_oldPassword), newPassword(m_newPassword);
        for (QLineEdit* e : {m_oldPassword, m_newPassword, m_confirmPassword}) e->clear();
        result = m_services.engine.ChangePassword(m_services.ctrl, drive, oldPassword.Text(), newPassword.Text());
    }
    ShowAll(toolbox_messages::PasswordChange(result, drive));
}

void CFormatDlg::OnClose() {
    // While the model forbids closing, nothing happens; otherwise the drive's text becomes the
    // only remembered source and the dialog is accepted.
    if (!m_model.CanClose()) return;
    m_services.sourceText = {m_drive->currentText().toStdString()};
    m_ending = true;
    accept();
}

void CFormatDlg::reject() {
    // Escape and similar routes go through OnClose; m_ending stops a second pass once the dialog
    // was accepted.
    if (!m_ending) OnClose();
}

void CFormatDlg::closeEvent(QCloseEvent* event) {
    // The close box is refused while the model forbids closing.
    if (!m_model.CanClose()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

}  // namespace kd::dialogs
