// ctest-label: threads
#include "platform/system/NotifySink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "fixtures/WaitFor.h"

namespace kd::platform {
namespace {

struct Sample {
    int32_t time;
    double value;
};

// A gate the receiver's handler waits at until the test opens it.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool reached = false, open = false;
    void Arrive() {
        std::unique_lock<std::mutex> lock(m);
        reached = true;
        cv.notify_all();
        cv.wait(lock, [&] { return open; });
    }
    void WaitReached() {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return reached; });
    }
    void Open() {
        std::lock_guard<std::mutex> lock(m);
        open = true;
        cv.notify_all();
    }
};

TEST(NotifySink, PayloadIsACopyMadeAtPostTimeAndOrderIsKeptPerSender) {
    std::vector<Notification> got;
    std::mutex gotMutex;
    QueuedNotifySink sink([&](const Notification& n) {
        std::lock_guard<std::mutex> lock(gotMutex);
        got.push_back(n);
    });
    // The sender reuses its buffer right after each post.
    Sample buffer{};
    for (int i = 0; i < 3; ++i) {
        buffer = Sample{i, i * 1.5};
        ASSERT_TRUE(sink.Post(Notification::WithRecord(8031, &buffer, buffer)));
    }
    buffer = Sample{-1, -1};
    // Two more senders post concurrently; a receiver thread drains.
    auto sender = [&](uint32_t message) {
        for (int i = 0; i < 200; ++i) {
            Notification n;
            n.message = message;
            n.value = i;
            sink.Post(std::move(n));
        }
    };
    std::atomic<bool> done{false};
    std::thread receiver([&] {
        while (!done.load() || sink.Pending() > 0) sink.HandleNext(5);
    });
    std::thread a(sender, 8037), b(sender, 8038);
    a.join();
    b.join();
    done.store(true);
    receiver.join();

    ASSERT_EQ(got.size(), 403u);
    for (int i = 0; i < 3; ++i) {
        Sample s{};
        ASSERT_TRUE(got[i].Record(&s));
        EXPECT_EQ(s.time, i);
        EXPECT_EQ(s.value, i * 1.5);
    }
    int64_t next37 = 0, next38 = 0;
    for (size_t i = 3; i < got.size(); ++i) {
        int64_t& next = got[i].message == 8037 ? next37 : next38;
        EXPECT_EQ(got[i].value, next++) << "message " << got[i].message;
    }
    EXPECT_EQ(next37, 200);
    EXPECT_EQ(next38, 200);
}

TEST(NotifySink, ArrayPayloadAndRecordOfTheWrongSize) {
    const int16_t samples[4] = {1, -2, 3, -4};
    Notification n = Notification::WithArray(8035, nullptr, samples, 4);
    EXPECT_EQ(n.payload.size(), 8u);
    EXPECT_EQ(n.Array<int16_t>(), (std::vector<int16_t>{1, -2, 3, -4}));
    Sample s{7, 7};
    EXPECT_FALSE(n.Record(&s));
    EXPECT_EQ(s.time, 7);
    EXPECT_TRUE(Notification::WithArray<int16_t>(8035, nullptr, nullptr, 4).payload.empty());
}

TEST(NotifySink, SendReturnsOnlyOnceTheReceiverHasHandledIt) {
    Gate gate;
    std::atomic<bool> handlerFinished{false};
    QueuedNotifySink sink([&](const Notification& n) {
        if (n.message == 8026) {
            gate.Arrive();
            handlerFinished.store(true);
        }
    });
    sink.Post(Notification{8025, nullptr, 0, {}});  // queued before: handled first
    std::thread receiver([&] {
        while (!sink.IsClosed()) sink.HandleNext(5);
    });
    std::atomic<bool> returned{false};
    auto result = std::async(std::launch::async, [&] {
        SendResult r = sink.Send(Notification{8026, nullptr, 0, {}});
        returned.store(true);
        return r;
    });
    gate.WaitReached();  // the receiver is inside the handler
    EXPECT_FALSE(returned.load());
    gate.Open();
    EXPECT_EQ(result.get(), SendResult::Handled);
    EXPECT_TRUE(handlerFinished.load());
    sink.Close();
    receiver.join();
}

TEST(NotifySink, SendGivesUpWhenTheSenderIsStoppedOrTheSinkCloses) {
    QueuedNotifySink sink([](const Notification&) {});  // nobody drains it
    std::atomic<bool> stop{false};
    auto stopped = std::async(std::launch::async, [&] {
        return sink.Send(Notification{8026, nullptr, 0, {}}, [&] { return stop.load(); });
    });
    EXPECT_TRUE(kd::test::WaitFor([&] { return sink.Pending() == 1; }));
    stop.store(true);
    EXPECT_EQ(stopped.get(), SendResult::Stopped);

    auto closed = std::async(std::launch::async, [&] { return sink.Send(Notification{8026, nullptr, 0, {}}); });
    EXPECT_TRUE(kd::test::WaitFor([&] { return sink.Pending() == 2; }));
    sink.Close();
    EXPECT_EQ(closed.get(), SendResult::Closed);
    EXPECT_EQ(sink.Pending(), 0u);

    EXPECT_FALSE(sink.Post(Notification{8025, nullptr, 0, {}}));
    EXPECT_EQ(sink.Send(Notification{8026, nullptr, 0, {}}), SendResult::Closed);
}

