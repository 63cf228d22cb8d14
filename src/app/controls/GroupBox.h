#pragma once
// A group's frame and title, where the title may take more than one line (a title broken to fit
// its group's width, ControlTextFit): the style draws the frame and a one-line title; a title of
// more lines is drawn line under line from the group's top, in the one-line title's column, with
// the frame's top line just below the title's last line (the fit leaves it room above the group's
// first control). The title itself stays the text it was given.
#include <QGroupBox>
#include <QStringList>
#include <QStyleOptionFrame>

namespace kd::app {

class GroupBox : public QGroupBox {
public:
    using QGroupBox::QGroupBox;

    // The lines the title is drawn in; none or one, or a title changed since: the title as it
    // is, on one line.
    void SetTitleLines(const QStringList& lines);
    QStringList TitleLines() const;
    // Where line `line` of a title of more lines is drawn.
    QRect TitleLineRect(int line) const;
    // The height a title of `lines` lines (more than one) takes in a font.
    static int TitleHeight(const QFontMetrics& fm, int lines) { return fm.lineSpacing() * (lines - 1) + fm.height(); }
    // Below a title of more lines: a pixel's gap, then the frame's top line.
    static constexpr int kFrameRoom = 2;
    // The row of the frame's top line under a title of more lines (-1 for one line: the
    // style's place).
    int FrameTop() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect OneLineLabel() const;
    // How far below the top of its rectangle the style draws a frame's top line.
    int FrameLineOffset(const QStyleOptionFrame& frame) const;

    QStringList m_lines;
    QString m_linesOf;  // the title they were made of
};

}  // namespace kd::app
