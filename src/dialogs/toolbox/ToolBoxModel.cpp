/*
 * ToolBoxModel records which card operation is under way and derives from it the controls to
 * disable and the meaning of a click on the speed-test button. The dialog calls StartFormat or
 * SpeedTestStarted before it starts work and SpeedTestEnded afterwards, and reads DisabledControls
 * after each change. The toolbox_messages functions turn an operation's result code into prompt
 * requests, each made of a text id, an icon and optional arguments or text.
 */
#include "dialogs/toolbox/ToolBoxModel.h"

#include "storage/maintenance/CDiskSystem.h"

namespace kd::dialogs {

using namespace toolbox;

// A format disables only the operation buttons; the drive, map and language combos and the
// password fields stay usable.
const std::vector<int>& ToolBoxModel::FormatDisables() {
    static const std::vector<int> ids = {kFormat,      kRemoveFormat, kBackupSelect, kFirmware,
                                         kPasswordSet, kDeviceSet,    kSpeedTest};
    return ids;
}

const std::vector<int>& ToolBoxModel::SpeedTestDisables() {
    static const std::vector<int> ids = {kFormat,      kRemoveFormat,    kBackupSelect,  kFirmware,     kPasswordSet,
                                         kDeviceSet,   kDriveCombo,      kMapCombo,      kMapApply,     kNewPassword,
                                         kOldPassword, kConfirmPassword, kLanguageCombo, kLanguageApply};
    return ids;
}

bool ToolBoxModel::StartFormat(bool remove) {
    // A refusal leaves m_work unchanged, and the caller then starts nothing.
    if (WorkerExists()) return false;
    m_work = remove ? Work::kRemoveFormat : Work::kFormat;
    return true;
}

ToolBoxModel::SpeedTestClick ToolBoxModel::OnSpeedTestClick() const {
    // During a speed test, a click cancels the test while it runs and is ignored once it has
    // stopped running; otherwise a click starts a test only when no worker exists.
    if (m_work == Work::kSpeedTest) return m_speedTestRunning ? SpeedTestClick::kCancel : SpeedTestClick::kIgnore;
    return WorkerExists() ? SpeedTestClick::kIgnore : SpeedTestClick::kStart;
}

void ToolBoxModel::SpeedTestStarted() {
    m_work = Work::kSpeedTest;
    m_speedTestRunning = true;
}

void ToolBoxModel::SpeedTestEnded() {
    m_work = Work::kIdle;
    m_speedTestRunning = false;
}

std::vector<int> ToolBoxModel::DisabledControls() const {
    switch (m_work) {
    case Work::kFormat:
    case Work::kRemoveFormat: return FormatDisables();
    case Work::kSpeedTest: {
        std::vector<int> ids = SpeedTestDisables();
        // The button is added only for a speed test that is still the work but no longer running,
        // so a second cancel cannot be clicked.
        if (!SpeedTestButtonEnabled()) ids.push_back(kSpeedTest);
        return ids;
    }
    case Work::kIdle: break;
    }
    // When idle the list is empty, so every control is enabled.
    return {};
}

bool ToolBoxModel::SpeedTestButtonEnabled() const {
    switch (m_work) {
    case Work::kIdle: return true;
    case Work::kSpeedTest: return m_speedTestRunning;
    // Format and remove format both land here, which keeps the button disabled.
    default: return false;
    }
}

namespace toolbox_messages {

namespace {
PromptRequest Message(unsigned id, app::PromptIcon icon) {
    PromptRequest r;
    r.textId = id;
    r.icon = icon;
    return r;
}
}  // namespace

PromptRequest CheckDrive(const std::string& drive) {
    PromptRequest r = Message(314, app::PromptIcon::Warning);
    // Only the drive's first character is passed: "E:\" gives "E", and an empty drive gives an
    // empty argument.
    r.args.push_back(drive.empty() ? std::string() : drive.substr(0, 1));
    return r;
}

PromptRequest CardInUse() { return Message(app::kCardInUseText, app::PromptIcon::Warning); }

PromptRequest CardReadOnly() { return Message(app::kCardReadOnlyText, app::PromptIcon::Warning); }

std::vector<PromptRequest> Refusal(int result) {
    if (result == kMaintCardBusy) return {CardInUse()};
    if (result == kMaintCardReadOnly) return {CardReadOnly()};
    // Any code other than busy or read-only gives an empty list, so the caller falls through to
    // its own messages.
    return {};
}

std::vector<PromptRequest> Format(bool ok, int error) {
    if (ok) return {Message(306, app::PromptIcon::Information)};
    if (auto refused = Refusal(error); !refused.empty()) return refused;
    std::vector<PromptRequest> out;
    // Error -8 shows 332 before the general failure 328, so the user sees two prompts.
    if (error == -8) out.push_back(Message(332, app::PromptIcon::Error));
    out.push_back(Message(328, app::PromptIcon::Error));
    return out;
}

std::vector<PromptRequest> RemoveFormat(bool ok, int error) {
    // The refusal check is made only on failure; otherwise the result is a single warning, 323 on
    // success and 324 on failure.
    if (!ok)
        if (auto refused = Refusal(error); !refused.empty()) return refused;
    return {Message(ok ? 323 : 324, app::PromptIcon::Warning)};
}

std::vector<PromptRequest> Firmware(int result, const std::string& drive) {
    switch (result) {
    case 0: return {Message(312, app::PromptIcon::Information)};
    case -6: return {Message(315, app::PromptIcon::Error)};
    case -5: return {Message(313, app::PromptIcon::Warning)};
    case kMaintFirmwareTooLarge: return {Message(360, app::PromptIcon::Warning)};
    case -1: return {CheckDrive(drive)};
    case kMaintCardBusy:
    case kMaintCardReadOnly: return Refusal(result);
    // A write that failed on the card is never passed over in silence.
    default: return {Message(328, app::PromptIcon::Error)};
    }
}

PromptRequest Confirm(unsigned textId) {
    PromptRequest r = Message(textId, app::PromptIcon::Question);
    r.buttons = app::PromptButtons::YesNo;
    r.defaultButton = app::PromptDefault::Second;  // Enter answers No: the card stays as it is
    return r;
}

PromptRequest FirmwareRefused() { return Message(313, app::PromptIcon::Warning); }

std::vector<PromptRequest> PasswordsDiffer(const std::u16string& newPassword, const std::u16string& confirm) {
    // An empty list means the two entries match and the change may go ahead.
    if (newPassword == confirm) return {};
    return {Message(319, app::PromptIcon::Information)};
}

std::vector<PromptRequest> PasswordChange(int result, const std::string& drive) {
    switch (result) {
    case 0: return {Message(316, app::PromptIcon::Information)};
    case -3: return {Message(320, app::PromptIcon::Information)};
    case -2: return {Message(318, app::PromptIcon::Information)};
    case -1: return {CheckDrive(drive)};
    case kMaintCardBusy:
    case kMaintCardReadOnly: return Refusal(result);
    // Any other result shows nothing.
    default: return {};
    }
}

std::vector<PromptRequest> SpeedTest(int result, const std::string& drive, const std::string& speeds) {
    if (result == -1) return {CheckDrive(drive)};
    if (auto refused = Refusal(result); !refused.empty()) return refused;
    // A nonzero code, or a zero code with no speeds text, shows nothing; otherwise text id 0
    // carries the speeds text itself.
    if (result != 0 || speeds.empty()) return {};
    PromptRequest r = Message(0, app::PromptIcon::Information);
    r.text = speeds;
    return {r};
}

}  // namespace toolbox_messages

}  // namespace kd::dialogs
