#pragma once
// The camera's card date: its check, local-time conversion and order.
#include <cstdint>

namespace kd {

// Six bytes: year - 2000, month (1..12), day, hour, minute, second, in the camera's local time.
struct CardDate {
    uint8_t year;
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
};
static_assert(sizeof(CardDate) == 6);

// The bytes name a day of the calendar and a time of day (no rolling over: no 30 February, no
// hour 24).
bool IsCalendarCardDate(const uint8_t date[6]);
// Seconds of the local-time conversion (daylight saving left to the conversion).
int64_t CardDateToTime(const uint8_t date[6]);
inline int64_t CardDateToTime(const CardDate& date) { return CardDateToTime(reinterpret_cast<const uint8_t*>(&date)); }
// Strict order: true when a converts to an earlier time than b.
bool CardDateBefore(const uint8_t a[6], const uint8_t b[6]);
// CardDateToTime for many dates in turn, with one local-time conversion per minute: the seconds
// of a date in the same minute as the last one are added to that minute's time (the zones'
// changes fall on whole minutes). Dates with seconds out of 0..59 are converted whole.
class CardDateTimes {
public:
    int64_t operator()(const uint8_t date[6]);

private:
    uint8_t m_minute[5] = {};
    int64_t m_minuteTime = 0;
    bool m_haveMinute = false;
};
struct CardDateLess {
    bool operator()(const CardDate& a, const CardDate& b) const {
        return CardDateBefore(reinterpret_cast<const uint8_t*>(&a), reinterpret_cast<const uint8_t*>(&b));
    }
};

}  // namespace kd
