#include "app/controls/ControlTextFit.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOption>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTreeView>

#include "app/controls/CColorHeaderCtrl.h"
#include "app/controls/GroupBox.h"
#include "app/controls/TextFit.h"

namespace kd::app {

namespace {

constexpr const char* kBaseFont = "kdTextFitBase";
constexpr const char* kAppliedFont = "kdTextFitApplied";
constexpr int kAnyHeight = 1 << 20;
constexpr int kTitleLines = 3;
constexpr int kNarrowest = 70;  // percent of the width
constexpr int kStretchStep = 5;

int PixelSize(const QFont& font) { return font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize(); }

QFont Sized(QFont font, int pixelSize) {
    font.setPixelSize(pixelSize);
    return font;
}

TextFit::Measure MeasureIn(const QFont& base) {
    // Laid out in fractions of a pixel, as the styles draw: the whole pixels a text covers up to
    // its last letter (spaces after it show nothing).
    return {[base](int px, const QString& text) {
                QString shown = text;
                while (!shown.isEmpty() && shown.back().isSpace()) shown.chop(1);
                return int(std::ceil(QFontMetricsF(Sized(base, px)).horizontalAdvance(shown)));
            },
            [base](int px, int lines) {
                const QFontMetrics fm(Sized(base, px));
                return lines * fm.lineSpacing() - fm.leading();
            }};
}

// What a button or a group shows: a single '&' marks a mnemonic and is not drawn.
QString Shown(const QString& text) {
    QString out = text;
    out.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(QLatin1Char('&'));
    return out.replace(QLatin1Char('\x01'), QLatin1Char('&'));
}

struct FontFit {
    QFont font;
    QStringList lines;
};

using MeasureFor = std::function<TextFit::Measure(const QFont&)>;

// The largest size from the base's down to the smallest; where even that does not fit, the
// smallest size drawn narrower, down to kNarrowest of its width.
FontFit FitIn(const QFont& base, const QString& text, QSize room, int maxLines = 1,
              const MeasureFor& measure = MeasureIn) {
    const int largest = PixelSize(base);
    const int smallest = std::min(largest, int(ControlTextFit::kSmallestPixels));
    const FittedText fitted = TextFit::Fit(text, room, largest, smallest, maxLines, measure(base));
    if (fitted.fits) return {fitted.pixelSize == largest ? base : Sized(base, fitted.pixelSize), fitted.lines};
    QFont narrow = Sized(base, smallest);
    for (int stretch = 100 - kStretchStep; stretch >= kNarrowest; stretch -= kStretchStep) {
        narrow.setStretch(stretch);
        const FittedText n = TextFit::Fit(text, room, smallest, smallest, maxLines, measure(narrow));
        if (n.fits || stretch - kStretchStep < kNarrowest) return {narrow, n.lines};
    }
    return {narrow, fitted.lines};
}

// The control's largest font: the one it had before it was first fitted, unless another font
// was set on it since.
QFont BaseFont(const QWidget* w) {
    const QVariant applied = w->property(kAppliedFont);
    if (applied.isValid() && applied.value<QFont>() == w->font()) return w->property(kBaseFont).value<QFont>();
    return w->font();
}

void ApplyFont(QWidget* w, const QFont& base, const QFont& font) {
    if (w->font() != font) w->setFont(font);
    w->setProperty(kBaseFont, base);
    w->setProperty(kAppliedFont, w->font());
}

QSize ButtonRoom(QAbstractButton* button, QStyle::SubElement contents) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    if (auto* push = qobject_cast<QPushButton*>(button); push && push->isDefault())
        option.features |= QStyleOptionButton::DefaultButton;
    return QSize(button->style()->subElementRect(contents, &option, button).width(), kAnyHeight);
}

// The height above the group's first control: what its title may take.
int TitleBand(const QGroupBox* group) {
    int band = group->height();
    const QRect box = group->geometry();
    const QWidget* parent = group->parentWidget();
    if (!parent) return band;
    for (const QObject* child : parent->children()) {
        const auto* w = qobject_cast<const QWidget*>(child);
        if (!w || w == group || w->isWindow() || !w->isVisibleTo(parent)) continue;
        const QRect r = w->geometry();
        if (r.top() >= box.top() && r.top() <= box.bottom() && r.left() <= box.right() && r.right() >= box.left() &&
            !qobject_cast<const QGroupBox*>(w))
            band = std::min(band, r.top() - box.top());
    }
    return band;
}

// The group's option as its own painting fills it: the style places the title by it.
QStyleOptionGroupBox GroupOption(const QGroupBox* group) {
    QStyleOptionGroupBox option;
    option.initFrom(group);
    option.text = group->title();
    option.lineWidth = 1;
    option.textAlignment = group->alignment();
    option.subControls = QStyle::SC_GroupBoxFrame;
    if (!group->title().isEmpty()) option.subControls |= QStyle::SC_GroupBoxLabel;
    if (group->isCheckable()) option.subControls |= QStyle::SC_GroupBoxCheckBox;
    if (group->isFlat()) option.features |= QStyleOptionFrame::Flat;
    return option;
}

void FitGroup(QGroupBox* group) {
    const QFont base = BaseFont(group);
    auto* lines = dynamic_cast<GroupBox*>(group);
    QStyleOptionGroupBox option = GroupOption(group);
    const auto labelIn = [&](const QFont& font) {
        option.fontMetrics = QFontMetrics(font);
        return group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
    };
    // One line in the style's place; more lines from the group's top (GroupBox).
    const MeasureFor measure = [&](const QFont& font) {
        TextFit::Measure m = MeasureIn(font);
        m.height = [&, font](int px, int count) {
            const QFontMetrics fm(Sized(font, px));
            const QRect label = labelIn(Sized(font, px));
            return count > 1 ? GroupBox::TitleHeight(fm, count) : label.top() + (label.height() + fm.height()) / 2;
        };
        return m;
    };
    // One line keeps the style's own place however high; more lines take the band above the
    // group's first control, less the frame's top line under them.
    const int band = std::max(TitleBand(group) - GroupBox::kFrameRoom, measure(base).height(PixelSize(base), 1));
    const QSize room(group->width() - labelIn(base).left() - 2, lines ? band : kAnyHeight);
    const FontFit fitted = FitIn(base, Shown(group->title()), room, lines ? kTitleLines : 1, measure);
    ApplyFont(group, base, fitted.font);
    if (lines) lines->SetTitleLines(fitted.lines);
}

void FitCombo(QComboBox* combo) {
    const QFont base = BaseFont(combo);
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.frame = combo->hasFrame();
    const int field =
        combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo).width() - 2;
    // Every entry is shown in the field once chosen: the font in which the widest fits.
    const QFontMetrics fm(base);
    QString widest;
    for (int i = 0; i < combo->count(); ++i)
        if (fm.horizontalAdvance(combo->itemText(i)) > fm.horizontalAdvance(widest)) widest = combo->itemText(i);
    ApplyFont(combo, base, FitIn(base, widest, QSize(field, kAnyHeight)).font);
    if (combo->view()) combo->view()->setFont(base);  // the list opens in the control's own size
}

