#include "platform/output/OutputFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/devices/DriveCatalogue.h"
#include "platform/files/FileIdentity.h"
#include "platform/system/SecureRandom.h"

namespace kd::platform {
namespace {

constexpr size_t kMaxNameBytes = 255;  // of one path component
constexpr char kTemporaryEnd[] = ".part";
constexpr size_t kRandomChars = 6;
constexpr int kCreateTries = 64;
// The mark only this writer puts on its temporary file while it writes it: an extended attribute
// that holds the file's own name. A file system without user attributes (vfat, exFAT, an older
// tmpfs) takes no mark, and its leftovers stay.
constexpr char kUnfinishedMark[] = "user.kdplay.unfinished";

std::string Reason(int error) { return error ? std::string(": ") + std::strerror(error) : std::string(); }

// "NAME.xxxxxx.part" beside path, the name cut (at a character) where the whole would be too long.
std::string TemporaryName(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t room = kMaxNameBytes - (1 + kRandomChars + sizeof kTemporaryEnd - 1);
    if (name.size() > room) {
        size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[kRandomChars];
    if (!SecureRandomBytes(bytes, sizeof bytes)) {
        static std::atomic<unsigned> counter{0};
        for (size_t i = 0; i < kRandomChars; ++i) bytes[i] = static_cast<unsigned char>((getpid() >> i) + ++counter);
    }
    std::string suffix(kRandomChars, 'x');
    for (size_t i = 0; i < kRandomChars; ++i) suffix[i] = kChars[bytes[i] % (sizeof kChars - 1)];
    return folder + name + "." + suffix + kTemporaryEnd;
}

bool IsTemporaryName(const std::string& name) {
    constexpr size_t tail = 1 + kRandomChars + sizeof kTemporaryEnd - 1;  // ".xxxxxx.part"
    if (name.size() <= tail ||
        name.compare(name.size() - (sizeof kTemporaryEnd - 1), std::string::npos, kTemporaryEnd) != 0)
        return false;
    const size_t dot = name.size() - tail;
    if (name[dot] != '.') return false;
    for (size_t i = dot + 1; i < dot + 1 + kRandomChars; ++i)
        if (!((name[i] >= 'a' && name[i] <= 'z') || (name[i] >= '0' && name[i] <= '9'))) return false;
    return true;
}

bool SameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder part of path ("." for a bare name).
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether the open file fd carries the writer's mark for the name it was found under.
bool MarkedAs(int fd, const std::string& name) {
    char value[kMaxNameBytes + 1];
    const ssize_t n = fgetxattr(fd, kUnfinishedMark, value, sizeof value);
    return n >= 0 && name.compare(0, std::string::npos, value, size_t(n)) == 0;
}

// Removes the temporary files in folder that a writer of this program left unfinished: only a
// file that carries the writer's mark under its own name (a user's "notes.backup.part" has
// none), that is a regular file of this user with no other name, and that no writer holds.
// Every writer holds an exclusive lock on its temporary file from its making until it is
// renamed into place or removed, so an unlocked one is the leftover of a writer that is gone
// (killed mid-write); one being written is left alone.
void RemoveLeftovers(const std::string& folder) {
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    const int listFd = dup(dir);
    DIR* list = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (!list) {
        if (listFd >= 0) close(listFd);
        close(dir);
        return;
    }
    while (const dirent* e = readdir(list)) {
        const std::string name = e->d_name;
        if (!IsTemporaryName(name)) continue;
        const int fd = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {
        }, now{};
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1 &&
            MarkedAs(fd, name) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && SameInode(st, now))
            unlinkat(dir, name.c_str(), 0);
        close(fd);
    }
    closedir(list);
    close(dir);
}

// Why path may not be made, with the errno value that stands for it (EEXIST for a name that
// exists, EPERM for anything the writer must never write over); an empty text when it may.
std::pair<std::string, int> Refusal(const std::string& path, const OutputRules& rules) {
    if (path.empty() || path.back() == '/') return {path + ": not a file name", EINVAL};
    struct stat st {};
    const bool exists = lstat(path.c_str(), &st) == 0;
    if (const auto id = FileIdentity::Of(path)) {  // what the name leads to, through any link
        for (const std::string& input : rules.inputs)
            if (FileIdentity::Of(input) == id)
                return {path + ": the same file as the input " + input + "; nothing written", EPERM};
        if (auto drive = DriveCatalogue::Instance().DriveOfFile(path))
            return {path + ": a card drive (" + std::string(1, drive->letter) + ":, " + drive->path +
                        "); never written as an output",
                    EPERM};
        if (id->blockDevice) return {path + ": a device; never written as an output", EPERM};
        if (id->folder) return {path + ": a folder; nothing written", EISDIR};
        struct stat target {};
        if (stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode))  // a device node, a pipe
            return {path + ": not a regular file; never written as an output", EPERM};
    }
    if (exists && !rules.replace) return {path + ": exists; not replaced", EEXIST};
    return {};
}

}  // namespace

