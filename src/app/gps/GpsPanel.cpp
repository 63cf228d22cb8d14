/*
 * Puts the GPS panel on the main window. CreateGPSPanel and CreateCompass build hidden child
 * controls, and PlaceRow sizes and places the captions and texts. Later calls keep the controls'
 * visibility, colours and texts in step with GpsTextModel. The black background and the texts are
 * not widgets: Paint draws them during the window's paint, so changes invalidate m_backgroundRect
 * on the window. Most methods check their controls for null first, so calls made before the panel
 * is built do nothing.
 */
#include "app/gps/GpsPanel.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QWidget>

#include "app/controls/CTransStatic.h"
#include "app/controls/GpsPictures.h"
#include "app/controls/SkinPictures.h"
#include "app/gps/GpsPanelLayout.h"
#include "platform/text/LangStrings.h"

namespace kd::app {

namespace {
// Language-string ids of the three captions, indexed like m_caption and m_text.
constexpr unsigned kCaptionText[3] = {337, 338, 339};

QFont PanelFont(int pixelSize) {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Normal);
    return font;
}
}  // namespace

GpsPanel::GpsPanel(QWidget* window) : m_window(window) {}

int GpsPanel::CreateGPSPanel(const QRect& gpsRect) {
    // The pictures sit 30 pixels right of the layout's rectangle.
    const QRect pictures = gpsRect.translated(30, 0);
    // Both picture labels are hidden, centred children covering the same rectangle, so at most one
    // is meant to show at a time.
    auto picture = [&](int id) {
        auto* label = new QLabel(m_window);
        label->setAlignment(Qt::AlignCenter);
        label->setPixmap(SkinPictures::BuiltIn(id));
        label->setGeometry(pictures);
        label->hide();
        return label;
    };
    m_signal = picture(picture::kGpsSignal);
    m_noSignal = picture(picture::kGpsNoSignal);

    // Example: pictures with left 100 and width 40 start the row at 120.
    m_rowStart = pictures.left() + pictures.width() - 20;
    m_picturesRect = pictures;
    for (size_t i = 0; i < 3; ++i) {
        auto* caption = new CTransStatic(m_window);
        caption->SetTextColor(0xFFFFFF);
        caption->setText(QString::fromStdString(platform::LoadLangString(kCaptionText[i])));
        caption->hide();
        m_caption[i] = caption;
        m_text[i].SetParent(m_window);
        m_text[i].SetColor(gps::kGrey);
    }
    const int unitButtonX = PlaceRow();
    m_model = GpsTextModel();
    return unitButtonX;
}

int GpsPanel::PlaceRow() {
    // Arial, normal weight, at the largest size up to 8 points at 96 dpi at which the captions
    // and the texts fit their places: the captions and the painted texts.
    std::array<std::string, 3> captions;
    // Captions are read back from their labels, so a caption changed by SetSpeedCaption is the one
    // measured.
    for (size_t i = 0; i < 3; ++i) captions[i] = m_caption[i]->text().toStdString();
    const GpsPanelRow row = GpsPanelLayout::Fit(
        m_rowStart, captions, GpsPanelLayout::WidestTexts(), [](int pixelSize, const std::string& text) {
            return QFontMetrics(PanelFont(pixelSize)).horizontalAdvance(QString::fromStdString(text));
        });
    if (m_model.Panel()) m_window->update(m_backgroundRect);
    m_font = PanelFont(row.pixelSize);
    for (size_t i = 0; i < 3; ++i) {
        m_caption[i]->setFont(m_font);
        m_caption[i]->setGeometry(row.captions[i]);
        const QRect& r = row.texts[i];
        m_text[i].SetRect(r.x(), r.y(), r.width(), r.height());
    }
    // The background: from the pictures to the end of the speed text.
    m_backgroundRect = m_picturesRect.united(m_text[2].Rect());
    if (m_model.Panel()) m_window->update(m_backgroundRect);
    return row.unitButtonX;
}

void GpsPanel::CreateCompass(const QRect& compassRect) {
    m_compass = new CTransStatic(m_window);
    m_compass->SetBitmap(SkinPictures::BuiltIn(picture::kCompassBase));
    m_compass->setGeometry(compassRect.translated(0, -1));
    m_compass->hide();
    // Compass pictures use eight consecutive ids starting at kCompassNorth.
    for (size_t i = 0; i < m_compassBmp.size(); ++i)
        m_compassBmp[i] = SkinPictures::BuiltIn(picture::kCompassNorth + int(i));
    SetCompass(4);
}