// A delegate's style option for an index, as the views' own delegates make it.
struct ItemOption : QStyledItemDelegate {
    using QStyledItemDelegate::initStyleOption;
};

int CellTextRoom(QAbstractItemView* view, const QModelIndex& index, const ItemOption& maker) {
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.font = view->font();
    option.fontMetrics = QFontMetrics(option.font);
    maker.initStyleOption(&option, index);
    option.rect = view->visualRect(index);
    option.widget = view;
    const int icon = view->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view);
    option.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(icon, icon);
    const QRect text = view->style()->subElementRect(QStyle::SE_ItemViewItemText, &option, view);
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    return option.rect.right() + 1 - text.left() - 2 * margin;
}

int SectionTextRoom(QHeaderView* header, int section, const QString& text) {
    if (auto* colour = dynamic_cast<CColorHeaderCtrl*>(header); colour && colour->IsOwnerDrawn(section))
        return header->sectionSize(section) - CColorHeaderCtrl::kTextIndent;
    QStyleOptionHeader option;
    option.initFrom(header);
    option.rect = QRect(0, 0, header->sectionSize(section), header->height());
    option.text = text;
    return header->style()->subElementRect(QStyle::SE_HeaderLabel, &option, header).width();
}

// The font a cell or section is fitted in, or none where the view's own fits.
QVariant FittedFont(const QFont& base, const QString& text, int room) {
    const QFont fitted = FitIn(base, text, QSize(room, kAnyHeight)).font;
    return fitted == base ? QVariant() : QVariant(fitted);
}

}  // namespace