std::string OutputRefusal(const std::string& path, const OutputRules& rules) { return Refusal(path, rules).first; }

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Fail(const std::string& why, int error) {
    if (!m_failed) {
        m_error = why;
        m_errorNumber = error;
    }
    m_failed = true;
}

void OutputFile::SetFailed(const char* what, int error) {
    Fail(std::string(what) + " " + m_path + " failed" + Reason(error), error);
}

bool OutputFile::Open(const std::string& path, const OutputRules& rules) {
    Discard();
    m_path = path;
    m_rules = rules;
    m_failed = false;
    m_error.clear();
    m_errorNumber = 0;
    m_temporary.clear();
    if (auto [why, error] = Refusal(path, rules); !why.empty()) {
        Fail(why, error);
        return false;
    }
    RemoveLeftovers(FolderOf(path));
    int fd = -1;
    int error = 0;
    for (int i = 0; i < kCreateTries && fd < 0; ++i) {
        const std::string name = TemporaryName(path);
        fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        error = errno;
        if (fd < 0) {
            if (error != EEXIST) break;
            continue;
        }
        // Locked, then marked: no cleaner takes a file without the mark, nor one that is locked.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            error = errno;
            close(fd);
            unlink(name.c_str());
            fd = -1;
            break;
        }
        m_temporary = name;
        const std::string base = BaseName(name);
        fsetxattr(fd, kUnfinishedMark, base.data(), base.size(), 0);
    }
    if (fd < 0) {
        Fail(path + ": cannot be created" + Reason(error), error);
        return false;
    }
    // The lock goes with the open file, which this second descriptor keeps until the file is in
    // place or removed, so that no cleaner takes it for a leftover once the stream is closed.
    m_lockFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    m_stream = m_lockFd >= 0 ? fdopen(fd, "w+b") : nullptr;
    if (!m_stream) {
        error = errno;
        close(fd);
        unlink(m_temporary.c_str());
        m_temporary.clear();
        ReleaseLock();
        Fail(path + ": cannot be created" + Reason(error), error);
        return false;
    }
    return true;
}

bool OutputFile::Write(const void* data, size_t count) {
    if (!m_stream) return false;
    if (count == 0 || std::fwrite(data, 1, count, m_stream) == count) return true;
    SetFailed("write", errno);
    return false;
}

bool OutputFile::Commit() {
    if (!m_stream) {
        if (!m_failed) Fail(m_path + ": not open", EBADF);
        return false;
    }
    errno = 0;
    if (std::fflush(m_stream) != 0) SetFailed("write", errno);
    if (std::ferror(m_stream)) SetFailed("write", EIO);  // a failure the caller did not see
    if (!m_failed && fdatasync(fileno(m_stream)) != 0) SetFailed("sync", errno);
    const bool closed = std::fclose(m_stream) == 0;
    const int closeError = errno;
    m_stream = nullptr;
    if (!closed) SetFailed("close", closeError);
    if (!m_failed) {
        if (auto [why, error] = Refusal(m_path, m_rules); !why.empty()) Fail(why, error);  // changed meanwhile
    }
    // The finished file carries no mark (a kill before the rename leaves it unmarked, and kept).
    if (!m_failed) fremovexattr(m_lockFd, kUnfinishedMark);
    if (!m_failed && PutInPlace()) {
        m_temporary.clear();
        ReleaseLock();
        return true;
    }
    unlink(m_temporary.c_str());
    m_temporary.clear();
    ReleaseLock();
    return false;
}

void OutputFile::ReleaseLock() {
    if (m_lockFd >= 0) close(m_lockFd);
    m_lockFd = -1;
}

bool OutputFile::PutInPlace() {
    const char* from = m_temporary.c_str();
    const char* to = m_path.c_str();
    auto failed = [&](int error) {
        Fail(error == EEXIST ? m_path + ": exists; not replaced" : "rename to " + m_path + " failed" + Reason(error),
             error);
        return false;
    };
    if (m_rules.replace) return rename(from, to) == 0 || failed(errno);
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return failed(errno);
    // A file system without that rename: a hard link refuses an existing name as well.
    if (link(from, to) == 0) {
        unlink(from);
        return true;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EMLINK) return failed(errno);
    // Without hard links either: the name is looked at once more, right before the rename.
    struct stat st {};
    if (lstat(to, &st) == 0) return failed(EEXIST);
    return rename(from, to) == 0 || failed(errno);
}

void OutputFile::Discard() {
    if (m_stream) {
        std::fclose(m_stream);
        m_stream = nullptr;
    }
    if (!m_temporary.empty()) {
        unlink(m_temporary.c_str());
        m_temporary.clear();
    }
    ReleaseLock();
}

}  // namespace kd::platform
