#pragma once
// The process-wide sound output: one looping buffer of 60 one-second blocks that plays while
// the channel output threads write one decoded chunk (IMA ADPCM to 16-bit PCM) per call. The
// writer runs a little ahead of the play cursor; when it falls behind, or gets more than half
// the buffer ahead, the output stops and the next chunk starts it again from offset 0. Both
// output threads and the windows (volume) call it, so every operation takes its lock.
#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/output/FrameDesc.h"
#include "platform/sound/SoundBuffer.h"

namespace kd {

class CAudioOut {
public:
    static constexpr uint32_t kBlockCount = 60;
    static constexpr uint32_t kMaxRate = 192000;

    // silentOnly: use the silent device even where a sound device exists (tests).
    explicit CAudioOut(bool silentOnly = false);
    ~CAudioOut();
    CAudioOut(const CAudioOut&) = delete;
    CAudioOut& operator=(const CAudioOut&) = delete;

    // The one sound output of the process.
    static CAudioOut& Instance();

    // Creates the device (once) and the buffer; whether a buffer exists.
    bool Create(const void* window = nullptr);
    // Writes one block from an audio frame; 0 accepted, -1 failure. latencyMs: milliseconds of
    // sound queued ahead of the play cursor, 0 when not measured.
    int Process(const FrameDesc& frame, int* latencyMs);
    // 0 not playing; 1 the write position is sound; -1 it is not (or the cursor is unreadable).
    int GetLatencyState();
    void Stop();
    // tagAndChannels: the wave format tag in the low 16 bits, the channel count in the high 16.
    // A format with 0 channels, bits or rate (or beyond the device's range) is refused.
    bool SetFormat(uint32_t tagAndChannels, uint32_t rate, uint32_t bits);
    bool SetVolume(int32_t volume);
    void Release();

    // Read-outs.
    uint32_t BlockSize() const;
    uint32_t WritePosition() const;
    uint32_t LapEnd() const;
    bool IsPlaying() const;
    int32_t Volume() const;
    bool HasBuffer() const;
    bool IsSilentDevice() const;
    // Bytes the buffer has played so far (0 without a buffer) and its bytes per second.
    uint64_t BytesPlayed() const;
    uint32_t BytesPerSecond() const;
    // The play cursor (false without a buffer).
    bool PlayPosition(uint32_t* position) const;
    // The buffer itself, for tests that move its play cursor (null without one).
    platform::SoundBuffer* Buffer() { return m_buffer.get(); }

private:
    bool CreateBuffer();
    void StopLocked();
    void ReleaseLocked();
    void ResetAfterCursorFailure();
    // One block: one second of m_format.
    uint32_t BlockBytes() const { return m_format.sampleRate * m_format.BlockAlign(); }
    // f() under the lock.
    template <class F>
    auto Locked(F f) const {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return f();
    }

    mutable std::recursive_mutex m_mutex;
    uint32_t m_writePos = 0;
    uint32_t m_lapEnd = 0;
    bool m_playing = false;
    int32_t m_volume = 0;
    uint16_t m_formatTag = 17;
    platform::WaveFormat m_format;  // the PCM written into the buffer
    platform::SoundEvent m_notify;
    std::unique_ptr<platform::SoundBuffer> m_buffer;
    std::shared_ptr<platform::SoundDevice> m_device;
    bool m_silentOnly;
};

}  // namespace kd
