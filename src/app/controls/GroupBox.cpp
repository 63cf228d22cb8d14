#include "app/controls/GroupBox.h"

#include <QStyleOptionGroupBox>
#include <QStylePainter>

namespace kd::app {

void GroupBox::SetTitleLines(const QStringList& lines) {
    m_lines = lines.size() > 1 ? lines : QStringList();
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
    frame.QStyleOption::operator=(option);
    frame.features = option.features;
    frame.lineWidth = option.lineWidth;
    frame.midLineWidth = option.midLineWidth;
    frame.rect = style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, this);
    const int below = TitleHeight(fontMetrics(), int(lines.size())) - (OneLineLabel().bottom() + 1);
    frame.rect.setTop(frame.rect.top() + std::max(0, below));
    painter.drawPrimitive(QStyle::PE_FrameGroupBox, frame);
    for (int i = 0; i < int(lines.size()); ++i)
        painter.drawItemText(TitleLineRect(i), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, palette(),
                             isEnabled(), lines[i], QPalette::WindowText);
}

}  // namespace kd::app
