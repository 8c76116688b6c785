#pragma once

#include <QCoroTask>

#include <chrono>

// Waits on a precise timer (QCoro::sleepFor uses a coarse one, up to 5 % off). Any length works:
// waits beyond a QTimer's range are taken in steps.
QCoro::Task<> sleepPrecisely(std::chrono::milliseconds duration);