void GpsPanel::ShowUnitButtons() {
    // Only the button that switches to the other unit is shown.
    if (m_mphButton) m_mphButton->setVisible(!m_model.Mph());
    if (m_kmhButton) m_kmhButton->setVisible(m_model.Mph());
}

void GpsPanel::ShowGPSInfo(int n) {
    const bool show = n != 0;
    // Visibility of the texts, captions, compass and buttons changes only when the shown state
    // does.
    if (show != m_model.Panel()) {
        m_window->update(m_backgroundRect);
        for (CPaintedText& t : m_text) t.Show(show);
        for (CTransStatic* c : m_caption)
            if (c) c->setVisible(show);
        if (m_compass) m_compass->setVisible(show);
        ShowUnitButtons();
        m_model.SetPanel(show);
    }
    // Every show starts without a signal. The pictures are set explicitly because SetGPSSignal
    // returns early when the model's signal is unchanged.
    if (show) {
        SetGPSSignal(false);
        if (m_signal) m_signal->hide();
        if (m_noSignal) m_noSignal->show();
    } else {
        if (m_signal) m_signal->hide();
        if (m_noSignal) m_noSignal->hide();
        // ShowUnitButtons above may have shown a button even when hiding, so both are hidden here.
        if (m_mphButton) m_mphButton->hide();
        if (m_kmhButton) m_kmhButton->hide();
    }
}

void GpsPanel::ApplyColours() {
    for (int i = 0; i < 3; ++i) m_text[size_t(i)].SetColor(m_model.Colour(i));
}

void GpsPanel::SetGPSSignal(bool signal) {
    if (!m_signal || !m_noSignal) return;
    // Nothing changes when the model's SetSignal returns false.
    if (!m_model.SetSignal(signal)) return;
    m_signal->setVisible(signal);
    m_noSignal->setVisible(!signal);
    ApplyColours();
}

void GpsPanel::ShowGPSText(const GpsSample& sample) {
    if (!m_signal || !m_noSignal) return;
    // ShowPosition can change the model's signal, and the pictures are swapped only when it does.
    const bool before = m_model.Signal();
    m_model.ShowPosition(sample);
    if (m_model.Signal() != before) {
        m_signal->setVisible(m_model.Signal());
        m_noSignal->setVisible(!m_model.Signal());
    }
    ApplyColours();
    for (int i = 0; i < 3; ++i) m_text[size_t(i)].SetText(QString::fromStdString(m_model.Text(i)));
}

void GpsPanel::SetCompass(int index) {
    // An out-of-range index is ignored, and both the picture and m_compassIndex keep their values.
    if (!m_compass || index < 0 || index >= int(m_compassBmp.size())) return;
    m_compassIndex = index;
    m_compass->SetBitmap(m_compassBmp[size_t(index)]);
}

void GpsPanel::ShowPosition(const GpsSample& record) {
    ShowGPSText(GpsTextModel::ForDisplay(record));
    SetCompass(GpsTextModel::CompassIndex(record.course));
}

void GpsPanel::OnSpeedUnitMph() {
    // Choosing the current unit again does nothing.
    if (m_model.Mph()) return;
    m_model.SetMph(true);
    if (m_mphButton) m_mphButton->hide();
    if (m_kmhButton) m_kmhButton->show();
}

void GpsPanel::OnSpeedUnitKmh() {
    if (!m_model.Mph()) return;
    m_model.SetMph(false);
    if (m_mphButton) m_mphButton->show();
    if (m_kmhButton) m_kmhButton->hide();
}

void GpsPanel::ClearPosition() {
    m_model.ClearPosition();
    if (m_model.Panel() && m_signal && m_noSignal) {
        m_signal->hide();
        m_noSignal->show();
    }
    ApplyColours();
    for (CPaintedText& t : m_text) t.SetText(QStringLiteral(" "));
}

void GpsPanel::SetSpeedCaption() {
    if (!m_caption[2]) return;
    // The caption is reloaded so it follows the current interface language.
    m_caption[2]->setText(QString::fromStdString(platform::LoadLangString(kCaptionText[2])));
    // The row again, so that the new caption and the texts fit their places.
    PlaceRow();
}

void GpsPanel::Paint(QPainter& painter) const {
    painter.save();
    painter.setFont(m_font);
    // Opaque mode fills each text's background with black even when the panel background is not
    // drawn. save and restore keep the window's painter state for its other drawing.
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.setBackground(Qt::black);
    if (m_model.Panel()) painter.fillRect(m_backgroundRect, Qt::black);
    for (const CPaintedText& t : m_text) t.Paint(painter);
    painter.restore();
}

}  // namespace kd::app
