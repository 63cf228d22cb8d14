/*
 * Plays sound buffers through SDL2, or through a silent pacer that moves the play cursor in step
 * with the tick source when SDL2 or a device is missing. SoundDevice::Create decides once whether
 * the device is silent. CreateBuffer checks the format and size, then opens one SDL audio device
 * per buffer; if that open fails, only that buffer falls back to silence. Both paths end in
 * Consume, which reads from the play position with the volume applied, wraps or stops at the end,
 * and sets the events whose positions it passes. SDL's callback thread calls Consume with output;
 * the pacer and GetCurrentPosition call it without.
 */
#include "platform/sound/SoundBuffer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/files/DebugLog.h"
#include "platform/libraries/AlsaCalls.h"
#include "platform/libraries/MediaLibraries.h"
#include "platform/libraries/Sdl2Calls.h"
#include "platform/system/TickSource.h"

namespace kd::platform {
namespace {

// Held around each SDL init, quit, open and close call in this file.
std::mutex g_sdlMutex;  // SDL's audio set-up calls are not meant to race

// 64 MiB, the most CreateBuffer accepts for one buffer.
constexpr uint32_t kMaxBufferBytes = 64u << 20;

// Volume is in hundredths of a decibel, so -2000 gives 0.1 and -600 about 0.5. Anything at -10000
// or below is muted outright.
float Gain(int32_t volume) {
    if (volume <= -10000) return 0.0f;
    if (volume >= 0) return 1.0f;
    return static_cast<float>(std::pow(10.0, volume / 2000.0));
}

// ALSA's messages (it prints them on standard error where it finds no sound card) as debug
// output, in its own form.
void AlsaError(const char* file, int line, const char* function, int err, const char* format, ...) {
    // Longer messages are cut to 399 characters by vsnprintf.
    char text[400];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // err is negated for strerror, so a negative errno value is printed as its text.
    if (err != 0) DebugOutput("ALSA lib %s:%d:(%s) %s: %s\n", file, line, function, text, std::strerror(-err));
    else DebugOutput("ALSA lib %s:%d:(%s) %s\n", file, line, function, text);
}

}  // namespace

// The flag is set under the lock, so a Wait that begins after this still sees it; one waiter is
// woken.
void SoundEvent::Set() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_set = true;
    }
    m_cv.notify_one();
}

// True when Set came within ms, including before the call. The flag is cleared either way, so each
// Set releases one Wait.
bool SoundEvent::Wait(uint32_t ms) {
    std::unique_lock<std::mutex> lock(m_mutex);
    bool got = m_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_set; });
    m_set = false;
    return got;
}

// The device keeps a weak reference to itself in m_self, so CreateBuffer can give each buffer a
// shared owner and the device outlives its buffers. A device made any other way yields
// Uninitialized buffers.
std::shared_ptr<SoundDevice> SoundDevice::Create(bool silentOnly) {
    if (const char* env = std::getenv("KDPLAY_SOUND"); env && std::strcmp(env, "silent") == 0) silentOnly = true;
    bool silent = true;
    std::string name = "silent";
    if (!silentOnly) {
        std::lock_guard<std::mutex> lock(g_sdlMutex);
        if (!MediaLibraries::Sdl2().Available()) {
            DebugOutput("SoundDevice: no SDL2, playing silently\n");
        } else {
            // Installed before SDL initialises audio, so ALSA's messages during that start already
            // go to the debug output.
            if (MediaLibraries::Alsa().Available()) snd_lib_error_set_handler(&AlsaError);
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
                silent = false;
                const char* driver = SDL_GetCurrentAudioDriver();
                name = std::string("sdl:") + (driver ? driver : "?");
            } else {
                DebugOutput("SoundDevice: no sound device (%s), playing silently\n", SDL_GetError());
            }
        }
    }
    std::shared_ptr<SoundDevice> device(new SoundDevice(silent, name));
    device->m_self = device;
    return device;
}

