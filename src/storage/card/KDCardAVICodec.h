#pragma once
// A recording slot of the camera card read as a recording: the reader (AVIDec) over a card file
// (QDiskFileIO, opened by its card path: the 8-character name, with "@N" for the entry at
// directory position N where a damaged directory names entries alike), the file-info record
// built from the slot's fixed offsets and the "KDIQ", "KDGS" and "KDGI" end blocks near the
// slot's end. The second part of a split slot ("SLAV" entry) starts at its header offset in the
// slot; the end blocks are addressed from the slot's start. Every read stays inside the 128 MiB
// slot, whatever the directory entry's size; an end block whose length runs past its room counts
// as missing.
#include <cstdint>

#include "storage/card/CardLayout.h"
#include "storage/card/QDiskFileIO.h"
#include "storage/container/KDCodecBase.h"

namespace kd {

class KDCardAVICodec : public KDCodecBase<QDiskFileIO> {
public:
    // End-block kinds of ReadCardBlock.
    static constexpr int kBlockGps = 'g';
    static constexpr int kBlockGSensor = 'r';
    static constexpr int kBlockIQ = 'q';
    // Each end block has this many bytes of the slot (head and records).
    static constexpr uint32_t kEndBlockRoom = 0x8000;

    // KDCodecInstance. GPS, G-sensor and IQ data are the end blocks without a time shift. The
    // G-sensor head is {data length, the gain bytes at offset 317}, the IQ head the first 12
    // bytes of the IQ block; a head that cannot be read is left zero and the data still returned.
    uint8_t* ReadGPSData(uint32_t* length) override;
    uint8_t* ReadGSensorData(uint32_t* length, uint8_t* head) override;
    uint8_t* ReadIQData(uint32_t* length, uint8_t* head) override;
    // Built from the fixed offsets of the slot's header, its idx1 and the stream data; length 177.
    // Without a usable index the frame count is 0 and the damaged flag 1.
    KDFileHeader* ReadFileInfo(uint32_t* length) override;

    // Appends the records of one end block (kBlockGps, kBlockGSensor, kBlockIQ) to *buffer (a
    // buffer for std::free holding lengthSoFar bytes, grown here), adding timeShift to the 16-bit
    // time of each record (IQ: up to the first record after the first whose time is 0). Returns
    // the new length; a missing block, an unknown kind or a failed read leave the buffer and
    // return lengthSoFar.
    uint32_t ReadCardBlock(uint8_t** buffer, uint32_t lengthSoFar, int kind, int32_t timeShift);
    // head (7 bytes) := zero, with the gain bytes X, Y, Z in its last three. 0, or -1.
    int ReadGSensorHeader(uint8_t* head);
    // head (12 bytes) := the first 12 bytes of the IQ block. 0, or -1.
    int ReadIQHeader(uint8_t* head);
    // The camera's 136 bytes of stream data (offset 220). 0, or -1.
    int ReadStrd(uint8_t* streamData);

private:
    // File position of the slot's byte at (the file starts at its header offset in the slot).
    int64_t SlotPos(uint32_t at) const;
    // Bytes of the slot from file position 0 (the slot's end, seen from the header offset).
    int64_t SlotRoom() const { return SlotPos(card::kSlotBytes); }
    bool InSlot(int64_t pos, uint64_t count) const;
    bool ReadSlot(int64_t pos, void* out, uint32_t count);
    bool ReadGains(uint8_t* head);
    // ReadCardBlock into a new buffer: null when nothing was read (*length then left as it is).
    // read (when given) := the bytes read.
    uint8_t* ReadBlockData(int kind, uint32_t* length, uint32_t* read = nullptr);
};

}  // namespace kd
