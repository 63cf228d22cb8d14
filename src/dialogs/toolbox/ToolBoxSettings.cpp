/*
 * Builds the data the ToolBox's settings groups need and turns the user's choices into card writes
 * and messages, leaving every window call to the dialog. Combo entries carry either a fixed text
 * or a string id, which ComboEntryText resolves in the current language. A time-zone combo index
 * becomes hours only when written to the card. ChooseLanguage fixes the language rows and the
 * opening selection, and AppliedLanguage reads an id back from those same rows. The results of
 * both card writes go through CardSettingMessage.
 */
#include "dialogs/toolbox/ToolBoxSettings.h"

#include "platform/text/LangStrings.h"
#include "storage/maintenance/CDiskSystem.h"

namespace kd::dialogs {

using namespace toolbox;

// Every combo opens on its first entry except the map combo, which opens on the caller's
// mapSelect.
std::vector<SettingsCombo> SettingsCombos(int mapSelect) {
    return {
        {kTvOut, {{0, "NTSC"}, {0, "PAL"}}, 0},
        {kResolution, {{0, "720P"}, {0, "VGA"}}, 0},
        {kFrameRate, {{0, "30"}, {0, "15"}}, 0},
        {kMicrophone, {{0, "On"}, {0, "Off"}}, 0},
        {kMapCombo, {{446, nullptr}, {118, nullptr}}, mapSelect},
        {kAutoPlay, {{106, nullptr}, {145, nullptr}}, 0},
    };
}

std::string ComboEntryText(const ComboEntry& entry) {
    // A textId of 0 means the fixed text is used as it stands.
    return entry.textId ? platform::LoadLangString(entry.textId) : std::string(entry.text);
}

const std::array<const char*, kTimeZoneCount>& TimeZoneEntries() {
    static const std::array<const char*, kTimeZoneCount> entries = {
        "(GMT-12) International Date Line West",
        "(GMT-11) American Samoa Time",
        "(GMT-10) Hawaii Standard Time",
        "(GMT-9) Yukon Standard Time",
        "(GMT-8) Pacific Standard Time",
        "(GMT-7) Mountain Standard Time",
        "(GMT-6) Central Standard Time",
        "(GMT-5) Eastern Standard Time ",
        "(GMT-4) Atlantic Standard Time",
        "(GMT-3) Newfoundland Time",
        "(GMT-2) Azores Time",
        "(GMT-1) West Africa Time",
        "(GMT+0) Greenwich Mean Time",
        "(GMT+1) Central European Time",
        "(GMT+2) Eastern European Time",
        "(GMT+3) Baghdad Time",
        "(GMT+4) Caucasus Standard Time",
        "(GMT+5) Islamabad Standard Time",
        "(GMT+6) Novosibirsk Standard Time",
        "(GMT+7) Christmas Island Time",
        "(GMT+8) China Coast Time",
        "(GMT+9) Japan Standard Time",
        "(GMT+10) East Australian Standard Time",
        "(GMT+11) Solomon Islands Time",
        "(GMT+12) Wellington Standard Time",
    };
    return entries;
}

// Index 0 gives -12, the default index 20 gives +8, and index 24 gives +12.
int8_t TimeZoneHoursOf(int index) { return int8_t(index - 12); }

// Integer division truncates toward zero, so a bias of -480 gives 8 and a bias of 210 gives -3,
// not -4.
int ComputerTimeZoneHours(int biasMinutes) { return -biasMinutes / 60; }

std::string TimeZoneText(int hours) {
    // Only positive hours get a plus sign; std::to_string already writes the minus, so -5 gives "
    // GMT -5" and 0 gives " GMT 0".
    const std::string sign = hours >= 1 ? " GMT +" : " GMT ";
    return platform::LoadLangString(134) + sign + std::to_string(hours);
}

LanguageChoice ChooseLanguage(uint16_t currentLangId, uint16_t userDefault) {
    LanguageChoice choice;
    // Disabled table rows are left out, so row indexes count only enabled languages.
    for (const platform::LANG_ITEM& row : platform::g_LangTable)
        if (row.enabled != 0) choice.rows.push_back({row.name, row.langId});
    choice.langId = currentLangId ? currentLangId : userDefault;
    auto find = [&](uint16_t id) {
        for (size_t i = 0; i < choice.rows.size(); ++i)
            if (choice.rows[i].langId == id) return int(i);
        return -1;
    };
    // When two rows share an id, the first one wins.
    choice.selected = find(choice.langId);
    if (choice.selected < 0) {
        // With no row for 1033 either, selected stays -1 while langId is still 1033.
        choice.langId = 1033;
        choice.selected = find(1033);
    }
    return choice;
}

std::optional<uint16_t> AppliedLanguage(const LanguageChoice& choice, int selectedRow) {
    // A selected row of -1, or one past the end of the list, changes nothing.
    if (selectedRow < 0 || size_t(selectedRow) >= choice.rows.size()) return std::nullopt;
    return choice.rows[size_t(selectedRow)].langId;
}

int WriteDeviceSettings(app::KdEngine& engine, app::CtrlHandle ctrl, const std::string& drive,
                        const DeviceSettings& d) {
    // The engine takes resolution and frame rate before TV-out, which is not the struct's field
    // order.
    return engine.WriteDeviceSettings(ctrl, drive, d.resolution, d.frameRate, d.tvOut, d.microphone, d.x, d.y, d.z);
}

int WriteTimeZone(app::KdEngine& engine, app::CtrlHandle ctrl, const std::string& drive, int timeZoneIndex) {
    return engine.SetTimeZone(ctrl, drive, TimeZoneHoursOf(timeZoneIndex));
}

app::PromptRequest CardSettingMessage(int result, const std::string& drive) {
    // Refusals are checked first, so -20 and -21 give 358 and 359 rather than the 314 drive
    // warning.
    if (auto refused = toolbox_messages::Refusal(result); !refused.empty()) return refused.front();
    if (result != 0) return toolbox_messages::CheckDrive(drive);
    app::PromptRequest r;
    r.textId = 309;
    r.icon = app::PromptIcon::Information;
    return r;
}

int LanguageRestoreLine(const GridPlace& place) {
    if (place.curGroup == -1) return 0;
    // Orientation 1 reads the focused row, any other value the focused column.
    const int n = place.gridOrient == 1 ? place.focusRow : place.focusColumn;
    // The position must lie before recIndex + 2: with recIndex 5 and gridOrient 1, focusRow 3
    // gives 3, but with recIndex 0, focusRow 2 gives 0.
    if (place.recIndex == -1 || place.headerSelected || place.focusRow < 1 || n >= place.recIndex + 2) return 0;
    return n >= 1 ? n : 0;
}

const std::vector<Caption>& SettingsCaptions() {
    static const std::vector<Caption> captions = {
        {0, 431},
        {1037, 432},
        {kFormat, 433},
        {kFirmware, 434},
        {kRemoveFormat, 435},
        {kBackupGroup, 436},
        {kBackupSelect, 437},
        {kDeviceGroup, 438},
        {1044, 439},
        {1043, 440},
        {kDeviceSet, 441},
        {1000, 441},
        {kTimeZoneSetting, 441},
        {1040, 442},
        {1045, 443},
        {1046, 444},
        {1047, 445},
        {kMapGroup, 446},
        {kShowWindow, 447},
        {kMapVisible, 448},
        {kShowGpsInfo, 449},
        {kRepairGroup, 450},
        {kRepair, 451},
        {kAbout, 452},
        {1101, 125},
        {1099, 171},
        {1100, 124},
        {1106, 127},
        {1119, 32792},
        {1122, 131},
        {1129, 131},
        {1130, 131},
        {kTimeZoneGroup, 115},
        {kMapApply, 129},
        {kAutoPlaySave, 129},
        {kLanguageApply, 129},
        {kMapOptionsGroup, 117},
        {kSpeedTestGroup, 122},
        {kSpeedTest, 123},
        {1131, 144},
        {kLanguageGroup, 155},
    };
    return captions;
}

const std::vector<int>& HiddenSettingsControls() {
    static const std::vector<int> hidden = {
        1031, 1041, 1032, 1034, 1038, 1010, 1104, 1042, 1004, 1043, 1027, 1028, 1039, 1101, 1099,
        1100, 1044, 1097, 1098, 1026, 1001, 1106, 1108, 1107, 1119, 1112, 1113, 1114, 1122, 1129,
        1130, 1109, 1110, 1111, 1115, 1036, 1116, 1120, 1117, 1118, 1131, 1135, 1136, 1030,
    };
    return hidden;
}

const std::vector<ControlMove>& SettingsControlMoves() {
    static const std::vector<ControlMove> moves = {
        {kMapOptionsGroup, 10, 160, false}, {kMapCombo, 15, 180, false},       {kMapApply, 45, 210, false},
        {kSpeedTestGroup, 165, 160, false}, {kSpeedTest, 220, 195, false},     {kLanguageGroup, 350, 160, true},
        {kLanguageCombo, 355, 180, true},   {kLanguageApply, 380, 210, false}, {kTimeZoneText, 490, 180, false},
        {kAbout, 540, 210, false},          {kFormat, 15, 70, false},          {kFirmware, 15, 110, false},
    };
    return moves;
}

}  // namespace kd::dialogs
