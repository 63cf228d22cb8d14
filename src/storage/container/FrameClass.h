#pragma once
// The picture sizes the cameras record, as one type: the class of a decoded frame size. The
// display rules, the video context, the snapshots and the file-info record's resolution code all
// ask it rather than comparing sizes themselves. The numbers are the display's frame classes.
#include <cstdint>

namespace kd {

enum class FrameClass : uint8_t {
    kOther = 0,     // any other size
    k640x480 = 1,   // VGA
    k1280x720 = 2,  // 720p
    k1280x480 = 3,  // two channels side by side
    k720x480 = 4,   // NTSC
    k720x576 = 5,   // PAL
    k640x390 = 6,
    k640x360 = 7,  // WVGA
    k720x240 = 8,  // NTSC, half height
    k720x288 = 9,  // PAL, half height
};

struct FrameSize {
    int width;
    int height;
};

// The size of a class; 0 x 0 for kOther.
constexpr FrameSize SizeOf(FrameClass c) {
    switch (c) {
    case FrameClass::k640x480: return {640, 480};
    case FrameClass::k1280x720: return {1280, 720};
    case FrameClass::k1280x480: return {1280, 480};
    case FrameClass::k720x480: return {720, 480};
    case FrameClass::k720x576: return {720, 576};
    case FrameClass::k640x390: return {640, 390};
    case FrameClass::k640x360: return {640, 360};
    case FrameClass::k720x240: return {720, 240};
    case FrameClass::k720x288: return {720, 288};
    case FrameClass::kOther: break;
    }
    return {0, 0};
}

constexpr FrameClass ClassOfFrame(int64_t width, int64_t height) {
    for (int n = 1; n <= 9; ++n) {
        const auto c = static_cast<FrameClass>(n);
        if (SizeOf(c).width == width && SizeOf(c).height == height) return c;
    }
    return FrameClass::kOther;
}

// The half-height fields (720 x 240, 720 x 288): decoded, doubled in height and dated where a
// snapshot or a backup is made of them.
constexpr bool IsHalfHeight(FrameClass c) { return c == FrameClass::k720x240 || c == FrameClass::k720x288; }

// The 720-pixel-wide classes: NTSC and PAL and their half-height fields.
constexpr bool Is720Wide(FrameClass c) {
    return c == FrameClass::k720x480 || c == FrameClass::k720x576 || IsHalfHeight(c);
}

// The file-info record's resolution code: 1280 x 720 -> 1, 640 x 480 -> 2, NTSC (either height)
// -> 3, PAL (either height) -> 4, 1280 x 480 -> 5, 640 x 360 or 640 x 390 -> 6, any other -> 0.
constexpr uint8_t ResolutionCode(FrameClass c) {
    switch (c) {
    case FrameClass::k1280x720: return 1;
    case FrameClass::k640x480: return 2;
    case FrameClass::k720x480:
    case FrameClass::k720x240: return 3;
    case FrameClass::k720x576:
    case FrameClass::k720x288: return 4;
    case FrameClass::k1280x480: return 5;
    case FrameClass::k640x360:
    case FrameClass::k640x390: return 6;
    case FrameClass::kOther: break;
    }
    return 0;
}

}  // namespace kd
