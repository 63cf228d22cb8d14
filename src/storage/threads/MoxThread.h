#pragma once
// Worker-thread base: a class derives from MoxThread<T> (T is the class itself, or a tag type
// when one class needs several threads) and overrides ThreadFunction, the thread's body. The body
// polls IsStopRequested(); the owner ends the thread with StopAndWait(). A body that waits for
// something another thread does waits in WaitForWake, which that thread ends with Wake (and
// every stop request ends too), instead of sleeping in small steps.
//
// Owners must stop the thread in their own destructor: the base destructor runs after the
// derived part (which the body uses) is gone, so it only reports a live thread and joins it as a
// last resort.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

#include <condition_variable>

#include "platform/files/DebugLog.h"
#include "platform/system/Clock.h"
#include "platform/system/Event.h"

namespace kd {

template <typename T>
class MoxThread {
public:
    using ExitFn = void (*)(int32_t);

    MoxThread() = default;
    MoxThread(const MoxThread&) = delete;
    MoxThread& operator=(const MoxThread&) = delete;

    virtual ~MoxThread() {
        std::lock_guard<std::mutex> lock(m_control);
        if (m_alive.load()) {
            platform::DebugOutput("Panic: ~MoxThread() alive \n");
            m_stop.store(1);
            m_wake.Set();
        }
        if (m_thread.joinable()) {
            if (m_thread.get_id() == std::this_thread::get_id()) {
                m_thread.detach();
            } else {
                m_thread.join();
            }
        }
    }

    // Starts the body and returns once it has begun (or already finished). A thread that is alive
    // is left as it is (true). False when no thread could be made.
    bool Start() {
        int launched = Launch();
        if (launched < 0) return false;
        if (launched > 0) {
            std::unique_lock<std::mutex> lock(m_startMutex);
            m_started.wait(lock, [this] { return m_state.load() != 0; });
        }
        return true;
    }

    // As Start, without waiting for the body to begin.
    bool StartNoWait() { return Launch() >= 0; }

    // Asks the body to end (it polls IsStopRequested) and ends its WaitForWake.
    void RequestStop() {
        m_stop.store(1);
        m_wake.Set();
    }

    // Ends the body's current (or next) WaitForWake early: something it waits for has changed.
    // Any thread may call it.
    void Wake() { m_wake.Set(); }
    // The event Wake sets, for a wait that watches other sources too (a tick-source wait).
    platform::Event* WakeEvent() { return &m_wake; }

    // The owner's stop: asks the body to end and waits until it has. From the thread itself it
    // only asks.
    void StopAndWait() {
        std::lock_guard<std::mutex> lock(m_control);
        m_stop.store(1);
        m_wake.Set();
        if (!m_thread.joinable()) return;
        if (m_thread.get_id() == std::this_thread::get_id()) return;
        m_thread.join();
    }

    bool IsStopRequested() const { return m_stop.load() != 0; }
    bool IsAlive() const { return m_alive.load() != 0; }
    // 0 not started (or starting), 1 running, 2 finished.
    int32_t GetState() const { return m_state.load(); }

    void SetExitCallback(int32_t arg, ExitFn fn) {
        std::lock_guard<std::mutex> lock(m_exitMutex);
        m_exitArg = arg;
        m_exitFn = fn;
    }

    // For the body: waits until Wake, a stop request or ms milliseconds have passed (a Wake
    // before the wait began ends it at once); false when a stop was requested.
    bool WaitForWake(uint32_t ms) {
        if (IsStopRequested()) return false;
        m_wake.WaitFor(ms);
        return !IsStopRequested();
    }
    // For the body: sleeps ms milliseconds unless a stop is requested first (false then).
    bool SleepUnlessStopped(uint32_t ms) {
        const uint64_t until = platform::MonotonicMs() + ms;
        for (;;) {
            if (IsStopRequested()) return false;
            const uint64_t now = platform::MonotonicMs();
            if (now >= until) return true;
            m_wake.WaitFor(static_cast<uint32_t>(until - now));
        }
    }

protected:
    virtual int ThreadFunction() = 0;

private:
    // Makes the thread: 1 made, 0 one was alive already, -1 failed.
    int Launch() {
        std::lock_guard<std::mutex> lock(m_control);
        if (m_alive.load()) return 0;
        m_state.store(0);
        if (m_thread.joinable()) {
            if (m_thread.get_id() == std::this_thread::get_id()) return -1;
            m_thread.join();  // the old body has finished (alive is 0)
        }
        // Cleared here rather than on the new thread, so a stop asked for right after the start
        // is not lost; alive is set before the thread exists, so that stop also waits for it.
        m_stop.store(0);
        m_wake.Reset();
        m_alive.store(1);
        try {
            m_thread = std::thread(&MoxThread::threadFunc, this);
        } catch (const std::system_error&) {
            m_alive.store(0);
            return -1;
        }
        return 1;
    }

    static int threadFunc(MoxThread* self) {
        {
            std::lock_guard<std::mutex> lock(self->m_startMutex);
            self->m_state.store(1);
        }
        self->m_started.notify_all();
        self->ThreadFunction();
        ExitFn fn;
        int32_t arg;
        {
            std::lock_guard<std::mutex> lock(self->m_exitMutex);
            fn = self->m_exitFn;
            arg = self->m_exitArg;
        }
        // The object is not touched after the exit callback: it may destroy it.
        self->m_state.store(2);
        self->m_alive.store(0);
        if (fn) fn(arg);
        platform::SleepMs(1);
        return 0;
    }

    std::mutex m_control;  // guards m_thread (never taken by the thread itself)
    std::thread m_thread;
    std::mutex m_exitMutex;
    std::atomic<int32_t> m_state{0};
    std::atomic<uint8_t> m_stop{0};
    int32_t m_exitArg = 0;
    ExitFn m_exitFn = nullptr;
    std::atomic<uint8_t> m_alive{0};
    std::mutex m_startMutex;  // the state's first change, for Start's wait
    std::condition_variable m_started;
    platform::Event m_wake{false};  // auto-reset: one wait ended per Wake
};

}  // namespace kd
