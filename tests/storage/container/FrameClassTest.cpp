// The picture sizes of the cameras: one table of size, class, resolution code and the two
// families the writers and the display pick out.
#include "storage/container/FrameClass.h"

#include <gtest/gtest.h>

#include "storage/container/KDFileHeader.h"

namespace kd {
namespace {

TEST(FrameClass, EverySizeHasItsClassCodeAndFamily) {
    const struct {
        int w, h;
        int cls;
        uint8_t code;
        bool half, wide720;
    } cases[] = {
        {640, 480, 1, 2, false, false},
        {1280, 720, 2, 1, false, false},
        {1280, 480, 3, 5, false, false},
        {720, 480, 4, 3, false, true},
        {720, 576, 5, 4, false, true},
        {640, 390, 6, 6, false, false},
        {640, 360, 7, 6, false, false},
        {720, 240, 8, 3, true, true},
        {720, 288, 9, 4, true, true},
        // Any other size, the sides swapped too, is of no class.
        {800, 600, 0, 0, false, false},
        {480, 640, 0, 0, false, false},
        {720, 720, 0, 0, false, false},
        {1920, 1080, 0, 0, false, false},
        {0, 0, 0, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const FrameClass k = ClassOfFrame(c.w, c.h);
        EXPECT_EQ(static_cast<int>(k), c.cls);
        EXPECT_EQ(ResolutionCode(k), c.code);
        EXPECT_EQ(KDResolutionCode(static_cast<uint32_t>(c.w), static_cast<uint32_t>(c.h)), c.code);
        EXPECT_EQ(IsHalfHeight(k), c.half);
        EXPECT_EQ(Is720Wide(k), c.wide720);
        if (c.cls != 0) {
            EXPECT_EQ(SizeOf(k).width, c.w);
            EXPECT_EQ(SizeOf(k).height, c.h);
        }
    }
    // Sizes beyond the int range of a caller's 32-bit fields are of no class, not wrapped ones.
    EXPECT_EQ(ClassOfFrame(640 + (int64_t{1} << 32), 480), FrameClass::kOther);
    EXPECT_EQ(KDResolutionCode(0xFFFFFFFFu, 480), 0);
}

}  // namespace
}  // namespace kd
