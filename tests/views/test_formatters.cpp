// How the screens write dates, run times and "how long ago": the boundaries of each unit, where
// a value is cut rather than rounded, and what an invalid or future date reads as.

#include "views/components/formatters.h"

#include <QTest>

namespace {

// Checks how dates, run times and ages are turned into text, without opening a window. A slot
// ending in _data fills a table of inputs and expected strings, and Qt Test then runs the slot of
// the same name once for each row. Ages are measured against this fixed moment and not the system
// clock, so the expected strings hold whenever the tests run.
const QDateTime kNow(QDate(2024, 5, 10), QTime(12, 0, 0));

} // namespace

class TestFormatters : public QObject
{
    Q_OBJECT

private slots:
    void dateTimes_data()
    {
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QString>("minutes");
        QTest::addColumn<QString>("seconds");
        QTest::newRow("zero-padded") << QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5))
                                     << QStringLiteral("2024-01-02 03:04") << QStringLiteral("2024-01-02 03:04:05");
        // Rounding the 999 ms up would carry through to 2024-01-01 00:00:00; the expected texts
        // stay in the old year because smaller units are dropped.
        QTest::newRow("24-hour, seconds cut")
            << QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59, 999)) << QStringLiteral("2023-12-31 23:59")
            << QStringLiteral("2023-12-31 23:59:59");
        QTest::newRow("invalid") << QDateTime() << QString() << QString();
    }

    void dateTimes()
    {
        QFETCH(QDateTime, when);
        QFETCH(QString, minutes);
        QFETCH(QString, seconds);
        QCOMPARE(formatters::dateTime(when), minutes);
        QCOMPARE(formatters::dateTimeSeconds(when), seconds);
    }

    void durations_data()
    {
        QTest::addColumn<qint64>("milliseconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << qint64(0) << QStringLiteral("0ms");
        QTest::newRow("below a second") << qint64(850) << QStringLiteral("850ms");
        QTest::newRow("last millisecond") << qint64(999) << QStringLiteral("999ms");
        QTest::newRow("one second") << qint64(1000) << QStringLiteral("1.0秒");
        // 12'399 ms is 12.399 s: rounding to tenths would give 12.4, cutting gives 12.3.
        QTest::newRow("tenths cut") << qint64(12'399) << QStringLiteral("12.3秒");
        // Rounding 59.999 s would show 60.0秒, a value that belongs to the minutes form starting at
        // 60'000 ms.
        QTest::newRow("never 60.0秒") << qint64(59'999) << QStringLiteral("59.9秒");
        QTest::newRow("one minute") << qint64(60'000) << QStringLiteral("1分0秒");
        QTest::newRow("minutes and seconds") << qint64(125'900) << QStringLiteral("2分5秒");
        QTest::newRow("last second of the hour") << qint64(3'599'999) << QStringLiteral("59分59秒");
        QTest::newRow("one hour") << qint64(3'600'000) << QStringLiteral("1時間0分");
        // 3'779'000 ms is 1 h 2 min 59 s. From one hour on the seconds are left out, and they
        // don't round the minutes up to 3.
        QTest::newRow("hours and minutes") << qint64(3'779'000) << QStringLiteral("1時間2分");
        // 90'061'000 ms is 25 h 1 min 1 s: hours keep counting past 24 and don't turn into days.
        QTest::newRow("more than a day") << qint64(90'061'000) << QStringLiteral("25時間1分");
        QTest::newRow("negative reads as nothing") << qint64(-5) << QStringLiteral("0ms");
    }

    void durations()
    {
        QFETCH(qint64, milliseconds);
        QFETCH(QString, text);
        QCOMPARE(formatters::duration(milliseconds), text);
    }

    void relativeTimes_data()
    {
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QString>("text");
        QTest::newRow("this moment") << kNow << QStringLiteral("たった今");
        QTest::newRow("59 seconds ago") << kNow.addSecs(-59) << QStringLiteral("たった今");
        QTest::newRow("a minute ago") << kNow.addSecs(-60) << QStringLiteral("1分前");
        // 330 seconds are five and a half minutes, cut to 5.
        QTest::newRow("5 minutes ago") << kNow.addSecs(-5 * 60 - 30) << QStringLiteral("5分前");
        QTest::newRow("just under an hour") << kNow.addSecs(-3599) << QStringLiteral("59分前");
        QTest::newRow("an hour ago") << kNow.addSecs(-3600) << QStringLiteral("1時間前");
        QTest::newRow("3 hours ago") << kNow.addSecs(-3 * 3600 - 59 * 60) << QStringLiteral("3時間前");
        QTest::newRow("just under a day") << kNow.addSecs(-24 * 3600 + 1) << QStringLiteral("23時間前");
        QTest::newRow("a day ago") << kNow.addDays(-1) << QStringLiteral("1日前");
        // 48 h plus 7200 s is 50 h, still two whole days.
        QTest::newRow("2 days ago") << kNow.addDays(-2).addSecs(-7200) << QStringLiteral("2日前");
        QTest::newRow("just under a week") << kNow.addDays(-7).addSecs(1) << QStringLiteral("6日前");
        // Exactly seven days is the first age written as a date; one second less still reads 6日前.
        QTest::newRow("a week ago: the date") << kNow.addDays(-7) << QStringLiteral("2024-05-03 12:00");
        QTest::newRow("seconds ahead (clock skew)") << kNow.addSecs(30) << QStringLiteral("たった今");
        // Two minutes ahead is past what counts as "just now", so the date is written and no
        // negative age appears.
        QTest::newRow("minutes ahead: the date") << kNow.addSecs(120) << QStringLiteral("2024-05-10 12:02");
        QTest::newRow("invalid") << QDateTime() << QString();
    }

    void relativeTimes()
    {
        QFETCH(QDateTime, when);
        QFETCH(QString, text);
        QCOMPARE(formatters::relative(when, kNow), text);
    }
};

// Text formatting needs no display, so the test runs on a QCoreApplication.
QTEST_GUILESS_MAIN(TestFormatters)
#include "test_formatters.moc"
