/*
 * Checks how SimpleCronConfig translates between cron text, editor settings and Japanese
 * sentences, and that CronExpression, the scheduler's own parser, agrees that the accepted
 * schedules can fire. The small builders fill a Fields and wrap it in a Config; the _data methods
 * put these into table rows, and the test of the same name runs once per row. Text goes through
 * tryParse into a Config and back through toCronExpression, while problem() judges settings and
 * expressionProblem() judges typed text. Parsed schedules are compared through schedulerReading,
 * so a rewritten text may look different but must mean the same.
 */
#include "services/schedule/cron_expression.h"
#include "utils/app_exception.h"
#include "utils/simple_cron_config.h"

#include <QStringList>
#include <QTest>

#include <optional>

#include "support/isolated_environment.h"

using Config = SimpleCronConfig;
using Fields = SimpleCronConfig::Fields;

namespace {

// Sets the time alone. The fields a builder does not set keep their defaults, and some rows
// further down rely on those.
Fields at(int hour, int minute)
{
    Fields f;
    f.time = {hour, minute};
    return f;
}

Config minutely(int interval)
{
    Fields f;
    f.frequency = QStringLiteral("minutely");
    f.minutelyInterval = interval;
    return Config(f);
}

// Values are stored unchecked, so rows can also build settings that problem() must refuse, such as
// hour 24. An interval of 1 is written as a plain "*" in the day field.
Config daily(int hour, int minute, int interval = 1)
{
    Fields f = at(hour, minute);
    f.frequency = QStringLiteral("daily");
    f.dailyInterval = interval;
    return Config(f);
}

// Days count from 1 for Monday to 7 for Sunday and keep the order given, which shows in both the
// cron text and the sentence.
Config weekly(int hour, int minute, const QList<int>& days)
{
    Fields f = at(hour, minute);
    f.frequency = QStringLiteral("weekly");
    f.weeklyDays = days;
    return Config(f);
}

Config monthlyOnDays(int hour, int minute, const QList<int>& days, int interval = 1)
{
    Fields f = at(hour, minute);
    f.frequency = QStringLiteral("monthly");
    f.monthlyType = QStringLiteral("day");
    f.monthlyDays = days;
    f.monthlyInterval = interval;
    return Config(f);
}

// Weeks 1 to 4 are counted from the start of the month and 5 stands for the last. Week 2 with
// weekday 2 at 9:00 becomes "0 9 8-14 * 2".
Config monthlyOnWeekday(int hour, int minute, int week, int weekday, int interval = 1)
{
    Fields f = at(hour, minute);
    f.frequency = QStringLiteral("monthly");
    f.monthlyType = QStringLiteral("weekday");
    f.monthlyWeekNumber = week;
    f.monthlyWeekday = weekday;
    f.monthlyInterval = interval;
    return Config(f);
}

// Leaves yearlyUseWeekday at its default, which gives the form that runs on day 1 of the listed
// months.
Config yearlyOnFirst(int hour, int minute, const QList<int>& months)
{
    Fields f = at(hour, minute);
    f.frequency = QStringLiteral("yearly");
    f.yearlyMonths = months;
    return Config(f);
}

// The flag yearlyUseWeekday switches from day 1 to the n-th weekday: month 4, week 1, weekday 1 at
// 8:30 becomes "30 8 1-7 4 1".
Config yearlyOnWeekday(int hour, int minute, const QList<int>& months, int week, int weekday)
{
    Fields f = at(hour, minute);
    f.frequency = QStringLiteral("yearly");
    f.yearlyMonths = months;
    f.yearlyUseWeekday = true;
    f.yearlyWeekNumber = week;
    f.yearlyWeekday = weekday;
    return Config(f);
}

// Reaches combinations the builders do not offer, such as an unknown frequency. The change is a
// plain function pointer, so the lambdas passed in cannot capture anything.
Config withFields(Config config, void (*change)(Fields&))
{
    Fields f = config.fields();
    change(f);
    return Config(f);
}

// How the scheduler reads an expression; none when it refuses it.
std::optional<CronExpression> schedulerReading(const QString& expression)
{
    // Only AppException counts as a refusal; another exception leaves this function and fails the
    // test. An expression that is read but matches no date still gives a value, which is why
    // callers ask canEverMatch() separately.
    try {
        return CronExpression::parse(expression);
    } catch (const AppException&) {
        return std::nullopt;
    }
}

// Keeps order and duplicates, so [1,5,3] and [1,3,5] look different in a failure message. An empty
// list prints as [].
QString listText(const QList<int>& list)
{
    QStringList parts;
    for (const int v : list) {
        parts.append(QString::number(v));
    }
    return u'[' + parts.join(u',') + u']';
}

} // namespace

