/*
 * Turns a clip's frame rate, the speed index and measured read rates into the frames skipped
 * before each read. StartClip or SpeedChanged sets the target rate. Measure picks either a skip on
 * every read (skipA) or one skip per skipB taken frames, and BranchSkip and NextSkip add the parts
 * up for each pass.
 */
#include "engine/playback/ReadRateControl.h"

#include <algorithm>
#include <iterator>

namespace kd {
namespace {
constexpr double kIntervals[9] = {5.0, 4.0, 3.0, 2.0, 1.0, 0.5, 0.33, 0.25, 0.2};
}

double ReadRateControl::Interval(int speedIndex) {
    return speedIndex >= 0 && speedIndex < 9 ? kIntervals[speedIndex] : 1.0;
}

void ReadRateControl::SetTarget(double interval) {
    // Truncates, then clamps. At 25 fps, interval 0.5 gives 50 and 5.0 gives 5; at 1 fps, interval
    // 5.0 gives 0, which is raised to 1.
    m_targetRate = std::max<int32_t>(1, static_cast<int32_t>(m_fps / interval));
}

void ReadRateControl::StartClip(int32_t fps, int32_t width, int32_t height, int speedIndex) {
    fps = std::max<int32_t>(fps, 1);
    if (fps != m_fps || width != m_width || height != m_height) {
        m_fps = fps;
        m_width = width;
        m_height = height;
        SetTarget(Interval(speedIndex));
        std::fill(std::begin(m_history), std::end(m_history), fps);
    }
    m_skipA = m_skipB = m_baseSkip = 0;
    m_baseSkipDone = false;
    m_measured = false;
    m_countdown = 0;
}

void ReadRateControl::SpeedChanged(int speedIndex) {
    SetTarget(Interval(std::max(speedIndex, 4)));
    m_baseSkip = 0;
    m_baseSkipDone = false;
    m_measured = false;
}

void ReadRateControl::Measure(int32_t frames, int64_t scaledMs, uint32_t ringCount) {
    float seconds = static_cast<float>(static_cast<double>(scaledMs) / 1000.0);
    m_history[m_historyAt] = static_cast<int32_t>(frames / seconds);
    m_historyAt = (m_historyAt + 1) % kHistory;
    int64_t sum = 0;
    for (int32_t r : m_history) sum += r;
    int32_t n = static_cast<int32_t>(sum / kHistory);
    int32_t ratio = static_cast<int32_t>(ringCount / static_cast<uint32_t>(m_targetRate));
    // When ringCount is under 8 target rates, the estimate is lowered: ratio 0 takes 10 off and
    // ratio 7 takes 3. The floor of 10 keeps the divisions below from dividing by zero.
    if (ratio < 8) n += ratio - 10;
    n = std::max(n, 10);
    m_skipA = m_skipB = 0;
    // Example at 25 fps: n 10 is under 12 and gives skipA 25/10 + 1 = 3; n 20 gives skipB 25/5 =
    // 5; n of 25 or more skips nothing.
    if (n < m_fps / 2) {
        m_skipA = m_fps / n + 1;
    } else if (n < m_fps) {
        m_skipB = m_fps / (m_fps - n);
    }
    m_measured = true;
}

int32_t ReadRateControl::BranchSkip(bool taken, int speedIndex) {
    if (!taken) return 0;
    if (speedIndex > 4 && m_skipB > 0) {
        if (m_countdown <= 0) m_countdown = m_skipB;
        // With skipB 5, five taken passes return 0, 0, 0, 0, 1, and then the countdown reloads.
        return --m_countdown == 0 ? 1 : 0;
    }
    return m_skipA;
}

int32_t ReadRateControl::NextSkip(int32_t branchSkip, uint32_t ringCount, int32_t feedback, int speedIndex) {
    bool roomy = ringCount <= static_cast<uint32_t>(m_targetRate);
    if (roomy && m_measured && !m_baseSkipDone) {
        // Index 7 (0.25) gives 3 and index 5 (0.5) gives 1. Index 4 gives 0, and slower indexes
        // give 0 after the clamp.
        m_baseSkip = std::max(0, static_cast<int32_t>(1.0 / Interval(speedIndex)) - 1);
        m_baseSkipDone = true;
    }
    return branchSkip + m_skipA + m_baseSkip + (roomy ? feedback : 0);
}

}  // namespace kd
