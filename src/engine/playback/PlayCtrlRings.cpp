/*
 * Bounded queues between the reader and the output thread. Video and audio each have a ring of
 * entries under their own lock, plus a byte data area holding the entries' contents. Each Get also
 * moves the area's read position to the end of the data taken, which Room and WrapWhenNeeded use
 * to limit where the reader writes. Each take wakes the reader, and ring capacity scales with
 * RingFactor of the speed index.
 */
#include "engine/playback/PlayCtrl.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <new>

#include "engine/playback/PlayCtrlDetail.h"
#include "platform/files/DebugLog.h"
#include "platform/system/Clock.h"
#include "storage/container/AviFormat.h"

namespace kd {
using namespace playctrl;

// ---------------------------------------------------------------------------------------------
// Rings

uint32_t PlayCtrl::VideoRingCapacity(int speedIndex) { return 300u * RingFactor(speedIndex); }

uint32_t PlayCtrl::AudioRingCapacity(int speedIndex) { return 10u * RingFactor(speedIndex); }

// Returns 1 when the ring is full for this speed, 0 once the frame is queued.
int PlayCtrl::PutVideo(const MediaFrame& entry, int32_t* skipOut) {
    int speed = m_speedIndex.load();
    EventMutexLock lock(&m_videoLock);
    // Measuring turns on below half the capacity (150 of 300 per factor) and off when the ring is
    // full.
    if (!m_measure.load() && m_videoCount < 150 * RingFactor(speed)) m_measure.store(true);
    if (m_videoCount >= VideoRingCapacity(speed)) {
        m_measure.store(false);
        return 1;
    }
    m_videoRing[m_videoWrite] = entry;
    m_videoWrite = (m_videoWrite + 1) % kVideoRingEntries;
    m_videoCount++;
    // The skips GetVideo counted go out with this frame and restart at 0.
    if (skipOut) *skipOut = m_skipFeedback.load();
    m_skipFeedback.store(0);
    return 0;
}

int PlayCtrl::PutAudio(const MediaPacket& entry) {
    EventMutexLock lock(&m_audioLock);
    if (m_audioCount >= AudioRingCapacity(m_speedIndex.load())) return 1;
    m_audioRing[m_audioWrite] = entry;
    m_audioWrite = (m_audioWrite + 1) % kAudioRingEntries;
    m_audioCount++;
    return 0;
}

// Takes n + 1 frames and returns the last, dropping n: with n 2 and frames 7, 8, 9 queued, it
// returns 9. Returns null when the ring is empty.
MediaFrame* PlayCtrl::GetVideo(MediaFrame* out, int n) {
    EventMutexLock lock(&m_videoLock);
    if (m_videoCount == 0) return nullptr;
    const uint8_t* area = m_videoArea.get();
    for (int taken = 0; taken < n + 1 && m_videoCount > 0; ++taken) {
        *out = m_videoRing[m_videoRead];
        m_videoRead = (m_videoRead + 1) % kVideoRingEntries;
        m_videoCount--;
        // The read position follows each frame taken, dropped ones included, which frees their
        // bytes.
        if (area && out->buffer >= area && out->buffer < area + kVideoAreaBytes) {
            m_videoReadPos.store(static_cast<uint64_t>(out->buffer - area) + out->dataSize);
        }
        if (out->frameNumber == 0) break;  // a clip's first frame is never dropped
    }
    // Adds n to the feedback that PutVideo hands to the reader.
    m_skipFeedback.fetch_add(n);
    ReaderThreadBase::Wake();  // room in the ring and the data area
    return out;
}

MediaPacket* PlayCtrl::GetAudio(MediaPacket* out) {
    EventMutexLock lock(&m_audioLock);
    if (m_audioCount == 0) return nullptr;
    *out = m_audioRing[m_audioRead];
    m_audioRead = (m_audioRead + 1) % kAudioRingEntries;
    m_audioCount--;
    const uint8_t* area = m_audioArea.get();
    // Moves to the later end of the samples and the user data.
    if (area && out->data >= area && out->data < area + kAudioAreaBytes) {
        uint64_t end = static_cast<uint64_t>(out->data - area) + out->length;
        if (out->userData && out->userDataLength > 0 && out->userData >= area &&
            out->userData < area + kAudioAreaBytes) {
            end = std::max<uint64_t>(
                end, static_cast<uint64_t>(out->userData - area) + static_cast<uint64_t>(out->userDataLength));
        }
        m_audioReadPos.store(end);
    }
    ReaderThreadBase::Wake();
    return out;
}

void PlayCtrl::ResetRings() {
    // Takes the video lock first, then the audio lock.
    EventMutexLock video(&m_videoLock);
    EventMutexLock audio(&m_audioLock);
    m_videoCount = m_videoWrite = m_videoRead = 0;
    m_audioCount = m_audioWrite = m_audioRead = 0;
    m_videoWritePos.store(0);
    m_videoReadPos.store(0);
    m_audioWritePos.store(0);
    m_audioReadPos.store(0);
    m_skipFeedback.store(0);
}

uint32_t PlayCtrl::VideoCount() const {
    EventMutexLock lock(&m_videoLock);
    return m_videoCount;
}

uint32_t PlayCtrl::AudioCount() const {
    EventMutexLock lock(&m_audioLock);
    return m_audioCount;
}

// With a 1000-byte area, read 300 and write 800 gives 200 (up to the area's end); read 800 and
// write 300 gives 499.
uint32_t PlayCtrl::Room(uint64_t read, uint64_t write, uint32_t areaSize) {
    // Unread data lies in [read, write) when read <= write; otherwise the writer has wrapped and
    // may fill only up to (not onto) the read position.
    return static_cast<uint32_t>(read <= write ? areaSize - write : read - write - 1);
}

bool PlayCtrl::WrapWhenNeeded(std::atomic<uint64_t>& write, const std::atomic<uint64_t>& read, uint32_t margin,
                              uint32_t areaSize) {
    uint64_t w = write.load();
    // With area 1000 and margin 100, write 850 stays where it is; write 950 returns to 0 once the
    // read position is between 101 and 950.
    if (w + margin < areaSize) return true;
    // Back to the start once the output side has left the first margin bytes and is no longer
    // reading data written after an earlier wrap.
    for (;;) {
        uint64_t r = read.load();
        if (r <= w && r > margin) break;
        if (!ReaderThreadBase::WaitForWake(kReaderRecheckMs)) return false;  // woken by each take
    }
    write.store(0);
    return true;
}

}  // namespace kd
