/*
 * Converts a limit in seconds to a clamped timer interval; starting the timer is left to the
 * caller.
 */
#include "services/run/time_limit.h"

#include <QTimer>

#include <algorithm>
#include <limits>

namespace time_limit {

int interval(int seconds)
{
    // Widened before multiplying: 3,000,000 s makes 3,000,000,000 ms, which would overflow a
    // 32-bit int before the clamp.
    const qint64 milliseconds = static_cast<qint64>(seconds) * 1000;
    return static_cast<int>(std::clamp<qint64>(milliseconds, 0, std::numeric_limits<int>::max()));
}

void prepare(QTimer& timer, int seconds)
{
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(interval(seconds));
}

} // namespace time_limit
