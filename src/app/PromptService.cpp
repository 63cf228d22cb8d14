/*
 * Builds a prompt's text and caption and shows them in a modal Qt message box. The request's icon
 * and button set are mapped onto Qt, and the clicked button is mapped back to a PromptAnswer. Text
 * and caption come from the language table when their ids are non-zero. Otherwise they come from
 * the request's own text or from the program title.
 */
#include "app/PromptService.h"

#include <QMessageBox>
#include <QPushButton>

#include "app/AppInfo.h"
#include "platform/LangStrings.h"

namespace kd::app {

std::string PromptText(const PromptRequest& request) {
    const std::string format =
        request.textId ? platform::LoadLangString(request.textId) : request.text;
    std::string out;
    size_t next = 0;
    // Substitution only: %s, %c and %d each take the next prepared string from args, and %% gives
    // a single %. A trailing % or % followed by any other letter is copied as written. Example:
    // "%d of %s" with args {"3","x"} gives "3 of x". A specifier with no arg left is simply
    // dropped.
    for (size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c == '%' && i + 1 < format.size()) {
            const char f = format[i + 1];
            if (f == '%') { out += '%'; ++i; continue; }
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
    return request.captionId ? platform::LoadLangString(request.captionId)
                             : std::string(kProgramTitle);
}

PromptAnswer QtPromptService::Show(const PromptRequest& request) {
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
    QAbstractButton* ok = nullptr;
    QAbstractButton* yes = nullptr;
    switch (request.buttons) {
    case PromptButtons::Ok:
        ok = box.addButton(QString::fromStdString(platform::LoadLangString(128)),
                           QMessageBox::AcceptRole);
        break;
    case PromptButtons::OkCancel:
        ok = box.addButton(QString::fromStdString(platform::LoadLangString(128)),
                           QMessageBox::AcceptRole);
        box.addButton(QMessageBox::Cancel);
        break;
    case PromptButtons::YesNo:
        yes = box.addButton(QMessageBox::Yes);
        box.addButton(QMessageBox::No);
        break;
    }
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    // Any click other than the yes or ok button gives No or Cancel.
    if (request.buttons == PromptButtons::YesNo)
        return clicked == yes ? PromptAnswer::Yes : PromptAnswer::No;
    if (clicked == ok) return PromptAnswer::Ok;
    return PromptAnswer::Cancel;
}

}  // namespace kd::app
