/*
 * Reads the system's local time, or keeps a preset one.
 */
#include "views/components/clock.h"

QDateTime Clock::now() const
{
    return QDateTime::currentDateTime();
}

FixedClock::FixedClock(QDateTime now)
    : now_(std::move(now))
{
}
