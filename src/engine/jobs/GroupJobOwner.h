#pragma once
// What the group-job worker needs of its controller (which implements it): where the jobs'
// notifications go, the card the controller's source names, and the first channel's frame
// queues, which the save, delete and unlock jobs re-arm when they end.
#include "engine/messages/EnginePoster.h"

namespace kd {

class CABuffer2;
class CVBuffer2;

class GroupJobOwner : public virtual EnginePoster {
public:
    virtual bool IsCardSource() const = 0;
    // The physical drive number of the card source, -1 without one.
    virtual int CardDriveNumber() const = 0;
    virtual CVBuffer2* GetVideoQueue(int channel) const = 0;
    virtual CABuffer2* GetAudioQueue(int channel) const = 0;
};

}  // namespace kd
