/*
 * Checks that OneShotTimer runs its callback once after the delay, at once for zero or negative
 * delays, and not at all after cancel(). The tests wait by running the event loop, through
 * QTRY_COMPARE and qWait.
 */
#include "utils/one_shot_timer.h"

#include <QElapsedTimer>
#include <QTest>

class TestOneShotTimer : public QObject
{
    Q_OBJECT

private slots:
    void firesOnceAfterItsDelay()
    {
        int fired = 0;
        QElapsedTimer clock;
        clock.start();
        qint64 firedAfter = -1;
        OneShotTimer timer(50, [&] {
            ++fired;
            firedAfter = clock.elapsed();
        });
        QTRY_COMPARE(fired, 1);
        QVERIFY(firedAfter >= 50);
        QTest::qWait(80);
        QCOMPARE(fired, 1);
    }

    void zeroAndNegativeDelaysFireAtOnce()
    {
        int fired = 0;
        OneShotTimer zero(0, [&] { ++fired; });
        OneShotTimer negative(-5000, [&] { ++fired; });
        QTRY_COMPARE(fired, 2);
    }

    void cancelledTimerNeverFires()
    {
        int fired = 0;
        OneShotTimer timer(30, [&] { ++fired; });
        timer.cancel();
        QTest::qWait(80);
        QCOMPARE(fired, 0);
        QVERIFY(!timer.isActive());
    }

    void delaysBeyondQTimersRangeStayPending()
    {
        // 60 days does not fit a QTimer interval; it must wait, not fire at once or overflow.
        int fired = 0;
        // The qint64 cast comes first so the whole product is computed in 64 bits: 5,184,000,000
        // ms, above the int limit of 2,147,483,647. Cut to 32 bits it would be 889,032,704 ms.
        OneShotTimer timer(qint64(60) * 24 * 60 * 60 * 1000, [&] { ++fired; });
        QTest::qWait(50);
        QCOMPARE(fired, 0);
        QVERIFY(timer.isActive());
    }
};

QTEST_GUILESS_MAIN(TestOneShotTimer)
#include "test_one_shot_timer.moc"
