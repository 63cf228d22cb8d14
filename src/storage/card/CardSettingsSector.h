#pragma once
// The camera's settings sector (512 bytes at D + 0x2400): password digest, device options and
// time zone. Pure functions over the sector's bytes; CDiskSystem reads and writes the sector.
#include <cstdint>
#include <string>

namespace kd::cardfmt {

// The ToolBox's choices: combo selection indexes and slider positions.
struct DeviceSettings {
    uint8_t resolution = 0;  // 0 "720P"
    uint8_t frameRate = 0;   // 0 "30"
    uint8_t tvOut = 0;       // 0 "NTSC"
    uint8_t microphone = 0;  // 0 "On"
    uint8_t x = 1, y = 1, z = 1;
};

// Bytes 0-31 all zero: the card has no password.
bool HasNoPassword(const uint8_t* sector);
// Bytes 0-31 equal the 32 characters of the digest (a digest of another length never matches).
bool DigestEquals(const uint8_t* sector, const std::string& digest);
// Bytes 0-31 := the digest, or zeros for an empty digest (the password is cleared).
void StoreDigest(uint8_t* sector, const std::string& digest);

// Sets 'U' and the hours; false (nothing changed) when the sector already holds them.
bool ApplyTimeZone(uint8_t* sector, int8_t hours);
void ApplyDeviceSettings(uint8_t* sector, const DeviceSettings& settings);

}  // namespace kd::cardfmt
