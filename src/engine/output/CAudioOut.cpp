/*
 * Shares one looping sound buffer among callers under a recursive lock. Create makes the device
 * and buffer, SetFormat rebuilds the buffer for a new PCM format, and Process writes one
 * one-second block per call at m_writePos. Process first checks the play cursor against that write
 * position and stops and rewinds when the writer has fallen behind or run more than half the
 * buffer ahead. It then writes the block and, if stopped, starts looping playback at offset 0.
 * m_lapEnd keeps where the writer last wrapped, so a cursor still on the previous lap is not taken
 * as overtaken.
 */
#include "engine/output/CAudioOut.h"

#include <cstring>

#include "engine/output/ImaAdpcmConvert.h"
#include "platform/files/DebugLog.h"

namespace kd {

using platform::DebugOutput;
using platform::SoundResult;

CAudioOut::CAudioOut(bool silentOnly) : m_silentOnly(silentOnly) {}

CAudioOut::~CAudioOut() {
    Release();
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_device.reset();
}

CAudioOut& CAudioOut::Instance() {
    // A function-local static, built on first use and destroyed at process exit.
    static CAudioOut output;
    return output;
}

bool CAudioOut::Create(const void*) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The device is made only once; a failed attempt leaves it null, so the next call tries again.
    if (!m_device) {
        m_device = platform::SoundDevice::Create(m_silentOnly);
        if (!m_device) {
            DebugOutput("DirectSound: DirectSoundCreate8 cannot create DirectSound Object!\n");
            DebugOutput("CAudioCtx: can't create DirectSound Object...\n");
            return false;
        }
    }
    if (!m_buffer) CreateBuffer();
    return m_buffer != nullptr;
}

// Callers hold the lock (Create and SetFormat); the buffer is kBlockCount blocks of one second
// each.
bool CAudioOut::CreateBuffer() {
    if (!m_device) {
        DebugOutput("DirectSound: the IDirectSound8::Initialize() method has not been called or has not been "
                    "called successfully before other methods were called\n");
        return false;
    }
    const uint32_t S = BlockBytes();
    SoundResult rc = m_device->CreateBuffer(m_format, S * kBlockCount, &m_buffer);
    switch (rc) {
    case SoundResult::Ok: DebugOutput("DirectSound: create buffer ok\n"); break;
    case SoundResult::InvalidParam:
        DebugOutput("DirectSound: an invalid parameter was passed to the returning function\n");
        break;
    case SoundResult::BadFormat: DebugOutput("DirectSound: wave format is not supported\n"); break;
    case SoundResult::OutOfMemory:
        DebugOutput("DirectSound: the DirectSound subsystem could not allocate sufficient memory to complete the "
                    "caller's request\n");
        break;
    default: DebugOutput("DirectSound: create buffer failed with 0x%08x\n", static_cast<unsigned>(rc)); break;
    }
    if (!m_buffer) return false;
    std::vector<std::pair<uint32_t, platform::SoundEvent*>> positions;
    // One point in the middle of each block, e.g. for 16000-byte blocks at 8000, 24000, 40000 and
    // so on.
    for (uint32_t i = 0; i < kBlockCount; ++i) positions.emplace_back(i * S + S / 2, &m_notify);
    if (!m_buffer->SetNotificationPositions(positions)) {
        // Without its notification points the buffer is dropped, so Process finds no buffer and
        // returns -1.
        m_buffer.reset();
        DebugOutput("DirectSound: SetNotificationPositions() failed\n");
        return false;
    }
    return true;
}

// Needs a buffer, which every caller has checked; leaving m_playing false makes Process rewind and
// start again from block 0.
void CAudioOut::ResetAfterCursorFailure() {
    m_playing = false;
    m_buffer->Stop();
    m_lapEnd = 0;
    m_writePos = 0;
    m_buffer->SetCurrentPosition(0);
}

