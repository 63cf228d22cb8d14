#pragma once
// The IMA ADPCM converter. Only decoding is built: of a mono stream (mode 2, the camera's): blocks
// of blockSize bytes (predictor, step index, reserved byte, then 4-bit codes low nibble first),
// each giving 2 x blockSize - 7 samples; and of a stereo stream (mode 3, the WAVE layout): the
// left and then the right channel's 4-byte head, then 4 bytes (8 codes) of each channel in turn,
// each block giving 1 + 8 x ((blockSize - 8) / 8) samples a channel, interleaved left first. A
// remainder shorter than a block is ignored.
#include <cstdint>
#include <vector>

namespace kd {

constexpr int kImaDecodeMono = 2;
constexpr int kImaDecodeStereo = 3;

// Samples (all channels together) that a chunk of srcSize bytes decodes to; 0 for a mode or a
// block size the converter refuses.
uint64_t ImaAdpcmSamples(int mode, uint32_t srcSize, uint32_t blockSize);
// The decode mode of a stream with that many channels (0 when there is none).
int ImaAdpcmDecodeMode(int channels);

// Decodes src into dst as 16-bit signed little-endian PCM (out16) or signed 8-bit PCM (the high
// byte of each sample). Returns the bytes written, or 0 when dst cannot hold them (nothing is
// written then), for another mode, or a block size below the heads (4 bytes a channel).
uint32_t ImaAdpcmConvert(const uint8_t* src, uint8_t* dst, int mode, uint32_t srcSize, uint32_t blockSize, bool out16,
                         uint32_t dstCapacity);

// One chunk of a mono or stereo stream as 16-bit PCM: pcm holds the bytes decoded (none for a
// chunk shorter than a block). False for another channel count or a block size the converter
// refuses.
bool ImaAdpcmToPcm16(const uint8_t* src, uint32_t srcSize, int channels, uint32_t blockSize, std::vector<uint8_t>* pcm);

}  // namespace kd
