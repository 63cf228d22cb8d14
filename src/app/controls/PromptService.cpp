/*
 * Turns a PromptRequest into a modal Qt message box, and the button the user clicks into a
 * PromptAnswer. PromptText fills the format's %s, %c and %d with the request's arguments in order,
 * and PromptCaption picks the caption. Show builds the box and keeps it in m_open while exec runs.
 * EndAll sets m_ended and rejects each box in m_open, so Show calls still inside exec return, and
 * later calls answer at once without a box.
 */
#include "app/controls/PromptService.h"

#include <algorithm>

#include <QMessageBox>
#include <QPushButton>

#include "app/controls/AppInfo.h"
#include "platform/files/DebugLog.h"
#include "platform/text/LangStrings.h"

namespace kd::app {

std::string PromptText(const PromptRequest& request) {
    const std::string format = request.textId ? platform::LoadLangString(request.textId) : request.text;
    std::string out;
    size_t next = 0;
    // Each specifier takes the next argument as a string, whatever its letter, and one with no
    // argument left adds nothing. "%%" gives one percent sign, and any other character after % is
    // copied as it stands. Example: "%d of %s" with {"3", "7"} gives "3 of 7".
    for (size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c == '%' && i + 1 < format.size()) {
            const char f = format[i + 1];
            if (f == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (f == 's' || f == 'c' || f == 'd') {
                if (next < request.args.size()) out += request.args[next++];
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

std::string PromptCaption(const PromptRequest& request) {
    return request.captionId ? platform::LoadLangString(request.captionId) : std::string(kProgramTitle);
}

PromptAnswer DismissedAnswer(PromptButtons buttons) {
    switch (buttons) {
    case PromptButtons::Ok: return PromptAnswer::Ok;
    case PromptButtons::OkCancel: return PromptAnswer::Cancel;
    case PromptButtons::YesNo: return PromptAnswer::No;
    }
    return PromptAnswer::Cancel;
}

PromptAnswer QtPromptService::Show(const PromptRequest& request) {
    platform::DebugOutput("PromptService - message %u\n", request.textId);
    // After EndAll no box is shown: the caller gets OK, Cancel or No at once, as DismissedAnswer
    // gives for its buttons.
    if (m_ended) return DismissedAnswer(request.buttons);
    QMessageBox box(m_owner);
    box.setWindowTitle(QString::fromStdString(PromptCaption(request)));
    box.setText(QString::fromStdString(PromptText(request)));
    switch (request.icon) {
    case PromptIcon::None: box.setIcon(QMessageBox::NoIcon); break;
    case PromptIcon::Information: box.setIcon(QMessageBox::Information); break;
    case PromptIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case PromptIcon::Error: box.setIcon(QMessageBox::Critical); break;
    case PromptIcon::Question: box.setIcon(QMessageBox::Question); break;
    }
    QPushButton* first = nullptr;
    QPushButton* second = nullptr;
    const QString okText = QString::fromStdString(platform::LoadLangString(128));
    switch (request.buttons) {
    case PromptButtons::Ok: first = box.addButton(okText, QMessageBox::AcceptRole); break;
    case PromptButtons::OkCancel:
        first = box.addButton(okText, QMessageBox::AcceptRole);
        second = box.addButton(QMessageBox::Cancel);
        break;
    case PromptButtons::YesNo:
        first = box.addButton(QMessageBox::Yes);
        second = box.addButton(QMessageBox::No);
        break;
    }
    box.setDefaultButton(request.defaultButton == PromptDefault::Second && second ? second : first);
    if (second) box.setEscapeButton(second);
    // The box is added before exec and removed after it, so EndAll rejects only boxes that are
    // still running, and a rejected box returns from exec here.
    m_open.push_back(&box);
    box.exec();
    m_open.erase(std::find(m_open.begin(), m_open.end(), &box));
    QAbstractButton* clicked = box.clickedButton();
    // A box closed with no clicked button, or with a button other than these two, counts as
    // dismissed.
    if (!clicked || (clicked != first && clicked != second)) return DismissedAnswer(request.buttons);
    if (request.buttons == PromptButtons::YesNo) return clicked == first ? PromptAnswer::Yes : PromptAnswer::No;
    return clicked == first ? PromptAnswer::Ok : PromptAnswer::Cancel;
}

void QtPromptService::EndAll() {
    m_ended = true;
    for (auto it = m_open.rbegin(); it != m_open.rend(); ++it) (*it)->reject();
}

}  // namespace kd::app
