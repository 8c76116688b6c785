#pragma once

#include "models/date_time.h"

#include <QList>
#include <QStringView>

#include <array>
#include <cstdint>

// A parsed cron expression: one set of allowed values per field, each held as a bit set so that
// matching a time costs a handful of bit tests.
//
// Accepted text: five fields (minute hour day-of-month month day-of-week) or six and more
// (second first; fields after the sixth are ignored), separated by white space. Each field is
// "*", an integer, "*/step", "a-b", "a-b/step", or a comma-separated list of those. Values outside
// a field's range are dropped without complaint, so a field can end up matching nothing. Day of
// week runs Monday 1 ... Sunday 7, and 0 is read as Sunday too. Names (MON, JAN) and the
// characters ?, L, W and # are not accepted.
//
// Parse errors raise AppException with one of the messages
//   "Unable to parse: {text}"            (the field or element that is not understood; for an
//                                         expression of fewer than five fields, the whole trimmed
//                                         expression)
//   "More than one `/` for intervals."
//   "Invalid interval value: {step}"
// An "integer" is an optional sign followed by ASCII digits that fits in 64 bits.
class CronExpression
{
public:
    enum class Field
    {
        second,
        minute,
        hour,
        dayOfMonth,
        month,
        dayOfWeek
    };

    // Throws AppException (see above).
    static CronExpression parse(QStringView text);

    // False for five-field expressions: their seconds are not tested at all.
    bool hasSeconds() const { return hasSeconds_; }
    // True when the seconds set is present and is anything but exactly {0}: such an expression
    // needs the scheduler to look at every second, not only at the start of every minute.
    bool hasSecondsOtherThanZero() const { return hasSeconds_ && bits(Field::second) != 1; }

    // Whether some local time matches at all. Not when a field kept no value in its range
    // ("0 60 * * *"), nor when no allowed day exists in any allowed month ("0 0 30 2 *"); 29
    // February counts, and since every date falls on every day of the week over the years, a
    // non-empty day-of-week set never rules a date out. Such an expression parses but never fires,
    // so the scheduler need not tick for it.
    bool canEverMatch() const;

    // The Gregorian calendar repeats its dates and days of the week every 400 years: an expression
    // that fires at all fires within any stretch of that length.
    static constexpr int calendarCycleYears = 400;

    // The next `count` local times strictly after `after` that match, in ascending order, looking
    // no further than `withinYears` years past the year of `after`; fewer (none) when no more
    // match within that. A five-field expression fires at second 0. A local time the clocks skip
    // (spring forward) is not a firing; a local time they go back over fires once, when it first
    // comes. An expression that can never match is answered at once.
    QList<DateTime> nextRuns(const DateTime& after, int count, int withinYears = calendarCycleYears) const;

    // Every present set contains the corresponding part of the time (day of month and day of week
    // must both match).
    bool matches(const DateTime::LocalParts& time) const;
    bool matches(const DateTime& time) const { return matches(time.localParts()); }

    // Bit n set = value n allowed. The seconds set of a five-field expression is empty.
    std::uint64_t bits(Field field) const { return bits_[static_cast<std::size_t>(field)]; }
    // The allowed values in ascending order (empty for absent seconds).
    QList<int> values(Field field) const;

    friend bool operator==(const CronExpression&, const CronExpression&) = default;

private:
    CronExpression() = default;

    std::array<std::uint64_t, 6> bits_{};
    bool hasSeconds_ = false;
};
