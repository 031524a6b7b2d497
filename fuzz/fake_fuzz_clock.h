#pragma once

#include "clock.h"

// A clock that stays at one moment, so that a reader that falls back to "now" gives the same twice.
class FixedFuzzClock final : public Clock {
public:
    DateTime now() const override { return DateTime::fromParts(2024, 3, 5, 14, 7, 9); }
    DateTime nowUtc() const override { return DateTime::fromParts(2024, 3, 5, 9, 7, 9, 0, true); }
};
