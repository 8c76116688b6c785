/*
 * Translates between cron text and the editor's form by matching whole field patterns, not by
 * interpreting cron in general. Reading goes through parseForm(), which picks the first form whose
 * five fields fit, and then through problem(), which drops values that could not be saved.
 * problem() in turn writes the value back with toCronExpression() and hands that text to the
 * scheduler's parser, so both directions must agree on how each form is spelled. The week table
 * and the list and interval helpers are shared by reading and writing for that reason.
 */
#include "utils/simple_cron_config.h"

#include "services/schedule/cron_expression.h"
#include "utils/app_exception.h"
#include "utils/cron_fields.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <limits>

namespace {

// One row per week number, which is the row's position plus one. The range is both the text
// written into the day field and the text looked for when reading, compared character by
// character: "01-07" is not week 1.
struct Week
{
    QStringView range;
    QStringView label;
};

constexpr std::array<Week, 5> weeks{{
    {u"1-7", u"第1"},
    {u"8-14", u"第2"},
    {u"15-21", u"第3"},
    {u"22-28", u"第4"},
    // The last week is the last seven days a 31-day month can have, so it overlaps the fourth.
    {u"25-31", u"最後"},
}};

// Monday comes first, so weekday n is at index n - 1.
constexpr std::array<QStringView, 7> weekdayNames{u"月", u"火", u"水", u"木", u"金", u"土", u"日"};

// Optional sign, then ASCII digits ("09" is 9). None for anything else, and for numbers that do
// not fit in an int: a schedule with such a number has no simple form.
std::optional<int> integer(QStringView text)
{
    // The value is checked at 64 bits before it is narrowed: 2147483648 gives none here instead of
    // turning into some other int.
    const std::optional<std::int64_t> value = cron_fields::integer(text);
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(*value);
}

// A list in which one value is out of range is refused as a whole: "1,8" as weekdays gives none,
// not just Monday. "*" is refused too, because parseList() turns it into an empty list; a form
// that needs chosen days or months therefore never takes a wildcard for a choice.
std::optional<QList<int>> nonEmptyListWithin(QStringView text, int low, int high)
{
    auto list = SimpleCronConfig::parseList(text);
    if (!list || list->isEmpty() ||
        !std::all_of(list->cbegin(), list->cend(), [&](int v) { return v >= low && v <= high; })) {
        return std::nullopt;
    }
    return list;
}

// Takes exactly one number, so "1,3" gives none. 0 is refused although the scheduler knows it as
// Sunday, since the names and controls start at 1.
std::optional<int> singleWeekday(QStringView text)
{
    const auto value = integer(text);
    return value && *value >= 1 && *value <= 7 ? value : std::nullopt;
}

QString number(int value)
{
    return QString::number(value);
}

// The reverse of parseList(): an empty list becomes "*". That widens an empty selection to every
// day or month, which is why problem() checks for empty lists before it builds the expression.
QString joined(const QList<int>& list)
{
    if (list.isEmpty()) {
        return QStringLiteral("*");
    }
    QStringList parts;
    parts.reserve(list.size());
    for (const int v : list) {
        parts.append(number(v));
    }
    return parts.join(u',');
}

QString intervalField(int interval)
{
    return interval == 1 ? QStringLiteral("*") : QStringLiteral("*/") + number(interval);
}

// Pads but never cuts: 9 becomes "09", while 100 stays "100".
QString twoDigits(int value)
{
    return number(value).rightJustified(2, u'0');
}

} // namespace

std::optional<QList<int>> SimpleCronConfig::parseList(QStringView text)
{
    // An empty list and none mean different things to callers: the first is the wildcard, the
    // second is text that is no list of numbers.
    QList<int> list;
    if (text == u"*") {
        return list;
    }
    for (const QStringView piece : cron_fields::elements(text)) {
        const auto value = integer(piece);
        if (!value) {
            return std::nullopt;
        }
        list.append(*value);
    }
    return list;
}

std::optional<int> SimpleCronConfig::parseInterval(QStringView text)
{
    if (text == u"*") {
        return 1;
    }
    if (text.startsWith(u"*/")) {
        // The step is not range-checked here. parseForm() asks for more than 0 in the minute
        // field, and problem() judges day and month steps.
        return integer(text.mid(2));
    }
    return std::nullopt;
}

