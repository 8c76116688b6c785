/*
 * Runs an action once after a delay of any length, by chaining timer steps and measuring the total
 * against an elapsed clock.
 */
#include "utils/one_shot_timer.h"

#include <algorithm>

namespace {
// Comfortably below QTimer's limit.
constexpr qint64 kLongestStep = qint64(7) * 24 * 60 * 60 * 1000;
} // namespace

OneShotTimer::OneShotTimer(qint64 delayMilliseconds, std::function<void()> action, QObject* parent)
    : QObject(parent)
    , delay_(std::max<qint64>(delayMilliseconds, 0))
    , action_(std::move(action))
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // A step may end before the whole delay has passed; only then is another armed.
        if (elapsed_.elapsed() < delay_) {
            armForRemainder();
            return;
        }
        action_();
    });
    elapsed_.start();
    armForRemainder();
}

void OneShotTimer::cancel()
{
    timer_.stop();
}

void OneShotTimer::armForRemainder()
{
    const qint64 remaining = std::max<qint64>(delay_ - elapsed_.elapsed(), 0);
    // Ten days become a step of seven and one of about three.
    timer_.start(static_cast<int>(std::min(remaining, kLongestStep)));
}
