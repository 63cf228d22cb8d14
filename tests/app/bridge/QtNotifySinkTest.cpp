// The Qt backend of the notify sink: notifications from engine threads handled on the
// user-interface thread in posting order with owned payloads, held back while a handler runs a
// nested loop; the blocking send answered by the handler, or let go when the sender stops or the
// sink closes.
#include <atomic>
#include <thread>

#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/WidgetTestKit.h"
#include "app/bridge/QtNotifySink.h"
#include "fixtures/WaitFor.h"

namespace kd::app {
namespace {

using platform::Notification;
using platform::SendResult;

struct Receiver {
    QObject object;
    std::vector<int64_t> values;
    std::vector<std::vector<uint8_t>> payloads;
    bool offThread = false;
    QtNotifySink sink{&object, [this](const Notification& n) {
                          offThread |= QThread::currentThread() != object.thread();
                          values.push_back(n.value);
                          payloads.push_back(n.payload);
                      }};
};

TEST(QtNotifySink, PostsFromOtherThreadsArriveInOrderOnTheUserInterfaceThread) {
    Receiver r;
    uint8_t record[4] = {1, 2, 3, 4};
    std::thread sender([&] {
        for (int i = 0; i < 500; ++i) {
            Notification n = Notification::WithBytes(8037, nullptr, record, sizeof record);
            n.value = i;
            record[0] = uint8_t(i);  // the sender reuses its buffer at once
            r.sink.Post(std::move(n));
        }
    });
    sender.join();
    EXPECT_TRUE(r.values.empty());  // nothing runs on the sender's thread
    ASSERT_TRUE(test::WaitUntil([&] { return r.values.size() == 500; }));
    for (int i = 0; i < 500; ++i) EXPECT_EQ(r.values[size_t(i)], i);
    EXPECT_FALSE(r.offThread);
    EXPECT_EQ(r.payloads[0], (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(r.payloads[10], (std::vector<uint8_t>{9, 2, 3, 4}));  // the copy made at its post
}

TEST(QtNotifySink, SendWaitsUntilTheHandlerHasRun) {
    Receiver r;
    std::atomic<int> result{-1};
    std::atomic<size_t> seenAtReturn{0};
    std::thread sender([&] {
        Notification first;
        first.value = 1;
        r.sink.Post(std::move(first));
        Notification n;
        n.value = 2;
        result = int(r.sink.Send(std::move(n)));
    });
    ASSERT_TRUE(test::WaitUntil([&] { return result != -1; }));
    sender.join();
    EXPECT_EQ(result, int(SendResult::Handled));
    EXPECT_EQ(r.values, (std::vector<int64_t>{1, 2}));
}

TEST(QtNotifySink, SendIsLetGoWhenTheSenderStopsOrTheSinkCloses) {
    Receiver r;
    // The user-interface thread does not run its loop: only the stop can end the wait.
    std::atomic<bool> stop{false};
    std::atomic<int> stopped{-1};
    std::thread sender([&] { stopped = int(r.sink.Send(Notification{}, [&] { return stop.load(); })); });
    EXPECT_TRUE(test::WaitFor([&] { return r.sink.Pending() == 1; }));
    stop = true;
    sender.join();
    EXPECT_EQ(stopped, int(SendResult::Stopped));

    std::atomic<int> closed{-1};
    std::thread waiting([&] { closed = int(r.sink.Send(Notification{})); });
    EXPECT_TRUE(test::WaitFor([&] { return r.sink.Pending() == 2; }));
    r.sink.Close();
    waiting.join();
    EXPECT_EQ(closed, int(SendResult::Closed));
    EXPECT_FALSE(r.sink.Post(Notification{}));
    test::Flush();
    EXPECT_TRUE(r.values.empty());
}

TEST(QtNotifySink, SendFromTheUserInterfaceThreadIsHandledAtOnce) {
    Receiver r;
    Notification queued;
    queued.value = 1;
    r.sink.Post(std::move(queued));
    Notification now;
    now.value = 2;
    EXPECT_EQ(r.sink.Send(std::move(now)), SendResult::Handled);
    EXPECT_EQ(r.values, (std::vector<int64_t>{1, 2}));  // what was queued first, then this one
}

// A handler that runs a nested event loop (a modal prompt) while an engine thread posts and
// sends: the loop runs the drains they queue, yet nothing is handled inside the handler; once
// it returns, the two follow in order, each once, and the sender is answered.
TEST(QtNotifySink, WhatArrivesDuringAHandlersNestedLoopWaitsForItsEnd) {
    QObject object;
    std::vector<int64_t> order, inside;
    bool inHandler = false;
    std::thread engine;
    std::atomic<bool> queued{false};
    std::atomic<int> sent{-1};
    QtNotifySink* self = nullptr;
    QtNotifySink sink(&object, [&](const Notification& n) {
        if (inHandler) inside.push_back(n.value);
        order.push_back(n.value);
        if (n.value != 1) return;
        inHandler = true;
        engine = std::thread([&] {
            Notification two;
            two.value = 2;
            self->Post(std::move(two));
            Notification three;
            three.value = 3;
            sent = int(self->Send(std::move(three), [&] {
                queued = true;  // polled once it is queued and its wake has been called
                return false;
            }));
        });
        // The prompt's loop ends once both are queued and the drains they asked for have run.
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (!queued) return;
            poll.stop();
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        poll.start(1);
        loop.exec();
        EXPECT_EQ(self->Pending(), 2u);
        inHandler = false;
    });
    self = &sink;
    Notification one;
    one.value = 1;
    sink.Post(std::move(one));
    ASSERT_TRUE(test::WaitUntil([&] { return order.size() == 3; }));
    engine.join();
    EXPECT_EQ(order, (std::vector<int64_t>{1, 2, 3}));
    EXPECT_TRUE(inside.empty());
    EXPECT_EQ(sent, int(SendResult::Handled));
    test::Flush();
    EXPECT_EQ(order.size(), 3u);
}

// The receiver outlives the sink, so the drains queued for the sink are still delivered to it;
// they must find the sink gone (a touch of it is a use after free for the sanitizer build).
TEST(QtNotifySink, SinkGoneWhileAThreadStillPostsIsNeverTouched) {
    QObject receiver;
    int handled = 0;  // outlives the sink
    auto sink = std::make_unique<QtNotifySink>(&receiver, [&](const Notification&) { ++handled; });
    std::atomic<bool> go{true};
    std::atomic<int> posts{0}, dropped{0};
    QtNotifySink* target = sink.get();
    std::thread sender([&] {
        while (go) {
            if (!target->Post(Notification{})) ++dropped;
            ++posts;
        }
    });
    const bool handling = test::WaitUntil([&] { return handled > 100; });
    // Posts the event loop has not seen: their drain is queued when the sink goes.
    const int seen = posts;
    const bool queued = test::WaitFor([&] { return posts > seen + 10 && sink->Pending() > 0; });
    sink->Close();  // the window closes the sink first; late posts are dropped
    EXPECT_EQ(sink->Pending(), 0u);
    EXPECT_TRUE(test::WaitFor([&] { return dropped > 0; }));
    go = false;
    sender.join();
    ASSERT_TRUE(handling);
    ASSERT_TRUE(queued);
    const int handledAtClose = handled;
    sink.reset();
    test::Flush();
    EXPECT_EQ(handled, handledAtClose);
}

}  // namespace
}  // namespace kd::app
