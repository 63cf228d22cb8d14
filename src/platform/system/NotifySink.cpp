/*
 * Implements the queued and recording notification sinks. In the queued sink, Post and Send go
 * through Enqueue, which appends under m_mutex, signals m_queued and calls the wake callback.
 * Drain or HandleNext takes entries one at a time through TakeNext and runs the handler with no
 * lock held. Finish then lowers m_handling, marks a waiting send done and signals m_handled.
 * m_handling and m_turnedAway keep a nested loop from handling the next entry inside the current
 * handler, and wake the receiver again afterwards.
 */
#include "platform/system/NotifySink.h"

#include <chrono>

namespace kd::platform {

struct QueuedNotifySink::SendState {
    // The sender and the queued entry share this, so the sender can still read the flag after the
    // receiver has handled and dropped the entry.
    bool done = false;  // under the sink's lock
};

QueuedNotifySink::QueuedNotifySink(NotifyHandler handler) : m_handler(std::move(handler)) {}

QueuedNotifySink::~QueuedNotifySink() { Close(); }

void QueuedNotifySink::SetWakeCallback(std::function<void()> wake) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wake = std::move(wake);
}

bool QueuedNotifySink::Enqueue(Entry entry) {
    std::function<void()> wake;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closed) return false;
        m_queue.push_back(std::move(entry));
        // The callback is copied under the lock and called after the lock is released, so a
        // callback that re-enters the sink, such as one that drains at once, does not block on
        // m_mutex.
        wake = m_wake;
    }
    m_queued.notify_one();
    if (wake) wake();
    return true;
}

bool QueuedNotifySink::Post(Notification notification) { return Enqueue(Entry{std::move(notification), nullptr}); }

SendResult QueuedNotifySink::Send(Notification notification, const StopTest& stopRequested) {
    bool onReceiver, insideHandler;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closed) return SendResult::Closed;
        onReceiver = m_receiver == std::this_thread::get_id();
        insideHandler = onReceiver && m_handling > 0;
    }
    if (onReceiver) {
        // The receiver sending to itself: what was queued first, then this one, here; from
        // inside a handler, here at once.
        if (!insideHandler) Drain();
        Entry entry{std::move(notification), nullptr};
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Counted here because Finish, reached through Handle, decrements it; from inside a
            // handler this makes m_handling 2 for the nested send.
            ++m_handling;
            m_handlingThread = std::this_thread::get_id();
        }
        Handle(entry);
        return SendResult::Handled;
    }
    auto state = std::make_shared<SendState>();
    if (!Enqueue(Entry{std::move(notification), state})) return SendResult::Closed;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (state->done) return SendResult::Handled;
        if (m_closed) return SendResult::Closed;
        if (stopRequested) {
            // The stop test runs without the lock because it is caller code. done is checked again
            // afterwards, so a notification handled in the meantime reports Handled even when the
            // stop test also said stop.
            lock.unlock();
            const bool stop = stopRequested();
            lock.lock();
            if (state->done) return SendResult::Handled;
            if (stop) return SendResult::Stopped;
            // Wakes after at most kStopPollMs (5 ms) to poll the stop test again, or sooner when a
            // handler finishes or the sink closes.
            m_handled.wait_for(lock, std::chrono::milliseconds(kStopPollMs));
        } else {
            m_handled.wait(lock, [&] { return state->done || m_closed; });
        }
    }
}

void QueuedNotifySink::Close() {
    std::deque<Entry> dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
        // Queued entries move into a local and are destroyed when this function returns, after the
        // lock is released; senders waiting on them see m_closed and return Closed.
        dropped.swap(m_queue);
    }
    m_queued.notify_all();
    m_handled.notify_all();
}

bool QueuedNotifySink::IsClosed() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_closed;
}

bool QueuedNotifySink::TakeNext(Entry* out) {
    // Whichever thread takes from the queue becomes the receiver, and Send uses that to recognise
    // a send from the receiver's own thread.
    m_receiver = std::this_thread::get_id();
    if (m_handling > 0) {
        m_turnedAway = true;
        return false;
    }
    if (m_queue.empty()) return false;
    *out = std::move(m_queue.front());
    m_queue.pop_front();
    ++m_handling;
    m_handlingThread = std::this_thread::get_id();
    return true;
}