SoundDevice::~SoundDevice() {
    if (!m_silent) {
        std::lock_guard<std::mutex> lock(g_sdlMutex);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

SoundResult SoundDevice::CreateBuffer(const WaveFormat& format, uint32_t bytes, std::unique_ptr<SoundBuffer>* buffer) {
    buffer->reset();
    if (format.channels < 1 || format.channels > 2 || format.sampleRate < 1000 || format.sampleRate > 192000 ||
        (format.bitsPerSample != 8 && format.bitsPerSample != 16))
        return SoundResult::BadFormat;
    // A size must be whole blocks: with a BlockAlign of 4, 4400 bytes passes and 4402 is
    // InvalidParam.
    if (bytes == 0 || bytes > kMaxBufferBytes || bytes % format.BlockAlign() != 0) return SoundResult::InvalidParam;
    auto self = m_self.lock();
    if (!self) return SoundResult::Uninitialized;
    std::unique_ptr<SoundBuffer> b(new SoundBuffer(self, format, bytes));
    if (!b->m_data) return SoundResult::OutOfMemory;
    // A device that cannot be opened makes only this buffer silent; the device and other buffers
    // keep sound.
    if (!m_silent && !b->OpenOutput()) {
        DebugOutput("SoundDevice: cannot open an SDL audio device (%s), playing silently\n", SDL_GetError());
        b->m_silent = true;
    }
    *buffer = std::move(b);
    return SoundResult::Ok;
}

SoundBuffer::SoundBuffer(std::shared_ptr<SoundDevice> device, const WaveFormat& format, uint32_t bytes)
    : m_device(std::move(device)),
      m_format(format),
      m_silent(m_device->IsSilent()),
      m_data(AllocateZeroed(bytes)),  // silence of 16-bit sound, its pages untouched till played
      m_size(bytes) {
    // Zeroed memory is already silence only when the silence byte is zero; any other silence byte
    // is written over the whole buffer.
    if (m_data && format.SilenceByte() != 0) std::memset(m_data.get(), format.SilenceByte(), bytes);
}

// Stop runs first, so the pacer is joined and the callback paused before the device goes away.
SoundBuffer::~SoundBuffer() {
    Stop();
    if (m_sdlDevice) {
        std::lock_guard<std::mutex> lock(g_sdlMutex);
        SDL_CloseAudioDevice(m_sdlDevice);
    }
}

bool SoundBuffer::OpenOutput() {
    SDL_AudioSpec want{}, have{};
    want.freq = static_cast<int>(m_format.sampleRate);
    want.format = m_format.bitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    want.channels = static_cast<uint8_t>(m_format.channels);
    want.samples = 512;
    want.callback = &SoundBuffer::AudioCallback;
    want.userdata = this;
    std::lock_guard<std::mutex> lock(g_sdlMutex);
    // The device converts nothing: the format we ask for is the one the callback gets.
    m_sdlDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (m_sdlDevice == 0) return false;
    // The write cursor leads the play cursor by this many bytes: 512 samples of 4-byte blocks give
    // 2048.
    m_chunkBytes = static_cast<uint32_t>(have.samples) * m_format.BlockAlign();
    return true;
}

// On Ok the buffer's mutex stays held until Unlock. A region that runs past the end wraps: with
// size 1000, offset 900 and 300 bytes, p1 gets 100 bytes at 900 and p2 gets 200 at 0.
SoundResult SoundBuffer::Lock(uint32_t offset, uint32_t bytes, uint8_t** p1, uint32_t* n1, uint8_t** p2, uint32_t* n2) {
    *p1 = nullptr;
    *n1 = 0;
    if (p2) *p2 = nullptr;
    if (n2) *n2 = 0;
    const uint32_t size = Size();
    // These checks come before the lock, so these failures need no Unlock.
    if (offset >= size || bytes == 0 || bytes > size) return SoundResult::InvalidParam;
    m_mutex.lock();
    *p1 = m_data.get() + offset;
    *n1 = std::min(bytes, size - offset);
    if (*n1 < bytes) {
        if (!p2 || !n2) {
            m_mutex.unlock();
            *p1 = nullptr;
            *n1 = 0;
            return SoundResult::InvalidParam;
        }
        *p2 = m_data.get();
        *n2 = bytes - *n1;
    }
    return SoundResult::Ok;
}

void SoundBuffer::Unlock() { m_mutex.unlock(); }

bool SoundBuffer::GetCurrentPosition(uint32_t* play, uint32_t* write) {
    // A silent buffer first plays the frames due by now, so the cursor is current.
    if (m_silent) PlaySilentFramesDue();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (play) *play = m_playPos;
    if (write) *write = (m_playPos + m_chunkBytes) % Size();
    return true;
}

bool SoundBuffer::SetCurrentPosition(uint32_t offset) {
    if (offset >= Size()) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Rounded down to a whole block: 1003 with blocks of 4 gives 1000.
    m_playPos = offset - offset % m_format.BlockAlign();
    return true;
}

bool SoundBuffer::Play(bool looping) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_looping = looping;
    }
    // If already playing, only the looping flag changes.
    if (m_playing.load()) return true;
    if (m_silent) {
        // The old thread must be joined before m_pacer is assigned, since assigning over a
        // joinable std::thread calls std::terminate.
        StopPacer();  // a pacer that ended at the end of a one-shot play
        {
            std::lock_guard<std::mutex> pace(m_paceMutex);
            m_paceStart = TickMs();
            m_paceFramesDone = 0;
        }
        // Set before the pacer starts, because PlaySilentFramesDue does nothing while not playing.
        m_playing.store(true);
        m_pacerStop.store(false);
        m_pacer = std::thread(&SoundBuffer::PacerLoop, this);
    } else {
        m_playing.store(true);
        SDL_PauseAudioDevice(m_sdlDevice, 0);
    }
    return true;
}

