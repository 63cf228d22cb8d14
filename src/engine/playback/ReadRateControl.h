#pragma once
// The channel reader's skip arithmetic: a target rate of frames per second of wall time, a
// 20-entry history of measured read rates, and from those the frames the decoder is asked to
// skip before each read, so that video is thinned out before it reaches the rings.
#include <cstdint>

namespace kd {

class ReadRateControl {
public:
    static constexpr int kHistory = 20;
    // Wall-time interval per media second of a speed index (reciprocals of the clock's rates,
    // with 0.33 again in place of one third); an index outside 0..8 gives 1.
    static double Interval(int speedIndex);

    // A clip whose rate or picture size differs from the last one: target rate := fps /
    // interval, the history filled with fps. Every clip: the skip values are reset.
    void StartClip(int32_t fps, int32_t width, int32_t height, int speedIndex);
    // target rate := fps / interval[max(speed, 4)]; the base skip is computed afresh.
    void SpeedChanged(int speedIndex);
    // One finished measurement window: frames read in scaledMs of play time (> 1000).
    void Measure(int32_t frames, int64_t scaledMs, uint32_t ringCount);
    // The branch skip of one pass: taken tells whether the pending frame went into the ring.
    int32_t BranchSkip(bool taken, int speedIndex);
    // The skip count of the next read, with the feedback the ring reported for this pass.
    int32_t NextSkip(int32_t branchSkip, uint32_t ringCount, int32_t feedback, int speedIndex);

    int32_t Fps() const { return m_fps; }
    // Never below 1, so the ring-count ratios stay defined.
    int32_t TargetRate() const { return m_targetRate; }
    int32_t SkipA() const { return m_skipA; }
    int32_t SkipB() const { return m_skipB; }
    int32_t BaseSkip() const { return m_baseSkip; }

private:
    void SetTarget(double interval);

    int32_t m_fps = 0;
    int32_t m_width = -1;
    int32_t m_height = -1;
    int32_t m_targetRate = 1;
    int32_t m_history[kHistory] = {};
    int m_historyAt = 0;
    int32_t m_skipA = 0;
    int32_t m_skipB = 0;
    int32_t m_baseSkip = 0;
    bool m_baseSkipDone = false;
    bool m_measured = false;
    int32_t m_countdown = 0;
};

}  // namespace kd
