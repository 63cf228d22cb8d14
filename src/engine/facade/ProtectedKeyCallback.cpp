/*
 * Answers the storage's key hook through the event callback under id 0: the request goes to it
 * with its user pointer, its result becomes the answer, and false means no callback is available.
 */
#include "engine/facade/ProtectedKeyCallback.h"

#include "engine/facade/EventCBInfo.h"
#include "storage/container/ProtectedRecording.h"

namespace kd {

namespace {

constexpr int32_t kKeyCallbackId = 0;

bool AskEventCallback(const ProtectedKeyRequest& request, const char** answer) {
    const EventCBInfo* entry = FindEventCallback(kKeyCallbackId);
    if (!entry || !entry->callback) return false;
    *answer = static_cast<const char*>(
        entry->callback(kKeyCallbackId, const_cast<ProtectedKeyRequest*>(&request), entry->user));
    return true;
}

}  // namespace

void UseEventCallbackForProtectedKeys() { SetProtectedKeyHook(&AskEventCallback); }

}  // namespace kd
