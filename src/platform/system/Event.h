#pragma once
// The platform's event object: manual-reset (stays signalled until Reset) or auto-reset (one
// waiter is let through per Set and the event resets itself).
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kd::platform {

class Event {
public:
    explicit Event(bool manualReset, bool signalled = false) : m_manual(manualReset), m_signalled(signalled) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // Waits without a time limit.
    void Wait();
    // Waits at most ms milliseconds; true when the event was signalled (and, auto-reset, taken).
    bool WaitFor(uint32_t ms);
    bool IsSignalled() const;

private:
    const bool m_manual;
    bool m_signalled;
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
};

}  // namespace kd::platform
