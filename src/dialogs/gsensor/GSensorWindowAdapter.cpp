#include "dialogs/gsensor/GSensorWindowAdapter.h"

#include "app/main/MainWindowController.h"
#include "engine/messages/EngineMessages.h"

namespace kd::dialogs {

GSensorWindowAdapter::GSensorWindowAdapter(app::MainWindowController& main)
    : m_window(new dialogs::CGSensor(main.View().DialogParent())) {
    platform::NotifySink& sink = main.View().Sink();
    QObject::connect(m_window, &dialogs::CGSensor::closed, this, [this, &sink] {
        // Sent, not posted: the main window has forgotten this window before it goes, so no
        // message queued behind the close reaches it.
        platform::Notification n;
        n.message = WM_GSENSOR_CLOSED;
        sink.Send(std::move(n));
        deleteLater();
    });
}

GSensorWindowAdapter::~GSensorWindowAdapter() { delete m_window; }

}  // namespace kd::dialogs
