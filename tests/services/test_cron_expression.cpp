/*
 * Pins down how CronExpression reads cron text and what it then answers about times. Text goes
 * through parse(), and the tests look at the values kept for each field, the message of a rejected
 * expression, whether a given local time matches, and whether any time ever can. Apart from one
 * loop over dates, the cases sit in data functions paired with a test of the same name. The
 * expected answers of canEverMatch() are also worked out independently from the calendar.
 */
#include "services/schedule/cron_expression.h"
#include "utils/app_exception.h"

#include <QDate>
#include <QTest>

#include "support/isolated_environment.h"

using namespace Qt::StringLiterals;
using Field = CronExpression::Field;

// Makes the type known to Qt's meta-type system, through which addColumn() and QFETCH store and
// read back table values.
Q_DECLARE_METATYPE(CronExpression::Field)
Q_DECLARE_METATYPE(DateTime)

namespace {

// Both ends are included if the steps land on them: range(0, 56, 7) ends with 56, range(0, 50, 10)
// with 50. The step must be positive, or the loop would not advance towards `last`.
QList<int> range(int first, int last, int step = 1)
{
    QList<int> values;
    for (int v = first; v <= last; v += step) {
        values.append(v);
    }
    return values;
}

// Takes wall-clock time in the local zone, since cron fields are compared with local time.
DateTime at(int year, int month, int day, int hour, int minute, int second = 0)
{
    return DateTime::fromLocal(year, month, day, hour, minute, second);
}

} // namespace

