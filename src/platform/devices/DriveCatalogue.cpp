/*
 * Builds the drive list afresh on every look: images, from KDPLAY_IMAGES and then AddImage, then
 * provided disks, then sysfs block entries. Each drive then gets a letter and physical number,
 * kept by path in m_assigned across looks. Lookups by letter, number or file identity go through
 * List, so each one is a fresh look. Methods ending in Locked expect m_mutex held. Resolve copies
 * the path and provided disk under the mutex, so handles open later without holding it.
 */
#include "platform/devices/DriveCatalogue.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/devices/RawDevice.h"
#include "platform/devices/VolumeControl.h"
#include "platform/files/DebugLog.h"
#include "platform/files/FileIdentity.h"

namespace kd::platform {
namespace fs = std::filesystem;

namespace {

// First line of the file, or empty when it cannot be opened; the sysfs attributes read here are
// one line each.
std::string ReadLine(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Decimal value at the start of the line; 0 when there is none, so a missing or unreadable size
// file reads as no medium.
uint64_t ReadNumber(const fs::path& path) {
    std::string text = ReadLine(path);
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    return end == text.c_str() ? 0 : v;
}

// Only the first two whitespace-separated fields of each line count; emplace keeps the first mount
// point when a source is mounted more than once.
std::map<std::string, std::string> ReadMounts(const std::string& file) {
    std::map<std::string, std::string> mounts;  // source -> first mount point
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string source, point;
        if (!(fields >> source >> point)) continue;
        mounts.emplace(UnescapeMountField(source), UnescapeMountField(point));
    }
    return mounts;
}

// A block device's size: BLKGETSIZE64, or its sysfs sector count when the device may not be
// opened here; 0 without a medium.
uint64_t BlockDeviceSize(const std::string& path, dev_t device, const std::string& sys) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        uint64_t size = 0;
        const bool ok = ioctl(fd, BLKGETSIZE64, &size) == 0;
        close(fd);
        // When the ioctl fails, the descriptor is still closed and the sysfs count is tried.
        if (ok) return size;
    }
    // The fallback reads /sys/dev/block/MAJOR:MINOR/size, counted in 512-byte sectors: 62333952
    // sectors give 31914983424 bytes.
    const std::string number = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    return ReadNumber(fs::path(sys) / "dev/block" / number / "size") * 512;
}

// stat follows symlinks, so a link to a file or block device counts. A directory, character device
// or missing path is refused, and *size is left untouched.
bool IsDeviceOrFile(const std::string& path, const std::string& sys, uint64_t* size) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    if (S_ISREG(st.st_mode)) {
        *size = static_cast<uint64_t>(st.st_size);
        return true;
    }
    if (S_ISBLK(st.st_mode)) {
        *size = BlockDeviceSize(path, st.st_rdev, sys);
        return true;
    }
    return false;
}

}  // namespace

const char* DriveKindName(DriveKind kind) {
    switch (kind) {
    case DriveKind::kRemovable: return "removable";
    case DriveKind::kRam: return "ram";
    case DriveKind::kImage: return "image";
    case DriveKind::kMemory: return "memory";
    }
    // Reached only for a value outside the four enumerators.
    return "unknown";
}

DriveCatalogue::DriveCatalogue(CatalogueRoots roots) : m_roots(std::move(roots)) {}

DriveCatalogue& DriveCatalogue::Instance() {
    // Built on first use with the default roots; initialisation of the local static is
    // thread-safe.
    static DriveCatalogue catalogue;
    return catalogue;
}

// A path seen before keeps its letter and number. A new path takes the lowest letter from D that
// no entry of m_assigned holds, counting drives that are gone, so a gone drive's letter stays
// reserved until all 23 letters are used.
bool DriveCatalogue::Assign(DriveInfo* drive, const std::vector<DriveInfo>& present) {
    auto it = m_assigned.find(drive->path);
    if (it == m_assigned.end()) {
        char letter = 0;
        for (char c = 'D'; c <= 'Z' && !letter; ++c) {
            bool used =
                std::any_of(m_assigned.begin(), m_assigned.end(), [c](const auto& a) { return a.second.letter == c; });
            if (!used) letter = c;
        }
        if (!letter) {
            // All letters taken: the letter of a drive that is gone goes to the newcomer.
            for (auto old = m_assigned.begin(); old != m_assigned.end() && !letter; ++old) {
                bool here = std::any_of(present.begin(), present.end(),
                                        [&](const DriveInfo& d) { return d.path == old->first; });
                if (!here) {
                    letter = old->second.letter;
                    m_assigned.erase(old);
                    break;
                }
            }
        }
        // Every one of the 23 letters belongs to a drive present in this look; this drive is left
        // out of the listing.
        if (!letter) {
            DebugOutput("DriveCatalogue - no drive letter left for %s\n", drive->path.c_str());
            return false;
        }
        // Numbers come from m_nextPhysical and are never handed out twice, even when a letter is
        // reused.
        it = m_assigned.emplace(drive->path, Assigned{letter, m_nextPhysical++}).first;
    }
    drive->letter = it->second.letter;
    drive->physical = it->second.physical;
    return true;
}

