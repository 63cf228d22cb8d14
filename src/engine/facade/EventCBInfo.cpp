#include "engine/facade/EventCBInfo.h"

#include <deque>
#include <mutex>

namespace kd {
namespace {

// A deque keeps the entries' addresses when it grows, so a found entry stays valid.
struct Registry {
    std::mutex mutex;
    std::deque<EventCBInfo> entries;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

}  // namespace

int RegisterEventCallback(int32_t id, EventCallbackFn callback, void* user) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (EventCBInfo& e : r.entries) {
        if (e.id == id) {
            e.callback = callback;
            e.user = user;
            return 0;
        }
    }
    r.entries.push_back(EventCBInfo{id, callback, user});
    return 0;
}

EventCBInfo* FindEventCallback(int32_t id) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (EventCBInfo& e : r.entries) {
        if (e.id == id) return &e;
    }
    return nullptr;
}

}  // namespace kd
