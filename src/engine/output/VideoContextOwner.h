#pragma once
// What a video context needs of its owner (the controller): the display settings that the
// windows change and the output threads read, the values the video context writes back, the
// message post and the per-frame hook that serves snapshot requests. The settings are plain
// values written whole; a reader sees the old or the new one.
#include <atomic>
#include <cstdint>

#include "engine/messages/EngineMessages.h"
#include "engine/output/FrameDesc.h"

namespace kd::platform {
class Surface;
}

namespace kd {

// Engine message of a rendered frame's GPS record (lParam: the record's address).
constexpr uint32_t kMsgGpsPosition = WM_GPS_POSITION;

class VideoContextOwner {
public:
    virtual ~VideoContextOwner() = default;

    // 1 normal, 2..5 two to five times, 6..9 one half to one fifth.
    std::atomic<int> speedCode{1};
    // 0 none, 1 rotated by 180, 2 mirrored: [0] for the pictures of channel 1 (the "CH1" panel),
    // [1] for those of channel 0 (the "CH2" panel), whatever their size (FlipSettingOf).
    std::atomic<int> flipMode[2] = {0, 0};
    static constexpr int FlipSettingOf(int channel) { return channel == 1 ? 0 : 1; }
    std::atomic<int> aspectMode{1};  // 1 one to one, 2 keep ratio, 3 stretch
    std::atomic<int> viewSizeMode{0};
    std::atomic<int> channelView{0};  // 0 both, 1 channel 1 alone, 2 channel 0 alone
    std::atomic<int> displayAdapter{0};
    std::atomic<int> resetCountdown{0};  // while non-zero the scaler is set up for every frame

    // Written by the video context.
    std::atomic<int> surfaceWidth{0}, surfaceHeight{0};
    std::atomic<int> scaledWidth{0}, scaledHeight{0};
    std::atomic<int> scaledWidth2{0}, scaledHeight2{0};  // 720-wide frames

    // Posts an engine message to the notify window.
    virtual void PostMessage(uint32_t message, intptr_t lParam) {
        (void)message;
        (void)lParam;
    }
    // Called with every rendered frame on the off-screen surface (the rendering thread);
    // request: the pending snapshot request, 0 for none.
    virtual void OnVideoFrame(platform::Surface* surface, const FrameDesc& frame, int speedCode, int width, int height,
                              int request) {
        (void)surface, (void)frame, (void)speedCode, (void)width, (void)height, (void)request;
    }
};

}  // namespace kd
