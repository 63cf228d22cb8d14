#pragma once
// The largest font at which a text fits a place, without a widget. Our fonts are wider than the
// platform's the dialog templates were made for, and the places are fixed: a text that does not
// fit at its own size is drawn smaller, on one line while the font keeps near its own size, then
// also broken into lines (at the places the Unicode line-breaking rules allow) where the place is
// high enough for them. Widths and line heights come from the caller's measure.
#include <functional>

#include <QSize>
#include <QString>
#include <QStringList>

namespace kd::app {

struct FittedText {
    int pixelSize = 0;
    QStringList lines;  // one or more
    bool fits = false;  // false: nothing from the largest to the smallest size fits (the smallest, on one line)
};

class TextFit {
public:
    struct Measure {
        std::function<int(int pixelSize, const QString& text)> advance;
        std::function<int(int pixelSize, int lines)> height;  // what that many lines take
    };
    // One line down to this many pixels below the largest size before lines are broken.
    static constexpr int kOneLineSteps = 2;

    // The text in room, from `largest` down to `smallest` pixels: first one line from the largest
    // size down kOneLineSteps; then, from the largest size down, one line or at most maxLines
    // broken lines (one line preferred at a size), as many as room's height holds.
    static FittedText Fit(const QString& text, QSize room, int largest, int smallest, int maxLines,
                          const Measure& measure);
    // The text broken into lines no wider than width (a word wider than width stands alone).
    static QStringList Break(const QString& text, int width, int pixelSize, const Measure& measure);
};

}  // namespace kd::app
