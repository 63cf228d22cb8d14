// The ToolBox's rules: the messages of each card operation's results, which controls a running
// operation disables, when the dialog may close and what the speed-test button does.
#include <algorithm>

#include <gtest/gtest.h>

#include "dialogs/toolbox/ToolBoxModel.h"

namespace kd::dialogs {
namespace {

using app::PromptIcon;
using app::PromptRequest;
namespace msg = toolbox_messages;

// One expected prompt: its text id, its icon and its arguments, which default to none so that most
// cases give only an id and an icon.
struct Shown {
    unsigned id;
    PromptIcon icon;
    std::vector<std::string> args = {};
};

// The count is checked with ASSERT so the loop never reads past either vector; then each prompt is
// compared in order, and `what` names the failing case.
void ExpectMessages(const std::vector<PromptRequest>& got, const std::vector<Shown>& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].textId, want[i].id) << what;
        EXPECT_EQ(got[i].icon, want[i].icon) << what;
        EXPECT_EQ(got[i].args, want[i].args) << what;
    }
}

// Each case calls one message builder and lists the prompts it must return, in order. Format with
// -8 gives two error prompts, 332 then 328, while -14 gives only 328. A -1 result turns the drive
// "G:\\" into the single argument "G". An empty list means no prompt at all: password -12, equal
// passwords, or a speed test that ends with 0 and no text.
TEST(ToolBoxMessages, ResultsOfEachOperation) {
    const std::string drive = "G:\\";
    const struct {
        std::string what;
        std::vector<PromptRequest> got;
        std::vector<Shown> want;
    } cases[] = {
        {"format ok", msg::Format(true, 0), {{306, PromptIcon::Information}}},
        {"format small", msg::Format(false, -8), {{332, PromptIcon::Error}, {328, PromptIcon::Error}}},
        {"format failed", msg::Format(false, -14), {{328, PromptIcon::Error}}},
        {"unformat ok", msg::RemoveFormat(true, 0), {{323, PromptIcon::Warning}}},
        {"unformat failed", msg::RemoveFormat(false, -12), {{324, PromptIcon::Warning}}},
        {"firmware 0", msg::Firmware(0, drive), {{312, PromptIcon::Information}}},
        {"firmware -6", msg::Firmware(-6, drive), {{315, PromptIcon::Error}}},
        {"firmware -5", msg::Firmware(-5, drive), {{313, PromptIcon::Warning}}},
        {"firmware -1", msg::Firmware(-1, drive), {{314, PromptIcon::Warning, {"G"}}}},
        {"firmware write failed", msg::Firmware(-12, drive), {{328, PromptIcon::Error}}},
        {"password 0", msg::PasswordChange(0, drive), {{316, PromptIcon::Information}}},
        {"password -3", msg::PasswordChange(-3, drive), {{320, PromptIcon::Information}}},
        {"password -2", msg::PasswordChange(-2, drive), {{318, PromptIcon::Information}}},
        {"password -1", msg::PasswordChange(-1, drive), {{314, PromptIcon::Warning, {"G"}}}},
        {"password -12", msg::PasswordChange(-12, drive), {}},
        {"differ in case", msg::PasswordsDiffer(u"Secret", u"secret"), {{319, PromptIcon::Information}}},
        {"same", msg::PasswordsDiffer(u"secret", u"secret"), {}},
        {"speed failed", msg::SpeedTest(-1, drive, ""), {{314, PromptIcon::Warning, {"G"}}}},
        {"speed cancelled", msg::SpeedTest(0, drive, ""), {}},
        // Another program holds the card: every operation says so, once, and nothing else.
        {"format, card in use", msg::Format(false, -20), {{app::kCardInUseText, PromptIcon::Warning}}},
        {"firmware, card in use", msg::Firmware(-20, drive), {{app::kCardInUseText, PromptIcon::Warning}}},
        {"password, card in use", msg::PasswordChange(-20, drive), {{app::kCardInUseText, PromptIcon::Warning}}},
        {"speed, card in use", msg::SpeedTest(-20, drive, ""), {{app::kCardInUseText, PromptIcon::Warning}}},
        {"unformat, card in use", msg::RemoveFormat(false, -20), {{app::kCardInUseText, PromptIcon::Warning}}},
        // The card may only be read: every operation says that, once, and nothing else.
        {"format, read-only", msg::Format(false, -21), {{app::kCardReadOnlyText, PromptIcon::Warning}}},
        {"unformat, read-only", msg::RemoveFormat(false, -21), {{app::kCardReadOnlyText, PromptIcon::Warning}}},
        {"firmware, read-only", msg::Firmware(-21, drive), {{app::kCardReadOnlyText, PromptIcon::Warning}}},
        {"password, read-only", msg::PasswordChange(-21, drive), {{app::kCardReadOnlyText, PromptIcon::Warning}}},
        {"speed, read-only", msg::SpeedTest(-21, drive, ""), {{app::kCardReadOnlyText, PromptIcon::Warning}}},
        // An image too large for the area it goes to is not called invalid.
        {"firmware too large", msg::Firmware(-22, drive), {{360, PromptIcon::Warning}}},
    };
    // Every row is checked even if an earlier one fails, because ExpectMessages uses EXPECT for
    // the fields.
    for (const auto& c : cases) ExpectMessages(c.got, c.want, c.what);

    // A speed test that ends with 0 and some result text gives one prompt with text id 0 that
    // carries the text itself.
    const auto speeds = msg::SpeedTest(0, drive, "Read 20 MB/s");
    ASSERT_EQ(speeds.size(), 1u);
    EXPECT_EQ(speeds[0].textId, 0u);
    EXPECT_EQ(speeds[0].text, "Read 20 MB/s");
    // Confirm builds a question with Yes and No buttons instead of a plain message.
    const PromptRequest q = msg::Confirm(308);
    EXPECT_EQ(q.buttons, app::PromptButtons::YesNo);
}

