#pragma once
// Calls from any thread onto the thread of one QObject, for as long as that object lives: the
// object detaches the relay before it dies, and a call arriving after that is dropped. With
// PostOnce, a call that is still pending absorbs the next ones (a repaint, a drain).
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include <QObject>

namespace kd::app {

class UiThreadRelay {
public:
    explicit UiThreadRelay(QObject* target) : m_state(std::make_shared<State>()) { m_state->target = target; }
    ~UiThreadRelay() { Detach(); }
    UiThreadRelay(const UiThreadRelay&) = delete;
    UiThreadRelay& operator=(const UiThreadRelay&) = delete;

    // A callable that any thread may keep and call; it queues call() onto the target's thread.
    std::function<void()> Poster(std::function<void()> call, bool once) const {
        std::shared_ptr<State> state = m_state;
        return [state, call = std::move(call), once] { state->Post(call, once); };
    }
    // No call reaches the target after this returns.
    void Detach() {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->target = nullptr;
    }

private:
    struct State : std::enable_shared_from_this<State> {
        std::mutex mutex;
        QObject* target = nullptr;
        std::atomic<bool> pending{false};

        void Post(const std::function<void()>& call, bool once) {
            std::lock_guard<std::mutex> lock(mutex);
            if (!target) return;
            if (once && pending.exchange(true)) return;
            std::shared_ptr<State> self = shared_from_this();
            QMetaObject::invokeMethod(
                target,
                [self, call, once] {
                    if (once) self->pending = false;
                    {
                        // Detached since it was queued (both happen on the target's thread).
                        std::lock_guard<std::mutex> held(self->mutex);
                        if (!self->target) return;
                    }
                    call();
                },
                Qt::QueuedConnection);
        }
    };
    std::shared_ptr<State> m_state;
};

}  // namespace kd::app
