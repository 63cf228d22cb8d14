/*
 * Reads and edits the camera's settings sector in place: the password digest fills its first
 * kSettingsDigestBytes bytes, and the device options and time zone sit at fixed offsets, each
 * group marked with kSettingsMark. Callers pass the sector's buffer, and no I/O happens here.
 */
#include "storage/card/CardSettingsSector.h"

#include <cstring>

#include "storage/card/CardLayout.h"

namespace kd::cardfmt {

using namespace card;

bool HasNoPassword(const uint8_t* sector) {
    for (size_t i = 0; i < kSettingsDigestBytes; ++i)
        if (sector[i] != 0) return false;
    return true;
}

bool DigestEquals(const uint8_t* sector, const std::string& digest) {
    return digest.size() == kSettingsDigestBytes && std::memcmp(sector, digest.data(), kSettingsDigestBytes) == 0;
}

void StoreDigest(uint8_t* sector, const std::string& digest) {
    std::memset(sector, 0, kSettingsDigestBytes);
    if (digest.size() == kSettingsDigestBytes) std::memcpy(sector, digest.data(), kSettingsDigestBytes);
}

bool ApplyTimeZone(uint8_t* sector, int8_t hours) {
    const uint8_t value = static_cast<uint8_t>(hours);
    // Returns false only when both the mark and the value already match, so the caller can skip
    // rewriting an unchanged sector. For example, -5 hours is stored as byte 251.
    if (sector[kSettingsTimeZoneMarkAt] == kSettingsMark && sector[kSettingsTimeZoneAt] == value) return false;
    sector[kSettingsTimeZoneMarkAt] = kSettingsMark;
    sector[kSettingsTimeZoneAt] = value;
    return true;
}

void ApplyDeviceSettings(uint8_t* sector, const DeviceSettings& s) {
    // Zeroes every byte between the digest and the TV-system byte and leaves the digest as it is.
    std::memset(sector + kSettingsDigestBytes, 0, kSettingsTvSystemAt - kSettingsDigestBytes);
    sector[kSettingsTvSystemAt] = s.tvOut != 0;
    // The choice is inverted here: index 0 stores 1 and any other index stores 0. The frame rate
    // works the same way.
    sector[kSettingsResolutionAt] = s.resolution == 0;
    sector[kSettingsFrameRateAt] = s.frameRate == 0;
    sector[kSettingsMicrophoneAt] = s.microphone != 0;
    sector[kSettingsGSensorAt] = s.x;
    sector[kSettingsGSensorAt + 1] = s.y;
    sector[kSettingsGSensorAt + 2] = s.z;
    sector[kSettingsDeviceMarkAt] = kSettingsMark;
}

}  // namespace kd::cardfmt
