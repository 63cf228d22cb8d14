#pragma once
// The main window's GPS panel: the signal and no-signal pictures, the three captions
// ("Longtude : ", "Latitude : ", "Speed : "), the three painted texts (longitude, latitude,
// speed) and the black background under pictures, captions and texts, which the window draws
// in its own paint, the compass picture, and the two speed-unit buttons it shows and hides.
// GpsTextModel holds the texts and the signal state, GpsPanelLayout the places and the font size
// at which the texts fit them; this class puts them on the window's controls. Everything runs on
// the user-interface thread.
#include <array>

#include <QFont>
#include <QPixmap>
#include <QRect>

#include "app/controls/CPaintedText.h"
#include "app/gps/GpsTextModel.h"

class QLabel;
class QPainter;
class QWidget;

namespace kd::app {

class CTransStatic;

class GpsPanel {
public:
    explicit GpsPanel(QWidget* window);

    // Builds the pictures, captions, texts and background. gpsRect: the layout's GPS panel
    // rectangle as the interface profile gives it (its left is raised by 30 here). Returns the x
    // that the layout gives the two speed-unit buttons.
    int CreateGPSPanel(const QRect& gpsRect);
    // The compass picture in the layout's compass rectangle (its top raised by one pixel),
    // hidden, showing picture 4.
    void CreateCompass(const QRect& compassRect);
    // The speed-unit buttons (miles per hour 1119, kilometres per hour 1120), when the window
    // has them.
    void SetUnitButtons(QWidget* mph, QWidget* kmh) {
        m_mphButton = mph;
        m_kmhButton = kmh;
    }

    // Shows (n not 0) or hides the panel.
    void ShowGPSInfo(int n);
    void SetGPSSignal(bool signal);
    // The texts of an owned copy of a position.
    void ShowGPSText(const GpsSample& sample);
    void SetCompass(int index);
    // A position notification while the GPS information is shown: the texts of its display
    // copy and the compass of its heading.
    void ShowPosition(const GpsSample& record);

    void OnSpeedUnitMph();
    void OnSpeedUnitKmh();
    // No position (the source closed): the three texts blank and the no-signal picture; the
    // panel stays as it is.
    void ClearPosition();
    // The speed caption in the current interface language, the row placed again for it.
    void SetSpeedCaption();

    // The window's paint: the background while the panel shows, then the visible texts on black
    // in the panel's font.
    void Paint(QPainter& painter) const;

    const GpsTextModel& Model() const { return m_model; }
    const CPaintedText& Item(int i) const { return m_text[size_t(i)]; }
    QRect BackgroundRect() const { return m_backgroundRect; }
    QLabel* SignalPicture() const { return m_signal; }
    QLabel* NoSignalPicture() const { return m_noSignal; }
    CTransStatic* Caption(int i) const { return m_caption[size_t(i)]; }
    CTransStatic* Compass() const { return m_compass; }
    int CompassShown() const { return m_compassIndex; }
    bool Shown() const { return m_model.Panel(); }

private:
    // Places the captions and the texts at the size at which all of them fit (GpsPanelLayout),
    // for the captions' texts of now; the unit buttons' x.
    int PlaceRow();
    void ApplyColours();
    void ShowUnitButtons();

    QWidget* m_window;
    QFont m_font;
    GpsTextModel m_model;
    std::array<CPaintedText, 3> m_text{};
    std::array<CTransStatic*, 3> m_caption{};
    QLabel* m_signal = nullptr;
    QLabel* m_noSignal = nullptr;
    CTransStatic* m_compass = nullptr;
    std::array<QPixmap, 8> m_compassBmp{};
    int m_compassIndex = -1;
    QWidget* m_mphButton = nullptr;
    QWidget* m_kmhButton = nullptr;
    QRect m_backgroundRect;
    QRect m_picturesRect;
    int m_rowStart = 0;  // the right end of the panel's pictures less 20: where the row starts
};

}  // namespace kd::app
