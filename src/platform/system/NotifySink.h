#pragma once
// The engine's way up to the windows, in place of window messages. A notification is a message
// id, its sender (the controller) and a value, and where the sender points at a record, an owned
// copy of that record made when it is posted: the sender refills or frees its buffers at once,
// so the receiver never reads the sender's memory.
//
// Post queues a notification and returns at once. Send queues it and waits until the receiver
// has handled it, or until the sink is closed, or until the sender is being stopped (its stop
// test says so): a stop never deadlocks against a receiver that has gone. Notifications are
// handled in the order they were posted or sent, one at a time, on the receiver's thread; a
// handler may run a nested event loop (a modal prompt), and what arrives meanwhile waits in the
// queue until that handler has returned.
//
// Backends: QueuedNotifySink (a queue drained in order by one receiver thread; a window layer
// wakes its event loop from the wake callback and drains there) and RecordingNotifySink (tests:
// records everything, a send counts as handled at once).
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace kd::platform {

struct Notification {
    uint32_t message = 0;
    const void* sender = nullptr;  // the controller that sent it (the receiver may ignore it)
    int64_t value = 0;             // the message's value (index, frame, code); 0 with a payload
    std::vector<uint8_t> payload;  // owned copy of the sender's record(s), empty for none

    // A notification with a copy of one record.
    template <class T>
    static Notification WithRecord(uint32_t message, const void* sender, const T& record) {
        static_assert(std::is_trivially_copyable_v<T>);
        return WithBytes(message, sender, &record, sizeof(T));
    }
    // A notification with a copy of count records (none when records is null).
    template <class T>
    static Notification WithArray(uint32_t message, const void* sender, const T* records, size_t count) {
        static_assert(std::is_trivially_copyable_v<T>);
        return WithBytes(message, sender, records, records ? count * sizeof(T) : 0);
    }
    static Notification WithBytes(uint32_t message, const void* sender, const void* bytes, size_t size) {
        Notification n;
        n.message = message;
        n.sender = sender;
        if (bytes && size)
            n.payload.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
        return n;
    }

    // The payload as one record; false (out untouched) when its size is not the record's.
    template <class T>
    bool Record(T* out) const {
        static_assert(std::is_trivially_copyable_v<T>);
        if (payload.size() != sizeof(T)) return false;
        std::memcpy(out, payload.data(), sizeof(T));
        return true;
    }
    // The payload's whole records.
    template <class T>
    std::vector<T> Array() const {
        static_assert(std::is_trivially_copyable_v<T>);
        std::vector<T> out(payload.size() / sizeof(T));
        if (!out.empty()) std::memcpy(out.data(), payload.data(), out.size() * sizeof(T));
        return out;
    }
};

enum class SendResult {
    Handled,  // the receiver has handled it
    Closed,   // the sink is closed (or closed while waiting); it may not have been handled
    Stopped,  // the sender's stop test said stop before it was handled
};

using NotifyHandler = std::function<void(const Notification&)>;
// Polled while a send waits; true means the sender is being stopped.
using StopTest = std::function<bool()>;

class NotifySink {
public:
    virtual ~NotifySink() = default;
    // Queues the notification; false when the sink is closed (it is dropped).
    virtual bool Post(Notification notification) = 0;
    // Queues it and waits as said above. An empty stop test never says stop.
    virtual SendResult Send(Notification notification, const StopTest& stopRequested = {}) = 0;
    // From now on posts are dropped; every waiting sender returns Closed.
    virtual void Close() = 0;
    virtual bool IsClosed() const = 0;
};

// The real backend: a queue in posting order, drained by one receiver thread with the handler
// given at construction. No lock is held while the handler runs. While it runs, Drain and
// HandleNext hand out nothing more (on the receiver's thread they return at once: a nested loop
// never handles the next notification inside the current one); when the handler returns and a
// drain was turned away meanwhile, the wake callback is called again for what waits. A send from
// the receiver's own thread is handled at once (as the platform's send did): after what was
// queued before it, or, from inside a handler, right there, since it cannot wait for its own
// thread.
class QueuedNotifySink : public NotifySink {
public:
    explicit QueuedNotifySink(NotifyHandler handler);
    ~QueuedNotifySink() override;

    bool Post(Notification notification) override;
    SendResult Send(Notification notification, const StopTest& stopRequested = {}) override;
    void Close() override;
    bool IsClosed() const override;

    // Called on the posting thread after each notification is queued (not under the queue's
    // lock), and on the receiver's thread after a handler during which a drain was turned away:
    // a receiver with an event loop schedules Drain from here.
    void SetWakeCallback(std::function<void()> wake);
    // Handles every queued notification in order on the calling thread (which becomes the
    // receiver's thread); the number handled (0 while a handler runs).
    size_t Drain();
    // Waits at most ms for a notification and handles it; false on time-out, once closed, or at
    // once when called from inside a handler.
    bool HandleNext(uint32_t ms);
    size_t Pending() const;

    // How often a waiting sender polls its stop test.
    static constexpr uint32_t kStopPollMs = 5;

private:
    struct SendState;
    struct Entry {
        Notification notification;
        std::shared_ptr<SendState> send;  // null for a post
    };
    bool Enqueue(Entry entry);
    // Takes the next entry for the calling thread to handle (under m_mutex): false when the
    // queue is empty or a handler runs.
    bool TakeNext(Entry* out);
    // Runs the handler on an entry taken by TakeNext (m_mutex not held), then answers its
    // sender and wakes the receiver again for a drain turned away meanwhile.
    void Handle(Entry& entry);
    void Finish(Entry& entry);

    NotifyHandler m_handler;
    mutable std::mutex m_mutex;
    std::condition_variable m_queued;
    std::condition_variable m_handled;
    std::deque<Entry> m_queue;
    bool m_closed = false;
    std::function<void()> m_wake;
    std::thread::id m_receiver;
    int m_handling = 0;                // handlers running (more than 1 only for a send inside one)
    std::thread::id m_handlingThread;  // where they run
    bool m_turnedAway = false;         // a drain found a handler running
};

// The test backend: every notification recorded in order. The optional handler runs on the
// sender's thread before the notification is recorded; a send returns Handled after it.
class RecordingNotifySink : public NotifySink {
public:
    RecordingNotifySink() = default;
    explicit RecordingNotifySink(NotifyHandler handler) : m_handler(std::move(handler)) {}

    bool Post(Notification notification) override;
    SendResult Send(Notification notification, const StopTest& stopRequested = {}) override;
    void Close() override;
    bool IsClosed() const override;

    std::vector<Notification> Notifications() const;
    std::vector<uint32_t> Messages() const;
    size_t Count(uint32_t message) const;
    void Clear();
    // Waits (at most timeoutMs) until pred holds for the notifications so far; pred runs under
    // the record lock.
    bool WaitUntil(const std::function<bool(const std::vector<Notification>&)>& pred, uint32_t timeoutMs = 5000) const;
    bool WaitForCount(uint32_t message, size_t count, uint32_t timeoutMs = 5000) const;

private:
    bool Record(Notification notification);

    NotifyHandler m_handler;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Notification> m_records;
    bool m_closed = false;
};

}  // namespace kd::platform
