// ctest-label: threads
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/output/CVideoCtx.h"
#include "fixtures/TestJpegs.h"

using namespace kd;
using kd::platform::MemoryPresenter;
using kd::platform::Rect;
using kd::test::FfmpegJpeg;
using kd::test::MagickJpeg;

namespace {

// One JPEG picture of a uniform colour (or of the test pattern) made by the ffmpeg command.
std::vector<uint8_t> Picture(const std::string& source, int w, int h, const std::string& pixFmt = "yuvj422p") {
    static std::map<std::string, std::vector<uint8_t>> cache;
    std::string key = source + std::to_string(w) + "x" + std::to_string(h) + pixFmt;
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    std::vector<uint8_t> bytes =
        FfmpegJpeg(source + ":size=" + std::to_string(w) + "x" + std::to_string(h), "-pix_fmt " + pixFmt);
    EXPECT_FALSE(bytes.empty()) << key;
    cache[key] = bytes;
    return bytes;
}

FrameDesc Desc(std::vector<uint8_t>& data, int speedCode = 1, int tag = kGpsTagNone) {
    FrameDesc d{};
    d.data = data.data();
    d.size = static_cast<uint32_t>(data.size());
    d.frameType = kFrameTypeMjpeg;
    d.speedCode = speedCode;
    d.gpsTag = tag;
    d.time = 1452081600;
    return d;
}

struct Owner : VideoContextOwner {
    std::vector<std::pair<uint32_t, intptr_t>> posts;
    std::vector<int> requests;
    void PostMessage(uint32_t m, intptr_t l) override { posts.emplace_back(m, l); }
    void OnVideoFrame(platform::Surface*, const FrameDesc&, int, int, int, int request) override {
        requests.push_back(request);
    }
};

bool Bright(uint32_t rgb) { return ((rgb >> 16) & 0xFF) > 200 && ((rgb >> 8) & 0xFF) > 200 && (rgb & 0xFF) > 200; }

// The bounding box of the white pixels a window shows (empty when none).
Rect WhiteBox(const MemoryPresenter& p) {
    auto s = p.Snapshot();
    Rect box{s->Width(), s->Height(), 0, 0};
    for (int y = 0; y < s->Height(); ++y)
        for (int x = 0; x < s->Width(); ++x)
            if (Bright(s->PixelRGB(x, y))) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
    return box.Empty() ? Rect{} : box;
}

}  // namespace

TEST(CVideoCtxTest, LetterboxesA1280x720FrameInAn800x600Window) {
    Owner owner;
    MemoryPresenter window(800, 600);
    CVideoCtx ctx(&owner);
    ASSERT_TRUE(ctx.InitDevice(&window));
    std::vector<uint8_t> frame = Picture("color=c=0x808080", 1280, 720);
    ASSERT_EQ(ctx.RenderFrame(Desc(frame)), 0);
    EXPECT_EQ(ctx.ScaledWidth(), 800);
    EXPECT_EQ(ctx.ScaledHeight(), 450);
    EXPECT_EQ(owner.surfaceWidth.load(), 1280);
    auto shown = window.Snapshot();
    for (int y : {0, 74, 525, 599}) EXPECT_EQ(shown->PixelRGB(400, y), 0u) << y;
    for (int y : {75, 300, 524})
        for (int x : {0, 400, 799})
            EXPECT_NEAR(static_cast<int>(shown->PixelRGB(x, y) & 0xFF), 0x80, 3) << x << "," << y;
    // One to one in a 1000 x 450 window: bars of 100 at the sides.
    MemoryPresenter wide(1000, 450);
    CVideoCtx ctx2(&owner);
    ASSERT_TRUE(ctx2.InitDevice(&wide));
    ASSERT_EQ(ctx2.RenderFrame(Desc(frame)), 0);
    shown = wide.Snapshot();
    EXPECT_EQ(shown->PixelRGB(99, 200), 0u);
    EXPECT_NE(shown->PixelRGB(100, 200), 0u);
    EXPECT_NE(shown->PixelRGB(899, 200), 0u);
    EXPECT_EQ(shown->PixelRGB(900, 200), 0u);
}

