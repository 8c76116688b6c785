#pragma once

#include <QDateTime>

// The screens' "now": what "5分前" is counted from and what a new record is stamped with. Pages
// ask the clock they are handed instead of the system, so a test can set the time they see.
class Clock
{
public:
    virtual ~Clock() = default;

    // The current local time.
    virtual QDateTime now() const;
};

// A clock that shows the time it was set to until it is set again.
class FixedClock : public Clock
{
public:
    FixedClock() = default;
    explicit FixedClock(QDateTime now);

    QDateTime now() const override { return now_; }
    void setNow(QDateTime now) { now_ = std::move(now); }

private:
    QDateTime now_;
};
