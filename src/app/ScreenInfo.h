#pragma once
// Seams for what the windows ask of the desktop: the primary screen's size and a folder picker.
// The Qt backends ask the running application; tests set their answers.
#include <string>

#include <QSize>

class QWidget;

namespace kd::app {

class ScreenInfo {
public:
    virtual ~ScreenInfo() = default;
    virtual QSize PrimaryScreenSize() const = 0;
};

class QtScreenInfo : public ScreenInfo {
public:
    QSize PrimaryScreenSize() const override;
};

class FolderPicker {
public:
    virtual ~FolderPicker() = default;
    // The chosen folder, or an empty text when the user cancelled.
    virtual std::string PickFolder(QWidget* parent, const std::string& title) = 0;
};

class QtFolderPicker : public FolderPicker {
public:
    std::string PickFolder(QWidget* parent, const std::string& title) override;
};

}  // namespace kd::app