TEST(CVideoCtxTest, EachFrameShowsItsOwnPictureAndASmallerOneLeavesNothingBehind) {
    // The hook reads the off-screen surface: inside the scaled area and outside it.
    struct Probe : Owner {
        std::vector<uint32_t> inside, outside;
        void OnVideoFrame(platform::Surface* s, const FrameDesc& f, int a, int b, int c, int r) override {
            Owner::OnVideoFrame(s, f, a, b, c, r);
            inside.push_back(s->PixelRGB(300, 200));
            outside.push_back(s->PixelRGB(1000, 600));
        }
    } owner;
    MemoryPresenter window(1280, 720);
    CVideoCtx ctx(&owner);
    ASSERT_TRUE(ctx.InitDevice(&window));
    std::vector<uint8_t> white = Picture("color=c=0xffffff", 1280, 720);
    std::vector<uint8_t> dark = Picture("color=c=0x303030", 1280, 720);
    for (auto* frame : {&white, &dark, &white}) ASSERT_EQ(ctx.RenderFrame(Desc(*frame)), 0);
    window.SetClientRect(Rect{0, 0, 800, 600});  // the scaler is set up again: 800 x 450
    ASSERT_EQ(ctx.RenderFrame(Desc(dark)), 0);
    ASSERT_EQ(owner.inside.size(), 4u);
    EXPECT_TRUE(Bright(owner.inside[0]) && !Bright(owner.inside[1]) && Bright(owner.inside[2]) &&
                !Bright(owner.inside[3]));
    EXPECT_TRUE(Bright(owner.outside[2])) << "the full-size picture reached (1000, 600)";
    EXPECT_EQ(owner.outside[3], 0u) << "cleared when the picture became smaller";
}

TEST(CVideoCtxTest, SpeedLabelStandsWhereTheFlipPutsIt) {
    std::vector<uint8_t> frame = Picture("color=c=0x202020", 1280, 720);
    struct Case {
        int speed, flip;
        bool label;
    } cases[] = {{1, 0, false}, {2, 0, true}, {7, 0, true}, {2, 1, true}};
    for (const Case& k : cases) {
        Owner owner;
        owner.flipMode[0] = k.flip;  // channel 1's setting
        MemoryPresenter window(1280, 720);
        CVideoCtx ctx(&owner, 1);
        ASSERT_TRUE(ctx.InitDevice(&window));
        ASSERT_EQ(ctx.RenderFrame(Desc(frame, k.speed)), 0);
        Rect box = WhiteBox(window);
        if (!k.label) {
            EXPECT_TRUE(box.Empty());
            continue;
        }
        ASSERT_FALSE(box.Empty()) << k.speed;
        // Unflipped at (width - 150, 50); flipped at (67, height - 120) turned by 180 degrees,
        // which the rotated blit brings back to the top-right corner.
        if (k.flip == 0) {
            EXPECT_GE(box.left, 1130);
            EXPECT_GE(box.top, 50);
            EXPECT_LE(box.bottom, 50 + 70);
        } else {
            EXPECT_LE(box.right, 1280 - 67);
            EXPECT_GE(box.top, 50);
            EXPECT_LE(box.bottom, 120);
            EXPECT_GE(box.left, 1280 - 67 - 150);
        }
    }
}

// The mean difference of two pictures, over their red, green and blue.
double MeanDifference(const std::unique_ptr<platform::Surface>& x, const std::unique_ptr<platform::Surface>& y) {
    double total = 0;
    for (int j = 0; j < x->Height(); ++j)
        for (int i = 0; i < x->Width(); ++i)
            for (int shift : {0, 8, 16})
                total += std::abs(static_cast<int>((x->PixelRGB(i, j) >> shift) & 0xFF) -
                                  static_cast<int>((y->PixelRGB(i, j) >> shift) & 0xFF));
    return total / (3.0 * x->Width() * x->Height());
}

