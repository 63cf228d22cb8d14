#pragma once
// The display output of one channel's window: the device opened on the window (its presenter
// is the primary surface, clipped to the window), the off-screen surface that receives the
// scaled picture, window clearing and the blit with its destination rectangle by frame class,
// channel view, full-screen state and aspect mode, mirrored when the display is flipped. Also
// the process-wide list of display adapters (one default adapter here).
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/display/Presenter.h"
#include "platform/display/Rect.h"
#include "platform/display/Surface.h"
#include "storage/container/FrameClass.h"

namespace kd {

// One display adapter: its id (all zero for the default display) and its monitor's area.
struct GUIDMI_T {
    uint8_t guid[16] = {};
    platform::Rect monitor;
    platform::Rect work;
    uint32_t flags = 0;  // 1: the primary monitor
};

// Fills the adapter list once (later calls keep it); returns it.
const std::vector<GUIDMI_T>& EnumerateDisplayAdapters();

class CDDraw7Ctx;

// Holder of one off-screen surface.
class CDDS7Ctx {
public:
    virtual ~CDDS7Ctx() = default;
    // Releases the held surface and makes a new one: width x height in the given format, or
    // in the window's format when format is null. True when a surface was made.
    bool Create(CDDraw7Ctx& output, int width, int height, const platform::PixelFormat* format);
    void Release() { m_surface.reset(); }
    // The surface memory, pitch and bit depth; null, 0 and -1 without a surface.
    uint8_t* Lock(int* pitch, int* bits);
    void Unlock();
    // Colour fill (0x00BBGGRR) of the whole surface, or of the part of rect inside it.
    void Fill(uint32_t colour, const platform::Rect* rect = nullptr);
    bool IsLost() const { return m_surface && m_surface->IsLost(); }
    platform::Surface* Get() const { return m_surface.get(); }

private:
    std::unique_ptr<platform::Surface> m_surface;
    bool m_locked = false;
};

class CDDraw7Ctx {
public:
    CDDraw7Ctx() = default;
    virtual ~CDDraw7Ctx();
    CDDraw7Ctx(const CDDraw7Ctx&) = delete;
    CDDraw7Ctx& operator=(const CDDraw7Ctx&) = delete;

    // Opens the output on a window with the given adapter (0 = default); false leaves nothing
    // open.
    bool Open(platform::Presenter* window, int device);
    void Release();
    bool IsOpen() const { return m_open; }
    platform::Presenter* Window() const { return m_window; }

    // A surface of width x height (the window's format when format is null); traces the outcome.
    std::unique_ptr<platform::Surface> CreateSurface(int width, int height, const platform::PixelFormat* format);
    bool RestoreAll() { return m_open; }
    // Fills the window black.
    void ClearWindow();
    // Blits the picture's part of the off-screen surface into the window. picture: what the
    // scaler drew in the surface; where the blit's source rectangle reaches beyond it (some
    // classes in narrow windows), the surface is made black there first, so that the window shows
    // black around the picture and never what else the surface holds (the scaler writes past the
    // picture's right edge).
    void Blit(CDDS7Ctx& source, int aspectMode, const platform::Rect& sourceRect, const platform::Rect& picture,
              FrameClass frameClass, int channelView);

    void SetFlipMode(int mode) { m_flipMode = mode; }
    const platform::Rect& LastDestination() const { return m_dest; }

protected:
    FrameClass m_frameClass = FrameClass::kOther;
    int m_channelView = 0;
    int m_aspectMode = 0;
    int m_flipMode = 0;
    platform::Presenter* m_window = nullptr;
    platform::Rect m_dest;
    bool m_open = false;  // the device object
};

}  // namespace kd