void QueuedNotifySink::Handle(Entry& entry) {
    // The entry is finished however the handler leaves.
    struct Finisher {
        QueuedNotifySink* sink;
        Entry& entry;
        // Runs even when the handler throws, so m_handling cannot stay raised and a waiting sender
        // is still released.
        ~Finisher() { sink->Finish(entry); }
    } finisher{this, entry};
    if (m_handler) m_handler(entry.notification);
}

void QueuedNotifySink::Finish(Entry& entry) {
    std::function<void()> wake;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_handling;
        if (entry.send) entry.send->done = true;
        if (m_handling == 0 && m_turnedAway) {
            m_turnedAway = false;
            // Only the end of the outermost handler wakes the receiver again, and only when an
            // open sink still has entries to drain.
            if (!m_queue.empty() && !m_closed) wake = m_wake;
        }
    }
    m_handled.notify_all();
    m_queued.notify_all();  // a receiver waiting for this handler's end
    if (wake) wake();
}

size_t QueuedNotifySink::Drain() {
    size_t handled = 0;
    for (;;) {
        Entry entry;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!TakeNext(&entry)) break;
        }
        Handle(entry);
        ++handled;
    }
    return handled;
}

bool QueuedNotifySink::HandleNext(uint32_t ms) {
    Entry entry;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_receiver = std::this_thread::get_id();
        // Only a handler on this same thread turns the call away; from another thread the wait
        // below lasts until m_handling drops to 0.
        if (m_handling > 0 && m_handlingThread == m_receiver) {
            m_turnedAway = true;  // a nested loop: the next one waits for this handler's end
            return false;
        }
        // Ready means the sink is closed, or an entry waits with no handler running; a time-out or
        // a close returns false without taking anything.
        if (!m_queued.wait_for(lock, std::chrono::milliseconds(ms),
                               [&] { return m_closed || (!m_queue.empty() && m_handling == 0); }) ||
            m_closed || !TakeNext(&entry))
            return false;
    }
    Handle(entry);
    return true;
}

size_t QueuedNotifySink::Pending() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queue.size();
}

// --- recording backend

bool RecordingNotifySink::Record(Notification notification) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closed) return false;
    }
    // The handler runs outside the lock and before the notification is recorded, so a waiter never
    // sees a record whose handler has not yet run.
    if (m_handler) m_handler(notification);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_records.push_back(std::move(notification));
    }
    m_changed.notify_all();
    return true;
}

bool RecordingNotifySink::Post(Notification notification) { return Record(std::move(notification)); }

SendResult RecordingNotifySink::Send(Notification notification, const StopTest&) {
    return Record(std::move(notification)) ? SendResult::Handled : SendResult::Closed;
}

void RecordingNotifySink::Close() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
    }
    m_changed.notify_all();
}

bool RecordingNotifySink::IsClosed() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_closed;
}

std::vector<Notification> RecordingNotifySink::Notifications() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_records;
}

std::vector<uint32_t> RecordingNotifySink::Messages() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<uint32_t> out;
    out.reserve(m_records.size());
    for (const auto& n : m_records) out.push_back(n.message);
    return out;
}

size_t RecordingNotifySink::Count(uint32_t message) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t count = 0;
    // The comparison adds 1 for each matching message.
    for (const auto& n : m_records) count += n.message == message;
    return count;
}

void RecordingNotifySink::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records.clear();
}

bool RecordingNotifySink::WaitUntil(const std::function<bool(const std::vector<Notification>&)>& pred,
                                    uint32_t timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    // At the time limit this returns pred's current result, so it is false if the records never
    // satisfied it.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return pred(m_records); });
}

bool RecordingNotifySink::WaitForCount(uint32_t message, size_t count, uint32_t timeoutMs) const {
    return WaitUntil(
        [&](const std::vector<Notification>& all) {
            size_t n = 0;
            for (const auto& x : all) n += x.message == message;
            return n >= count;
        },
        timeoutMs);
}

}  // namespace kd::platform
