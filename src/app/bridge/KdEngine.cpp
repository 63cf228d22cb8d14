/*
 * Supplies the KdEngine members that every backend shares by forwarding to the engine controller
 * and the card-maintenance layer, and maps SourceMode to the facade's mode letter. ReadFirmware
 * moves the bytes and both sums of the read file into the caller's record.
 */
#include "app/bridge/KdEngine.h"

#include "engine/facade/KDCtrl.h"
#include "storage/maintenance/CDiskSystem.h"
#include "storage/maintenance/CardBootImage.h"
#include "storage/maintenance/FirmwareImage.h"

namespace kd::app {

char FacadeSourceMode(SourceMode mode) {
    switch (mode) {
    case SourceMode::Card: return 'C';
    case SourceMode::File: return 'F';
    case SourceMode::List: return 'L';
    case SourceMode::None: break;
    }
    // Values outside the enum also reach this return and give 0.
    return 0;
}

// What every backend answers alike: the engine's and the card layer's own rules.

std::string KdEngine::SnapshotPath(const std::string& path, int request) { return KDCtrl::SnapshotPath(path, request); }

int KdEngine::TimeZoneOffset() { return CDiskSystem::GetTimeZoneBias(); }

std::vector<uint8_t> KdEngine::CardBootImage() { return cardfmt::BuildCardBootImage(0); }

// A checksum of 0 from the card layer counts as a refusal.
bool KdEngine::FirmwareFileAccepted(const std::string& path) { return cardfmt::GetFirmwareCheckSum(path, 1) != 0; }

bool KdEngine::ReadFirmware(const std::string& path, FirmwareImage* firmware) {
    cardfmt::FirmwareFile file;
    // A null record is refused before any file is read; if the read fails, *firmware is left as it
    // was.
    if (!firmware || !cardfmt::ReadFirmwareFile(path, &file)) return false;
    firmware->image = std::move(file.image);
    firmware->sum = file.sum;
    firmware->check = file.check;
    return true;
}

}  // namespace kd::app
