/*
 * Maintenance of a camera card on its raw device. It formats the card with a camera volume whose
 * recording slots are preallocated files, and it can rewrite the card as a plain FAT32 volume. It
 * also reads and edits the settings sector (password digest, time zone, device settings), writes
 * firmware images and measures the card's read and write speed. Each operation looks the drive up
 * (LookUp), opens and locks it (OpenDrive, with a Closer closing it on return), dismounts its
 * volumes and then transfers through ReadAt and WriteAt. These keep the first transfer failure in
 * m_ioFailure, so a later generic failure can report the real cause. Settings writers all go
 * through RewriteSettings, which applies its edit once before the dismount and once to the sector
 * read again after it.
 */
#include "storage/maintenance/CDiskSystem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "platform/devices/BlockDevice.h"
#include "platform/devices/DriveCatalogue.h"
#include "platform/devices/VolumeControl.h"
#include "platform/files/DebugLog.h"
#include "platform/files/RunningProgram.h"
#include "platform/system/Clock.h"
#include "platform/system/LocalTime.h"
#include "platform/system/TimeZoneBias.h"
#include "platform/text/LangStrings.h"
#include "storage/card/QDiskSystem.h"
#include "storage/cipher/Cmd5Capi.h"
#include "storage/maintenance/CardBootImage.h"
#include "storage/maintenance/CardVolumeLayout.h"
#include "storage/maintenance/FatFileEntry.h"
#include "storage/maintenance/FirmwareImage.h"