TEST(CVideoCtxTest, APictureShownSmallLooksTheSameDecodedReducedAndKeepsItsCaptions) {
    std::vector<uint8_t> detail = Picture("testsrc2=rate=1", 1280, 720);
    std::vector<uint8_t> dark = Picture("color=c=0x202020", 1280, 720);
    Owner owner;
    MemoryPresenter window(320, 240);
    CVideoCtx ctx(&owner);
    ASSERT_TRUE(ctx.InitDevice(&window));
    // The first frame decodes whole (nothing is set up yet), the next ones at a quarter.
    ASSERT_EQ(ctx.RenderFrame(Desc(detail)), 0);
    const auto first = window.Snapshot();
    for (int i = 0; i < 2; ++i) ASSERT_EQ(ctx.RenderFrame(Desc(detail)), 0);
    EXPECT_LT(MeanDifference(window.Snapshot(), first), 2.0);
    EXPECT_EQ(owner.surfaceWidth.load(), 1280);
    // A speed label is drawn at the picture's own size: those frames decode whole.
    ASSERT_EQ(ctx.RenderFrame(Desc(dark)), 0);
    ASSERT_EQ(ctx.RenderFrame(Desc(dark, 3)), 0);
    EXPECT_FALSE(WhiteBox(window).Empty());
    ASSERT_EQ(ctx.RenderFrame(Desc(dark)), 0);
    EXPECT_TRUE(WhiteBox(window).Empty());
    // A frame of another size, and then the window made larger, show as they do in a window
    // that was never reduced: the reduction was for the size and the window set up before.
    std::vector<uint8_t> rear = Picture("testsrc2=rate=1", 640, 480);
    const auto asFresh = [&](std::vector<uint8_t>& frame, int w, int h) {
        MemoryPresenter other(w, h);
        CVideoCtx fresh(&owner);
        EXPECT_TRUE(fresh.InitDevice(&other));
        EXPECT_EQ(fresh.RenderFrame(Desc(frame)), 0);
        return other.Snapshot();
    };
    for (int i = 0; i < 2; ++i) ASSERT_EQ(ctx.RenderFrame(Desc(detail)), 0);
    ASSERT_EQ(ctx.RenderFrame(Desc(rear)), 0);
    EXPECT_EQ(MeanDifference(window.Snapshot(), asFresh(rear, 320, 240)), 0.0);
    window.SetClientRect(Rect{0, 0, 1280, 720});
    ASSERT_EQ(ctx.RenderFrame(Desc(detail)), 0);
    EXPECT_EQ(MeanDifference(window.Snapshot(), asFresh(detail, 1280, 720)), 0.0);
}

TEST(CVideoCtxTest, RepaintStampsTheHeldPictureAtTheSpeedOfNow) {
    std::vector<uint8_t> frame = Picture("color=c=0x202020", 1280, 720);
    Owner owner;
    MemoryPresenter window(1280, 720);
    CVideoCtx ctx(&owner);
    ASSERT_TRUE(ctx.InitDevice(&window));
    owner.speedCode = 4;
    ASSERT_EQ(ctx.RenderFrame(Desc(frame, 4)), 0);
    ASSERT_FALSE(WhiteBox(window).Empty());  // played at four times: the label
    owner.speedCode = 1;                     // paused, back at normal speed
    ctx.Repaint(&window);
    EXPECT_TRUE(WhiteBox(window).Empty());
    owner.speedCode = 3;
    ctx.Repaint(&window);
    EXPECT_FALSE(WhiteBox(window).Empty());
}

TEST(CVideoCtxTest, HalfHeightFrameCarriesItsDateAtEverySpeed) {
    std::vector<uint8_t> frame = Picture("color=c=0x202020", 720, 240);
    for (int speed : {1, 3}) {
        Owner owner;
        MemoryPresenter window(720, 480);
        CVideoCtx ctx(&owner);
        ASSERT_TRUE(ctx.InitDevice(&window));
        ASSERT_EQ(ctx.RenderFrame(Desc(frame, speed)), 0);
        // Shown stretched to 720 x 480: the date at (430, 223) of the frame lands at y 446; the
        // speed label (width - 100, 10) lands in the top-right corner.
        auto shown = window.Snapshot();
        int date = 0, label = 0, elsewhere = 0, dateEnd = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 720; ++x) {
                if (!Bright(shown->PixelRGB(x, y))) continue;
                if (y >= 446 && x >= 430) ++date, dateEnd = std::max(dateEnd, x);
                else if (y >= 20 && y < 140 && x >= 620) ++label;
                else ++elsewhere;
            }
        EXPECT_GT(date, 100) << speed;
        // The whole date: its last digit ends inside the picture, not at its edge.
        EXPECT_GT(dateEnd, 680) << speed;
        EXPECT_LT(dateEnd, 719) << speed;
        EXPECT_EQ(label > 20, speed == 3) << label;
        EXPECT_EQ(elsewhere, 0) << speed;
    }
}

TEST(CVideoCtxTest, CaptionsOn420PicturesStayInsideTheirPlanes) {
    std::vector<uint8_t> frame = Picture("color=c=0x202020", 720, 240, "yuvj420p");
    Owner owner;
    MemoryPresenter window(720, 480);
    CVideoCtx ctx(&owner);
    ASSERT_TRUE(ctx.InitDevice(&window));
    ASSERT_EQ(ctx.RenderFrame(Desc(frame, 4)), 0);
    EXPECT_FALSE(WhiteBox(window).Empty());
}

