#pragma once
// A JPEG encoder from planar YCbCr (libjpeg-turbo's raw input: no colour conversion, no
// downsampling, the accurate integer forward DCT) that writes what FFmpeg's MJPEG encoder writes
// at a fixed quantiser with the standard Huffman tables: full-range JFIF, FFmpeg's sampling
// factors (4:2:2 as luma 2 x 2 and chroma 1 x 2) and its quantisation table, one for all three
// components, and FFmpeg's rounding of the coefficients. It takes YUVJ422P and YUVJ420P pictures
// of whole 16 x 16 blocks; the caller keeps FFmpeg's encoder for the rest and for a library that
// is missing or whose quantiser cannot be given FFmpeg's rounding.
#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" {
#include <libavutil/frame.h>
}

namespace kd {

class JpegPlaneEncoder {
public:
    // Loads nothing: the libraries are loaded and the compressor made at the first Takes.
    JpegPlaneEncoder();
    ~JpegPlaneEncoder();
    JpegPlaneEncoder(const JpegPlaneEncoder&) = delete;
    JpegPlaneEncoder& operator=(const JpegPlaneEncoder&) = delete;

    // Whether pictures of width x height in format are taken (and the library is there).
    bool Takes(int width, int height, int format);
    // Encodes a picture that Takes said yes to at quantiser (1 to 31) into buffer; the bytes
    // written, or -1 when the result does not fit into size bytes or the encoding fails.
    int Encode(const AVFrame* picture, int quantiser, uint8_t* buffer, size_t size);

    // The quantisation table (natural order) that FFmpeg's MJPEG encoder writes at quantiser q:
    // its default intra matrix times q / 8, the DC entry 8.
    static void QuantTable(int q, unsigned int table[64]);

private:
    // Makes the compressor on the first call and encodes a probe; false when there is none or
    // FFmpeg's rounding cannot be had.
    bool Ready();
    int Compress(const uint8_t* const planes[3], const int strides[3], int width, int height, bool chromaHalfHigh,
                 int quantiser, uint8_t* buffer, size_t size);

    struct Library;  // the libjpeg compressor, its destination and its error handling
    std::unique_ptr<Library> m_library;
    bool m_tried = false;  // Ready has run
};

}  // namespace kd
