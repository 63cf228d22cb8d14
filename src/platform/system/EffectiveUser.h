#pragma once
// Who the process runs as.
namespace kd::platform {

// The process's effective user is root (uid 0).
bool EffectiveUserIsRoot();

}  // namespace kd::platform
