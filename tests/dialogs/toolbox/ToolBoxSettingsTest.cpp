// The ToolBox's settings rules: combos, language rows, time zone, the grid line a language
// change restores, and the controls hidden and moved at opening.
#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "app/RecordingEngine.h"
#include "dialogs/toolbox/ToolBoxSettings.h"
#include "platform/text/LangStrings.h"

namespace kd::dialogs {
namespace {

// The current id is kept when a row has it. An id no row has falls back to 1033. An id of 0 is
// replaced by the user's default, which itself falls back to 1033 when no row has it: 0 with 1043
// gives 1033.
TEST(ToolBoxSettings, LanguageRowSelection) {
    const struct {
        uint16_t current, userDefault, expectId;
        const char* expectName;
    } cases[] = {
        {1034, 1033, 1034, nullptr},  // Spanish row selected
        {1043, 1033, 1033, nullptr},  // no row has 1043: English, stored as 1033
        {0, 1031, 1031, nullptr},     // 0 becomes the user's default
        {0, 1043, 1033, nullptr},
    };
    for (const auto& c : cases) {
        const LanguageChoice choice = ChooseLanguage(c.current, c.userDefault);
        ASSERT_GE(choice.selected, 0) << c.current;
        EXPECT_EQ(choice.langId, c.expectId) << c.current;
        // `selected` must index the row whose id equals the returned langId, so the list and the
        // id agree.
        EXPECT_EQ(choice.rows[size_t(choice.selected)].langId, c.expectId) << c.current;
    }
    // The rows are only the enabled entries of g_LangTable, and the first row carries the name of
    // the table's first entry.
    const LanguageChoice choice = ChooseLanguage(1033, 1033);
    size_t enabled = 0;
    for (const auto& row : platform::g_LangTable) enabled += row.enabled != 0;
    EXPECT_EQ(choice.rows.size(), enabled);
    EXPECT_EQ(choice.rows.front().name, std::string(platform::g_LangTable[0].name));
}

// Index 7's text ends in a space, and the comparison is exact. The hours run from -12 at index 0
// to +12 at index 24.
TEST(ToolBoxSettings, TimeZoneEntriesTextAndHours) {
    EXPECT_EQ(std::string(TimeZoneEntries()[toolbox::kTimeZoneDefault]), "(GMT+8) China Coast Time");
    EXPECT_EQ(std::string(TimeZoneEntries()[7]), "(GMT-5) Eastern Standard Time ");
    EXPECT_EQ(TimeZoneHoursOf(0), -12);
    EXPECT_EQ(TimeZoneHoursOf(24), 12);
    // The language is set to 1033 before LoadLangString, so the lead text is the English string
    // 134 that TimeZoneText also prefixes.
    platform::SetCurrentLangId(1033);
    const std::string lead = platform::LoadLangString(134);
    ASSERT_FALSE(lead.empty());
    const struct {
        int bias;  // minutes to add to local standard time for UTC
        const char* tail;
    } cases[] = {{-480, " GMT +8"}, {0, " GMT 0"}, {300, " GMT -5"}, {-330, " GMT +5"}, {210, " GMT -3"}};
    for (const auto& c : cases) EXPECT_EQ(TimeZoneText(ComputerTimeZoneHours(c.bias)), lead + c.tail) << c.bias;
}

// SettingsCombos(1) gives six combos of two entries each. The map combo selects entry 1 and every
// other combo selects entry 0.
TEST(ToolBoxSettings, CombosAndDeviceDefaults) {
    const auto combos = SettingsCombos(1);
    ASSERT_EQ(combos.size(), 6u);
    for (const auto& combo : combos) {
        EXPECT_EQ(combo.entries.size(), 2u) << combo.control;
        EXPECT_EQ(combo.selected, combo.control == toolbox::kMapCombo ? 1 : 0) << combo.control;
    }
    platform::SetCurrentLangId(1033);
    // Combo 4's first entry is the localized string 446, while combo 0's second entry is the
    // literal "PAL".
    EXPECT_EQ(ComboEntryText(combos[4].entries[0]), platform::LoadLangString(446));
    EXPECT_EQ(ComboEntryText(combos[0].entries[1]), "PAL");
    // A default DeviceSettings holds 0 in the first four fields and 1 in x, y and z.
    const DeviceSettings d;
    EXPECT_EQ((std::vector<int>{d.resolution, d.frameRate, d.tvOut, d.microphone, d.x, d.y, d.z}),
              (std::vector<int>{0, 0, 0, 0, 1, 1, 1}));
}

// Only a group with a table, no header selected and a focus of at least 1 gives a line. With 10
// lines, row 11 is still returned but row 12 gives 0.
TEST(ToolBoxSettings, GridLineRestoredAfterALanguageChange) {
    const struct {
        GridPlace place;
        int line;
    } cases[] = {
        {{-1, 1, 5, 1, 10, false}, 0},  // no group
        {{0, 1, 5, 1, 10, false}, 5},   // rows layout: the focus row
        {{0, 0, 2, 7, 10, false}, 7},   // columns layout: the focus column
        {{0, 1, 5, 1, -1, false}, 0},   // no table
        {{0, 1, 5, 1, 10, true}, 0},    // header selected
        {{0, 0, 0, 7, 10, false}, 0},   // focus row above 1
        {{0, 1, 12, 1, 10, false}, 0},  // past the table's lines
        {{0, 1, 11, 1, 10, false}, 11},
    };
    for (const auto& c : cases) EXPECT_EQ(LanguageRestoreLine(c.place), c.line);
}

// There are 44 hidden ids; the set comparison shows that none repeats.
TEST(ToolBoxSettings, HiddenAndMovedControls) {
    const auto& hidden = HiddenSettingsControls();
    EXPECT_EQ(hidden.size(), 44u);
    EXPECT_EQ(std::set<int>(hidden.begin(), hidden.end()).size(), hidden.size());
    for (const auto& move : SettingsControlMoves()) {
        // Nothing that is moved into view stays hidden, and all of it lies inside 705 x 290.
        EXPECT_EQ(std::count(hidden.begin(), hidden.end(), move.control), 0) << move.control;
        EXPECT_LT(move.x, toolbox::kDialogWidth);
        EXPECT_LT(move.y, toolbox::kDialogHeight);
    }
}

// Index -1 and the index one past the last row both give no language, so Apply changes nothing;
// the selected row gives 1033.
TEST(ToolBoxSettings, LanguageApplyWithoutASelectedRowChangesNothing) {
    const LanguageChoice choice = ChooseLanguage(1033, 1033);
    EXPECT_FALSE(AppliedLanguage(choice, -1));
    EXPECT_FALSE(AppliedLanguage(choice, int(choice.rows.size())));
    EXPECT_EQ(AppliedLanguage(choice, choice.selected), uint16_t(1033));
}

// What reaches the card: the first entries and the lowest sliders give 0, 0, 0, 0, 1, 1, 1;
// time-zone index 0 gives -12; and the message afterwards.
TEST(ToolBoxSettings, CardSettingsReachTheEngineAndAreReported) {
    // The engine records each controller handle and the values written, and returns `result`.
    // `hours` starts at 99, so a time zone that is never written shows up.
    struct Engine : test::RecordingEngine {
        std::vector<int> device;
        int hours = 99;
        int result = 0;
        std::vector<app::CtrlHandle> ctrls;
        int WriteDeviceSettings(app::CtrlHandle c, const std::string&, int r, int f, int t, int m, int x, int y,
                                int z) override {
            ctrls.push_back(c);
            device = {r, f, t, m, x, y, z};
            return result;
        }
        int SetTimeZone(app::CtrlHandle c, const std::string&, int8_t h) override {
            ctrls.push_back(c);
            hours = h;
            return result;
        }
    } engine;
    // On the main window's controller 0, not on none.
    const app::CtrlHandle ctrl = engine.CreateCtrl();
    // The default settings reach the engine in the order r, f, t, m, x, y, z.
    EXPECT_EQ(WriteDeviceSettings(engine, ctrl, "E:\\", DeviceSettings{}), 0);
    EXPECT_EQ(engine.device, (std::vector<int>{0, 0, 0, 0, 1, 1, 1}));
    // Index 0 is written as -12 hours, and kTimeZoneDefault is written as +8.
    WriteTimeZone(engine, ctrl, "E:\\", 0);
    EXPECT_EQ(engine.hours, -12);
    WriteTimeZone(engine, ctrl, "E:\\", toolbox::kTimeZoneDefault);
    EXPECT_EQ(engine.hours, 8);
    // All three writes used the handle that was passed in.
    EXPECT_EQ(engine.ctrls, std::vector<app::CtrlHandle>(3, ctrl));

    // A result of 0 gives information 309. A result of -1 gives warning 314 with the drive letter
    // alone as argument, and its English text shows "G:\\". A result of -20 gives the card-in-use
    // text.
    const app::PromptRequest done = CardSettingMessage(0, "E:\\");
    EXPECT_EQ(done.textId, 309u);
    EXPECT_EQ(done.icon, app::PromptIcon::Information);
    const app::PromptRequest failed = CardSettingMessage(-1, "G:\\");
    EXPECT_EQ(failed.textId, 314u);
    EXPECT_EQ(failed.icon, app::PromptIcon::Warning);
    EXPECT_EQ(failed.args, (std::vector<std::string>{"G"}));
    platform::SetCurrentLangId(1033);
    EXPECT_EQ(app::PromptText(failed), "Please make sure your disk is G:\\ .");
    const app::PromptRequest busy = CardSettingMessage(-20, "G:\\");
    EXPECT_EQ(app::PromptText(busy), "The card is in use by another program. Close it and try again.");
    EXPECT_EQ(busy.icon, app::PromptIcon::Warning);
}

}  // namespace
}  // namespace kd::dialogs
