/*
 * Builds the map window over the main window: a track source whose lambdas read the main window at
 * each call, and close, cancel and double-click signals posted to the main window's sink.
 */
#include "dialogs/map/MapWindowAdapter.h"

#include "app/main/MainWindowController.h"
#include "engine/messages/EngineMessages.h"

namespace kd::dialogs {

dialogs::MapTrackSource MainWindowTrackSource(app::MainWindowController& main) {
    // Every lambda captures main by reference, so the source must not outlive the
    // MainWindowController.
    return {[&main] {
                std::vector<dialogs::MapRecord> records;
                records.reserve(main.Table().Entries().size());
                for (const app::STRUCT_RECINFO& e : main.Table().Entries()) records.push_back({e.nRow, e.nFrames});
                return records;
            },
            [&main] { return int32_t(main.CurGroup()); }, [&main] { return main.CurRecord(); },
            [&main](int record, std::vector<app::GpsSample>* list) {
                // No GPS list is asked for unless a source is loaded and record is a valid table
                // row; the engine's answer is returned as is.
                return main.SourceLoaded() && main.Table().Valid(record) &&
                       main.Engine().GetGPSData(main.Play(), list, record, 1);
            }};
}

MapWindowAdapter::MapWindowAdapter(app::MainWindowController& main, int mapKind)
    : m_window(new dialogs::CGoogleMapDlg(main.View().DialogParent(), mapKind, main.Settings().showInfo,
                                          MainWindowTrackSource(main), main.Settings().MapTiles(mapKind))) {
    // Posted: the main window deletes the map window when it handles them.
    platform::NotifySink& sink = main.View().Sink();
    auto post = [&sink](uint32_t message, int64_t value) {
        platform::Notification n;
        n.message = message;
        n.value = value;
        sink.Post(std::move(n));
    };
    // The window is the connections' context, so they end when it is deleted.
    QObject::connect(m_window, &dialogs::CGoogleMapDlg::closed, m_window, [post] { post(WM_MAP_CLOSED, 0); });
    QObject::connect(m_window, &dialogs::CGoogleMapDlg::cancelled, m_window, [post] { post(WM_MAP_CLOSED, 0); });
    QObject::connect(m_window, &dialogs::CGoogleMapDlg::doubleClicked, m_window,
                     [post] { post(WM_DOCK_TOGGLE, dialogs::CGoogleMapDlg::kDialogId); });
}

// m_window is a QPointer: if the window was already deleted it reads null and delete does nothing.
MapWindowAdapter::~MapWindowAdapter() { delete m_window; }

}  // namespace kd::dialogs
