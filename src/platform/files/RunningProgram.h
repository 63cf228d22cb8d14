#pragma once
// The running executable: its path and its bytes, read straight from the process's own image.
#include <cstdint>
#include <string>
#include <vector>

namespace kd::platform {

// Absolute path of the running executable, or an empty text when it cannot be found.
std::string RunningProgramPath();

// Reads the running executable whole. False when it cannot be opened or read, or when it is
// longer than maxBytes.
bool ReadRunningProgram(std::vector<uint8_t>* bytes, uint64_t maxBytes);

}  // namespace kd::platform
