#pragma once
// The one seam through which the windows show message boxes: a request names the string (id
// and arguments, or a fixed text), the caption, the icon and the buttons, and gets the user's
// answer. QtPromptService shows a message box; tests answer with a scripted service.
#include <string>
#include <utility>
#include <vector>

class QMessageBox;
class QWidget;

namespace kd::app {

// String 358, "The card is in use by another program. Close it and try again.": what the job
// launchers and the ToolBox say when a card operation was refused because another holds the card.
inline constexpr unsigned kCardInUseText = 358;
// String 359: what the job launchers and the ToolBox say when an operation that would write the
// card was refused because the card may only be read (write-protected, read permission alone).
inline constexpr unsigned kCardReadOnlyText = 359;

enum class PromptIcon { None, Information, Warning, Error, Question };
enum class PromptButtons { Ok, OkCancel, YesNo };
enum class PromptAnswer { Ok, Cancel, Yes, No };
// The button that Enter presses: the first (OK, Yes) or the second (Cancel, No).
enum class PromptDefault { First, Second };

struct PromptRequest {
    unsigned textId = 0;            // string id; 0: `text` as it stands
    std::vector<std::string> args;  // substituted for the string's %s, %c and %d in order
    std::string text;
    unsigned captionId = 0;  // 0: the application's caption
    PromptIcon icon = PromptIcon::None;
    PromptButtons buttons = PromptButtons::Ok;
    PromptDefault defaultButton = PromptDefault::First;
};

// The text of a request in the current language, its arguments filled in.
std::string PromptText(const PromptRequest& request);
// The caption: string captionId, or the program's title.
std::string PromptCaption(const PromptRequest& request);

// The answer of a prompt that the user did not answer (closed, or ended): Cancel, or No.
PromptAnswer DismissedAnswer(PromptButtons buttons);

class PromptService {
public:
    virtual ~PromptService() = default;
    virtual PromptAnswer Show(const PromptRequest& request) = 0;
    // The program is ending: the prompts that are open end with the dismissed answer, and every
    // later request gets that answer at once, unseen.
    virtual void EndAll() {}
};

// String 147, "Warning": the caption of the windows' warnings.
inline constexpr unsigned kWarningCaption = 147;
// A warning with its OK button: string textId with its arguments, under string captionId (0: the
// program's title).
inline void ShowWarning(PromptService& prompts, unsigned textId, unsigned captionId = kWarningCaption,
                        std::vector<std::string> args = {}) {
    PromptRequest r;
    r.textId = textId;
    r.captionId = captionId;
    r.args = std::move(args);
    r.icon = PromptIcon::Warning;
    prompts.Show(r);
}

class QtPromptService : public PromptService {
public:
    explicit QtPromptService(QWidget* owner = nullptr) : m_owner(owner) {}
    PromptAnswer Show(const PromptRequest& request) override;
    void EndAll() override;

private:
    QWidget* m_owner;
    bool m_ended = false;
    std::vector<QMessageBox*> m_open;  // the boxes shown now, innermost last
};

}  // namespace kd::app
