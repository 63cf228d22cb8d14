// ctest-label: threads
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "fixtures/TempDir.h"
#include "fixtures/WaitFor.h"
#include "platform/files/DebugLog.h"
#include "platform/system/Clock.h"
#include "storage/threads/CMyThread.h"
#include "storage/threads/EventMutex.h"
#include "storage/threads/MoxThread.h"

namespace kd {
namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs what, with the debug log open, and returns what it wrote to the log, checking that it
// wrote nothing to standard output (kdtool's JSON channel).
template <class Fn>
std::string DebugTextOf(Fn what) {
    test::TempDir dir;
    setenv("XDG_STATE_HOME", dir.path().c_str(), 1);
    std::string log = platform::OpenLogFile();
    EXPECT_FALSE(log.empty());
    testing::internal::CaptureStdout();
    what();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    platform::CloseLogFile();
    return ReadFile(log);
}

// Sets a flag first, then runs until asked to stop (or returns at once when told to).
class Worker : public MoxThread<Worker> {
public:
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
    ASSERT_TRUE(test::WaitFor([&] { return !w.IsAlive(); }));
    EXPECT_EQ(w.GetState(), 2);
    ASSERT_TRUE(w.Start());
    ASSERT_TRUE(test::WaitFor([&] { return !w.IsAlive(); }));
    EXPECT_EQ(w.runs, 2);
}

TEST(MoxThread, AStopAskedForRightAfterAStartIsHonoured) {
    for (int i = 0; i < 50; ++i) {
        Worker w;
        ASSERT_TRUE(w.StartNoWait());
        w.StopAndWait();  // must neither hang nor return before the body has ended
        EXPECT_FALSE(w.IsAlive());
        EXPECT_EQ(w.runs, 1);
        EXPECT_TRUE(w.sawStop);
    }
}

std::atomic<int> g_exitArg{0};
void OnExit(int32_t arg) { g_exitArg = arg; }

TEST(MoxThread, ExitCallbackRunsAfterTheBody) {
    Worker w;
    w.returnAtOnce = true;
    w.SetExitCallback(42, &OnExit);
    ASSERT_TRUE(w.Start());
    w.StopAndWait();
    EXPECT_EQ(g_exitArg, 42);
}

// A body that waits for something another thread sets: its waits end on Wake and on a stop,
// never on their bound (30 s here; the test's own waits give up after 10).
class Waiter : public MoxThread<Waiter> {
public:
    ~Waiter() override { StopAndWait(); }
    std::atomic<int> wakes{0};
    std::atomic<bool> waiting{false};
    std::atomic<bool> stoppedWaiting{false};

protected:
    int ThreadFunction() override {
        for (;;) {
            waiting = true;
            if (!WaitForWake(30000)) break;
            waiting = false;
            ++wakes;
        }
        stoppedWaiting = true;
        return 0;
    }
};

TEST(MoxThread, AWaitForWakeEndsOnEachWakeAndOnAStop) {
    Waiter w;
    ASSERT_TRUE(w.Start());
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(test::WaitFor([&] { return w.waiting.load(); }));
        w.Wake();
        ASSERT_TRUE(test::WaitFor([&] { return w.wakes.load() >= i; })) << "wake " << i;
    }
    ASSERT_TRUE(test::WaitFor([&] { return w.waiting.load(); }));
    w.RequestStop();
    EXPECT_TRUE(test::WaitFor([&] { return w.stoppedWaiting.load(); })) << "the stop did not end the wait";
    w.StopAndWait();
    EXPECT_FALSE(w.IsAlive());
}

// A sleep of the body that a stop cuts short.
class Sleeper : public MoxThread<Sleeper> {
public:
    ~Sleeper() override { StopAndWait(); }
    std::atomic<bool> asleep{false};
    std::atomic<int> result{-1};

protected:
    int ThreadFunction() override {
        asleep = true;
        result = SleepUnlessStopped(30000) ? 1 : 0;
        return 0;
    }
};

TEST(MoxThread, SleepUnlessStoppedSleepsThroughAWakeAndEndsOnAStop) {
    Sleeper s;
    ASSERT_TRUE(s.Start());
    ASSERT_TRUE(test::WaitFor([&] { return s.asleep.load(); }));
    s.Wake();  // not a stop: the sleep goes on
    std::thread stopper([&] { s.StopAndWait(); });
    EXPECT_TRUE(test::WaitFor([&] { return s.result.load() != -1; })) << "the stop did not end the sleep";
    stopper.join();
    EXPECT_EQ(s.result.load(), 0);
}

