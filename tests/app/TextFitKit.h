#pragma once
// Whether every text a window shows fits its control: each visible control's text measured in
// the control's own font against the room the style's layout of that control gives it (Fusion:
// the push button's contents, the check box's label, the group box's title, the combo box's
// field, a header section, a list cell's text rectangle). A text that does not fit is one that
// the style would clip or elide.
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTreeWidget>

#include "app/controls/CColorHeaderCtrl.h"
#include "app/controls/ControlId.h"
#include "app/controls/GroupBox.h"

namespace kd::test {

struct TextMisfit {
    std::string where;  // the control: its class and id
    std::string text;
    int need = 0;  // pixels the text takes
    int room = 0;  // pixels the control gives it
};

inline std::ostream& operator<<(std::ostream& os, const TextMisfit& m) {
    return os << m.where << " \"" << m.text << "\" needs " << m.need << " of " << m.room;
}

class TextFitJudge {
public:
    // Every visible control of the window (the window itself included) whose text does not fit.
    static std::vector<TextMisfit> Misfits(QWidget* window) {
        std::vector<TextMisfit> out;
        Judge(window, &out);
        for (QWidget* w : window->findChildren<QWidget*>())
            if (w->window() == window && w->isVisibleTo(window)) Judge(w, &out);
        return out;
    }

private:
    static std::string Where(const QWidget* w) {
        return std::string(w->metaObject()->className()) + " " + std::to_string(app::ControlIdOf(w));
    }

    // The widest line and the height of the lines of a text in a font. Widths are laid out in
    // fractions of a pixel (a list cell elides a text even a fraction wider than its room) and
    // end at the last letter: spaces after it show nothing.
    static QSize TextSize(const QFont& font, const QString& text) {
        const QFontMetricsF fm(font);
        qreal width = 0;
        int lines = 0;
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            QString shown = QString(line).remove(QLatin1Char('&'));
            while (!shown.isEmpty() && shown.back().isSpace()) shown.chop(1);
            width = std::max(width, fm.horizontalAdvance(shown));
            ++lines;
        }
        const QFontMetrics whole(font);
        return QSize(int(std::ceil(width)), lines * whole.lineSpacing() - whole.leading());
    }

    // From the group's top to the top of the first control inside it.
    static int TitleBand(const QGroupBox* group) {
        int band = group->height();
        for (const QWidget* w : group->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (w == group || qobject_cast<const QGroupBox*>(w) || !w->isVisibleTo(group->parentWidget())) continue;
            if (group->geometry().intersects(w->geometry()) && w->y() >= group->y())
                band = std::min(band, w->y() - group->y());
        }
        return band;
    }

    // The first row from `from` down where the group, drawn alone, shows its frame's top line:
    // looked for near its right edge, beyond its title's lines; -1 for none.
    static int FrameLineRow(QGroupBox* group, int from) {
        const QImage g = group->grab().toImage();
        const int x = g.width() - 4;
        const int back = qGray(g.pixel(2, 1));
        for (int y = std::max(0, from); y < g.height(); ++y)
            if (std::abs(qGray(g.pixel(x, y)) - back) > 20) return y;
        return -1;
    }

    static void Check(const QWidget* w, const QString& text, QSize need, QSize room, std::vector<TextMisfit>* out) {
        if (text.trimmed().isEmpty()) return;
        if (need.width() > room.width()) out->push_back({Where(w), text.toStdString(), need.width(), room.width()});
        else if (need.height() > room.height())
            out->push_back({Where(w) + " (height)", text.toStdString(), need.height(), room.height()});
    }

    static std::optional<QStyle::SubElement> ButtonContents(const QAbstractButton* button) {
        if (qobject_cast<const QCheckBox*>(button)) return QStyle::SE_CheckBoxContents;
        if (qobject_cast<const QRadioButton*>(button)) return QStyle::SE_RadioButtonContents;
        if (qobject_cast<const QPushButton*>(button)) return QStyle::SE_PushButtonContents;
        return std::nullopt;  // the skin's picture buttons: no text
    }

