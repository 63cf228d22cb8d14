#pragma once
// Holder of one critical section (re-entrant on the thread that holds it).
#include <mutex>

namespace kd {

class CCritSecs {
public:
    CCritSecs() = default;
    virtual ~CCritSecs() = default;
    CCritSecs(const CCritSecs&) = delete;
    CCritSecs& operator=(const CCritSecs&) = delete;

    void Enter() { m_section.lock(); }
    void Leave() { m_section.unlock(); }
    bool TryEnter() { return m_section.try_lock(); }

private:
    std::recursive_mutex m_section;
};

// Holds a CCritSecs for its own lifetime.
class CCritSecsLock {
public:
    explicit CCritSecsLock(CCritSecs& section) : m_section(section) { m_section.Enter(); }
    ~CCritSecsLock() { m_section.Leave(); }
    CCritSecsLock(const CCritSecsLock&) = delete;
    CCritSecsLock& operator=(const CCritSecsLock&) = delete;

private:
    CCritSecs& m_section;
};

}  // namespace kd
