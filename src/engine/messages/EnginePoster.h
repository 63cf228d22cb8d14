#pragma once
// Where the engine's notifications go: the controller implements it and hands them to the notify
// sink (dropped without one), with itself as their sender. The players, the manager, the video
// context's owner and the group jobs post through it without knowing the controller.
#include <cstddef>
#include <cstdint>

#include "platform/system/NotifySink.h"

namespace kd {

class EnginePoster {
public:
    virtual ~EnginePoster() = default;

    // False when it was dropped (no sink, or a closed one).
    virtual bool Post(platform::Notification notification) = 0;
    // Sends and waits until the receiver has handled it, the sink is closed or stop says so.
    virtual platform::SendResult SendMessage(uint32_t message, int64_t value, const platform::StopTest& stop = {}) = 0;

    bool PostValue(uint32_t message, int64_t value) {
        platform::Notification n;
        n.message = message;
        n.value = value;
        return Post(std::move(n));
    }
    template <class T>
    bool PostRecord(uint32_t message, const T& record) {
        return Post(platform::Notification::WithRecord(message, nullptr, record));
    }
    template <class T>
    bool PostArray(uint32_t message, const T* records, size_t count) {
        return Post(platform::Notification::WithArray(message, nullptr, records, count));
    }
};

}  // namespace kd
