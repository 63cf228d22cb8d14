/*
 * Tests RenderTextMask, which makes one-bit masks in which a clear bit is text and a set bit is
 * background. Rows are stored bottom-up, and each is padded to a stride that is a multiple of 4
 * bytes. The helpers count text pixels and tell whether a stored row has any text. The tests cover
 * size limits and padding, the effect of width and weight, empty text, and identical results for
 * repeated texts.
 */
#include <gtest/gtest.h>

#include "platform/display/TextMask.h"

using namespace kd::platform;

namespace {

int TextPixels(const TextMask& m) {
    int n = 0;
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x)
            if (!(m.bits[static_cast<size_t>(y) * m.stride + (x >> 3)] & (0x80 >> (x & 7)))) ++n;
    return n;
}

bool RowHasText(const TextMask& m, int storedRow) {
    for (int x = 0; x < m.width; ++x)
        if (!(m.bits[static_cast<size_t>(storedRow) * m.stride + (x >> 3)] & (0x80 >> (x & 7)))) return true;
    return false;
}

}  // namespace

TEST(TextMaskTest, RendersCellHeightAdvancesAndBottomUpRows) {
    TextMask m;
    ASSERT_TRUE(RenderTextMask(U"X2", 70, 30, 600, &m));
    // The second argument sets the mask height exactly; the width depends on the glyphs.
    EXPECT_EQ(m.height, 70);
    EXPECT_GT(m.width, 40);
    EXPECT_LT(m.width, 90);
    EXPECT_EQ(m.stride, MaskStride(m.width));
    // Each row is padded to a multiple of 4 bytes.
    EXPECT_EQ(m.stride % 4, 0);
    EXPECT_EQ(m.bits.size(), static_cast<size_t>(m.stride * m.height));
    EXPECT_GT(TextPixels(m), 200);
    // The cell has room above and below the glyphs.
    EXPECT_FALSE(RowHasText(m, 0));
    EXPECT_FALSE(RowHasText(m, m.height - 1));
    EXPECT_TRUE(RowHasText(m, m.height / 2));
    // The padding bits of each row beyond the width stay background.
    for (int y = 0; y < m.height; ++y)
        for (int x = m.width; x < m.stride * 8; ++x)
            ASSERT_TRUE(m.bits[static_cast<size_t>(y) * m.stride + (x >> 3)] & (0x80 >> (x & 7)));
}

TEST(TextMaskTest, RowsAreStoredBottomUp) {
    TextMask m;
    // Because rows are stored bottom-up, an underscore below the baseline must appear within the
    // first quarter of the stored rows.
    ASSERT_TRUE(RenderTextMask(U"_", 40, 0, 500, &m));  // the underscore lies below the baseline
    int first = -1;
    for (int y = 0; y < m.height && first < 0; ++y)
        if (RowHasText(m, y)) first = y;
    ASSERT_GE(first, 0);
    EXPECT_LT(first, m.height / 4);
}

TEST(TextMaskTest, WidthAndWeightChangeTheGlyphs) {
    TextMask narrow, wide, regular, bold;
    ASSERT_TRUE(RenderTextMask(U"2016/01/06  12:30:00", 16, 7, 500, &narrow));
    ASSERT_TRUE(RenderTextMask(U"2016/01/06  12:30:00", 16, 14, 500, &wide));
    // Doubling the third argument from 7 to 14 must widen the mask by more than half.
    EXPECT_GT(wide.width, narrow.width * 3 / 2);
    ASSERT_TRUE(RenderTextMask(U"X1/2", 35, 20, 500, &regular));
    ASSERT_TRUE(RenderTextMask(U"X1/2", 35, 20, 600, &bold));
    // A fourth argument of 600 against 500 must give more text pixels.
    EXPECT_GT(TextPixels(bold), TextPixels(regular));
}

TEST(TextMaskTest, EmptyTextAndBadSizes) {
    TextMask m;
    // Empty text succeeds with width 0, while heights of 0 and 5000 are refused.
    ASSERT_TRUE(RenderTextMask(U"", 16, 14, 500, &m));
    EXPECT_EQ(m.width, 0);
    EXPECT_FALSE(RenderTextMask(U"X", 0, 14, 500, &m));
    EXPECT_FALSE(RenderTextMask(U"X", 5000, 14, 500, &m));
}

TEST(TextMaskTest, ARepeatedTextGivesTheSameMaskWhateverCameBetween) {
    // Captions repeat: masks are kept for a few texts; more texts than that come and go.
    TextMask first, again;
    ASSERT_TRUE(RenderTextMask(U"X2", 70, 30, 600, &first));
    // Ten different other texts are rendered in between; the repeated text must still give
    // identical bits and width each time.
    for (int i = 0; i < 12; ++i) {
        TextMask other;
        ASSERT_TRUE(RenderTextMask(U"2016/01/06  12:30:0" + std::u32string(1, U'0' + i % 10), 16, 14, 500, &other));
        ASSERT_TRUE(RenderTextMask(U"X2", 70, 30, 600, &again));
        EXPECT_EQ(again.bits, first.bits) << i;
        EXPECT_EQ(again.width, first.width);
    }
}