class TestCronExpression : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { useIsolatedTestEnvironment(); }

    // Each row names one field and the values it should hold, in ascending order. With five fields
    // the text starts at the minute; a sixth puts the second in front and shifts the others.
    void fieldValues_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<Field>("field");
        QTest::addColumn<QList<int>>("values");

        QTest::newRow("every quarter hour") << u"*/15 * * * *"_s << Field::minute << QList<int>{0, 15, 30, 45};
        QTest::newRow("six fields: even minutes") << u"0 */2 * * * *"_s << Field::minute << range(0, 58, 2);
        QTest::newRow("six fields: second zero") << u"0 */2 * * * *"_s << Field::second << QList<int>{0};
        QTest::newRow("every ten seconds") << u"*/10 * * * * *"_s << Field::second << range(0, 50, 10);
        QTest::newRow("range with step") << u"1-10/3 * * * *"_s << Field::minute << QList<int>{1, 4, 7, 10};
        // Sunday is kept as 7 whether written 0 or 7, which agrees with QDate::dayOfWeek(), where
        // Monday is 1.
        QTest::newRow("sunday as 0") << u"0 9 * * 0"_s << Field::dayOfWeek << QList<int>{7};
        QTest::newRow("sunday as 7") << u"0 9 * * 7"_s << Field::dayOfWeek << QList<int>{7};
        QTest::newRow("0-7 folds sunday") << u"* * * * 0-7"_s << Field::dayOfWeek << range(1, 7);
        // The multiples of 2 are 0, 2, 4 and 6; the 0 is Sunday and is kept as 7, so it moves to
        // the end of the list.
        QTest::newRow("steps count from 0 in day of week")
            << u"* * * * */2"_s << Field::dayOfWeek << QList<int>{2, 4, 6, 7};
        // Steps are multiples counted from 0, not from the field's first value: 5, 10, up to 30
        // rather than 1, 6, 11. The 0 itself is no day and drops out.
        QTest::newRow("steps count from 0 in day of month") << u"* * */5 * *"_s << Field::dayOfMonth << range(5, 30, 5);
        QTest::newRow("steps count from 0 in month") << u"* * * */5 *"_s << Field::month << QList<int>{5, 10};
        QTest::newRow("step multiples limited to range") << u"*/7 * * * *"_s << Field::minute << range(0, 56, 7);
        // Of the multiples of 200 only 0 lies within 0 to 59.
        QTest::newRow("step beyond range") << u"*/200 * * * *"_s << Field::minute << QList<int>{0};
        QTest::newRow("empty step is 1") << u"*/ * * * *"_s << Field::minute << range(0, 59);
        QTest::newRow("31 february parses") << u"0 0 31 2 *"_s << Field::dayOfMonth << QList<int>{31};
        // A number outside the field is not a parse error. It is dropped, which can leave the
        // field empty and the expression unable to match.
        QTest::newRow("60 is dropped") << u"60 * * * *"_s << Field::minute << QList<int>{};
        QTest::newRow("range cut at field end") << u"50-70 * * * *"_s << Field::minute << range(50, 59);
        // The lower bound `*` counts as -1, so the range runs from -1 to 5 and is cut to 0 to 5.
        QTest::newRow("non-integer bound is -1") << u"*-5 * * * *"_s << Field::minute << range(0, 5);
        QTest::newRow("list sorted, merged")
            << u"5,1,3,1,*/20 * * * *"_s << Field::minute << QList<int>{0, 1, 3, 5, 20, 40};
        // `-5` is read as the number minus five, which is out of range and dropped. Read as a
        // range with an empty start it would have added 0 to 5.
        QTest::newRow("signed integers") << u"-5,+7 * * * *"_s << Field::minute << QList<int>{7};
        QTest::newRow("seventh field ignored") << u"0 0 9 * * 1 extra"_s << Field::dayOfWeek << QList<int>{1};
        QTest::newRow("white space runs and tabs") << u"  0 \t 9  * * *  "_s << Field::hour << QList<int>{9};
        // An absent seconds field has an empty list, just like one whose values were all dropped;
        // hasSeconds() tells the two apart.
        QTest::newRow("five fields: no seconds") << u"* * * * *"_s << Field::second << QList<int>{};
        QTest::newRow("star in hour") << u"* * * * *"_s << Field::hour << range(0, 23);
    }

    void fieldValues()
    {
        QFETCH(QString, expression);
        QFETCH(Field, field);
        QFETCH(QList<int>, values);
        QCOMPARE(CronExpression::parse(expression).values(field), values);
    }

    // The message quotes the smallest piece that failed, not the whole expression, except when the
    // number of fields is wrong.
    void errors_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("message");

        QTest::newRow("four fields") << u"0 9 * *"_s << u"Unable to parse: 0 9 * *"_s;
        // The quoted text is empty rather than three spaces, so surrounding white space is gone
        // before the message is built.
        QTest::newRow("blank") << u"   "_s << u"Unable to parse: "_s;
        QTest::newRow("day name") << u"0 9 * * MON"_s << u"Unable to parse: MON"_s;
        QTest::newRow("day name range") << u"0 9 * * MON-FRI"_s << u"Unable to parse: MON-FRI"_s;
        QTest::newRow("month name") << u"0 9 * JAN *"_s << u"Unable to parse: JAN"_s;
        QTest::newRow("question mark") << u"0 9 ? * *"_s << u"Unable to parse: ?"_s;
        QTest::newRow("last day") << u"0 9 L * *"_s << u"Unable to parse: L"_s;
        QTest::newRow("weekday") << u"0 9 15W * *"_s << u"Unable to parse: 15W"_s;
        QTest::newRow("nth weekday") << u"0 9 * * 5#2"_s << u"Unable to parse: 5#2"_s;
        QTest::newRow("two slashes") << u"1/2/3 * * * *"_s << u"More than one `/` for intervals."_s;
        QTest::newRow("zero step") << u"*/0 * * * *"_s << u"Invalid interval value: 0"_s;
        // A numeric step is reported as the number it was read as, so `+0` appears as 0; a step
        // that is no number is quoted as written.
        QTest::newRow("signed zero step") << u"*/+0 * * * *"_s << u"Invalid interval value: 0"_s;
        QTest::newRow("negative step") << u"*/-3 * * * *"_s << u"Invalid interval value: -3"_s;
        QTest::newRow("text step") << u"*/x * * * *"_s << u"Invalid interval value: x"_s;
        // The step is judged before the part in front of it: `5/0` complains about the 0, although
        // `5/10` is rejected for its single start value.
        QTest::newRow("step error inside a list") << u"* * 1,5/0 * *"_s << u"Invalid interval value: 0"_s;
        // A step needs `*` or a range before it; a lone start value does not mean "from 5
        // onwards".
        QTest::newRow("start with step") << u"5/10 * * * *"_s << u"Unable to parse: 5"_s;
        QTest::newRow("reversed range") << u"10-5 * * * *"_s << u"Unable to parse: 10-5"_s;
        QTest::newRow("empty upper bound") << u"5- * * * *"_s << u"Unable to parse: 5-"_s;
        QTest::newRow("two dashes") << u"1-2-3 * * * *"_s << u"Unable to parse: 1-2-3"_s;
        QTest::newRow("empty list element") << u"1,,2 * * * *"_s << u"Unable to parse: "_s;
        QTest::newRow("beyond 64 bits") << u"99999999999999999999 * * * *"_s
                                        << u"Unable to parse: 99999999999999999999"_s;
    }

    void errors()
    {
        QFETCH(QString, expression);
        QFETCH(QString, message);
        try {
            CronExpression::parse(expression);
            // Reached only when parse() throws nothing; without it, an expression accepted by
            // mistake would pass unnoticed.
            QFAIL("parsed");
        } catch (const AppException& e) {
            QCOMPARE(e.message(), message);
        }
    }

    void matching_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<DateTime>("time");
        QTest::addColumn<bool>("matches");

        // 2024-04-01 is a Monday, 2024-05-01 a Wednesday, 2024-03-03 a Sunday.
        QTest::newRow("first and monday") << u"0 9 1 * 1"_s << at(2024, 4, 1, 9, 0) << true;
        // The day of the month and the day of the week must both match. Many cron implementations
        // accept either one when both are restricted, so this row and the next guard the
        // difference.
        QTest::newRow("first, not monday") << u"0 9 1 * 1"_s << at(2024, 5, 1, 9, 0) << false;
        QTest::newRow("monday, not first") << u"0 9 1 * 1"_s << at(2024, 4, 8, 9, 0) << false;
        QTest::newRow("sunday as 0") << u"0 9 * * 0"_s << at(2024, 3, 3, 9, 0) << true;
        QTest::newRow("sunday as 7") << u"0 9 * * 7"_s << at(2024, 3, 3, 9, 0) << true;
        QTest::newRow("sunday rule on monday") << u"0 9 * * 0"_s << at(2024, 3, 4, 9, 0) << false;
        QTest::newRow("wrong hour") << u"0 9 * * *"_s << at(2024, 3, 4, 10, 0) << false;
        // The seventh field is ignored and the rest is read as six fields: second 0, minute 0,
        // hour 9, day of the week 1.
        QTest::newRow("seven fields, monday 09:00:00") << u"0 0 9 * * 1 extra"_s << at(2024, 3, 4, 9, 0) << true;
        QTest::newRow("seven fields, second 1") << u"0 0 9 * * 1 extra"_s << at(2024, 3, 4, 9, 0, 1) << false;
        QTest::newRow("ten-second mark") << u"*/10 * * * * *"_s << at(2024, 3, 4, 9, 0, 40) << true;
        QTest::newRow("between marks") << u"*/10 * * * * *"_s << at(2024, 3, 4, 9, 0, 45) << false;
        // Without a seconds field each second of the minute matches, so a caller probing more
        // often than once a minute sees several matches.
        QTest::newRow("five fields ignore seconds") << u"30 12 * * *"_s << at(2024, 3, 4, 12, 30, 45) << true;
        QTest::newRow("month") << u"* * * 3 *"_s << at(2024, 4, 4, 12, 30) << false;
    }

    void matching()
    {
        QFETCH(QString, expression);
        QFETCH(DateTime, time);
        QFETCH(bool, matches);
        QCOMPARE(CronExpression::parse(expression).matches(time), matches);
    }

    // Covers two ways an expression can parse and still never match: 31 and February are each
    // valid but share no day, while minute 60 leaves its field without values.
    void emptyFieldsNeverMatch()
    {
        const CronExpression february31 = CronExpression::parse(u"0 0 31 2 *");
        for (DateTime day = at(2024, 1, 1, 0, 0); day < at(2028, 1, 1, 0, 0); day = day.addSeconds(86400)) {
            QVERIFY2(!february31.matches(day), qPrintable(day.toIsoString()));
        }
        const CronExpression minute60 = CronExpression::parse(u"60 * * * *");
        for (DateTime minute = at(2024, 1, 1, 0, 0); minute < at(2024, 1, 2, 0, 0); minute = minute.addSeconds(60)) {
            QVERIFY2(!minute60.matches(minute), qPrintable(minute.toIsoString()));
        }
    }

    void canEverMatch_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<bool>("ever");

        QTest::newRow("every minute") << u"* * * * *"_s << true;
        QTest::newRow("every second") << u"* * * * * *"_s << true;
        QTest::newRow("second 60") << u"60 * * * * *"_s << false;
        QTest::newRow("minute 60") << u"0 60 * * *"_s << false;
        QTest::newRow("hour 24") << u"0 24 * * *"_s << false;
        QTest::newRow("day 0") << u"0 0 0 * *"_s << false;
        QTest::newRow("month 13") << u"0 0 * 13 *"_s << false;
        QTest::newRow("day of week 8") << u"0 0 * * 8"_s << false;
        QTest::newRow("31 february") << u"0 0 31 2 *"_s << false;
        QTest::newRow("30 february") << u"0 0 30 2 *"_s << false;
        // A day that exists only in leap years is enough.
        QTest::newRow("29 february") << u"0 0 29 2 *"_s << true;
        QTest::newRow("29 february on a monday") << u"0 0 29 2 1"_s << true;
        QTest::newRow("31st of the short months") << u"0 0 31 4,6,9,11 *"_s << false;
        // April has no 31st but May does; one workable pair of day and month suffices.
        QTest::newRow("31st of april or may") << u"0 0 31 4,5 *"_s << true;
        QTest::newRow("30th or 31st of february") << u"0 0 30,31 2 5"_s << false;
        QTest::newRow("first monday-ish") << u"0 9 1 * 1"_s << true;
        QTest::newRow("thirteenth on a friday") << u"0 0 13 * 5"_s << true;
        QTest::newRow("five fields ignore the absent seconds") << u"0 9 * * *"_s << true;
    }

    // Checked against a walk over every day of four centuries (the Gregorian calendar repeats
    // after 400 years): some day has an allowed day, month and day of the week, and every time
    // field keeps a value.
    void canEverMatch()
    {
        QFETCH(QString, expression);
        QFETCH(bool, ever);
        const CronExpression parsed = CronExpression::parse(expression);
        // The table's answer is held against canEverMatch() here and against the calendar below,
        // so a wrong expectation in a row shows up too.
        QCOMPARE(parsed.canEverMatch(), ever);

        // The seconds bits count only when the field was written; in a five-field expression they
        // are 0 without ruling anything out.
        const bool timesExist = (!parsed.hasSeconds() || parsed.bits(Field::second) != 0) &&
                                parsed.bits(Field::minute) != 0 && parsed.bits(Field::hour) != 0;
        const QList<int> days = parsed.values(Field::dayOfMonth);
        const QList<int> months = parsed.values(Field::month);
        const QList<int> weekdays = parsed.values(Field::dayOfWeek);
        bool someDay = false;
        // Ends at the first suitable day, so only the expressions without one walk all 146097
        // days.
        for (QDate day(2000, 1, 1); !someDay && day < QDate(2400, 1, 1); day = day.addDays(1)) {
            someDay = days.contains(day.day()) && months.contains(day.month()) && weekdays.contains(day.dayOfWeek());
        }
        QCOMPARE(timesExist && someDay, ever);
    }

    void secondsOtherThanZero_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<bool>("other");

        QTest::newRow("five fields") << u"* * * * *"_s << false;
        QTest::newRow("second 0") << u"0 */2 * * * *"_s << false;
        // Duplicates merge, so only second 0 remains.
        QTest::newRow("second 0 twice") << u"0,0 * * * * *"_s << false;
        QTest::newRow("every second") << u"* * * * * *"_s << true;
        QTest::newRow("every ten seconds") << u"*/10 * * * * *"_s << true;
        QTest::newRow("second 30") << u"30 * * * * *"_s << true;
    }

    void secondsOtherThanZero()
    {
        QFETCH(QString, expression);
        QFETCH(bool, other);
        QCOMPARE(CronExpression::parse(expression).hasSecondsOtherThanZero(), other);
    }
};

// Provides a main() without a GUI application, so no display is needed. The .moc include that
// follows is required because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestCronExpression)
#include "test_cron_expression.moc"
