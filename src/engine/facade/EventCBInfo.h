#pragma once
// The process-wide event-callback registry: the windows hand the engine a function to call back
// under a numeric id (id 0: the main window's callback, asked for the key of a protected
// recording with a request pointer; it answers with a key text or null).
#include <cstdint>

namespace kd {

using EventCallbackFn = void* (*)(int32_t id, void* request, void* user);

struct EventCBInfo {
    int32_t id = 0;
    EventCallbackFn callback = nullptr;
    void* user = nullptr;
};

// Replaces the callback and user of an existing id, else appends a new entry. Returns 0.
int RegisterEventCallback(int32_t id, EventCallbackFn callback, void* user);
// The entry with that id, or null. Entries stay at the same address until the process ends.
EventCBInfo* FindEventCallback(int32_t id);

}  // namespace kd
