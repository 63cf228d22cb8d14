#pragma once
// Seams for what the windows ask of the desktop: the primary screen's size, a folder picker and
// the open and save file dialogs.
// The Qt backends ask the running application; tests set their answers.
#include <string>

#include <QSize>

class QWidget;

namespace kd::app {

class ScreenInfo {
public:
    virtual ~ScreenInfo() = default;
    virtual QSize PrimaryScreenSize() const = 0;
    // What windows may take of it (less the desktop's panels); the whole screen unless said.
    virtual QSize AvailableScreenSize() const { return PrimaryScreenSize(); }
};

class QtScreenInfo : public ScreenInfo {
public:
    QSize PrimaryScreenSize() const override;
    QSize AvailableScreenSize() const override;
};

class FolderPicker {
public:
    virtual ~FolderPicker() = default;
    // The chosen folder, or an empty text when the user cancelled.
    virtual std::string PickFolder(QWidget* parent, const std::string& title) = 0;
    // The same, opening on the folder `start` where the browser can.
    virtual std::string PickFolderFrom(QWidget* parent, const std::string& title, const std::string& /*start*/) {
        return PickFolder(parent, title);
    }
};

class QtFolderPicker : public FolderPicker {
public:
    std::string PickFolder(QWidget* parent, const std::string& title) override;
    std::string PickFolderFrom(QWidget* parent, const std::string& title, const std::string& start) override;
};

// The file dialogs. Filters are given in the "Text|pattern;pattern|...||" form.
class FilePicker {
public:
    virtual ~FilePicker() = default;
    // An existing file, or an empty text when the user cancelled.
    virtual std::string OpenFile(QWidget* parent, const std::string& title, const std::string& filter) = 0;
    // A path to save to (it may exist), or an empty text.
    virtual std::string SaveFile(QWidget* parent, const std::string& filter) = 0;
};

class QtFilePicker : public FilePicker {
public:
    std::string OpenFile(QWidget* parent, const std::string& title, const std::string& filter) override;
    std::string SaveFile(QWidget* parent, const std::string& filter) override;
};

// A filter of the "Text|pattern|...||" form as the Qt dialogs take it ("Text (pattern);;...").
std::string QtFileFilter(const std::string& filter);

}  // namespace kd::app
