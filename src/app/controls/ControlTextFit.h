#pragma once
// Fits the texts of a window's controls to the places the dialog templates and the layout fix:
// a text that does not fit its control in the control's font is drawn in the largest smaller
// font in which it does (TextFit, down to kSmallestPixels; below that, at that size, narrower,
// down to 70 % of its width), measured against the room the style's layout of the control
// gives it (a push button's contents, a check box's label, a label with its letters' ink
// inside it, a combo box's field for each of its entries, a read-only edit's text). A group's
// title (GroupBox) may also take more lines where the room above the group's first control
// holds them. In a list or a grid each header section and each cell gets its own font the same
// way.
// A control keeps the font it had before it was first fitted as its largest; a font set on it
// later by anyone else becomes the new largest. Run again whenever texts or widths change.
class QAbstractItemView;
class QWidget;

namespace kd::app {

class ControlTextFit {
public:
    static constexpr int kSmallestPixels = 8;

    // Every control of the window (not those of other windows inside it) and every list.
    static void FitWindow(QWidget* window);
    static void FitControl(QWidget* control);
    static void FitView(QAbstractItemView* view);
};

}  // namespace kd::app
