#pragma once
// Stream formats as the container reader derives them from a recording's headers and as the
// writer takes them.
#include <cstdint>

namespace kd {

// Video format ids.
enum : uint32_t {
    kVideoNone = 0,
    kVideoRgb15 = 3,  // raw 15-bit RGB (16 bits per pixel)
    kVideoRgb24 = 7,  // raw 24-bit RGB
    kVideoMjpeg = 16,
    kVideoMjpeg2 = 17,  // a second MJPEG id the writer accepts
    kVideoH264 = 19,
};

// Audio format ids. The reader maps 8-bit PCM and 4-bit IMA ADPCM to 1 (mono) / 2 (stereo), and
// 16-bit PCM and 8-bit IMA ADPCM to 3 / 4; the writer takes 1..4 as 8-bit mono, 8-bit stereo,
// 16-bit mono and 16-bit stereo PCM.
enum : uint32_t {
    kAudioNone = 0,
    kAudio8Mono = 1,
    kAudio8Stereo = 2,
    kAudio16Mono = 3,
    kAudio16Stereo = 4,
};

struct MediaVideoFormat {
    uint32_t formatId = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bytesPerLine = 0;  // raw formats only; 0 for MJPEG and H.264
};
static_assert(sizeof(MediaVideoFormat) == 16);

struct MediaAudioFormat {
    uint32_t formatId = 0;
    uint32_t sampleRate = 0;
};
static_assert(sizeof(MediaAudioFormat) == 8);

// What the writer puts into the video stream header and bitmap header.
struct MediaCodecInfo {
    char handler[4];      // stream handler fourcc, e.g. "MJPG"
    char compression[4];  // bitmap compression fourcc
    int32_t bytesPerPixel;
};

}  // namespace kd
