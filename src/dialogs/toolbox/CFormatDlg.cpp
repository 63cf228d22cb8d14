/*
 * Runs the toolbox dialog. It covers card format and remove-format, firmware upload, the card
 * password change and the card speed test, plus settings groups for the map, language, backup
 * folder, repair, device settings, time zone and auto play. The constructor creates every control
 * under its template id, and exec runs OnInitDialog once to lay the controls out, fill them from
 * the settings, and hide and move the settings controls. Format, remove-format and the speed test
 * run on m_worker with a progress callback and an end callback. m_model tracks whether work is
 * running, which controls are disabled and whether the dialog may close.
 */
#include "dialogs/toolbox/CFormatDlg.h"

#include <algorithm>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QSlider>

#include "app/controls/CTextProgressCtrl.h"
#include "app/controls/ControlTextFit.h"
#include "app/controls/DialogFontLayout.h"
#include "app/controls/DialogTemplate.h"
#include "app/controls/GroupBox.h"
#include "app/controls/PromptService.h"
#include "app/controls/ScreenInfo.h"
#include "app/main/MainWindowController.h"
#include "app/main/ToolDialogsBase.h"
#include "app/settings/MainSettings.h"
#include "dialogs/common/DialogControls.h"
#include "dialogs/source/SourceSelection.h"
#include "platform/system/SecureZero.h"
#include "platform/text/LangStrings.h"

