/*
 * Builds the panels' context menu as a tree of items. Build picks the docked or the full-screen
 * list, loads its texts with LoadLangString, adds the channel sub-menu, sets checks from the state
 * and then enables by the user-interface state. The helpers search the whole tree depth first, so
 * a command inside the channel sub-menu is found the same way as a top-level one.
 */
#include "app/video/VideoPanelMenu.h"

#include <initializer_list>

#include "platform/text/LangStrings.h"

namespace kd::app {

namespace {
using namespace panelcmd;
using platform::LoadLangString;

// The default members leave the item enabled and unchecked; command 0 is used for the sub-menu
// header.
PanelMenuItem Entry(int command, std::string text) {
    PanelMenuItem item;
    item.command = command;
    item.text = std::move(text);
    return item;
}

PanelMenuItem Item(int command, unsigned stringId) { return Entry(command, LoadLangString(stringId)); }

// Depth first: an item's own command is tested before its children, and the first match wins.
PanelMenuItem* FindMutable(std::vector<PanelMenuItem>& items, int command) {
    for (PanelMenuItem& item : items) {
        if (item.command == command) return &item;
        if (PanelMenuItem* found = FindMutable(item.children, command)) return found;
    }
    return nullptr;
}

// A command that is not in the pop-up shown is skipped, so one table can name docked and
// full-screen commands alike.
void SetEnabled(std::vector<PanelMenuItem>& items, std::initializer_list<int> commands, bool on) {
    for (int c : commands)
        if (PanelMenuItem* item = FindMutable(items, c)) item->enabled = on;
}

void Check(std::vector<PanelMenuItem>& items, int command, bool on) {
    if (PanelMenuItem* item = FindMutable(items, command)) item->checked = on;
}

// Enable states by the user-interface state; the table's rows act on every command of the menu
// that is shown, whichever pop-up a command belongs to.
void ApplyUiState(std::vector<PanelMenuItem>& items, int uiState, bool fullScreenPopup) {
    // None of these seven exist in the full-screen pop-up, so states 0, 2, 3 and 10 change nothing
    // there; state 7 disables kFullPlayPause, kFullFast and kFullSlow, and states 8 and 9 reach
    // kFullCH1 and kFullCH2 through the views list.
    const auto seven = {kOpen, kPlayPause, kStop, kSnapshot, kFast, kSlow, kToolBox};
    const auto views = {kViewCH1, kViewCH2, kViewDual, kFullCH1, kFullCH2};
    switch (uiState) {
    case 0:
        SetEnabled(items, seven, false);
        SetEnabled(items, {kOpen}, true);
        break;
    case 2: SetEnabled(items, {kPlayPause, kStop, kSnapshot, kFast, kSlow}, false); break;
    case 3: SetEnabled(items, seven, true); break;
    case 7:  // a job runs: only Stop
        SetEnabled(items, seven, false);
        SetEnabled(items, {kFullPlayPause, kFullFast, kFullSlow}, false);
        SetEnabled(items, {kStop}, true);
        break;
    case 8: SetEnabled(items, views, false); break;
    case 9: SetEnabled(items, views, true); break;
    case 10:
        // The full-screen pop-up holds none of the seven, so this enable applies only to the
        // docked one.
        if (!fullScreenPopup) SetEnabled(items, seven, true);
        break;
    default: break;
    }
}
}  // namespace

std::vector<PanelMenuItem> VideoPanelMenu::Build(const PanelMenuState& s) {
    // Loaded once and suffixed, giving the " 1", " 2" and " 1+2" entries.
    const std::string channel = LoadLangString(154);
    const std::string playText = LoadLangString(s.paused ? 108 : 107);
    std::vector<PanelMenuItem> items;
    if (!s.anyFullScreen) {
        items = {Item(kPlayPause, 107), Item(kStop, 109),    Item(kOpen, 106),  Item(kSnapshot, 110), Item(kFast, 112),
                 Item(kSlow, 113),      Item(kToolBox, 114), Item(kMap, 32793), Item(kGSensor, 32792)};
        PanelMenuItem sub = Entry(0, channel);
        sub.children = {Entry(kViewCH1, channel + " 1"), Entry(kViewCH2, channel + " 2"),
                        Entry(kViewDual, channel + " 1+2")};
        items.push_back(sub);
        // A channelView outside 0 to 2 leaves all three views unchecked.
        if (s.channelView >= 0 && s.channelView <= 2) {
            Check(items, kViewDual, s.channelView == 0);
            Check(items, kViewCH1, s.channelView == 1);
            Check(items, kViewCH2, s.channelView == 2);
        }
        // The item is never null here, because kPlayPause is in the list built just above.
        FindMutable(items, kPlayPause)->text = playText;
        ApplyUiState(items, s.uiState, false);
        // Runs after ApplyUiState, so a speed other than index 4 disables Snapshot even in state
        // 3.
        if (s.speedIndex != 4) SetEnabled(items, {kSnapshot}, false);
    } else {
        items = {Item(kFullPlayPause, 107), Item(kFullFast, 112),     Item(kFullSlow, 113),
                 Item(kRatioKeep, 152),     Item(kRatioStretch, 153), Entry(kRatioOriginal, "1 : 1")};
        PanelMenuItem sub = Entry(0, channel);
        sub.children = {Entry(kFullCH1, channel + " 1"), Entry(kFullCH2, channel + " 2")};
        items.push_back(sub);
        // Example: panelIndex 1 with thisFullScreen checks CH1; panelIndex 0, or a click on the
        // panel that is not full screen, checks CH2.
        const bool ch1 = s.panelIndex != 0 && s.thisFullScreen;
        Check(items, kFullCH1, ch1);
        Check(items, kFullCH2, !ch1);
        // When the panel clicked is not the full-screen one, all three ratio items stay unchecked.
        if (s.thisFullScreen) {
            Check(items, kRatioKeep, s.aspectMode == 2);
            Check(items, kRatioStretch, s.aspectMode == 3);
            Check(items, kRatioOriginal, s.aspectMode != 2 && s.aspectMode != 3);
        }
        ApplyUiState(items, s.uiState, true);
        FindMutable(items, kFullPlayPause)->text = playText;
    }
    return items;
}

const PanelMenuItem* VideoPanelMenu::Find(const std::vector<PanelMenuItem>& items, int command) {
    for (const PanelMenuItem& item : items) {
        if (item.command == command) return &item;
        if (const PanelMenuItem* found = Find(item.children, command)) return found;
    }
    return nullptr;
}

}  // namespace kd::app
