/*
 * Runs a derived class's ThreadProc on a std::thread and tracks it through m_running, m_finished
 * and a condition variable. Start launches Trampoline, which stores the exit code and then sets
 * m_finished under m_mutex. Stop, WaitForEnd and the destructor wait on that flag with a time-out.
 * A thread that outlives Stop stays in m_thread until a later Start, Stop or the destructor joins
 * it.
 */
#include "storage/threads/CMyThread.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "platform/files/DebugLog.h"
#include "platform/system/Clock.h"

namespace kd {

CMyThread::~CMyThread() {
    // Clearing the flag first lets a polling body see the stop before the wait begins.
    m_running.store(false);
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_thread.joinable()) return;
    // Joining its own thread would deadlock, so a destructor called from the body detaches
    // instead.
    if (m_thread.get_id() == std::this_thread::get_id()) {
        m_thread.detach();
        return;
    }
    if (!WaitFinishedLocked(lock, m_stopWaitMs)) {
        // Freeing the object under the body, or waiting for ever, would both be worse.
        char text[160];
        std::snprintf(text, sizeof text, "CMyThread: a thread still runs %u ms after its stop; the process ends\n",
                      m_stopWaitMs);
        platform::DebugOutput("%s", text);
        std::fputs(text, stderr);
        std::abort();
    }
    JoinLocked(lock);
}

void CMyThread::JoinLocked(std::unique_lock<std::mutex>& lock) {
    // The lock is released during the join because Trampoline must take m_mutex to finish. Moving
    // the thread out first means no other caller can join it twice.
    std::thread thread = std::move(m_thread);
    lock.unlock();
    thread.join();
    lock.lock();
}

bool CMyThread::WaitFinishedLocked(std::unique_lock<std::mutex>& lock, uint32_t ms) const {
    return m_cond.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_finished; });
}

bool CMyThread::Start() {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_thread.joinable()) {
        // The start is refused while the old body runs, or when Start is called from inside that
        // body.
        if (!m_finished || m_thread.get_id() == std::this_thread::get_id()) return false;
        JoinLocked(lock);
        if (m_thread.joinable()) return false;  // another start came in meanwhile
    }
    // Both flags are set before the thread exists, so the body sees running as true and
    // IsThreadActive is true at once.
    m_running.store(true);
    m_finished = false;
    try {
        m_thread = std::thread(&CMyThread::Trampoline, this);
    } catch (const std::system_error&) {
        m_running.store(false);
        m_finished = true;
        return false;
    }
    return true;
}

void CMyThread::Trampoline() {
    // The exit code is stored before m_finished is set, so a waiter that wakes reads the final
    // code.
    m_exitCode.store(ThreadProc());
    std::lock_guard<std::mutex> lock(m_mutex);
    m_finished = true;
    m_cond.notify_all();
}

void CMyThread::Stop(uint32_t ms) {
    m_running.store(false);
    std::unique_lock<std::mutex> lock(m_mutex);
    // The time-out is kept for the destructor's last wait.
    m_stopWaitMs = ms;
    if (!m_thread.joinable() || m_thread.get_id() == std::this_thread::get_id()) return;
    if (!WaitFinishedLocked(lock, ms)) {
        platform::DebugOutput("<ASSERT>: someone thread death waiting...\n");
        return;  // kept: joined by a later Start, Stop or the destructor
    }
    JoinLocked(lock);
}

void CMyThread::WaitWhileRunning(uint32_t ms) {
    uint64_t start = platform::MonotonicMs();
    // This polls the flag only, so it can return while the body is still running.
    while (m_running.load()) {
        if (platform::MonotonicMs() - start >= ms) return;
        platform::SleepMs(10);
    }
}

bool CMyThread::WaitForEnd(uint32_t ms) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_thread.joinable()) return true;
    if (m_thread.get_id() == std::this_thread::get_id()) return false;  // the body itself
    return WaitFinishedLocked(lock, ms);
}

bool CMyThread::IsThreadActive() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_thread.joinable() && !m_finished;
}

}  // namespace kd
