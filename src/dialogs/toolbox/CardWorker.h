#pragma once
// The ToolBox's worker thread: one card operation at a time on a std::thread that is always
// joined. The operation never reaches a widget: its progress is carried onto the owner's thread
// (the latest value; values the window has not yet shown are absorbed by newer ones), and its
// result arrives there after the thread has ended, so that the owner may start the next one
// from the end handler.
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "app/bridge/KdEngine.h"
#include "app/bridge/UiThreadRelay.h"

class QObject;

namespace kd::dialogs {

struct CardWorkResult {
    bool ok = false;   // format and remove format
    int code = 0;      // the operation's result code (speed test) or error value (format)
    std::string text;  // the speeds text of a speed test that ran to its end
};

class CardWorker {
public:
    using Job = std::function<CardWorkResult(const app::CardProgress& progress)>;

    explicit CardWorker(QObject* owner);
    // Waits for a running operation (the owner cancels what can be cancelled first).
    ~CardWorker();
    CardWorker(const CardWorker&) = delete;
    CardWorker& operator=(const CardWorker&) = delete;

    // Starts job on a thread of its own; false (nothing started) while one is busy. onProgress
    // and onEnded run on the owner's thread.
    bool Start(Job job, std::function<void(int)> onProgress, std::function<void(const CardWorkResult&)> onEnded);
    // From Start until the end handler has run.
    bool Busy() const { return m_busy; }
    // Waits for the running operation and runs its end handler now (its queued end is then
    // dropped); nothing when none runs.
    void Finish() { End(m_started); }

private:
    void Join();
    // The end of the operation of that start, unless it has been handled.
    void End(unsigned start);

    app::UiThreadRelay m_relay;
    std::thread m_thread;
    bool m_busy = false;
    unsigned m_started = 0;  // operations started
    std::atomic<int> m_latest{0};
    std::function<void(int)> m_onProgress;
    std::function<void(const CardWorkResult&)> m_onEnded;
    CardWorkResult m_result;  // written by the worker before it posts its end
};

}  // namespace kd::dialogs
