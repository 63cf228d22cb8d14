/*
 * Supplies the default behaviour shared by the tool windows and the tool dialogs' backend.
 * SetToolWindowFloating re-parents a tool window between docked and floating, and ToolWindow's
 * show, hide and floating steps all go through the widget its subclass returns. The drive list and
 * the physical drive numbers come from the drive catalogue, while the controller opening and the
 * password checks go through the main window's engine.
 */
#include "app/main/ToolDialogsBase.h"

#include <QWidget>

#include "app/controls/PromptService.h"
#include "app/main/MainWindowController.h"
#include "app/main/ToolWindowFloating.h"
#include "platform/devices/DriveCatalogue.h"
#include "storage/maintenance/CDiskSystem.h"

namespace kd::app {

void SetToolWindowFloating(QWidget* window, bool floating, Qt::WindowFlags floatingFlags) {
    // Already in the requested state, or no widget: nothing changes.
    if (!window || floating == window->isWindow()) return;
    const bool shown = window->isVisible();
    // A re-parented widget keeps its position numbers: the place inside the parent would
    // become a place on the screen.
    const QPoint onScreen = window->mapToGlobal(QPoint(0, 0));
    // Qt hides a widget whose parent is set, so its earlier visibility is restored below.
    window->setParent(window->parentWidget(), floating ? floatingFlags : Qt::WindowFlags(Qt::Widget));
    if (floating) window->setGeometry(QRect(onScreen, window->size()));  // its content in place
    if (shown) window->show();
}

void ToolWindow::Show() {
    if (QWidget* w = Widget()) w->show();
}

void ToolWindow::Hide() {
    if (QWidget* w = Widget()) w->hide();
}

bool ToolWindow::Floats() {
    QWidget* w = Widget();
    return w && w->isWindow();
}

void ToolWindow::SetFloating(bool floating) { SetToolWindowFloating(Widget(), floating); }

std::vector<platform::DriveInfo> ToolDialogsBase::CatalogueDrives() {
    return platform::DriveCatalogue::Instance().List();
}

std::vector<std::string> ToolDialogsBase::RefreshDriveList() {
    std::vector<std::string> roots;
    for (const platform::DriveInfo& d : CatalogueDrives())
        if (d.letter != 'A' && d.size > 0) roots.push_back(std::string(1, d.letter) + ":\\");
    return roots;
}

bool ToolDialogsBase::GetDriveDeviceNumber(char letter, int* device, int* partition) {
    auto& catalogue = platform::DriveCatalogue::Instance();
    const std::optional<platform::DriveInfo> drive = catalogue.FindByLetter(letter);
    if (!drive) return false;
    int error = 0;
    // The drive must open physically for reading. The partition is always reported as 0, and null
    // out-parameters are skipped.
    if (!catalogue.OpenPhysical(drive->physical, platform::DeviceAccess::kRead, false, &error)) return false;
    if (device) *device = drive->physical;
    if (partition) *partition = 0;
    return true;
}

void ToolDialogsBase::OpenCardSource(MainWindowController& main, int* slot, const std::string& locator) {
    // The slot advances only when a controller was made, so the next call fills the next slot.
    if (!slot || *slot < 0) return;
    const CtrlHandle ctrl = main.OpenCtrlSlot(size_t(*slot));
    if (!ctrl) return;
    main.Engine().Open(ctrl, locator);
    ++*slot;
}

void ToolDialogsBase::RunRepairAction(MainWindowController& main) {
    // The flag is set only for the length of the save command, so a later save is a plain one.
    main.Jobs().m_bRepair = true;
    main.OnSave();
    main.Jobs().m_bRepair = false;
}

bool ToolDialogsBase::CheckCardPassword(MainWindowController& main, const std::string& root,
                                        const std::string& password) {
    return main.Engine().CheckPassword(main.Ctrl(), root, password) == 0;
}

bool ToolDialogsBase::VerifyCardPassword(MainWindowController& main, const std::string& root,
                                         const std::string& password) {
    const int result = main.Engine().CheckPassword(main.Ctrl(), root, password);
    // Each known refusal gets its own warning. Any other non-zero code returns false without a
    // prompt. Code -1 names the drive, so "E:\" gives "E".
    if (result == 0) return true;
    PromptRequest request;
    request.icon = PromptIcon::Warning;
    switch (result) {
    case -13: request.textId = 357; break;
    case kMaintCardBusy: request.textId = kCardInUseText; break;
    case -8: request.textId = 332; break;
    case -4: request.textId = 321; break;
    case -1:
        request.textId = 314;
        request.args = {root.substr(0, 1)};
        break;
    default: return false;
    }
    main.Prompts().Show(request);
    return false;
}

}  // namespace kd::app
