#pragma once
// A looping sound buffer in place of the platform's secondary sound buffer: PCM memory that a
// writer fills through Lock/Unlock (up to two regions when the span wraps) while the device
// plays it in a loop, with a play cursor, play and stop, volume in hundredths of a decibel and
// notification positions. It plays through SDL2 audio; when no sound device opens (a headless
// machine, CI, or KDPLAY_SOUND=silent in the environment), a silent device still consumes the
// buffer at the real sample rate, so that cursors, timing and latency behave the same (its time
// is the process's tick source, platform/system/TickSource.h).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/system/ZeroedBytes.h"

namespace kd::platform {

struct WaveFormat {
    uint16_t channels = 1;
    uint32_t sampleRate = 8080;
    uint16_t bitsPerSample = 16;  // 8 (unsigned) or 16 (signed little-endian)

    uint32_t BlockAlign() const { return channels * bitsPerSample / 8u; }
    // The byte value of silence.
    uint8_t SilenceByte() const { return bitsPerSample == 8 ? 0x80 : 0; }
};

// Outcomes of buffer creation and locking (the callers trace them).
enum class SoundResult { Ok, InvalidParam, BadFormat, OutOfMemory, Uninitialized, BufferLost };

// Auto-reset event named in notification positions.
class SoundEvent {
public:
    void Set();
    // Waits at most ms milliseconds for the event and resets it; true when it was set.
    bool Wait(uint32_t ms);

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_set = false;
};

class SoundBuffer;

class SoundDevice {
public:
    // Opens the sound output: SDL2 audio, or the silent device when that cannot open or when
    // silentOnly is set. Never fails.
    static std::shared_ptr<SoundDevice> Create(bool silentOnly = false);
    ~SoundDevice();

    bool IsSilent() const { return m_silent; }
    const std::string& Name() const { return m_name; }

    SoundResult CreateBuffer(const WaveFormat& format, uint32_t bytes, std::unique_ptr<SoundBuffer>* buffer);

private:
    SoundDevice(bool silent, std::string name) : m_silent(silent), m_name(std::move(name)) {}
    std::weak_ptr<SoundDevice> m_self;
    bool m_silent;
    std::string m_name;
};

class SoundBuffer {
public:
    ~SoundBuffer();
    SoundBuffer(const SoundBuffer&) = delete;
    SoundBuffer& operator=(const SoundBuffer&) = delete;

    uint32_t Size() const { return m_size; }
    const WaveFormat& Format() const { return m_format; }
    bool IsSilent() const { return m_silent; }

    // Locks bytes at offset (wrapping at the end): region 1 and, when the span wraps, region 2.
    // The buffer stays locked (and the player waits) until Unlock.
    SoundResult Lock(uint32_t offset, uint32_t bytes, uint8_t** p1, uint32_t* n1, uint8_t** p2, uint32_t* n2);
    void Unlock();

    // Play cursor (the next byte to be played) and write cursor (the first byte that is safe
    // to write, a little ahead of the player). A silent buffer's cursor is where the tick
    // source's time puts it at the call, however late its pacer thread runs.
    bool GetCurrentPosition(uint32_t* play, uint32_t* write);
    bool SetCurrentPosition(uint32_t offset);
    bool Play(bool looping);
    bool Stop();
    bool IsPlaying() const { return m_playing.load(); }
    // Hundredths of a decibel, -10000 (silent) to 0 (full).
    bool SetVolume(int32_t volume);
    int32_t Volume() const { return m_volume.load(); }
    bool SetNotificationPositions(const std::vector<std::pair<uint32_t, SoundEvent*>>& positions);
    bool Restore() { return true; }  // the buffer is never lost

    // Bytes played since the buffer was made (for measurements).
    uint64_t BytesPlayed() const { return m_played.load(); }

private:
    friend class SoundDevice;
    SoundBuffer(std::shared_ptr<SoundDevice> device, const WaveFormat& format, uint32_t bytes);
    bool OpenOutput();
    // Moves the play cursor by count bytes, copying them to out (when given) with the volume.
    void Consume(uint8_t* out, uint32_t count);
    static void AudioCallback(void* self, uint8_t* stream, int len);
    void PacerLoop();
    void StopPacer();
    // A silent buffer plays the frames due since Play by the tick source's time.
    void PlaySilentFramesDue();

    std::shared_ptr<SoundDevice> m_device;
    WaveFormat m_format;
    bool m_silent;
    ZeroedBytes m_data;
    uint32_t m_size;

    mutable std::mutex m_mutex;  // guards the data, the cursor and the notifications
    uint32_t m_playPos = 0;
    bool m_looping = false;
    std::vector<std::pair<uint32_t, SoundEvent*>> m_notify;
    std::atomic<bool> m_playing{false};
    std::atomic<int32_t> m_volume{0};
    std::atomic<uint64_t> m_played{0};
    uint32_t m_sdlDevice = 0;
    uint32_t m_chunkBytes = 0;

    // The silent device's pacer thread; it moves the cursor by the tick source's time.
    std::thread m_pacer;
    std::atomic<bool> m_pacerStop{false};
    std::mutex m_paceMutex;         // guards the two below; taken before m_mutex
    uint64_t m_paceStart = 0;       // the tick of Play
    uint64_t m_paceFramesDone = 0;  // frames played since then
};

}  // namespace kd::platform
