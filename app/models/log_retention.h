#pragma once

#include "models/date_time.h"

#include <QString>
#include <QtGlobal>

// How long the logs file keeps logs: at most `maxPerTask` logs of each task and none older than
// `maxAgeDays` days (by start time), each limit off at 0. A task's newest log is always kept, so
// a task's card and summary never lose their last run.
struct LogRetention
{
    qint64 maxPerTask = 0;
    qint64 maxAgeDays = 0;

    bool isOff() const { return maxPerTask <= 0 && maxAgeDays <= 0; }

    // Whether a log goes at `now`: the `position`-th log of its task counting from the newest (1),
    // started at `startedAt`.
    bool drops(qint64 position, const DateTime& startedAt, const DateTime& now) const
    {
        if (position <= 1) {
            return false;
        }
        if (maxPerTask > 0 && position > maxPerTask) {
            return true;
        }
        // Beyond a million days nothing is that old (and the arithmetic must not overflow).
        constexpr qint64 kMicrosecondsPerDay = qint64(86400) * 1000000;
        return maxAgeDays > 0 && maxAgeDays <= 1000000 &&
               startedAt.microsecondsTo(now) > maxAgeDays * kMicrosecondsPerDay;
    }
    friend bool operator==(const LogRetention&, const LogRetention&) = default;
};

// A log the retention removed from the logs file. Its task and start time (to the microsecond)
// tell it apart from the other logs, the ones without an id included.
struct PrunedLog
{
    QString taskId;
    DateTime startedAt;
    friend bool operator==(const PrunedLog&, const PrunedLog&) = default;
};
