// Card maintenance commands: format and remove format, password, time zone, device settings,
// firmware upload and check, speed test. SOURCE is a drive letter or an image file (which is
// added to the drive catalogue for this run). Each prints one JSON object whose "result" is the
// operation's result code (0 done), with "reason" saying what a failure means.
#include <atomic>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KdCommand.h"
#include "SourceLetter.h"
#include "platform/text/CodePage.h"
#include "storage/maintenance/CDiskSystem.h"
#include "storage/maintenance/FirmwareImage.h"

namespace kd::tool {
namespace {

using nlohmann::json;

// The drive text ("X:") of a source; empty when there is no such drive (reported).
std::string DriveText(const std::string& source) {
    const char letter = SourceLetter(source);
    return letter ? std::string(1, letter) + ":" : std::string();
}

void RecordProgress(void* user, int percent) { static_cast<std::vector<int>*>(user)->push_back(percent); }

// The result line of a maintenance operation: its code, and what a failure means.
int PrintMaintResult(json out, int result) {
    if (result != kMaintOk) {
        out["reason"] = MaintResultText(result);
        Fail(MaintResultText(result));
    }
    return PrintResult(std::move(out), result);
}

int CardFormat(const Args& args) {
    if (args.size() != 1) return Usage();
    const auto drive = DriveText(args[0]);
    if (drive.empty()) return 1;
    CDiskSystem disk;
    std::vector<int> progress;
    int error = 0;
    const bool ok = disk.FormatCard(drive, nullptr, 0, RecordProgress, &progress, &error);
    return PrintMaintResult({{"formatted", ok}, {"slots", disk.SlotCount()}, {"progress", progress}},
                            ok || error != kMaintOk ? error : kMaintFailed);
}

int CardUnformat(const Args& args) {
    if (args.size() != 1) return Usage();
    const auto drive = DriveText(args[0]);
    if (drive.empty()) return 1;
    CDiskSystem disk;
    std::vector<int> progress;
    int error = kMaintFailed;
    const bool ok = disk.RemoveCardFormat(drive, RecordProgress, &progress, &error);
    return PrintMaintResult({{"progress", progress}}, ok ? kMaintOk : error);
}

int CardPassword(const Args& args) {
    ArgReader reader(args);
    const std::string oldPassword = reader.Option("--old");
    const std::string newPassword = reader.Option("--new");
    if (reader.Positional().size() != 1) return Usage();
    const auto drive = DriveText(reader.Positional()[0]);
    if (drive.empty()) return 1;
    CDiskSystem disk;
    const int r = disk.ChangePassword(drive, platform::Utf8ToUtf16(oldPassword), platform::Utf8ToUtf16(newPassword));
    return PrintMaintResult(json::object(), r);
}

int CardCheckPassword(const Args& args) {
    if (args.size() != 2) return Usage();
    const auto drive = DriveText(args[0]);
    if (drive.empty()) return 1;
    CDiskSystem disk;
    const int r = disk.CheckPassword(drive, platform::Utf8ToUtf16(args[1]));
    return PrintMaintResult(json::object(), r);
}

int CardTimeZone(const Args& args) {
    long long hours = 0;
    if (args.size() != 2) return Usage();
    // Time zones lie from 12 hours west to 14 hours east of UTC.
    if (!ParseInt(args[1], &hours, -12, 14)) return Usage("HOURS: whole hours from -12 to 14");
    const auto drive = DriveText(args[0]);
    if (drive.empty()) return 1;
    CDiskSystem disk;
    const int r = disk.SetTimeZone(drive, static_cast<int8_t>(hours));
    return PrintMaintResult(json::object(), r);
}

int CardSettings(const Args& args) {
    // TV RES FPS MIC GX GY GZ: combo indexes and slider positions, each a byte.
    // The combo indexes are 0 or 1 (two entries each), the sliders 1 to 20.
    long long v[7] = {};
    bool ok = args.size() == 8;
    for (size_t i = 0; ok && i < 7; ++i) ok = ParseInt(args[i + 1], &v[i], i < 4 ? 0 : 1, i < 4 ? 1 : 20);
    if (!ok) return Usage(args.size() == 8 ? "TV RES FPS MIC: 0 or 1; GX GY GZ: 1 to 20" : "");
    const auto drive = DriveText(args[0]);
    if (drive.empty()) return 1;
    CDiskSystem disk;
    const int r = disk.WriteDeviceSettings(drive, uint8_t(v[1]), uint8_t(v[2]), uint8_t(v[0]), uint8_t(v[3]),
                                           uint8_t(v[4]), uint8_t(v[5]), uint8_t(v[6]));
    return PrintMaintResult(json::object(), r);
}

// The --target option of the firmware commands: 0 (the area the image chooses), 504 or 509.
bool FirmwareTarget(ArgReader& reader, long long* target) {
    return ParseInt(reader.Option("--target", "0"), target, 0, 4096) &&
           (*target == 0 || *target == 504 || *target == 509);
}

int CardFirmware(const Args& args) {
    ArgReader reader(args);
    long long target = 0;
    if (!FirmwareTarget(reader, &target)) return Usage("--target: 0, 504 or 509");
    if (reader.Positional().size() != 2) return Usage();
    const auto drive = DriveText(reader.Positional()[0]);
    if (drive.empty()) return 1;
    cardfmt::FirmwareFile file;
    if (!cardfmt::ReadFirmwareFile(reader.Positional()[1], &file))
        return PrintMaintResult(json::object(), kMaintImageRefused);
    const uint64_t area = cardfmt::PlaceFirmware(file, uint32_t(target)).area;
    CDiskSystem disk;
    const int r = disk.UploadFirmware(drive, file.image.data(), uint32_t(file.image.size()), file.sum, file.check,
                                      uint32_t(target));
    return PrintMaintResult({{"area", area}, {"length", file.image.size()}, {"sum", file.sum}, {"check", file.check}},
                            r);
}

struct SpeedTestWatch {
    CDiskSystem* disk;
    int cancelAt;  // -1: never
    std::vector<int> progress;
};

void SpeedTestProgress(void* user, int percent) {
    auto* w = static_cast<SpeedTestWatch*>(user);
    w->progress.push_back(percent);
    if (w->cancelAt >= 0 && percent >= w->cancelAt) w->disk->SetSpeedTestRun(false);
}

int CardSpeedTest(const Args& args) {
    ArgReader reader(args);
    long long cancelAt = -1;
    if (!ParseInt(reader.Option("--cancel-at", "-1"), &cancelAt, -1, 100)) return Usage("--cancel-at: -1 to 100");
    if (reader.Positional().size() != 1) return Usage();
    const auto drive = DriveText(reader.Positional()[0]);
    if (drive.empty()) return 1;
    CDiskSystem disk;
    SpeedTestWatch watch{&disk, int(cancelAt), {}};
    disk.SetSpeedTestRun(true);
    std::string message;
    const int r = disk.SpeedTest(drive, SpeedTestProgress, &watch, &message);
    json out = {{"progress", watch.progress}};
    if (!message.empty()) out["message"] = message;
    return PrintMaintResult(out, r);
}

// What the upload would do with the file: accepted or not, the area it goes to (the image's own
// choice, or --target) and whether it fits there; the result the upload would give.
int FirmwareCheck(const Args& args) {
    ArgReader reader(args);
    long long target = 0;
    if (!FirmwareTarget(reader, &target)) return Usage("--target: 0, 504 or 509");
    if (reader.Positional().size() != 1) return Usage();
    cardfmt::FirmwareFile file;
    const bool read = cardfmt::ReadFirmwareFile(reader.Positional()[0], &file);
    const cardfmt::FirmwarePlacement place =
        read ? cardfmt::PlaceFirmware(file, uint32_t(target)) : cardfmt::FirmwarePlacement{};
    json out = {{"accepted", place.accepted}, {"check", read ? file.check : 0}, {"sum", read ? file.sum : 0}};
    if (read) {
        out["area"] = place.area;
        out["fits"] = place.fits;
    }
    const int result = FirmwarePlacementResult(place);
    return PrintMaintResult(out, result);
}

const KdCommand kFormat("card-format", "card-format SOURCE", CardFormat);
const KdCommand kUnformat("card-unformat", "card-unformat SOURCE", CardUnformat);
const KdCommand kPassword("card-password", "card-password SOURCE --old X --new Y", CardPassword);
const KdCommand kCheckPassword("card-check-password", "card-check-password SOURCE PASSWORD", CardCheckPassword);
const KdCommand kTimeZone("card-timezone", "card-timezone SOURCE HOURS", CardTimeZone);
const KdCommand kSettings("card-settings", "card-settings SOURCE TV RES FPS MIC GX GY GZ", CardSettings);
const KdCommand kFirmware("card-firmware", "card-firmware SOURCE FILE [--target 0|504|509]", CardFirmware);
const KdCommand kSpeedTest("card-speedtest", "card-speedtest SOURCE [--cancel-at PERCENT]", CardSpeedTest);
const KdCommand kFirmwareCheck("firmware-check", "firmware-check FILE [--target 0|504|509]", FirmwareCheck);

}  // namespace
}  // namespace kd::tool
