#pragma once
// Dismount and eject of a card's volumes, the way the desktop does it: every mounted file system
// on the disk or one of its partitions is unmounted through udisks2 (udisksctl), or with
// umount(2) where udisks2 is not there and the process may unmount. A disk-image file has no
// volumes of its own: both operations do nothing for it.
#include <string>
#include <utility>
#include <vector>

namespace kd::platform {

enum class VolumeResult {
    kDone = 0,      // nothing of the disk is mounted (any more) / the medium was ejected
    kStillMounted,  // a file system on the disk stays mounted: do not write under it
    kNotADisk,      // the path is neither a block device nor a regular file
    kEjectFailed,   // unmounted, but the medium could not be powered off
};

// Unmounts every file system on the disk at devicePath and its partitions.
VolumeResult DismountVolume(const std::string& devicePath);
// Dismounts, then powers the medium off (udisksctl power-off).
VolumeResult EjectMedium(const std::string& devicePath);

// The volumes of one drive, as card maintenance asks for them: the seam between it and the
// desktop's mounts. The drive catalogue hands each drive its backend (DriveCatalogue::Volumes):
// DeviceVolumeControl for the system's disks and images, the test disk's own for it.
class VolumeControl {
public:
    virtual ~VolumeControl() = default;
    virtual VolumeResult Dismount() = 0;
    virtual VolumeResult Eject() = 0;
};

// The real backend: DismountVolume and EjectMedium on the device or image at a path.
class DeviceVolumeControl : public VolumeControl {
public:
    explicit DeviceVolumeControl(std::string devicePath) : m_path(std::move(devicePath)) {}
    VolumeResult Dismount() override { return DismountVolume(m_path); }
    VolumeResult Eject() override { return EjectMedium(m_path); }

private:
    std::string m_path;
};

// One line of /proc/self/mountinfo: the device number and where it is mounted.
struct MountEntry {
    unsigned major = 0;
    unsigned minor = 0;
    std::string mountPoint;  // with the octal escapes of mountinfo resolved
    std::string source;
};
std::vector<MountEntry> ParseMountInfo(const std::string& text);
// A field of the mount tables with its octal escapes (\040 for a space) resolved.
std::string UnescapeMountField(const std::string& s);

// Mount points of the disk at devicePath and of its partitions (empty for an image file).
std::vector<MountEntry> MountedVolumes(const std::string& devicePath);

}  // namespace kd::platform
