/*
 * Pins the Japanese wording for cron expressions of a simple shape, and the cases that get none. A
 * single table drives the test: each row holds an expression and the exact text expected for it.
 * An expression outside the simple shapes, or with numbers out of range, must come back exactly as
 * it was stored, while one of nothing but white space becomes empty. When a shape is added or
 * widened, the rows that expect the stored text show what must not be caught by it.
 */
#include "utils/cron_readable_text.h"

#include <QTest>

#include "support/isolated_environment.h"

class TestCronReadableText : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { useIsolatedTestEnvironment(); }

    void readableText_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("text");

        QTest::newRow("every minute") << QStringLiteral("* * * * *") << QStringLiteral("毎分");
        QTest::newRow("every 15 minutes") << QStringLiteral("*/15 * * * *") << QStringLiteral("15分ごと");
        // Cron puts the minute first, so "30 9" turns into 09:30, with the hour padded to two
        // digits.
        QTest::newRow("daily") << QStringLiteral("30 9 * * *") << QStringLiteral("毎日 09:30");
        QTest::newRow("every 3 days") << QStringLiteral("0 6 */3 * *") << QStringLiteral("3日ごと 06:00");
        QTest::newRow("weekly") << QStringLiteral("0 9 * * 1,3,5") << QStringLiteral("毎週(月,水,金) 09:00");
        QTest::newRow("monthly on days") << QStringLiteral("0 9 1,15 * *") << QStringLiteral("毎月(1,15日) 09:00");
        // Any seven days in a row hold each weekday once, so the range 8-14 together with weekday
        // 2 names the second Tuesday.
        QTest::newRow("second Tuesday") << QStringLiteral("0 9 8-14 * 2") << QStringLiteral("毎月 第2火曜日 09:00");
        QTest::newRow("last Friday") << QStringLiteral("0 18 25-31 * 5") << QStringLiteral("毎月 最後金曜日 18:00");
        QTest::newRow("yearly on the 1st")
            << QStringLiteral("0 0 1 1,4,7,10 *") << QStringLiteral("毎年(1月,4月,7月,10月 1日) 00:00");
        QTest::newRow("yearly first Monday")
            << QStringLiteral("30 8 1-7 4 1") << QStringLiteral("毎年(4月) 第1月曜日 08:30");

        // A schedule every few months says so instead of claiming to run monthly.
        QTest::newRow("every 3 months on the 1st")
            << QStringLiteral("0 9 1 */3 *") << QStringLiteral("3か月ごと(1日) 09:00");
        QTest::newRow("every 2 months, last Friday")
            << QStringLiteral("0 18 25-31 */2 5") << QStringLiteral("2か月ごと 最後金曜日 18:00");
        // A step of 1 matches every month, so the wording is the monthly one and not "every 1
        // months".
        QTest::newRow("step 1 months is monthly") << QStringLiteral("0 9 1 */1 *") << QStringLiteral("毎月(1日) 09:00");

        // Sunday is recognised as 7; the same schedule written with 0 is expected back as stored
        // further down.
        QTest::newRow("Sunday") << QStringLiteral("0 9 * * 7") << QStringLiteral("毎週(日) 09:00");
        // Repeated weekdays are listed as often as they are written, not merged.
        QTest::newRow("duplicate weekday") << QStringLiteral("0 9 * * 1,1") << QStringLiteral("毎週(月,月) 09:00");
        // 22-28 is the fourth week and 25-31 the last; the two overlap, so the wording depends on
        // the exact bounds of the range.
        QTest::newRow("fourth Monday") << QStringLiteral("0 9 22-28 * 1") << QStringLiteral("毎月 第4月曜日 09:00");
        QTest::newRow("last Monday") << QStringLiteral("0 9 25-31 * 1") << QStringLiteral("毎月 最後月曜日 09:00");
        QTest::newRow("third Saturday") << QStringLiteral("15 21 15-21 * 6") << QStringLiteral("毎月 第3土曜日 21:15");
        QTest::newRow("day 1 monthly") << QStringLiteral("0 9 1 * *") << QStringLiteral("毎月(1日) 09:00");
        QTest::newRow("day 1 of January") << QStringLiteral("0 9 1 1 *") << QStringLiteral("毎年(1月 1日) 09:00");
        QTest::newRow("leading zeros") << QStringLiteral("05 07 * * *") << QStringLiteral("毎日 07:05");
        // Extra white space does not keep a simple form from being recognised.
        QTest::newRow("extra white space") << QStringLiteral("  */5   *  * * *  ") << QStringLiteral("5分ごと");

        // Nothing simple: shown as stored, white space included.
        QTest::newRow("hourly") << QStringLiteral("0 * * * *") << QStringLiteral("0 * * * *");
        QTest::newRow("workdays every 2 hours") << QStringLiteral("0 */2 * * 1-5") << QStringLiteral("0 */2 * * 1-5");
        // Weekdays are worded from a comma list such as 1,3,5, not from a range.
        QTest::newRow("weekday range") << QStringLiteral("0 9 * * 1-5") << QStringLiteral("0 9 * * 1-5");
        QTest::newRow("Sunday as 0") << QStringLiteral("0 9 * * 0") << QStringLiteral("0 9 * * 0");
        // With a month given, day 1 has a yearly wording, as "0 9 1 1 *" shows above, but day 15
        // has none.
        QTest::newRow("yearly on the 15th") << QStringLiteral("0 9 15 6 *") << QStringLiteral("0 9 15 6 *");
        // Days 1-7 mean "first" only in company with a weekday; alone they are seven separate
        // days.
        QTest::newRow("week range without weekday") << QStringLiteral("0 9 1-7 * *") << QStringLiteral("0 9 1-7 * *");
        QTest::newRow("six fields") << QStringLiteral("0 0 9 * * *") << QStringLiteral("0 0 9 * * *");
        QTest::newRow("every 0 minutes") << QStringLiteral("*/0 * * * *") << QStringLiteral("*/0 * * * *");
        // The range must be one of the known weeks; 29-31 lies inside the last one but does not
        // equal it.
        QTest::newRow("days 29-31") << QStringLiteral("0 9 29-31 * 1") << QStringLiteral("0 9 29-31 * 1");
        QTest::newRow("month step with weekday") << QStringLiteral("0 9 1 */2 1") << QStringLiteral("0 9 1 */2 1");
        // The stored text itself is returned, with its leading spaces and line feed, not a version
        // rebuilt from the fields.
        QTest::newRow("kept untrimmed") << QStringLiteral("  0 * * * *\n") << QStringLiteral("  0 * * * *\n");
        QTest::newRow("one word") << QStringLiteral("daily") << QStringLiteral("daily");
        // A simple form the scheduler never fires is shown as stored, not as an ordinary schedule.
        QTest::newRow("every 0 days") << QStringLiteral("0 9 */0 * *") << QStringLiteral("0 9 */0 * *");
        // Shaped like a daily time, but minute 70 and hour 25 lie beyond 59 and 23.
        QTest::newRow("time out of range") << QStringLiteral("70 25 * * *") << QStringLiteral("70 25 * * *");
        QTest::newRow("every 60 minutes") << QStringLiteral("*/60 * * * *") << QStringLiteral("*/60 * * * *");
        // The number does not fit 32 bits and must not be wrapped into some valid weekday.
        QTest::newRow("number beyond int")
            << QStringLiteral("0 9 * * 99999999999") << QStringLiteral("0 9 * * 99999999999");

        QTest::newRow("empty") << QString() << QString();
        // The exception to showing the stored text: white space alone gives an empty result.
        QTest::newRow("spaces only") << QStringLiteral("   ") << QString();
        QTest::newRow("tabs and line breaks only") << QStringLiteral("\t\r\n ") << QString();
    }

    void readableText()
    {
        QFETCH(QString, expression);
        QFETCH(QString, text);
        QCOMPARE(CronReadableText::toReadableCron(expression), text);
    }
};

QTEST_GUILESS_MAIN(TestCronReadableText)
#include "test_cron_readable_text.moc"