int SimpleCronConfig::rangeToWeekNumber(QStringView text)
{
    for (std::size_t i = 0; i < weeks.size(); ++i) {
        if (text == weeks[i].range) {
            return static_cast<int>(i) + 1;
        }
    }
    return 0;
}

QString SimpleCronConfig::weekNumberToRange(int weekNumber)
{
    const bool known = weekNumber >= 1 && weekNumber <= static_cast<int>(weeks.size());
    return (known ? weeks[static_cast<std::size_t>(weekNumber - 1)].range : weeks[0].range).toString();
}

QString SimpleCronConfig::weekNumberLabel(int weekNumber)
{
    const bool known = weekNumber >= 1 && weekNumber <= static_cast<int>(weeks.size());
    return known ? weeks[static_cast<std::size_t>(weekNumber - 1)].label.toString() : QString();
}

QString SimpleCronConfig::weekdayName(int weekday)
{
    const bool known = weekday >= 1 && weekday <= static_cast<int>(weekdayNames.size());
    return known ? weekdayNames[static_cast<std::size_t>(weekday - 1)].toString() : QString();
}

std::optional<SimpleCronConfig> SimpleCronConfig::tryParse(QStringView expression)
{
    // The form is settled first and the values after it: "70 25 * * *" parses as a daily schedule
    // at 25:70, and problem() then refuses the time.
    auto parsed = parseForm(expression);
    if (parsed && parsed->problem()) {
        return std::nullopt;
    }
    return parsed;
}

std::optional<QString> SimpleCronConfig::expressionProblem(QStringView expression)
{
    if (expression.trimmed().isEmpty()) {
        return QStringLiteral("Cron式を入力してください。");
    }
    // parse() reports unreadable text by throwing AppException, which becomes the format message;
    // an exception of another type would pass through to the caller.
    try {
        if (!CronExpression::parse(expression).canEverMatch()) {
            return QStringLiteral("この式に一致する日時がありません。");
        }
    } catch (const AppException&) {
        return QStringLiteral("無効な形式です（分 時 日 月 曜の5フィールド）");
    }
    return std::nullopt;
}

// Checks run from the particular to the general, so the user gets the message that names the
// control to change. The scheduler's own verdict comes last and catches what the range checks let
// through.
std::optional<QString> SimpleCronConfig::problem() const
{
    // A minutely schedule writes no time into its expression, so its time is not looked at.
    if (f_.frequency == u"minutely") {
        if (f_.minutelyInterval < 1 || f_.minutelyInterval > 59) {
            return QStringLiteral("分の間隔は1〜59で指定してください。");
        }
    } else if (f_.time.hour < 0 || f_.time.hour > 23 || f_.time.minute < 0 || f_.time.minute > 59) {
        return QStringLiteral("実行時刻は00:00〜23:59で指定してください。");
    }
    if (f_.frequency == u"daily" && f_.dailyInterval < 1) {
        return QStringLiteral("日の間隔は1以上で指定してください。");
    }
    if (f_.frequency == u"weekly" && f_.weeklyDays.isEmpty()) {
        return QStringLiteral("曜日を1つ以上選んでください。");
    }
    if (f_.frequency == u"monthly") {
        if (f_.monthlyInterval < 1) {
            return QStringLiteral("月の間隔は1以上で指定してください。");
        }
        if (f_.monthlyType == u"day" && f_.monthlyDays.isEmpty()) {
            return QStringLiteral("日付を1つ以上選んでください。");
        }
    }
    if (f_.frequency == u"yearly" && f_.yearlyMonths.isEmpty()) {
        return QStringLiteral("月を1つ以上選んでください。");
    }
    // The scheduler reads weekday 0 as Sunday, but the sentence and the controls know only 1-7: a
    // value outside them would be saved as one thing and shown as another.
    const auto weekdayOutside = [](int weekday) {
        return weekday < 1 || weekday > 7;
    };
    // Tells whether the week and weekday pair goes into the expression at all. A monthly type
    // other than "day" counts as the weekday form, just as in toCronExpression(); the two tests
    // have to stay alike.
    const bool nthWeekday =
        (f_.frequency == u"monthly" && f_.monthlyType != u"day") || (f_.frequency == u"yearly" && f_.yearlyUseWeekday);
    // For frequencies other than monthly these read the yearly values, which matter only when
    // nthWeekday is true.
    const int weekNumber = f_.frequency == u"monthly" ? f_.monthlyWeekNumber : f_.yearlyWeekNumber;
    const int weekday = f_.frequency == u"monthly" ? f_.monthlyWeekday : f_.yearlyWeekday;
    if (f_.frequency == u"weekly" && std::any_of(f_.weeklyDays.cbegin(), f_.weeklyDays.cend(), weekdayOutside)) {
        return QStringLiteral("曜日の指定が正しくありません。");
    }
    if (nthWeekday && (weekdayOutside(weekday) || weekNumber < 1 || weekNumber > 5)) {
        return QStringLiteral("週と曜日の指定が正しくありません。");
    }
    // The rest (a weekday outside 1-7, a day that no chosen month has) is whatever the scheduler
    // itself would refuse or never fire.
    if (expressionProblem(toCronExpression())) {
        return QStringLiteral("この設定では一度も実行されません。");
    }
    return std::nullopt;
}

