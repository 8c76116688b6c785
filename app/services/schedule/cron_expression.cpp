#include "services/schedule/cron_expression.h"

#include "utils/app_exception.h"
#include "utils/cron_fields.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <algorithm>
#include <bit>

namespace {

struct Range
{
    int min;
    int max;
};

constexpr std::array<Range, 6> ranges{{
    {0, 59}, // second
    {0, 59}, // minute
    {0, 23}, // hour
    {1, 31}, // day of month
    {1, 12}, // month
    {0, 7},  // day of week (0 folds into 7 afterwards)
}};

// "*/step" counts multiples of the step below this bound before they are limited to the field's
// range, so every field's steps count from 0.
constexpr std::int64_t stepBaseLimit = 120;

[[noreturn]] void unableToParse(QStringView text)
{
    throw AppException(QStringLiteral("Unable to parse: ") + text.toString());
}

bool hasBit(std::uint64_t bits, int value)
{
    return value >= 0 && value < 64 && ((bits >> value) & 1U) != 0;
}

std::uint64_t bit(std::int64_t value)
{
    return std::uint64_t{1} << value;
}

std::uint64_t allOf(Range range)
{
    std::uint64_t bits = 0;
    for (int v = range.min; v <= range.max; ++v) {
        bits |= bit(v);
    }
    return bits;
}

QStringView trimmed(QStringView text)
{
    while (!text.isEmpty() && text.front().isSpace()) {
        text = text.mid(1);
    }
    while (!text.isEmpty() && text.back().isSpace()) {
        text.chop(1);
    }
    return text;
}

// first, first + step, ... up to and including last, limited to the range. No loop runs over
// values outside the range, whatever the bounds.
std::uint64_t progression(std::int64_t first, std::int64_t last, std::int64_t step, Range range)
{
    const std::int64_t hi = std::min<std::int64_t>(last, range.max);
    if (first > hi) {
        return 0;
    }
    std::int64_t v = first;
    if (v < range.min) {
        // Jump to the first member of the progression at or above the range's start; the
        // difference can exceed the signed range, the unsigned arithmetic cannot wrap here.
        const std::uint64_t distance = static_cast<std::uint64_t>(range.min) - static_cast<std::uint64_t>(first);
        const std::uint64_t ustep = static_cast<std::uint64_t>(step);
        v = range.min + static_cast<std::int64_t>((ustep - distance % ustep) % ustep);
    }
    std::uint64_t bits = 0;
    while (v <= hi) {
        bits |= bit(v);
        if (hi - v < step) {
            break;
        }
        v += step;
    }
    return bits;
}

bool looksLikeName(QStringView text)
{
    for (const QChar c : text) {
        if (c.isLetter() || c == u'?' || c == u'#') {
            return true;
        }
    }
    return false;
}

// One element of a field (no commas), limited to the field's range.
std::uint64_t parseElement(QStringView text, Range range)
{
    if (text == u"*") {
        return allOf(range);
    }
    if (const auto value = cron_fields::integer(text)) {
        return *value >= range.min && *value <= range.max ? bit(*value) : 0;
    }

    const qsizetype slashes = text.count(u'/');
    if (slashes > 1) {
        throw AppException(QStringLiteral("More than one `/` for intervals."));
    }
    QStringView base = text;
    std::int64_t step = 1;
    if (slashes == 1) {
        const qsizetype at = text.indexOf(u'/');
        base = trimmed(text.left(at));
        const QStringView stepText = trimmed(text.mid(at + 1));
        if (!stepText.isEmpty()) {
            const auto parsedStep = cron_fields::integer(stepText);
            if (!parsedStep) {
                throw AppException(QStringLiteral("Invalid interval value: ") + stepText.toString());
            }
            if (*parsedStep < 1) {
                throw AppException(QStringLiteral("Invalid interval value: ") + QString::number(*parsedStep));
            }
            step = *parsedStep;
        }
    }

    if (base == u"*") {
        return progression(0, stepBaseLimit - 1, step, range);
    }
    if (base.count(u'-') == 1) {
        // A bound that is no integer reads as -1 (so "*-5" is 0-5 in a field starting at 0);
        // names are still refused, or "MON-FRI" would be accepted and then never match.
        if (looksLikeName(base)) {
            unableToParse(base);
        }
        const qsizetype dash = base.indexOf(u'-');
        const std::int64_t first = cron_fields::integer(base.left(dash)).value_or(-1);
        const std::int64_t last = cron_fields::integer(base.mid(dash + 1)).value_or(-1);
        if (first > last) {
            unableToParse(base);
        }
        return progression(first, last, step, range);
    }
    unableToParse(base);
}

std::uint64_t parseField(QStringView text, Range range)
{
    if (text == u"*") {
        return allOf(range);
    }
    std::uint64_t bits = 0;
    for (const QStringView element : cron_fields::elements(text)) {
        bits |= parseElement(element, range);
    }
    return bits;
}

} // namespace

