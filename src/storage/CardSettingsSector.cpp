/*
 * Reads and edits a card settings sector held in memory: the password digest at its start, the
 * time-zone byte and the device settings, each field set with a 'U' mark.
 */
#include "storage/CardSettingsSector.h"

#include <cstring>

namespace kd::cardfmt {

// An all-zero digest area means no password is set.
bool HasNoPassword(const uint8_t* sector) {
    for (size_t i = 0; i < kDigestBytes; ++i)
        if (sector[i] != 0) return false;
    return true;
}

// A digest of any length other than kDigestBytes never matches.
bool DigestEquals(const uint8_t* sector, const std::string& digest) {
    return digest.size() == kDigestBytes && std::memcmp(sector, digest.data(), kDigestBytes) == 0;
}

// A digest of the wrong length leaves the area zeroed, which HasNoPassword then reads as no
// password.
void StoreDigest(uint8_t* sector, const std::string& digest) {
    std::memset(sector, 0, kDigestBytes);
    if (digest.size() == kDigestBytes) std::memcpy(sector, digest.data(), kDigestBytes);
}

// Returns whether the sector changed. The hours are stored in two's complement, so -5 becomes
// 0xFB.
bool ApplyTimeZone(uint8_t* sector, int8_t hours) {
    const uint8_t value = static_cast<uint8_t>(hours);
    if (sector[kTimeZoneMarkAt] == 'U' && sector[kTimeZoneAt] == value) return false;
    sector[kTimeZoneMarkAt] = 'U';
    sector[kTimeZoneAt] = value;
    return true;
}

void ApplyDeviceSettings(uint8_t* sector, const DeviceSettings& s) {
    // The seven bytes from offset 32 are cleared first, so any of them not set below stays 0.
    std::memset(sector + 32, 0, 7);
    sector[kTvSystemAt] = s.tvOut != 0;
    // Resolution and frame rate are stored inverted: a setting of 0 is written as 1, and anything
    // else as 0.
    sector[kResolutionAt] = s.resolution == 0;
    sector[kFrameRateAt] = s.frameRate == 0;
    sector[kMicrophoneAt] = s.microphone != 0;
    sector[kGSensorAt] = s.x;
    sector[kGSensorAt + 1] = s.y;
    sector[kGSensorAt + 2] = s.z;
    sector[kDeviceMarkAt] = 'U';
}

}  // namespace kd::cardfmt
