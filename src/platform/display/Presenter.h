#pragma once
// The primary surface of one display window: a thread-safe front buffer that the output thread
// draws into (colour fills and blits, in screen coordinates, clipped to the window's client
// area) and that the window paints from. The window's place on the screen and the screen's size
// are part of it, since the display code works in screen coordinates. A window toolkit panel
// registers a change callback to schedule its repaint; tests and kdtool use MemoryPresenter,
// which can save what the window shows as a PNG file.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/display/Rect.h"
#include "platform/display/Surface.h"
#include "platform/output/OutputFile.h"

namespace kd::platform {

class Presenter {
public:
    // clientOnScreen: the window's client area in screen coordinates.
    Presenter(const Rect& clientOnScreen, int screenWidth, int screenHeight, PixelFormat format = PixelFormat::BGRA);
    virtual ~Presenter() = default;
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    PixelFormat Format() const { return m_format; }
    Rect ClientRect() const;  // in screen coordinates
    int ScreenWidth() const;
    int ScreenHeight() const;

    // Moves or resizes the window (the front buffer is cleared to black when its size changes).
    void SetClientRect(const Rect& clientOnScreen);
    void SetScreenSize(int width, int height);

    // Colour fill (0x00BBGGRR) of the whole client area.
    void Fill(uint32_t colour);
    // Stretched blit of srcRect of src into dstOnScreen, clipped to the client area.
    void Blit(const Surface& src, const Rect& srcRect, const Rect& dstOnScreen, Mirror mirror);

    // What the window shows now: a copy of the front buffer.
    std::unique_ptr<Surface> Snapshot() const;
    // What the window shows now, read in place: view(pixels, width, height, pitch, bits) runs
    // with the front buffer held, so a fill or blit meanwhile waits for it to return and the
    // view sees every one whole or not at all. view must not call the presenter. False (view not
    // called) while nothing has been drawn.
    using FrontView = std::function<void(const uint8_t* pixels, int width, int height, int pitch, int bits)>;
    bool ViewFront(const FrontView& view) const;
    // Number of fills and blits so far.
    uint64_t Updates() const;
    // Called (on the drawing thread, without the lock held) after every fill and blit.
    void SetChangeCallback(std::function<void()> callback);

private:
    void Changed();

    PixelFormat m_format;
    mutable std::mutex m_mutex;
    Rect m_client;
    int m_screenWidth;
    int m_screenHeight;
    std::unique_ptr<Surface> m_front;
    uint64_t m_updates = 0;
    std::function<void()> m_changed;
};

// A presenter with no window behind it, placed at the screen's top-left corner.
class MemoryPresenter : public Presenter {
public:
    MemoryPresenter(int width, int height, int screenWidth = 1920, int screenHeight = 1080,
                    PixelFormat format = PixelFormat::BGRA);
    // Saves what the window shows as an 8-bit RGB PNG file (as SavePng below).
    bool SavePng(const std::string& path, const OutputRules& rules = {}) const;
};

// The size of the screen that windows are placed on by default: 1920 x 1080.
void DefaultScreenSize(int* width, int* height);

// Writes a surface as an 8-bit RGB PNG file, made as an output under the rules (OutputFile.h:
// written whole or not at all, never over what the rules protect).
bool SavePng(const Surface& surface, const std::string& path, const OutputRules& rules = {});

}  // namespace kd::platform
