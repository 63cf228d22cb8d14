#pragma once
// What the unlock, delete and repair jobs write on the camera card, each limited to its own
// bytes: the lock bytes of the entries' own recordings (unlock, delete), the first sector of
// each recording file (delete), and of a recording the camera did not close its index, the
// header words 48, 140 and 408 and, for a group's first file, the G-sensor and GPS end zone
// (repair). Card writes go through the job's raw device handle (CStoReader), positioned in
// absolute device offsets.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/groups/KDFileInfo.h"
#include "storage/container/AviFormat.h"

namespace kd {

class CStoReader;

// One unlock or delete entry: the directory index of its first recording, its group count and
// the directory indexes of its groups' recordings (when the group list is known).
struct LockMarkRun {
    int32_t dirIndex = 0;
    int32_t count = 0;
    std::vector<int32_t> indexes;
};

// For each run whose first recording's lock byte (2n + 1) carries a lock flag (0x0A), the lock
// bytes of its recordings become 0: those of indexes, or without them n .. n + count - 1
// (indexes outside 0..255 are ignored). A run whose first recording is not locked changes
// nothing. Returns how many bytes changed.
int ClearLockMarks(uint8_t lockMap[512], const std::vector<LockMarkRun>& runs);

// The lock-map sector at D + 0x2000 through the job's device; false on a device error.
bool ReadLockMap(CStoReader& device, int64_t dirOffset, uint8_t sector[512]);
// Writes only the bytes of the lock map that differ between was (the sector as just read) and
// now, and flushes: a lock byte another job changed meanwhile stays its.
bool WriteLockMap(CStoReader& device, int64_t dirOffset, const uint8_t was[512], const uint8_t now[512]);

// The v video entries of one second stretched to r (r > v >= 1): each entry repeats so that the
// r entries keep the order and spread the repeats evenly (v = 10, r = 30: 0 0 0 0 1 1 1 2 ...).
std::vector<AviIndexEntry> StretchVideoEntries(const std::vector<AviIndexEntry>& entries, int r);

// One recording file to repair.
struct CardFileRepair {
    int64_t start = 0;          // S: device offset of its header sector
    int64_t slotStart = 0;      // device offset of its 128 MiB slot (S for all but a split slot's second part)
    int64_t dataEnd = 0;        // the rebuilt index must end at or before this device offset
    int fps = 0;                // frame rate of the file's clip; above 20, short seconds are stretched
    bool clearEndZone = false;  // a group's first file: its G-sensor and GPS end blocks are zeroed
};

enum class RepairResult {
    kRepaired,
    kRefused,      // not a recording, its index misplaced or not fitting, its slot past the card: nothing written
    kDeviceError,  // a read or write failed (what was written before stays)
};

// What a repair recovered of the recording's chunks, for its report.
struct RepairOutcome {
    uint32_t frames = 0;   // video entries of the new index, stretched ones included
    uint32_t entries = 0;  // all index entries
    uint32_t audioChunks = 0;
    uint64_t moviBytes = 0;     // from the first chunk to the index position the header gives
    uint64_t walkedBytes = 0;   // from the first chunk to the end of the last chunk taken
    uint64_t passedOver = 0;    // bytes between taken chunks that belong to none of them
    bool reachedIndex = false;  // the walk met the index position (else a sector no chunk starts)
};

// The path by which a job opens a clip's card file: its name and its directory position (the
// clip's directory index), so that a damaged directory that names two entries alike never leads
// a job to the other one.
std::string CardClipPath(const KDFileInfo& clip);

// The card file of that path (QDiskSystem::OpenFile), opened for writing through the global card
// file system only to learn where it lies: start, slot start and data end of *file (the slot's
// IQ block, or the end of the file's window when that comes first). False when it does not open.
bool LocateCardFile(const std::string& path, CardFileRepair* file);

// The delete job's wipe: 512 zero bytes over the first sector of the card file (its container
// header), written and flushed through the job's device. False, with *why, when the file does
// not open or the write or the flush fails.
bool WipeCardFileHead(CStoReader& device, const std::string& path, std::string* why = nullptr);

// Rebuilds the index of one recording file from the chunks that lie between its first chunk and
// its index position S + M + 500 (M from the header), stretching short seconds, and writes the
// index, the frame counts (48, 140) and the audio length in the stream's scale units (408); the
// header sector is read again just before its write and only the bytes of those words that change
// are written. The walk goes from chunk head to chunk head: behind a sound chunk it passes over
// the user-data record ("USR1", of any length) and, where no record head is found, looks ahead
// sector by sector, at most as far as the sound chunk with the largest record could reach, for the
// next chunk head; behind a video chunk the next head must follow at once. So the walk never
// crosses missing data into what the slot held before. Refuses, before any write, a file whose
// first sector is not a recording or whose index position is not sector-aligned or leaves no room
// for the index before dataEnd, or whose slot runs past the card's end. *why says why a repair
// was refused or which read or write failed.
RepairResult RepairCardFile(CStoReader& device, const CardFileRepair& file, RepairOutcome* outcome,
                            std::string* why = nullptr);

}  // namespace kd
