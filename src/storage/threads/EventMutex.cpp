/*
 * Implements EventMutex on a platform event: Lock waits on the event and Unlock sets it. Init must
 * come before use, and after Destroy both calls only report.
 */
#include "storage/threads/EventMutex.h"

#include <cstring>

#include "platform/files/DebugLog.h"

namespace kd {
namespace {

void Report(const char* text) { platform::DebugOutput("%s", text); }

}  // namespace

void EventMutex::Init(const char* name) {
    m_event = std::make_unique<platform::Event>(false, true);
    m_count.store(0);
    std::memset(m_name, 0, sizeof m_name);
    // Copying at most 63 bytes keeps the terminating zero, so longer names are cut.
    if (name) std::strncpy(m_name, name, sizeof m_name - 1);
}

void EventMutex::Destroy() { m_event.reset(); }

void EventMutex::Lock() {
    // The count rises before the wait, so Count includes threads still waiting.
    m_count.fetch_add(1);
    if (!m_event) {
        Report("mutex lock error \n");
        // Without an event, Lock returns at once without holding anything.
        return;
    }
    m_event->Wait();
}

void EventMutex::Unlock() {
    m_count.fetch_sub(1);
    if (!m_event) {
        Report("mutex unlock error \n");
        return;
    }
    m_event->Set();
}

}  // namespace kd