void ControlTextFit::FitControl(QWidget* control) {
    if (auto* group = qobject_cast<QGroupBox*>(control)) {
        FitGroup(group);
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        FitCombo(combo);
    } else if (auto* view = qobject_cast<QAbstractItemView*>(control)) {
        if (!qobject_cast<QHeaderView*>(view)) FitView(view);
    } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        QStyle::SubElement contents = QStyle::SE_PushButtonContents;
        if (qobject_cast<QCheckBox*>(button)) contents = QStyle::SE_CheckBoxContents;
        else if (qobject_cast<QRadioButton*>(button)) contents = QStyle::SE_RadioButtonContents;
        else if (!qobject_cast<QPushButton*>(button)) return;  // pictures, no text
        const QFont base = BaseFont(button);
        ApplyFont(button, base, FitIn(base, Shown(button->text()), ButtonRoom(button, contents)).font);
    } else if (auto* label = qobject_cast<QLabel*>(control)) {
        if (label->text().isEmpty() || label->wordWrap()) return;
        const QFont base = BaseFont(label);
        const int m = label->margin();
        const QRect r = label->contentsRect().adjusted(m, m, -m, -m);
        // The line is placed by its font's height, which is often more than the label's: the
        // letters' ink has to be inside the label (the height measured is the label's when it is).
        const MeasureFor measure = [label, r](const QFont& font) {
            TextFit::Measure inLabel = MeasureIn(font);
            inLabel.height = [label, r, font](int px, int) {
                const QFontMetrics fm(Sized(font, px));
                const int baseline =
                    fm.boundingRect(r, int(label->alignment()) | Qt::TextSingleLine, label->text()).top() + fm.ascent();
                const QRect ink = fm.tightBoundingRect(label->text()).translated(0, baseline);
                return label->rect().contains(QRect(label->rect().left(), ink.top(), 1, ink.height())) ? r.height()
                                                                                                       : r.height() + 1;
            };
            return inLabel;
        };
        ApplyFont(label, base, FitIn(base, label->text(), r.size(), 1, measure).font);
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        if (!edit->isReadOnly() || edit->echoMode() != QLineEdit::Normal) return;  // the user's own text
        QStyleOptionFrame option;
        option.initFrom(edit);
        option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
        const QMargins m = edit->textMargins();
        const int room = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit).width() - m.left() -
                         m.right() - 4;
        const QFont base = BaseFont(edit);
        ApplyFont(edit, base, FitIn(base, edit->text(), QSize(room, kAnyHeight)).font);
    }
}

void ControlTextFit::FitView(QAbstractItemView* view) {
    QAbstractItemModel* model = view->model();
    if (!model) return;
    // Fonts only: what watches the model's items (checks, selections) is not told.
    const QSignalBlocker quiet(model);
    QHeaderView* header = nullptr;
    if (auto* tree = qobject_cast<QTreeView*>(view)) header = tree->header();
    else if (auto* table = qobject_cast<QTableView*>(view)) header = table->horizontalHeader();
    if (header && !header->isHidden()) {
        for (int c = 0; c < model->columnCount(); ++c) {
            const QString text = model->headerData(c, Qt::Horizontal).toString();
            model->setHeaderData(c, Qt::Horizontal, FittedFont(header->font(), text, SectionTextRoom(header, c, text)),
                                 Qt::FontRole);
        }
        header->viewport()->update();
    }
    const ItemOption maker;
    for (int r = 0; r < model->rowCount(); ++r) {
        for (int c = 0; c < model->columnCount(); ++c) {
            const QModelIndex index = model->index(r, c);
            const QString text = index.data(Qt::DisplayRole).toString();
            const QVariant font =
                text.isEmpty() ? QVariant() : FittedFont(view->font(), text, CellTextRoom(view, index, maker));
            if (index.data(Qt::FontRole) != font) model->setData(index, font, Qt::FontRole);
        }
    }
    view->viewport()->update();
}

void ControlTextFit::FitWindow(QWidget* window) {
    for (QWidget* w : window->findChildren<QWidget*>())
        if (w->window() == window && !qobject_cast<QHeaderView*>(w)) FitControl(w);
}

}  // namespace kd::app