namespace kd::dialogs {

using namespace toolbox;

namespace {

constexpr const char* kFirmwareFilter = "BIN files(*.bin)|*.bin;bin|*.*|";
constexpr int kStaticId = 0xFFFF;

// A password taken out of its edit, wiped when it goes; the edit is emptied.
class TakenPassword {
public:
    // Copies the edit's text at construction; the edit itself is cleared by the caller.
    explicit TakenPassword(QLineEdit* edit) : m_text(edit->text().toStdString()) {}
    // Zeroes the string's bytes before the std::string frees its buffer. Deleting the copy
    // operations keeps this class from making a second copy of the text.
    ~TakenPassword() { platform::SecureZero(m_text.data(), m_text.size()); }
    TakenPassword(const TakenPassword&) = delete;
    TakenPassword& operator=(const TakenPassword&) = delete;
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

// A caption on the control that carries it: a group's title, a button's or a text's text.
void SetCaption(QWidget* w, const QString& text) {
    // The casts are tried in order and the first match wins, so a QCheckBox takes the
    // QAbstractButton branch. A widget of any other type keeps its text.
    if (auto* group = qobject_cast<QGroupBox*>(w)) group->setTitle(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(w)) button->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(w)) label->setText(text);
    else if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->setText(text);
}

}  // namespace

// The positions are in dialog units and several groups overlap here; for example, the device group
// starting at y 100 covers the map options group at y 105. OnInitDialog then hides
// HiddenSettingsControls and applies SettingsControlMoves, so these positions are only the
// starting point.
const app::DialogTemplate& CFormatDlg::Template() {
    // 8 point "MS Shell Dlg" (1.5 pixels a unit at 96 dpi). The card operations' items first,
    // then those of the settings groups.
    static const app::DialogTemplate tpl{
        207,
        true,
        8,
        400,
        false,
        "MS Shell Dlg",
        470,
        220,
        {
            {1037, "Button", 7, 7, 97, 93},  // group: format card and firmware upload
            {kDriveCombo, "ComboBox", 10, 20, 87, 12},
            {kFormat, "Button", 10, 47, 87, 19},
            {kFirmware, "Button", 10, 73, 87, 19},
            {kRemoveFormat, "Button", 10, 100, 87, 19},
            {1040, "Button", 110, 7, 240, 93},  // group: password setting
            {1045, "Static", 117, 22, 100, 10},
            {kOldPassword, "Edit", 222, 20, 120, 12},
            {1046, "Static", 117, 40, 100, 10},
            {kNewPassword, "Edit", 222, 38, 120, 12},
            {1047, "Static", 117, 58, 100, 10},
            {kConfirmPassword, "Edit", 222, 56, 120, 12},
            {kPasswordSet, "Button", 272, 76, 70, 16},
            {1132, "Button", 360, 7, 100, 60},  // group: card speed test
            {kSpeedTest, "Button", 370, 25, 40, 16},
            {kMapVisible, "Button", 360, 80, 100, 10},
            {kFirmware504, "Button", 10, 200, 60, 14},
            {kFirmware509, "Button", 80, 200, 60, 14},
            {kProgress, "msctls_progress32", 130, 161, 133, 13},
            // The settings groups: map options, language, the time-zone text and About, shown;
            // then the hidden ones.
            {kMapOptionsGroup, "Button", 7, 105, 100, 70},
            {kMapCombo, "ComboBox", 10, 117, 90, 12},
            {kMapApply, "Button", 30, 136, 50, 14},
            {kLanguageGroup, "Button", 230, 105, 90, 70},
            {kLanguageCombo, "ComboBox", 233, 117, 80, 12},
            {kLanguageApply, "Button", 250, 136, 50, 14},
            {kTimeZoneText, "Edit", 326, 117, 140, 12},
            {kAbout, "Button", 360, 136, 50, 14},
            {kMapGroup, "Button", 110, 105, 110, 60},
            {kShowWindow, "Button", 115, 117, 60, 14},
            {kShowGpsInfo, "Button", 115, 150, 100, 10},
            {kBackupGroup, "Button", 7, 120, 200, 35},
            {kBackupFolder, "Edit", 12, 132, 140, 12},
            {kBackupSelect, "Button", 157, 131, 45, 14},
            {kRepairGroup, "Button", 210, 120, 80, 35},
            {kRepair, "Button", 215, 132, 50, 14},
            {kDeviceGroup, "Button", 7, 100, 460, 115},
            {1043, "Static", 12, 112, 50, 10},
            {kDatePicker, "SysDateTimePick32", 65, 110, 60, 12},
            {kTimePicker, "SysDateTimePick32", 130, 110, 60, 12},
            {1101, "Button", 12, 125, 150, 50},
            {1099, "Static", 17, 137, 50, 10},
            {kResolution, "ComboBox", 70, 135, 50, 12},
            {1100, "Static", 17, 152, 50, 10},
            {kFrameRate, "ComboBox", 70, 150, 50, 12},
            {1044, "Static", 17, 167, 50, 10},
            {kTvOut, "ComboBox", 70, 165, 50, 12},
            {kDeviceSet, "Button", 400, 195, 60, 14},
            {1106, "Button", 165, 125, 80, 35},
            {1108, "Static", 170, 137, 25, 10},
            {kMicrophone, "ComboBox", 197, 135, 40, 12},
            {1119, "Button", 250, 125, 210, 65},
            {1112, "Static", 255, 137, 10, 10},
            {1113, "Static", 255, 152, 10, 10},
            {1114, "Static", 255, 167, 10, 10},
            {1122, "Static", 267, 137, 25, 10},
            {1129, "Static", 267, 152, 25, 10},
            {1130, "Static", 267, 167, 25, 10},
            {kSliderX, "msctls_trackbar32", 295, 135, 120, 12},
            {kSliderY, "msctls_trackbar32", 295, 150, 120, 12},
            {kSliderZ, "msctls_trackbar32", 295, 165, 120, 12},
            {kValueX, "Edit", 420, 135, 30, 12},
            {kValueY, "Edit", 420, 150, 30, 12},
            {kValueZ, "Edit", 420, 165, 30, 12},
            {kTimeZoneGroup, "Button", 7, 180, 300, 35},
            {kTimeZone, "ComboBox", 12, 195, 200, 12},
            {kTimeZoneSetting, "Button", 220, 194, 60, 14},
            {1131, "Button", 310, 180, 150, 35},
            {kAutoPlay, "ComboBox", 315, 195, 60, 12},
            {kAutoPlaySave, "Button", 385, 194, 50, 14},
        }};
    return tpl;
}

CFormatDlg::CFormatDlg(const ToolBoxServices& services, QWidget* parent)
    : QDialog(parent), m_services(services), m_worker(this) {
    // Template order.
    m_formatGroup = NewControl<app::GroupBox>(this, 1037);
    m_drive = NewControl<QComboBox>(this, kDriveCombo);
    m_format = NewControl<QPushButton>(this, kFormat);
    m_firmware = NewControl<QPushButton>(this, kFirmware);
    m_removeFormat = NewControl<QPushButton>(this, kRemoveFormat);
    m_passwordGroup = NewControl<app::GroupBox>(this, 1040);
    m_oldLabel = NewControl<QLabel>(this, 1045);
    m_oldPassword = NewControl<QLineEdit>(this, kOldPassword);
    m_newLabel = NewControl<QLabel>(this, 1046);
    m_newPassword = NewControl<QLineEdit>(this, kNewPassword);
    m_confirmLabel = NewControl<QLabel>(this, 1047);
    m_confirmPassword = NewControl<QLineEdit>(this, kConfirmPassword);
    // All three password edits mask what is typed.
    for (QLineEdit* e : {m_oldPassword, m_newPassword, m_confirmPassword}) e->setEchoMode(QLineEdit::Password);
    m_passwordSet = NewControl<QPushButton>(this, kPasswordSet);
    m_speedGroup = NewControl<app::GroupBox>(this, 1132);
    m_speedTest = NewControl<QPushButton>(this, kSpeedTest);
    m_mapVisible = NewControl<QCheckBox>(this, kMapVisible);
    m_firmware504 = NewControl<QPushButton>(this, kFirmware504);
    m_firmware509 = NewControl<QPushButton>(this, kFirmware509);
    // These two captions are fixed literals rather than string-table ids.
    m_firmware504->setText(QStringLiteral("Upload to 504M"));
    m_firmware509->setText(QStringLiteral("Upload to 509M"));
    // The progress bar is created directly rather than through NewControl, but it is still given
    // its template id.
    m_progress = new app::CTextProgressCtrl(this, kProgress);
    CreateSettingsGroups();

    connect(m_format, &QPushButton::clicked, this, [this] { OnFormatCard(); });
    connect(m_removeFormat, &QPushButton::clicked, this, [this] { OnRemoveCardFormat(); });
    // The main firmware button passes 0 as targetMiB, and the two extra buttons pass 504 and 509.
    // The value goes unchanged to UploadFirmware.
    connect(m_firmware, &QPushButton::clicked, this, [this] { OnFirmwareUpload(0); });
    connect(m_firmware504, &QPushButton::clicked, this, [this] { OnFirmwareUpload(504); });
    connect(m_firmware509, &QPushButton::clicked, this, [this] { OnFirmwareUpload(509); });
    connect(m_passwordSet, &QPushButton::clicked, this, [this] { OnPasswordSetting(); });
    connect(m_speedTest, &QPushButton::clicked, this, [this] { OnSpeedTest(); });
    // The map checkbox is saved to the settings on every click, not only on Apply.
    connect(m_mapVisible, &QCheckBox::clicked, this, [this] { SaveMapSetting(); });
    // No button is the dialog's default, which Enter would press from anywhere (keyPressEvent).
    for (QPushButton* b : findChildren<QPushButton*>()) b->setAutoDefault(false);
}

void CFormatDlg::keyPressEvent(QKeyEvent* event) {
    // Every other key, Escape included, keeps the default QDialog handling.
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QDialog::keyPressEvent(event);
        return;
    }
    // Enter presses the button that has the focus; in the password group's edits it is the
    // password change. Anywhere else it does nothing.
    QWidget* focus = focusWidget();
    QPushButton* target = qobject_cast<QPushButton*>(focus);
    // In any of the three password edits, Enter is redirected to the password button.
    if (focus == m_oldPassword || focus == m_newPassword || focus == m_confirmPassword) target = m_passwordSet;
    // A disabled or hidden target is not clicked; for example, a button disabled while work runs
    // ignores Enter.
    if (target && target->isEnabled() && target->isVisible()) target->click();
}

