#pragma once
// A file being made as an output. It is refused when it would write over what the writer must
// not (one of its inputs or a card drive or image, under any name; an existing file unless the
// caller allows replacing it), written under a temporary name in the same folder (opened anew,
// never through a link), and put in place under its name only once it is whole: Commit flushes,
// syncs and renames it. A write, seek or flush of its stream that failed, a name refused at the
// end, Discard and destruction all remove the temporary file and leave the name as it was.
// The temporary file is locked (flock) from its making until it is in place or removed, and
// carries a mark of the writer (an extended attribute naming it) until it is put in place; Open
// removes the temporary files in its folder that carry that mark and are not locked, the
// leftovers of writers that were killed mid-write, and never one that is being written nor any
// file without the mark (a user's "notes.backup.part"; on a file system without extended
// attributes, such as vfat, leftovers stay).
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace kd::platform {

struct OutputRules {
    // The files the writer reads: never written, under any name.
    std::vector<std::string> inputs;
    // An existing file of the name may be replaced (the user said so). Inputs and cards never are.
    bool replace = false;
};

// Why path may not be made as an output under rules; empty when it may. Refused: one of the
// inputs, a block device or a drive, partition or image of the drive catalogue (by any name:
// links followed, hard links, "..", and a link to any of them); a folder; and anything that
// exists under the name (a link too) unless replace is set.
std::string OutputRefusal(const std::string& path, const OutputRules& rules);

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Checks path (OutputRefusal) and creates the temporary file beside it, open for reading and
    // writing through Stream(). False with Error() set; an open file is discarded first.
    bool Open(const std::string& path, const OutputRules& rules = {});
    bool IsOpen() const { return m_stream != nullptr; }
    // Buffered; stays the object's (Commit and Discard close it).
    std::FILE* Stream() const { return m_stream; }
    // Writes through the stream; false, remembered, when not all of it went.
    bool Write(const void* data, size_t count);
    // Remembers a failure met by the caller on the stream (what: "write", "seek", ...; error: an
    // errno value, or 0), so that Commit fails. The first failure is the Error().
    void SetFailed(const char* what, int error);
    bool Failed() const { return m_failed; }
    // Flushes the stream, syncs the file, closes it and renames it to the path, checking the path
    // again (refused as by OutputRefusal; an existing name is never replaced unless allowed, not
    // even one made meanwhile). False, with the temporary file removed and Error() set, when
    // anything failed now or before.
    bool Commit();
    // Closes and removes the temporary file; the name is left as it was. Nothing when not open.
    void Discard();
    // The name Commit puts the open file under from now on (checked there as a name given to Open
    // would be); the first name is then left as it was.
    void SetPath(const std::string& path) { m_path = path; }

    const std::string& Path() const { return m_path; }
    const std::string& TemporaryPath() const { return m_temporary; }
    // Why Open or Commit failed or which transfer failed first, with the system's reason.
    const std::string& Error() const { return m_error; }
    // The errno value of that failure (EEXIST for a name that exists; 0 when none was given).
    int ErrorNumber() const { return m_errorNumber; }

private:
    bool PutInPlace();
    void ReleaseLock();
    void Fail(const std::string& why, int error);

    std::FILE* m_stream = nullptr;
    int m_lockFd = -1;  // holds the temporary file's lock until it is in place or removed
    std::string m_path;
    std::string m_temporary;
    OutputRules m_rules;
    bool m_failed = false;
    std::string m_error;
    int m_errorNumber = 0;
};

}  // namespace kd::platform
