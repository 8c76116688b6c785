#include "models/date_time.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>

namespace {

// 100 000 000 days either side of 1970: the range of the usual ISO-8601 date-time readers. Texts
// outside it are rejected instead of overflowing the microsecond count.
constexpr qint64 kMaxMillisecondsFromEpoch = 8'640'000'000'000'000;
constexpr qint64 kMillisecondsPerHour = 3'600'000;
constexpr qint64 kMillisecondsPerDay = 86'400'000;
constexpr qint64 kJulianDayOfEpoch = 2'440'588; // 1970-01-01

qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

// Wall-clock milliseconds: the local date and time counted as if they were UTC.
qint64 wallMilliseconds(const QDate& date, int millisecondsOfDay)
{
    return (date.toJulianDay() - kJulianDayOfEpoch) * kMillisecondsPerDay + millisecondsOfDay;
}

// The two conversions as the C library does them.
qint64 epochOfWall(qint64 wall)
{
    const qint64 days = floorDiv(wall, kMillisecondsPerDay);
    const QDate date = QDate::fromJulianDay(days + kJulianDayOfEpoch);
    const QTime time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(wall - days * kMillisecondsPerDay));
    return QDateTime(date, time, Qt::LocalTime).toMSecsSinceEpoch();
}

qint64 wallOfEpoch(qint64 epoch)
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(epoch, Qt::LocalTime);
    return wallMilliseconds(local.date(), local.time().msecsSinceStartOfDay());
}

// The C library looks at /etc/localtime on every local-time conversion (a stat call each time),
// which made reading a large logs file spend a fifth of its time there. A zone changes its offset
// from UTC at most once within an hour, so where the offset is the same at both ends of an hour it
// holds all through it: each thread remembers such offsets for the hours it has met (an hour with
// a change goes to the C library for every value). It forgets them after a second, so a change of
// the machine's time zone is followed within a second.
class HourOffsets
{
public:
    // Wall-clock minus UTC milliseconds all through the hour `hour`, or none when the offset
    // changes inside it. `convert` maps one end of the hour to the other clock.
    template <typename Convert> std::optional<qint64> offset(qint64 hour, bool fromWall, Convert convert)
    {
        const qint64 now =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
        if (now - since_ >= 1000) {
            entries_.fill(Entry());
            since_ = now;
        }
        Entry& entry = entries_[static_cast<std::size_t>(hour & (kSize - 1))];
        if (!entry.known || entry.hour != hour) {
            const qint64 first = hour * kMillisecondsPerHour;
            const qint64 last = first + kMillisecondsPerHour - 1;
            const qint64 atFirst = fromWall ? first - convert(first) : convert(first) - first;
            const qint64 atLast = fromWall ? last - convert(last) : convert(last) - last;
            entry = Entry{hour, atFirst, atFirst == atLast, true};
        }
        return entry.uniform ? std::optional<qint64>(entry.offset) : std::nullopt;
    }

private:
    static constexpr qint64 kSize = 64; // a power of two

    struct Entry
    {
        qint64 hour = 0;
        qint64 offset = 0;
        bool uniform = false;
        bool known = false;
    };

    std::array<Entry, kSize> entries_{};
    qint64 since_ = std::numeric_limits<qint64>::min() / 2;
};

qint64 epochOfLocal(qint64 wall)
{
    thread_local HourOffsets offsets;
    const std::optional<qint64> offset = offsets.offset(floorDiv(wall, kMillisecondsPerHour), true, epochOfWall);
    return offset ? wall - *offset : epochOfWall(wall);
}

qint64 localOfEpoch(qint64 epoch)
{
    thread_local HourOffsets offsets;
    const std::optional<qint64> offset = offsets.offset(floorDiv(epoch, kMillisecondsPerHour), false, wallOfEpoch);
    return offset ? epoch + *offset : wallOfEpoch(epoch);
}

// The earliest instant whose local wall-clock time is `wall`; none in a gap the clocks skip. A
// zone changes its offset at most once within a few days, so the offsets a day either side are the
// only ones the wall-clock time can have been reached with (a zone is never more than 14 hours
// from UTC, so `wall` minus a day is earlier than the instant in question whatever the offset).
std::optional<qint64> firstEpochOfWall(qint64 wall)
{
    const qint64 before = localOfEpoch(wall - kMillisecondsPerDay) - (wall - kMillisecondsPerDay);
    const qint64 after = localOfEpoch(wall + kMillisecondsPerDay) - (wall + kMillisecondsPerDay);
    // The larger offset gives the earlier instant.
    const qint64 first = wall - std::max(before, after);
    if (localOfEpoch(first) == wall) {
        return first;
    }
    const qint64 second = wall - std::min(before, after);
    if (second != first && localOfEpoch(second) == wall) {
        return second;
    }
    return std::nullopt;
}

