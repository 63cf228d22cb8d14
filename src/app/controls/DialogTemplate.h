#pragma once
// A dialog template as data of our own: the dialog's size in dialog units, its font, and its
// controls (id, class, rectangle in dialog units) in template order.
#include <string>
#include <vector>

namespace kd::app {

struct DialogItem {
    int id;
    const char* className;  // "Button", "Static", "SysListView32", ... (what the control is)
    int x, y, cx, cy;       // dialog units
};

struct DialogTemplate {
    int id = 0;
    bool setFont = true;  // the template names its font (else 8 point "Microsoft Sans Serif")
    int pointSize = 8;    // may be stored negative
    int weight = 400;
    bool italic = false;
    std::string face = "Microsoft Sans Serif";
    int cx = 0, cy = 0;  // dialog units
    std::vector<DialogItem> items;
};

}  // namespace kd::app
