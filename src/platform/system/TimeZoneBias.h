#pragma once
// The computer's time-zone bias: minutes to add to local standard time to get UTC (daylight
// saving not applied), from the C library's zone rules (TZ or the system zone).
namespace kd::platform {

int StandardTimeBiasMinutes();

}  // namespace kd::platform
