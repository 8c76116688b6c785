/*
 * Waits in steps of at most seven days, each computed afresh from one monotonic clock so that
 * timer errors do not add up.
 */
#include "utils/precise_sleep.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

QCoro::Task<> sleepPrecisely(std::chrono::milliseconds duration)
{
    constexpr qint64 kLongestStep = qint64(7) * 24 * 60 * 60 * 1000;
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    // Even a zero or negative duration goes through the timer once, with a wait of 0.
    do {
        const qint64 remaining = std::max<qint64>(duration.count() - elapsed.elapsed(), 0);
        timer.start(static_cast<int>(std::min(remaining, kLongestStep)));
        co_await timer;
    } while (elapsed.elapsed() < duration.count());
}