TEST(CVideoCtxTest, FramesTheJpegLibraryLeavesToFfmpegShowToo) {
    // Grey and 4:1:1 pictures (written by ImageMagick) go to FFmpeg's decoder; the 4:2:2 frames
    // between them to libjpeg's.
    std::vector<uint8_t> grey = MagickJpeg(640, 360, "xc:#a0a0a0", "-colorspace Gray");
    std::vector<uint8_t> s411 = MagickJpeg(640, 360, "xc:#a0a0a0", "-sampling-factor 4x1");
    std::vector<uint8_t> dark = Picture("color=c=0x202020", 640, 360);
    Owner owner;
    MemoryPresenter window(640, 360);
    CVideoCtx ctx(&owner);
    ASSERT_TRUE(ctx.InitDevice(&window));
    for (auto* frame : {&dark, &grey, &dark, &s411}) {
        ASSERT_EQ(ctx.RenderFrame(Desc(*frame)), 0);
        const int expected = frame == &dark ? 0x20 : 0xa0;
        const uint32_t shown = window.Snapshot()->PixelRGB(320, 180);
        for (int shift : {0, 8, 16}) EXPECT_NEAR(static_cast<int>((shown >> shift) & 0xFF), expected, 3);
    }
}

TEST(CVideoCtxTest, FramesThatDoNotDecodeAndGpsPosts) {
    Owner owner;
    MemoryPresenter window(640, 360);
    CVideoCtx ctx(&owner);
    ASSERT_TRUE(ctx.InitDevice(&window));
    std::vector<uint8_t> empty;
    EXPECT_EQ(ctx.RenderFrame(Desc(empty)), 1);
    std::vector<uint8_t> junk(100, 0x55);
    EXPECT_EQ(ctx.RenderFrame(Desc(junk)), 1);
    EXPECT_TRUE(owner.posts.empty());  // tag 0 posts nothing

    std::vector<uint8_t> frame = Picture("color=c=0x808080", 640, 360);
    FrameDesc d = Desc(frame, 1, kGpsTagValid);
    d.latitude = 25.5;
    d.longitude = 121.25;
    d.speed = 47.36;
    d.frameIndex = 12;
    ASSERT_EQ(ctx.RenderFrame(d), 0);
    ASSERT_EQ(owner.posts.size(), 1u);
    EXPECT_EQ(owner.posts[0].first, kMsgGpsPosition);
    const auto* rec = reinterpret_cast<const _GpsValEntry*>(owner.posts[0].second);
    EXPECT_EQ(rec->valid, 1);
    EXPECT_EQ(rec->time, 12);
    EXPECT_DOUBLE_EQ(rec->latitude, 25.5);
    d.gpsTag = kGpsTagMissing;
    d.frameIndex = 30;
    ASSERT_EQ(ctx.RenderFrame(d), 0);
    ASSERT_EQ(owner.posts.size(), 2u);
    EXPECT_EQ(rec->valid, 0);
    EXPECT_EQ(rec->time, 30);               // the frame's number, without a fix too
    EXPECT_DOUBLE_EQ(rec->latitude, 25.5);  // the position keeps its values

    // No decoder for another codec: nothing is shown until an MJPEG frame comes.
    window.Fill(0);
    d.frameType = kFrameTypeH264;
    EXPECT_EQ(ctx.RenderFrame(d), 1);
    EXPECT_EQ(window.Snapshot()->PixelRGB(320, 180), 0u);
    d.frameType = kFrameTypeMjpeg;
    EXPECT_EQ(ctx.RenderFrame(d), 0);
    EXPECT_NE(window.Snapshot()->PixelRGB(320, 180), 0u);
}

// The held frame is the caller's bytes, drawn again from where they lie.
TEST(CVideoCtxTest, RepaintRendersTheHeldFrameOrPaintsBlack) {
    Owner owner;
    MemoryPresenter window(640, 360);
    CVideoCtx ctx(&owner);
    ASSERT_TRUE(ctx.InitDevice(&window));
    ctx.Repaint(&window);  // nothing held: black
    EXPECT_EQ(window.Snapshot()->PixelRGB(320, 180), 0u);
    std::vector<uint8_t> frame = Picture("color=c=0x808080", 640, 360);
    ASSERT_EQ(ctx.RenderFrame(Desc(frame)), 0);
    window.Fill(0);
    ctx.SetSnapshotRequest(2);
    ctx.Repaint(&window);
    EXPECT_NE(window.Snapshot()->PixelRGB(320, 180), 0u);
    ASSERT_EQ(owner.requests.size(), 2u);
    EXPECT_EQ(owner.requests[1], 2);  // handed on once, then cleared
    EXPECT_EQ(ctx.SnapshotRequest(), 0);

    // While another thread renders, a repaint does nothing.
    window.Fill(0);
    uint64_t before = window.Updates();
    std::thread holder([&] {
        ctx.Enter();
        std::thread other([&] { ctx.Repaint(&window); });
        other.join();
        ctx.Leave();
    });
    holder.join();
    EXPECT_EQ(window.Updates(), before);

    ctx.ClearFrame();
    EXPECT_EQ(ctx.HeldFrameSize(), 0u);
    ctx.Repaint(&window);
    EXPECT_EQ(window.Snapshot()->PixelRGB(320, 180), 0u);
}

