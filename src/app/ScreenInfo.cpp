/*
 * Qt backends: the primary screen's size, or an empty QSize when there is no screen, and a folder
 * chosen through Qt's directory dialog.
 */
#include "app/ScreenInfo.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>

namespace kd::app {

QSize QtScreenInfo::PrimaryScreenSize() const {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->size() : QSize();
}

std::string QtFolderPicker::PickFolder(QWidget* parent, const std::string& title) {
    return QFileDialog::getExistingDirectory(parent, QString::fromStdString(title)).toStdString();
}

}  // namespace kd::app