// The forms overlap, so the order of the tests decides: minutely, daily, weekly, monthly, yearly.
// Each one fills in its fields only once it fits, and a form that does not fit falls through to
// the next. Values that need no list or week lookup, such as the time and the day step, are stored
// unchecked for problem() to judge.
std::optional<SimpleCronConfig> SimpleCronConfig::parseForm(QStringView expression)
{
    const QList<QStringView> parts = cron_fields::fields(expression);
    if (parts.size() != 5) {
        return std::nullopt;
    }
    const QStringView m = parts[0];
    const QStringView h = parts[1];
    const QStringView d = parts[2];
    const QStringView n = parts[3];
    const QStringView w = parts[4];

    Fields f;
    if (h == u"*" && d == u"*" && n == u"*" && w == u"*") {
        if (const auto interval = parseInterval(m); interval && *interval > 0) {
            f.frequency = QStringLiteral("minutely");
            f.minutelyInterval = *interval;
            return SimpleCronConfig(f);
        }
    }

    // Every remaining form runs at one fixed time, so both fields must be single numbers; "0,30 9
    // * * *" ends here.
    const auto minute = integer(m);
    const auto hour = integer(h);
    if (!minute || !hour) {
        return std::nullopt;
    }
    f.time = {*hour, *minute};

    if (n == u"*" && w == u"*") {
        if (const auto interval = parseInterval(d)) {
            f.frequency = QStringLiteral("daily");
            f.dailyInterval = *interval;
            return SimpleCronConfig(f);
        }
    }

    if (d == u"*" && n == u"*") {
        // With weekday 0, "0 9 * * 0" fails here and in every later form, so Sunday is simple only
        // when written as 7.
        if (auto days = nonEmptyListWithin(w, 1, 7)) {
            f.frequency = QStringLiteral("weekly");
            f.weeklyDays = std::move(*days);
            return SimpleCronConfig(f);
        }
    }

    if (const auto monthInterval = parseInterval(n)) {
        if (w == u"*") {
            if (auto days = nonEmptyListWithin(d, 1, 31)) {
                f.frequency = QStringLiteral("monthly");
                f.monthlyType = QStringLiteral("day");
                f.monthlyInterval = *monthInterval;
                f.monthlyDays = std::move(*days);
                return SimpleCronConfig(f);
            }
        }
        // "0 9 8-14 * 2" gives week 2 and weekday 2, the second Tuesday. Both must be recognized:
        // a week range with several weekdays has no simple form.
        const int week = rangeToWeekNumber(d);
        if (const auto weekday = singleWeekday(w); week > 0 && weekday) {
            f.frequency = QStringLiteral("monthly");
            f.monthlyType = QStringLiteral("weekday");
            f.monthlyInterval = *monthInterval;
            f.monthlyWeekNumber = week;
            f.monthlyWeekday = *weekday;
            return SimpleCronConfig(f);
        }
    }

    auto months = nonEmptyListWithin(n, 1, 12);
    if (!months) {
        return std::nullopt;
    }
    // Set before the day is known to fit; if neither yearly form matches, f is simply dropped.
    f.frequency = QStringLiteral("yearly");
    f.yearlyMonths = std::move(*months);
    // The yearly form has no field for a day of the month, so only the literal "1" is accepted:
    // "30 8 1 4 *" is simple, "30 8 15 4 *" is not.
    if (d == u"1" && w == u"*") {
        return SimpleCronConfig(f);
    }
    const int week = rangeToWeekNumber(d);
    if (const auto weekday = singleWeekday(w); week > 0 && weekday) {
        f.yearlyUseWeekday = true;
        f.yearlyWeekNumber = week;
        f.yearlyWeekday = *weekday;
        return SimpleCronConfig(f);
    }
    return std::nullopt;
}

