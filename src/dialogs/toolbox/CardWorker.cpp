/*
 * Runs one card job at a time on a std::thread and hands its progress and result back to the
 * owner's thread through the relay. Start stores the handlers, numbers the start and launches the
 * thread, which posts each progress value and, as its last act, posts End. End is reached from
 * that post or from Finish. It joins the thread, clears busy and runs the end handler once.
 */
#include "dialogs/toolbox/CardWorker.h"

#include <utility>

namespace kd::dialogs {

CardWorker::CardWorker(QObject* owner) : m_relay(owner) {}

CardWorker::~CardWorker() {
    m_relay.Detach();
    Join();
}

void CardWorker::Join() {
    if (m_thread.joinable()) m_thread.join();
}

void CardWorker::End(unsigned start) {
    // An end from an older start, or one already handled, returns at once, so Finish followed by
    // the queued end still runs the handler only once.
    if (!m_busy || start != m_started) return;
    Join();  // the worker posts its end as its last act
    m_busy = false;
    // The result is copied and the handler taken out before it runs, so the handler may call
    // Start, which replaces both.
    const CardWorkResult result = m_result;
    if (auto handler = std::exchange(m_onEnded, nullptr)) handler(result);
}

bool CardWorker::Start(Job job, std::function<void(int)> onProgress,
                       std::function<void(const CardWorkResult&)> onEnded) {
    if (m_busy) return false;
    Join();
    m_busy = true;
    const unsigned start = ++m_started;
    m_onProgress = std::move(onProgress);
    m_onEnded = std::move(onEnded);
    const std::function<void()> showProgress = m_relay.Poster(
        [this] {
            if (m_onProgress) m_onProgress(m_latest.load());
        },
        true);
    const std::function<void()> ended = m_relay.Poster([this, start] { End(start); }, false);
    m_thread = std::thread([this, job = std::move(job), showProgress, ended] {
        const app::CardProgress progress = [this, showProgress](int value) {
            m_latest.store(value);
            showProgress();
        };
        // The result is written on the worker thread before the end is posted; End reads it only
        // after joining.
        m_result = job(progress);
        ended();
    });
    return true;
}

}  // namespace kd::dialogs
