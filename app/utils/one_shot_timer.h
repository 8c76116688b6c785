#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

// A single-shot timer for delays of any length. QTimer takes at most about 24.8 days; a one-shot
// task months ahead must still fire, so longer delays are waited for in steps against a monotonic
// clock. The delay is relative, fixed when the timer starts (like QTimer).
class OneShotTimer : public QObject
{
    Q_OBJECT

public:
    OneShotTimer(qint64 delayMilliseconds, std::function<void()> action, QObject* parent = nullptr);

    void cancel();
    bool isActive() const { return timer_.isActive(); }

private:
    void armForRemainder();

    qint64 delay_;
    QElapsedTimer elapsed_;
    QTimer timer_;
    std::function<void()> action_;
};
