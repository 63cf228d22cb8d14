#pragma once
// The password (and its hint) set for protected backup files: at most 63 characters, hint cut to
// 127 code units. Process-wide, locked; never logged. The save job takes it and wipes it, so it
// lives in memory only from KD_SetBackupPassword to the next save.
#include <cstdint>
#include <string>

namespace kd::backup_password {

// -1 for a null or too long password (nothing changed), else 0.
int Set(const char* password, const char16_t* hint);
bool IsSet();
// The hint as set (empty when none is).
std::u16string Hint();
// Zeroes the password and the hint and clears the flag.
void Wipe();

}  // namespace kd::backup_password
