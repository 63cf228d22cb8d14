#pragma once
// The G-sensor graph as the main window drives it: a CGSensor, child of the main window. Closing
// it sends message 8040 to the main window, which then only forgets it, and deletes the adapter
// and its window once the event loop is back.
#include <QObject>
#include <QPointer>

#include "app/main/ToolDialogsBase.h"
#include "dialogs/gsensor/CGSensor.h"

namespace kd::dialogs {

class GSensorWindowAdapter : public QObject, public app::GSensorWindow {
public:
    explicit GSensorWindowAdapter(app::MainWindowController& main);
    ~GSensorWindowAdapter() override;

    QWidget* Widget() override { return m_window; }
    void SetBkColor(uint32_t colour) override {
        if (m_window) m_window->SetBkColor(colour);
    }
    void SetGSensorHeader(const std::vector<uint8_t>& header) override {
        if (m_window) m_window->SetGSensorHeader(header);
    }
    void SetGSensorData(const std::vector<uint8_t>& samples) override {
        if (m_window) m_window->SetGSensorData(samples);
    }
    void SetCursor(int x, int frame) override {
        if (m_window) m_window->SetCursor(x, frame);
    }
    void UpdateCurve() override {
        if (m_window) m_window->UpdateCurve();
    }
    void SetViewSizeMode(int mode) override {
        if (m_window) m_window->SetViewSizeMode(mode);
    }

    dialogs::CGSensor* Window() const { return m_window; }

private:
    QPointer<dialogs::CGSensor> m_window;
};

}  // namespace kd::dialogs