// Has does a linear search of the control id list.
bool Has(const std::vector<int>& ids, int id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// A new model can close and disables nothing. The first StartFormat is accepted; a second one is
// refused whatever its argument. While a format runs, 7 controls are disabled, the speed-test
// button among them but not the drive combo, and clicks on that button are ignored. CardFormatted
// stays at 0 until FormatEnded, then counts 1, and the dialog may close again.
TEST(ToolBoxModel, FormatDisablesSevenButtonsAndHoldsTheDialogOpen) {
    ToolBoxModel m;
    EXPECT_TRUE(m.CanClose());
    EXPECT_TRUE(m.DisabledControls().empty());
    ASSERT_TRUE(m.StartFormat(false));
    EXPECT_FALSE(m.StartFormat(true)) << "one worker at a time";
    EXPECT_FALSE(m.CanClose());
    EXPECT_EQ(m.DisabledControls().size(), 7u);
    EXPECT_TRUE(Has(m.DisabledControls(), toolbox::kSpeedTest));
    EXPECT_FALSE(Has(m.DisabledControls(), toolbox::kDriveCombo));
    EXPECT_EQ(m.OnSpeedTestClick(), ToolBoxModel::SpeedTestClick::kIgnore);
    EXPECT_EQ(m.CardFormatted(), 0);
    m.FormatEnded();
    EXPECT_EQ(m.CardFormatted(), 1);
    EXPECT_TRUE(m.CanClose());
}

// From idle, a click asks to start. Once started, the button shows 130 and stays enabled so that
// it can cancel, while 14 other controls are disabled and a format is refused. After a cancel, the
// button shows 123 and is disabled and listed, so no second worker can start. Only SpeedTestEnded
// frees every control and lets a click start again.
TEST(ToolBoxModel, SpeedTestButtonStaysDisabledFromCancelUntilTheWorkerEnds) {
    ToolBoxModel m;
    ASSERT_EQ(m.OnSpeedTestClick(), ToolBoxModel::SpeedTestClick::kStart);
    m.SpeedTestStarted();
    EXPECT_EQ(m.SpeedTestButtonText(), 130u);
    EXPECT_TRUE(m.SpeedTestButtonEnabled());
    EXPECT_EQ(m.DisabledControls().size(), 14u);
    EXPECT_FALSE(Has(m.DisabledControls(), toolbox::kSpeedTest));
    EXPECT_FALSE(m.StartFormat(false));
    EXPECT_FALSE(m.CanClose());

    ASSERT_EQ(m.OnSpeedTestClick(), ToolBoxModel::SpeedTestClick::kCancel);
    m.SpeedTestCancelled();
    EXPECT_EQ(m.SpeedTestButtonText(), 123u);
    EXPECT_FALSE(m.SpeedTestButtonEnabled());
    EXPECT_TRUE(Has(m.DisabledControls(), toolbox::kSpeedTest));
    EXPECT_EQ(m.OnSpeedTestClick(), ToolBoxModel::SpeedTestClick::kIgnore) << "no second worker on the card";
    EXPECT_FALSE(m.CanClose());

    m.SpeedTestEnded();
    EXPECT_TRUE(m.SpeedTestButtonEnabled());
    EXPECT_TRUE(m.DisabledControls().empty());
    EXPECT_EQ(m.OnSpeedTestClick(), ToolBoxModel::SpeedTestClick::kStart);
}

}  // namespace
}  // namespace kd::dialogs