int CAudioOut::Process(const FrameDesc& frame, int* latencyMs) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (latencyMs) *latencyMs = 0;
    if (!m_buffer) {
        DebugOutput("CAudioCtx::Process ddsound init failed cuz no device or something \n");
        return -1;
    }
    const uint32_t S = BlockBytes(), N = kBlockCount, half = S * N / 2;
    // 1. Where the player stands.
    if (m_playing) {
        uint32_t P = 0;
        if (!m_buffer->GetCurrentPosition(&P, nullptr)) {
            ResetAfterCursorFailure();
            DebugOutput("CAudioCtx::Process GetCurrentPosition failed \n");
            return -1;
        }
        const uint32_t W = m_writePos;
        // The cursor is past the writer. That is only sound when the writer has wrapped (m_lapEnd
        // set) and the cursor is still in the second half, on the previous lap; otherwise the
        // cursor has overtaken the writer and output is reset.
        if (W < P) {
            // Example with 16000-byte blocks: m_lapEnd 960000, P 950000, W 16000 gives (16000 −
            // 950000 + 960000) × 1000 / 16000 = 1625 ms; adding m_lapEnd undoes the unsigned wrap
            // of W − P.
            if (m_lapEnd == 0 || P <= half) {
                DebugOutput("CAudioCtx::Process Stop playing, &&&&&&&&&&&&&&&&&&&& play pos %d > current pos %d ,  "
                            "diff %d\n",
                            static_cast<int>(P), static_cast<int>(W), static_cast<int>(P - W));
                ResetAfterCursorFailure();
            } else if (latencyMs) {
                *latencyMs = static_cast<int>((static_cast<uint64_t>(W) - P + m_lapEnd) * 1000 / S);
            }
        } else if (W - P > half) {
            // More than half the buffer ahead of the cursor is too far to be the same lap, so
            // output is reset.
            DebugOutput("CAudioCtx::Process Stop playing, &&&&&&&&&&&&&&&&&&&& current pos %d > play pos %d too much "
                        ", diff %d\n",
                        static_cast<int>(W), static_cast<int>(P), static_cast<int>(W - P));
            ResetAfterCursorFailure();
        } else {
            // With W at or past P the cursor has passed the wrap too, so the lap end no longer
            // counts; e.g. 8000 bytes ahead in 16000-byte blocks is 500 ms.
            m_lapEnd = 0;
            if (latencyMs) *latencyMs = static_cast<int>(static_cast<uint64_t>(W - P) * 1000 / S);
        }
    }
    if (!m_playing) {
        m_lapEnd = 0;
        // Stopped output always writes from offset 0, where step 4 starts the cursor.
        m_writePos = 0;
        if (!m_buffer->SetCurrentPosition(0)) {
            DebugOutput("CAudioCtx::Process SetCurrentPosition failed \n");
            return -1;
        }
    }
    auto advance = [&] {
        m_writePos += S;
        // Wraps once the next block would not fit: after the 60th block m_writePos is 60S, and 60S
        // < 61S, so m_lapEnd becomes 60S and writing goes back to 0.
        if (S * N < m_writePos + S) {
            m_lapEnd = m_writePos;
            m_writePos = 0;
        }
    };
    // 2. A frame that is no sound keeps the block as it was.
    if (frame.size < 1 || !frame.data || frame.frameType != kFrameTypeImaAdpcm) {
        DebugOutput("CAudioCtx::Process audio data ????? afrm.fsize %d < 1 || afrm.ftype %d != ft_imaadpcm  \n",
                    static_cast<int>(frame.size), frame.frameType);
        // The write position still moves one block, so this second plays whatever the block last
        // held.
        advance();
        return 0;
    }
    // 3. The block, decoded straight into the buffer.
    uint8_t *p1 = nullptr, *p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    SoundResult rc = m_buffer->Lock(m_writePos, S, &p1, &n1, &p2, &n2);
    if (rc == SoundResult::BufferLost) {
        DebugOutput("CAudioCtx::Process1 DSERR_BUFFERLOST \n");
        // A lost buffer is restored and locked once more; a second failure gives up on this frame.
        m_buffer->Restore();
        rc = m_buffer->Lock(m_writePos, S, &p1, &n1, &p2, &n2);
    }
    if (rc != SoundResult::Ok) {
        DebugOutput("CAudioCtx::Process2 DSERR_BUFFERLOST \n");
        return -1;
    }
    // m_writePos is always a multiple of S inside a buffer of N × S bytes, so the region should
    // come back whole; a split lock is released and the frame refused without advancing.
    if (n2 != 0 || n1 != S) {
        m_buffer->Unlock();
        DebugOutput("CAudioCtx::Process m_pDSBuf8->Unlock continue\n");
        return -1;
    }
    uint32_t used = 0;
    // A frame exactly one block long is copied as PCM. Otherwise only format tags 17 and 2 are
    // decoded; for any other tag used stays 0.
    if (frame.size == S) {
        std::memcpy(p1, frame.data, S);
        used = S;
    } else if (m_formatTag == 17 || m_formatTag == 2) {
        used = ImaAdpcmConvert(frame.data, p1, kImaDecodeMono, frame.size, 256, m_format.bitsPerSample == 16, S);
    }
    if (used != S) {
        // A short or failed decode leaves no stale bytes: the whole block becomes silence and
        // still plays.
        std::memset(p1, m_format.SilenceByte(), S);
        DebugOutput("CAudioCtx::Process used!=DSB8_NOTIFY_SIZE \n");
    }
    m_buffer->Unlock();
    advance();
    // 4. The first block starts the buffer.
    if (m_playing) return 0;
    // Playback loops over the buffer from offset 0 at the stored volume, which StopLocked had
    // lowered.
    m_buffer->SetCurrentPosition(0);
    m_buffer->SetVolume(m_volume);
    if (m_buffer->Play(true)) {
        m_playing = true;
        DebugOutput("CAudioCtx::Process Audio start to play ~~~~~~~~~~~~ \n");
        return 0;
    }
    // After a failed start the writer rewinds, so the next call rewrites block 0.
    m_lapEnd = 0;
    m_writePos = 0;
    DebugOutput("CAudioCtx::Process Start to play failed XXX \n");
    return -1;
}

