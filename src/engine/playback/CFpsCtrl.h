#pragma once
// Per-channel frame-rate counter: the frame interval of the channel's rate and a running due
// time, with an auto-reset event.
#include "platform/system/Event.h"

namespace kd {

class CFpsCtrl {
public:
    // A rate that is not positive is taken as 30 frames per second.
    explicit CFpsCtrl(double frameRate);
    virtual ~CFpsCtrl() = default;
    CFpsCtrl(const CFpsCtrl&) = delete;
    CFpsCtrl& operator=(const CFpsCtrl&) = delete;

    double IntervalMs() const { return m_intervalMs; }
    double DueTime() const { return m_due; }

private:
    double m_intervalMs;
    double m_due = 0.0;
    platform::Event m_event{false, false};
};

}  // namespace kd
