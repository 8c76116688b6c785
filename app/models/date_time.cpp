#include "models/date_time.h"

#include <QRegularExpression>

#include <chrono>

namespace {

// 100 000 000 days either side of 1970: the range of the usual ISO-8601 date-time readers. Texts
// outside it are rejected instead of overflowing the microsecond count.
constexpr qint64 kMaxMillisecondsFromEpoch = 8'640'000'000'000'000;

qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

QString yearText(int year)
{
    if (year >= 0 && year <= 9999) {
        return QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0'));
    }
    const QString digits = QStringLiteral("%1").arg(year < 0 ? -year : year, 6, 10, QLatin1Char('0'));
    return (year < 0 ? QStringLiteral("-") : QStringLiteral("+")) + digits;
}

} // namespace

DateTime DateTime::now()
{
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return DateTime(std::chrono::duration_cast<std::chrono::microseconds>(since).count());
}

DateTime DateTime::fromMicrosecondsSinceEpoch(qint64 microseconds)
{
    return DateTime(microseconds);
}

DateTime DateTime::fromQDateTime(const QDateTime& dateTime)
{
    return DateTime(dateTime.toMSecsSinceEpoch() * 1000);
}

DateTime DateTime::fromLocal(int year, int month, int day, int hour, int minute, int second, int microsecond)
{
    const QDateTime local(QDate(year, month, day), QTime(hour, minute, second, microsecond / 1000), Qt::LocalTime);
    return DateTime(local.toMSecsSinceEpoch() * 1000 + microsecond % 1000);
}

qint64 DateTime::millisecondsSinceEpoch() const
{
    return floorDiv(us_, 1000);
}

QDateTime DateTime::toQDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(millisecondsSinceEpoch(), Qt::LocalTime);
}

DateTime::LocalParts DateTime::localParts() const
{
    const QDateTime local = toQDateTime();
    const QDate date = local.date();
    const QTime time = local.time();
    LocalParts parts;
    parts.year = date.year();
    parts.month = date.month();
    parts.day = date.day();
    parts.dayOfWeek = date.dayOfWeek();
    parts.hour = time.hour();
    parts.minute = time.minute();
    parts.second = time.second();
    parts.microsecond = time.msec() * 1000 + static_cast<int>(us_ - millisecondsSinceEpoch() * 1000);
    return parts;
}

QString DateTime::toIsoString() const
{
    const LocalParts p = localParts();
    QString text = yearText(p.year) + QLatin1Char('-') + twoDigits(p.month) + QLatin1Char('-') + twoDigits(p.day) +
                   QLatin1Char('T') + twoDigits(p.hour) + QLatin1Char(':') + twoDigits(p.minute) + QLatin1Char(':') +
                   twoDigits(p.second) + QLatin1Char('.') +
                   QStringLiteral("%1").arg(p.microsecond / 1000, 3, 10, QLatin1Char('0'));
    if (p.microsecond % 1000 != 0) {
        text += QStringLiteral("%1").arg(p.microsecond % 1000, 3, 10, QLatin1Char('0'));
    }
    return text;
}

QString DateTime::toDisplayString() const
{
    const LocalParts p = localParts();
    return yearText(p.year) + QLatin1Char('-') + twoDigits(p.month) + QLatin1Char('-') + twoDigits(p.day) +
           QLatin1Char(' ') + twoDigits(p.hour) + QLatin1Char(':') + twoDigits(p.minute) + QLatin1Char(':') +
           twoDigits(p.second);
}

QString DateTime::toDisplayStringWithMilliseconds() const
{
    return toDisplayString() + QLatin1Char('.') +
           QStringLiteral("%1").arg(localParts().microsecond / 1000, 3, 10, QLatin1Char('0'));
}

std::optional<DateTime> DateTime::parse(QStringView text)
{
    // Date, optional time with optional fraction, optional zone: the forms a general ISO-8601
    // reader accepts (basic and extended, "T" or a space between date and time).
    static const QRegularExpression pattern(
        QStringLiteral(R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[T ](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?)"
                       R"(( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    const auto number = [&m](int group) {
        return m.capturedView(group).isEmpty() ? 0 : m.capturedView(group).toInt();
    };
    const int year = number(1);
    const int month = number(2);
    const int day = number(3);
    const int hour = number(4);
    const int minute = number(5);
    const int second = number(6);
    int microsecond = 0;
    if (m.capturedLength(7) > 0) {
        // Microsecond precision: further digits are dropped.
        QString fraction = m.captured(7).left(6);
        while (fraction.size() < 6) {
            fraction += QLatin1Char('0');
        }
        microsecond = fraction.toInt();
    }
    const QDate date(year, month, day);
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    const QTime time(hour, minute, second);
    qint64 milliseconds = 0;
    if (m.capturedLength(8) == 0) {
        milliseconds = QDateTime(date, time, Qt::LocalTime).toMSecsSinceEpoch();
    } else {
        qint64 offsetSeconds = 0;
        if (m.capturedLength(9) > 0) {
            offsetSeconds = number(10) * 3600 + number(11) * 60;
            if (m.capturedView(9) == u"-") {
                offsetSeconds = -offsetSeconds;
            }
        }
        milliseconds = (QDateTime(date, time, Qt::UTC).toSecsSinceEpoch() - offsetSeconds) * 1000;
    }
    if (milliseconds < -kMaxMillisecondsFromEpoch || milliseconds > kMaxMillisecondsFromEpoch) {
        return std::nullopt;
    }
    return DateTime(milliseconds * 1000 + microsecond);
}