TEST(NotifySink, ASendOnTheReceiversThreadIsHandledInOrderWithoutWaiting) {
    std::vector<uint32_t> order;
    QueuedNotifySink sink([&](const Notification& n) { order.push_back(n.message); });
    sink.Drain();  // this thread is the receiver
    sink.Post(Notification{8037, nullptr, 0, {}});
    EXPECT_EQ(sink.Send(Notification{8026, nullptr, 0, {}}), SendResult::Handled);
    EXPECT_EQ(order, (std::vector<uint32_t>{8037, 8026}));
}

// A handler that runs a nested loop (a modal prompt) while a thread posts and sends: the loop's
// drains hand out nothing (and hold no lock the thread needs), a send of the receiver's own is
// handled right there, and once the handler returns the receiver is woken again and the rest
// follows in order, each once, the waiting sender answered.
TEST(NotifySink, AHandlersNestedLoopHandlesNothingAndTheRestFollowsIt) {
    std::vector<int64_t> order, inside;
    bool inHandler = false;
    std::atomic<int> wakes{0};
    QueuedNotifySink* self = nullptr;
    std::thread engine;
    std::future<SendResult> sent;
    // The sender polls its stop test until its send is handled, after the handler has returned:
    // what the test reads lives as long as the test.
    std::promise<void> queued;
    std::once_flag once;
    QueuedNotifySink sink([&](const Notification& n) {
        if (inHandler) inside.push_back(n.value);
        order.push_back(n.value);
        if (n.value != 1) return;
        inHandler = true;
        std::packaged_task<SendResult()> send([&] {
            self->Post(Notification{8027, nullptr, 2, {}});
            return self->Send(Notification{8026, nullptr, 3, {}}, [&] {
                std::call_once(once, [&] { queued.set_value(); });
                return false;
            });
        });
        sent = send.get_future();
        engine = std::thread(std::move(send));
        queued.get_future().wait();  // both queued, their wakes called
        EXPECT_EQ(self->Drain(), 0u);
        EXPECT_FALSE(self->HandleNext(0));
        EXPECT_EQ(self->Send(Notification{8026, nullptr, 4, {}}), SendResult::Handled);
        EXPECT_EQ(wakes.load(), 3);
        inHandler = false;
    });
    self = &sink;
    sink.SetWakeCallback([&] { wakes.fetch_add(1); });
    sink.Post(Notification{8025, nullptr, 1, {}});
    EXPECT_EQ(sink.Drain(), 3u);
    engine.join();
    EXPECT_EQ(sent.get(), SendResult::Handled);
    EXPECT_EQ(order, (std::vector<int64_t>{1, 4, 2, 3}));
    EXPECT_EQ(inside, std::vector<int64_t>{4});
    EXPECT_EQ(wakes.load(), 4);  // the one after the handler, for what waited
}

TEST(NotifySink, WakeCallbackLetsAnEventLoopDrain) {
    std::vector<int64_t> values;
    QueuedNotifySink sink([&](const Notification& n) { values.push_back(n.value); });
    std::atomic<int> wakes{0};
    sink.SetWakeCallback([&] { wakes.fetch_add(1); });
    for (int i = 0; i < 3; ++i) sink.Post(Notification{8027, nullptr, i, {}});
    EXPECT_EQ(wakes.load(), 3);
    EXPECT_EQ(sink.Drain(), 3u);
    EXPECT_EQ(values, (std::vector<int64_t>{0, 1, 2}));
}

TEST(RecordingNotifySink, RecordsInOrderAndWaitsForACount) {
    std::vector<uint32_t> seen;
    RecordingNotifySink sink([&](const Notification& n) { seen.push_back(n.message); });
    std::thread t([&] {
        for (int i = 0; i < 5; ++i) sink.Post(Notification{8027, nullptr, i, {}});
        sink.Send(Notification{8026, nullptr, 0, {}});
    });
    EXPECT_TRUE(sink.WaitForCount(8026, 1));
    t.join();
    EXPECT_EQ(sink.Count(8027), 5u);
    EXPECT_EQ(sink.Messages().back(), 8026u);
    EXPECT_EQ(seen.size(), 6u);
    sink.Close();
    EXPECT_FALSE(sink.Post(Notification{8027, nullptr, 0, {}}));
    EXPECT_EQ(sink.Send(Notification{8026, nullptr, 0, {}}), SendResult::Closed);
    EXPECT_EQ(sink.Notifications().size(), 6u);
}

}  // namespace
}  // namespace kd::platform
