#pragma once
// The video panels' context menu as data: its two pop-ups (docked and full screen), their
// texts in the current language, checks and enabled states for the main window's state. The
// panel turns the result into a menu; the chosen command goes to the main window.
#include <string>
#include <vector>

namespace kd::app {

namespace panelcmd {
// Pop-up 0 (docked).
inline constexpr int kPlayPause = 32860, kStop = 32861, kOpen = 32862, kSnapshot = 32863, kFast = 32864, kSlow = 32865,
                     kToolBox = 32866, kMap = 32815, kGSensor = 32867, kViewCH1 = 32870, kViewCH2 = 32871,
                     kViewDual = 32872;
// Pop-up 1 (full screen).
inline constexpr int kFullPlayPause = 32819, kFullFast = 32838, kFullSlow = 32839, kRatioKeep = 32822,
                     kRatioStretch = 32874, kRatioOriginal = 32876, kFullCH1 = 32834, kFullCH2 = 32835;
}  // namespace panelcmd

struct PanelMenuItem {
    int command = 0;  // 0 for a sub-menu
    std::string text;
    bool enabled = true;
    bool checked = false;
    std::vector<PanelMenuItem> children;
};

// What the menu depends on.
struct PanelMenuState {
    bool anyFullScreen = false;   // a panel is full screen: pop-up 1
    bool thisFullScreen = false;  // the panel clicked is the one full screen
    int panelIndex = 0;           // 0 panel of channel 0, 1 panel of channel 1
    int uiState = 0;              // the main window's user-interface state
    bool paused = false;          // paused, stopped or not started
    int speedIndex = 4;
    int channelView = 0;  // 0 both, 1 "CH1", 2 "CH2"
    int aspectMode = 1;   // 1 one to one, 2 keep ratio, 3 stretch
};

class VideoPanelMenu {
public:
    // The pop-up to show, relabelled (every item enabled and unchecked) and then set up.
    static std::vector<PanelMenuItem> Build(const PanelMenuState& state);
    // The item with this command anywhere in the items, or null.
    static const PanelMenuItem* Find(const std::vector<PanelMenuItem>& items, int command);
};

}  // namespace kd::app
