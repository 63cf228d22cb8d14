// Dialog font re-layout: font sizes at 96 dots per inch, the base units of the fonts the
// templates name, and the strict template-order matching of controls.
#include <QFontInfo>
#include <QLabel>
#include <gtest/gtest.h>

#include "app/controls/ControlId.h"
#include "app/controls/DialogFontLayout.h"

namespace kd::app {
namespace {

TEST(DialogFontLayout, FontHeightsAtNinetySixDotsPerInch) {
    const struct { int points, dialog, controls; } cases[] = {{9, 12, 13}, {8, 11, 12}, {-9, 12, 13}, {10, 13, 14}};
    for (const auto& c : cases) {
        DialogTemplate tpl;
        tpl.pointSize = c.points;
        EXPECT_EQ(DialogFontLayout::TemplateFont(tpl, 96.0).pixelSize(), c.dialog) << c.points;
        EXPECT_EQ(DialogFontLayout::TemplateFont(tpl, 96.0, 1).pixelSize(), c.controls) << c.points;
    }
    DialogTemplate noFont;
    noFont.setFont = false;
    noFont.pointSize = 14;
    noFont.face = "Courier";
    noFont.weight = 700;
    const QFont f = DialogFontLayout::TemplateFont(noFont, 96.0);
    EXPECT_EQ(f.pixelSize(), 11);
    EXPECT_EQ(f.weight(), QFont::Normal);
    EXPECT_EQ(QFontInfo(f).family(), "Liberation Sans");
}

TEST(DialogFontLayout, NamedFacesAreLiberationSansWithItsBaseUnits) {
    // Liberation Sans has Arial's metrics: the same base units on every machine.
    const struct {
        const char* face;
        int points;
        int bx, by;
    } cases[] = {{"Microsoft Sans Serif", 9, 7, 14}, {"Microsoft Sans Serif", 8, 6, 12}, {"Arial", 9, 7, 14}};
    for (const auto& c : cases) {
        DialogTemplate tpl;
        tpl.face = c.face;
        tpl.pointSize = c.points;
        const QFont font = DialogFontLayout::TemplateFont(tpl, 96.0);
        EXPECT_EQ(QFontInfo(font).family(), "Liberation Sans") << c.face;
        const DialogUnits u = DialogUnits::Measure(font);
        EXPECT_EQ(u.bx, c.bx) << c.face << " " << c.points;
        EXPECT_EQ(u.by, c.by) << c.face << " " << c.points;
    }
}

TEST(DialogUnits, TemplateRectanglesToPixels) {
    const DialogUnits u{7, 14};
    const struct {
        int x, y, cx, cy;
        QRect px;
    } cases[] = {
        {0, 0, 4, 8, {0, 0, 7, 14}},
        {5, 165, 366, 91, {9, 289, 641, 159}},  // 8.75 -> 9, 288.75 -> 289, 640.5 -> 641, 159.25 -> 159
        {1, 1, 1, 1, {2, 2, 2, 2}},             // 1.75 -> 2
    };
    for (const auto& c : cases) EXPECT_EQ(u.ToPixels(c.x, c.y, c.cx, c.cy), c.px);
    EXPECT_EQ(u.ToPixels(535, 430), QSize(936, 753));
}

TEST(DialogFontLayout, ControlsMatchedStrictlyInTemplateOrder) {
    QWidget dialog;
    const QFont before = dialog.font();
    auto add = [&](int id) {
        auto* w = new QLabel(&dialog);
        SetControlId(w, id);
        return w;
    };
    QLabel* a = add(10);
    QLabel* extra = add(99);  // not in the template: skipped
    QLabel* b1 = add(20);
    QLabel* b2 = add(20);  // the same id twice: two items, two controls
    QLabel* c = add(30);
    QLabel* late = add(40);  // behind an item with no control: left as it is
    late->setGeometry(1, 2, 3, 4);

    DialogTemplate tpl;
    tpl.pointSize = 9;
    tpl.cx = 100;
    tpl.cy = 80;
    tpl.items = {{10, "Static", 4, 8, 8, 16}, {20, "Static", 8, 0, 4, 8}, {20, "Static", 12, 0, 4, 8},
                 {30, "Static", 0, 16, 4, 8}, {77, "Static", 0, 0, 4, 4}, {40, "Static", 0, 0, 40, 40}};
    {
        DialogFontLayout layout;
        layout.Apply(&dialog, tpl, 96.0);
        EXPECT_EQ(dialog.font().pixelSize(), 12);
        EXPECT_EQ(dialog.size(), QSize(175, 140));
        EXPECT_EQ(a->geometry(), QRect(7, 14, 14, 28));
        EXPECT_EQ(b1->geometry(), QRect(14, 0, 7, 14));
        EXPECT_EQ(b2->geometry(), QRect(21, 0, 7, 14));
        EXPECT_EQ(c->geometry(), QRect(0, 28, 7, 14));
        EXPECT_EQ(late->geometry(), QRect(1, 2, 3, 4));
        EXPECT_EQ(a->font().pixelSize(), 13);
        EXPECT_NE(extra->geometry(), QRect(7, 14, 14, 28));

        // Applying again restores the dialog's first font before the second layout.
        DialogTemplate eight = tpl;
        eight.pointSize = 8;
        layout.Apply(&dialog, eight, 96.0);
        EXPECT_EQ(dialog.font().pixelSize(), 11);
        EXPECT_EQ(a->font().pixelSize(), 12);
    }
    // The clean-up gives the dialog its own font back; the controls keep theirs.
    EXPECT_EQ(dialog.font(), before);
    EXPECT_EQ(a->font().pixelSize(), 12);
}

}  // namespace
}  // namespace kd::app
