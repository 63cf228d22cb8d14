#pragma once
// The ToolBox's settings groups without the dialog: the combo boxes' entries and first
// selections, the language rows and which one is selected, the time-zone texts and the hours
// the card receives, the device-setting arguments, the grid position a language change
// restores, the captions by string id, and which controls are hidden or moved when the ToolBox
// opens.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/bridge/KdEngine.h"
#include "app/controls/PromptService.h"
#include "dialogs/toolbox/ToolBoxModel.h"

namespace kd::dialogs {

// One combo box of the settings groups: its entries (a fixed text, or a string id when textId
// is not 0) and the entry selected when the dialog opens.
struct ComboEntry {
    unsigned textId;
    const char* text;
};
struct SettingsCombo {
    int control;
    std::vector<ComboEntry> entries;
    int selected;
};
// The TV-out, resolution, frame-rate, microphone, map and auto-play combos; the map combo
// selects mapSelect.
std::vector<SettingsCombo> SettingsCombos(int mapSelect);
// The text of an entry in the current language.
std::string ComboEntryText(const ComboEntry& entry);

// The time-zone combo's 25 entries, index 0 "(GMT-12) ..." to 24 "(GMT+12) ...".
const std::array<const char*, toolbox::kTimeZoneCount>& TimeZoneEntries();
// The hours the card receives for a time-zone entry: index - 12.
int8_t TimeZoneHoursOf(int index);
// The computer's time zone in whole hours east of UTC from its bias (minutes to add to local
// standard time for UTC): the bias negated, divided by 60, truncated toward zero.
int ComputerTimeZoneHours(int biasMinutes);
// "The current time zone is GMT +8" (string 134, then " GMT +%d" for 1 or more, else " GMT %d").
std::string TimeZoneText(int hours);

// The language list: the enabled rows of the language table, in table order.
struct LanguageRow {
    std::string name;
    uint16_t langId = 0;
};
struct LanguageChoice {
    std::vector<LanguageRow> rows;
    int selected = -1;    // the row selected when the dialog opens, -1 for none
    uint16_t langId = 0;  // the interface language afterwards
};
// currentLangId 0 becomes userDefault; an id that no row has becomes 1033 (English).
LanguageChoice ChooseLanguage(uint16_t currentLangId, uint16_t userDefault);

// The language Apply chooses: the id of the selected row; none (nothing changes) when no row
// is selected.
std::optional<uint16_t> AppliedLanguage(const LanguageChoice& choice, int selectedRow);

// The card's device settings as the ToolBox hands them over.
struct DeviceSettings {
    int resolution = 0;
    int frameRate = 0;
    int tvOut = 0;
    int microphone = 0;
    int x = toolbox::kSliderMin;
    int y = toolbox::kSliderMin;
    int z = toolbox::kSliderMin;
};

// Device settings and time zone written to the card through the engine on the main window's
// controller 0 and the drive combo's text; the message the ToolBox shows afterwards: 309
// (information) on success, 358 when another program holds the card, else 314 (warning) with the
// drive's first character.
int WriteDeviceSettings(app::KdEngine& engine, app::CtrlHandle ctrl, const std::string& drive,
                        const DeviceSettings& settings);
int WriteTimeZone(app::KdEngine& engine, app::CtrlHandle ctrl, const std::string& drive, int timeZoneIndex);
app::PromptRequest CardSettingMessage(int result, const std::string& drive);

// The grid position a language change restores afterwards: the main window's state before it.
struct GridPlace {
    int curGroup = -1;  // the group list's selected row, -1 for none
    int gridOrient = 0;
    int focusRow = -1;
    int focusColumn = -1;
    int recIndex = -1;  // the last table entry, -1 with no source
    bool headerSelected = false;
};
// The grid line to restore, or 0 for none.
int LanguageRestoreLine(const GridPlace& place);

// The captions the ToolBox's settings groups take from the string table.
struct Caption {
    int control;  // 0: the dialog's own caption
    unsigned textId;
};
const std::vector<Caption>& SettingsCaptions();

// The controls hidden when the ToolBox opens.
const std::vector<int>& HiddenSettingsControls();
// Where the visible settings controls go (top-left corner in pixels; sizes kept), and which of
// them are shown as well.
struct ControlMove {
    int control;
    int x, y;
    bool show;
};
const std::vector<ControlMove>& SettingsControlMoves();

}  // namespace kd::dialogs
