#pragma once
// Colours as the window code is given them: 0x00BBGGRR values (red in the low byte).
#include <cstdint>

#include <QColor>

namespace kd::app {

inline QColor FromColorRef(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

inline uint32_t ToColorRef(const QColor& c) {
    return uint32_t(c.red()) | (uint32_t(c.green()) << 8) | (uint32_t(c.blue()) << 16);
}

// The key-colour marker of the bitmap controls: take the key colour from a given pixel.
inline constexpr uint32_t kKeyFromPixel = 0xFF000000u;

}  // namespace kd::app