// Made absolute against the working directory and normalised, so relative and dotted names of one
// file give one key. Symlinks are not resolved, so two link names of one image are two drives.
std::optional<DriveInfo> DriveCatalogue::ImageDrive(const std::string& path) {
    // Empty entries, from a trailing or doubled colon in KDPLAY_IMAGES, are dropped here.
    if (path.empty()) return std::nullopt;
    std::error_code ec;
    std::string absolute = fs::absolute(path, ec).lexically_normal().string();
    if (ec) return std::nullopt;
    DriveInfo drive;
    if (!IsDeviceOrFile(absolute, m_roots.sys, &drive.size)) return std::nullopt;
    drive.path = absolute;
    drive.kind = DriveKind::kImage;
    return drive;
}

void DriveCatalogue::AddSysfsDisks(std::vector<DriveInfo>* drives) {
    std::error_code ec;
    fs::path block = fs::path(m_roots.sys) / "block";
    std::vector<std::string> names;
    // A missing block directory sets ec and gives an empty loop, not an exception.
    for (const auto& entry : fs::directory_iterator(block, ec)) names.push_back(entry.path().filename().string());
    // Sorted so that a first look hands out letters in name order; directory order is unspecified.
    std::sort(names.begin(), names.end());
    auto mounts = ReadMounts(m_roots.mounts);
    for (const auto& name : names) {
        fs::path dir = block / name;
        DriveInfo drive;
        // Only ram* entries and those whose removable attribute reads 1 are taken.
        if (name.rfind("ram", 0) == 0) drive.kind = DriveKind::kRam;
        else if (ReadLine(dir / "removable") == "1") drive.kind = DriveKind::kRemovable;
        else continue;
        drive.size = ReadNumber(dir / "size") * 512;
        if (drive.size == 0) continue;  // a reader without a card
        drive.path = (fs::path(m_roots.dev) / name).string();
        // A partition is a subdirectory with a partition attribute; its node is taken to have the
        // same name under m_roots.dev.
        for (const auto& sub : fs::directory_iterator(dir, ec)) {
            if (!fs::exists(sub.path() / "partition")) continue;
            PartitionInfo part;
            part.number = static_cast<int>(ReadNumber(sub.path() / "partition"));
            part.size = ReadNumber(sub.path() / "size") * 512;
            part.path = (fs::path(m_roots.dev) / sub.path().filename()).string();
            // Matched against the mount table by the node path exactly as written there.
            if (auto m = mounts.find(part.path); m != mounts.end()) part.mountPoint = m->second;
            drive.partitions.push_back(part);
        }
        std::sort(drive.partitions.begin(), drive.partitions.end(),
                  [](const PartitionInfo& a, const PartitionInfo& b) { return a.number < b.number; });
        drives->push_back(std::move(drive));
    }
}

std::vector<DriveInfo> DriveCatalogue::ListLocked() {
    m_listings.fetch_add(1);
    std::vector<DriveInfo> found;
    std::vector<std::string> images;
    if (const char* list = std::getenv("KDPLAY_IMAGES")) {
        std::string text = list;
        size_t start = 0;
        // The loop runs while start <= size, so "a.img:b.img" gives two entries, and an empty
        // value or trailing colon adds an empty one that ImageDrive drops.
        while (start <= text.size()) {
            size_t colon = text.find(':', start);
            if (colon == std::string::npos) colon = text.size();
            images.push_back(text.substr(start, colon - start));
            start = colon + 1;
        }
    }
    images.insert(images.end(), m_addedImages.begin(), m_addedImages.end());
    for (const auto& path : images) {
        auto drive = ImageDrive(path);
        if (!drive) continue;
        // An image named both in the environment and through AddImage is listed once, by its
        // normalised path.
        bool seen = std::any_of(found.begin(), found.end(), [&](const DriveInfo& d) { return d.path == drive->path; });
        if (!seen) found.push_back(*drive);
    }
    for (const auto& [key, disk] : m_provided) {
        if (!disk->IsPresent()) continue;
        DriveInfo drive;
        drive.path = key;
        drive.size = disk->Size();
        drive.kind = DriveKind::kMemory;
        found.push_back(drive);
    }
    AddSysfsDisks(&found);
    std::vector<DriveInfo> drives;
    // Assign is given the whole found list, so a letter passes only from a drive absent in this
    // look.
    for (auto& drive : found)
        if (Assign(&drive, found)) drives.push_back(drive);
    return drives;
}

std::optional<DriveInfo> DriveCatalogue::FindByPathLocked(const std::string& path) {
    for (auto& drive : ListLocked())
        if (drive.path == path) return drive;
    return std::nullopt;
}

