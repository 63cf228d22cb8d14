#pragma once
// The caption stamper: a short line of text rendered once into a 1-bit mask (optionally turned
// by 180 degrees) and stamped into a frame's pixels in a text colour, with an optional
// one-pixel outline in a second colour. Callers use the four plain functions below, one fresh
// controller per caption.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/output/CBasePixel.h"
#include "platform/display/TextMask.h"

namespace kd {

// Pixel types of the stamper.
enum OverlayPixelType {
    kOverlayRGB8 = 1,
    kOverlayRGB555 = 2,
    kOverlayRGB565 = 3,
    kOverlayRGB24 = 4,
    kOverlayRGB32 = 5,
    kOverlayYUV422 = 6,  // planar YUV 4:2:2
};

class COverlayController {
public:
    // A font style of the mask: cell height and average character width in pixels, weight.
    struct FontStyle {
        int height, width, weight;
    };

    COverlayController() = default;
    virtual ~COverlayController() = default;
    COverlayController(const COverlayController&) = delete;
    COverlayController& operator=(const COverlayController&) = delete;

    virtual void SetText(const std::u32string& text, int length, int rotate, int outline);
    // Renders the text in the style's font; a caption that would run past the picture's right
    // or bottom edge from its place is rendered narrower (or lower) so that it ends inside.
    virtual bool BuildMask(int style);
    virtual int Reset();
    virtual int CanBuild() { return 1; }
    virtual void UpdateFrameWindow();
    virtual void CreatePixelWriter();
    virtual int ClearFontAngles() { return 0; }
    virtual bool InFrameWindow();
    virtual int CountFrame();
    // Planar stamping; only a controller made for the planar YUV type writes.
    virtual bool StampYUV(uint8_t* y, uint8_t* u, uint8_t* v);
    // Packed stamping; only a controller made for one of the RGB types writes.
    virtual bool StampPacked(uint8_t* pixels);

    void SetPixelType(int type);
    // width: pixels per row of the picture; a negative height marks top-down rows (packed
    // types). averageFrameTime in 100 ns units, 0 = keep the frame rate.
    void SetFrameFormat(int width, int height, int bits, int64_t averageFrameTime);
    // Row lengths of the planes in bytes (the strides the decoder gives); by default the
    // width for Y and half of it for U and V. uvRowShift 1: one chroma row per two picture
    // rows (4:2:0 planes).
    void SetPlaneStrides(int yStride, int uvStride, int uvRowShift = 0);
    void SetTextColour(uint8_t c0, uint8_t c1, uint8_t c2);
    void SetOutlineColour(uint8_t c0, uint8_t c1, uint8_t c2);
    void SetPosition(int x, int y);
    void SetStreamWindow(double start, double end);

    bool Ready() const { return m_ready != 0; }
    int MaskWidth() const { return m_maskWidth; }
    int MaskHeight() const { return m_maskHeight; }
    int MaskStride() const { return m_maskStride; }
    const std::vector<uint8_t>& Mask() const { return m_mask; }
    // Replaces the mask (bottom-up rows, 1 = background), for callers with a mask of their own.
    void SetMask(int width, int height, std::vector<uint8_t> bits);

private:
    // The mask of the text in the style, fitted to the picture from the caption's place.
    bool RenderInside(const FontStyle& style, platform::TextMask* mask) const;
    // True when the mask pixel for caption row i, column j (of n clipped columns, counted from
    // the right when reverse) is text.
    bool IsText(int i, int j, int n, bool reverse) const;
    // Clips the caption to the frame and calls text(i, j) for each text pixel of it, after
    // outline(i, j) for each of its eight neighbours inside the clip that is not text (with the
    // outline on). False when nothing of the caption lies in the frame.
    template <class Outline, class Text>
    bool StampMask(bool reverse, Outline outline, Text text);

    std::unique_ptr<CBasePixel> m_writer;
    int m_ready = 0;
    int m_solid = 1;
    int m_frameCount = 0;
    double m_startTime = 0.0;
    double m_endTime = -1.0;
    int m_startFrame = 0;
    int m_endFrame = -1;
    std::u32string m_text;
    std::vector<uint8_t> m_mask;
    uint8_t m_colour[3] = {0, 128, 0};
    int m_maskWidth = 0;
    int m_maskHeight = 0;
    int m_x = 0;
    int m_y = 0;
    int m_maskStride = 0;
    int m_rotate = 0;
    int m_outline = 0;
    int m_pixelType = 0;
    int m_frameWidth = 0;
    int m_frameHeight = 0;
    int m_frameRowBytes = 0;
    int m_yStride = 0;
    int m_uvStride = 0;
    int m_uvRowShift = 0;
    uint16_t m_bits = 0;
    int m_bottomUp = 1;
    double m_frameRate = 25.0;
};

// Swaps row i with row rows - 1 - i for i below rows / 2.
void FlipRows(uint8_t* data, int rowBytes, int rows);

// The plain functions, in calling order for one caption.
void OverlayCreate(COverlayController** controller);
void OverlaySetFormat(COverlayController* c, int width, int height, int bits, int pixelType);
// The planes' row lengths in bytes, when they are not the width (Y) and half of it (U, V).
void OverlaySetStrides(COverlayController* c, int yStride, int uvStride, int uvRowShift = 0);
void OverlaySetText(COverlayController* c, const std::u32string& text, const uint8_t colour[3], int x, int y,
                    int outline, const uint8_t outlineColour[3], int rotate);
// Builds the mask with the font style, stamps it into the planes and deletes the controller.
void OverlayStampAndDelete(COverlayController* c, uint8_t* y, uint8_t* u, uint8_t* v, int style);

// ASCII or Latin-1 text as the stamper's text.
std::u32string OverlayText(const std::string& text);

}  // namespace kd