// Every field, so that a failed comparison shows which one differs.
char* toString(const SimpleCronConfig& config)
{
    // QCOMPARE finds this function through its argument type, so it has to stand in the global
    // namespace beside SimpleCronConfig and not in the anonymous one above.
    const Fields& f = config.fields();
    // Each arg() call fills the lowest-numbered marker still left, so the calls must follow the
    // order %1 to %15. The call with two arguments fills %6 and %7 together.
    const QString text =
        QStringLiteral("%1 %2:%3 minutely=%4 daily=%5 weekly=%6 monthly=%7/%8 days=%9 week=%10 weekday=%11 "
                       "yearly=%12 useWeekday=%13 week=%14 weekday=%15")
            .arg(f.frequency)
            .arg(f.time.hour)
            .arg(f.time.minute)
            .arg(f.minutelyInterval)
            .arg(f.dailyInterval)
            .arg(listText(f.weeklyDays), f.monthlyType)
            .arg(f.monthlyInterval)
            .arg(listText(f.monthlyDays))
            .arg(f.monthlyWeekNumber)
            .arg(f.monthlyWeekday)
            .arg(listText(f.yearlyMonths))
            .arg(f.yearlyUseWeekday)
            .arg(f.yearlyWeekNumber)
            .arg(f.yearlyWeekday);
    // Returns a newly allocated char array, as QCOMPARE expects: it deletes the text after
    // printing it.
    return QTest::toString(text);
}

// Lets addColumn<Config> and QFETCH carry the value; Config is only an alias of this type.
Q_DECLARE_METATYPE(SimpleCronConfig)

