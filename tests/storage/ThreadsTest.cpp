// ctest-label: threads
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "fixtures/TempDir.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "storage/CMyThread.h"
#include "storage/EventMutex.h"
#include "storage/MoxThread.h"

namespace kd {
namespace {

// Sets a flag first, then runs until asked to stop (or returns at once when told to).
class Worker : public MoxThread<Worker> {
public:
    // Stopping in the derived destructor ends the body before the fields it writes are destroyed.
    ~Worker() override { StopAndWait(); }
    std::atomic<int> runs{0};
    std::atomic<bool> sawStop{false};
    bool returnAtOnce = false;

protected:
    int ThreadFunction() override {
        runs++;
        if (returnAtOnce) return 0;
        while (!IsStopRequested()) platform::SleepMs(1);
        sawStop = true;
        return 0;
    }
};

// After Start returns, state 1 and IsAlive already hold. A second Start on the live thread returns
// true without a second run, since runs stays 1. After StopAndWait, the state is 2.
TEST(MoxThread, StartReturnsOnceTheBodyRunsAndDoesNotStartALiveThreadTwice) {
    Worker w;
    ASSERT_TRUE(w.Start());
    EXPECT_EQ(w.GetState(), 1);
    EXPECT_TRUE(w.IsAlive());
    EXPECT_TRUE(w.Start());
    w.StopAndWait();
    EXPECT_TRUE(w.sawStop);
    EXPECT_EQ(w.runs, 1);
    EXPECT_FALSE(w.IsAlive());
    EXPECT_EQ(w.GetState(), 2);
}

TEST(MoxThread, ABodyThatReturnsAtOnceFinishesAndCanRunAgain) {
    Worker w;
    w.returnAtOnce = true;
    ASSERT_TRUE(w.Start());
    while (w.IsAlive()) platform::SleepMs(1);
    EXPECT_EQ(w.GetState(), 2);
    ASSERT_TRUE(w.Start());
    while (w.IsAlive()) platform::SleepMs(1);
    EXPECT_EQ(w.runs, 2);
}

TEST(MoxThread, AStopAskedForRightAfterAStartIsHonoured) {
    for (int i = 0; i < 50; ++i) {
        Worker w;
        // StartNoWait does not wait for the body, so the stop may come before the body begins; 50
        // rounds give that race room to show.
        ASSERT_TRUE(w.StartNoWait());
        w.StopAndWait();  // must neither hang nor return before the body has ended
        EXPECT_FALSE(w.IsAlive());
        EXPECT_EQ(w.runs, 1);
        EXPECT_TRUE(w.sawStop);
    }
}

std::atomic<int> g_exitArg{0};
// The callback stores its argument, so the test can see that it ran with 42.
void OnExit(int32_t arg) { g_exitArg = arg; }

TEST(MoxThread, ExitCallbackRunsAfterTheBody) {
    Worker w;
    w.returnAtOnce = true;
    w.SetExitCallback(42, &OnExit);
    ASSERT_TRUE(w.Start());
    w.StopAndWait();
    EXPECT_EQ(g_exitArg, 42);
}

// A body that touches nothing of a derived class, so the base destructor may end it.
std::atomic<bool> g_inBody{false};
// MoxThread<int> is used without derived state, so deleting it while it is alive exercises only
// the base destructor's stop and join.
class BaseOnlyWorker : public MoxThread<int> {
protected:
    int ThreadFunction() override {
        g_inBody = true;
        while (!IsStopRequested()) platform::SleepMs(1);
        return 0;
    }
};

TEST(MoxThread, DestroyingALiveThreadReportsItStopsItAndWaits) {
    auto* w = new BaseOnlyWorker;
    ASSERT_TRUE(w->Start());
    while (!g_inBody) platform::SleepMs(1);  // the virtual call has been made
    testing::internal::CaptureStdout();
    delete w;  // returns only once the body has ended
    // The base destructor prints this line to stdout when it finds the thread still alive.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Panic: ~MoxThread() alive \n");
}

class Job : public CMyThread {
public:
    // release is set before the long Stop, so a body told to ignore the stop can still leave its
    // loop and be joined.
    ~Job() override {
        release = true;
        Stop(10000);
    }
    std::atomic<bool> ignoreStop{false};
    std::atomic<bool> release{false};
    std::atomic<int> runs{0};

protected:
    uint32_t ThreadProc() override {
        runs++;
        while (m_running || (ignoreStop && !release)) platform::SleepMs(1);
        return 7;
    }
};

TEST(CMyThread, StopEndsThePollingBody) {
    Job j;
    ASSERT_TRUE(j.Start());
    EXPECT_TRUE(j.IsRunning());
    j.Stop(5000);
    EXPECT_FALSE(j.IsRunning());
    EXPECT_FALSE(j.IsThreadActive());
    EXPECT_EQ(j.ExitCode(), 7u);
    ASSERT_TRUE(j.Start());  // may start again
    j.Stop(5000);
    EXPECT_EQ(j.runs, 2);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(CMyThread, StopTimesOutOnABodyThatDoesNotEndAndTheThreadIsKept) {
    test::TempDir dir;
    // The log opened here is the file that is searched at the end for Stop's timeout message.
    setenv("XDG_STATE_HOME", dir.path().c_str(), 1);
    std::string log = platform::OpenLogFile();
    ASSERT_FALSE(log.empty());
    {
        Job j;
        j.ignoreStop = true;
        ASSERT_TRUE(j.Start());
        uint64_t t0 = platform::MonotonicMs();
        // Stop waits the full 50 ms and returns with the thread still active. A Start over it then
        // fails, and the body does not run a second time.
        j.Stop(50);
        EXPECT_GE(platform::MonotonicMs() - t0, 50u);
        EXPECT_TRUE(j.IsThreadActive());
        EXPECT_FALSE(j.Start()) << "a second body over a live one";
        EXPECT_EQ(j.runs, 1);
    }  // the destructor releases and joins the body
    // The log is closed before its contents are read back.
    platform::CloseLogFile();
    EXPECT_NE(ReadFile(log).find("<ASSERT>: someone thread death waiting...\n"), std::string::npos);
}

TEST(CMyThread, WaitWhileRunningEndsAtItsTimeOut) {
    Job j;
    ASSERT_TRUE(j.Start());
    uint64_t t0 = platform::MonotonicMs();
    // The body does not end by itself, so the wait lasts the whole 30 ms and the thread is still
    // running afterwards.
    j.WaitWhileRunning(30);
    EXPECT_GE(platform::MonotonicMs() - t0, 30u);
    EXPECT_TRUE(j.IsRunning());
}

// Count includes a locker that is blocked: it is 2 while the other thread waits, and it falls to 0
// after the unlock and the end of the other thread's scope.
TEST(EventMutex, ASecondLockerWaitsForTheUnlock) {
    EventMutex m;
    m.Init("");
    m.Lock();
    std::atomic<bool> got{false};
    std::thread other([&] {
        EventMutexLock hold(&m);
        got = true;
    });
    // The second locker has arrived once the count shows it; it must still be waiting.
    while (m.Count() < 2) std::this_thread::yield();
    EXPECT_FALSE(got);
    EXPECT_EQ(m.Count(), 2);
    m.Unlock();
    other.join();
    EXPECT_TRUE(got);
    EXPECT_EQ(m.Count(), 0);
    {
        EventMutexLock again(&m);  // free again after the holder's scope
        // An EventMutexLock built from a null pointer neither blocks nor fails here.
        EventMutexLock none(nullptr);
    }
    m.Destroy();
}

// Without Init, Lock and Unlock each print an error line and return instead of blocking.
TEST(EventMutex, UseBeforeInitIsReportedAndDoesNotBlock) {
    EventMutex m;
    testing::internal::CaptureStdout();
    m.Lock();
    m.Unlock();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "mutex lock error \nmutex unlock error \n");
}

}  // namespace
}  // namespace kd
