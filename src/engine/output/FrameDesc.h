#pragma once
// Records handed from a media channel to the picture and sound output and to the windows: the
// frame descriptor (one video frame or audio packet, with the speed code and, for video, the
// frame's GPS position) and one decoded GPS sample of a clip.
#include <cstddef>
#include <cstdint>

namespace kd {

// Frame types of a descriptor.
constexpr int32_t kFrameTypeMjpeg = 8;
constexpr int32_t kFrameTypeH264 = 28;
constexpr int32_t kFrameTypeImaAdpcm = 48;  // ft_imaadpcm

// GPS tags of a video descriptor.
constexpr int32_t kGpsTagNone = 0;     // no new position: the fields keep the last one
constexpr int32_t kGpsTagValid = 1;    // a position for this frame
constexpr int32_t kGpsTagMissing = 2;  // no position for this frame

#pragma pack(push, 1)
struct FrameDesc {
    uint8_t* data;
    uint32_t size;
    int32_t frameType;
    int32_t speedCode;
    int64_t time;        // video: whole seconds (clip start + frame time); audio: milliseconds
    int32_t gpsTag;      // video only
    int32_t frameIndex;  // video only
    double latitude;     // degrees, north positive
    double longitude;    // degrees, east positive
    double speed;
    double course;
};

struct _GpsValEntry {
    int32_t time;  // index of the clip frame that the sample belongs to
    uint8_t valid;
    double latitude;
    double longitude;
    double speed;  // km/h for records of kind 'A', as stored for the others
    double course;
};
#pragma pack(pop)

// Packed as the windows read them.
static_assert(sizeof(_GpsValEntry) == 37);
static_assert(offsetof(_GpsValEntry, latitude) == 5);
static_assert(sizeof(FrameDesc) == sizeof(uint8_t*) + 60);
static_assert(offsetof(FrameDesc, time) == sizeof(uint8_t*) + 12);
static_assert(offsetof(FrameDesc, latitude) == sizeof(uint8_t*) + 28);

}  // namespace kd