    static void Judge(QWidget* w, std::vector<TextMisfit>* out) {
        QStyle* style = w->style();
        const QFontMetrics fm(w->font());
        if (auto* group = qobject_cast<QGroupBox*>(w)) {
            QStyleOptionGroupBox opt;
            opt.initFrom(group);
            opt.text = group->title();
            opt.lineWidth = 1;
            opt.textAlignment = group->alignment();
            opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
            const QRect label = style->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, group);
            const auto* lines = dynamic_cast<const app::GroupBox*>(group);
            if (lines && lines->TitleLines().size() > 1) {
                // Line under line, all above the group's first control.
                const QString text = lines->TitleLines().join(QLatin1Char('\n'));
                const int last = int(lines->TitleLines().size()) - 1;
                Check(w, text, QSize(TextSize(w->font(), text).width() + 2, lines->TitleLineRect(last).bottom() + 1),
                      QSize(group->width() - label.left(), TitleBand(group)), out);
                // The frame's top line below the title and above the first control, where it
                // shows.
                const int line = FrameLineRow(group, lines->TitleLineRect(last).bottom() + 1);
                if (line < 0 || line >= TitleBand(group))
                    out->push_back(
                        {Where(w) + " (frame below the title)", text.toStdString(), line + 1, TitleBand(group)});
            } else {
                Check(w, opt.text, TextSize(w->font(), opt.text) + QSize(2, 0),
                      QSize(group->width() - label.left(), label.height()), out);
            }
        } else if (auto* button = qobject_cast<QAbstractButton*>(w); button && ButtonContents(button)) {
            // The text's part of the button: beside the check box or the radio mark, inside the
            // push button's bevel.
            QStyleOptionButton opt;
            opt.initFrom(button);
            opt.text = button->text();
            const QRect r = style->subElementRect(*ButtonContents(button), &opt, button);
            Check(w, opt.text, TextSize(w->font(), opt.text), r.size(), out);
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->pixmap().isNull() && !label->wordWrap()) {
                const QRect r = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                               -label->margin());
                // High enough where the letters' ink is inside the label: Qt places the line by
                // its font's height, and the label is often lower than that.
                const QRect placed = fm.boundingRect(r, int(label->alignment()) | Qt::TextSingleLine, label->text());
                const QRect ink = fm.tightBoundingRect(label->text()).translated(0, placed.top() + fm.ascent());
                const bool inside = ink.top() >= 0 && ink.bottom() < label->height();
                Check(w, label->text(), QSize(TextSize(w->font(), label->text()).width(), inside ? 0 : ink.height()),
                      r.size(), out);
            }
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            if (edit->isReadOnly() && edit->echoMode() == QLineEdit::Normal) {
                QStyleOptionFrame opt;
                opt.initFrom(edit);
                opt.lineWidth = style->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit);
                const QMargins m = edit->textMargins();
                const QRect r = style->subElementRect(QStyle::SE_LineEditContents, &opt, edit)
                                    .adjusted(m.left() + 2, m.top(), -m.right() - 2, -m.bottom());
                Check(w, edit->text(), TextSize(w->font(), edit->text()), r.size(), out);
            }
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            QStyleOptionComboBox opt;
            opt.initFrom(combo);
            opt.editable = combo->isEditable();
            opt.frame = combo->hasFrame();
            const QRect field = style->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo)
                                    .adjusted(1, 0, -1, 0);
            // Every entry: each of them is shown in the field once chosen.
            for (int i = 0; i < combo->count(); ++i)
                Check(w, combo->itemText(i), TextSize(w->font(), combo->itemText(i)), field.size(), out);
        } else if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
            JudgeView(view, out);
        }
    }

    // An item delegate's style option for an index, as the view's default delegate makes it.
    struct OptionMaker : QStyledItemDelegate {
        using QStyledItemDelegate::initStyleOption;
    };

    static void JudgeView(QAbstractItemView* view, std::vector<TextMisfit>* out) {
        QHeaderView* header = nullptr;
        if (auto* tree = qobject_cast<QTreeView*>(view)) header = tree->header();
        if (auto* table = qobject_cast<QTableView*>(view)) header = table->horizontalHeader();
        QAbstractItemModel* model = view->model();
        if (!model) return;
        if (header && !header->isHidden()) {
            for (int c = 0; c < model->columnCount(); ++c) {
                if (header->isSectionHidden(c)) continue;
                const QString text = model->headerData(c, Qt::Horizontal).toString();
                // A section's own font, where it has one, is the one it is drawn in.
                const QVariant font = model->headerData(c, Qt::Horizontal, Qt::FontRole);
                const QFont sectionFont = font.isValid() ? font.value<QFont>() : header->font();
                int room = header->sectionSize(c);
                if (auto* color = dynamic_cast<app::CColorHeaderCtrl*>(header); color && color->IsOwnerDrawn(c)) {
                    room -= 5;  // drawn 5 pixels in from the section's left edge
                } else {
                    QStyleOptionHeader opt;
                    opt.initFrom(header);
                    opt.rect = QRect(0, 0, header->sectionSize(c), header->height());
                    opt.text = text;
                    room = header->style()->subElementRect(QStyle::SE_HeaderLabel, &opt, header).width();
                }
                Check(header, text, TextSize(sectionFont, text), QSize(room, header->height()), out);
            }
        }
        // The cells of the rows shown.
        const QRect shown = view->viewport()->rect();
        OptionMaker maker;
        const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        for (int r = 0; r < model->rowCount(); ++r) {
            for (int c = 0; c < model->columnCount(); ++c) {
                const QModelIndex index = model->index(r, c);
                const QRect cell = view->visualRect(index);
                if (!cell.isValid() || !shown.intersects(cell)) continue;
                QStyleOptionViewItem opt;
                opt.initFrom(view);
                opt.font = view->font();
                opt.fontMetrics = QFontMetrics(opt.font);
                maker.initStyleOption(&opt, index);
                opt.rect = cell;
                opt.widget = view;
                const int icon = view->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view);
                opt.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(icon, icon);
                // The text starts after the check box and the picture and may take the rest of the cell.
                const QRect text = view->style()->subElementRect(QStyle::SE_ItemViewItemText, &opt, view);
                Check(view, opt.text, TextSize(opt.font, opt.text) + QSize(2 * margin, 0),
                      QSize(cell.right() + 1 - text.left(), cell.height()), out);
            }
        }
    }
};

}  // namespace kd::test
