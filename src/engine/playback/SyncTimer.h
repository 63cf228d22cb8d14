#pragma once
// The one playback clock of the process. Its time is a position in milliseconds on the
// recordings' own time line (clip start seconds x 1000 + milliseconds played), running at one of
// nine rates; beside it stands the start barrier (a count of channels still getting ready and a
// manual-reset event that releases them together). All state is process-wide: SyncTimer is a
// base of the channel class without state of its own, and every operation is static.
#include <cstdint>

namespace kd {

namespace platform {
class Event;
}

enum class ClockState { Stopped, Running, Paused };

class SyncTimer {
public:
    static constexpr int kRateCount = 9;
    static constexpr int kNormalRate = 4;
    // Rate of a rate index (0.2 ... 5; 4 is normal speed); an index outside 0..8 gives 1.
    static double RateOf(int index);

    // Milliseconds of the process's tick source (platform/system/TickSource.h), which a test replaces.
    static uint64_t Now();

    // state := stopped, base := pos, offset := 0, tick := now, rate := normal.
    static void Start(int64_t pos);
    // Restarts a stopped or paused clock from its position (the time it stood is not counted);
    // a running clock is left as it is.
    static int Run();
    static int Stop();
    static int Pause();
    static void Seek(int64_t t);
    static void Add(int64_t d);
    static int64_t GetLastTime();
    static int64_t GetTime();
    // Indexes outside 0..8 are ignored.
    static void SetRate(int index);
    static int GetRate();
    static ClockState GetState();

    static void SetWaitCount(int n);
    static int GetWaitCount();
    static void DecWaitCount();
    static void ResetEvent();
    static void SetEvent();
    static bool IsEventSet();
    static void WaitEvent();
    // Bounded form of WaitEvent: true when the event is signalled within ms.
    static bool WaitEventFor(uint32_t ms);
    // Waits until the start-barrier count is 0, at most ms of real time; true when it is.
    static bool WaitForZeroCount(uint32_t ms);

    // The tick-source time (Now) at which GetTime reaches t at the rate in force; now or earlier
    // when it has.
    static uint64_t TickWhen(int64_t t);
    // Counts the changes of the time or the rate (start, run, stop, pause, seek, add, rate) and
    // the start event's signals: a wait toward a time on the clock is over when it moves.
    static uint64_t Changes();

    // While one lives, each of those changes sets its event: a thread waiting toward a time on
    // the clock wakes to look again.
    class ChangeWatch {
    public:
        explicit ChangeWatch(platform::Event* event);
        ~ChangeWatch();
        ChangeWatch(const ChangeWatch&) = delete;
        ChangeWatch& operator=(const ChangeWatch&) = delete;

    private:
        platform::Event* m_event;
    };
};

}  // namespace kd
