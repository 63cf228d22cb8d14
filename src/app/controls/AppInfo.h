#pragma once
// The program's fixed texts.
namespace kd::app {

inline constexpr const char* kProgramTitle = "HM4Player";
inline constexpr const char* kVersionLine = "HM4 Player Version 2.54 Release";
inline constexpr const char* kMakerLine = "Two-channel car camera player";
// The settings file, beside the executable when its folder is writable.
inline constexpr const char* kSettingsFileName = "Default_Folder.ini";

}  // namespace kd::app
