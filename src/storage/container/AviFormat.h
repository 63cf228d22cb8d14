#pragma once
// On-disk records of the AVI container (little-endian, as stored) shared by the reader and
// the writer.
#include <cstdint>
#include <cstring>

namespace kd {

// Four characters as they stand in the file, read as one little-endian word.
constexpr uint32_t Fourcc(const char (&s)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) | static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}
inline uint32_t FourccOf(const void* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

#pragma pack(push, 1)
// "avih" payload.
struct AviMainHeader {
    uint32_t microSecPerFrame;
    uint32_t maxBytesPerSec;
    uint32_t paddingGranularity;
    uint32_t flags;
    uint32_t totalFrames;
    uint32_t initialFrames;
    uint32_t streams;
    uint32_t suggestedBufferSize;
    uint32_t width;
    uint32_t height;
    uint32_t reserved[4];
};
static_assert(sizeof(AviMainHeader) == 56);

// The first 48 bytes of a "strh" payload.
struct AviStreamHeader {
    uint32_t type;
    uint32_t handler;
    uint32_t flags;
    uint16_t priority;
    uint16_t language;
    uint32_t initialFrames;
    uint32_t scale;
    uint32_t rate;
    uint32_t start;
    uint32_t length;
    uint32_t suggestedBufferSize;
    uint32_t quality;
    uint32_t sampleSize;
};
static_assert(sizeof(AviStreamHeader) == 48);

// "strf" of a video stream.
struct AviBitmapInfo {
    uint32_t size;
    int32_t width;
    int32_t height;
    uint16_t planes;
    uint16_t bitCount;
    uint32_t compression;
    uint32_t sizeImage;
    int32_t xPelsPerMeter;
    int32_t yPelsPerMeter;
    uint32_t clrUsed;
    uint32_t clrImportant;
};
static_assert(sizeof(AviBitmapInfo) == 40);

// "strf" of an audio stream (the first 16 bytes).
struct AviWaveFormat {
    uint16_t formatTag;  // 1 PCM, 17 IMA ADPCM
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
};
static_assert(sizeof(AviWaveFormat) == 16);

// One idx1 entry. The chunk's header lies at (first movi start - 4) + offset.
struct AviIndexEntry {
    uint32_t id;
    uint32_t flags;
    uint32_t offset;
    uint32_t size;
};
static_assert(sizeof(AviIndexEntry) == 16);
#pragma pack(pop)

constexpr uint16_t kWavePcm = 1;
constexpr uint16_t kWaveImaAdpcm = 17;
constexpr uint32_t kAviHasIndex = 0x10;    // avih flag
constexpr uint32_t kIndexKeyFrame = 0x10;  // idx1 flag

// Samples (per channel) that `bytes` of sound in this format hold: whole PCM frames, or IMA
// ADPCM blocks (a 4-byte head per channel, then two samples a byte, plus the head's sample), a
// cut last block counting its whole samples. 0 when the format does not say.
inline uint64_t AudioSamplesInBytes(const AviWaveFormat& w, uint64_t bytes) {
    const uint64_t channels = w.channels ? w.channels : 1;
    if (w.formatTag == kWaveImaAdpcm) {
        const uint64_t block = w.blockAlign, head = 4 * channels;
        if (block <= head) return 0;
        const auto samples = [&](uint64_t n) { return n < head ? 0 : (n - head) * 2 / channels + 1; };
        return bytes / block * samples(block) + samples(bytes % block);
    }
    const uint64_t frame = w.blockAlign ? w.blockAlign : channels * (w.bitsPerSample / 8u);
    return frame ? bytes / frame : 0;
}

// User-data record behind an audio chunk: "USR1", u16 length (1..498), the bytes.
constexpr uint32_t kUserDataMaxLength = 498;
constexpr uint32_t kUserDataRecordHead = 6;
// Room a read needs behind the audio bytes for the record as it is in the file (6 + 498) and
// as a packet carries it (12-byte head + 498).
constexpr uint32_t kUserDataFileRoom = kUserDataRecordHead + kUserDataMaxLength;
constexpr uint32_t kUserDataPacketRoom = 12 + kUserDataMaxLength;

// The length of the user-data record whose head (kUserDataRecordHead bytes) is given; 0 when it
// is no record ("USR1" with a length of 1 to kUserDataMaxLength).
inline uint32_t UserDataRecordLength(const uint8_t* head) {
    if (FourccOf(head) != Fourcc("USR1")) return 0;
    const uint32_t length = head[4] | (uint32_t{head[5]} << 8);
    return length >= 1 && length <= kUserDataMaxLength ? length : 0;
}

}  // namespace kd
