#pragma once
// Software surfaces in place of the display driver's surfaces: a block of pixels in one of the
// two display formats, with pitch, lock, colour fill and stretched, mirrored blits. Surfaces
// are never lost. Every operation takes the surface's own lock; Lock() holds it until Unlock(),
// so Fill and Blit must not be called on a surface the same thread has locked.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/display/Rect.h"
#include "platform/system/ZeroedBytes.h"

namespace kd::platform {

enum class PixelFormat {
    RGB565,  // 16 bits, little-endian, red in the top five bits
    BGRA,    // 32 bits, bytes B, G, R, X in memory; the fourth byte is not read (opaque)
};

int BitsPerPixel(PixelFormat format);

// Mirroring of a blit: none, rotated by 180 degrees (both ways) or left to right only.
enum class Mirror { None, Rotate180, LeftRight };

class Surface {
public:
    Surface(int width, int height, PixelFormat format);
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    PixelFormat Format() const { return m_format; }
    int Bits() const { return BitsPerPixel(m_format); }
    Rect Bounds() const { return Rect{0, 0, m_width, m_height}; }
    bool IsLost() const { return false; }

    // Locks the surface and gives its memory, pitch and bit depth.
    uint8_t* Lock(int* pitch, int* bits);
    void Unlock();

    // Fills the whole surface, or the part of rect inside it, with a 0x00BBGGRR colour.
    void Fill(uint32_t colour, const Rect* rect = nullptr);

    // Copies srcRect of src (clamped to src) stretched into dst of this surface. dst may reach
    // outside this surface or outside clip (when given): what lies outside is cut off, and the
    // rest keeps the mapping of the whole rectangle. src may have the other pixel format.
    void Blit(const Rect& dst, const Surface& src, const Rect& srcRect, Mirror mirror, const Rect* clip = nullptr);

    // Copies the pixels out (whole rows of Width() pixels, Width() * Bits() / 8 bytes each).
    std::vector<uint8_t> CopyPixels() const;
    // The colour of one pixel as 0x00RRGGBB (for checks and tests).
    uint32_t PixelRGB(int x, int y) const;

private:
    void FillLocked(uint32_t colour, const Rect& rect);
    void BlitLocked(const Rect& dst, const Surface& src, const Rect& srcRect, Mirror mirror, const Rect& clip);

    int m_width;
    int m_height;
    int m_pitch;
    PixelFormat m_format;
    ZeroedBytes m_pixels;
    mutable std::mutex m_mutex;
};

}  // namespace kd::platform
