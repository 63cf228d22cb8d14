#pragma once
// The per-channel sound context: a device and a one-minute buffer of its own, made when the
// channel's contexts are created. Nothing plays through it (the shared CAudioOut plays the
// sound), so it sits on the silent device and its buffer is never started.
#include <memory>

#include "platform/sound/SoundBuffer.h"
#include "storage/threads/CMyThread.h"

namespace kd {

class CDSoundCtx {
public:
    virtual ~CDSoundCtx() = default;

protected:
    std::shared_ptr<platform::SoundDevice> m_device;
};

class CAudioCtx : public CMyThread, public CDSoundCtx {
public:
    explicit CAudioCtx(void* owner) : m_owner(owner) {}
    ~CAudioCtx() override;

    void Stop(uint32_t ms) override;
    // The device set-up for the channel's window: device, event and the silent buffer.
    bool InitDevice(const void* window);
    // Would start the buffer and the thread; nothing calls it, and it refuses.
    bool Open(const void* window, int a, int b);

    bool HasBuffer() const { return m_buffer != nullptr; }
    bool IsBufferPlaying() const { return m_buffer && m_buffer->IsPlaying(); }

protected:
    uint32_t ThreadProc() override { return 0; }

private:
    void ReleaseBuffer();

    void* m_owner;
    platform::SoundEvent m_notify;
    std::unique_ptr<platform::SoundBuffer> m_buffer;
};

}  // namespace kd
