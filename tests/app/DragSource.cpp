// A drag source for the end-to-end tests, in place of a file manager: a small window titled
// "kd-drag-source" at the place its first two arguments give; a press of the left button in it
// starts a drag of the files named by the other arguments (as file URLs, copy offered), which
// xdotool then moves to the target and releases. It prints, one line each:
//   "dragging"                      once the drag has started;
//   "status WINDOW taken|refused"   for every answer of a target window to the drag over it (the
//                                   answer the cursor shows);
//   "drop accepted|refused"         what the target made of the release.
// It runs on until it is ended, since a target asks for the dropped data after the drop.
#include <cstdio>
#include <cstdlib>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>
#include <xcb/xcb.h>

namespace {

void Say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// The targets' XdndStatus messages: data 0 the target window, bit 0 of data 1 whether it takes the
// drop there.
class StatusWatch : public QAbstractNativeEventFilter {
public:
    explicit StatusWatch(xcb_connection_t* connection) {
        const char name[] = "XdndStatus";
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
        if (reply) m_status = reply->atom;
        std::free(reply);
    }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE) return false;
        auto* client = reinterpret_cast<xcb_client_message_event_t*>(event);
        if (m_status == XCB_NONE || client->type != m_status) return false;
        std::printf("status %u %s\n", client->data.data32[0], (client->data.data32[1] & 1) ? "taken" : "refused");
        std::fflush(stdout);
        return false;
    }

private:
    xcb_atom_t m_status = XCB_NONE;
};

class DragSource : public QWidget {
public:
    explicit DragSource(QList<QUrl> urls) : m_urls(std::move(urls)) {
        setWindowTitle(QStringLiteral("kd-drag-source"));
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        setStyleSheet(QStringLiteral("background: #208020"));
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        auto* drag = new QDrag(this);
        auto* data = new QMimeData;
        data->setUrls(m_urls);
        drag->setMimeData(data);
        Say("dragging");
        Say(drag->exec(Qt::CopyAction) == Qt::IgnoreAction ? "drop refused" : "drop accepted");
    }

private:
    QList<QUrl> m_urls;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>();
    if (argc < 4 || !x11) {
        std::fprintf(stderr, "usage: kd_drag_source X Y FILE... (on an X display)\n");
        return 2;
    }
    StatusWatch watch(x11->connection());
    app.installNativeEventFilter(&watch);
    QList<QUrl> urls;
    for (int i = 3; i < argc; ++i) urls.push_back(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[i])));
    DragSource source(urls);
    source.setGeometry(std::atoi(argv[1]), std::atoi(argv[2]), 80, 80);
    source.show();
    return app.exec();
}
