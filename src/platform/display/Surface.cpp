/*
 * Software pixel surfaces: each holds rows of RGB565 or BGRA pixels in zeroed memory, with rows
 * padded to a multiple of 64 bytes. Every public operation takes the surface's mutex and hands its
 * work to a Locked worker, so other threads see a fill or blit whole or not at all. Lock gives out
 * the raw memory with the mutex held until Unlock. The two formats meet only through 0x00RRGGBB
 * values, read with ReadRGB and written with WriteRGB, which is how a blit between formats
 * converts.
 */
#include "platform/display/Surface.h"

#include <cstring>
#include <new>
#include <stdexcept>

namespace kd::platform {
namespace {

// Largest width or height the constructor accepts; 16384 pixels of 4 bytes keep every row's byte
// offset well within int.
constexpr int kMaxSide = 16384;

// Keeps the top 5, 6 and 5 bits of 8-bit red, green and blue: r 255, g 128, b 0 pack to 0xF800 |
// 0x0400 = 0xFC00.
uint16_t PackRGB565(uint32_t r, uint32_t g, uint32_t b) {
    return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// Pixel read and write in either format, through 0x00RRGGBB.
uint32_t ReadRGB(const uint8_t* p, PixelFormat f) {
    if (f == PixelFormat::BGRA) return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    uint32_t v = uint32_t(p[0]) | (uint32_t(p[1]) << 8);
    uint32_t r = (v >> 11) & 0x1F, g = (v >> 5) & 0x3F, b = v & 0x1F;
    // Widens each field to 8 bits by repeating its top bits in the low ones, so full scale stays
    // full: 5-bit 31 becomes 255, and 16 becomes 132.
    return (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
}

void WriteRGB(uint8_t* p, PixelFormat f, uint32_t rgb) {
    uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    if (f == PixelFormat::BGRA) {
        p[0] = uint8_t(b);
        p[1] = uint8_t(g);
        p[2] = uint8_t(r);
        // The fourth byte is written opaque although it is never read back.
        p[3] = 0xFF;
    } else {
        uint16_t v = PackRGB565(r, g, b);
        // Stored little-endian, low byte first.
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
    }
}

}  // namespace

int BitsPerPixel(PixelFormat format) { return format == PixelFormat::BGRA ? 32 : 16; }

Surface::Surface(int width, int height, PixelFormat format) : m_width(width), m_height(height), m_format(format) {
    // Negative or oversized sides throw before any memory is taken.
    if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide)
        throw std::invalid_argument("surface size out of range");
    int rowBytes = width * BitsPerPixel(format) / 8;
    // Rounds the row up to a multiple of 64 bytes: 100 BGRA pixels take 400 bytes, pitch 448; 100
    // RGB565 pixels take 200, pitch 256.
    m_pitch = (rowBytes + 63) & ~63;
    // Zeroed memory is black in both formats; a large block comes zeroed from the system
    // page by page as it is first written, so a screen-sized surface costs nothing until used.
    const size_t bytes = static_cast<size_t>(m_pitch) * static_cast<size_t>(height);
    m_pixels = AllocateZeroed(bytes);
    if (!m_pixels) throw std::bad_alloc();
}

uint8_t* Surface::Lock(int* pitch, int* bits) {
    // The mutex stays held after return until Unlock on this same thread; Fill or Blit on this
    // surface by that thread in between must not happen, as std::mutex is not recursive.
    m_mutex.lock();
    if (pitch) *pitch = m_pitch;
    if (bits) *bits = Bits();
    return m_pixels.get();
}

void Surface::Unlock() { m_mutex.unlock(); }

void Surface::Fill(uint32_t colour, const Rect* rect) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A given rectangle is first clipped to the surface; one wholly outside becomes empty and
    // nothing is drawn.
    FillLocked(colour, rect ? Intersect(*rect, Bounds()) : Bounds());
}

void Surface::FillLocked(uint32_t colour, const Rect& r) {
    if (r.Empty()) return;
    // Swaps the 0x00BBGGRR colour into 0x00RRGGBB: 0x000000FF becomes 0x00FF0000.
    uint32_t rgb = ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
    uint8_t px[4];
    WriteRGB(px, m_format, rgb);
    const int bpp = Bits() / 8;
    const size_t rowBytes = static_cast<size_t>(r.Width()) * bpp;
    // One row of the colour, copied into every row of the rectangle.
    std::vector<uint8_t> line(rowBytes);
    // Builds one row of the pixel value once, so each row of the rectangle is then a single
    // memcpy.
    for (size_t x = 0; x < rowBytes; x += static_cast<size_t>(bpp)) std::memcpy(line.data() + x, px, bpp);
    for (int y = r.top; y < r.bottom; ++y)
        std::memcpy(m_pixels.get() + static_cast<size_t>(y) * m_pitch + static_cast<size_t>(r.left) * bpp, line.data(),
                    rowBytes);
}

void Surface::Blit(const Rect& dst, const Surface& src, const Rect& srcRect, Mirror mirror, const Rect* clip) {
    Rect c = clip ? Intersect(*clip, Bounds()) : Bounds();
    if (&src == this) return;  // not needed by the callers
    // scoped_lock takes both mutexes without deadlocking against a blit the other way; the self
    // check above keeps it from locking one mutex twice.
    std::scoped_lock lock(m_mutex, src.m_mutex);
    BlitLocked(dst, src, srcRect, mirror, c);
}

void Surface::BlitLocked(const Rect& dst, const Surface& src, const Rect& srcRect, Mirror mirror, const Rect& clip) {
    // Only the source is clamped; dst keeps its full size, so the scale is the whole dst over the
    // clamped source.
    Rect s = Intersect(srcRect, src.Bounds());
    if (s.Empty() || dst.Empty()) return;
    // Only the clipped part of dst is written, but the mapping below uses the whole dst, so a cut
    // blit puts each pixel where the uncut one would.
    Rect d = Intersect(dst, clip);
    if (d.Empty()) return;
    const int dw = dst.Width(), dh = dst.Height();
    const int sw = s.Width(), sh = s.Height();
    // LeftRight and Rotate180 both mirror columns; only Rotate180 mirrors rows as well.
    const bool mirrorX = mirror != Mirror::None;
    const bool mirrorY = mirror == Mirror::Rotate180;
    const int dbpp = Bits() / 8, sbpp = src.Bits() / 8;
    const bool sameFormat = m_format == src.m_format;

    // Source column of every destination column, from the unclipped rectangle's mapping.
    std::vector<int> cols(static_cast<size_t>(d.Width()));
    for (int x = d.left; x < d.right; ++x) {
        // Nearest source column by integer scaling in 64 bits: a dst 200 wide over a source 100
        // wide maps column 3 to 3 * 100 / 200 = 1.
        int64_t k = (static_cast<int64_t>(x - dst.left) * sw) / dw;
        int sx = static_cast<int>(k);
        // Mirrored columns count back from the right edge: sx 0 reads column s.right - 1.
        cols[static_cast<size_t>(x - d.left)] = mirrorX ? s.right - 1 - sx : s.left + sx;
    }
    // With one format, no mirroring and equal widths the source columns follow one another from
    // cols[0], so a whole row is one memcpy.
    const bool straight = sameFormat && !mirrorX && sw == dw;
    for (int y = d.top; y < d.bottom; ++y) {
        int sy = static_cast<int>((static_cast<int64_t>(y - dst.top) * sh) / dh);
        sy = mirrorY ? s.bottom - 1 - sy : s.top + sy;
        const uint8_t* srow = src.m_pixels.get() + static_cast<size_t>(sy) * src.m_pitch;
        uint8_t* drow = m_pixels.get() + static_cast<size_t>(y) * m_pitch;
        if (straight) {
            std::memcpy(drow + d.left * dbpp, srow + cols[0] * sbpp, static_cast<size_t>(d.Width()) * dbpp);
            continue;
        }
        const int* col = cols.data();
        const int n = d.Width();
        // Same format but scaled or mirrored: pixels copied one by one as 4 or 2 bytes; only a
        // format change goes through ReadRGB and WriteRGB.
        if (sameFormat && dbpp == 4) {
            uint8_t* dp = drow + d.left * 4;
            for (int i = 0; i < n; ++i) std::memcpy(dp + 4 * i, srow + col[i] * 4, 4);
        } else if (sameFormat) {
            uint8_t* dp = drow + d.left * 2;
            for (int i = 0; i < n; ++i) std::memcpy(dp + 2 * i, srow + col[i] * 2, 2);
        } else {
            for (int i = 0; i < n; ++i)
                WriteRGB(drow + (d.left + i) * dbpp, m_format, ReadRGB(srow + col[i] * sbpp, src.m_format));
        }
    }
}

std::vector<uint8_t> Surface::CopyPixels() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Rows in the copy are packed to Width() pixels, leaving out the pitch padding.
    const size_t rowBytes = static_cast<size_t>(m_width) * Bits() / 8;
    std::vector<uint8_t> out(rowBytes * static_cast<size_t>(m_height));
    for (int y = 0; y < m_height; ++y)
        std::memcpy(out.data() + rowBytes * y, m_pixels.get() + static_cast<size_t>(y) * m_pitch, rowBytes);
    return out;
}

uint32_t Surface::PixelRGB(int x, int y) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A point outside the surface reads 0, the same as black.
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return 0;
    return ReadRGB(m_pixels.get() + static_cast<size_t>(y) * m_pitch + x * (Bits() / 8), m_format);
}

}  // namespace kd::platform
