#include "app/bridge/QtNotifySink.h"

namespace kd::app {

QtNotifySink::QtNotifySink(QObject* receiver, platform::NotifyHandler handler)
    : m_queue(std::move(handler)), m_relay(receiver) {
    // An empty drain makes this thread the receiver's, so that its own sends never wait on it.
    m_queue.Drain();
    m_queue.SetWakeCallback(m_relay.Poster([this] { DrainQueued(); }, true));
}

void QtNotifySink::DrainQueued() {
    // Only what is queued now: a sender that keeps posting never holds the event loop, since
    // its later notifications queue the next drain.
    for (size_t n = m_queue.Pending(); n > 0 && m_queue.HandleNext(0); --n) {
    }
}

QtNotifySink::~QtNotifySink() {
    m_queue.Close();
    m_queue.SetWakeCallback({});
    m_relay.Detach();
}

}  // namespace kd::app
