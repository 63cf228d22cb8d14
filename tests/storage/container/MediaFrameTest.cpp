/*
 * Tests the in-memory media holders. Frames are made from a video format, counted by reference and
 * passed to their release hook at the last release. Packets keep their data right behind their
 * head, with extra room for a user-data record. Chunk buffers grow on reserve, and each test
 * writes the last byte it expects to own.
 */
#include <gtest/gtest.h>

#include "storage/container/AviFormat.h"
#include "storage/container/MediaChunk.h"
#include "storage/container/MediaFrame.h"
#include "storage/container/MediaPacket.h"

namespace kd {
namespace {

int g_released = 0;
// Release hook that counts its calls, so the test sees exactly when the last reference goes, and
// frees buffer and frame itself.
void CountingRelease(MediaFrame* frame) {
    ++g_released;
    delete[] frame->buffer;
    delete frame;
}

TEST(MediaFrame, CreationCopiesTheFormatAndSharingKeepsTheFrameUntilTheLastRelease) {
    MediaVideoFormat format{kVideoMjpeg, 64, 48, 0};
    MediaFrame* frame = MediaFrame_Create(format, 123);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->formatId, kVideoMjpeg);
    EXPECT_EQ(frame->width, 64);
    EXPECT_EQ(frame->height, 48);
    EXPECT_EQ(frame->dataSize, 123u);
    EXPECT_EQ(MediaFrame_Capacity(*frame), kMinFrameRoom) << "64 x 48 x 3 is below the floor";
    EXPECT_EQ(frame->refCount, 1);
    frame->buffer[kMinFrameRoom - 1] = 1;  // the whole buffer is there (ASan checks)
    MediaFrame large{};
    large.width = 640;
    large.height = 480;
    // 640 × 480 × 3 = 921600 lies above the floor, so the capacity is width × height × 3.
    EXPECT_EQ(MediaFrame_Capacity(large), 640u * 480u * 3u);

    g_released = 0;
    frame->release = CountingRelease;
    MediaFrame_AddRef(frame);
    // AddRef took the count to 2, so this release only brings it back to 1 and the hook must not
    // run yet.
    MediaFrame_Release(frame);
    EXPECT_EQ(g_released, 0);
    EXPECT_EQ(frame->refCount, 1);
    MediaFrame_Release(frame);
    EXPECT_EQ(g_released, 1);
    MediaFrame_Release(nullptr);
}

TEST(MediaFrame, NoFrameForAPictureWithoutArea) {
    EXPECT_EQ(MediaFrame_Create(MediaVideoFormat{kVideoMjpeg, 0, 48, 0}, 0), nullptr);
    // Here width × height alone, 10^10, is past 2^32.
    EXPECT_EQ(MediaFrame_Create(MediaVideoFormat{kVideoMjpeg, 100000, 100000, 0}, 0), nullptr);
}

TEST(MediaPacket, DataLiesBehindTheHeadWithRoomForAUserDataRecord) {
    for (uint32_t length : {0u, 32000u}) {
        MediaPacket* packet = MediaPacket_Create(MediaAudioFormat{kAudio16Mono, 16000}, length);
        ASSERT_NE(packet, nullptr);
        EXPECT_EQ(packet->data, reinterpret_cast<uint8_t*>(packet) + sizeof(MediaPacket));
        EXPECT_EQ(packet->formatId, kAudio16Mono);
        EXPECT_EQ(packet->sampleRate, 16000u);
        EXPECT_EQ(packet->length, length);
        EXPECT_EQ(packet->userDataLength, 0);
        EXPECT_EQ(MediaPacket_Capacity(*packet), length ? length : 1);  // never the default room
        // The last byte of the data plus kUserDataPacketRoom, so the allocation must cover both.
        packet->data[length + kUserDataPacketRoom - 1] = 1;
        MediaPacket_Release(packet);
    }
    MediaPacket_Release(nullptr);
    MediaPacket head{};
    EXPECT_EQ(MediaPacket_Capacity(head), kDefaultAudioRoom);
}

TEST(MediaChunk, IdsReadBigEndianAndBuffersGrow) {
    // The first character lands in the top byte: '0' is 0x30 and 'c' is 0x63.
    EXPECT_EQ(ChunkId("00dc"), 0x30306463u);
    MediaChunk* chunk = MediaChunk_Create(16);
    ASSERT_NE(chunk, nullptr);
    ASSERT_TRUE(MediaChunk_Reserve(chunk, 5000));
    EXPECT_EQ(chunk->capacity, 5000u);
    chunk->data[5000 + kUserDataFileRoom - 1] = 1;
    MediaChunk_Free(chunk);
}

}  // namespace
}  // namespace kd
