#pragma once
// What a test of the map window in QtWebEngine needs: the engine's flags for this machine (no
// sandbox, no GPU; set before the first web view exists) and the page's state read through its
// test read-out. Include it in one source of a test binary.
#include <cstdlib>
#include <functional>

#include <QVariant>
#include <gtest/gtest.h>

#include "app/WidgetTestKit.h"
#include "dialogs/map/CGoogleMapDlg.h"

// QtWebEngine's own code frees with a mismatched size; nothing of ours is excused by this.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }

namespace kd::test {

// QtWebEngine runs as root here. Internal to each source, so that it is set at its start-up.
[[maybe_unused]] static const bool kWebEngineFlags = [] {
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu --disable-gpu-compositing", 0);
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    return true;
}();

// The result of a script run in the page.
inline QVariant Eval(dialogs::CGoogleMapDlg& dlg, const QString& script) {
    QVariant result;
    bool done = false;
    dlg.RunScript(script, [&](const QVariant& v) {
        result = v;
        done = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return done; }, 20000)) << script.toStdString();
    return result;
}

// The page's state (kdmap.state()): fields, status, track, marker, ...
inline QVariantMap State(dialogs::CGoogleMapDlg& dlg) { return Eval(dlg, QStringLiteral("kdmap.state()")).toMap(); }

inline bool WaitState(dialogs::CGoogleMapDlg& dlg, const std::function<bool(const QVariantMap&)>& pred,
                      int ms = 20000) {
    return WaitUntil([&] { return pred(State(dlg)); }, ms);
}

// Waits until the page has loaded and its script has started.
inline bool WaitPageStarted(dialogs::CGoogleMapDlg& dlg) {
    return WaitUntil([&] { return dlg.PageLoaded(); }, 30000) &&
           WaitState(dlg, [](const QVariantMap& s) { return s["started"].toBool(); });
}

}  // namespace kd::test
