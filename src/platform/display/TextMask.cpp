/*
 * Renders caption text into a 1-bit mask with FreeType, keeping one process-wide cache under a
 * mutex: the library, the regular and bold faces, each tried once on first use, and the eight
 * masks rendered last. RenderTextMask checks its arguments, serves a matching text, height, width
 * and weight from the cache and moves it to the front, or else picks a face, renders with
 * RenderLocked and puts the result first, dropping the oldest. RenderLocked sums the advances for
 * the width, then draws the monochrome glyph bitmaps into the mask.
 */
#include "platform/display/TextMask.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "platform/libraries/FreeTypeCalls.h"

namespace kd::platform {
namespace {

// The average character width of "Arial" (font units of a 2048 em), whose metrics Liberation
// Sans shares; a requested character width scales this width to it.
constexpr double kArialAvgWidth = 904.0 / 2048.0;

// Masks rendered lately, newest first: captions repeat the same few texts frame after frame.
struct RenderedMask {
    std::u32string text;
    // All four must match for reuse; weight is kept as given, so 600 and 700 are cached apart
    // though they use one face.
    int height, width, weight;
    TextMask mask;
};
constexpr size_t kRenderedMasks = 8;

struct FontCache {
    std::mutex mutex;
    std::vector<RenderedMask> rendered;
    FT_Library library = nullptr;
    FT_Face faces[2] = {nullptr, nullptr};
    // Set once a face's load has been tried, so a missing font is not looked for again.
    bool tried[2] = {false, false};

    ~FontCache() {
        // Faces are released before the library that holds them.
        for (FT_Face f : faces)
            if (f) FT_Done_Face(f);
        if (library) FT_Done_FreeType(library);
    }

    FT_Face Face(bool bold) {
        int i = bold ? 1 : 0;
        if (!tried[i]) {
            tried[i] = true;
            // Initialised once; after a failure library stays null and a later face request tries
            // again.
            if (!library && FT_Init_FreeType(&library) != 0) library = nullptr;
            if (library && FT_New_Face(library, FontPath(bold).c_str(), 0, &faces[i]) != 0) faces[i] = nullptr;
            // A bold face that failed to load falls back to the regular one, loading it now if it
            // was not yet tried.
            if (!faces[i] && bold) return Face(false);  // regular face, if only that is there
        }
        // On later calls too, bold without its own face gets the regular face, which may itself be
        // null.
        if (!faces[i] && bold) return faces[0];
        return faces[i];
    }
};

FontCache& Cache() {
    // Constructed on first use; the language makes that construction safe across threads.
    static FontCache cache;
    return cache;
}

// Renders the mask with the face, under the cache's lock.
bool RenderLocked(FT_Face face, const std::u32string& text, int height, int width, TextMask* mask) {
    const double upem = face->units_per_EM;
    double ascender = face->ascender, descender = -face->descender;
    double avgWidth = kArialAvgWidth * upem;
    // With an OS/2 table the Windows ascent and descent replace the face's own, setting the cell
    // height.
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
        ascender = os2->usWinAscent;
        descender = os2->usWinDescent;
    }
    // Pixels per em so that ascent plus descent fill height: with ascent plus descent of 2304
    // units and 2048 units per em, a height of 18 gives 16.
    const double vppem = height * upem / (ascender + descender);
    // A given width makes the average character width pixels wide, width / kArialAvgWidth pixels
    // per em; 0 keeps the face's proportions.
    const double hppem = width > 0 ? width / avgWidth * upem : vppem;
    // Sizes are in 26.6 fixed point; at 72 dpi points equal pixels.
    if (FT_Set_Char_Size(face, static_cast<FT_F26Dot6>(std::lround(hppem * 64)),
                         static_cast<FT_F26Dot6>(std::lround(vppem * 64)), 72, 72) != 0)
        return false;
    const int baseline = static_cast<int>(std::lround(ascender * vppem / upem));
    const int32_t loadFlags = FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME;

    // First pass: the advances give the width.
    int total = 0;
    for (char32_t c : text) {
        if (FT_Load_Char(face, c, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) != 0) continue;
        // Advance rounded from 26.6 to whole pixels: 608 (9.5 pixels) gives 10. A character that
        // fails to load adds nothing here and is skipped again when drawing.
        total += static_cast<int>((face->glyph->advance.x + 32) >> 6);
    }
    mask->width = total;
    mask->height = height;
    mask->stride = MaskStride(total);
    mask->bits.assign(static_cast<size_t>(mask->stride) * static_cast<size_t>(height), 0xFF);
    // An empty text, or one whose glyphs all failed, gives a 0-wide mask and still counts as
    // success.
    if (total == 0) return true;

    int pen = 0;
    for (char32_t c : text) {
        if (FT_Load_Char(face, c, loadFlags) != 0) continue;
        const FT_GlyphSlot g = face->glyph;
        const FT_Bitmap& bm = g->bitmap;
        // Only monochrome bitmaps are drawn; a glyph in another mode still moves the pen.
        if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
            for (unsigned row = 0; row < bm.rows; ++row) {
                const int y = baseline - g->bitmap_top + static_cast<int>(row);
                if (y < 0 || y >= height) continue;
                const uint8_t* src = bm.buffer + static_cast<ptrdiff_t>(row) * bm.pitch;
                // Rows are stored bottom-up: cell row y goes to mask row height - 1 - y.
                uint8_t* dst = mask->bits.data() + static_cast<size_t>(height - 1 - y) * mask->stride;
                for (unsigned col = 0; col < bm.width; ++col) {
                    if (!(src[col >> 3] & (0x80 >> (col & 7)))) continue;
                    const int x = pen + g->bitmap_left + static_cast<int>(col);
                    // Glyph pixels outside the cell are dropped.
                    if (x < 0 || x >= total) continue;
                    dst[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
                }
            }
        }
        pen += static_cast<int>((g->advance.x + 32) >> 6);
    }
    return true;
}

}  // namespace

std::string FontPath(bool bold) {
    std::string dir = "/usr/share/fonts/truetype/liberation";
    // A set, non-empty KDPLAY_FONT_DIR replaces the system folder.
    if (const char* env = std::getenv("KDPLAY_FONT_DIR"); env && *env) dir = env;
    return dir + (bold ? "/LiberationSans-Bold.ttf" : "/LiberationSans-Regular.ttf");
}

bool RenderTextMask(const std::u32string& text, int height, int width, int weight, TextMask* mask) {
    *mask = TextMask{};
    if (height <= 0 || height > 1024 || width < 0 || width > 1024) return false;
    FontCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    auto& rendered = cache.rendered;
    for (auto it = rendered.begin(); it != rendered.end(); ++it) {
        if (it->text == text && it->height == height && it->width == width && it->weight == weight) {
            *mask = it->mask;
            // Moves the hit to the front, keeping the others in their order.
            std::rotate(rendered.begin(), it, it + 1);
            return true;
        }
    }
    FT_Face face = cache.Face(weight >= 600);
    if (!face) return false;
    // A failed render is not cached.
    if (!RenderLocked(face, text, height, width, mask)) return false;
    // The least recently used mask makes room once kRenderedMasks are held.
    if (rendered.size() == kRenderedMasks) rendered.pop_back();
    rendered.insert(rendered.begin(), RenderedMask{text, height, width, weight, *mask});
    return true;
}

}  // namespace kd::platform
