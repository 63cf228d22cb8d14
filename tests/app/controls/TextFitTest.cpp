// Fitting a text to a place: which size and which lines are chosen, in a measure where each
// character is half the pixel size wide and a line is the pixel size high.
#include <gtest/gtest.h>

#include "app/controls/TextFit.h"

namespace kd::app {
namespace {

const TextFit::Measure kHalfWide{[](int px, const QString& text) { return int(text.size()) * px / 2; },
                                 [](int px, int lines) { return lines * px; }};

struct FitCase {
    const char* what;
    const char* text;
    QSize room;
    int maxLines;
    int pixelSize;
    QStringList lines;
    bool fits;
};

TEST(TextFit, ChoosesTheLargestSizeOneLineFirstThenBrokenLines) {
    const FitCase cases[] = {
        {"fits as it is", "abcd", {20, 10}, 1, 10, {"abcd"}, true},
        {"one line a step smaller", "abcdefghij", {45, 10}, 3, 9, {"abcdefghij"}, true},
        // Five pixels on one line would do; two lines at the largest size are preferred.
        {"two lines at the largest size", "abcde fghij", {30, 20}, 3, 10, {"abcde", "fghij"}, true},
        {"two lines where the height holds them", "abcde fghij", {30, 15}, 3, 7, {"abcde", "fghij"}, true},
        {"one line only", "abcde fghij", {30, 100}, 1, 5, {"abcde fghij"}, true},
        {"Han characters break between them", "中文字体测试样本", {20, 20}, 2, 10, {"中文字体", "测试样本"}, true},
        {"too many lines", "ab cd ef gh", {8, 100}, 2, 4, {"ab cd ef gh"}, false},
        {"nothing fits: the smallest, one line", "abcdefghijklmnop", {10, 100}, 3, 4, {"abcdefghijklmnop"}, false},
    };
    for (const FitCase& c : cases) {
        const FittedText fitted = TextFit::Fit(QString::fromUtf8(c.text), c.room, 10, 4, c.maxLines, kHalfWide);
        EXPECT_EQ(fitted.pixelSize, c.pixelSize) << c.what;
        EXPECT_EQ(fitted.lines, c.lines) << c.what;
        EXPECT_EQ(fitted.fits, c.fits) << c.what;
    }
}

TEST(TextFit, ALineTakesWordsWhileTheyFitAndAWiderWordStandsAlone) {
    EXPECT_EQ(TextFit::Break("a abcdefgh b", 6, 2, kHalfWide), QStringList({"a", "abcdefgh", "b"}));
    EXPECT_EQ(TextFit::Break("ab cd ef", 5, 2, kHalfWide), QStringList({"ab cd", "ef"}));
}

}  // namespace
}  // namespace kd::app