CronExpression CronExpression::parse(QStringView text)
{
    const QStringView expression = trimmed(text);
    const QList<QStringView> fields = cron_fields::fields(expression);
    if (fields.size() < 5) {
        unableToParse(expression);
    }

    CronExpression result;
    result.hasSeconds_ = fields.size() >= 6;
    const std::size_t offset = result.hasSeconds_ ? 0 : 1;
    for (std::size_t f = offset; f < ranges.size(); ++f) {
        result.bits_[f] = parseField(fields[static_cast<qsizetype>(f - offset)], ranges[f]);
    }
    std::uint64_t& dayOfWeek = result.bits_[static_cast<std::size_t>(Field::dayOfWeek)];
    if (hasBit(dayOfWeek, 0)) {
        dayOfWeek = (dayOfWeek & ~std::uint64_t{1}) | bit(7);
    }
    return result;
}

bool CronExpression::matches(const DateTime::LocalParts& time) const
{
    return (!hasSeconds_ || hasBit(bits(Field::second), time.second)) && hasBit(bits(Field::minute), time.minute) &&
           hasBit(bits(Field::hour), time.hour) && hasBit(bits(Field::dayOfMonth), time.day) &&
           hasBit(bits(Field::month), time.month) && hasBit(bits(Field::dayOfWeek), time.dayOfWeek);
}

