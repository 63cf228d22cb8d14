#pragma once
// Caption text rendered into a 1-bit mask, in place of the platform's text drawing into a
// monochrome bitmap: FreeType with Liberation Sans (the metrics of "Arial"), the bold face for
// weights of 600 and above, no anti-aliasing. The mask's rows are stored bottom-up, each
// ((width + 31) >> 3) & ~3 bytes; a 1 bit is background, a 0 bit is text; the leftmost pixel
// of a byte is its most significant bit. Safe to call from several threads at once.
#include <cstdint>
#include <string>
#include <vector>

namespace kd::platform {

struct TextMask {
    int width = 0;   // pixels: the sum of the glyph advances
    int height = 0;  // pixels: the font's cell height
    int stride = 0;  // bytes per row
    std::vector<uint8_t> bits;
};

// Mask row stride for a width in pixels.
inline int MaskStride(int width) { return ((width + 31) >> 3) & ~3; }

// height: cell height in pixels; width: average character width in pixels (0 = the face's own
// proportions); weight: 100..900. False when no font could be loaded. An empty text gives a
// mask of width 0.
bool RenderTextMask(const std::u32string& text, int height, int width, int weight, TextMask* mask);

// Where the fonts are looked for: $KDPLAY_FONT_DIR, then the system's Liberation folder.
std::string FontPath(bool bold);

}  // namespace kd::platform
