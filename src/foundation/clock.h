#pragma once

#include "date_time.h"

// The current time, so that tests can fix it.
class Clock {
public:
    virtual ~Clock() = default;
    // The machine's local date-time.
    virtual DateTime now() const = 0;
    // The same instant in UTC.
    virtual DateTime nowUtc() const = 0;
};

class SystemClock final : public Clock {
public:
    DateTime now() const override;
    DateTime nowUtc() const override;
};
