#pragma once
// One audio packet with its optional user-data record; the head and its data are one
// allocation when made by MediaPacket_Create.
#include <cstdint>

#include "storage/container/MediaFormat.h"

namespace kd {

class MediaDecoderInstance;

struct MediaPacket {
    uint32_t formatId = 0;
    uint32_t sampleRate = 0;
    uint32_t length = 0;  // bytes of audio data
    // Room for audio data at data; a user-data record (kUserDataPacketRoom bytes) must also fit
    // behind that room. 0 in a head made by the caller means kDefaultAudioRoom.
    uint32_t capacity = 0;
    uint8_t* data = nullptr;
    int32_t listIndex = 0;  // stamp of the channel reader: play-list index
    // The record as read: a 12-byte head {u32 packet number, u32 12, u32 length} and the bytes.
    uint8_t* userData = nullptr;
    int32_t userDataLength = 0;                     // including the 12-byte head; 0 when there is none
    const MediaDecoderInstance* decoder = nullptr;  // stamp of the channel reader
    int64_t time = 0;                               // milliseconds from the start: the sound samples before this packet
};

// Room assumed for a caller's packet head whose capacity is 0 (one second of 44.1 kHz 16-bit
// mono sound).
constexpr uint32_t kDefaultAudioRoom = 88200;

// Head and `length` bytes (plus room for a user-data record) in one block; the head is zeroed,
// format id and rate copied, data points just behind the head. Null when out of memory.
MediaPacket* MediaPacket_Create(const MediaAudioFormat& format, uint32_t length);
// Frees a packet made by MediaPacket_Create; null is accepted.
void MediaPacket_Release(MediaPacket* packet);
uint32_t MediaPacket_Capacity(const MediaPacket& packet);

}  // namespace kd
