/*
 * Debug text, error text and the log file share one mutex, which guards the open stream and its
 * path. Each message is formatted outside the lock into a 512-byte buffer, then written whole
 * under it to standard error, to the log file or both, the file flushed after each message.
 * OpenLogFile opens the file once; CloseLogFile lets a later call open it again. Per-user folders
 * come from an XDG variable, then HOME, then the temporary folder.
 */
#include "platform/files/DebugLog.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <unistd.h>

#include "platform/files/FileStatus.h"
#include "platform/files/ProgramFile.h"
#include "platform/files/RunningProgram.h"

namespace kd::platform {
namespace {

std::mutex g_logMutex;
FILE* g_logFile = nullptr;
std::string g_logPath;
bool g_logRefusalTold = false;

std::string XdgDir(const char* var, const char* fallback) {
    std::filesystem::path base;
    if (const char* v = std::getenv(var); v && *v) {
        base = v;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::filesystem::path(home) / fallback;
    } else {
        base = std::filesystem::temp_directory_path();
    }
    std::filesystem::path dir = base / "kdplay";
    std::error_code ec;
    // Errors are ignored, so the returned folder may not exist.
    std::filesystem::create_directories(dir, ec);
    return dir.string();
}

void Output(bool toStderr, const char* format, va_list args) {
    char text[512];
    // vsnprintf cuts longer texts at 511 characters and always ends the buffer.
    std::vsnprintf(text, sizeof text, format, args);
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (toStderr) std::fputs(text, stderr);
    if (g_logFile) {
        std::fputs(text, g_logFile);
        std::fflush(g_logFile);
    }
}

bool DebugToStderr() {
    // Read once; later changes to the environment have no effect.
    static const bool toStderr = std::getenv("KDPLAY_DEBUG") != nullptr;
    return toStderr;
}

}  // namespace

void DebugOutputV(const char* format, va_list args) { Output(DebugToStderr(), format, args); }

void DebugOutput(const char* format, ...) {
    va_list args;
    va_start(args, format);
    DebugOutputV(format, args);
    va_end(args);
}

void ErrorOutput(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Output(true, format, args);
    va_end(args);
}

std::string OpenLogFile() {
    std::unique_lock<std::mutex> lock(g_logMutex);
    // Already open: the same path, without opening again.
    if (g_logFile) return g_logPath;
    // Emptied at each start unless another running program writes it (then both do), when it is
    // a regular file of that one name; anything else there (a link, a hard link to another file, a
    // FIFO, a device) is left alone and no log is kept.
    const std::string path = (std::filesystem::path(UserStateDir()) / "debug.txt").string();
    std::string why;
    const int fd = OpenProgramLog(path, &why);
    g_logFile = fd >= 0 ? fdopen(fd, "a") : nullptr;
    // When fdopen fails the descriptor is still ours to close.
    if (fd >= 0 && !g_logFile) close(fd);
    g_logPath = g_logFile ? path : std::string();
    // Copied while the lock is held, since after the unlock below another thread may change
    // g_logPath.
    const std::string opened = g_logPath;
    // The refusal is said once per process, however often opening fails.
    if (fd < 0 && !g_logRefusalTold) {
        g_logRefusalTold = true;
        // Released first because ErrorOutput takes g_logMutex, which is not recursive.
        lock.unlock();
        ErrorOutput("no debug log is kept: %s\n", why.c_str());
    }
    return opened;
}

void CloseLogFile() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (g_logFile) std::fclose(g_logFile);
    g_logFile = nullptr;
    g_logPath.clear();
}

std::string UserStateDir() { return XdgDir("XDG_STATE_HOME", ".local/state"); }
std::string UserConfigDir() { return XdgDir("XDG_CONFIG_HOME", ".config"); }

namespace {
std::string WritableProgramDir() {
    std::string exe = RunningProgramPath();
    if (exe.empty()) return {};
    std::string dir = std::filesystem::path(exe).parent_path().string();
    return IsWritable(dir) ? dir : std::string();
}
}  // namespace

std::string SettingsDir() {
    // The executable's folder is used only when it can be found and written.
    std::string dir = WritableProgramDir();
    return dir.empty() ? UserConfigDir() : dir;
}

}  // namespace kd::platform
