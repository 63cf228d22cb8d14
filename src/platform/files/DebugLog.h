#pragma once
// The debug output that replaces the platform's debugger output, and the engine's log file.
// DebugOutput writes to standard error when KDPLAY_DEBUG is set in the environment; every text
// also goes to the log file once OpenLogFile has opened it. Texts are formatted into 512 bytes
// (longer texts are cut), as the callers expect.
#include <cstdarg>
#include <string>

namespace kd::platform {

void DebugOutput(const char* format, ...) __attribute__((format(printf, 1, 2)));
void DebugOutputV(const char* format, va_list args);
// A text for the user as well: always on standard error (once, also when KDPLAY_DEBUG is set)
// and in the log file.
void ErrorOutput(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Opens the log file "debug.txt" in the per-user state folder when the name holds a regular file
// of that one name or nothing (ProgramFile.h): emptied, unless another running program (kdplay,
// kdtool) has it open, whose log it then goes on (each message whole). Returns its path, or an
// empty text when it could not be opened, which is said once on standard error. Later calls
// return the open file's path.
std::string OpenLogFile();
void CloseLogFile();

// Per-user folders (XDG): $XDG_STATE_HOME/kdplay (logs), $XDG_CONFIG_HOME/kdplay (settings),
// created on demand.
std::string UserStateDir();
std::string UserConfigDir();

// Where settings go: the executable's folder when it is writable (a portable install), otherwise
// the per-user folder above.
std::string SettingsDir();

}  // namespace kd::platform