QString SimpleCronConfig::toCronExpression() const
{
    // Cron puts the minute before the hour: 09:30 becomes "30 9 ", with the trailing space that
    // the day field follows.
    const QString at = number(f_.time.minute) + u' ' + number(f_.time.hour) + u' ';
    if (f_.frequency == u"minutely") {
        return f_.minutelyInterval == 1 ? QStringLiteral("* * * * *")
                                        : QStringLiteral("*/") + number(f_.minutelyInterval) + u" * * * *";
    }
    if (f_.frequency == u"daily") {
        return at + intervalField(f_.dailyInterval) + u" * *";
    }
    if (f_.frequency == u"weekly") {
        return at + u"* * " + joined(f_.weeklyDays);
    }
    if (f_.frequency == u"monthly") {
        const QString months = intervalField(f_.monthlyInterval);
        if (f_.monthlyType == u"day") {
            return at + joined(f_.monthlyDays) + u' ' + months + u" *";
        }
        return at + weekNumberToRange(f_.monthlyWeekNumber) + u' ' + months + u' ' + number(f_.monthlyWeekday);
    }
    if (f_.frequency == u"yearly") {
        // April and October at 09:00 give "0 9 1 4,10 *"; with week 1 and weekday 1 instead, "0 9
        // 1-7 4,10 1".
        if (!f_.yearlyUseWeekday) {
            return at + u"1 " + joined(f_.yearlyMonths) + u" *";
        }
        return at + weekNumberToRange(f_.yearlyWeekNumber) + u' ' + joined(f_.yearlyMonths) + u' ' +
               number(f_.yearlyWeekday);
    }
    return QStringLiteral("* * * * *");
}

// Works on any value, including one that problem() refuses, since the editor's state may be
// incomplete: a weekly schedule with no day reads "毎週() 09:00".
QString SimpleCronConfig::toReadableString() const
{
    const QString time = twoDigits(f_.time.hour) + u':' + twoDigits(f_.time.minute);
    if (f_.frequency == u"minutely") {
        return f_.minutelyInterval == 1 ? QStringLiteral("毎分") : number(f_.minutelyInterval) + u"分ごと";
    }
    if (f_.frequency == u"daily") {
        return (f_.dailyInterval == 1 ? QStringLiteral("毎日") : number(f_.dailyInterval) + u"日ごと") + u' ' + time;
    }
    if (f_.frequency == u"weekly") {
        QStringList names;
        for (const int day : f_.weeklyDays) {
            names.append(weekdayName(day));
        }
        return u"毎週(" + names.join(u',') + u") " + time;
    }
    if (f_.frequency == u"monthly") {
        // A schedule every few months must not read as a monthly one on a task card.
        const QString every =
            f_.monthlyInterval == 1 ? QStringLiteral("毎月") : number(f_.monthlyInterval) + u"か月ごと";
        if (f_.monthlyType == u"day") {
            // joined() would turn an empty list into "*", which is cron syntax and has no place in
            // the sentence.
            const QString days = f_.monthlyDays.isEmpty() ? QString() : joined(f_.monthlyDays);
            return every + u'(' + days + u"日) " + time;
        }
        return every + u' ' + weekNumberLabel(f_.monthlyWeekNumber) + weekdayName(f_.monthlyWeekday) + u"曜日 " + time;
    }
    if (f_.frequency == u"yearly") {
        QStringList months;
        for (const int month : f_.yearlyMonths) {
            months.append(number(month) + u'月');
        }
        // The day is named once, after all the months: April and October give "毎年(4月,10月 1日)
        // 09:00".
        if (!f_.yearlyUseWeekday) {
            return u"毎年(" + months.join(u',') + u" 1日) " + time;
        }
        return u"毎年(" + months.join(u',') + u") " + weekNumberLabel(f_.yearlyWeekNumber) +
               weekdayName(f_.yearlyWeekday) + u"曜日 " + time;
    }
    return QStringLiteral("不明なスケジュール");
}
