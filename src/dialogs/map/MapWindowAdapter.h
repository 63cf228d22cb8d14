#pragma once
// The map window as the main window drives it: a CGoogleMapDlg, child of the main window, whose
// track comes from the main window's recordings table and the engine's GPS lists, and whose
// close, Esc and double click are posted to the main window (8041, 8041, 8042 with 165).
#include <QPointer>

#include "app/main/ToolDialogsBase.h"
#include "dialogs/map/CGoogleMapDlg.h"

namespace kd::dialogs {

// The track source over the main window: its recordings table (group row and frame count of
// each record), its current group row and record, and the engine's GPS list of one record
// (none while no source is loaded).
dialogs::MapTrackSource MainWindowTrackSource(app::MainWindowController& main);

class MapWindowAdapter : public app::MapWindow {
public:
    // mapKind 0: the track page, else the position page; its online tiles are those the main
    // window's settings give for it.
    MapWindowAdapter(app::MainWindowController& main, int mapKind);
    ~MapWindowAdapter() override;

    QWidget* Widget() override { return m_window; }
    // Floating, the map window keeps its size.
    void SetFloating(bool floating) override {
        if (m_window) m_window->SetFloating(floating);
    }
    void SetStatusReady() override {
        if (m_window) m_window->SetStatusReady();
    }
    void SetStatusPause() override {
        if (m_window) m_window->SetStatusPause();
    }
    void SetStatusStop() override {
        if (m_window) m_window->SetStatusStop();
    }
    void SetStatusSetmark() override {
        if (m_window) m_window->SetStatusSetmark();
    }
    void UpdatePosition(uint32_t frameInRecord, const app::GpsSample& sample, int showInfo) override {
        if (m_window) m_window->UpdatePosition(frameInRecord, sample, showInfo);
    }
    void Createline() override {
        if (m_window) m_window->CallPageFunction(QStringLiteral("Createline"));
    }

    dialogs::CGoogleMapDlg* Window() const { return m_window; }

private:
    QPointer<dialogs::CGoogleMapDlg> m_window;
};

}  // namespace kd::dialogs
