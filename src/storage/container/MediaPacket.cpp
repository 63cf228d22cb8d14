#include "storage/container/MediaPacket.h"

#include <new>

#include "storage/container/AviFormat.h"

namespace kd {

MediaPacket* MediaPacket_Create(const MediaAudioFormat& format, uint32_t length) {
    // At least one byte of room, so that a fresh packet never reads as a head of default room.
    uint32_t room = length ? length : 1;
    size_t bytes = sizeof(MediaPacket) + size_t{room} + kUserDataPacketRoom;
    auto* block = new (std::nothrow) uint8_t[bytes];
    if (!block) return nullptr;
    auto* packet = new (block) MediaPacket{};
    packet->formatId = format.formatId;
    packet->sampleRate = format.sampleRate;
    packet->length = length;
    packet->capacity = room;
    packet->data = block + sizeof(MediaPacket);
    return packet;
}

void MediaPacket_Release(MediaPacket* packet) {
    if (!packet) return;
    packet->~MediaPacket();
    delete[] reinterpret_cast<uint8_t*>(packet);
}

uint32_t MediaPacket_Capacity(const MediaPacket& packet) {
    return packet.capacity ? packet.capacity : kDefaultAudioRoom;
}

}  // namespace kd
