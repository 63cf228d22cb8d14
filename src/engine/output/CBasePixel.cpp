/*
 * Writes caption colours into frame pixels. The base writers do nothing except Invert, and each
 * format overrides only the writes it supports. The colour setters store three components and then
 * call UpdateColours, so the 16-bit formats recompute m_packed at that point; colours must be set
 * before writing.
 */
#include "engine/output/CBasePixel.h"

namespace kd {
namespace {

// truncate(c / 256 * levels)
uint32_t Scale(uint8_t c, uint32_t levels) { return static_cast<uint32_t>(c) * levels / 256u; }

// Example: column 5 with x 0 writes Y at y[5] and, since 5 is odd, V at v[2]; column 4 writes U at
// u[2].
void WritePlanar(const uint8_t* colour, uint8_t* y, uint8_t* u, uint8_t* v, int column, int x) {
    y[column] = colour[0];
    if (((column + x) & 1) == 0) u[column / 2] = colour[1];
    else v[column / 2] = colour[2];
}

}  // namespace

// Formats that do not override these leave the pixel unchanged.
void CBasePixel::WriteText(uint8_t*, uint8_t*, uint8_t*, int, int) {}
void CBasePixel::WritePackedText(uint8_t*) {}
void CBasePixel::WriteOutline(uint8_t*, uint8_t*, uint8_t*, int, int) {}
void CBasePixel::WritePackedOutline(uint8_t*) {}

// Flips as many bytes as SetBytesPerPixel gave, one by default.
void CBasePixel::Invert(uint8_t* pixel) {
    for (int i = 0; i < m_bytesPerPixel; ++i) pixel[i] = static_cast<uint8_t>(~pixel[i]);
}

void CBasePixel::SetTextColour(uint8_t c0, uint8_t c1, uint8_t c2) {
    m_text[0] = c0;
    m_text[1] = c1;
    m_text[2] = c2;
    UpdateColours();
}

void CBasePixel::SetOutlineColour(uint8_t c0, uint8_t c1, uint8_t c2) {
    m_outline[0] = c0;
    m_outline[1] = c1;
    m_outline[2] = c2;
    UpdateColours();
}

void CPixelYUV422::WriteText(uint8_t* y, uint8_t* u, uint8_t* v, int column, int x) {
    WritePlanar(m_text, y, u, v, column, x);
}

void CPixelYUV422::WriteOutline(uint8_t* y, uint8_t* u, uint8_t* v, int column, int x) {
    WritePlanar(m_outline, y, u, v, column, x);
}

void CPixelYUV422::WritePackedText(uint8_t* pixel) {
    pixel[0] = m_text[0];
    // Byte 0 is luma; byte 1 holds V on an odd column parity and U on an even one.
    pixel[1] = (m_columnParity & 1) ? m_text[2] : m_text[1];
}

void CPixelRGB32::WritePackedText(uint8_t* pixel) {
    // The components are stored in reverse order, so R, G, B lands in memory as B, G, R.
    pixel[0] = m_text[2];
    pixel[1] = m_text[1];
    pixel[2] = m_text[0];
    pixel[3] = 0;
}

void CPixelRGB24::WritePackedText(uint8_t* pixel) {
    pixel[0] = m_text[2];
    pixel[1] = m_text[1];
    pixel[2] = m_text[0];
}

void CPixelRGB24::WritePackedOutline(uint8_t* pixel) {
    pixel[0] = m_outline[2];
    pixel[1] = m_outline[1];
    pixel[2] = m_outline[0];
}

void CPixelRGB565::WritePackedText(uint8_t* pixel) {
    // Low byte first.
    pixel[0] = static_cast<uint8_t>(m_packed);
    pixel[1] = static_cast<uint8_t>(m_packed >> 8);
}

void CPixelRGB565::UpdateColours() {
    // R takes the top 5 bits, G 6 and B the low 5. White (255, 255, 255) gives 31, 63, 31, i.e.
    // 0xFFFF, since 255 × 32 / 256 truncates to 31.
    m_packed = (Scale(m_text[0], 32) << 11) | ((Scale(m_text[1], 64) << 5) & 0x7FF) | (Scale(m_text[2], 32) & 0x1F);
}

void CPixelRGB555::WritePackedText(uint8_t* pixel) {
    pixel[0] = static_cast<uint8_t>(m_packed);
    pixel[1] = static_cast<uint8_t>(m_packed >> 8);
}

void CPixelRGB555::UpdateColours() {
    // Packed like 565 but with 5 bits for G and the top bit clear; white gives 0x7FFF.
    m_packed =
        ((Scale(m_text[0], 32) << 10) & 0x7FFF) | ((Scale(m_text[1], 32) << 5) & 0x3FF) | (Scale(m_text[2], 32) & 0x1F);
}

// UpdateColours is not overridden, so the palette index set at construction is written whatever
// the colour.
void CPixelRGB8::WritePackedText(uint8_t* pixel) { pixel[0] = static_cast<uint8_t>(m_packed); }

}  // namespace kd
