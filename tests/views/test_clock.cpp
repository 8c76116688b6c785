// The screens' clock: the system one reads the local time of the moment; a fixed one reads what a
// test set, also through the base class the pages are handed.

#include "views/components/clock.h"
#include "views/components/formatters.h"

#include <QTest>

class TestClock : public QObject
{
    Q_OBJECT

private slots:
    void systemClockReadsTheLocalTimeOfTheMoment()
    {
        const Clock clock;
        const QDateTime before = QDateTime::currentDateTime();
        const QDateTime now = clock.now();
        const QDateTime after = QDateTime::currentDateTime();
        QVERIFY(before <= now);
        QVERIFY(now <= after);
        QCOMPARE(now.timeSpec(), Qt::LocalTime);
    }

    void fixedClockReadsWhatItWasSetTo()
    {
        const QDateTime start(QDate(2024, 5, 10), QTime(12, 0));
        FixedClock fixed(start);
        const Clock& seenByAPage = fixed;
        QCOMPARE(seenByAPage.now(), start);

        fixed.setNow(start.addSecs(3 * 3600));
        QCOMPARE(seenByAPage.now(), start.addSecs(3 * 3600));
        QCOMPARE(formatters::relative(start, seenByAPage.now()), QStringLiteral("3時間前"));
    }
};

QTEST_GUILESS_MAIN(TestClock)
#include "test_clock.moc"