void CFormatDlg::CreateSettingsGroups() {
    // Template order.
    auto button = [this](int id, void (CFormatDlg::*handler)()) {
        auto* b = NewControl<QPushButton>(this, id);
        if (handler) connect(b, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
        return b;
    };
    NewControl<app::GroupBox>(this, kMapOptionsGroup);
    NewControl<QComboBox>(this, kMapCombo);
    button(kMapApply, &CFormatDlg::OnMapApply);
    NewControl<app::GroupBox>(this, kLanguageGroup);
    NewControl<QComboBox>(this, kLanguageCombo);
    button(kLanguageApply, &CFormatDlg::OnLanguageSetting);
    // The time-zone text is display only; SetDialogTexts writes it.
    NewControl<QLineEdit>(this, kTimeZoneText)->setReadOnly(true);
    button(kAbout, &CFormatDlg::OnAbout);
    NewControl<app::GroupBox>(this, kMapGroup);
    button(kShowWindow, &CFormatDlg::OnShowWindow);
    auto* showGps = NewControl<QCheckBox>(this, kShowGpsInfo);
    connect(showGps, &QCheckBox::clicked, this, [this] { OnShowGpsInfo(); });
    NewControl<app::GroupBox>(this, kBackupGroup);
    NewControl<QLineEdit>(this, kBackupFolder)->setReadOnly(true);
    button(kBackupSelect, &CFormatDlg::OnSelectBackupFolder);
    NewControl<app::GroupBox>(this, kRepairGroup);
    button(kRepair, &CFormatDlg::OnRepair);
    NewControl<app::GroupBox>(this, kDeviceGroup);
    NewControl<QLabel>(this, 1043);
    NewControl<QDateEdit>(this, kDatePicker)->setDate(QDate::currentDate());  // no handler
    NewControl<QTimeEdit>(this, kTimePicker)->setTime(QTime::currentTime());
    NewControl<app::GroupBox>(this, 1101);
    NewControl<QLabel>(this, 1099);
    NewControl<QComboBox>(this, kResolution);
    NewControl<QLabel>(this, 1100);
    NewControl<QComboBox>(this, kFrameRate);
    NewControl<QLabel>(this, 1044);
    NewControl<QComboBox>(this, kTvOut);
    button(kDeviceSet, &CFormatDlg::OnDeviceSetting);
    NewControl<app::GroupBox>(this, 1106);
    NewControl<QLabel>(this, 1108);
    NewControl<QComboBox>(this, kMicrophone);
    NewControl<app::GroupBox>(this, 1119);
    NewControl<QLabel>(this, 1112)->setText(QStringLiteral("X"));
    NewControl<QLabel>(this, 1113)->setText(QStringLiteral("Y"));
    NewControl<QLabel>(this, 1114)->setText(QStringLiteral("Z"));
    for (int id : {1122, 1129, 1130}) NewControl<QLabel>(this, id);
    const int sliders[3] = {kSliderX, kSliderY, kSliderZ}, values[3] = {kValueX, kValueY, kValueZ};
    for (int id : sliders) NewControl<QSlider>(this, id)->setOrientation(Qt::Horizontal);
    for (int i = 0; i < 3; ++i) {
        auto* value = NewControl<QLineEdit>(this, values[i]);
        value->setReadOnly(true);
        // The sliders were created in the loop above, so Control finds each one. Every slider move
        // is copied as a number into its read-only value edit.
        auto* sl = static_cast<QSlider*>(Control(sliders[i]));
        connect(sl, &QSlider::valueChanged, value, [value](int v) { value->setText(QString::number(v)); });
    }
    NewControl<app::GroupBox>(this, kTimeZoneGroup);
    NewControl<QComboBox>(this, kTimeZone);
    button(kTimeZoneSetting, &CFormatDlg::OnTimeZoneSetting);
    NewControl<app::GroupBox>(this, 1131);
    NewControl<QComboBox>(this, kAutoPlay);
    button(kAutoPlaySave, nullptr);  // no handler
}

CFormatDlg::~CFormatDlg() {
    // A speed test still running is asked to stop; the worker is waited for before the widgets go.
    if (m_model.SpeedTestRunning()) m_services.engine.SetSpeedTestRun(m_services.ctrl, false);
    // Empties all three password edits as the dialog goes.
    for (QLineEdit* e : {m_oldPassword, m_newPassword, m_confirmPassword}) e->clear();
}

QWidget* CFormatDlg::Control(int id) const { return app::FindControl(this, id); }

// Runs only once per dialog object, so later exec calls keep the lists and positions of the first.
void CFormatDlg::OnInitDialog() {
    if (m_initialised) return;
    m_initialised = true;
    {
        app::DialogFontLayout relayout;
        relayout.Apply(this, Template(), 96.0);
    }
    // The bar starts hidden with range 0 to 100; the work handlers show it.
    m_progress->hide();
    m_progress->SetRange(0, 100);
    FillDriveList();
    m_progress->SetBarColor(0xFF0000);
    // InitSettingsGroups must come first, because it sets m_timeZoneHours, which SetDialogTexts
    // turns into the time-zone text.
    InitSettingsGroups();
    SetDialogTexts();

    app::MainSettings& settings = m_services.settings;
    static_cast<QLineEdit*>(Control(kBackupFolder))
        ->setText(QString::fromStdString(settings.File().ReadString("FolderPath", "Path", "")));
    // Only the stored value "1" checks the box; a missing or other value leaves it unchecked.
    m_mapVisible->setChecked(settings.File().ReadString("GoogleMap", "Enable", "") == "1");
    static_cast<QCheckBox*>(Control(kShowGpsInfo))
        ->setChecked(settings.File().ReadString("GoogleMap", "ShowInfo", "") == "1");

    // Hiding happens before the moves, so a move with show set brings back a control that was just
    // hidden.
    for (int id : HiddenSettingsControls())
        if (QWidget* w = Control(id)) w->hide();
    if (m_services.main) m_services.main->SetTimeZone(m_timeZoneHours);
    for (const ControlMove& move : SettingsControlMoves()) {
        QWidget* w = Control(move.control);
        if (!w) continue;
        w->move(move.x, move.y);
        if (move.show) w->show();
    }
    // The window takes its final fixed size only after the controls have been moved.
    resize(kWidth, kHeight);
    // The texts in their places, which are final now.
    app::ControlTextFit::FitWindow(this);
}

void CFormatDlg::InitSettingsGroups() {
    // The map combo's selection comes from the main window's MapSelect, which is 0 without a main
    // window.
    for (const SettingsCombo& combo : SettingsCombos(MapSelect())) FillCombo(combo);
    auto* timeZone = static_cast<QComboBox*>(Control(kTimeZone));
    for (const char* entry : TimeZoneEntries()) timeZone->addItem(QString::fromUtf8(entry));
    timeZone->setCurrentIndex(kTimeZoneDefault);
    for (int id : {kSliderX, kSliderY, kSliderZ}) {
        auto* slider = static_cast<QSlider*>(Control(id));
        // Each slider starts at kSliderMin, and its value edit is set to match, because setValue
        // at the start does not necessarily emit valueChanged.
        slider->setRange(kSliderMin, kSliderMax);
        slider->setValue(kSliderMin);
    }
    for (int id : {kValueX, kValueY, kValueZ})
        static_cast<QLineEdit*>(Control(id))->setText(QString::number(kSliderMin));

    // The language rows; the interface language becomes the one they select.
    m_languages = ChooseLanguage(platform::CurrentLangId(), platform::UserDefaultLangId());
    platform::SetCurrentLangId(m_languages.langId);
    auto* language = static_cast<QComboBox*>(Control(kLanguageCombo));
    language->clear();
    for (const LanguageRow& row : m_languages.rows) language->addItem(QString::fromStdString(row.name));
    language->setCurrentIndex(m_languages.selected);

    // Read from the engine here and later pushed to the main window in OnInitDialog.
    m_timeZoneHours = m_services.engine.TimeZoneOffset();
}

// Clears and refills the combo, then selects combo.selected; the previous items are discarded.
void CFormatDlg::FillCombo(const SettingsCombo& combo) {
    auto* box = static_cast<QComboBox*>(Control(combo.control));
    box->clear();
    for (const ComboEntry& entry : combo.entries) box->addItem(QString::fromStdString(ComboEntryText(entry)));
    box->setCurrentIndex(combo.selected);
}

int CFormatDlg::MapSelect() const { return m_services.main ? m_services.main->MapSelect() : 0; }

void CFormatDlg::SetDialogTexts() {
    for (const Caption& caption : SettingsCaptions()) {
        // A caption with control 0 is the window title; a caption whose control is not found is
        // skipped.
        if (caption.control == 0) setWindowTitle(LangText(caption.textId));
        else if (QWidget* w = Control(caption.control)) SetCaption(w, LangText(caption.textId));
    }
    SetSpeedTestText();
    static_cast<QLineEdit*>(Control(kTimeZoneText))->setText(QString::fromStdString(TimeZoneText(m_timeZoneHours)));
    // The combos of string-table entries again: the map combo on the main window's choice, the
    // others where they were.
    for (SettingsCombo combo : SettingsCombos(MapSelect())) {
        // Combos whose first entry has text id 0 do not come from the string table and keep their
        // items. Every other combo is refilled in the current language.
        if (combo.entries.front().textId == 0) continue;
        if (combo.control != kMapCombo)
            combo.selected = static_cast<QComboBox*>(Control(combo.control))->currentIndex();
        FillCombo(combo);
    }
}

void CFormatDlg::SetSpeedTestText() {
    // The text id depends on m_model's speed-test state. The button is refitted because the text
    // length changes with the language and the state.
    m_speedTest->setText(LangText(m_model.SpeedTestButtonText()));
    app::ControlTextFit::FitControl(m_speedTest);
}

void CFormatDlg::OnLanguageSetting() {
    const auto langId = AppliedLanguage(m_languages, static_cast<QComboBox*>(Control(kLanguageCombo))->currentIndex());
    // An empty result from AppliedLanguage means there is nothing to change.
    if (!langId) return;
    app::MainWindowController* main = m_services.main;
    int restoreLine = 0;
    // The grid place is read before the language switches, and the line derived from it goes to
    // the main window only after the texts have changed.
    if (main) {
        GridPlace place;
        place.curGroup = main->CurGroup();
        place.gridOrient = main->GridOrient();
        place.focusRow = main->View().GridCurrentRow();
        place.focusColumn = main->View().GridCurrentColumn();
        place.recIndex = main->RecIndex();
        place.headerSelected = main->GridHeaderSelected();
        restoreLine = LanguageRestoreLine(place);
    }
    platform::SetCurrentLangId(*langId);
    // Kept for the next start at once; a refused write is reported and the change stays for this run.
    m_services.settings.SaveLanguageID(*langId);
    SetDialogTexts();
    app::ControlTextFit::FitWindow(this);
    if (main) main->OnLanguageChanged(restoreLine);
}

void CFormatDlg::OnMapApply() {
    // Only the main window stores the map choice; without it, Apply does nothing.
    if (m_services.main) m_services.main->SetMapSelect(static_cast<QComboBox*>(Control(kMapCombo))->currentIndex());
}

void CFormatDlg::OnAbout() {
    // Posted: the About box opens once this click has been handled.
    if (!m_services.main) return;
    m_services.main->View().PostSysCommand(app::kSysAbout);
}

// All combo indices and slider positions are read first. Then a failed map-setting save stops
// everything before the card is written.
void CFormatDlg::OnDeviceSetting() {
    auto index = [this](int id) { return static_cast<QComboBox*>(Control(id))->currentIndex(); };
    auto position = [this](int id) { return static_cast<QSlider*>(Control(id))->value(); };
    DeviceSettings device;
    device.resolution = index(kResolution);
    device.frameRate = index(kFrameRate);
    device.tvOut = index(kTvOut);
    device.microphone = index(kMicrophone);
    device.x = position(kSliderX);
    device.y = position(kSliderY);
    device.z = position(kSliderZ);
    const std::string drive = m_drive->currentText().toStdString();
    if (!SaveMapSetting()) return;
    const int result = WriteDeviceSettings(m_services.engine, m_services.ctrl, drive, device);
    // The result message is shown for any result code, including failures.
    m_services.prompts.Show(CardSettingMessage(result, drive));
}

void CFormatDlg::OnTimeZoneSetting() {
    const std::string drive = m_drive->currentText().toStdString();
    // The combo index is passed to WriteTimeZone as it is.
    const int result = WriteTimeZone(m_services.engine, m_services.ctrl, drive,
                                     static_cast<QComboBox*>(Control(kTimeZone))->currentIndex());
    m_services.prompts.Show(CardSettingMessage(result, drive));
}

// Saves the map setting and shows the map. The dialog closes only when m_model allows it, so it
// stays open while work runs.
void CFormatDlg::OnShowWindow() {
    if (!SaveMapSetting()) return;
    if (m_services.main) m_services.main->ShowGoogleMap(app::show::kShow, 0);
    if (!m_model.CanClose()) return;
    m_ending = true;
    accept();
}

void CFormatDlg::OnShowGpsInfo() {
    const bool checked = static_cast<QCheckBox*>(Control(kShowGpsInfo))->isChecked();
    // When the settings write is refused, the main window's GPS info is left unchanged.
    if (!m_services.settings.SaveShowInfo(checked ? 1 : 0)) return;
    if (m_services.main) m_services.main->ShowGPSInfo(checked ? app::show::kShow : app::show::kHide);
}

void CFormatDlg::OnSelectBackupFolder() {
    // Without a folder picker, the button does nothing.
    if (!m_services.folders) return;
    std::string chosen;
    const app::FolderPick pick = m_services.settings.PickBackupFolder(*m_services.folders, this, &chosen);
    // Any result other than Cancelled counts as a selection.
    if (m_services.folderSelected) *m_services.folderSelected = pick != app::FolderPick::Cancelled;
    // The backup edit changes only when the picked folder was kept.
    if (pick == app::FolderPick::Kept)
        static_cast<QLineEdit*>(Control(kBackupFolder))->setText(QString::fromStdString(chosen));
}

void CFormatDlg::OnRepair() {
    if (m_services.main) m_services.main->Dialogs().RunRepairAction(*m_services.main);
}

int CFormatDlg::exec() {
    OnInitDialog();
    m_ending = false;
    return QDialog::exec();
}

// The ToolBox list leaves out RAM disks. The drive remembered in services' sourceText is
// preselected, as in the source dialog.
void CFormatDlg::FillDriveList() {
    m_drive->clear();
    const std::vector<std::string> roots = DriveRoots(
        m_services.drives ? m_services.drives() : std::vector<platform::DriveInfo>(), DriveListKind::kToolBox);
    for (const std::string& root : roots) m_drive->addItem(QString::fromStdString(root));
    std::optional<std::string> remembered;
    if (!m_services.sourceText.empty()) remembered = m_services.sourceText.front();
    m_drive->setCurrentIndex(InitialDriveIndex(roots, remembered));
}

// Returns the settings write's result; the card actions stop when it is false.
bool CFormatDlg::SaveMapSetting() { return m_services.settings.SaveGoogleMapEnable(m_mapVisible->isChecked() ? 1 : 0); }

void CFormatDlg::ShowAll(const std::vector<app::PromptRequest>& messages) {
    for (const app::PromptRequest& r : messages) m_services.prompts.Show(r);
}

// Touches only the speed-test-related ids plus the speed-test button. Each one is enabled unless
// m_model lists it as disabled.
void CFormatDlg::ApplyEnables() {
    const std::vector<int> disabled = m_model.DisabledControls();
    std::vector<int> ids = ToolBoxModel::SpeedTestDisables();
    ids.push_back(kSpeedTest);
    for (int id : ids)
        if (QWidget* w = Control(id)) w->setEnabled(std::find(disabled.begin(), disabled.end(), id) == disabled.end());
}

void CFormatDlg::StartFormat(bool remove) {
    if (m_model.WorkerExists()) return;
    if (!SaveMapSetting()) return;
    for (int p = 0; p < 100; ++p) m_progress->SetPos(p);
    // Without a selected, non-empty drive, nothing more happens.
    if (m_drive->currentIndex() < 0 || m_drive->currentText().isEmpty()) return;
    const std::string drive = m_drive->currentText().toStdString();
    // Asks with text 325 for remove-format and 308 for format. Any answer other than Yes cancels.
    if (m_services.prompts.Show(toolbox_messages::Confirm(remove ? 325 : 308)) != app::PromptAnswer::Yes) return;

    // Only a format moves the bar; remove-format leaves it where it was.
    if (!remove) m_progress->setGeometry(195, 242, 200, 20);
    // The model is marked as running before ApplyEnables, so the conflicting buttons are already
    // disabled when the worker starts.
    m_model.StartFormat(remove);
    ApplyEnables();
    m_progress->show();
    app::KdEngine& engine = m_services.engine;
    // The engine is captured by reference and must outlive the work. The handle and the drive text
    // are copied into the task.
    const app::CtrlHandle ctrl = m_services.ctrl;
    m_worker.Start(
        [&engine, ctrl, drive, remove](const app::CardProgress& progress) {
            CardWorkResult r;
            if (remove) {
                // The engine's error out-parameter becomes the result code.
                int error = 0;
                r.ok = engine.RemoveCardFormat(ctrl, drive, progress, &error);
                r.code = error;
            } else {
                // The boot-record template as the format takes it (partition length 0).
                const std::vector<uint8_t> image = engine.CardBootImage();
                int error = 0;
                r.ok = engine.FormatCard(ctrl, drive, image, progress, &error);
                r.code = error;
            }
            return r;
        },
        [this](int value) { m_progress->SetPos(value); },
        [this, remove](const CardWorkResult& r) { OnFormatEnded(remove, r); });
}

void CFormatDlg::OnFormatEnded(bool remove, const CardWorkResult& result) {
    // The messages are shown before anything else changes.
    ShowAll(remove ? toolbox_messages::RemoveFormat(result.ok, result.code)
                   : toolbox_messages::Format(result.ok, result.code));
    // FormatEnded comes before OnClose, which returns without closing while m_model.CanClose is
    // false.
    m_model.FormatEnded();
    OnClose();
    // The program ends after every format and remove format, whatever the result.
    if (m_services.onCardFormatted) m_services.onCardFormatted();
}

void CFormatDlg::OnSpeedTest() {
    // Without a selected drive, the click is ignored in every state.
    if (m_drive->currentIndex() < 0) return;
    const std::string drive = m_drive->currentText().toStdString();
    switch (m_model.OnSpeedTestClick()) {
    case ToolBoxModel::SpeedTestClick::kIgnore: return;
    case ToolBoxModel::SpeedTestClick::kCancel:
        // A click during a running test asks the engine to stop, puts the model back, and restores
        // the button text and enables.
        m_services.engine.SetSpeedTestRun(m_services.ctrl, false);
        m_model.SpeedTestCancelled();
        SetSpeedTestText();
        ApplyEnables();
        return;
    case ToolBoxModel::SpeedTestClick::kStart: break;
    }
    // The engine's run flag is set before the worker starts; the end and cancel paths clear it
    // again.
    m_services.engine.SetSpeedTestRun(m_services.ctrl, true);
    m_model.SpeedTestStarted();
    SetSpeedTestText();
    m_progress->setGeometry(135, 244, 200, 20);
    m_progress->SetPos(0);  // not the end of the previous test
    ApplyEnables();
    m_progress->show();
    app::KdEngine& engine = m_services.engine;
    const app::CtrlHandle ctrl = m_services.ctrl;
    m_worker.Start(
        [&engine, ctrl, drive](const app::CardProgress& progress) {
            CardWorkResult r;
            // The engine's return value is the result code, and its text goes into r.text for the
            // message.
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
    // Re-enables the whole dialog, then resets the button text and clears the engine's run flag.
    setEnabled(true);
    SetSpeedTestText();
    m_services.engine.SetSpeedTestRun(m_services.ctrl, false);
}

// The upload runs synchronously on this thread, not on m_worker. The checks come in order: no work
// running, map setting saved, drive present, 311 confirmed, file picked, file accepted.
void CFormatDlg::OnFirmwareUpload(int targetMiB) {
    if (m_model.WorkerExists()) return;
    const std::string drive = m_drive->currentText().toStdString();
    if (!SaveMapSetting()) return;
    if (drive.empty()) return;
    if (m_services.prompts.Show(toolbox_messages::Confirm(311)) != app::PromptAnswer::Yes) return;
    const std::string path = m_services.files.OpenFile(this, platform::LoadLangString(334), kFirmwareFilter);
    if (path.empty()) return;
    if (!m_services.engine.FirmwareFileAccepted(path)) {
        m_services.prompts.Show(toolbox_messages::FirmwareRefused());
        return;
    }
    app::FirmwareImage file;
    if (!m_services.engine.ReadFirmware(path, &file)) {
        // An unreadable firmware file closes the dialog without a message.
        OnClose();
        return;
    }
    const int result =
        m_services.engine.UploadFirmware(m_services.ctrl, drive, file.image, file.sum, file.check, targetMiB);
    ShowAll(toolbox_messages::Firmware(result, drive));
    // After an upload, the dialog closes whatever the result, unless m_model refuses.
    OnClose();
}

void CFormatDlg::OnPasswordSetting() {
    if (m_model.WorkerExists()) return;
    // New and confirmation passwords are compared as UTF-16. A non-empty list of messages means
    // they differ: the messages are shown and the edits keep their text.
    const auto differ = toolbox_messages::PasswordsDiffer(m_newPassword->text().toStdU16String(),
                                                          m_confirmPassword->text().toStdU16String());
    if (!differ.empty()) {
        ShowAll(differ);
        return;
    }
    const std::string drive = m_drive->currentText().toStdString();
    if (!SaveMapSetting()) return;
    int result = 0;
    {
        // Both passwords are copied out, and all three edits are cleared before the engine call.
        // When this block ends, the copies are wiped before the result messages appear.
        TakenPassword oldPassword(m_oldPassword), newPassword(m_newPassword);
        for (QLineEdit* e : {m_oldPassword, m_newPassword, m_confirmPassword}) e->clear();
        result = m_services.engine.ChangePassword(m_services.ctrl, drive, oldPassword.Text(), newPassword.Text());
    }
    ShowAll(toolbox_messages::PasswordChange(result, drive));
}

void CFormatDlg::OnClose() {
    // While m_model says work is running, closing is refused and nothing is recorded.
    if (!m_model.CanClose()) return;
    // The drive text becomes the only remembered source for the next dialog.
    m_services.sourceText = {m_drive->currentText().toStdString()};
    m_ending = true;
    accept();
}

void CFormatDlg::EndWork() {
    // Clears the engine's speed-test flag while a worker exists, then calls m_worker.Finish before
    // attempting the normal close.
    if (m_model.WorkerExists()) m_services.engine.SetSpeedTestRun(m_services.ctrl, false);
    m_worker.Finish();
    OnClose();
}

void CFormatDlg::reject() {
    // After Open or Close, further rejects do nothing; otherwise Escape goes through OnClose and
    // its checks.
    if (!m_ending) OnClose();
}

void CFormatDlg::closeEvent(QCloseEvent* event) {
    // The close box is ignored while m_model forbids closing, so the window stays open during
    // running work.
    if (!m_model.CanClose()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

}  // namespace kd::dialogs