namespace kd {

using namespace card;
using namespace cardfmt;

namespace {

constexpr const char* kDefaultProgramName = "VLGPlayer.exe";
// The FATs are zeroed and written in pieces of this many sectors, so the buffer stays small
// whatever the FAT size.
constexpr uint32_t kFatChunkSectors = 64;
constexpr uint64_t kSpeedTestSectors = 0x40000;  // the card's last 128 MiB
constexpr uint32_t kSpeedTestBlock = 64 * 1024;
constexpr uint64_t kSpeedTestSecondOffset = 0x2800000;  // 40 MiB further
// Indices passed to LoadLangString for the two labels of the speed message.
constexpr unsigned kReadSpeedText = 132;
constexpr unsigned kWriteSpeedText = 133;

// A null callback means the caller wants no progress.
void Report(MaintProgressFn progress, void* user, int percent) {
    if (progress) progress(user, percent);
}

// The two digest forms of a password as the settings sector holds them; empty when the digest
// could not be made (it then matches nothing).
struct Digests {
    std::string text;
    std::string wide;
};

// One Cmd5Capi object makes both forms in turn. Each form is kept only when HasDigest reports
// success after its own step.
Digests DigestsOf(const std::u16string& password) {
    Digests d;
    Cmd5Capi md5;
    md5.DigestText(password);
    if (md5.HasDigest()) d.text = md5.ResultText();
    md5.DigestWideBytes(password);
    if (md5.HasDigest()) d.wide = md5.ResultText();
    return d;
}

// An empty form is never compared, so a form whose digest failed cannot match a sector.
bool Matches(const uint8_t* sector, const Digests& d) {
    return (!d.text.empty() && DigestEquals(sector, d.text)) || (!d.wide.empty() && DigestEquals(sector, d.wide));
}

// The program's name on the PC volume: the part of its path after the last separator.
std::string ProgramName(const std::string& path) {
    // "/opt/app/player" gives "player". "player" (no slash), "/player" (slash at 0) and "dir/"
    // (nothing after it) all give the default name.
    const size_t slash = path.rfind('/');
    if (path.empty() || slash == std::string::npos || slash == 0 || slash + 1 >= path.size())
        return kDefaultProgramName;
    return path.substr(slash + 1);
}

// When the conversion fails, the entry gets a zero-filled time.
std::tm LocalNow() { return platform::LocalTime(std::time(nullptr)).value_or(std::tm{}); }

}  // namespace

// Codes without their own text, including future ones, read "failed".
const char* MaintResultText(int result) {
    switch (result) {
    case kMaintOk: return "done";
    case kMaintFailed: return "drive not found or not opened, or not a camera card";
    case kMaintOldPasswordMissing: return "the card has a password: the old password is needed";
    case kMaintOldPasswordWrong: return "the old password is wrong";
    case kMaintPasswordRefused: return "password refused";
    case kMaintImageRefused: return "not a valid image";
    case kMaintNoMemory: return "no memory";
    case kMaintSmallCard: return "the card is 2 GiB or smaller";
    case kMaintWriteFailed: return "a write to the card failed";
    case kMaintAccessDenied: return "the drive may not be opened for writing (read-only or no permission)";
    case kMaintVolumeBusy: return "a file system on the card stays mounted";
    case kMaintSettingsMisplaced: return "the settings sector does not lie where the card's directory is";
    case kMaintSizeRefused: return "the card's size does not fit the volume (too large or too small)";
    case kMaintReadFailed: return "a read of the card failed";
    case kMaintLayoutLost: return "the layout just written was not found again on the card";
    case kMaintEjectFailed: return "formatted, but the card could not be ejected";
    case kMaintCardBusy: return kCardBusyText;
    case kMaintCardReadOnly: return kCardReadOnlyText;
    case kMaintFirmwareTooLarge: return "the image does not fit the firmware area it goes to";
    default: return "failed";
    }
}

// A refused image is reported before its size, so a bad image never shows as too large.
int FirmwarePlacementResult(const FirmwarePlacement& place) {
    if (!place.accepted) return kMaintImageRefused;
    return place.fits ? kMaintOk : kMaintFirmwareTooLarge;
}

// ---- shared routines --------------------------------------------------------------------------

bool CDiskSystem::LookUp(const std::string& drive, bool refuseSmall, Drive* out, int* error) {
    // The partition number is fetched but not used. A drive the catalogue cannot find by physical
    // number fails with kMaintFailed even though GetDriveInfo succeeded.
    int partition = 0;
    if (!GetDriveInfo(drive, &out->number, &partition, &out->sectors, refuseSmall, error)) return false;
    if (!platform::DriveCatalogue::Instance().FindByPhysical(out->number)) {
        *error = kMaintFailed;
        return false;
    }
    return true;
}

int CDiskSystem::Dismount(const Drive& d) {
    const auto volumes = platform::DriveCatalogue::Instance().Volumes(d.number);
    // A drive with no volume list is treated as not a disk, so it fails instead of passing as
    // dismounted.
    switch (volumes ? volumes->Dismount() : platform::VolumeResult::kNotADisk) {
    case platform::VolumeResult::kDone: return kMaintOk;
    case platform::VolumeResult::kStillMounted: return kMaintVolumeBusy;
    default: return kMaintFailed;
    }
}

bool CDiskSystem::GetDriveInfo(const std::string& drive, int* deviceNumber, int* partitionNumber, uint64_t* sectors,
                               bool refuseSmall, int* error) {
    *error = kMaintFailed;
    // The card file system's lookup, so that both see a drive letter alike.
    QDiskSystem* lookup = g_pQDiskSystem;
    // Only the first character of drive is passed on, and a negative sector count from the lookup
    // is refused.
    int64_t count = 0;
    if (drive.empty() || !lookup || lookup->GetDriveInfo(drive[0], deviceNumber, partitionNumber, &count) != 0 ||
        count < 0)
        return false;
    *sectors = uint64_t(count);
    // The boundary itself counts as small: a card of exactly kSmallCardSectors is refused.
    if (refuseSmall && *sectors <= kSmallCardSectors) {
        *error = kMaintSmallCard;
        return false;
    }
    *error = kMaintOk;
    return true;
}

bool CDiskSystem::GetDiskGeometry(uint64_t sectors, uint16_t* cylinders, uint8_t* heads, uint8_t* sectorsPerTrack) {
    DiskGeometry g;
    // Larger counts cannot be passed as the signed value the layout code takes.
    if (sectors > uint64_t(INT64_MAX) || !cardfmt::GetDiskGeometry(int64_t(sectors), &g)) return false;
    *cylinders = g.cylinders;
    *heads = g.heads;
    *sectorsPerTrack = g.sectorsPerTrack;
    return true;
}

int CDiskSystem::GetFSType(const uint8_t* bootSector) { return cardfmt::GetFSType(bootSector); }

size_t CDiskSystem::WriteFileEntry(const std::string& name, uint32_t size, uint8_t* directory, size_t room) {
    return WriteFatFileEntry(name, size, LocalNow(), directory, room);
}

int8_t CDiskSystem::GetTimeZoneBias() {
    // The sign is flipped and the hours truncated toward zero. A bias of -330 minutes gives 5.5,
    // stored as 5; a bias of 90 gives -1.5, stored as -1.
    const double hours = -platform::StandardTimeBiasMinutes() / 60.0;
    return static_cast<int8_t>(std::trunc(hours));
}

bool CDiskSystem::ReadAt(uint64_t offset, void* buffer, size_t count) {
    const bool ok = SetDevicePointer64(int64_t(offset), kBegin) && ReadDevice(buffer, uint32_t(count));
    // Only the first failure is kept, so a later read cannot hide an earlier write failure.
    if (!ok && m_ioFailure == kMaintOk) m_ioFailure = kMaintReadFailed;
    return ok;
}

bool CDiskSystem::WriteAt(uint64_t offset, const void* buffer, size_t count) {
    const bool ok = SetDevicePointer64(int64_t(offset), kBegin) && WriteDevice(buffer, uint32_t(count));
    if (!ok) {
        platform::DebugOutput("CDiskSystem - write of %zu bytes at 0x%llx failed\n", count,
                              static_cast<unsigned long long>(offset));
        if (m_ioFailure == kMaintOk) m_ioFailure = kMaintWriteFailed;
    }
    return ok;
}

bool CDiskSystem::OpenDrive(const Drive& d, bool writer) {
    if (!OpenDevice(d.number, writer ? platform::DeviceAccess::kReadWrite : platform::DeviceAccess::kRead)) {
        if (writer && platform::IsAccessDenied(LastError()))
            platform::DebugOutput("CDiskSystem - the card is read-only: nothing written\n");
        return false;
    }
    // Readers take a shared lock and writers an exclusive one. A failed lock leaves the device
    // closed, as a failed open does.
    if (LockDevice(writer ? platform::CardLockMode::kExclusive : platform::CardLockMode::kShared)) return true;
    CloseDevice();  // LastError still says why
    return false;
}

// Checked in this order: a busy device first, then denied access, which means read-only for a
// writer. Both read LastError from the failed open or lock.
int CDiskSystem::OpenFailure(bool writer) const {
    if (platform::IsDeviceBusy(LastError())) return kMaintCardBusy;
    if (platform::IsAccessDenied(LastError())) return writer ? kMaintCardReadOnly : kMaintAccessDenied;
    return kMaintFailed;
}

// Accepts d only when a whole cluster there lies on the card, the marker sector carries "KD" and
// the signature, and no recording entry in the directory starts at or before the first data
// cluster. A failed read refuses and sets m_ioFailure through ReadAt.
bool CDiskSystem::SettingsPlaceValid(uint64_t d, uint64_t cardBytes) {
    if (d + kClusterBytes > cardBytes) return false;
    std::vector<uint8_t> dir(kDirectoryBytes);
    uint8_t marker[kSectorSize];
    if (!ReadAt(d, dir.data(), dir.size()) || !ReadAt(d + kMarkerOffset, marker, kSectorSize)) return false;
    if (marker[0] != 'K' || marker[1] != 'D' || Get16(marker + kMarkerSignatureAt) != kMarkerSignature) return false;
    // The scan stops at the end-of-directory entry. Deleted and other entries are passed over.
    for (size_t at = 0; at < dir.size(); at += sizeof(DirFileEntry)) {
        DirFileEntry e;
        std::memcpy(&e, &dir[at], sizeof e);
        const uint8_t first = uint8_t(e.name[0]);
        if (first == kEntryEnd) break;
        // A slot at or before the directory cluster: D is not where the camera put it.
        if (first == kEntryRecording && e.FirstCluster() <= kFirstDataCluster) return false;
    }
    return true;
}

// The order matters: the reserved area goes first, then each FAT zeroed with its head, then the
// empty root cluster. The boot sector is completed last, with its signature and sectors per
// cluster. Only type 1 reports progress.
bool CDiskSystem::WriteBootSector(uint64_t sectors, int type, MaintProgressFn progress, void* user) {
    Fat32Plan plan;
    if (!PlanFat32Volume(sectors, type, &plan)) return false;
    m_cylinders = plan.geometry.cylinders;
    m_heads = plan.geometry.heads;
    m_sectorsPerTrack = plan.geometry.sectorsPerTrack;
    // Byte offset of the volume's first sector on the card.
    const uint64_t c = plan.firstSector * kSectorSize;

    std::vector<uint8_t> area = BuildFat32ReservedArea(plan);
    if (!WriteAt(c, area.data(), area.size())) return false;

    const uint32_t spc = plan.sectorsPerCluster;
    // Only FAT sectors are counted against this range, so progress stays below 100 until the final
    // report. If DataSector() is 2032 and spc 64, the range is 2096, and 2000 FAT sectors report
    // 2000*100/2096 = 95.
    const uint64_t progressRange = uint64_t(plan.DataSector()) + spc;
    std::vector<uint8_t> chunk(size_t(kFatChunkSectors) * kSectorSize);
    uint32_t written = 0;
    for (uint32_t fat = 0; fat < plan.fats; ++fat) {
        const uint64_t fatStart = c + (uint64_t(plan.reservedSectors) + uint64_t(fat) * plan.fatSectors) * kSectorSize;
        for (uint32_t done = 0; done < plan.fatSectors;) {
            const uint32_t n = std::min(kFatChunkSectors, plan.fatSectors - done);
            std::fill(chunk.begin(), chunk.end(), 0);
            // Only the first piece of each FAT gets the FAT32 head entries; all later pieces stay
            // zero.
            if (done == 0) PutFat32Head(chunk.data());
            if (!WriteAt(fatStart + uint64_t(done) * kSectorSize, chunk.data(), size_t(n) * kSectorSize)) return false;
            done += n;
            written += n;
            if (type == 1) Report(progress, user, int(uint64_t(written) * 100 / progressRange));
        }
    }

    // The root cluster.
    std::vector<uint8_t> zero(size_t(spc) * kSectorSize, 0);
    if (!WriteAt(c + uint64_t(plan.DataSector()) * kSectorSize, zero.data(), zero.size())) return false;

    // Make the boot sector whole, last.
    uint8_t boot[kSectorSize];
    if (!ReadAt(c, boot, kSectorSize)) return false;
    // The standard boot-sector signature. Offset 13 is the FAT boot sector's sectors-per-cluster
    // field.
    boot[510] = 0x55;
    boot[511] = 0xAA;
    boot[13] = plan.sectorsPerCluster;
    if (!WriteAt(c, boot, kSectorSize)) return false;
    if (type == 1) Report(progress, user, 100);
    return true;
}

// Returns the camera volume's data offset, or 0. With write false it only locates the volume and
// records m_dataStart. A failed first read closes the device, so callers tell a read failure from
// a missing volume by IsDeviceOpen.
uint32_t CDiskSystem::CreateRecordFiles(uint64_t sectors, uint8_t* buffer1, uint8_t* buffer2, bool write) {
    if (!ReadAt(kCameraVolumeOffset, buffer1, kSectorSize)) {
        CloseDevice();
        return 0;
    }
    CameraVolume v;
    if (!LocateCameraVolume(buffer1, &v)) return 0;
    const uint64_t cardBytes = sectors * kSectorSize;
    const uint64_t d = kCameraVolumeOffset + v.DataOffset();
    // The directory cluster must lie on the card, and its offset must be a 32-bit value.
    if (v.DataOffset() > UINT32_MAX || d + kClusterBytes > cardBytes) return 0;
    m_dataStart = v.dataStart;
    if (!write) return uint32_t(v.DataOffset());

    const uint32_t n = CameraSlotCount(v);
    // All n slots of kSlotClusters clusters, plus the directory cluster, must fit on the card
    // before anything is written.
    if (n == 0 || d + (uint64_t(n) * kSlotClusters + 1) * kClusterBytes > cardBytes) return 0;
    m_slotCount = n;

    // Directory: the whole 8 KiB, then the lock map, both cleared.
    std::vector<uint8_t> dir(kDirectoryBytes + kLockMapBytes, 0);
    for (uint32_t k = 1; k <= n; ++k) {
        DirFileEntry e{};
        // Nine bytes, so snprintf cuts the name to 8 characters plus its terminator.
        char name[9];
        std::snprintf(name, sizeof name, kSlotNameFormat, int(k));
        std::memcpy(e.name, name, sizeof e.name);
        std::memcpy(e.extension, "AVI", sizeof e.extension);
        e.attribute = kAttrArchive;
        // Slot k starts kSlotClusters*(k-1) clusters after kFirstSlotCluster: slot 1 at
        // kFirstSlotCluster, slot 3 two slot lengths later.
        e.SetFirstCluster(kFirstSlotCluster + kSlotClusters * (k - 1));
        e.size = kSlotBytes;
        std::memcpy(&dir[(k - 1) * sizeof e], &e, sizeof e);
    }
    if (!WriteAt(d, dir.data(), dir.size())) return 0;

    std::memset(buffer2, 0, kSectorSize);
    // The marker SettingsPlaceValid later requires: "KD", the camera volume's sector count and the
    // signature.
    buffer2[0] = 'K';
    buffer2[1] = 'D';
    Set32(buffer2 + kMarkerVolumeSectorsAt, uint32_t(sectors - kCameraVolumeSector));
    Set16(buffer2 + kMarkerSignatureAt, kMarkerSignature);
    if (!WriteAt(d + kMarkerOffset, buffer2, kSectorSize)) return 0;

    // FAT chains: each slot's 4096 clusters in a row.
    const uint64_t fatOffset = kCameraVolumeOffset + uint64_t(v.reservedSectors) * kSectorSize;
    std::vector<uint8_t> fat((size_t(32) * n + 1) * kSectorSize);
    // The FAT's start is read before it is edited, so entries outside the slot chains keep their
    // values.
    if (!ReadAt(fatOffset, fat.data(), fat.size())) return 0;
    uint32_t entry = kFirstSlotCluster;
    for (uint32_t k = 0; k < n; ++k) {
        // Each cluster points to the next. The slot's last cluster gets the FAT32 end-of-chain
        // value, and entry continues with the next slot's first cluster.
        for (uint32_t j = 0; j + 1 < kSlotClusters; ++j, ++entry) Set32(&fat[size_t(entry) * 4], entry + 1);
        Set32(&fat[size_t(entry) * 4], 0x0FFFFFFF);
        ++entry;
    }
    if (!WriteAt(fatOffset, fat.data(), fat.size())) return 0;
    return uint32_t(v.DataOffset());
}

uint32_t CDiskSystem::FindRecordFiles(uint64_t sectors) {
    uint8_t buffer1[kSectorSize];
    uint8_t buffer2[kSectorSize];
    return CreateRecordFiles(sectors, buffer1, buffer2, false);
}

// ---- format -----------------------------------------------------------------------------------

bool CDiskSystem::WriteProgramCopy(const std::string& name, const std::vector<uint8_t>& program) {
    // Size rounded up to whole sectors. With 512-byte sectors, a 1000-byte program becomes 1024,
    // and the padding is zero.
    const uint32_t v = uint32_t((program.size() + kSectorSize - 1) / kSectorSize * kSectorSize);
    std::vector<uint8_t> data(v, 0);
    std::memcpy(data.data(), program.data(), program.size());
    if (!WriteAt(kPcProgramOffset, data.data(), data.size())) return false;

    // FAT16 chain over clusters 2 .. 2 + k - 1 in both FATs.
    const uint32_t k = (v + kPcClusterBytes - 1) / kPcClusterBytes;
    // Two bytes per FAT16 entry, entries 0 and 1 included, rounded up to whole sectors. For k = 3
    // the chain is 2->3, 3->4, 4->0xFFFF.
    const size_t fatBytes = (size_t(2 + k) * 2 + kSectorSize - 1) / kSectorSize * kSectorSize;
    std::vector<uint8_t> fat(fatBytes);
    for (size_t fatOffset : {kPcFat1Offset, kPcFat2Offset}) {
        if (!ReadAt(fatOffset, fat.data(), fat.size())) return false;
        for (uint32_t j = 0; j + 1 < k; ++j) Set16(&fat[size_t(2 + j) * 2], uint16_t(3 + j));
        Set16(&fat[size_t(2 + k - 1) * 2], 0xFFFF);
        if (!WriteAt(fatOffset, fat.data(), fat.size())) return false;
    }

    uint8_t root[kSectorSize];
    if (!ReadAt(kPcRootOffset, root, kSectorSize)) return false;
    // The root sector's first 32-byte entry is kept; the file's entries go after it. A result of 0
    // means they did not fit.
    if (WriteFileEntry(name, v, root + 32, kSectorSize - 32) == 0) return false;
    return WriteAt(kPcRootOffset, root, kSectorSize);
}

bool CDiskSystem::FormatCard(const std::string& drive, const uint8_t* image, size_t imageSize, MaintProgressFn progress,
                             void* user, int* error) {
    *error = kMaintFailed;
    Drive d;
    if (!LookUp(drive, true, &d, error)) return false;
    // Cleared first, so failIo reports only transfers of this format.
    m_ioFailure = kMaintOk;
    auto fail = [&](int why) {
        *error = why;
        return false;
    };
    // A transfer that failed says why; otherwise what was found is not the layout just written.
    auto failIo = [&] { return fail(m_ioFailure != kMaintOk ? m_ioFailure : kMaintLayoutLost); };

    // Every check before the first write: the template, the camera volume and its slots.
    std::vector<uint8_t> boot;
    if (image) {
        if (imageSize != kBootImageBytes) return fail(kMaintImageRefused);
        boot.assign(image, image + imageSize);
    } else {
        boot = BuildCardBootImage(0);
    }
    // The first partition's sector count must fit the 32-bit field in the template.
    if (d.sectors - kBootPartitionStart > UINT32_MAX) return fail(kMaintSizeRefused);
    Set32(&boot[kFirstPartitionSectorsAt], uint32_t(d.sectors - kBootPartitionStart));

    Fat32Plan plan;
    // The same layout checks CreateRecordFiles makes later, run on a boot sector built in memory,
    // so a card too small for one slot is refused before anything is written.
    if (!PlanFat32Volume(d.sectors, 2, &plan)) return fail(kMaintSizeRefused);
    CameraVolume planned;
    if (!LocateCameraVolume(BuildFat32BootSector(plan).data(), &planned)) return fail(kMaintSizeRefused);
    const uint32_t slots = CameraSlotCount(planned);
    const uint64_t dataOffset = kCameraVolumeOffset + planned.DataOffset();
    if (slots == 0 || dataOffset + (uint64_t(slots) * kSlotClusters + 1) * kClusterBytes > d.sectors * kSectorSize)
        return fail(kMaintSizeRefused);

    // The program copy for the PC volume, read from the running executable. Without it (or when
    // it does not fit the volume or its name the root-directory sector) the format goes on.
    const std::string programPath = platform::RunningProgramPath();
    const std::string programName = ProgramName(programPath);
    std::vector<uint8_t> program;
    // The read is capped at the PC volume's size. The name's long-name entries plus its short
    // entry must fit the root sector after its first entry.
    bool withProgram = platform::ReadRunningProgram(&program, uint64_t(kPcClusterCount) * kPcClusterBytes) &&
                       !program.empty() && (FatLongNameEntryCount(programName) + 1) * 32 <= kSectorSize - 32 &&
                       programName.size() <= 256;
    if (!withProgram) platform::DebugOutput("CDiskSystem::FormatCard - no program copy\n");

    if (!OpenDrive(d)) return fail(OpenFailure());
    Closer closer{this};

    // Settings that survive a new format: those of the camera volume the card has now, when
    // they lie where its directory is. Any other card starts with a clean sector.
    uint8_t settings[kSectorSize] = {};
    {
        uint8_t old[kSectorSize];
        if (!ReadAt(kCameraVolumeOffset, old, kSectorSize)) return failIo();
        CameraVolume v;
        if (LocateCameraVolume(old, &v)) {
            const uint64_t oldDir = kCameraVolumeOffset + v.DataOffset();
            const uint64_t at = oldDir + kSettingsOffset;
            const bool valid = SettingsPlaceValid(oldDir, d.sectors * kSectorSize);
            // Read failures met while checking the old layout are forgotten, so they are not
            // reported as the format's reason later.
            m_ioFailure = kMaintOk;  // a card that cannot show its old layout is formatted afresh
            if (valid && !ReadAt(at, settings, kSectorSize)) return failIo();
            if (!valid) platform::DebugOutput("CDiskSystem::FormatCard - the old settings are not carried over\n");
        }
    }
    Report(progress, user, 5);

    // Dismounted only after the old settings are read, and before the first write.
    const int dismount = Dismount(d);
    if (dismount != kMaintOk) return fail(dismount);

    if (!WriteAt(0, boot.data(), boot.size())) return failIo();
    if (!WriteBootSector(d.sectors, 2, nullptr, nullptr)) return failIo();
    uint8_t buffer1[kSectorSize];
    uint8_t buffer2[kSectorSize];
    const uint32_t offset = CreateRecordFiles(d.sectors, buffer1, buffer2, true);
    // A closed device here means CreateRecordFiles failed its first read, so m_ioFailure holds the
    // reason.
    if (offset == 0 || !IsDeviceOpen()) return failIo();
    const uint64_t dirOffset = kCameraVolumeOffset + offset;

    // Clear each slot's first sector, walking the directory as written.
    std::vector<uint8_t> dir(kDirectoryBytes);
    if (!ReadAt(dirOffset, dir.data(), dir.size())) return failIo();
    const uint8_t zero[kSectorSize] = {};
    // Progress starts at 5 and grows by 93/m_slotCount per slot, ending near 98. With 31 slots
    // each step is 3.
    double p = 5.0;
    uint64_t lastSlot = 0;
    for (size_t at = 0; at < dir.size(); at += sizeof(DirFileEntry)) {
        DirFileEntry e;
        std::memcpy(&e, &dir[at], sizeof e);
        const uint8_t first = uint8_t(e.name[0]);
        if (IsDeletedEntry(first)) continue;
        if (first == kEntryEnd) break;
        if (first != kEntryRecording) return fail(kMaintLayoutLost);
        const uint32_t cluster = e.FirstCluster();
        if (cluster < kFirstDataCluster) return fail(kMaintLayoutLost);
        // Slots are addressed from the directory cluster, which is the first data cluster.
        // lastSlot ends as the last slot in directory order.
        lastSlot = dirOffset + uint64_t(cluster - kFirstDataCluster) * kClusterBytes;
        if (!WriteAt(lastSlot, zero, kSectorSize)) return failIo();
        Report(progress, user, int(p));
        p += 93.0 / m_slotCount;
    }
    if (lastSlot == 0) return fail(kMaintLayoutLost);

    // The last slot's cleared first sector is then overwritten with the GPS log magic and a 1.
    uint8_t gps[kSectorSize] = {};
    std::memcpy(gps, kGpsLogMagic, 4);
    gps[4] = 1;
    if (!WriteAt(lastSlot, gps, kSectorSize)) return failIo();

    uint8_t cameraBoot[kSectorSize];
    if (!ReadAt(kCameraVolumeOffset, cameraBoot, kSectorSize)) return failIo();
    // The stamp is written first as the layout stamp. It is raised to the program stamp only after
    // the program copy is on the card.
    Set16(cameraBoot + kFormatStampAt, kFormatStampLayout);
    if (!WriteAt(kCameraVolumeOffset, cameraBoot, kSectorSize)) return failIo();

    // The carried-over settings, or a clean sector, get the PC's current time zone.
    ApplyTimeZone(settings, GetTimeZoneBias());
    if (!WriteAt(dirOffset + kSettingsOffset, settings, kSectorSize)) return failIo();

    uint8_t invalid[kSectorSize];
    // Both firmware areas get a sector of 0xFF bytes in place of any image.
    std::memset(invalid, 0xFF, sizeof invalid);
    if (!WriteAt(kFirmwareArea1Offset, invalid, kSectorSize) || !WriteAt(kFirmwareArea2Offset, invalid, kSectorSize))
        return failIo();

    if (withProgram) {
        if (!WriteProgramCopy(programName, program)) return failIo();
        Set16(cameraBoot + kFormatStampAt, kFormatStampProgram);
        if (!WriteAt(kCameraVolumeOffset, cameraBoot, kSectorSize)) return failIo();
    }

    if (!Flush()) return fail(kMaintWriteFailed);
    Report(progress, user, 100);
    // Closed before the eject. A failed eject still returns true, with kMaintEjectFailed as the
    // error.
    CloseDevice();
    *error = kMaintOk;
    const auto volumes = platform::DriveCatalogue::Instance().Volumes(d.number);
    if (!volumes || volumes->Eject() != platform::VolumeResult::kDone) {
        platform::DebugOutput("CDiskSystem::FormatCard - the card could not be ejected\n");
        *error = kMaintEjectFailed;
    }
    return true;
}

bool CDiskSystem::RemoveCardFormat(const std::string& drive, MaintProgressFn progress, void* user, int* error) {
    // error may be null here, unlike in FormatCard.
    int why = kMaintFailed;
    auto fail = [&](int reason) {
        if (error) *error = reason;
        return false;
    };
    Drive d;
    if (!LookUp(drive, false, &d, &why)) return fail(why);
    m_ioFailure = kMaintOk;
    Fat32Plan plan;
    // The plain FAT32 layout is planned as type 1 before the drive is opened, so a size refusal
    // writes nothing.
    if (!PlanFat32Volume(d.sectors, 1, &plan)) return fail(kMaintSizeRefused);
    if (!OpenDrive(d)) return fail(OpenFailure());
    Closer closer{this};
    if (const int dismount = Dismount(d); dismount != kMaintOk) return fail(dismount);
    if (!WriteBootSector(d.sectors, 1, progress, user))
        return fail(m_ioFailure != kMaintOk ? m_ioFailure : kMaintFailed);
    if (!Flush()) return fail(kMaintWriteFailed);
    Report(progress, user, 100);
    if (error) *error = kMaintOk;
    return true;
}

// ---- settings sector --------------------------------------------------------------------------

bool CDiskSystem::OpenSettings(const std::string& drive, bool isCheck, Drive* d, SettingsPlace* place, int* result) {
    int error = 0;
    if (!LookUp(drive, true, d, &error)) {
        *result = isCheck ? error : kMaintFailed;
        return false;
    }
    if (!OpenDrive(*d, !isCheck)) {
        *result = OpenFailure(!isCheck);
        return false;
    }
    const uint32_t offset = FindRecordFiles(d->sectors);
    // Without the camera volume only the check looks at where the sector would be; a failed
    // read is always a refusal.
    if (offset == 0 && (!isCheck || !IsDeviceOpen())) {
        CloseDevice();
        *result = kMaintFailed;
        return false;
    }
    // The writers write only where the camera's directory is: a boot sector whose reserved or
    // FAT counts were changed would lead them into a recording or the FAT.
    if (!isCheck && !SettingsPlaceValid(kCameraVolumeOffset + offset, d->sectors * kSectorSize)) {
        CloseDevice();
        *result = kMaintSettingsMisplaced;
        return false;
    }
    place->offset = kCameraVolumeOffset + offset + kSettingsOffset;
    if (!ReadAt(place->offset, place->sector, kSectorSize)) {
        CloseDevice();
        *result = kMaintFailed;
        return false;
    }
    return true;
}

int CDiskSystem::CheckPassword(const std::string& drive, const std::u16string& password) {
    Drive d;
    SettingsPlace place;
    int result = kMaintFailed;
    if (!OpenSettings(drive, true, &d, &place, &result)) return result;
    CloseDevice();
    // The device is closed before comparing. A sector without a password accepts any text, and
    // either digest form matches.
    if (HasNoPassword(place.sector) || Matches(place.sector, DigestsOf(password))) return kMaintOk;
    return kMaintPasswordRefused;
}

// edit returns false to stop, with the code in *result. It runs once before the dismount, so a
// refused edit never dismounts the card. It runs again on the sector read after it, and only the
// changed bytes are written.
int CDiskSystem::RewriteSettings(const std::string& drive, const SettingsEdit& edit) {
    Drive d;
    SettingsPlace place;
    int result = kMaintFailed;
    if (!OpenSettings(drive, false, &d, &place, &result)) return result;
    Closer closer{this};
    result = kMaintOk;
    uint8_t edited[kSectorSize];
    std::memcpy(edited, place.sector, kSectorSize);
    if (!edit(edited, &result)) return result;
    const int dismount = Dismount(d);
    if (dismount != kMaintOk) return dismount;
    // Read again just before the write (what the dismount flushed counts), edited afresh, and
    // only the bytes that change are written.
    if (!ReadAt(place.offset, place.sector, kSectorSize)) return kMaintReadFailed;
    std::memcpy(edited, place.sector, kSectorSize);
    // result is reset, so a second refusal reports its own code and not one left from the first
    // pass.
    result = kMaintOk;
    if (!edit(edited, &result)) return result;
    if (!WriteChanges(int64_t(place.offset), place.sector, edited, kSectorSize) || !Flush()) return kMaintWriteFailed;
    return kMaintOk;
}

int CDiskSystem::ChangePassword(const std::string& drive, const std::u16string& oldPassword,
                                const std::u16string& newPassword) {
    // The new digest first: a password that cannot be digested is not stored.
    std::string newDigest;
    if (!newPassword.empty()) {
        // Only the text form is stored. An empty new password stores an empty digest.
        newDigest = DigestsOf(newPassword).text;
        if (newDigest.empty()) return kMaintFailed;
    }
    return RewriteSettings(drive, [&](uint8_t* sector, int* result) {
        if (oldPassword.empty()) {
            // An empty old password is accepted when the sector has no password or holds the
            // digest of the empty text.
            if (!HasNoPassword(sector) && !Matches(sector, DigestsOf(u""))) {
                *result = kMaintOldPasswordMissing;
                return false;
            }
        } else if (!Matches(sector, DigestsOf(oldPassword))) {
            *result = kMaintOldPasswordWrong;
            return false;
        }
        StoreDigest(sector, newDigest);
        return true;
    });
}

int CDiskSystem::SetTimeZone(const std::string& drive, int8_t hours) {
    // Already there: nothing written.
    const int result = RewriteSettings(drive, [hours](uint8_t* sector, int*) { return ApplyTimeZone(sector, hours); });
    if (result == kMaintCardReadOnly)
        platform::DebugOutput("CDiskSystem::SetTimeZone - the card is read-only: its time zone is left as it is\n");
    return result;
}

int CDiskSystem::WriteDeviceSettings(const std::string& drive, uint8_t resolution, uint8_t frameRate, uint8_t tvOut,
                                     uint8_t microphone, uint8_t x, uint8_t y, uint8_t z) {
    const DeviceSettings settings{resolution, frameRate, tvOut, microphone, x, y, z};
    return RewriteSettings(drive, [&settings](uint8_t* sector, int*) {
        ApplyDeviceSettings(sector, settings);
        return true;
    });
}

// ---- firmware ---------------------------------------------------------------------------------

int CDiskSystem::UploadFirmware(const std::string& drive, const uint8_t* image, uint32_t length, uint32_t headValue,
                                uint32_t check, uint32_t targetMiB) {
    Drive d;
    int error = 0;
    // LookUp's own error is dropped here: any lookup failure reports kMaintFailed.
    if (!LookUp(drive, true, &d, &error)) return kMaintFailed;
    // The image is placed and checked before the drive is opened.
    const FirmwarePlacement place = PlaceFirmware(image, length, check, targetMiB);
    if (const int refused = FirmwarePlacementResult(place); refused != kMaintOk) return refused;
    const uint64_t area = place.area;

    if (!OpenDrive(d)) return OpenFailure();
    {
        // This scope closes the device before SetTimeZone opens it again.
        Closer closer{this};
        // Only onto a card with the camera's layout, whose settings sector (written after the
        // image) lies where its directory is.
        const uint32_t offset = FindRecordFiles(d.sectors);
        if (offset == 0) return kMaintFailed;
        if (!SettingsPlaceValid(kCameraVolumeOffset + offset, d.sectors * kSectorSize)) return kMaintSettingsMisplaced;
        const int dismount = Dismount(d);
        if (dismount != kMaintOk) return dismount;

        std::vector<uint8_t> chunk;
        try {
            chunk.assign(kFirmwareChunkBytes, 0);
        } catch (const std::bad_alloc&) {
            return kMaintNoMemory;
        }
        // The head, with the value and image length, is written at the start of the area, and the
        // chunks follow it at kFirmwareHeadBytes.
        FirmwareHead head{};
        head.headValue = headValue;
        head.length = length;
        if (!WriteAt(area, &head, sizeof head)) return kMaintWriteFailed;
        // The chunks, their zero padding stopping at the camera volume (which the image itself
        // never reaches: FirmwareFitsArea).
        const uint32_t chunks = FirmwareChunkCount(length);
        for (uint32_t i = 0; i < chunks; ++i) {
            const uint64_t from = uint64_t(i) * kFirmwareChunkBytes;
            // The chunk's size on the card may be shorter than a full chunk; 0 means the area ends
            // there. Chunks past the image's length are written as zeros.
            const uint32_t bytes = FirmwareChunkBytes(area, i);
            if (bytes == 0) break;
            std::fill(chunk.begin(), chunk.end(), 0);
            if (from < length)
                std::memcpy(chunk.data(), image + from, size_t(std::min<uint64_t>(kFirmwareChunkBytes, length - from)));
            if (!WriteAt(area + kFirmwareHeadBytes + from, chunk.data(), bytes)) return kMaintWriteFailed;
        }
        if (!Flush()) return kMaintWriteFailed;
    }
    const int tz = SetTimeZone(drive, GetTimeZoneBias());
    // Only a failed write or a misplaced settings sector from the time-zone step fails the upload.
    // Any other result of that step still counts as done.
    return tz == kMaintWriteFailed || tz == kMaintSettingsMisplaced ? tz : kMaintOk;
}

// ---- speed test -------------------------------------------------------------------------------

int CDiskSystem::SpeedTest(const std::string& drive, MaintProgressFn progress, void* user, std::string* message) {
    if (message) message->clear();
    // The run flag, set here unless a caller armed this test (and may have cancelled it since).
    if (!m_speedTestArmed.exchange(false)) m_speedTestRun.store(true);
    Drive d;
    int error = 0;
    if (!LookUp(drive, true, &d, &error)) return kMaintFailed;
    if (!OpenDrive(d)) return OpenFailure();
    Closer closer{this};
    // Reads go through a handle that bypasses the page cache; every write is flushed to the
    // medium before the next step, so both speeds are the card's own.
    int openError = 0;
    std::unique_ptr<platform::BlockDevice> reader =
        platform::DriveCatalogue::Instance().OpenPhysical(d.number, platform::DeviceAccess::kRead, true, &openError);
    if (!reader) return kMaintFailed;
    const int dismount = Dismount(d);
    if (dismount != kMaintOk) return dismount;

    std::vector<uint8_t> block(kSpeedTestBlock);
    // The test starts at the card's last kSpeedTestSectors sectors.
    uint64_t pos = (d.sectors - kSpeedTestSectors) * kSectorSize;

    uint64_t t0 = platform::MonotonicNs();
    for (int i = 0; i < 10; ++i, pos += kSpeedTestBlock)
        if (!reader->ReadAt(pos, block.data(), block.size())) return kMaintFailed;
    const uint64_t readNs = std::max<uint64_t>(platform::MonotonicNs() - t0, 1);
    // Ten reads of 64 KiB make 640 KiB, so 640e9/ns is KiB per second. The duration is at least 1
    // ns, so there is no division by zero.
    const double readSpeed = 640.0 * 1e9 / double(readNs);  // kilobytes per second

    auto copyBack = [&](uint64_t at, size_t bytes) {
        // The bytes read are written back unchanged and flushed, so the test leaves the card's
        // contents as they were.
        return reader->ReadAt(at, block.data(), bytes) && WriteAt(at, block.data(), bytes) && Flush();
    };
    t0 = platform::MonotonicNs();
    for (int i = 0; i < 1000; ++i, pos += kSpeedTestBlock) {
        // A cancelled test returns kMaintOk with progress 0 and no message.
        if (!SpeedTestRun()) {
            Report(progress, user, 0);
            return kMaintOk;
        }
        if (!copyBack(pos, block.size()) || !copyBack(pos + kSpeedTestSecondOffset, block.size())) return kMaintFailed;
        // Progress runs from 1 at i = 0 to 100 at i = 999.
        Report(progress, user, i / 10 + 1);
    }
    // Sector 0 and the sector at kSpeedTestSecondOffset are also copied back within the timed
    // span. Their bytes are not in the byte count.
    for (uint64_t at : {uint64_t(0), kSpeedTestSecondOffset})
        if (!copyBack(at, kSectorSize)) return kMaintFailed;
    const uint64_t writeUs = std::max<uint64_t>((platform::MonotonicNs() - t0) / 1000, 1);
    // 131072000 is 1000 rounds of two 64 KiB copies. Bytes times 1000 over microseconds is bytes
    // per millisecond, which equals kB per second.
    const uint64_t writeSpeed = uint64_t(131072000) * 1000 / writeUs;

    if (message) {
        char text[512];
        // Both speeds are capped at INT32_MAX before the int conversion.
        std::snprintf(text, sizeof text, "%s%d kB/sec  %s%d kB/sec", platform::LoadLangString(kReadSpeedText).c_str(),
                      int(std::min(readSpeed, double(INT32_MAX))), platform::LoadLangString(kWriteSpeedText).c_str(),
                      int(std::min<uint64_t>(writeSpeed, INT32_MAX)));
        *message = text;
    }
    return kMaintOk;
}

}  // namespace kd