// A body that touches nothing of a derived class, so the base destructor may end it.
std::atomic<bool> g_inBody{false};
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
    ASSERT_TRUE(test::WaitFor([] { return g_inBody.load(); }));  // the virtual call has been made
    std::string log = DebugTextOf([&] { delete w; });            // returns only once the body has ended
    EXPECT_NE(log.find("Panic: ~MoxThread() alive \n"), std::string::npos) << log;
}

// An owner whose exit callback destroys it: the thread must not touch the object afterwards
// (AddressSanitizer and ThreadSanitizer watch that).
class SelfDestroying : public MoxThread<SelfDestroying> {
public:
    static SelfDestroying* instance;
    static std::atomic<bool> gone;
    static void Destroy(int32_t) {
        delete instance;
        gone = true;
    }

protected:
    int ThreadFunction() override { return 0; }
};
SelfDestroying* SelfDestroying::instance = nullptr;
std::atomic<bool> SelfDestroying::gone{false};

TEST(MoxThread, AnExitCallbackMayDestroyTheObject) {
    SelfDestroying::instance = new SelfDestroying;
    SelfDestroying::instance->SetExitCallback(0, &SelfDestroying::Destroy);
    ASSERT_TRUE(SelfDestroying::instance->StartNoWait());
    EXPECT_TRUE(test::WaitFor([] { return SelfDestroying::gone.load(); }));
}

class Job : public CMyThread {
public:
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

TEST(CMyThread, StopTimesOutOnABodyThatDoesNotEndAndTheThreadIsKept) {
    std::string log = DebugTextOf([] {
        Job j;
        j.ignoreStop = true;
        ASSERT_TRUE(j.Start());
        uint64_t t0 = platform::MonotonicMs();
        j.Stop(50);
        EXPECT_GE(platform::MonotonicMs() - t0, 50u);
        EXPECT_TRUE(j.IsThreadActive());
        EXPECT_FALSE(j.Start()) << "a second body over a live one";
        EXPECT_EQ(j.runs, 1);
    });  // the destructor releases and joins the body
    EXPECT_NE(log.find("<ASSERT>: someone thread death waiting...\n"), std::string::npos);
}

// A body that never ends: the destructor waits once more as long as the last Stop, then ends
// the process with a report rather than free the object under the body or wait for ever.
class Stuck : public CMyThread {
public:
    ~Stuck() override { Stop(30); }

protected:
    uint32_t ThreadProc() override {
        for (;;) platform::SleepMs(5);
    }
};

TEST(CMyThreadDeathTest, ABodyThatNeverEndsEndsTheProcessAtDestructionWithAReport) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the body outlives its derived part by design here: ThreadSanitizer reports that itself";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Stuck s;
            s.Start();
        },
        "a thread still runs 30 ms after its stop");
}

TEST(CMyThread, WaitForEndWakesAtTheBodysEndAndIsBoundedOtherwise) {
    Job j;
    EXPECT_TRUE(j.WaitForEnd(0)) << "no thread";
    j.ignoreStop = true;
    ASSERT_TRUE(j.Start());
    uint64_t t0 = platform::MonotonicMs();
    EXPECT_FALSE(j.WaitForEnd(30)) << "a body that goes on";
    EXPECT_GE(platform::MonotonicMs() - t0, 30u);
    // Released while waited for: the wait ends with the body, far before its bound.
    std::thread releaser([&] { j.release = true; });
    t0 = platform::MonotonicMs();
    j.Stop(0);
    EXPECT_TRUE(j.WaitForEnd(60000));
    EXPECT_LT(platform::MonotonicMs() - t0, 30000u);
    releaser.join();
    EXPECT_EQ(j.ExitCode(), 7u);
}

TEST(CMyThread, WaitWhileRunningEndsAtItsTimeOut) {
    Job j;
    ASSERT_TRUE(j.Start());
    uint64_t t0 = platform::MonotonicMs();
    j.WaitWhileRunning(30);
    EXPECT_GE(platform::MonotonicMs() - t0, 30u);
    EXPECT_TRUE(j.IsRunning());
}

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
    EXPECT_TRUE(test::WaitFor([&] { return m.Count() >= 2; }));
    EXPECT_FALSE(got);
    EXPECT_EQ(m.Count(), 2);
    m.Unlock();
    other.join();
    EXPECT_TRUE(got);
    EXPECT_EQ(m.Count(), 0);
    {
        EventMutexLock again(&m);  // free again after the holder's scope
        EventMutexLock none(nullptr);
    }
    m.Destroy();
}

TEST(EventMutex, UseBeforeInitIsReportedAndDoesNotBlock) {
    EventMutex m;
    std::string log = DebugTextOf([&] {
        m.Lock();
        m.Unlock();
    });
    EXPECT_NE(log.find("mutex lock error \nmutex unlock error \n"), std::string::npos) << log;
}

}  // namespace
}  // namespace kd
