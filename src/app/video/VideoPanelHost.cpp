/*
 * Collapses redraw requests into one queued RedrawVideo call on the panel parent's event loop; the
 * flag blocks further posts until it runs.
 */
#include "app/video/VideoPanelHost.h"

#include <QMetaObject>
#include <QWidget>

namespace kd::app {

void VideoPanelHost::RequestRedraw() {
    QWidget* context = PanelParent();
    if (m_redrawRequested || !context) return;
    m_redrawRequested = true;
    QMetaObject::invokeMethod(
        context,
        [this] {
            // Cleared before RedrawVideo, so a request made from inside it queues a new call.
            m_redrawRequested = false;
            RedrawVideo();
        },
        Qt::QueuedConnection);
}

}  // namespace kd::app
