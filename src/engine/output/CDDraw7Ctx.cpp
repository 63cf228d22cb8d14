/*
 * Implements the display output of one channel. It holds a once-built list with a single adapter
 * that spans the default screen size. CDDS7Ctx holds one off-screen surface, and its lock flag
 * stops Fill and a second Lock from running between Lock and Unlock. CDDraw7Ctx makes surfaces and
 * blits them into the window's presenter. Blit clears the window whenever the frame class, the
 * channel view or, in full screen, the aspect mode changes, blackens the surface outside the
 * picture, and then blits with the mirror chosen by the flip mode.
 */
#include "engine/output/CDDraw7Ctx.h"

#include <mutex>

#include "engine/output/DisplayRects.h"
#include "platform/files/DebugLog.h"

namespace kd {

using platform::DebugOutput;
using platform::Rect;

const std::vector<GUIDMI_T>& EnumerateDisplayAdapters() {
    static std::vector<GUIDMI_T> adapters;
    static std::once_flag once;
    // call_once fills the list exactly once, even when several channels enumerate at the same
    // time; every later call returns the same vector.
    std::call_once(once, [] {
        int w = 0, h = 0;
        platform::DefaultScreenSize(&w, &h);
        GUIDMI_T a;
        a.monitor = Rect{0, 0, w, h};
        a.work = a.monitor;
        a.flags = 1;
        DebugOutput("detect video adapter: <%s> - <%s>: %d %d %d %d\n", "Primary Display Driver", "display",
                    a.monitor.left, a.monitor.right, a.monitor.top, a.monitor.bottom);
        adapters.push_back(a);
    });
    return adapters;
}

bool CDDS7Ctx::Create(CDDraw7Ctx& output, int width, int height, const platform::PixelFormat* format) {
    // Releasing first means a failed creation leaves no surface held rather than the previous one.
    Release();
    m_surface = output.CreateSurface(width, height, format);
    return m_surface != nullptr;
}

uint8_t* CDDS7Ctx::Lock(int* pitch, int* bits) {
    // A Lock while already locked fails with the no-surface values, so each successful Lock pairs
    // with exactly one Unlock.
    if (!m_surface || m_locked) {
        *pitch = 0;
        *bits = -1;
        return nullptr;
    }
    m_locked = true;
    return m_surface->Lock(pitch, bits);
}

void CDDS7Ctx::Unlock() {
    if (m_surface && m_locked) {
        m_locked = false;
        m_surface->Unlock();
    }
}

void CDDS7Ctx::Fill(uint32_t colour, const Rect* rect) {
    // Skipped while locked, so a fill never runs between Lock and Unlock.
    if (m_surface && !m_locked) m_surface->Fill(colour, rect);
}

CDDraw7Ctx::~CDDraw7Ctx() { Release(); }

bool CDDraw7Ctx::Open(platform::Presenter* window, int device) {
    Release();
    m_window = window;
    m_dest = Rect{};
    const auto& adapters = EnumerateDisplayAdapters();
    // On failure the window pointer is dropped as well, so both IsOpen and CreateSurface refuse
    // afterwards.
    if (!window || device < 0 || static_cast<size_t>(device) > adapters.size()) {
        m_window = nullptr;
        return false;
    }
    m_open = true;
    return true;
}

void CDDraw7Ctx::Release() {
    m_open = false;
    m_window = nullptr;
}

std::unique_ptr<platform::Surface> CDDraw7Ctx::CreateSurface(int width, int height,
                                                             const platform::PixelFormat* format) {
    if (!m_open || !m_window) {
        DebugOutput("DirectDraw: invalid object\n");
        return nullptr;
    }
    // Each side is limited to 1..8192; for example 1920x1080 passes, while 0x600 or 10000x100 is
    // refused.
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192) {
        DebugOutput("DirectDraw: invalid parameters\n");
        return nullptr;
    }
    try {
        // Only an allocation failure is caught here; with a null format the surface takes the
        // window's format.
        auto s = std::make_unique<platform::Surface>(width, height, format ? *format : m_window->Format());
        DebugOutput("DirectDraw: create surface ok\n");
        return s;
    } catch (const std::bad_alloc&) {
        DebugOutput("DirectDraw: not enough system memory\n");
        return nullptr;
    }
}

void CDDraw7Ctx::ClearWindow() {
    if (m_window) m_window->Fill(0);
}

void CDDraw7Ctx::Blit(CDDS7Ctx& source, int aspectMode, const Rect& sourceRect, const Rect& picture,
                      FrameClass frameClass, int channelView) {
    if (!m_window) return;
    const Rect client = m_window->ClientRect();
    const int sw = m_window->ScreenWidth(), sh = m_window->ScreenHeight();
    // Each change of layout clears the window before drawing, so the borders of the previous
    // layout do not stay visible.
    if (frameClass != m_frameClass) {
        m_frameClass = frameClass;
        ClearWindow();
    }
    if (channelView != m_channelView) {
        m_channelView = channelView;
        ClearWindow();
    }
    BlitRects r = ComputeBlitRects(client, sw, sh, frameClass, channelView, aspectMode, sourceRect);
    // A change of aspect mode is recorded only in full screen; in a window it is not stored, so
    // the next full-screen blit sees it as a change and clears.
    if (r.fullScreen && aspectMode != m_aspectMode) {
        m_aspectMode = aspectMode;
        ClearWindow();
    }
    m_dest = r.dest;
    platform::Surface* s = source.Get();
    if (!s) return;
    // Blackens, on the surface itself, the parts of the source rectangle outside the picture
    // before the blit copies them.
    for (const Rect& outside : platform::PartsOutside(r.source, picture)) source.Fill(0, &outside);
    // Flip mode 1 turns the picture by 180 degrees, 2 mirrors it left-right, and any other value
    // draws it unchanged.
    platform::Mirror mirror = m_flipMode == 1   ? platform::Mirror::Rotate180
                              : m_flipMode == 2 ? platform::Mirror::LeftRight
                                                : platform::Mirror::None;
    m_window->Blit(*s, r.source, r.dest, mirror);
}

}  // namespace kd