bool CronExpression::canEverMatch() const
{
    for (std::size_t f = hasSeconds_ ? 0 : 1; f < bits_.size(); ++f) {
        if (bits_[f] == 0) {
            return false;
        }
    }
    // The longest each month gets, leap years included.
    constexpr std::array<int, 13> longestMonth{0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const std::uint64_t days = bits(Field::dayOfMonth);
    const std::uint64_t months = bits(Field::month);
    for (int month = 1; month <= 12; ++month) {
        const std::uint64_t upToLongest = bit(longestMonth[static_cast<std::size_t>(month)] + 1) - 1;
        if (hasBit(months, month) && (days & upToLongest) != 0) {
            return true;
        }
    }
    return false;
}

namespace {

// The lowest value in `bits` at or above `from`; none (-1) when there is none.
int nextValue(std::uint64_t bits, int from)
{
    if (from < 0) {
        from = 0;
    }
    if (from > 63) {
        return -1;
    }
    const std::uint64_t rest = bits & (~std::uint64_t{0} << from);
    return rest == 0 ? -1 : std::countr_zero(rest);
}

// A local wall-clock time as the search walks it; fields may run one past their range (minute 60)
// on the way to the next value, which the walk carries into the field above.
struct Wall
{
    int year;
    int month;
    int day;
    int hour;
    int minute;
    int second;
};

constexpr qint64 kMillisecondsPerDay = 86'400'000;
constexpr qint64 kJulianDayOfEpoch = 2'440'588; // 1970-01-01

// Local wall-clock minus UTC at an instant, in milliseconds.
qint64 offsetAt(qint64 epochMilliseconds)
{
    return qint64{QDateTime::fromMSecsSinceEpoch(epochMilliseconds, Qt::LocalTime).offsetFromUtc()} * 1000;
}

// Turns matching local times into instants. Zones are between 12 hours behind and 14 hours ahead
// of UTC, so every instant whose local date is wall-clock day D (days since 1970) lies between the
// probes of days D and D + 3, taken 14 hours before each day's midnight counted as UTC. A zone
// changes its offset at most once in a few days: equal offsets at both probes mean one offset all
// through day D, and its times convert without asking the C library again. Runs on nearby days
// share probes, so the next 1 000 daily runs cost about one conversion each; only a day the
// clocks change on goes through the full resolution of skipped and repeated times.
class LocalTimeResolver
{
public:
    std::optional<DateTime> firstPass(qint64 wallDay, int hour, int minute, int second)
    {
        const qint64 offset = probe(wallDay);
        if (offset == probe(wallDay + 3)) {
            const qint64 wall = wallDay * kMillisecondsPerDay + ((hour * 60 + minute) * 60 + second) * 1000;
            return DateTime::fromMicrosecondsSinceEpoch((wall - offset) * 1000);
        }
        const QDate date = QDate::fromJulianDay(wallDay + kJulianDayOfEpoch);
        return DateTime::firstPassOfLocal(date.year(), date.month(), date.day(), hour, minute, second);
    }

private:
    qint64 probe(qint64 wallDay)
    {
        Probe& slot = probes_[static_cast<std::size_t>(wallDay & 7)];
        if (!slot.known || slot.day != wallDay) {
            slot = Probe{wallDay, offsetAt(wallDay * kMillisecondsPerDay - 14 * 3'600'000), true};
        }
        return slot.offset;
    }

    struct Probe
    {
        qint64 day = 0;
        qint64 offset = 0;
        bool known = false;
    };
    std::array<Probe, 8> probes_{};
};

} // namespace

QList<DateTime> CronExpression::nextRuns(const DateTime& after, int count, int withinYears) const
{
    QList<DateTime> runs;
    if (count <= 0 || !canEverMatch()) {
        return runs;
    }

    // Days of the month (bits 1-31) that fall on an allowed day of the week, for a month whose
    // first day is weekday w (Monday 1 ... Sunday 7): one mask per weekday, so a month is judged
    // with two bit operations instead of day by day.
    std::array<std::uint64_t, 8> daysOnAllowedWeekdays{};
    for (int first = 1; first <= 7; ++first) {
        for (int day = 1; day <= 31; ++day) {
            const int weekday = (first - 1 + day - 1) % 7 + 1;
            if (hasBit(bits(Field::dayOfWeek), weekday)) {
                daysOnAllowedWeekdays[static_cast<std::size_t>(first)] |= bit(day);
            }
        }
    }
    const std::uint64_t seconds = hasSeconds_ ? bits(Field::second) : bit(0);

    LocalTimeResolver resolver;
    const DateTime::LocalParts start = after.localParts();
    const int lastYear = start.year + withinYears;
    // The search starts at the second after `after`'s own (a time later within that second is
    // not a whole second).
    Wall w{start.year, start.month, start.day, start.hour, start.minute, start.second + 1};

    // Month and day are searched from the month's first day on, the time of day from the day's
    // start; a carry into a field restarts every field below it.
    const auto nextMonth = [&w] {
        ++w.month;
        w.day = 1;
        w.hour = w.minute = w.second = 0;
    };
    const auto nextDay = [&w] {
        ++w.day;
        w.hour = w.minute = w.second = 0;
    };

    while (runs.size() < count) {
        if (w.month > 12) {
            ++w.year;
            w.month = 1;
        }
        if (w.year > lastYear) {
            break;
        }
        const int month = nextValue(bits(Field::month), w.month);
        if (month < 0) {
            w.month = 12;
            nextMonth(); // into January of the next year
            continue;
        }
        if (month != w.month) {
            w.month = month - 1;
            nextMonth();
        }

        const QDate first(w.year, w.month, 1);
        const std::uint64_t inMonth = bit(first.daysInMonth() + 1) - 2; // bits 1 ... length
        const std::uint64_t days =
            bits(Field::dayOfMonth) & inMonth & daysOnAllowedWeekdays[static_cast<std::size_t>(first.dayOfWeek())];
        const int day = nextValue(days, w.day);
        if (day < 0) {
            nextMonth();
            continue;
        }
        if (day != w.day) {
            w.day = day - 1;
            nextDay();
        }

        const int hour = nextValue(bits(Field::hour), w.hour);
        if (hour < 0 || hour > 23) {
            nextDay();
            continue;
        }
        if (hour != w.hour) {
            w.hour = hour;
            w.minute = w.second = 0;
        }
        const int minute = nextValue(bits(Field::minute), w.minute);
        if (minute < 0 || minute > 59) {
            ++w.hour;
            w.minute = w.second = 0;
            continue;
        }
        if (minute != w.minute) {
            w.minute = minute;
            w.second = 0;
        }
        const int second = nextValue(seconds, w.second);
        if (second < 0 || second > 59) {
            ++w.minute;
            w.second = 0;
            continue;
        }
        w.second = second;

        // A matching local time; whether and when it comes depends on the clocks' changes.
        const qint64 wallDay = first.toJulianDay() - kJulianDayOfEpoch + (w.day - 1);
        const std::optional<DateTime> instant = resolver.firstPass(wallDay, w.hour, w.minute, w.second);
        if (instant && *instant > after) {
            runs.append(*instant);
        }
        ++w.second;
    }
    return runs;
}

QList<int> CronExpression::values(Field field) const
{
    QList<int> result;
    const std::uint64_t set = bits(field);
    for (int v = 0; v < 64; ++v) {
        if (hasBit(set, v)) {
            result.append(v);
        }
    }
    return result;
}
