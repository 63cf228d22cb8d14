/*
 * Sets up a channel's own sound buffer, which never plays. InitDevice makes the silent device and
 * a buffer with notification points. Stop and the destructor halt the thread first and then stop,
 * rewind and drop that buffer.
 */
#include "engine/output/CAudioCtx.h"

#include "platform/files/DebugLog.h"

namespace kd {

using platform::DebugOutput;

CAudioCtx::~CAudioCtx() { Stop(0xFFFFFFFFu); }

void CAudioCtx::Stop(uint32_t ms) {
    CMyThread::Stop(ms);
    ReleaseBuffer();
}

void CAudioCtx::ReleaseBuffer() {
    if (!m_buffer) return;
    m_buffer->Stop();
    m_buffer->SetCurrentPosition(0);
    m_buffer.reset();
}

bool CAudioCtx::InitDevice(const void*) {
    // A device made by an earlier call is kept, and a buffer that already exists is returned as it
    // is.
    if (!m_device) m_device = platform::SoundDevice::Create(/*silentOnly=*/true);
    if (!m_device) {
        DebugOutput("DirectSound: DirectSoundCreate8 cannot create DirectSound Object!\n");
        DebugOutput("CAudioCtx: can't create DirectSound Object...\n");
        return false;
    }
    if (m_buffer) return true;
    // One channel of 16-bit samples at 8080 per second is 16160 bytes a second, so 969600 bytes
    // hold 60 such seconds.
    if (m_device->CreateBuffer(platform::WaveFormat{1, 8080, 16}, 969600, &m_buffer) != platform::SoundResult::Ok) {
        DebugOutput("DirectSound: create buffer failed with 0x%08x\n", 1u);
        return false;
    }
    DebugOutput("DirectSound: create buffer ok\n");
    std::vector<std::pair<uint32_t, platform::SoundEvent*>> positions;
    // Each point lies in the middle of a one-second block, 8080 + i × 16160, from 8080 up to
    // 961520.
    for (uint32_t i = 0; i < 60; ++i) positions.emplace_back(8080 + i * 16160, &m_notify);
    if (!m_buffer->SetNotificationPositions(positions)) {
        DebugOutput("DirectSound: SetNotificationPositions() failed\n");
        // Dropping the buffer lets a later call try the whole buffer set-up again.
        m_buffer.reset();
        return false;
    }
    return true;
}

bool CAudioCtx::Open(const void*, int, int) { return false; }

}  // namespace kd
