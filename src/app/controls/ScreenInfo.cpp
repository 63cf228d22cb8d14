/*
 * Qt backends for the screen, folder and file seams. Screen sizes come from the primary screen,
 * and the pickers wrap QFileDialog's static dialogs, converting between std::string and QString.
 * QtFileFilter turns the bar-separated filter form into Qt's name filters joined by ";;".
 */
#include "app/controls/ScreenInfo.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>

#include <vector>

namespace kd::app {

QSize QtScreenInfo::PrimaryScreenSize() const {
    QScreen* screen = QGuiApplication::primaryScreen();
    // With no primary screen the answer is a default QSize, which is invalid.
    return screen ? screen->size() : QSize();
}

QSize QtScreenInfo::AvailableScreenSize() const {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableSize() : QSize();
}

// Passes an empty start folder, so where the dialog opens is left to Qt.
std::string QtFolderPicker::PickFolder(QWidget* parent, const std::string& title) {
    return PickFolderFrom(parent, title, std::string());
}

std::string QtFolderPicker::PickFolderFrom(QWidget* parent, const std::string& title, const std::string& start) {
    return QFileDialog::getExistingDirectory(parent, QString::fromStdString(title), QString::fromStdString(start))
        .toStdString();
}

std::string QtFileFilter(const std::string& filter) {
    std::vector<std::string> parts;
    // Splits at each bar. The empty text after a trailing bar is not pushed, because start then
    // equals the size.
    size_t start = 0;
    for (size_t bar; (bar = filter.find('|', start)) != std::string::npos; start = bar + 1)
        parts.push_back(filter.substr(start, bar - start));
    if (start < filter.size()) parts.push_back(filter.substr(start));
    std::string out;
    // Parts are read in pairs of description and patterns, stopping at the first empty
    // description. Example: "Maps|*.kml;*.gpx||" gives "Maps (*.kml *.gpx)".
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].empty()) break;
        std::string patterns = parts[i + 1];
        for (char& c : patterns)
            if (c == ';') c = ' ';
        if (!out.empty()) out += ";;";
        out += parts[i] + " (" + patterns + ")";
    }
    return out;
}

std::string QtFilePicker::OpenFile(QWidget* parent, const std::string& title, const std::string& filter) {
    return QFileDialog::getOpenFileName(parent, QString::fromStdString(title), QString(),
                                        QString::fromStdString(QtFileFilter(filter)))
        .toStdString();
}

std::string QtFilePicker::SaveFile(QWidget* parent, const std::string& filter) {
    // Overwriting is asked about by the caller.
    return QFileDialog::getSaveFileName(parent, QString(), QString(), QString::fromStdString(QtFileFilter(filter)),
                                        nullptr, QFileDialog::DontConfirmOverwrite)
        .toStdString();
}

}  // namespace kd::app
