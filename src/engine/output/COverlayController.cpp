/*
 * Stamps a caption into a video frame. The text is rendered once into a 1-bit mask sized to fit
 * the picture from the caption's position, and its rows are flipped when rotated. Each text pixel
 * is then written through a pixel writer chosen by the pixel type, with the outline pixels among
 * its eight neighbours written first. Frame geometry comes from SetFrameFormat and
 * SetPlaneStrides, colours are forwarded to the writer, and InFrameWindow gates stamping by a
 * frame-number window derived from the start and end times and the frame rate. The plain Overlay
 * functions cover one controller's life: create it, set format, strides and text, then build,
 * stamp and delete in one call.
 */
#include "engine/output/COverlayController.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/display/TextMask.h"

namespace kd {
namespace {

using FontStyle = COverlayController::FontStyle;

// Styles 1 to 4 pick specific fonts; every other number falls back to 16 by 14 at weight 500.
FontStyle StyleFor(int style) {
    switch (style) {
    case 1: return {20, 18, 600};
    case 2: return {70, 30, 600};
    case 3: return {18, 18, 600};
    case 4: return {35, 20, 600};
    default: return {16, 14, 500};
    }
}

}  // namespace

void COverlayController::SetText(const std::u32string& text, int length, int rotate, int outline) {
    // A negative length gives empty text, and a length past the string's end is cut to the
    // string's size.
    size_t n = std::min(text.size(), static_cast<size_t>(std::max(0, length)));
    m_text.assign(text, 0, n);
    m_rotate = rotate;
    m_outline = outline;
}

bool COverlayController::BuildMask(int style) {
    // Without a pixel writer (no known type was set) nothing is rendered and the controller stays
    // not ready.
    m_ready = m_writer ? 1 : 0;
    if (!m_ready) return false;
    platform::TextMask mask;
    if (!RenderInside(StyleFor(style), &mask)) {
        m_ready = 0;
        return false;
    }
    // SetMask recomputes ready from the writer, and clears it again when the bits are too short
    // for the mask's size.
    SetMask(mask.width, mask.height, std::move(mask.bits));
    return m_ready != 0;
}

bool COverlayController::RenderInside(const FontStyle& style, platform::TextMask* mask) const {
    // Room is measured from the position clamped at zero, so a negative x or y gives the whole
    // frame dimension as room.
    const int roomWidth = m_frameWidth - std::max(0, m_x), roomHeight = m_frameHeight - std::max(0, m_y);
    int height = style.height, width = style.width;
    // A caption that starts in the picture ends in it: lower where the picture's bottom edge is
    // closer than the font's height, then narrower until its text ends before the right edge.
    if (roomHeight > 0 && height > roomHeight) {
        // The width shrinks by the same ratio as the height: style 2 (70 high, 30 wide) with 35
        // rows of room becomes 35 high and 15 wide.
        width = width * roomHeight / height;
        height = roomHeight;
    }
    if (!platform::RenderTextMask(m_text, height, width, style.weight, mask)) return false;
    // With no room in either direction, or when the first render already fits, the first mask is
    // kept.
    if (roomWidth <= 0 || roomHeight <= 0 || mask->width <= roomWidth) return true;
    // A zero width is replaced by two fifths of the height, so the shrinking loop has a concrete
    // value to reduce.
    if (width == 0) width = std::max(1, height * 2 / 5);  // about the face's own proportions
    while (mask->width > roomWidth && width > 1) {
        // Each pass scales the width by room over mask width, but lowers it by at least one so the
        // loop ends; for example width 18, mask 400, room 300 gives 13. At width 1 the loop stops
        // even if the text still overflows.
        width = std::max(1, std::min(width - 1, width * roomWidth / mask->width));
        if (!platform::RenderTextMask(m_text, height, width, style.weight, mask)) return false;
    }
    return true;
}

void COverlayController::SetMask(int width, int height, std::vector<uint8_t> bits) {
    m_maskWidth = width;
    m_maskHeight = height;
    m_maskStride = platform::MaskStride(width);
    m_mask = std::move(bits);
    // The bits must hold stride times height bytes for IsText's indexing; a shorter buffer empties
    // the mask and leaves the controller not ready.
    if (m_mask.size() < static_cast<size_t>(m_maskStride) * static_cast<size_t>(std::max(0, height))) {
        m_mask.clear();
        m_maskWidth = m_maskHeight = 0;
        m_ready = 0;
        return;
    }
    // Rotation flips the rows here; the matching column reversal happens at stamp time in IsText.
    if (m_rotate) FlipRows(m_mask.data(), m_maskStride, m_maskHeight);
    m_ready = m_writer ? 1 : 0;
}

int COverlayController::Reset() {
    m_ready = 0;
    m_frameCount = 0;
    return 1;
}

void COverlayController::UpdateFrameWindow() {
    // Seconds become frame numbers at the current rate; for example start 2.0 at 25 fps is frame
    // 50. A non-positive end time means no end (-1).
    m_startFrame = static_cast<int>(m_startTime * m_frameRate);
    m_endFrame = m_endTime > 0 ? static_cast<int>(m_frameRate * m_endTime) : -1;
}

void COverlayController::SetStreamWindow(double start, double end) {
    m_startTime = start;
    m_endTime = end;
    UpdateFrameWindow();
}

void COverlayController::CreatePixelWriter() {
    m_writer.reset();
    uint8_t bpp = 0;
    // An unknown type leaves no writer, so BuildMask and both stamp methods refuse afterwards.
    switch (m_pixelType) {
    case kOverlayRGB8:
        m_writer = std::make_unique<CPixelRGB8>();
        bpp = 1;
        break;
    case kOverlayRGB555:
        m_writer = std::make_unique<CPixelRGB555>();
        bpp = 2;
        break;
    case kOverlayRGB565:
        m_writer = std::make_unique<CPixelRGB565>();
        bpp = 2;
        break;
    case kOverlayRGB24:
        m_writer = std::make_unique<CPixelRGB24>();
        bpp = 3;
        break;
    case kOverlayRGB32:
        m_writer = std::make_unique<CPixelRGB32>();
        bpp = 4;
        break;
    case kOverlayYUV422:
        m_writer = std::make_unique<CPixelYUV422>();
        bpp = 2;
        break;
    default: return;
    }
    m_writer->SetBytesPerPixel(bpp);
    m_writer->SetTextColour(m_colour[0], m_colour[1], m_colour[2]);
}

bool COverlayController::InFrameWindow() {
    // True from the start frame up to and including the end frame (or with no end); a frame
    // outside the window is counted here instead of by CountFrame.
    if (m_frameCount >= m_startFrame && (m_endFrame == -1 || m_endFrame >= m_frameCount)) return true;
    ++m_frameCount;
    return false;
}

int COverlayController::CountFrame() {
    ++m_frameCount;
    return 1;
}

void COverlayController::SetPixelType(int type) {
    // An unchanged type keeps the existing writer and the colours already set on it.
    if (type == m_pixelType && m_writer) return;
    m_pixelType = type;
    CreatePixelWriter();
}

void COverlayController::SetFrameFormat(int width, int height, int bits, int64_t averageFrameTime) {
    m_frameWidth = width;
    // The sign of height gives the row order: positive means bottom-up rows for the packed path,
    // and the magnitude is the frame height.
    m_frameHeight = std::abs(height);
    m_bits = static_cast<uint16_t>(bits);
    // Packed rows are padded to four bytes: 24 bits at width 101 is 303 bytes, rounded up to 304.
    // A depth that is not a multiple of 8 uses the width as the row length.
    m_frameRowBytes = (bits % 8 == 0) ? ((bits / 8 * width + 3) & ~3) : width;
    m_bottomUp = height > 0 ? 1 : 0;
    // Default plane strides: Y one byte per pixel, U and V half of that; SetPlaneStrides overrides
    // them.
    m_yStride = width;
    m_uvStride = width / 2;
    if (averageFrameTime > 0) {
        // averageFrameTime counts 100 ns units, so 400000 gives 25 frames per second.
        m_frameRate = 10000000.0 / static_cast<double>(averageFrameTime);
        UpdateFrameWindow();
    }
}

void COverlayController::SetPlaneStrides(int yStride, int uvStride, int uvRowShift) {
    m_yStride = yStride;
    m_uvStride = uvStride;
    // Any value other than 1 means one chroma row per picture row.
    m_uvRowShift = uvRowShift == 1 ? 1 : 0;
}

void COverlayController::SetTextColour(uint8_t c0, uint8_t c1, uint8_t c2) {
    m_colour[0] = c0;
    m_colour[1] = c1;
    m_colour[2] = c2;
    if (m_writer) m_writer->SetTextColour(c0, c1, c2);
}

void COverlayController::SetOutlineColour(uint8_t c0, uint8_t c1, uint8_t c2) {
    m_colour[0] = c0;
    m_colour[1] = c1;
    m_colour[2] = c2;
    if (m_writer) m_writer->SetOutlineColour(c0, c1, c2);
}

void COverlayController::SetPosition(int x, int y) {
    m_x = x;
    m_y = y;
}

bool COverlayController::IsText(int i, int j, int n, bool reverse) const {
    // Mask rows are stored bottom-up, so caption row 0 reads the last mask row.
    const int row = m_maskHeight - 1 - i;
    const int col = reverse ? n - 1 - j : j;
    // With reverse, column j reads from the right end of the n clipped columns, mirroring the
    // caption within its visible width.
    const uint8_t byte = m_mask[static_cast<size_t>(row) * m_maskStride + (col >> 3)];
    return (byte & (0x80 >> (col & 7))) == 0;
}

template <class Outline, class Text>
bool COverlayController::StampMask(bool reverse, Outline outline, Text text) {
    const int W = m_frameWidth, H = m_frameHeight;
    const int mw = m_maskWidth, mh = m_maskHeight;
    // Nothing is stamped when the caption starts at or beyond the frame's right or bottom edge, or
    // when the mask is empty.
    if (m_x >= W || m_y >= H || mw <= 0 || mh <= 0) return false;
    // n and r are exclusive column and row limits in caption coordinates, cut at the frame edge;
    // for example frame width 720, x 650 and a mask 100 wide give n = 70.
    const int n = std::min(W - m_x, mw);
    const int r = std::min(H - m_y, mh);
    // A caption that starts left of or above the picture is cut there.
    const int j0 = std::max(0, -m_x);
    const int i0 = std::max(0, -m_y);
    if (j0 >= n || i0 >= r) return false;
    for (int i = i0; i < r; ++i) {
        for (int j = j0; j < n; ++j) {
            if (!IsText(i, j, n, reverse)) continue;
            if (m_outline) {
                for (int di = -1; di <= 1; ++di) {
                    for (int dj = -1; dj <= 1; ++dj) {
                        const int ii = i + di, jj = j + dj;
                        // Neighbours outside the clip are skipped, so the callbacks only receive
                        // positions inside the visible caption area.
                        if ((di == 0 && dj == 0) || ii < i0 || ii >= r || jj < j0 || jj >= n) continue;
                        if (!IsText(ii, jj, n, reverse)) outline(ii, jj);
                    }
                }
            }
            text(i, j);
        }
    }
    return true;
}

bool COverlayController::StampYUV(uint8_t* y, uint8_t* u, uint8_t* v) {
    if (m_pixelType != kOverlayYUV422 || !m_writer || !y || !u || !v) return false;
    auto rows = [&](int i, uint8_t** py, uint8_t** pu, uint8_t** pv) {
        // The caption row is offset by the position; for 4:2:0 the row shift halves the row index
        // for U and V.
        const int frameRow = m_y + i;
        *py = y + static_cast<ptrdiff_t>(frameRow) * m_yStride;
        *pu = u + static_cast<ptrdiff_t>(frameRow >> m_uvRowShift) * m_uvStride;
        *pv = v + static_cast<ptrdiff_t>(frameRow >> m_uvRowShift) * m_uvStride;
    };
    return StampMask(
        m_rotate != 0,
        [&](int i, int j) {
            uint8_t *py, *pu, *pv;
            rows(i, &py, &pu, &pv);
            // Only the row pointers are advanced here; the column m_x + j goes to the writer with
            // a zero offset.
            m_writer->WriteOutline(py, pu, pv, m_x + j, 0);
        },
        [&](int i, int j) {
            uint8_t *py, *pu, *pv;
            rows(i, &py, &pu, &pv);
            m_writer->WriteText(py, pu, pv, m_x + j, 0);
        });
}

bool COverlayController::StampPacked(uint8_t* pixels) {
    // The packed types are the contiguous range RGB8 to RGB32; YUV422 lies outside it.
    if (m_pixelType < kOverlayRGB8 || m_pixelType > kOverlayRGB32 || !m_writer || !pixels) return false;
    // Bytes per pixel come from the frame's bit depth, not from the pixel type; fewer than 8 bits
    // stops here.
    const int bpp = m_bits / 8;
    if (bpp < 1) return false;
    auto pixel = [&](int i, int j) {
        // Bottom-up frames store the top picture row last, so caption row y lands at height - 1 -
        // y.
        const int frameRow = m_bottomUp ? m_frameHeight - 1 - (m_y + i) : m_y + i;
        return pixels + static_cast<ptrdiff_t>(frameRow) * m_frameRowBytes + static_cast<ptrdiff_t>(m_x + j) * bpp;
    };
    // The packed stamping does not reverse the columns.
    return StampMask(
        false, [&](int i, int j) { m_writer->WritePackedOutline(pixel(i, j)); },
        [&](int i, int j) {
            // Column parity is set for every pixel before writing; in non-solid mode the pixel is
            // inverted instead of painted.
            m_writer->SetColumnParity(m_x + j);
            if (m_solid) m_writer->WritePackedText(pixel(i, j));
            else m_writer->Invert(pixel(i, j));
        });
}

void FlipRows(uint8_t* data, int rowBytes, int rows) {
    if (!data || rowBytes <= 0) return;
    // One row-sized buffer serves all the swaps; with an odd row count the middle row stays in
    // place.
    std::vector<uint8_t> tmp(static_cast<size_t>(rowBytes));
    for (int i = 0; i < rows / 2; ++i) {
        uint8_t* a = data + static_cast<ptrdiff_t>(i) * rowBytes;
        uint8_t* b = data + static_cast<ptrdiff_t>(rows - 1 - i) * rowBytes;
        std::memcpy(tmp.data(), a, tmp.size());
        std::memcpy(a, b, tmp.size());
        std::memcpy(b, tmp.data(), tmp.size());
    }
}

// With nothrow new an allocation failure leaves *controller null, and the other functions then
// return without work.
void OverlayCreate(COverlayController** controller) { *controller = new (std::nothrow) COverlayController(); }

void OverlaySetFormat(COverlayController* c, int width, int height, int bits, int pixelType) {
    if (!c) return;
    c->SetPixelType(pixelType);
    // A frame time of 0 keeps the default 25 fps rate.
    c->SetFrameFormat(width, height, bits, 0);
}

void OverlaySetStrides(COverlayController* c, int yStride, int uvStride, int uvRowShift) {
    if (c) c->SetPlaneStrides(yStride, uvStride, uvRowShift);
}

void OverlaySetText(COverlayController* c, const std::u32string& text, const uint8_t colour[3], int x, int y,
                    int outline, const uint8_t outlineColour[3], int rotate) {
    if (!c) return;
    // The whole string is taken as the text.
    c->SetText(text, static_cast<int>(text.size()), rotate, outline);
    c->SetTextColour(colour[0], colour[1], colour[2]);
    c->SetPosition(x, y);
    // The outline colour is only passed on when outlining is on.
    if (outline) c->SetOutlineColour(outlineColour[0], outlineColour[1], outlineColour[2]);
}

void OverlayStampAndDelete(COverlayController* c, uint8_t* y, uint8_t* u, uint8_t* v, int style) {
    if (!c) return;
    c->BuildMask(style);
    // Stamps only when the mask was built, the frame lies inside the window and the planes are
    // accepted; Reset then clears the state before deletion.
    if (c->Ready() && c->InFrameWindow() && c->StampYUV(y, u, v)) c->CountFrame();
    c->Reset();
    delete c;
}

std::u32string OverlayText(const std::string& text) {
    std::u32string out;
    out.reserve(text.size());
    // Each byte becomes the code point of the same value, which matches Latin-1 but not multibyte
    // UTF-8.
    for (unsigned char ch : text) out.push_back(static_cast<char32_t>(ch));
    return out;
}

}  // namespace kd
