#pragma once
// Second worker-thread base: the body (ThreadProc) polls m_running; Stop clears it and waits for
// the thread with a time-out. A thread that outlives the time-out is kept: a later Start refuses
// while it runs, and the destructor waits for it once more as long as the last Stop did (10 s
// when there was none). A body still running then ends the process with a report, since the
// object cannot be freed under it. Derived classes stop the thread in their own destructor (the
// body uses their members).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace kd {

class CMyThread {
public:
    CMyThread() = default;
    CMyThread(const CMyThread&) = delete;
    CMyThread& operator=(const CMyThread&) = delete;
    virtual ~CMyThread();

    // running := 1 and starts the body. False when no thread was made, or when the body of an
    // earlier start is still running.
    virtual bool Start();
    // running := 0; waits at most ms for the body to end (logged when it does not).
    virtual void Stop(uint32_t ms);
    // Returns when running is 0 or ms have passed (checked every 10 ms).
    virtual void WaitWhileRunning(uint32_t ms);
    // Waits at most ms for the body to return (woken when it does); true when no body runs.
    bool WaitForEnd(uint32_t ms) const;

    bool IsRunning() const { return m_running.load(); }
    // Whether a thread exists whose body has not returned yet.
    bool IsThreadActive() const;
    uint32_t ExitCode() const { return m_exitCode.load(); }

protected:
    // The body; its result is the thread's exit code.
    virtual uint32_t ThreadProc() = 0;

    std::atomic<bool> m_running{false};

private:
    void Trampoline();
    void JoinLocked(std::unique_lock<std::mutex>& lock);
    // Under the lock: waits at most ms for the body to return; whether it has.
    bool WaitFinishedLocked(std::unique_lock<std::mutex>& lock, uint32_t ms) const;

    mutable std::mutex m_mutex;  // guards m_thread and m_finished
    mutable std::condition_variable m_cond;
    std::thread m_thread;
    bool m_finished = true;
    std::atomic<uint32_t> m_exitCode{0};
    uint32_t m_stopWaitMs = 10000;  // the last Stop's time-out
};

}  // namespace kd
