#pragma once

#include "clock.h"

// A clock that stands still until a test moves it. Its local zone is UTC+`offsetMinutes`.
class FakeClock final : public Clock {
public:
    explicit FakeClock(DateTime localNow = DateTime::fromParts(2024, 3, 5, 14, 7, 9, 123000), int offsetMinutes = 300)
        : m_local(localNow)
        , m_offsetMinutes(offsetMinutes)
    {
    }
    DateTime now() const override { return m_local; }
    DateTime nowUtc() const override { return DateTime(m_local.micros() - qint64(m_offsetMinutes) * 60'000'000, true); }
    void set(DateTime localNow) { m_local = localNow; }
    void advanceSeconds(qint64 seconds) { m_local = DateTime(m_local.micros() + seconds * 1'000'000, false); }

private:
    DateTime m_local;
    int m_offsetMinutes;
};
