#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <compare>
#include <functional>
#include <optional>

// A point in time with microsecond precision, shown and stored as local wall-clock time.
// The stored form is ISO-8601 without zone designator: "2025-03-01T09:30:00.000", with three more
// digits when the microseconds are not zero ("2025-03-01T09:30:00.123456"). Reading accepts the
// general ISO-8601 forms; a text with a zone designator reads as that instant.
class DateTime
{
public:
    struct LocalParts
    {
        int year = 0;
        int month = 0;       // 1-12
        int day = 0;         // 1-31
        int hour = 0;        // 0-23
        int minute = 0;      // 0-59
        int second = 0;      // 0-59
        int dayOfWeek = 0;   // Monday 1 ... Sunday 7
        int microsecond = 0; // 0-999999 within the second
    };

    DateTime() = default;

    static DateTime now();
    static DateTime fromMicrosecondsSinceEpoch(qint64 microseconds);
    static DateTime fromQDateTime(const QDateTime& dateTime);
    // Local wall-clock time; the fields must form a valid date and time.
    static DateTime
    fromLocal(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int microsecond = 0);
    // The instant a local wall-clock time first comes: none when the clocks skip it (a
    // spring-forward gap), the earlier of the two instants when they go back over it. The fields
    // must form a valid date and time.
    static std::optional<DateTime>
    firstPassOfLocal(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
    // Parses an ISO-8601 date or date-time; none when the text is not one.
    static std::optional<DateTime> parse(QStringView text);
    // The same for UTF-8 text, as JSON readers hand it over.
    static std::optional<DateTime> parseUtf8(QByteArrayView text);

    qint64 microsecondsSinceEpoch() const { return us_; }
    qint64 millisecondsSinceEpoch() const;
    QDateTime toQDateTime() const; // local time, millisecond precision
    LocalParts localParts() const;
    // True when the clocks were set back and this local wall-clock time (to the millisecond) already
    // came once at an earlier instant: the second pass of a repeated hour.
    bool isRepeatedLocalTime() const;

    // "2025-03-01T09:30:00.000" / "2025-03-01T09:30:00.123456"
    QString toIsoString() const;
    // "2025-03-01 09:30:00"
    QString toDisplayString() const;
    // "2025-03-01 09:30:00.123"
    QString toDisplayStringWithMilliseconds() const;

    DateTime addMicroseconds(qint64 microseconds) const { return fromMicrosecondsSinceEpoch(us_ + microseconds); }
    DateTime addMilliseconds(qint64 milliseconds) const { return addMicroseconds(milliseconds * 1000); }
    DateTime addSeconds(qint64 seconds) const { return addMicroseconds(seconds * 1000000); }

    // Whole microseconds from this to `later` (negative when `later` is earlier).
    qint64 microsecondsTo(const DateTime& later) const { return later.us_ - us_; }

    friend auto operator<=>(const DateTime&, const DateTime&) = default;
    friend bool operator==(const DateTime&, const DateTime&) = default;

private:
    explicit DateTime(qint64 microseconds)
        : us_(microseconds)
    {
    }

    qint64 us_ = 0;
};

// Where scheduling gets "now" from; tests substitute their own to move time.
using ClockFunction = std::function<DateTime()>;
