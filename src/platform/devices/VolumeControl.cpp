/*
 * Finds the file systems mounted from a block device, unmounts them and can power the device off.
 * The disk's own device number and its partitions' numbers are collected from sysfs, then matched
 * against /proc/self/mountinfo. Each match is unmounted through udisksctl or umount2, and the
 * mount table is read again to decide the result. Eject powers off with udisksctl only after the
 * dismount returns kDone. A regular file counts as an image: it has nothing to unmount and is not
 * powered off.
 */
#include "platform/devices/VolumeControl.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

#include "platform/files/DebugLog.h"

extern char** environ;

namespace kd::platform {
namespace {

using DevNo = std::pair<unsigned, unsigned>;

// Returns what could be read, or an empty string when the file cannot be opened.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The disk's own number and those of its partitions (sysfs lists partitions as subfolders that
// hold a "partition" file).
std::set<DevNo> DiskAndPartitions(dev_t disk, std::vector<std::string>* partitionNodes) {
    // The set starts with the disk itself, so a file system on the whole disk still matches when
    // its sysfs folder cannot be listed.
    std::set<DevNo> devs{{major(disk), minor(disk)}};
    // The folder is named by device number, e.g. /sys/dev/block/8:0 for major 8, minor 0.
    const std::string base = "/sys/dev/block/" + std::to_string(major(disk)) + ":" + std::to_string(minor(disk));
    DIR* dir = opendir(base.c_str());
    if (!dir) return devs;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string sub = base + "/" + name;
        struct stat st {};
        // Only partition subfolders hold a "partition" file; other entries of the disk's folder
        // are skipped.
        if (stat((sub + "/partition").c_str(), &st) != 0) continue;
        unsigned ma = 0, mi = 0;
        // The dev file holds "MAJ:MIN", e.g. "8:1"; a partition whose file does not parse is left
        // out.
        if (std::sscanf(ReadFile(sub + "/dev").c_str(), "%u:%u", &ma, &mi) == 2) {
            devs.insert({ma, mi});
            // The node path comes from the folder name, e.g. sda1 gives /dev/sda1.
            partitionNodes->push_back("/dev/" + name);
        }
    }
    closedir(dir);
    return devs;
}

std::vector<MountEntry> MountsOf(const std::set<DevNo>& devs) {
    std::vector<MountEntry> out;
    for (MountEntry& m : ParseMountInfo(ReadFile("/proc/self/mountinfo")))
        if (devs.count({m.major, m.minor})) out.push_back(std::move(m));
    return out;
}

// Runs a program with the given arguments (no shell), its output discarded. True on exit 0.
bool RunQuiet(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdin, stdout and stderr all go to /dev/null.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawnp searches PATH for args[0]; a nonzero rc means no child was started.
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    // Waits again when a signal interrupts the wait.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    // A child killed by a signal also counts as failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

enum class Kind { kImage, kDisk, kOther };

// stat follows symlinks, so a link to a device node counts as a disk; rdev is written only in that
// case.
Kind KindOf(const std::string& path, dev_t* rdev) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return Kind::kOther;
    if (S_ISREG(st.st_mode)) return Kind::kImage;
    if (S_ISBLK(st.st_mode)) {
        *rdev = st.st_rdev;
        return Kind::kDisk;
    }
    return Kind::kOther;
}

}  // namespace

std::string UnescapeMountField(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // An escape is a backslash and three octal digits, e.g. "\011" gives the character 9.
        if (s[i] == '\\' && i + 3 < s.size()) {
            const std::string oct = s.substr(i + 1, 3);
            if (oct.size() == 3 && oct.find_first_not_of("01234567") == std::string::npos) {
                out.push_back(char(std::stoi(oct, nullptr, 8)));
                // This skips the three digits; the loop's ++i then steps past the last one.
                i += 3;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

std::vector<MountEntry> ParseMountInfo(const std::string& text) {
    // "ID PARENT MAJ:MIN ROOT MOUNTPOINT OPTIONS [OPTIONAL...] - FSTYPE SOURCE SUPEROPTIONS"
    std::vector<MountEntry> out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string id, parent, devno, root, point;
        // Lines with fewer than five fields are skipped.
        if (!(f >> id >> parent >> devno >> root >> point)) continue;
        MountEntry m;
        if (std::sscanf(devno.c_str(), "%u:%u", &m.major, &m.minor) != 2) continue;
        m.mountPoint = UnescapeMountField(point);
        std::string word;
        // The optional fields vary in number and end at the "-" separator.
        while (f >> word && word != "-") {
        }
        std::string fstype;
        // The file system type is read and dropped; a line without a separator or source keeps an
        // empty source.
        if (f >> fstype >> word) m.source = UnescapeMountField(word);
        out.push_back(std::move(m));
    }
    return out;
}

std::vector<MountEntry> MountedVolumes(const std::string& devicePath) {
    dev_t rdev = 0;
    if (KindOf(devicePath, &rdev) != Kind::kDisk) return {};
    std::vector<std::string> nodes;
    return MountsOf(DiskAndPartitions(rdev, &nodes));
}

VolumeResult DismountVolume(const std::string& devicePath) {
    dev_t rdev = 0;
    switch (KindOf(devicePath, &rdev)) {
    case Kind::kImage: return VolumeResult::kDone;
    case Kind::kOther: return VolumeResult::kNotADisk;
    case Kind::kDisk: break;
    }
    std::vector<std::string> nodes;
    const std::set<DevNo> devs = DiskAndPartitions(rdev, &nodes);
    std::vector<MountEntry> mounts = MountsOf(devs);
    if (mounts.empty()) return VolumeResult::kDone;
    for (const MountEntry& m : mounts) {
        // udisks2 first (it tells the desktop), then the system call.
        bool done = !m.source.empty() && m.source[0] == '/' &&
                    RunQuiet({"udisksctl", "unmount", "--no-user-interaction", "-b", m.source});
        // Flags 0: a busy file system is not detached lazily and stays mounted.
        if (!done) done = umount2(m.mountPoint.c_str(), 0) == 0;
        if (!done) DebugOutput("DismountVolume - %s stays mounted on %s\n", m.source.c_str(), m.mountPoint.c_str());
    }
    // Success is judged by a fresh read of the mount table, not by the return values above.
    if (!MountsOf(devs).empty()) return VolumeResult::kStillMounted;
    return VolumeResult::kDone;
}

VolumeResult EjectMedium(const std::string& devicePath) {
    const VolumeResult r = DismountVolume(devicePath);
    // No power-off is tried while anything stays mounted or when the path is not a disk.
    if (r != VolumeResult::kDone) return r;
    dev_t rdev = 0;
    // DismountVolume returns kDone for images too, so images are told apart again here.
    if (KindOf(devicePath, &rdev) == Kind::kImage) return VolumeResult::kDone;
    return RunQuiet({"udisksctl", "power-off", "--no-user-interaction", "-b", devicePath}) ? VolumeResult::kDone
                                                                                           : VolumeResult::kEjectFailed;
}

}  // namespace kd::platform