class TestSimpleCronConfig : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { useIsolatedTestEnvironment(); }

    void readsAndRebuildsExpressions_data()
    {
        // The third column is the text written back from the parsed value. It differs from the
        // first only where the input was spelled in an unusual way.
        QTest::addColumn<QString>("expression");
        QTest::addColumn<Config>("expected");
        QTest::addColumn<QString>("rebuilt");

        // The forms the editor offers.
        QTest::newRow("every minute") << QStringLiteral("* * * * *") << minutely(1) << QStringLiteral("* * * * *");
        QTest::newRow("every 15 minutes")
            << QStringLiteral("*/15 * * * *") << minutely(15) << QStringLiteral("*/15 * * * *");
        QTest::newRow("daily") << QStringLiteral("30 9 * * *") << daily(9, 30) << QStringLiteral("30 9 * * *");
        QTest::newRow("every 3 days") << QStringLiteral("0 6 */3 * *") << daily(6, 0, 3)
                                      << QStringLiteral("0 6 */3 * *");
        QTest::newRow("weekly") << QStringLiteral("0 9 * * 1,3,5") << weekly(9, 0, {1, 3, 5})
                                << QStringLiteral("0 9 * * 1,3,5");
        QTest::newRow("monthly on days") << QStringLiteral("0 9 1,15 * *") << monthlyOnDays(9, 0, {1, 15})
                                         << QStringLiteral("0 9 1,15 * *");
        QTest::newRow("every 3 months keeps its interval")
            << QStringLiteral("0 9 1 */3 *") << monthlyOnDays(9, 0, {1}, 3) << QStringLiteral("0 9 1 */3 *");
        // Week n of the first four covers days 7(n-1)+1 to 7n, so week 2 is 8-14. Seven days in a
        // row hold each weekday once, so the range and one weekday name a single day.
        QTest::newRow("second Tuesday") << QStringLiteral("0 9 8-14 * 2") << monthlyOnWeekday(9, 0, 2, 2)
                                        << QStringLiteral("0 9 8-14 * 2");
        QTest::newRow("last Friday") << QStringLiteral("0 18 25-31 * 5") << monthlyOnWeekday(18, 0, 5, 5)
                                     << QStringLiteral("0 18 25-31 * 5");
        QTest::newRow("yearly on the 1st") << QStringLiteral("0 0 1 1,4,7,10 *") << yearlyOnFirst(0, 0, {1, 4, 7, 10})
                                           << QStringLiteral("0 0 1 1,4,7,10 *");
        QTest::newRow("yearly first Monday")
            << QStringLiteral("30 8 1-7 4 1") << yearlyOnWeekday(8, 30, {4}, 1, 1) << QStringLiteral("30 8 1-7 4 1");
        QTest::newRow("yearly third Sunday, months unsorted")
            << QStringLiteral("0 9 15-21 12,6 7") << yearlyOnWeekday(9, 0, {12, 6}, 3, 7)
            << QStringLiteral("0 9 15-21 12,6 7");
        // The month step also combines with a week range, so the interval must survive next to the
        // week and weekday.
        QTest::newRow("n-th weekday every 2 months")
            << QStringLiteral("0 9 8-14 */2 2") << monthlyOnWeekday(9, 0, 2, 2, 2) << QStringLiteral("0 9 8-14 */2 2");

        // Which rule wins.
        QTest::newRow("day 1 of every month is monthly")
            << QStringLiteral("0 9 1 * *") << monthlyOnDays(9, 0, {1}) << QStringLiteral("0 9 1 * *");
        // When the day field is exactly 1, the month field decides: "*" or a step reads as
        // monthly, a list of months as yearly.
        QTest::newRow("day 1 of January is yearly")
            << QStringLiteral("0 9 1 1 *") << yearlyOnFirst(9, 0, {1}) << QStringLiteral("0 9 1 1 *");
        QTest::newRow("fourth week") << QStringLiteral("0 9 22-28 * 1") << monthlyOnWeekday(9, 0, 4, 1)
                                     << QStringLiteral("0 9 22-28 * 1");
        // Days 25 to 28 lie in both ranges, so the week is told from the exact text of the range
        // and not from the days it covers.
        QTest::newRow("last week overlaps the fourth")
            << QStringLiteral("0 9 25-31 * 1") << monthlyOnWeekday(9, 0, 5, 1) << QStringLiteral("0 9 25-31 * 1");

        // Lists are taken as given.
        QTest::newRow("Sunday is 7") << QStringLiteral("0 9 * * 7") << weekly(9, 0, {7}) << QStringLiteral("0 9 * * 7");
        QTest::newRow("duplicate weekday kept")
            << QStringLiteral("0 9 * * 1,1") << weekly(9, 0, {1, 1}) << QStringLiteral("0 9 * * 1,1");
        QTest::newRow("weekdays in the order given")
            << QStringLiteral("0 9 * * 1,5,3") << weekly(9, 0, {1, 5, 3}) << QStringLiteral("0 9 * * 1,5,3");
        QTest::newRow("days in the order given")
            << QStringLiteral("0 9 31,1 * *") << monthlyOnDays(9, 0, {31, 1}) << QStringLiteral("0 9 31,1 * *");

        // Spelling that the rebuilt text normalises.
        QTest::newRow("leading zeros") << QStringLiteral("00 09 * * *") << daily(9, 0) << QStringLiteral("0 9 * * *");
        // A step of 1 and a plain "*" are the same interval, and the shorter one is written back.
        // The next two rows check this for days and months.
        QTest::newRow("step 1 minutes") << QStringLiteral("*/1 * * * *") << minutely(1) << QStringLiteral("* * * * *");
        QTest::newRow("step 1 days") << QStringLiteral("0 9 */1 * *") << daily(9, 0) << QStringLiteral("0 9 * * *");
        QTest::newRow("step 1 months") << QStringLiteral("0 9 1 */1 *") << monthlyOnDays(9, 0, {1})
                                       << QStringLiteral("0 9 1 * *");
        // List members are read as numbers, so "+1" becomes 1 and "05" becomes 5, and the signs
        // and zeros are gone from the rebuilt text.
        QTest::newRow("signs and zeros in a list")
            << QStringLiteral("0 9 * * +1,05") << weekly(9, 0, {1, 5}) << QStringLiteral("0 9 * * 1,5");
        QTest::newRow("signed step") << QStringLiteral("*/+5 * * * *") << minutely(5) << QStringLiteral("*/5 * * * *");
        QTest::newRow("extra white space")
            << QStringLiteral("  */5   *  * * *  ") << minutely(5) << QStringLiteral("*/5 * * * *");
        QTest::newRow("tabs and line breaks")
            << QStringLiteral("\t0\t9\n*  * \r\n*") << daily(9, 0) << QStringLiteral("0 9 * * *");
        // U+3000, the wide space of Japanese input, separates fields like an ordinary space. A
        // full-width digit, in contrast, is refused in the next table.
        QTest::newRow("ideographic space")
            << QStringLiteral("0\u30009 * * *") << daily(9, 0) << QStringLiteral("0 9 * * *");

        // The edges of what the scheduler can fire.
        QTest::newRow("every 59 minutes")
            << QStringLiteral("*/59 * * * *") << minutely(59) << QStringLiteral("*/59 * * * *");
        QTest::newRow("last minute of the day")
            << QStringLiteral("59 23 * * *") << daily(23, 59) << QStringLiteral("59 23 * * *");
    }

    void readsAndRebuildsExpressions()
    {
        QFETCH(QString, expression);
        QFETCH(Config, expected);
        QFETCH(QString, rebuilt);

        const auto parsed = Config::tryParse(expression);
        // A failed QVERIFY returns from the test, so the dereference below does not touch an empty
        // optional.
        QVERIFY(parsed.has_value());
        QCOMPARE(*parsed, expected);
        QCOMPARE(parsed->toCronExpression(), rebuilt);
        // The rebuilt text must be stable: "00 09 * * *" gives daily(9, 0), which writes "0 9 * *
        // *", which reads as daily(9, 0) again.
        QCOMPARE(Config::tryParse(rebuilt), parsed);

        // Rewriting the text must not change when the task runs.
        // Every simple form is a schedule that fires, and rewriting the text must not change when
        // the task runs.
        const auto before = schedulerReading(expression);
        const auto after = schedulerReading(rebuilt);
        QVERIFY(before.has_value());
        QVERIFY(before->canEverMatch());
        QVERIFY(after.has_value());
        // Compares the parsed schedules because the two texts may differ in spelling. Both
        // optionals were checked first.
        QVERIFY(*after == *before);
    }

    void expressionsWithoutSimpleForm_data()
    {
        QTest::addColumn<QString>("expression");

        QTest::newRow("empty") << QString();
        QTest::newRow("white space only") << QStringLiteral(" \t ");
        QTest::newRow("one word") << QStringLiteral("daily");
        QTest::newRow("four fields") << QStringLiteral("0 9 * *");
        QTest::newRow("six fields") << QStringLiteral("0 0 9 * * *");
        QTest::newRow("hourly") << QStringLiteral("0 * * * *");
        QTest::newRow("every 2 hours on workdays") << QStringLiteral("0 */2 * * 1-5");
        QTest::newRow("weekday range") << QStringLiteral("0 9 * * 1-5");
        // The simple weekly form knows Sunday only as 7, so 0 is not converted.
        QTest::newRow("Sunday as 0") << QStringLiteral("0 9 * * 0");
        QTest::newRow("weekday 8") << QStringLiteral("0 9 * * 8");
        QTest::newRow("every 0 minutes") << QStringLiteral("*/0 * * * *");
        QTest::newRow("negative minute step") << QStringLiteral("*/-5 * * * *");
        QTest::newRow("minute step not a number") << QStringLiteral("*/x * * * *");
        QTest::newRow("minute step missing") << QStringLiteral("*/ * * * *");
        QTest::newRow("day step not a number") << QStringLiteral("0 9 */x * *");
        QTest::newRow("minute range") << QStringLiteral("0-30 9 * * *");
        // A list of months goes only with day 1 or with a week range and a weekday, so a yearly
        // run on another day has no simple form.
        QTest::newRow("yearly on the 15th") << QStringLiteral("0 9 15 6 *");
        // The yearly form wants the day written exactly as "1", although leading zeros are
        // accepted in the time and in lists.
        QTest::newRow("first day written with a zero") << QStringLiteral("0 9 01 6 *");
        // A week range needs exactly one weekday beside it; this row has none and the next has
        // two.
        QTest::newRow("week range without weekday") << QStringLiteral("0 9 1-7 * *");
        QTest::newRow("week range with two weekdays") << QStringLiteral("0 9 8-14 * 2,4");
        // Only the five known week ranges count, and 29-31 is not one of them.
        QTest::newRow("days 29-31") << QStringLiteral("0 9 29-31 * 1");
        QTest::newRow("month step with weekday") << QStringLiteral("0 9 1 */2 1");
        QTest::newRow("empty list member") << QStringLiteral("0 9 1,,3 * *");
        QTest::newRow("trailing comma") << QStringLiteral("0 9 * * 1,");
        QTest::newRow("day 32") << QStringLiteral("0 9 32 * *");
        QTest::newRow("day 0") << QStringLiteral("0 9 0 * *");
        QTest::newRow("month 13") << QStringLiteral("0 9 1 13 *");
        QTest::newRow("month names") << QStringLiteral("0 9 1 JAN *");
        QTest::newRow("full-width digit") << QStringLiteral("0 ９ * * *");
        // This is 2^32, which would become minute 0 if cut to 32 bits and turn the text into a
        // valid daily schedule.
        QTest::newRow("minute beyond int") << QStringLiteral("4294967296 9 * * *");
        QTest::newRow("step beyond int") << QStringLiteral("*/2147483648 * * * *");
        QTest::newRow("weekday beyond int") << QStringLiteral("0 9 * * 99999999999999999999");

        // Written in a simple form, but the scheduler never fires them (or reads them as something
        // else), so the editor must not offer them as an ordinary schedule.
        QTest::newRow("every 0 days") << QStringLiteral("0 9 */0 * *");
        QTest::newRow("negative day step") << QStringLiteral("0 9 */-3 * *");
        QTest::newRow("hour 25, minute 70") << QStringLiteral("70 25 * * *");
        QTest::newRow("hour 24") << QStringLiteral("0 24 * * *");
        QTest::newRow("minute 60") << QStringLiteral("60 9 * * 1");
        QTest::newRow("negative minute") << QStringLiteral("-5 9 * * *");
        QTest::newRow("every 60 minutes") << QStringLiteral("*/60 * * * *");
        QTest::newRow("every 90 minutes") << QStringLiteral("*/90 * * * *");
        QTest::newRow("every 0 months") << QStringLiteral("0 9 1 */0 *");
        // The step is a positive number, but no day of a month matches it. This is refused for the
        // same reason as settings that problem() says never run.
        QTest::newRow("day step matching no day") << QStringLiteral("0 9 */40 * *");
    }

    void expressionsWithoutSimpleForm()
    {
        QFETCH(QString, expression);
        QCOMPARE(Config::tryParse(expression), std::nullopt);
    }

    void intLimits()
    {
        // Numbers that fit in an int are read, then refused as schedules that never fire; beyond an
        // int they are not read at all. Neither may crash or wrap around into a valid value.
        QCOMPARE(Config::tryParse(u"*/2147483647 * * * *"), std::nullopt);
        // 4294967297 is 2^32 + 1 and would wrap to 1, which means every minute.
        QCOMPARE(Config::tryParse(u"*/4294967297 * * * *"), std::nullopt);
        // The lowest int, followed by the number one below it, which would wrap to 2147483647.
        QCOMPARE(Config::tryParse(u"0 9 */-2147483648 * *"), std::nullopt);
        QCOMPARE(Config::tryParse(u"0 9 */-2147483649 * *"), std::nullopt);
        // Built without the parser, so problem() itself has to cope with the largest int.
        QCOMPARE(minutely(2147483647).problem(), QStringLiteral("分の間隔は1〜59で指定してください。"));
    }

    void buildsFromEditorValues_data()
    {
        // The last two columns say whether the written text reads back, and as what. Where
        // reparses is false, the final Config() only fills the column and is not compared.
        QTest::addColumn<Config>("config");
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<bool>("reparses");
        QTest::addColumn<Config>("reparsed");

        // Monday, Friday, Wednesday: neither the expression nor the sentence sorts the days, and
        // the same value comes back.
        const Config tapped = weekly(9, 5, {1, 5, 3});
        QTest::newRow("weekdays in tapping order")
            << tapped << QStringLiteral("5 9 * * 1,5,3") << QStringLiteral("毎週(月,金,水) 09:05") << true << tapped;
        // Only the sentence pads to two digits (07:05); the cron text stays "5 7".
        const Config padded = daily(7, 5);
        QTest::newRow("time padded") << padded << QStringLiteral("5 7 * * *") << QStringLiteral("毎日 07:05") << true
                                     << padded;
        // Padding does not cut longer numbers, so hour 123 appears in full in both texts. The
        // writer does not check the range, but tryParse refuses the result.
        QTest::newRow("time beyond two digits")
            << daily(123, 4) << QStringLiteral("4 123 * * *") << QStringLiteral("毎日 123:04") << false << Config();
        // The text has no room for 9:30, so reading it back gives the default time, as in
        // minutely(1).
        QTest::newRow("every minute ignores the time")
            << withFields(minutely(1),
                          [](Fields& f) {
                              f.time = {9, 30};
                          })
            << QStringLiteral("* * * * *") << QStringLiteral("毎分") << true << minutely(1);

        // Empty sets build a text that reads back as another, more frequent form: problem() is what
        // keeps the editor from reporting them as valid.
        QTest::newRow("weekly without days")
            << weekly(0, 0, {}) << QStringLiteral("0 0 * * *") << QStringLiteral("毎週() 00:00") << true << daily(0, 0);
        QTest::newRow("monthly without days") << monthlyOnDays(0, 0, {}) << QStringLiteral("0 0 * * *")
                                              << QStringLiteral("毎月(日) 00:00") << true << daily(0, 0);
        // An empty month list is written as "*". What remains is day 1 of every month, which reads
        // back as monthly.
        QTest::newRow("yearly without months")
            << yearlyOnFirst(0, 0, {}) << QStringLiteral("0 0 1 * *") << QStringLiteral("毎年( 1日) 00:00") << true
            << monthlyOnDays(0, 0, {1});
        QTest::newRow("yearly weekday without months")
            << yearlyOnWeekday(8, 30, {}, 1, 1) << QStringLiteral("30 8 1-7 * 1")
            << QStringLiteral("毎年() 第1月曜日 08:30") << true << monthlyOnWeekday(8, 30, 1, 1);

        // Values outside the tables.
        QTest::newRow("week number 6") << monthlyOnWeekday(9, 0, 6, 1) << QStringLiteral("0 9 1-7 * 1")
                                       << QStringLiteral("毎月 月曜日 09:00") << true << monthlyOnWeekday(9, 0, 1, 1);
        // Weekday 0 is written out as it stands and has no name, so the sentence shows 曜日 alone
        // after the week. tryParse refuses the 0.
        QTest::newRow("weekday 0") << yearlyOnWeekday(9, 0, {3}, 2, 0) << QStringLiteral("0 9 8-14 3 0")
                                   << QStringLiteral("毎年(3月) 第2曜日 09:00") << false << Config();
        // A type other than "day" takes the weekday path. The builder set no week or weekday, so
        // the defaults of 1 and 1 show up as "1-7" and Monday.
        QTest::newRow("monthly type neither day nor weekday")
            << withFields(monthlyOnDays(9, 0, {1}), [](Fields& f) { f.monthlyType = QStringLiteral("week"); })
            << QStringLiteral("0 9 1-7 * 1") << QStringLiteral("毎月 第1月曜日 09:00") << true
            << monthlyOnWeekday(9, 0, 1, 1);
        // An unknown frequency is written as every minute and would run far more often than the
        // daily setting it came from. Only the sentence tells that it is unknown.
        QTest::newRow("unknown frequency")
            << withFields(daily(9, 0), [](Fields& f) { f.frequency = QStringLiteral("hourly"); })
            << QStringLiteral("* * * * *") << QStringLiteral("不明なスケジュール") << true << minutely(1);
        QTest::newRow("empty frequency") << withFields(daily(9, 0), [](Fields& f) { f.frequency.clear(); })
                                         << QStringLiteral("* * * * *") << QStringLiteral("不明なスケジュール") << true
                                         << minutely(1);
    }

    void buildsFromEditorValues()
    {
        QFETCH(Config, config);
        QFETCH(QString, expression);
        QFETCH(QString, sentence);
        QFETCH(bool, reparses);
        QFETCH(Config, reparsed);

        QCOMPARE(config.toCronExpression(), expression);
        QCOMPARE(config.toReadableString(), sentence);
        // Parses the expected text, which the first comparison has just shown to equal the written
        // one.
        const auto again = Config::tryParse(expression);
        QCOMPARE(again.has_value(), reparses);
        if (reparses) {
            QCOMPARE(*again, reparsed);
        }
    }

    // Every form the editor can build reads back as the same value, so reopening a task shows what
    // was saved.
    void editorFormsSurviveReopening()
    {
        // Collects the configs first, so that one loop can put all the forms through the same
        // checks.
        QList<Config> configs;
        for (const int interval : {1, 2, 31, 59}) {
            configs << minutely(interval);
        }
        for (const int interval : {1, 2, 15, 31}) {
            configs << daily(23, 59, interval);
        }
        // The formulas vary week and weekday together. Day 1 gives monthly week 1 and yearly
        // months 1 and 12 in week 3 on weekday 7; over the seven days both forms see weeks 1 to 5,
        // and the month pairs cover all twelve months.
        for (int day = 1; day <= 7; ++day) {
            configs << weekly(6, 0, {day}) << monthlyOnWeekday(12, 30, (day - 1) % 5 + 1, day)
                    << yearlyOnWeekday(0, 1, {day, 13 - day}, (day + 1) % 5 + 1, 8 - day);
        }
        // Pairs each day with its mirror, such as 1 with 31 and 31 with 1, which covers both
        // orders. Day 16 gives {16, 16}, so a duplicate must survive too.
        for (int day = 1; day <= 31; ++day) {
            configs << monthlyOnDays(1, 2, {day, 32 - day});
        }
        for (int month = 1; month <= 12; ++month) {
            configs << yearlyOnFirst(3, 4, {month});
        }
        // All seven days backwards: sorting them, or folding a full week into the daily form,
        // would break the comparison.
        configs << weekly(0, 0, {7, 6, 5, 4, 3, 2, 1});
        for (const Config& config : std::as_const(configs)) {
            const QString expression = config.toCronExpression();
            QCOMPARE(config.problem(), std::nullopt);
            QCOMPARE(Config::tryParse(expression), config);
            // This loop has no row names, so the expression is printed to show which config
            // failed.
            QVERIFY2(schedulerReading(expression).has_value(), qPrintable(expression));
        }
    }

    // The editor reports a setting as valid only when problem() is none.
    void problems_data()
    {
        // Rows with a null QString are settings that problem() accepts; the test maps its empty
        // optional to the same value.
        QTest::addColumn<Config>("config");
        QTest::addColumn<QString>("problem");

        const QString noDay = QStringLiteral("曜日を1つ以上選んでください。");
        const QString noDate = QStringLiteral("日付を1つ以上選んでください。");
        const QString noMonth = QStringLiteral("月を1つ以上選んでください。");
        const QString badTime = QStringLiteral("実行時刻は00:00〜23:59で指定してください。");
        const QString badMinutes = QStringLiteral("分の間隔は1〜59で指定してください。");
        const QString never = QStringLiteral("この設定では一度も実行されません。");

        QTest::newRow("weekly without days") << weekly(9, 0, {}) << noDay;
        QTest::newRow("monthly without days") << monthlyOnDays(9, 0, {}) << noDate;
        QTest::newRow("yearly without months") << yearlyOnFirst(9, 0, {}) << noMonth;
        QTest::newRow("yearly weekday without months") << yearlyOnWeekday(9, 0, {}, 2, 3) << noMonth;
        QTest::newRow("hour 24") << daily(24, 0) << badTime;
        QTest::newRow("minute 60") << weekly(9, 60, {1}) << badTime;
        QTest::newRow("negative hour") << monthlyOnDays(-1, 0, {1}) << badTime;
        QTest::newRow("every 60 minutes") << minutely(60) << badMinutes;
        QTest::newRow("every 0 minutes") << minutely(0) << badMinutes;
        QTest::newRow("every 0 days") << daily(9, 0, 0) << QStringLiteral("日の間隔は1以上で指定してください。");
        QTest::newRow("every 0 months") << monthlyOnDays(9, 0, {1}, 0)
                                        << QStringLiteral("月の間隔は1以上で指定してください。");
        const QString badWeekday = QStringLiteral("曜日の指定が正しくありません。");
        QTest::newRow("weekday 8") << weekly(9, 0, {8}) << badWeekday;
        // One bad weekday spoils the whole list, even beside a valid one.
        QTest::newRow("weekday 0 among others") << weekly(9, 0, {1, 0}) << badWeekday;
        // Days out of range have no message of their own; they come out as a schedule that never
        // runs.
        QTest::newRow("day 32") << monthlyOnDays(9, 0, {32}) << never;
        // An interval of 40 passes the check for at least 1, so the refusal comes from the
        // schedule matching no day. An interval of 0 gets the message about the interval instead.
        QTest::newRow("day step matching no day") << daily(9, 0, 40) << never;
        const QString badWeek = QStringLiteral("週と曜日の指定が正しくありません。");
        // A bad weekday and a bad week number share one message, in the monthly and the yearly
        // form alike.
        QTest::newRow("second weekday 0") << monthlyOnWeekday(9, 0, 2, 0) << badWeek;
        QTest::newRow("week 6") << yearlyOnWeekday(9, 0, {3}, 6, 1) << badWeek;
        QTest::newRow("week 0 unused on the 1st") << yearlyOnWeekday(9, 0, {3}, 0, 1) << badWeek;

        // Whatever fires is fine, the time of "minutely" included (it is not used).
        QTest::newRow("every minute, odd time kept") << withFields(minutely(1), [](Fields& f) {
            f.time = {99, 99};
        }) << QString();
        QTest::newRow("every 59 minutes") << minutely(59) << QString();
        QTest::newRow("midnight") << daily(0, 0) << QString();
        QTest::newRow("weekly") << weekly(23, 59, {7}) << QString();
        // Months without a 31st do not matter: it is enough that some date matches.
        QTest::newRow("31st of every month") << monthlyOnDays(9, 0, {31}) << QString();
        QTest::newRow("last Friday") << monthlyOnWeekday(18, 0, 5, 5) << QString();
        QTest::newRow("29th and 30th") << monthlyOnDays(9, 0, {29, 30}) << QString();
        QTest::newRow("yearly on the 1st") << yearlyOnFirst(9, 0, {12, 1}) << QString();
    }

    void problems()
    {
        QFETCH(Config, config);
        QFETCH(QString, problem);
        QCOMPARE(config.problem().value_or(QString()), problem);
        // What problem() accepts the scheduler reads and fires; what it refuses never reads back
        // as a simple form of its own.
        if (problem.isEmpty()) {
            const auto reading = schedulerReading(config.toCronExpression());
            QVERIFY(reading.has_value());
            QVERIFY(reading->canEverMatch());
        }
    }

    void typedExpressions_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("problem");

        // Three different answers: nothing was typed, the text cannot be read, or it can be read
        // but matches no date.
        const QString empty = QStringLiteral("Cron式を入力してください。");
        const QString format = QStringLiteral("無効な形式です（分 時 日 月 曜の5フィールド）");
        const QString never = QStringLiteral("この式に一致する日時がありません。");

        QTest::newRow("empty") << QString() << empty;
        QTest::newRow("spaces") << QStringLiteral("   ") << empty;
        QTest::newRow("four fields") << QStringLiteral("0 9 * *") << format;
        QTest::newRow("names") << QStringLiteral("0 9 * * MON") << format;
        QTest::newRow("two slashes") << QStringLiteral("*/2/3 * * * *") << format;
        // A zero step counts as a format error, whereas minute 60 and hour 24 below are read and
        // then found to match nothing.
        QTest::newRow("step 0") << QStringLiteral("*/0 * * * *") << format;
        // Both numbers are within their own ranges; only together do they name a date that does
        // not exist. 29 February below is accepted because leap years have it.
        QTest::newRow("30 February") << QStringLiteral("0 0 30 2 *") << never;
        QTest::newRow("minute 60") << QStringLiteral("60 9 * * *") << never;
        QTest::newRow("hour 24") << QStringLiteral("0 24 * * *") << never;
        QTest::newRow("hourly on workdays") << QStringLiteral("0 */2 * * 1-5") << QString();
        QTest::newRow("29 February") << QStringLiteral("0 0 29 2 *") << QString();
        QTest::newRow("Sunday as 0") << QStringLiteral("0 9 * * 0") << QString();
        // Six fields are accepted here, although tryParse has no simple form for them.
        QTest::newRow("with seconds") << QStringLiteral("30 0 9 * * *") << QString();
    }

    void typedExpressions()
    {
        QFETCH(QString, expression);
        QFETCH(QString, problem);
        QCOMPARE(Config::expressionProblem(expression).value_or(QString()), problem);
    }

    void sharedPieces()
    {
        // "*" gives an empty list, meaning no restriction, while unreadable text gives no list at
        // all. Callers must keep the two apart.
        QCOMPARE(Config::parseList(u"*"), QList<int>());
        QCOMPARE(Config::parseList(u"3,1,3"), (QList<int>{3, 1, 3}));
        // Reads numbers without checking their range, so -1 passes here and has to be refused
        // later.
        QCOMPARE(Config::parseList(u"-1,+2,007"), (QList<int>{-1, 2, 7}));
        // One unreadable member makes the whole list unreadable; the others are not returned.
        QCOMPARE(Config::parseList(u"1,,3"), std::nullopt);
        QCOMPARE(Config::parseList(u"1-5"), std::nullopt);
        QCOMPARE(Config::parseList(u""), std::nullopt);
        QCOMPARE(Config::parseList(u"*,1"), std::nullopt);

        QCOMPARE(Config::parseInterval(u"*"), 1);
        QCOMPARE(Config::parseInterval(u"*/0"), 0);
        QCOMPARE(Config::parseInterval(u"*/-4"), -4);
        QCOMPARE(Config::parseInterval(u"*/12"), 12);
        QCOMPARE(Config::parseInterval(u"*/"), std::nullopt);
        QCOMPARE(Config::parseInterval(u"*/x"), std::nullopt);
        // Only a step over "*" counts as an interval: neither another base nor a plain number
        // does.
        QCOMPARE(Config::parseInterval(u"1/2"), std::nullopt);
        QCOMPARE(Config::parseInterval(u"5"), std::nullopt);

        // Indexed by week - 1 in the loop, which checks range, reverse lookup and label together
        // for weeks 1 to 5.
        const QStringList ranges{QStringLiteral("1-7"),
                                 QStringLiteral("8-14"),
                                 QStringLiteral("15-21"),
                                 QStringLiteral("22-28"),
                                 QStringLiteral("25-31")};
        const QStringList labels{QStringLiteral("第1"),
                                 QStringLiteral("第2"),
                                 QStringLiteral("第3"),
                                 QStringLiteral("第4"),
                                 QStringLiteral("最後")};
        for (int week = 1; week <= 5; ++week) {
            QCOMPARE(Config::weekNumberToRange(week), ranges[week - 1]);
            QCOMPARE(Config::rangeToWeekNumber(ranges[week - 1]), week);
            QCOMPARE(Config::weekNumberLabel(week), labels[week - 1]);
        }
        // The range always needs some text for the day field, so unknown weeks fall back to 1-7,
        // while their label stays empty.
        for (const int week : {0, 6, -1}) {
            QCOMPARE(Config::weekNumberToRange(week), QStringLiteral("1-7"));
            QCOMPARE(Config::weekNumberLabel(week), QString());
        }
        // The lookup compares the exact text, so a leading zero or a trailing space is enough to
        // miss. Zero means no known week.
        for (const QStringView text : {u"29-31", u"01-07", u"1-7 ", u"", u"*"}) {
            QCOMPARE(Config::rangeToWeekNumber(text), 0);
        }

        const QStringList names{QStringLiteral("月"),
                                QStringLiteral("火"),
                                QStringLiteral("水"),
                                QStringLiteral("木"),
                                QStringLiteral("金"),
                                QStringLiteral("土"),
                                QStringLiteral("日")};
        for (int day = 1; day <= 7; ++day) {
            QCOMPARE(Config::weekdayName(day), names[day - 1]);
        }
        // Weekday 0 is not taken as Sunday here either; numbers outside 1 to 7 have an empty name.
        QCOMPARE(Config::weekdayName(0), QString());
        QCOMPARE(Config::weekdayName(8), QString());
    }
};

QTEST_GUILESS_MAIN(TestSimpleCronConfig)
#include "test_simple_cron_config.moc"
