/*
 * Builds the About box: it creates the labels and the OK button in template order and lays them
 * out from template 100 at 96 dpi. It then fills in the icon, the texts and the caption from
 * string 411, and hides the link and the frame. ControlTextFit adjusts the controls to their texts
 * as the last step. The static AboutText is also used by the main window's system menu.
 */
#include "app/main/CAboutDlg.h"

#include <QLabel>
#include <QPushButton>

#include "app/controls/AppInfo.h"
#include "app/controls/ControlId.h"
#include "app/controls/ControlTextFit.h"
#include "app/controls/DialogFontLayout.h"
#include "app/controls/SkinPictures.h"
#include "platform/text/LangStrings.h"

namespace kd::app {

namespace {
// The About box's controls (template 100).
constexpr int kIcon = 1122, kVersion = 1121, kMaker = 1135, kOk = 1, kLink = 1136, kFrame = 1123;

const DialogTemplate& AboutTemplate() {
    // Built once on first use and shared by every About box.
    static const DialogTemplate tpl{100,
                                    true,
                                    8,
                                    400,
                                    false,
                                    "Microsoft Sans Serif",
                                    200,
                                    70,
                                    {
                                        {kIcon, "Static", 11, 17, 20, 20},     // icon 133
                                        {kVersion, "Static", 40, 12, 150, 8},  // version line
                                        {kMaker, "Static", 40, 26, 150, 8},    // maker's line
                                        {kOk, "Button", 143, 50, 50, 14},      // OK
                                        {kLink, "Static", 40, 38, 100, 8},     // link text (hidden)
                                        {kFrame, "Static", 7, 7, 186, 38},     // picture frame (hidden)
                                    }};
    return tpl;
}
}  // namespace

std::string CAboutDlg::AboutText() {
    std::string text = platform::LoadLangString(411);
    // The search resumes just after each replacement, so replaced text is never scanned again.
    // Example: "VLGVLG" becomes "HM4HM4". An empty string stays empty, and the main window then
    // adds no About item.
    for (size_t at = text.find("VLG"); at != std::string::npos; at = text.find("VLG", at + 3))
        text.replace(at, 3, "HM4");
    return text;
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    // In template order.
    auto label = [this](int id) {
        auto* l = new QLabel(this);
        SetControlId(l, id);
        return l;
    };
    m_icon = label(kIcon);
    m_version = label(kVersion);
    m_maker = label(kMaker);
    m_ok = new QPushButton(this);
    SetControlId(m_ok, kOk);
    m_link = label(kLink);
    m_frame = label(kFrame);
    m_frame->setFrameStyle(QFrame::Box);

    DialogFontLayout layout;
    // The layout runs before any text is set, and FitWindow at the end then adjusts the controls
    // to the texts.
    layout.Apply(this, AboutTemplate(), 96.0);

    setWindowTitle(QString::fromStdString(AboutText()));
    m_icon->setPixmap(SkinPictures::BuiltInIcon(icon::kProgram, 32));
    m_version->setText(QString::fromLatin1(kVersionLine));
    m_maker->setText(QString::fromLatin1(kMakerLine));
    m_ok->setText(QString::fromStdString(platform::LoadLangString(128)));
    m_ok->setDefault(true);
    // OK accepts the dialog and ends its exec or modal runner.
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    m_link->hide();
    m_frame->hide();
    ControlTextFit::FitWindow(this);
}

}  // namespace kd::app
