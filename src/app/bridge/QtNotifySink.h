#pragma once
// The notify sink of the windows: the engine's notifications are queued in posting order and
// handled one at a time on the user-interface thread, from its event loop (the queue's wake
// callback queues a drain onto that thread). A handler that opens a modal prompt holds back the
// notifications that arrive meanwhile: the prompt's loop handles none of them, and they follow
// once the handler has returned. Payloads are the owned copies the notifications carry. A send
// from an engine thread waits until the handler has run, until the sink is closed (the window's
// shutdown closes it first) or until the sender's stop test says stop; a send from the
// user-interface thread itself is handled at once.
#include "app/bridge/UiThreadRelay.h"
#include "platform/system/NotifySink.h"

class QObject;

namespace kd::app {

class QtNotifySink : public platform::NotifySink {
public:
    // Built on the user-interface thread; handler runs there, in the receiver's event loop.
    QtNotifySink(QObject* receiver, platform::NotifyHandler handler);
    ~QtNotifySink() override;

    bool Post(platform::Notification notification) override { return m_queue.Post(std::move(notification)); }
    platform::SendResult Send(platform::Notification notification,
                              const platform::StopTest& stopRequested = {}) override {
        return m_queue.Send(std::move(notification), stopRequested);
    }
    void Close() override { m_queue.Close(); }
    bool IsClosed() const override { return m_queue.IsClosed(); }

    size_t Pending() const { return m_queue.Pending(); }

private:
    void DrainQueued();

    platform::QueuedNotifySink m_queue;
    UiThreadRelay m_relay;
};

}  // namespace kd::app
