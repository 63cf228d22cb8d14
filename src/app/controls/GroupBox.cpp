/*
 * Paints a group box whose title may span several lines. SetTitleLines stores the lines together
 * with the title they were made from, and TitleLines returns them only while that title is
 * unchanged. paintEvent falls back to the plain group box painting for one line; otherwise it
 * draws the style's frame with its top line moved under the last title line, then draws each line.
 */
#include "app/controls/GroupBox.h"

#include <QImage>
#include <QPainter>
#include <QStyleOptionGroupBox>
#include <QStylePainter>

namespace kd::app {

void GroupBox::SetTitleLines(const QStringList& lines) {
    // A single line is stored as none, so the style's own painting takes over.
    m_lines = lines.size() > 1 ? lines : QStringList();
    // Remembering the title lets a later title change drop the lines without any hook on the
    // setter.
    m_linesOf = title();
    update();
}

QStringList GroupBox::TitleLines() const { return m_linesOf == title() ? m_lines : QStringList(); }

QRect GroupBox::OneLineLabel() const {
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, this);
}

QRect GroupBox::TitleLineRect(int line) const {
    const QFontMetrics fm = fontMetrics();
    const int left = OneLineLabel().left();
    return QRect(left, fm.lineSpacing() * line, width() - left, fm.height());
}

int GroupBox::FrameLineOffset(const QStyleOptionFrame& frame) const {
    // The style may draw the line below the top of the rectangle it is given (Fusion: by the
    // title's height): drawn once aside to see where.
    QImage probe(32, 4 * fontMetrics().height() + 32, QImage::Format_ARGB32_Premultiplied);
    probe.fill(Qt::transparent);
    QStyleOptionFrame aside = frame;
    aside.rect = probe.rect();
    {
        QPainter painter(&probe);
        style()->drawPrimitive(QStyle::PE_FrameGroupBox, &aside, &painter, this);
    }
    for (int y = 0; y < probe.height(); ++y)
        if (qAlpha(probe.pixel(probe.width() / 2, y)) > 0) return y;
    // Nothing drawn gives 0.
    return 0;
}

int GroupBox::FrameTop() const {
    const QStringList lines = TitleLines();
    // For two lines with line spacing 16 and height 15: 31 + 2 - 1 = 32.
    return lines.size() < 2 ? -1 : TitleHeight(fontMetrics(), int(lines.size())) + kFrameRoom - 1;
}

void GroupBox::paintEvent(QPaintEvent* event) {
    const QStringList lines = TitleLines();
    if (lines.size() < 2) {
        QGroupBox::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    QStyleOptionFrame frame;
    // Copies the common option fields, then the frame-specific ones one by one.
    frame.QStyleOption::operator=(option);
    frame.features = option.features;
    frame.lineWidth = option.lineWidth;
    frame.midLineWidth = option.midLineWidth;
    frame.rect = style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, this);
    // With FrameTop 32 and an offset of 8, the rectangle starts at 24, so the line lands on row
    // 32.
    frame.rect.setTop(FrameTop() - FrameLineOffset(frame));
    painter.drawPrimitive(QStyle::PE_FrameGroupBox, frame);
    for (int i = 0; i < int(lines.size()); ++i)
        painter.drawItemText(TitleLineRect(i), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, palette(),
                             isEnabled(), lines[i], QPalette::WindowText);
}

}  // namespace kd::app