// Appends `value` with at least `width` digits.
void appendNumber(char*& out, int value, int width)
{
    char digits[12];
    int length = 0;
    do {
        digits[length++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int i = length; i < width; ++i) {
        *out++ = '0';
    }
    while (length > 0) {
        *out++ = digits[--length];
    }
}

// "2025-03-01 09:30:00" with the given separator between date and time.
char* writeDateAndTime(char* out, const DateTime::LocalParts& p, char separator)
{
    if (p.year >= 0 && p.year <= 9999) {
        appendNumber(out, p.year, 4);
    } else {
        *out++ = p.year < 0 ? '-' : '+';
        appendNumber(out, p.year < 0 ? -p.year : p.year, 6);
    }
    *out++ = '-';
    appendNumber(out, p.month, 2);
    *out++ = '-';
    appendNumber(out, p.day, 2);
    *out++ = separator;
    appendNumber(out, p.hour, 2);
    *out++ = ':';
    appendNumber(out, p.minute, 2);
    *out++ = ':';
    appendNumber(out, p.second, 2);
    return out;
}

// The form every file of ours holds, "2025-03-01T09:30:00.000" with any number of fraction
// digits, read without the general pattern. Sets `matched` to false for every other text, which
// then goes through the general reader (it gives the same result for these texts, only slower).
template <typename Char> std::optional<DateTime> parseStoredForm(const Char* s, qsizetype length, bool& matched)
{
    matched = false;
    const auto digit = [s](qsizetype i) {
        return s[i] >= Char('0') && s[i] <= Char('9');
    };
    const auto number = [s](qsizetype from, qsizetype count) {
        int value = 0;
        for (qsizetype i = from; i < from + count; ++i) {
            value = value * 10 + static_cast<int>(s[i] - Char('0'));
        }
        return value;
    };
    if (length < 19 || (length > 19 && (length < 21 || s[19] != Char('.')))) {
        return std::nullopt;
    }
    static constexpr char kShape[] = "dddd-dd-ddTdd:dd:dd";
    for (qsizetype i = 0; i < 19; ++i) {
        if (kShape[i] == 'd' ? !digit(i) : s[i] != Char(kShape[i])) {
            return std::nullopt;
        }
    }
    for (qsizetype i = 20; i < length; ++i) {
        if (!digit(i)) {
            return std::nullopt;
        }
    }
    matched = true;
    const QDate date(number(0, 4), number(5, 2), number(8, 2));
    const int hour = number(11, 2);
    const int minute = number(14, 2);
    const int second = number(17, 2);
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    // Microsecond precision: further digits are dropped.
    int microsecond = 0;
    for (qsizetype i = 20; i < 26; ++i) {
        microsecond = microsecond * 10 + (i < length ? static_cast<int>(s[i] - Char('0')) : 0);
    }
    const qint64 milliseconds = epochOfLocal(wallMilliseconds(date, ((hour * 60 + minute) * 60 + second) * 1000));
    if (milliseconds < -kMaxMillisecondsFromEpoch || milliseconds > kMaxMillisecondsFromEpoch) {
        return std::nullopt;
    }
    return DateTime::fromMicrosecondsSinceEpoch(milliseconds * 1000 + microsecond);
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

std::optional<DateTime> DateTime::firstPassOfLocal(int year, int month, int day, int hour, int minute, int second)
{
    const std::optional<qint64> epoch =
        firstEpochOfWall(wallMilliseconds(QDate(year, month, day), ((hour * 60 + minute) * 60 + second) * 1000));
    if (!epoch) {
        return std::nullopt;
    }
    return DateTime(*epoch * 1000);
}

bool DateTime::isRepeatedLocalTime() const
{
    const qint64 milliseconds = millisecondsSinceEpoch();
    const std::optional<qint64> first = firstEpochOfWall(localOfEpoch(milliseconds));
    return first && *first < milliseconds;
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
    const qint64 milliseconds = millisecondsSinceEpoch();
    const qint64 wall = localOfEpoch(milliseconds);
    const qint64 days = floorDiv(wall, kMillisecondsPerDay);
    const QDate date = QDate::fromJulianDay(days + kJulianDayOfEpoch);
    const int ofDay = static_cast<int>(wall - days * kMillisecondsPerDay);
    LocalParts parts;
    parts.year = date.year();
    parts.month = date.month();
    parts.day = date.day();
    parts.dayOfWeek = date.dayOfWeek();
    parts.hour = ofDay / 3'600'000;
    parts.minute = ofDay / 60'000 % 60;
    parts.second = ofDay / 1000 % 60;
    parts.microsecond = ofDay % 1000 * 1000 + static_cast<int>(us_ - milliseconds * 1000);
    return parts;
}

QString DateTime::toIsoString() const
{
    const LocalParts p = localParts();
    char text[40];
    char* end = writeDateAndTime(text, p, 'T');
    *end++ = '.';
    appendNumber(end, p.microsecond / 1000, 3);
    if (p.microsecond % 1000 != 0) {
        appendNumber(end, p.microsecond % 1000, 3);
    }
    return QString::fromLatin1(text, end - text);
}

QString DateTime::toDisplayString() const
{
    char text[32];
    const char* end = writeDateAndTime(text, localParts(), ' ');
    return QString::fromLatin1(text, end - text);
}

QString DateTime::toDisplayStringWithMilliseconds() const
{
    const LocalParts p = localParts();
    char text[40];
    char* end = writeDateAndTime(text, p, ' ');
    *end++ = '.';
    appendNumber(end, p.microsecond / 1000, 3);
    return QString::fromLatin1(text, end - text);
}

std::optional<DateTime> DateTime::parseUtf8(QByteArrayView text)
{
    bool matched = false;
    std::optional<DateTime> parsed = parseStoredForm(text.data(), text.size(), matched);
    return matched ? parsed : parse(QString::fromUtf8(text));
}

std::optional<DateTime> DateTime::parse(QStringView text)
{
    bool matched = false;
    std::optional<DateTime> stored = parseStoredForm(text.utf16(), text.size(), matched);
    if (matched) {
        return stored;
    }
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
        milliseconds = epochOfLocal(wallMilliseconds(date, time.msecsSinceStartOfDay()));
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
