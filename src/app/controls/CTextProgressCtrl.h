#pragma once
// The self-painted progress bar: a bar in one colour over a background in another, with a
// centred text (the percentage, or the control's own text) that changes colour where it crosses
// the bar's edge. ProgressModel holds the arithmetic. A position that does not change the bar's
// pixel width does not repaint.
#include <array>
#include <cstdint>

#include <QString>
#include <QWidget>

#include "app/controls/ProgressModel.h"

namespace kd::app {

class CTextProgressCtrl : public QWidget {
public:
    explicit CTextProgressCtrl(QWidget* parent = nullptr, int controlId = 0);

    void SetRange(int lower, int upper) { m_model.SetRange(lower, upper); }
    int SetPos(int position);
    void SetBarColor(uint32_t c) { m_bar = c; }
    void SetBkColor(uint32_t c) { m_back = c; }
    void SetTextColor(uint32_t overBackground) { m_textBack = overBackground; }
    void SetTextBkColor(uint32_t overBar) { m_textBar = overBar; }
    // All four in the interface profile's order: bar, background, text over the background,
    // text over the bar.
    void SetColors(const std::array<uint32_t, 4>& colours) {
        m_bar = colours[0];
        m_back = colours[1];
        m_textBack = colours[2];
        m_textBar = colours[3];
        update();
    }
    // An empty text shows the percentage; a change repaints.
    void SetText(const QString& text);
    QString Text() const { return m_text; }

    const ProgressModel& Model() const { return m_model; }
    int Repaints() const { return m_repaints; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    ProgressModel m_model;
    QString m_text;
    bool m_showText = true;
    uint32_t m_bar = 0xFF8080, m_back = 0xFFFFFF, m_textBack = 0x0000FF, m_textBar = 0x0000FF;
    int m_repaints = 0;
};

}  // namespace kd::app
