#pragma once
// The ToolBox's card operations without a widget: which worker runs, which controls that
// disables, whether the dialog may close, what the speed-test button does and reads, and the
// messages each operation's result gives. The dialog (CFormatDlg) applies what this says.
#include <string>
#include <vector>

#include "app/controls/PromptService.h"

namespace kd::dialogs {

// Control ids of the ToolBox (template 207).
namespace toolbox {
// The card operations.
inline constexpr int kDriveCombo = 1049, kFormat = 1029, kRemoveFormat = 1030, kFirmware = 1103, kFirmware504 = 1124,
                     kFirmware509 = 1125, kOldPassword = 1024, kNewPassword = 1025, kConfirmPassword = 1033,
                     kPasswordSet = 1000, kSpeedTest = 1133, kProgress = 1061, kSpeedTestGroup = 1132;
// The settings groups (a running card operation disables some of them too).
inline constexpr int kTvOut = 1026, kDatePicker = 1027, kTimePicker = 1028, kResolution = 1097, kFrameRate = 1098,
                     kMicrophone = 1107, kSliderX = 1109, kSliderY = 1110, kSliderZ = 1111, kValueX = 1115,
                     kValueY = 1036, kValueZ = 1116, kTimeZone = 1117, kMapCombo = 1126, kAutoPlay = 1135,
                     kLanguageCombo = 1138, kBackupFolder = 1010;
inline constexpr int kMapGroup = 1041, kShowWindow = 1031, kMapVisible = 1032, kShowGpsInfo = 1034, kBackupGroup = 1038,
                     kBackupSelect = 1104, kRepairGroup = 1042, kRepair = 1004, kAbout = 1013, kDeviceGroup = 1039,
                     kDeviceSet = 1001, kTimeZoneGroup = 1120, kTimeZoneSetting = 1118, kTimeZoneText = 1134,
                     kMapApply = 1127, kAutoPlaySave = 1136, kLanguageApply = 1139, kMapOptionsGroup = 1128,
                     kLanguageGroup = 1137;
inline constexpr int kDialogWidth = 705, kDialogHeight = 290;
inline constexpr int kSliderMin = 1, kSliderMax = 20;
inline constexpr int kTimeZoneCount = 25, kTimeZoneDefault = 20;
}  // namespace toolbox

class ToolBoxModel {
public:
    enum class Work { kIdle, kFormat, kRemoveFormat, kSpeedTest };
    // What a click on the speed-test button does now.
    enum class SpeedTestClick { kStart, kCancel, kIgnore };

    Work Running() const { return m_work; }
    // A worker exists from its start until its end message has been handled.
    bool WorkerExists() const { return m_work != Work::kIdle; }
    // The close box and the dialog's own close are ignored while a worker exists.
    bool CanClose() const { return !WorkerExists(); }
    bool SpeedTestRunning() const { return m_speedTestRunning; }
    // 1 once a format or a remove format has ended, whatever its result.
    int CardFormatted() const { return m_cardFormatted; }

    // Format and remove format: started, and their worker's end.
    bool StartFormat(bool remove);
    void FormatEnded() {
        m_cardFormatted = 1;
        m_work = Work::kIdle;
    }

    // The speed test: a click starts it, a second click cancels it. After a cancel the button
    // stays disabled until the worker has ended, so that a second test never starts beside the
    // first one on the same card.
    SpeedTestClick OnSpeedTestClick() const;
    void SpeedTestStarted();
    void SpeedTestCancelled() { m_speedTestRunning = false; }
    void SpeedTestEnded();

    // The controls a running operation disables (empty when idle).
    std::vector<int> DisabledControls() const;
    bool SpeedTestButtonEnabled() const;
    // String id of the speed-test button's text: 130 "Cancel" while a test runs, else 123 "Test".
    unsigned SpeedTestButtonText() const { return m_speedTestRunning ? 130 : 123; }

    // The controls each kind of operation disables.
    static const std::vector<int>& FormatDisables();
    static const std::vector<int>& SpeedTestDisables();

private:
    Work m_work = Work::kIdle;
    bool m_speedTestRunning = false;
    int m_cardFormatted = 0;
};

// The messages of the card operations, in the order they are shown. `drive` is the drive text
// the operation was given (its first character names the drive in message 314). An operation
// refused because another program holds the card (-20) says so (358), one refused because the
// card may only be read (-21) says that (359), whatever it is.
namespace toolbox_messages {
using app::PromptRequest;

// The end of a format and of a remove format (error: its error value).
std::vector<PromptRequest> Format(bool ok, int error);
std::vector<PromptRequest> RemoveFormat(bool ok, int error);
// The firmware upload's result (an image too large for its area: 360).
std::vector<PromptRequest> Firmware(int result, const std::string& drive);
// The question before an operation that changes the card (308 format, 325 remove format, 311
// firmware upload): Yes and No, No the default.
PromptRequest Confirm(unsigned textId);
// 313: the chosen firmware file is refused.
PromptRequest FirmwareRefused();
// 319: the new password and its confirmation differ (exact comparison); none when they agree.
std::vector<PromptRequest> PasswordsDiffer(const std::u16string& newPassword, const std::u16string& confirm);
// The password change's result (a failed write, -12, shows nothing).
std::vector<PromptRequest> PasswordChange(int result, const std::string& drive);
// The speed test's end: 314 for a failed test; the speeds text of a test that ran to its end.
std::vector<PromptRequest> SpeedTest(int result, const std::string& drive, const std::string& speeds);
// 314: "Please make sure your disk is %c:\ ." with the drive's first character.
PromptRequest CheckDrive(const std::string& drive);
// 358: another program holds the card.
PromptRequest CardInUse();
// 359: the card may only be read.
PromptRequest CardReadOnly();
// The message of a refusal every card operation shares (358, 359), or none.
std::vector<PromptRequest> Refusal(int result);
}  // namespace toolbox_messages

}  // namespace kd::dialogs