std::vector<DriveInfo> DriveCatalogue::List() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return ListLocked();
}

std::optional<DriveInfo> DriveCatalogue::FindByLetter(char letter) {
    // Upper-cased so 'e' finds E. The cast to unsigned char keeps a negative char out of toupper.
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    for (auto& drive : List())
        if (drive.letter == letter) return drive;
    return std::nullopt;
}

std::optional<DriveInfo> DriveCatalogue::FindByPhysical(int physical) {
    // Numbers start at 0, so a negative one can never match.
    if (physical < 0) return std::nullopt;
    for (auto& drive : List())
        if (drive.physical == physical) return drive;
    return std::nullopt;
}

std::optional<DriveInfo> DriveCatalogue::DriveOfFile(const std::string& path) {
    const auto id = FileIdentity::Of(path);
    if (!id) return std::nullopt;
    for (auto& drive : List()) {
        // id has a value here, so a drive or partition whose node cannot be identified gives
        // nullopt and never matches.
        if (FileIdentity::Of(drive.path) == id) return drive;
        for (const auto& part : drive.partitions)
            if (FileIdentity::Of(part.path) == id) return drive;
    }
    return std::nullopt;
}

std::optional<DriveInfo> DriveCatalogue::AddImage(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto drive = ImageDrive(path);
    if (!drive) return std::nullopt;
    // The path stays in m_addedImages even if the file goes away later; it is then only left out
    // of listings.
    if (std::find(m_addedImages.begin(), m_addedImages.end(), drive->path) == m_addedImages.end())
        m_addedImages.push_back(drive->path);
    return FindByPathLocked(drive->path);
}

std::optional<DriveInfo> DriveCatalogue::AddDisk(std::shared_ptr<ProvidedDisk> disk) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Adding the same disk again returns its existing drive.
    for (const auto& [key, d] : m_provided)
        if (d == disk) return FindByPathLocked(key);
    // Keys come from a counter that is never reset, so a disk removed and added again gets a new
    // key, and with it a new letter and number.
    std::string key = "memory:" + std::to_string(m_nextProvided++);
    m_provided.emplace_back(key, std::move(disk));
    return FindByPathLocked(key);
}

void DriveCatalogue::RemoveDisk(const std::shared_ptr<ProvidedDisk>& disk) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The m_assigned entry of the key stays, so its letter is held until reclaimed by a newcomer.
    m_provided.erase(
        std::remove_if(m_provided.begin(), m_provided.end(), [&](const auto& e) { return e.second == disk; }),
        m_provided.end());
}

std::optional<DriveInfo> DriveCatalogue::FindPhysicalLocked(int physical, std::shared_ptr<ProvidedDisk>* provided) {
    for (auto& drive : ListLocked()) {
        if (drive.physical != physical) continue;
        // The provided disk is found by its memory: key. For other kinds *provided is left as the
        // caller passed it.
        if (drive.kind == DriveKind::kMemory)
            for (const auto& [key, disk] : m_provided)
                if (key == drive.path) *provided = disk;
        return drive;
    }
    return std::nullopt;
}

std::unique_ptr<BlockDevice> ResolvedDrive::Open(DeviceAccess access, bool uncached, int* error) const {
    int dummy = 0;
    if (!error) error = &dummy;
    // A provided disk opens its own handle; uncached is not passed to it.
    if (m_provided) return m_provided->Open(access, error);
    return RawDevice::Open(m_path, access, uncached, error);
}

std::optional<ResolvedDrive> DriveCatalogue::Resolve(int physical) {
    ResolvedDrive resolved;
    std::optional<DriveInfo> drive;
    {
        // The lock covers only the lookup, so the drive may be gone by the time the result is
        // opened.
        std::lock_guard<std::mutex> lock(m_mutex);
        drive = FindPhysicalLocked(physical, &resolved.m_provided);
    }
    if (!drive) return std::nullopt;
    resolved.m_physical = drive->physical;
    resolved.m_path = drive->path;
    return resolved;
}

std::unique_ptr<BlockDevice> DriveCatalogue::OpenPhysical(int physical, DeviceAccess access, bool uncached,
                                                          int* error) {
    // Each call is a fresh look, so the number is looked up as listed now.
    std::optional<ResolvedDrive> drive = Resolve(physical);
    if (!drive) {
        if (error) *error = ENODEV;
        return nullptr;
    }
    return drive->Open(access, uncached, error);
}

std::unique_ptr<VolumeControl> DriveCatalogue::Volumes(int physical) {
    std::shared_ptr<ProvidedDisk> provided;
    std::optional<DriveInfo> drive;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        drive = FindPhysicalLocked(physical, &provided);
    }
    if (!drive) return nullptr;
    // A provided disk answers for its own volumes; any other drive gets a DeviceVolumeControl on
    // its path.
    if (provided) return provided->Volumes();
    return std::make_unique<DeviceVolumeControl>(drive->path);
}

}  // namespace kd::platform
