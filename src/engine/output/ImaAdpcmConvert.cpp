/*
 * Decodes IMA ADPCM blocks into PCM. Each block restarts the per-channel decoders (predictor, step
 * index) from its heads, then runs every 4-bit code through the step and index tables.
 * ImaAdpcmSamples sizes the output from whole blocks only; ImaAdpcmConvert checks that size
 * against dstCapacity before writing, and ImaAdpcmToPcm16 sizes its vector from the same count, so
 * the two agree.
 */
#include "engine/output/ImaAdpcmConvert.h"

#include "platform/files/DebugLog.h"

namespace kd {
namespace {

// The 89 step sizes of the IMA ADPCM standard; index 0 to 88 selects one.
const int16_t kStepTable[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// The index change depends only on the code's low three bits (its magnitude), the same for both
// signs.
const int8_t kIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

struct Decoder {
    int32_t predictor;
    int32_t index;

    // Example: index 0 (step 7), code 5: diff = 0 + (7 >> 2 = 1) + 7 = 8, so the predictor rises
    // by 8 and the index moves by 4 to 4.
    int16_t Code(uint8_t c) {
        int32_t step = kStepTable[index];
        int32_t diff = step >> 3;
        if (c & 1) diff += step >> 2;
        if (c & 2) diff += step >> 1;
        if (c & 4) diff += step;
        predictor = (c & 8) ? predictor - diff : predictor + diff;
        // Clamped to the 16-bit range the sample is returned in.
        if (predictor < -32768) predictor = -32768;
        if (predictor > 32767) predictor = 32767;
        index += kIndexTable[c & 15];
        if (index < 0) index = 0;
        if (index > 88) index = 88;
        return static_cast<int16_t>(predictor);
    }
};

// 8-bit output keeps only the high byte: sample -2 (0xFFFE) gives 0xFF.
void Put(uint8_t*& out, int16_t sample, bool out16) {
    uint16_t u = static_cast<uint16_t>(sample);
    if (out16) {
        *out++ = static_cast<uint8_t>(u & 0xff);
        *out++ = static_cast<uint8_t>(u >> 8);
    } else {
        *out++ = static_cast<uint8_t>(u >> 8);
    }
}

}  // namespace

int ImaAdpcmDecodeMode(int channels) { return channels == 1 ? kImaDecodeMono : channels == 2 ? kImaDecodeStereo : 0; }

uint64_t ImaAdpcmSamples(int mode, uint32_t srcSize, uint32_t blockSize) {
    const uint32_t channels = mode == kImaDecodeMono ? 1 : mode == kImaDecodeStereo ? 2 : 0;
    // A block must hold at least the 4-byte head of each channel, so the counts below never go
    // below zero.
    if (channels == 0 || blockSize < 4 * channels) return 0;
    // Samples of one channel in a block: the head's, then two a data byte (mono) or eight a
    // group of four bytes of the channel (stereo).
    const uint64_t perChannel = channels == 1 ? 2ull * blockSize - 7 : 1 + 8ull * ((blockSize - 8) / 8);
    // Whole blocks only: srcSize 1000 with mono blockSize 256 gives 3 blocks of 505 samples, 1515
    // in all.
    return srcSize / blockSize * perChannel * channels;
}

uint32_t ImaAdpcmConvert(const uint8_t* src, uint8_t* dst, int mode, uint32_t srcSize, uint32_t blockSize, bool out16,
                         uint32_t dstCapacity) {
    const uint64_t samples = ImaAdpcmSamples(mode, srcSize, blockSize);
    if (samples == 0 || !src || !dst) return 0;
    const uint32_t channels = mode == kImaDecodeMono ? 1 : 2;
    const uint64_t blocks = srcSize / blockSize;
    const uint64_t bytes = samples * (out16 ? 2 : 1);
    if (bytes > dstCapacity) {
        platform::DebugOutput("%s(%d): Varnel_ADPCM buffer overflow\n", __FILE__, __LINE__);
        return 0;
    }
    uint8_t* out = dst;
    for (uint64_t b = 0; b < blocks; ++b) {
        const uint8_t* block = src + b * blockSize;
        // Decoder state never crosses a block; each block restarts from its head.
        Decoder d[2];
        for (uint32_t c = 0; c < channels; ++c) {
            const uint8_t* head = block + 4 * c;
            // Bytes 0 and 1 are the signed little-endian predictor, also output as the block's
            // first sample; byte 3 is not read.
            d[c].predictor = static_cast<int16_t>(static_cast<uint16_t>(head[0] | (head[1] << 8)));
            // Clamped so a bad head cannot index past kStepTable.
            d[c].index = head[2] > 88 ? 88 : head[2];
            Put(out, static_cast<int16_t>(d[c].predictor), out16);
        }
        if (channels == 1) {
            for (uint32_t i = 4; i < blockSize; ++i) {
                Put(out, d[0].Code(block[i] & 0x0f), out16);
                Put(out, d[0].Code(block[i] >> 4), out16);
            }
            continue;
        }
        // Bytes beyond the last whole 8-byte group are not decoded, matching the count in
        // ImaAdpcmSamples.
        for (uint64_t g = 0; g < (blockSize - 8) / 8; ++g) {
            const uint8_t* group = block + 8 + 8 * g;  // 4 bytes left, then 4 bytes right
            int16_t left[8], right[8];
            for (int i = 0; i < 4; ++i) {
                left[2 * i] = d[0].Code(group[i] & 0x0f);
                left[2 * i + 1] = d[0].Code(group[i] >> 4);
                right[2 * i] = d[1].Code(group[4 + i] & 0x0f);
                right[2 * i + 1] = d[1].Code(group[4 + i] >> 4);
            }
            for (int i = 0; i < 8; ++i) {
                Put(out, left[i], out16);
                Put(out, right[i], out16);
            }
        }
    }
    return static_cast<uint32_t>(bytes);
}

bool ImaAdpcmToPcm16(const uint8_t* src, uint32_t srcSize, int channels, uint32_t blockSize,
                     std::vector<uint8_t>* pcm) {
    pcm->clear();
    const int mode = ImaAdpcmDecodeMode(channels);
    // Checked here because ImaAdpcmSamples returns 0 both for a refused stream and for a chunk
    // shorter than a block; only the second returns true.
    if (mode == 0 || blockSize < 4u * static_cast<uint32_t>(channels)) return false;
    const uint64_t bytes = ImaAdpcmSamples(mode, srcSize, blockSize) * 2;
    if (bytes == 0) return true;
    // ImaAdpcmConvert takes its capacity and returns its count as 32-bit values.
    if (bytes > UINT32_MAX) return false;
    pcm->resize(static_cast<size_t>(bytes));
    // True only when every expected byte was written.
    return ImaAdpcmConvert(src, pcm->data(), mode, srcSize, blockSize, true, static_cast<uint32_t>(bytes)) == bytes;
}

}  // namespace kd
