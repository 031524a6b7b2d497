/*
 * Reads the system clock, widening Qt's milliseconds to the microseconds DateTime holds.
 */
#include "clock.h"

#include <QDateTime>

DateTime SystemClock::now() const
{
    return DateTime::fromQDateTime(QDateTime::currentDateTime());
}

DateTime SystemClock::nowUtc() const
{
    return DateTime(QDateTime::currentMSecsSinceEpoch() * 1000, true);
}
