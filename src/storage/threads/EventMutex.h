#pragma once
// A binary lock made of an auto-reset event (signalled = free). Not re-entrant: a thread that
// locks it twice waits for ever. Any thread may unlock it.
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/system/Event.h"

namespace kd {

class EventMutex {
public:
    EventMutex() = default;
    EventMutex(const EventMutex&) = delete;
    EventMutex& operator=(const EventMutex&) = delete;
    ~EventMutex() = default;

    void Init(const char* name);
    void Destroy();
    void Lock();
    void Unlock();

    // +1 per Lock call (before waiting), -1 per Unlock; for inspection only.
    int32_t Count() const { return m_count.load(); }
    const char* Name() const { return m_name; }

private:
    std::unique_ptr<platform::Event> m_event;
    char m_name[64] = {};
    std::atomic<int32_t> m_count{0};
};

// Locks the mutex (when non-null) for its own lifetime.
class EventMutexLock {
public:
    explicit EventMutexLock(EventMutex* mutex) : m_mutex(mutex) {
        if (m_mutex) m_mutex->Lock();
    }
    ~EventMutexLock() {
        if (m_mutex) m_mutex->Unlock();
    }
    EventMutexLock(const EventMutexLock&) = delete;
    EventMutexLock& operator=(const EventMutexLock&) = delete;

private:
    EventMutex* m_mutex;
};

}  // namespace kd
