#pragma once
// What a media channel needs of its controller (which implements it): where its notifications
// go, the speed code its frame descriptors carry, and the window the shared sound output is made
// for.
#include "engine/messages/EnginePoster.h"

namespace kd {

class ChannelOwner : public virtual EnginePoster {
public:
    // 1 normal, 2..5 two to five times, 6..9 one half to one fifth.
    virtual int SpeedCode() const = 0;
    // Channel 0's display window (null without one).
    virtual const void* SoundWindow() const = 0;
};

}  // namespace kd
