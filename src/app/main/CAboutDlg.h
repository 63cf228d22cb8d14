#pragma once
// The About box (template 100): the program icon, the version line, the maker's line and an OK
// button; its link text and picture frame stay hidden.
#include <string>

#include <QDialog>

class QLabel;
class QPushButton;

namespace kd::app {

class CAboutDlg : public QDialog {
public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    // String 411 with every "VLG" replaced by "HM4": the caption of the About box and of its
    // system-menu item ("&About HM4Player" in English); empty when the string is.
    static std::string AboutText();

    QLabel* VersionLine() const { return m_version; }
    QLabel* MakerLine() const { return m_maker; }
    QLabel* LinkText() const { return m_link; }
    QLabel* PictureFrame() const { return m_frame; }
    QPushButton* OkButton() const { return m_ok; }

private:
    QLabel* m_icon;
    QLabel* m_version;
    QLabel* m_maker;
    QPushButton* m_ok;
    QLabel* m_link;
    QLabel* m_frame;
};

}  // namespace kd::app
