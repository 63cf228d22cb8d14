/*
 * Picks a font size and line split for a text using only the caller's measure callbacks. Fit first
 * tries one line at the top few sizes, then walks every size down, still preferring one line,
 * before trying Break's lines. Break fills lines greedily at Unicode line-break opportunities.
 */
#include "app/controls/TextFit.h"

#include <algorithm>

#include <QTextBoundaryFinder>

namespace kd::app {

namespace {

bool OneLineFits(const QString& text, QSize room, int pixelSize, const TextFit::Measure& m) {
    // Both the text's width and the height of a single line must fit the room.
    return m.advance(pixelSize, text) <= room.width() && m.height(pixelSize, 1) <= room.height();
}

}  // namespace

QStringList TextFit::Break(const QString& text, int width, int pixelSize, const Measure& measure) {
    QStringList lines;
    QString line;
    int start = 0;
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    breaks.toStart();
    // Each piece runs from one break opportunity to the next; a line takes pieces while they fit.
    while (breaks.toNextBoundary() != -1) {
        const int end = breaks.position();
        const QString piece = text.mid(start, end - start);
        start = end;
        const QString longer = line + piece;
        // An empty line always takes the piece, so a piece wider than width gets a line of its
        // own. The candidate is trimmed so that spaces at a break are not counted.
        if (line.isEmpty() || measure.advance(pixelSize, longer.trimmed()) <= width) {
            line = longer;
            continue;
        }
        lines.append(line.trimmed());
        // The piece that did not fit starts the next line.
        line = piece;
    }
    // A whitespace-only remainder is dropped, so an empty text gives an empty list.
    if (!line.trimmed().isEmpty()) lines.append(line.trimmed());
    return lines;
}

FittedText TextFit::Fit(const QString& text, QSize room, int largest, int smallest, int maxLines,
                        const Measure& measure) {
    // A smallest above largest is lowered to largest, so each loop still tries at least one size.
    smallest = std::min(smallest, largest);
    // Example: largest 12 and smallest 8 try one line at 12, 11 and 10 before any breaking. The
    // second loop then starts again from 12.
    for (int px = largest; px >= std::max(smallest, largest - kOneLineSteps); --px)
        if (OneLineFits(text, room, px, measure)) return {px, {text}, true};
    for (int px = largest; px >= smallest; --px) {
        if (OneLineFits(text, room, px, measure)) return {px, {text}, true};
        if (maxLines < 2) continue;
        const QStringList lines = Break(text, room.width(), px, measure);
        // A single line was already tried by OneLineFits, and more lines than maxLines are not
        // allowed.
        if (lines.size() < 2 || lines.size() > maxLines) continue;
        // Break lets an overlong word stand alone, so every line is measured again.
        const bool narrow = std::all_of(lines.begin(), lines.end(),
                                        [&](const QString& l) { return measure.advance(px, l) <= room.width(); });
        if (narrow && measure.height(px, int(lines.size())) <= room.height()) return {px, lines, true};
    }
    // When no size fits, the result is the smallest size with the whole text on one line.
    return {smallest, {text}, false};
}

}  // namespace kd::app
