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

#include "storage/AviFormat.h"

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
bool WriteLockMap(CStoReader& device, int64_t dirOffset, const uint8_t sector[512]);

// The v video entries of one second stretched to r (r > v >= 1): each entry repeats so that the
// r entries keep the order and spread the repeats evenly (v = 10, r = 30: 0 0 0 0 1 1 1 2 ...).
std::vector<AviIndexEntry> StretchVideoEntries(const std::vector<AviIndexEntry>& entries, int r);

// One recording file to repair.
struct CardFileRepair {
    int64_t start = 0;      // S: device offset of its header sector
    int64_t slotStart = 0;  // device offset of its 128 MiB slot (S for all but a split slot's second part)
    int64_t dataEnd = 0;    // the rebuilt index must end at or before this device offset
    int fps = 0;            // frame rate of the file's clip; above 20, short seconds are stretched
    bool clearEndZone = false;  // a group's first file: its G-sensor and GPS end blocks are zeroed
};

enum class RepairResult {
    kRepaired,
    kRefused,      // not a recording, or its index would be misplaced or not fit: nothing written
    kDeviceError,  // a read or write failed (what was written before stays)
};

struct RepairOutcome {
    uint32_t frames = 0;        // video entries of the new index, stretched ones included
    uint32_t entries = 0;       // all index entries
    uint32_t audioChunks = 0;
};

// The card file of that 8-character name, opened for writing through the global card file
// system only to learn where it lies: start, slot start and data end of *file (the slot's IQ
// block, or the end of the file's window when that comes first). False when it does not open.
bool LocateCardFile(const std::string& name, CardFileRepair* file);

// The delete job's wipe: 512 zero bytes over the first sector of the card file (its container
// header). False when the file does not open or the write fails.
bool WipeCardFileHead(const std::string& name);

// Rebuilds the index of one recording file from the chunks that lie between its first chunk and
// its index position S + M + 500 (M from the header), stretching short seconds, and writes the
// index, the frame counts (48, 140) and the audio length in the stream's scale units (408).
// Refuses, before any write, a file whose first sector is not a recording or whose index position
// is not sector-aligned or leaves no room for the index before dataEnd.
RepairResult RepairCardFile(CStoReader& device, const CardFileRepair& file, RepairOutcome* outcome);

}  // namespace kd
