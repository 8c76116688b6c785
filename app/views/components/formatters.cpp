/*
 * Turns timestamps and millisecond counts into display text. Run times and relative times are
 * tested against ever larger units, so each branch can rely on the earlier limits being passed.
 * Relative time falls back to the plain date format outside its range.
 */
#include "views/components/formatters.h"

namespace formatters {

namespace {

constexpr qint64 kSecond = 1000;
constexpr qint64 kMinute = 60 * kSecond;
constexpr qint64 kHour = 60 * kMinute;
constexpr qint64 kDay = 24 * kHour;
constexpr qint64 kWeek = 7 * kDay;

} // namespace

QString dateTime(const QDateTime& when)
{
    return when.isValid() ? when.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QString();
}

QString dateTimeSeconds(const QDateTime& when)
{
    return when.isValid() ? when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

QString duration(qint64 milliseconds)
{
    const qint64 ms = qMax<qint64>(0, milliseconds);
    if (ms < kSecond)
        return QString::number(ms) + QStringLiteral("ms");
    if (ms < kMinute) {
        // Whole tenths in integer arithmetic keep the cut exact: 12 345 ms gives 123 tenths,
        // written as 12 and 3.
        const qint64 tenths = ms / 100;
        return QString::number(tenths / 10) + QLatin1Char('.') + QString::number(tenths % 10) + QStringLiteral("秒");
    }
    if (ms < kHour)
        return QString::number(ms / kMinute) + QStringLiteral("分") + QString::number(ms % kMinute / kSecond) +
               QStringLiteral("秒");
    // Hours are the largest unit and are not capped: 90 000 000 ms reads "25時間0分".
    return QString::number(ms / kHour) + QStringLiteral("時間") + QString::number(ms % kHour / kMinute) +
           QStringLiteral("分");
}

QString relative(const QDateTime& when, const QDateTime& now)
{
    if (!when.isValid() || !now.isValid())
        return dateTime(when);
    const qint64 ago = when.msecsTo(now);
    // A future moment makes `ago` negative. From -60 000 ms up it passes here and lands in the
    // first branch below; exactly seven days already shows the date.
    if (ago < -kMinute || ago >= kWeek)
        return dateTime(when);
    if (ago < kMinute)
        return QStringLiteral("たった今");
    if (ago < kHour)
        return QString::number(ago / kMinute) + QStringLiteral("分前");
    if (ago < kDay)
        return QString::number(ago / kHour) + QStringLiteral("時間前");
    return QString::number(ago / kDay) + QStringLiteral("日前");
}

} // namespace formatters
