#pragma once
// The video context of one playback channel: turns each compressed frame into the picture in
// the channel's display window. It reports the frame's GPS record, decodes the MJPEG data,
// stamps the speed label and (on half-height frames) the date into the decoded planes, scales
// the picture (bicubic, never up) straight into the locked off-screen surface, lets the owner
// serve a pending snapshot request on that surface and blits it into the window. It holds the
// last frame's descriptor so that the window can be repainted: the frame's bytes are not copied,
// the caller keeps them where they are until it hands the next frame or ClearFrame (the channel
// copies each frame once, into its queue memory). All work runs on the callers' threads (its own thread is never started); one critical section guards the decoder, the
// scaler, the surfaces and the held frame.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/output/CDDraw7Ctx.h"
#include "engine/output/FFCodec.h"
#include "engine/output/FrameDesc.h"
#include "engine/output/JpegPlaneDecoder.h"
#include "engine/output/VideoContextOwner.h"
#include "platform/display/Presenter.h"
#include "storage/threads/CCritSecs.h"
#include "storage/threads/CMyThread.h"

struct SwsContext;

namespace kd {

class CVideoCtx : public CMyThread, public CDDraw7Ctx, public CCritSecs {
public:
    // Frames above this many bytes are not decoded.
    static constexpr uint32_t kMaxFrameBytes = 8u << 20;

    // channel: the engine's channel (0 or 1) whose pictures it shows; it picks the owner's flip
    // setting.
    explicit CVideoCtx(VideoContextOwner* owner, int channel = 0);
    ~CVideoCtx() override;

    void Stop(uint32_t ms) override;
    // Stores a and b, sets up the device on the window and starts the (empty) thread.
    bool Open(platform::Presenter* window, int a, int b);

    // Device set-up for the channel's window (the user-interface thread); the decoder opens with
    // the first frame.
    bool InitDevice(platform::Presenter* window);
    // 0 shown; 1 the frame did not decode or its surface or scaler set-up failed. The frame is
    // held: its bytes must stay as they are until the next frame or ClearFrame.
    int RenderFrame(const FrameDesc& frame);
    // Renders the held frame again, or paints the window (dc) black without one. Does nothing
    // while another thread is rendering.
    void Repaint(platform::Presenter* dc);
    // Forgets the held frame.
    void ClearFrame();
    // Reopens the decoder for another codec (8 = MJPEG, the only one present).
    bool Init_FFM_Codec(int codecId);
    // The device set-up: output on the window and a screen-sized off-screen surface.
    bool CreateDirectDraw(platform::Presenter* window);

    // Arms a snapshot request for the next rendered frame (0 clears it).
    void SetSnapshotRequest(int request) { m_snapshotRequest.store(request); }
    int SnapshotRequest() const { return m_snapshotRequest.load(); }

    // The snapshot writers: the frame behind the fixed JPEG header / the frame unchanged.
    static bool SaveJPEG(const uint8_t* data, uint32_t size, const std::string& path);
    static bool SaveJPEG2(const uint8_t* data, uint32_t size, const std::string& path);

    // Read-outs for the owner and tests.
    int ScaledWidth() const { return m_scaledWidth; }
    int ScaledHeight() const { return m_scaledHeight; }
    uint32_t HeldFrameSize() const { return m_held.size; }
    const platform::Rect& SourceRect() const { return m_sourceRect; }
    const _GpsValEntry& GpsRecord() const { return m_gps; }

protected:
    uint32_t ThreadProc() override { return 0; }

private:
    // Sets the decoder up for the codec: for MJPEG with libjpeg there, only marked; otherwise
    // FFmpeg's decoder is opened (OpenFFmpegDecoder). False when the codec has no decoder.
    bool OpenDecoder(int codecId, const char* who);
    bool OpenFFmpegDecoder(const char* who);
    bool HasDecoder() const;
    void CloseDecoder();
    void FreeScaler();
    bool ProcMJPEGVop2(const FrameDesc& frame, int* width, int* height);
    bool Init_FFM_Buf(int width, int height);
    // Fills what the scaler has drawn black: the rest of the surface is black already.
    void ClearDrawnArea();
    void StampCaptions(const FrameDesc& frame, int width, int height);
    // Whether StampCaptions draws into a picture of the class: the date of a field picture, the
    // label of a speed other than normal.
    static bool HasCaptions(const FrameDesc& frame, FrameClass frameClass);
    static bool HasSpeedLabel(int speedCode) { return speedCode >= 2 && speedCode <= 9; }
    // The owner's flip setting of this channel's pictures (0 without an owner).
    int FlipSetting() const;
    // How many times smaller (1, 2, 4 or 8) each way the frame's picture may be decoded: while
    // its planes stay at least the size the scaler makes of them, for a picture of the size the
    // scaler was set up for (the decoder checks the frame's), in the window it was set up in,
    // and without captions (drawn at the picture's own size). 1 until a set-up exists.
    JpegPlaneDecoder::Reduction DecodeReduction(const FrameDesc& frame) const;

    VideoContextOwner* m_owner;
    const int m_channel;
    int m_surfaceWidth = 1280;
    int m_surfaceHeight = 720;
    CDDS7Ctx m_offscreen;
    FrameClass m_frameClassNow = FrameClass::kOther;
    // Frames decode to planes through libjpeg where it takes them, through FFmpeg otherwise
    // (and only while a decoder is set up for the codec: HasDecoder). For MJPEG the FFmpeg
    // decoder opens at the first frame libjpeg does not take (m_ffmpegDeferred until then).
    JpegPlaneDecoder m_planeDecoder;
    FFDecoder m_decoder;
    bool m_ffmpegDeferred = false;
    AVFrame* m_decoded = nullptr;  // the picture of the last frame that decoded
    // The size of the last picture either decoder saw, 0 x 0 before the first.
    int m_pictureWidth = 0;
    int m_pictureHeight = 0;
    // The scaler: for planar YUV pictures a bicubic scale of the planes into m_scaledPlanes and
    // a colour conversion at the scaled size into the surface (m_converter), which together
    // run faster than one pass; other pictures scale and convert in one pass (m_scaler alone).
    SwsContext* m_scaler = nullptr;
    SwsContext* m_converter = nullptr;
    AVFrame* m_scaledPlanes = nullptr;
    int m_scaledWidth = 0;
    int m_scaledHeight = 0;
    FrameDesc m_held{};
    // The part of the off-screen surface the scaler has drawn into since it was last black.
    platform::Rect m_drawn;
    int m_codecId = 0;
    platform::Presenter* m_windowHandle = nullptr;
    platform::Rect m_sourceRect;
    platform::Rect m_cachedWindow;
    int m_cachedWidth = 0;
    int m_cachedHeight = 0;
    int m_cachedPlaneWidth = 0;  // the decoded planes', smaller than the picture when reduced
    int m_cachedPlaneHeight = 0;
    int m_cachedFormat = -1;
    int m_cachedBits = 0;
    std::atomic<int> m_snapshotRequest{0};
    _GpsValEntry m_gps{};
    uint8_t m_wideAspect = 1;
    int m_openA = 0;
    int m_openB = 0;
};

}  // namespace kd
