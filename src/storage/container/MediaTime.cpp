/*
 * Converts the camera's six-byte local date to seconds through mktime under one lock, and caches
 * one conversion per minute for runs of many dates.
 */
#include "storage/container/MediaTime.h"

#include <cstring>
#include <ctime>
#include <mutex>

namespace kd {

bool IsCalendarCardDate(const uint8_t d[6]) {
    static const int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int year = 2000 + d[0], month = d[1], day = d[2];
    if (month < 1 || month > 12 || day < 1 || d[3] > 23 || d[4] > 59 || d[5] > 59) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // kDays allows 29 days in February, and the leap test then rejects the 29th in other years,
    // such as year byte 23 (2023).
    return day <= kDays[month - 1] && !(month == 2 && day == 29 && !leap);
}

int64_t CardDateToTime(const uint8_t date[6]) {
    std::tm tm{};
    tm.tm_year = date[0] + 100;  // years since 1900
    tm.tm_mon = date[1] - 1;
    tm.tm_mday = date[2];
    tm.tm_hour = date[3];
    tm.tm_min = date[4];
    tm.tm_sec = date[5];
    tm.tm_isdst = -1;
    // mktime reloads the zone rules (tzset) on every call, which two threads may not do at once.
    static std::mutex zoneMutex;
    std::lock_guard<std::mutex> lock(zoneMutex);
    return static_cast<int64_t>(std::mktime(&tm));
}

int64_t CardDateTimes::operator()(const uint8_t date[6]) {
    // A second above 59 cannot be added to a minute's time, so it gets a full conversion and
    // leaves the cache untouched.
    if (date[5] > 59) return CardDateToTime(date);
    if (!m_haveMinute || std::memcmp(m_minute, date, sizeof m_minute) != 0) {
        uint8_t minute[6];
        std::memcpy(minute, date, 5);
        minute[5] = 0;
        m_minuteTime = CardDateToTime(minute);
        std::memcpy(m_minute, date, sizeof m_minute);
        m_haveMinute = true;
    }
    return m_minuteTime + date[5];
}

bool CardDateBefore(const uint8_t a[6], const uint8_t b[6]) { return CardDateToTime(a) < CardDateToTime(b); }

}  // namespace kd