void SoundBuffer::StopPacer() {
    m_pacerStop.store(true);
    if (m_pacer.joinable()) m_pacer.join();
}

bool SoundBuffer::Stop() {
    // Cleared first, so from now on the callback writes silence.
    m_playing.store(false);
    if (m_silent) {
        StopPacer();
    } else if (m_sdlDevice) {
        SDL_PauseAudioDevice(m_sdlDevice, 1);
    }
    return true;
}

bool SoundBuffer::SetVolume(int32_t volume) {
    if (volume < -10000 || volume > 0) return false;
    m_volume.store(volume);
    return true;
}

bool SoundBuffer::SetNotificationPositions(const std::vector<std::pair<uint32_t, SoundEvent*>>& positions) {
    if (m_playing.load()) return false;  // as the platform requires: only while stopped
    for (const auto& p : positions)
        if (p.first >= Size() || !p.second) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_notify = positions;
    return true;
}

// The gain is read once per call. Each event whose position lies in a stretch read here is set,
// even when out is null.
void SoundBuffer::Consume(uint8_t* out, uint32_t count) {
    const uint32_t size = Size();
    const float gain = Gain(m_volume.load());
    const bool eightBit = m_format.bitsPerSample == 8;
    uint32_t done = 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    while (done < count) {
        const uint32_t from = m_playPos;
        const uint32_t n = std::min(count - done, size - from);
        if (out) {
            const uint8_t* src = m_data.get() + from;
            if (gain == 1.0f) {
                std::memcpy(out + done, src, n);
            } else if (eightBit) {
                for (uint32_t i = 0; i < n; ++i)
                    out[done + i] = static_cast<uint8_t>(128 + std::lround((src[i] - 128) * gain));
            } else {
                for (uint32_t i = 0; i + 1 < n; i += 2) {
                    int16_t s = static_cast<int16_t>(src[i] | (src[i + 1] << 8));
                    int16_t v = static_cast<int16_t>(std::lround(s * gain));
                    out[done + i] = static_cast<uint8_t>(v);
                    out[done + i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
                }
            }
        }
        const uint32_t to = from + n;
        for (const auto& [pos, event] : m_notify)
            if (pos >= from && pos < to) event->Set();
        m_playPos = to == size ? 0 : to;
        done += n;
        // A one-shot play stops at the end of the buffer; the rest of the output gets the silence
        // byte and the cursor stays at 0.
        if (m_playPos == 0 && !m_looping) {
            m_playing.store(false);
            if (out && done < count) std::memset(out + done, m_format.SilenceByte(), count - done);
            break;
        }
    }
    // The count of bytes played, whether or not they went to output.
    m_played.fetch_add(done);
}

void SoundBuffer::AudioCallback(void* self, uint8_t* stream, int len) {
    auto* b = static_cast<SoundBuffer*>(self);
    const uint32_t n = static_cast<uint32_t>(len);
    // While stopped or after a one-shot play ends, SDL still gets a full chunk of silence.
    if (!b->m_playing.load()) {
        std::memset(stream, b->m_format.SilenceByte(), n);
        return;
    }
    b->Consume(stream, n);
}

void SoundBuffer::PacerLoop() {
    // Every few milliseconds of the tick source the frames due are played, so the cursor moves
    // and the notifications come while nobody asks for the position.
    constexpr uint32_t kStepMs = 5;
    // The loop also ends once a one-shot play has run out, leaving a finished thread that Play or
    // Stop joins.
    while (WaitForTick(TickMs() + kStepMs, kStepMs, [this] { return m_pacerStop.load(); })) {
        PlaySilentFramesDue();
        if (!m_playing.load()) break;
    }
}

void SoundBuffer::PlaySilentFramesDue() {
    std::lock_guard<std::mutex> pace(m_paceMutex);
    if (!m_playing.load()) return;
    const uint64_t now = TickMs();
    const uint64_t ms = now > m_paceStart ? now - m_paceStart : 0;
    // Seconds and milliseconds are scaled apart: 2500 ms at 44100 Hz gives 88200 + 22050 = 110250
    // frames.
    const uint64_t due = ms / 1000 * m_format.sampleRate + ms % 1000 * m_format.sampleRate / 1000;
    if (due <= m_paceFramesDone) return;
    // A jump of the time plays at most the buffer once round.
    const uint64_t align = m_format.BlockAlign();
    // The frames not yet played are turned into bytes, at most one whole buffer.
    Consume(nullptr, static_cast<uint32_t>(std::min(due - m_paceFramesDone, Size() / align) * align));
    m_paceFramesDone = due;
}

}  // namespace kd::platform
