#pragma once

#include <QDateTime>
#include <QString>

// How the screens write dates and durations. Every screen uses these, so the same moment or the
// same run time reads the same way on a card, in the log list and in a dialog. An invalid date
// gives the empty text.
namespace formatters {

// "2024-05-01 09:05"
QString dateTime(const QDateTime& when);

// "2024-05-01 09:05:07"
QString dateTimeSeconds(const QDateTime& when);

// A run time: "850ms" below a second, "12.3秒" below a minute, "2分5秒" below an hour, then
// "1時間2分". Each unit is cut, never rounded up, so 59 999 ms reads "59.9秒", not "60.0秒".
// A negative duration (a clock set back during a run) reads as 0.
QString duration(qint64 milliseconds);

// How long ago `when` was, seen from `now`: "たった今" within a minute (also for a moment up to a
// minute ahead, a small skew between clocks), "5分前", "3時間前", "2日前" up to a week, and the
// date itself for anything older or further ahead.
QString relative(const QDateTime& when, const QDateTime& now);

} // namespace formatters
