// The web engine's environment before it starts: its processes quiet on standard error unless
// KDPLAY_DEBUG is set, after the flags the user gave it.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "dialogs/map/MapView.h"

namespace kd::dialogs {
namespace {

std::string Flags() {
    const char* v = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
    return v ? v : "(unset)";
}

TEST(MapWebEngineEnvironment, ItsOwnLogLinesStayOffTheTerminalUnlessDebugging) {
    unsetenv("KDPLAY_DEBUG");
    unsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    PrepareMapWebEngine();
    EXPECT_EQ(Flags(), "--disable-logging --log-level=3");
    PrepareMapWebEngine();  // once only
    EXPECT_EQ(Flags(), "--disable-logging --log-level=3");

    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--user-flag", 1);
    PrepareMapWebEngine();
    EXPECT_EQ(Flags(), "--user-flag --disable-logging --log-level=3");

    setenv("KDPLAY_DEBUG", "1", 1);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--user-flag", 1);
    PrepareMapWebEngine();
    EXPECT_EQ(Flags(), "--user-flag");
    unsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    PrepareMapWebEngine();
    EXPECT_EQ(Flags(), "(unset)");
    unsetenv("KDPLAY_DEBUG");
}

}  // namespace
}  // namespace kd::dialogs
