#pragma once
// The drives a camera card can be read from: removable whole disks found in sysfs (with their
// partitions and mount points), RAM disks, every disk-image file listed in KDPLAY_IMAGES
// (colon-separated) or added by AddImage, and disks the process provides itself (the tests'
// in-memory disk, tests/fixtures/MemoryDisk.h). Each drive keeps its letter
// and physical-drive number for the life of the catalogue, whatever comes and goes (once all of
// D to Z are taken, the letter of a drive that is gone passes to a new one). Device paths
// come only from here: callers name a drive by letter or number, never by path.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/devices/BlockDevice.h"
#include "platform/devices/VolumeControl.h"

namespace kd::platform {

// A disk that is neither a device node nor an image file: it opens its own handles and
// answers for its own volumes. The catalogue lists it as a drive of kind "memory".
class ProvidedDisk {
public:
    virtual ~ProvidedDisk() = default;
    virtual uint64_t Size() const = 0;
    // False while it has no medium (the catalogue leaves it out then).
    virtual bool IsPresent() const = 0;
    // A handle of its own; null with *error (errno) set when it cannot be opened.
    virtual std::unique_ptr<BlockDevice> Open(DeviceAccess access, int* error) = 0;
    virtual std::unique_ptr<VolumeControl> Volumes() = 0;
};

enum class DriveKind { kRemovable, kRam, kImage, kMemory };
const char* DriveKindName(DriveKind kind);  // "removable", "ram", "image", "memory"

struct PartitionInfo {
    int number = 0;
    std::string path;
    uint64_t size = 0;
    std::string mountPoint;  // empty when not mounted
};

struct DriveInfo {
    char letter = 0;  // 'D' .. 'Z'
    int physical = -1;
    std::string path;   // the device node or image file ("memory:N" for a provided disk)
    uint64_t size = 0;  // bytes (0: no medium)
    DriveKind kind = DriveKind::kImage;
    std::vector<PartitionInfo> partitions;
};

// A drive as one look at the catalogue found it: it opens handles without looking again (a card
// open for playback opens a handle per recording file). A drive that has gone since fails to
// open: its device node, image or medium is no longer there.
class ResolvedDrive {
public:
    int Physical() const { return m_physical; }
    // A handle on the drive; null with *error (errno) set when it cannot be opened.
    std::unique_ptr<BlockDevice> Open(DeviceAccess access, bool uncached, int* error) const;

private:
    friend class DriveCatalogue;
    friend class CardLock;
    int m_physical = -1;
    std::string m_path;
    std::shared_ptr<ProvidedDisk> m_provided;
};

// Where the catalogue looks (tests point these at a fake tree).
struct CatalogueRoots {
    std::string sys = "/sys";
    std::string dev = "/dev";
    std::string mounts = "/proc/self/mounts";
};

class DriveCatalogue {
public:
    explicit DriveCatalogue(CatalogueRoots roots = {});
    static DriveCatalogue& Instance();

    // A fresh look: images first (KDPLAY_IMAGES order, then AddImage order), then provided
    // disks, then the sysfs disks by name. Missing images and disks without a medium are left out.
    std::vector<DriveInfo> List();
    std::optional<DriveInfo> FindByLetter(char letter);
    std::optional<DriveInfo> FindByPhysical(int physical);
    // The listed drive that path leads to, as its whole disk, one of its partitions or its
    // image file (by any name); nothing when it leads to none. Writers never write to these.
    std::optional<DriveInfo> DriveOfFile(const std::string& path);

    // One more image for this process, as if listed in KDPLAY_IMAGES; its drive, or nothing when
    // the path is not a regular file or block device.
    std::optional<DriveInfo> AddImage(const std::string& path);
    std::optional<DriveInfo> AddDisk(std::shared_ptr<ProvidedDisk> disk);
    void RemoveDisk(const std::shared_ptr<ProvidedDisk>& disk);

    // The drive with that number as listed now, for opening later; nothing when it is not listed.
    std::optional<ResolvedDrive> Resolve(int physical);
    // Opens the drive with that number (a fresh look); null with *error (errno) set when it is
    // not listed (ENODEV) or cannot be opened.
    std::unique_ptr<BlockDevice> OpenPhysical(int physical, DeviceAccess access, bool uncached, int* error);
    // The volume backend of the drive with that number; null when it is not listed.
    std::unique_ptr<VolumeControl> Volumes(int physical);

    // How many fresh looks (mount table, sysfs, images) were made so far.
    uint64_t Listings() const { return m_listings.load(); }

private:
    struct Assigned {
        char letter;
        int physical;
    };
    std::vector<DriveInfo> ListLocked();
    // The listed drive of that path (a fresh listing, so that it has its letter and number).
    std::optional<DriveInfo> FindByPathLocked(const std::string& path);
    bool Assign(DriveInfo* drive, const std::vector<DriveInfo>& present);
    void AddSysfsDisks(std::vector<DriveInfo>* drives);
    std::optional<DriveInfo> ImageDrive(const std::string& path);
    // The listed drive of that number and, for a provided disk, the disk (lock held).
    std::optional<DriveInfo> FindPhysicalLocked(int physical, std::shared_ptr<ProvidedDisk>* provided);

    CatalogueRoots m_roots;
    std::mutex m_mutex;
    std::map<std::string, Assigned> m_assigned;  // by path
    int m_nextPhysical = 0;
    std::vector<std::string> m_addedImages;
    std::vector<std::pair<std::string, std::shared_ptr<ProvidedDisk>>> m_provided;
    int m_nextProvided = 0;
    std::atomic<uint64_t> m_listings{0};
};

}  // namespace kd::platform