int CAudioOut::GetLatencyState() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Repeats the cursor checks of Process without resetting anything.
    if (!m_playing || !m_buffer) return 0;
    uint32_t P = 0;
    if (!m_buffer->GetCurrentPosition(&P, nullptr)) return -1;
    const uint32_t W = m_writePos, half = BlockBytes() * kBlockCount / 2;
    // With W ≥ P, being more than half a buffer ahead is unsound; with W < P, only the
    // previous-lap case (wrapped, cursor in the second half) is sound.
    if (W >= P) return W - P > half ? -1 : 1;
    return (m_lapEnd != 0 && P > half) ? 1 : -1;
}

void CAudioOut::Stop() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    StopLocked();
}

void CAudioOut::StopLocked() {
    m_playing = false;
    m_lapEnd = 0;
    m_writePos = 0;
    if (m_buffer) {
        // The buffer volume goes to -10000 before stopping; m_volume keeps the caller's value,
        // which Process sets again at the next start.
        m_buffer->SetVolume(-10000);
        m_buffer->Stop();
        m_buffer->SetCurrentPosition(0);
    }
}

bool CAudioOut::SetFormat(uint32_t tagAndChannels, uint32_t rate, uint32_t bits) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const uint16_t tag = static_cast<uint16_t>(tagAndChannels & 0xFFFF);
    const uint16_t channels = static_cast<uint16_t>(tagAndChannels >> 16);
    // Only tag, channel count and rate are compared, so a call that differs only in bits returns
    // true and keeps the current buffer.
    if (tag == m_formatTag && channels == m_format.channels && rate == m_format.sampleRate) return true;
    // Tag 17 with 4 bits is written as 16-bit PCM because Process decodes it; e.g. (17 | 1 << 16,
    // 8000, 4) becomes one channel, 8000 Hz, 16 bits.
    uint32_t outBits = (tag == 17 && bits == 4) ? 16 : bits;
    if (channels == 0 || channels > 2 || rate == 0 || rate > kMaxRate || (outBits != 8 && outBits != 16)) {
        DebugOutput("CAudioOut::SetFormat refused: tag %u, %u channels, %u Hz, %u bits\n", tag, channels, rate, bits);
        // A refused format leaves the current format, buffer and playback as they were.
        return false;
    }
    StopLocked();
    m_formatTag = tag;
    m_format = platform::WaveFormat{channels, rate, static_cast<uint16_t>(outBits)};
    // The old buffer is released before one sized for the new block length is made.
    ReleaseLocked();
    return CreateBuffer();
}

bool CAudioOut::SetVolume(int32_t volume) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Without a buffer the volume is not stored, yet the call still returns true.
    if (m_buffer) {
        m_volume = volume;
        m_buffer->SetVolume(volume);
    }
    return true;
}

void CAudioOut::Release() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ReleaseLocked();
}

void CAudioOut::ReleaseLocked() {
    // The device is kept; only the destructor drops it.
    if (!m_buffer) return;
    StopLocked();
    m_buffer.reset();
}

uint32_t CAudioOut::BlockSize() const {
    return Locked([this] { return BlockBytes(); });
}
uint32_t CAudioOut::WritePosition() const {
    return Locked([this] { return m_writePos; });
}
uint32_t CAudioOut::LapEnd() const {
    return Locked([this] { return m_lapEnd; });
}
bool CAudioOut::IsPlaying() const {
    return Locked([this] { return m_playing; });
}
int32_t CAudioOut::Volume() const {
    return Locked([this] { return m_volume; });
}
bool CAudioOut::HasBuffer() const {
    return Locked([this] { return m_buffer != nullptr; });
}
bool CAudioOut::IsSilentDevice() const {
    return Locked([this] { return !m_buffer || m_buffer->IsSilent(); });
}
uint64_t CAudioOut::BytesPlayed() const {
    return Locked([this] { return m_buffer ? m_buffer->BytesPlayed() : uint64_t{0}; });
}
uint32_t CAudioOut::BytesPerSecond() const {
    // A block holds one second, so its size is the byte rate.
    return Locked([this] { return BlockBytes(); });
}
bool CAudioOut::PlayPosition(uint32_t* position) const {
    return Locked([&] { return m_buffer && m_buffer->GetCurrentPosition(position, nullptr); });
}

}  // namespace kd
