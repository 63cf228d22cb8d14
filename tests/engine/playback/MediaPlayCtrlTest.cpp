#include "engine/playback/MediaPlayCtrl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "engine/output/CVideoCtx.h"
#include "engine/playback/CABuffer2.h"
#include "engine/playback/CVBuffer2.h"
#include "fixtures/TestJpegs.h"
#include "platform/display/Presenter.h"

namespace kd {
namespace {

struct Owner : ChannelOwner {
    bool Post(platform::Notification) override { return true; }
    platform::SendResult SendMessage(uint32_t, int64_t, const platform::StopTest&) override {
        return platform::SendResult::Handled;
    }
    int SpeedCode() const override { return 1; }
    const void* SoundWindow() const override { return nullptr; }
};

// The channel's frame hand-over, called as its output thread calls it.
class Channel : public MediaPlayCtrl {
public:
    using MediaPlayCtrl::MediaPlayCtrl;
    using MediaPlayCtrl::OnVideoFrame;
};

// A JPEG picture of one colour, padded behind its end to size bytes (decoders stop at its end).
std::vector<uint8_t> Frame(const char* colour, size_t size) {
    std::vector<uint8_t> jpeg =
        test::FfmpegJpeg(std::string("color=c=") + colour + ":size=320x240", "-pix_fmt yuvj422p");
    EXPECT_FALSE(jpeg.empty());
    jpeg.resize(size, 0);
    return jpeg;
}

// Each frame is copied once, into the queue memory, and the video context draws it from there
// until the next frame reaches it: a frame is never copied over the one shown. A frame running
// past the wrap point sends the next to the start of the memory, where it would cover this one;
// it goes behind it instead, so a repaint in between still shows the frame shown.
TEST(MediaPlayCtrl, AFrameIsNeverCopiedOverTheFrameShown) {
    setenv("KDPLAY_SOUND", "silent", 1);
    VideoContextOwner videoOwner;
    platform::MemoryPresenter window(320, 240);
    CVideoCtx video(&videoOwner);
    ASSERT_TRUE(video.InitDevice(&window));
    CVBuffer2 videoQueue;
    CABuffer2 audioQueue;
    ASSERT_TRUE(videoQueue.Alloc(CVBuffer2::kDataBytes, 262144, true));
    ASSERT_TRUE(audioQueue.Alloc(CABuffer2::kDataBytes, 262144, true));
    Owner owner;
    Channel channel(&owner, 0, nullptr);
    channel.SetMainChannel(false);
    channel.SetVideoCtx(&video);
    channel.SetBuffers(&videoQueue, &audioQueue);

    const auto shows = [&window] { return window.Snapshot()->PixelRGB(160, 120) & 0xFF; };
    std::vector<uint8_t> white = Frame("white", MediaPlayCtrl::kVideoWrapAt + 20000);
    std::vector<uint8_t> dark = Frame("black", 100000);
    int repainted = -1;
    channel.SetFrameObserver([&](const MediaPlayCtrl&, const MediaFrame&, const FrameDesc&) {
        window.Fill(0x808080);
        video.Repaint(&window);  // the frame shown so far, drawn again
        repainted = static_cast<int>(shows());
    });
    for (std::vector<uint8_t>* bytes : {&white, &dark}) {
        MediaFrame frame;
        frame.buffer = bytes->data();
        frame.dataSize = static_cast<uint32_t>(bytes->size());
        ASSERT_EQ(channel.OnVideoFrame(&frame), 0);
    }
    EXPECT_GT(repainted, 200) << "the white frame, whole, while the dark one was copied";
    EXPECT_LT(shows(), 50u) << "then the dark frame";
    channel.SetVideoCtx(nullptr);
}

}  // namespace
}  // namespace kd
