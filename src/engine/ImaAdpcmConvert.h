#pragma once
// The IMA ADPCM converter. Only decoding of a mono stream (mode 2) is built: blocks of
// blockSize bytes (predictor, step index, reserved byte, then 4-bit codes low nibble first), each
// giving 2 x blockSize - 7 samples; a remainder shorter than a block is ignored.
#include <cstdint>

namespace kd {

constexpr int kImaDecodeMono = 2;

// Decodes src into dst as 16-bit signed little-endian PCM (out16) or signed 8-bit PCM (the high
// byte of each sample). Returns the bytes written, or 0 when dst cannot hold them (nothing is
// written then), for a mode other than kImaDecodeMono or a block size below 4.
uint32_t ImaAdpcmConvert(const uint8_t* src, uint8_t* dst, int mode, uint32_t srcSize, uint32_t blockSize,
                         bool out16, uint32_t dstCapacity);

}  // namespace kd
