#pragma once
// A JPEG decoder into planar YCbCr (libjpeg-turbo's raw output: no colour conversion, no
// upsampling, the accurate integer IDCT), for the common case of the camera's frames: 8-bit
// three-component YCbCr at 4:2:2, 4:2:0 or 4:4:4. It takes a frame only when the library
// decodes it whole without a warning, and says no to anything else (another layout, data the
// library finds damaged, a library that is not there), so that the caller hands that frame to
// FFmpeg's decoder and damaged frames look as they always did. Frames without Huffman tables
// (the camera's) decode with the standard tables.
#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" {
#include <libavutil/frame.h>
}

namespace kd {

// A decode of pictures of one size (width x height) that many times smaller each way (2, 4 or 8;
// rounded up), from the low frequencies alone (libjpeg's scaled IDCT): far less work for a
// picture shown that small. Pictures of other sizes, and 4:2:0 ones, decode whole.
struct PlaneReduction {
    int by = 1;
    int width = 0;
    int height = 0;
};

class JpegPlaneDecoder {
public:
    // Loads nothing: the libraries are loaded and the decompressor made at the first frame.
    JpegPlaneDecoder();
    ~JpegPlaneDecoder();
    JpegPlaneDecoder(const JpegPlaneDecoder&) = delete;
    JpegPlaneDecoder& operator=(const JpegPlaneDecoder&) = delete;

    using Reduction = PlaneReduction;
    // The picture of one JPEG frame (YUVJ422P, YUVJ420P or YUVJ444P), valid and writable until
    // the next call; null when the frame is not taken (see above).
    AVFrame* Decode(const uint8_t* data, size_t size, const Reduction& reduction = {});
    // The size of the last picture taken, before any reduction.
    int ImageWidth() const { return m_imageWidth; }
    int ImageHeight() const { return m_imageHeight; }
    // Whether the library is there (else every frame is said no to); loads it on the first call.
    bool Available() { return Ready(); }

private:
    // Makes the decompressor on the first call; false when there is none.
    bool Ready();

    struct Library;  // the libjpeg decompressor and its error handling
    std::unique_ptr<Library> m_library;
    bool m_tried = false;        // Ready has run
    AVFrame* m_frame = nullptr;  // points into m_planes
    // Room for the three planes, kept while frames keep their size.
    struct FreeAligned {
        void operator()(uint8_t* p) const;
    };
    std::unique_ptr<uint8_t, FreeAligned> m_planes;
    size_t m_planesBytes = 0;
    int m_imageWidth = 0;
    int m_imageHeight = 0;
};

}  // namespace kd