TEST(CVideoCtxTest, ViewChangeClearsAndFlipMirrors) {
    Owner owner;
    MemoryPresenter window(600, 450);
    CVideoCtx ctx(&owner);
    ASSERT_TRUE(ctx.InitDevice(&window));
    std::vector<uint8_t> frame = Picture("color=c=0x808080", 720, 480);
    ASSERT_EQ(ctx.RenderFrame(Desc(frame)), 0);
    EXPECT_NE(window.Snapshot()->PixelRGB(300, 10), 0u);  // both channels: the whole window
    owner.channelView = 1;
    owner.resetCountdown = 1;
    ASSERT_EQ(ctx.RenderFrame(Desc(frame)), 0);
    auto shown = window.Snapshot();
    EXPECT_EQ(shown->PixelRGB(300, 10), 0u);  // cleared: bars of 25 above and below
    EXPECT_NE(shown->PixelRGB(300, 30), 0u);
    EXPECT_EQ(shown->PixelRGB(300, 430), 0u);

    // The test pattern's left and right edges swap places when mirrored.
    std::vector<uint8_t> pattern = Picture("testsrc2=r=25", 640, 480);
    MemoryPresenter plain(640, 480), mirrored(640, 480);
    Owner o1, o2;
    o2.flipMode[1] = 2;
    CVideoCtx c1(&o1), c2(&o2);
    ASSERT_TRUE(c1.InitDevice(&plain));
    ASSERT_TRUE(c2.InitDevice(&mirrored));
    ASSERT_EQ(c1.RenderFrame(Desc(pattern)), 0);
    ASSERT_EQ(c2.RenderFrame(Desc(pattern)), 0);
    auto a = plain.Snapshot(), b = mirrored.Snapshot();
    // Class 1 in a 640 x 480 window: shown 640 x 480 from (0, 0).
    int same = 0;
    for (int y = 100; y < 400; y += 37)
        for (int x = 5; x < 635; x += 41) same += a->PixelRGB(x, y) == b->PixelRGB(639 - x, y);
    EXPECT_GT(same, 100);
}

// Setting [0] turns the pictures of channel 1 and [1] those of channel 0, whatever their size: a
// channel's buttons act on the picture of their own panel.
TEST(CVideoCtxTest, EachChannelFollowsItsOwnFlipSettingAtEverySize) {
    for (const auto& [w, h] : {std::pair{640, 480}, std::pair{1280, 720}}) {
        std::vector<uint8_t> pattern = Picture("testsrc2=r=25", w, h);
        const auto shown = [&](int channel, int setting) {
            Owner owner;
            if (setting >= 0) owner.flipMode[setting] = 2;
            MemoryPresenter window(w, h);
            CVideoCtx ctx(&owner, channel);
            EXPECT_TRUE(ctx.InitDevice(&window));
            EXPECT_EQ(ctx.RenderFrame(Desc(pattern)), 0);
            return window.Snapshot();
        };
        const auto mirrored = [&](const std::unique_ptr<platform::Surface>& a,
                                  const std::unique_ptr<platform::Surface>& b) {
            int same = 0, points = 0;
            for (int y = h / 5; y < 4 * h / 5; y += 37)
                for (int x = 5; x < w - 5; x += 41, ++points) same += a->PixelRGB(x, y) == b->PixelRGB(w - 1 - x, y);
            return same > points * 3 / 4;
        };
        const struct {
            int channel, setting;
            bool mirrors;
        } cases[] = {{1, 0, true}, {1, 1, false}, {0, 1, true}, {0, 0, false}};
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << w << "x" << h << " channel " << c.channel << " setting " << c.setting);
            const auto plain = shown(c.channel, -1);
            EXPECT_EQ(mirrored(plain, shown(c.channel, c.setting)), c.mirrors);
        }
    }
}
