#pragma once
// Names of the main window's ids: its controls, the commands of its buttons and menus, the
// system-menu commands, its user-interface states and the show codes of its tool windows.
#include "app/video/VideoPanelMenu.h"

namespace kd::app {

// Control ids of the main window (template 102 and the panel buttons the layout places).
namespace ctl {
inline constexpr int kOpen = 32786, kStop = 1001, kPlay = 1002, kSave = 1003, kSnapshot = 1004, kFast = 1096,
                     kSlow = 1095, kToolBox = 1014, kMinimise = 1015, kExit = 1011, kGroupList = 1034, kGrid = 1033,
                     kPanelCh0 = 1078, kPanelCh1 = 1079, kPositionSlider = 1088, kVolumeSlider = 1090, kProgress = 1010;
// The nineteen panel buttons, 1112 to 1130.
inline constexpr int kDelete = 1112, kUnlock = 1113, kGSensor = 1114, kMap = 1115, kViewCh2 = 1116, kViewCh1 = 1117,
                     kViewDual = 1118, kMph = 1119, kKmh = 1120, kRepair = 1121, kMapDock = 1122, kGSensorDock = 1123,
                     kKml = 1124, kRotateCh1 = 1125, kRotateCh2 = 1126, kFlipCh1 = 1127, kFlipCh2 = 1128,
                     kRepeat = 1129, kViewSize = 1130;
inline constexpr int kFirstPanelButton = kDelete, kLastPanelButton = kViewSize;
// The last id the skin-button handler takes (it does nothing).
inline constexpr int kLastSkinCommand = 1131;
}  // namespace ctl

// Layout keys beside the control ids.
namespace lay {
inline constexpr int kBody = 102;           // the main window (screen coordinates)
inline constexpr int kMapWindow = 165;      // the map window
inline constexpr int kGSensorWindow = 183;  // the G-sensor window
inline constexpr int kVolumeIcon = -1;      // the static beside the volume slider
}  // namespace lay

// The video panels' menu commands are panelcmd:: (VideoPanelMenu.h); 32836 has no menu item but
// is the both-channels command too.
namespace panelcmd {
inline constexpr int kFullDual = 32836;
}  // namespace panelcmd

// System-menu commands.
inline constexpr int kSysAbout = 0x10;
inline constexpr int kSysMinimise = 0xF020;
inline constexpr int kSysClose = 0xF060;

// The show codes the map and G-sensor windows are opened and closed with.
namespace show {
inline constexpr int kHide = 0, kShow = 5;
}  // namespace show

// The main window's user-interface states (the numbers the video panels' menu reads).
enum class UiState {
    StartUp = 0,
    NoSource = 2,
    SourceLoaded = 3,
    TransportShown = 4,
    TransportHidden = 5,
    EnableByFlag = 6,
    JobRunning = 7,
    ViewsOff = 8,
    ViewsOn = 9,
    FileOpened = 10,
};

// Channel views: both channels, channel 1 alone ("CH1"), channel 0 alone ("CH2").
namespace view {
inline constexpr int kDual = 0, kCh1 = 1, kCh2 = 2;
}  // namespace view

// Aspect modes of the video output.
namespace aspect {
inline constexpr int kOriginal = 1, kKeep = 2, kStretch = 3;
}  // namespace aspect

// The speed index of normal speed, and the ends of the range.
inline constexpr int kNormalSpeed = 4, kSlowestSpeed = 0, kFastestSpeed = 8;

}  // namespace kd::app
