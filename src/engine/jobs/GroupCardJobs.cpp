/*
 * Carries out the card writes of the unlock, delete and repair jobs through the job's raw device
 * handle, positioned in absolute device offsets. Unlock and delete read the lock-map sector, clear
 * bytes in a copy with ClearLockMarks, and write back only the bytes that differ. Delete also
 * zeroes each file's first sector once LocateCardFile has found where it lies. Repair takes the
 * CardFileRepair filled by LocateCardFile, walks the recording's chunks sector by sector, and
 * builds the new index in memory. It writes nothing until every refusal check has passed, and
 * DeviceFailure turns each failed step into a reason.
 */
#include "engine/jobs/GroupCardJobs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/files/DebugLog.h"
#include "storage/card/CStoReader.h"
#include "storage/card/CardLayout.h"
#include "storage/card/QDiskFileIO.h"
#include "storage/card/QDiskSystem.h"

namespace kd {
namespace {

using card::Get32;
using card::kSectorSize;
using card::Set32;
using platform::DebugOutput;

constexpr uint32_t kVideoId = Fourcc("00dc");
constexpr uint32_t kAudioId = Fourcc("01wb");
constexpr uint32_t kZoneBytes = 65536;  // G-sensor and GPS end blocks
// With 25 fps and 10 video chunks before a sound chunk, those 10 entries are stretched to 25; at
// 20 fps or below they stay as they are.
constexpr int kStretchAbove = 20;       // frame rates above this have their short seconds stretched

constexpr int64_t kLargestUserDataRecord = 6 + 0xFFFF;  // "USR1", u16 length, the bytes

// Rounds v up to the next multiple of a, for a > 0: RoundUp(700, 512) = 1024, RoundUp(512, 512) =
// 512.
int64_t RoundUp(int64_t v, int64_t a) { return (v + a - 1) / a * a; }

bool ReadAt(CStoReader& device, int64_t offset, void* out, uint32_t count) {
    // The read is tried only when positioning succeeded, so false covers either step failing.
    return device.SetDevicePointer64(offset, CStoReader::kBegin) && device.ReadDevice(out, count);
}

bool WriteAt(CStoReader& device, int64_t offset, const void* data, uint32_t count) {
    return device.SetDevicePointer64(offset, CStoReader::kBegin) && device.WriteDevice(data, count);
}

// "what failed: the system's reason" for a device step that failed.
std::string DeviceFailure(const CStoReader& device, const std::string& what) {
    const int error = device.LastError();
    // These three errors mean the device itself went away or shrank, so they get a plain
    // explanation instead of the system text.
    if (error == ENXIO || error == ENODEV || error == ENOMEDIUM)
        return what + " failed: the card is gone or shorter than when the job read it";
    // With no recorded error the text is just "what failed", with no colon after it.
    return what + " failed" + (error ? std::string(": ") + std::strerror(error) : std::string());
}

// A sector the walk takes as a chunk's head: a video or audio chunk at at whose data ends at or
// before the index position.
bool IsChunkHead(const uint8_t* sector, int64_t at, int64_t indexPos) {
    const uint32_t id = FourccOf(sector);
    // With at = 1024 and a size word of 100, the chunk's data ends at 1132, which must not pass
    // indexPos; a size word that runs past the index rejects the sector.
    return (id == kVideoId || id == kAudioId) && at + 8 + static_cast<int64_t>(Get32(sector + 4)) <= indexPos;
}

// *bytes := the size of the user-data record ("USR1", u16 length, the bytes) at device offset at,
// 0 when none begins there or it would reach past limit; false on a device error.
bool UserDataRecordBytes(CStoReader& device, int64_t at, int64_t limit, uint32_t* bytes) {
    *bytes = 0;
    // A record head of 6 bytes that would reach past limit counts as none, so nothing is read.
    if (at + 6 > limit) return true;
    uint8_t sectors[2 * kSectorSize];
    const int64_t aligned = at / kSectorSize * kSectorSize;
    // A head that crosses a sector boundary needs two sectors: at = 1020 gives aligned = 512 and
    // 1026 - 512 = 514 > 512, so 1024 bytes are read.
    const uint32_t count = at + 6 - aligned > kSectorSize ? 2 * kSectorSize : kSectorSize;
    if (!ReadAt(device, aligned, sectors, count)) return false;
    const uint8_t* p = sectors + (at - aligned);
    if (FourccOf(p) != Fourcc("USR1")) return true;
    const uint32_t record = 6 + card::Get16(p + 4);
    // A record that would end past limit also yields 0, so the walk then looks ahead for the next
    // chunk head instead of skipping over it.
    if (at + record <= limit) *bytes = record;
    return true;
}

}  // namespace

int ClearLockMarks(uint8_t lockMap[512], const std::vector<LockMarkRun>& runs) {
    int changed = 0;
    for (const LockMarkRun& run : runs) {
        const int64_t n = run.dirIndex;
        if (n < 0 || n >= card::kDirectoryEntries) continue;
        // The lock byte of entry n is the odd byte 2n + 1; a run whose first recording carries no
        // lock flag is left untouched.
        if ((lockMap[2 * n + 1] & card::kLockFlags) == 0) continue;
        auto clear = [&](int64_t k) {
            if (k < 0 || k >= card::kDirectoryEntries) return;
            uint8_t& b = lockMap[2 * k + 1];
            // Only bytes that were nonzero are counted, so a duplicate index or overlapping runs
            // count each byte once.
            if (b != 0) ++changed;
            b = 0;
        };
        // The explicit index list, when present, replaces the consecutive range n .. n + count -
        // 1.
        if (!run.indexes.empty()) {
            for (int32_t k : run.indexes) clear(k);
        } else {
            for (int64_t i = 0; i < run.count; ++i) clear(n + i);
        }
    }
    return changed;
}

bool ReadLockMap(CStoReader& device, int64_t dirOffset, uint8_t sector[512]) {
    return ReadAt(device, dirOffset + card::kLockMapOffset, sector, kSectorSize);
}

bool WriteLockMap(CStoReader& device, int64_t dirOffset, const uint8_t was[512], const uint8_t now[512]) {
    // Flush runs only after all changed bytes were written; a failed write skips it.
    return device.WriteChanges(dirOffset + card::kLockMapOffset, was, now, kSectorSize) && device.Flush();
}

std::vector<AviIndexEntry> StretchVideoEntries(const std::vector<AviIndexEntry>& entries, int r) {
    const int v = static_cast<int>(entries.size());
    if (v < 1 || r <= v) return entries;
    std::vector<AviIndexEntry> out;
    out.reserve(static_cast<size_t>(r));
    // Each output step adds ratio to acc, and the source entry moves on once acc passes k. With v
    // = 10 and r = 30, ratio is 0.5, and entry 0 repeats four times before each later entry
    // repeats three times.
    const double ratio = static_cast<double>(v) / (r - v);
    double acc = 0.0;
    int k = 1, source = 0;
    for (int i = 0; i < r; ++i) {
        out.push_back(entries[static_cast<size_t>(source)]);
        if (acc <= k) {
            acc += ratio;
        } else {
            // Clamped, so the last entry fills the remaining outputs instead of indexing past the
            // input.
            source = std::min(source + 1, v - 1);
            ++k;
        }
    }
    return out;
}

std::string CardClipPath(const KDFileInfo& clip) {
    return QDiskSystem::PositionedPath(clip.list.path, clip.DirIndex());
}

bool LocateCardFile(const std::string& path, CardFileRepair* file) {
    QDiskFileIO f;
    if (!f.Open(path, "w")) return false;
    file->start = f.GetDeviceOffset();
    // The header offset is subtracted to find the slot's own start; for most files it is 0, so
    // slotStart equals start.
    file->slotStart = file->start - f.GetHeaderOffset();
    file->dataEnd =
        std::min<int64_t>(file->start + static_cast<int64_t>(f.GetSize()), file->slotStart + card::kSlotIqBlockAt);
    f.Close();
    return true;
}

bool WipeCardFileHead(CStoReader& device, const std::string& path, std::string* whyOut) {
    std::string ignored;
    // A null why is redirected to a local string, so the reason assignments below never need a
    // null check.
    std::string* why = whyOut ? whyOut : &ignored;
    CardFileRepair file;
    if (!LocateCardFile(path, &file)) {
        *why = path + " not opened";
        return false;
    }
    // Only a whole sector is written, so a start that is not sector-aligned is refused before any
    // write.
    if (file.start % kSectorSize != 0) {
        *why = path + " does not start on a sector";
        return false;
    }
    static const uint8_t kZeros[kSectorSize] = {};
    if (!WriteAt(device, file.start, kZeros, kSectorSize)) {
        *why = DeviceFailure(device, "wiping " + path);
        return false;
    }
    if (!device.Flush()) {
        *why = DeviceFailure(device, "syncing the card after wiping " + path);
        return false;
    }
    return true;
}

RepairResult RepairCardFile(CStoReader& device, const CardFileRepair& file, RepairOutcome* outcome,
                            std::string* whyOut) {
    std::string ignored;
    std::string* why = whyOut ? whyOut : &ignored;
    *outcome = RepairOutcome{};
    why->clear();
    const auto refuse = [&](const std::string& reason) {
        DebugOutput("CSourceBoxCtx::FATRepairByGroup - %s \n", reason.c_str());
        *why = reason;
        return RepairResult::kRefused;
    };
    const auto failed = [&](const std::string& what) {
        *why = DeviceFailure(device, what);
        return RepairResult::kDeviceError;
    };
    // This check and the ones after it run before any write, so a refusal leaves the card as it
    // was.
    const int64_t cardEnd = static_cast<int64_t>(device.DeviceSize());
    // Everything the repair may write lies in the slot: all of it on the card, or nothing written.
    if (file.start < 0 || file.slotStart + static_cast<int64_t>(card::kSlotBytes) > cardEnd)
        return refuse("its slot runs past the card's end");
    uint8_t head[kSectorSize];
    if (!ReadAt(device, file.start, head, kSectorSize)) return failed("reading its header");
    // The first sector must hold the RIFF id and the LIST and movi ids at their fixed offsets, or
    // the file is not treated as a recording.
    if (FourccOf(head) != Fourcc("RIFF") || FourccOf(head + card::kSlotMoviListAt) != Fourcc("LIST") ||
        FourccOf(head + card::kSlotMoviAt) != Fourcc("movi"))
        return refuse("no recording in its first sector");
    int64_t dataEnd = file.dataEnd;
    const uint8_t* stream = head + card::kSlotStreamDataAt;
    const uint32_t split = Get32(stream + card::kStreamSplitOffsetAt);
    // Only a slot's first file whose stream channel marks a split, and whose split offset is
    // nonzero, has its data end pulled in to slotStart + split.
    if (file.start == file.slotStart && stream[card::kStreamChannelAt] == card::kStreamChannelSplit && split != 0)
        dataEnd = std::min<int64_t>(dataEnd, file.slotStart + split);
    // The index position is the header's movi size counted from the LIST id; it must be
    // sector-aligned and lie before dataEnd.
    const int64_t indexPos = file.start + Get32(head + card::kSlotMoviSizeAt) + card::kSlotMoviListAt;
    if (file.start % kSectorSize != 0 || indexPos % kSectorSize != 0 || indexPos >= dataEnd)
        return refuse("its movi size puts the index at " + std::to_string(indexPos - file.start) +
                      ", not on a sector inside its slot");

    // The chunks up to the index position, in order; the walk never reaches the old index.
    std::vector<AviIndexEntry> index, pending;            // pending: video entries since the last audio chunk
    const int64_t movi = file.start + card::kSlotMoviAt;  // idx1 offsets count from here
    const int64_t first = file.start + card::kSlotFirstChunkAt;
    uint64_t audioBytes = 0;
    uint8_t sector[kSectorSize];
    // The byte count the header claims, from the first chunk to the index position; it is kept to
    // compare with walkedBytes in the report.
    outcome->moviBytes = static_cast<uint64_t>(indexPos - first);
    int64_t cursor = first;
    bool atChunk = false;
    // The first chunk is read only if at least its 8-byte head fits before the index position.
    if (cursor + 8 <= indexPos) {
        if (!ReadAt(device, cursor, sector, kSectorSize)) return failed("reading its first chunk");
        atChunk = IsChunkHead(sector, cursor, indexPos);
    }
    outcome->reachedIndex = cursor + 8 > indexPos;
    while (atChunk) {
        const uint32_t id = FourccOf(sector), size = Get32(sector + 4);
        const uint32_t offset = static_cast<uint32_t>(cursor - movi);
        // A chunk occupies whole sectors: a size of 1000 gives 8 + 1000 = 1008, so the next head
        // is looked for 1024 bytes on. For a video chunk farthest equals next, so only that one
        // sector is checked.
        int64_t next = cursor + RoundUp(8 + static_cast<int64_t>(size), kSectorSize), farthest = next;
        if (id == kAudioId) {
            const int v = static_cast<int>(pending.size());
            // Video entries gathered since the previous sound chunk count as one second; fewer
            // than fps of them are repeated up to fps when fps exceeds 20.
            if (file.fps > kStretchAbove && v >= 1 && v < file.fps) pending = StretchVideoEntries(pending, file.fps);
            index.insert(index.end(), pending.begin(), pending.end());
            pending.clear();
            // Each sound chunk follows the video entries of its second in the index, marked as a
            // key frame like them.
            index.push_back({kAudioId, kIndexKeyFrame, offset, size});
            audioBytes += size;
            ++outcome->audioChunks;
            // The user-data record behind the sound: passed over whole when its head is there,
            // else the next chunk head is looked for as far as the largest record could reach.
            uint32_t record = 0;
            if (!UserDataRecordBytes(device, cursor + 8 + size, indexPos, &record)) return failed("reading its chunks");
            // With a record found, the next head must sit right behind it; otherwise the search
            // may reach as far as the largest possible record would end.
            if (record) next = farthest = cursor + RoundUp(8 + int64_t{size} + record, kSectorSize);
            else farthest = cursor + RoundUp(8 + int64_t{size} + kLargestUserDataRecord, kSectorSize);
        } else {
            pending.push_back({kVideoId, kIndexKeyFrame, offset, size});
        }
        outcome->walkedBytes = static_cast<uint64_t>(cursor + 8 + size - first);
        // step keeps where the next head was first expected, so the sectors skipped to reach a
        // found head can be counted.
        const int64_t step = next;
        atChunk = false;
        // The search moves one sector at a time, never past farthest or to where an 8-byte head
        // would cross the index position.
        for (; next <= farthest && next + 8 <= indexPos; next += kSectorSize) {
            if (!ReadAt(device, next, sector, kSectorSize)) return failed("reading its chunks");
            if ((atChunk = IsChunkHead(sector, next, indexPos))) break;
        }
        if (!atChunk) {
            // The walk reached the index only if even the first expected head position had no room
            // for a chunk head before it.
            outcome->reachedIndex = step + 8 > indexPos;
            break;
        }
        // Sectors skipped between the expected and the found head belong to no chunk taken.
        outcome->passedOver += static_cast<uint64_t>(next - step);
        cursor = next;
    }
    // The video chunks after the last audio chunk (a cut recording) are kept whole.
    index.insert(index.end(), pending.begin(), pending.end());
    DebugOutput("CSourceBoxCtx::FATRepairByGroup - %zu entries from %llu of %llu bytes, %llu passed over, %s \n",
                index.size(), static_cast<unsigned long long>(outcome->walkedBytes),
                static_cast<unsigned long long>(outcome->moviBytes),
                static_cast<unsigned long long>(outcome->passedOver),
                outcome->reachedIndex ? "to the index position" : "ended at a sector no chunk starts");

    // The buffer holds 16 bytes of leading words, then 16 bytes per entry: 100 entries give 1616
    // bytes, written as 2048 with zero padding.
    const uint64_t indexBytes = 16 + 16 * static_cast<uint64_t>(index.size());
    const int64_t indexRoom = RoundUp(static_cast<int64_t>(indexBytes), kSectorSize);
    // This check also comes before any write, so an index too big for the slot leaves the card
    // unchanged.
    if (indexPos + indexRoom > dataEnd || indexRoom > INT32_MAX)
        return refuse("an index of " + std::to_string(index.size()) + " entries does not fit its slot");
    std::vector<uint8_t> out(static_cast<size_t>(indexRoom), 0);
    Set32(&out[0], kVideoId);
    Set32(&out[4], 16);
    Set32(&out[8], Fourcc("idx1"));
    Set32(&out[12], static_cast<uint32_t>(16 * index.size()));
    // The entries are copied as they lie in memory, starting at byte 16 of the buffer.
    if (!index.empty()) std::memcpy(&out[16], index.data(), 16 * index.size());
    for (const AviIndexEntry& e : index)
        if (e.id == kVideoId) ++outcome->frames;
    outcome->entries = static_cast<uint32_t>(index.size());

    // The end zone is cleared first; if the index write then fails, these zeros stay on the card.
    if (file.clearEndZone) {
        const std::vector<uint8_t> zeros(kZoneBytes, 0);
        if (!WriteAt(device, file.slotStart + card::kSlotGSensorBlockAt, zeros.data(), kZoneBytes))
            return failed("clearing its G-sensor and GPS blocks");
    }
    if (!WriteAt(device, indexPos, out.data(), static_cast<uint32_t>(out.size()))) return failed("writing its index");
    // The header as it is now: only its three words change.
    uint8_t was[kSectorSize];
    // The header is read again just before the write, and WriteChanges writes only the bytes that
    // differ from this copy. Bytes changed on the card since the first read are therefore kept
    // unless this repair sets them.
    if (!ReadAt(device, file.start, was, kSectorSize)) return failed("reading its header again");
    std::memcpy(head, was, kSectorSize);
    Set32(head + card::kSlotTotalFramesAt, outcome->frames);
    // The stretched frame count goes into two header words.
    Set32(head + 140, outcome->frames);
    // The audio stream's length in its scale units (one IMA ADPCM block each), when it has one.
    if (FourccOf(head + 376) == Fourcc("auds")) {
        // A zero scale would divide by zero, so 256 is used in its place; 51200 audio bytes with a
        // scale of 256 give 200.
        const uint32_t scale = Get32(head + 396) ? Get32(head + 396) : 256;
        Set32(head + 408, static_cast<uint32_t>(audioBytes / scale));
    }
    if (!device.WriteChanges(file.start, was, head, kSectorSize)) return failed("writing its header");
    // The sync is reached only when the index and header writes have both succeeded.
    if (!device.Flush()) return failed("syncing the card");
    return RepairResult::kRepaired;
}

}  // namespace kd
