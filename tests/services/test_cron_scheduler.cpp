#include "services/schedule/cron_scheduler.h"
#include "utils/app_exception.h"

#include <QCoroSignal>
#include <QMap>
#include <QTest>

#include "support/diagnostics_capture.h"
#include "support/isolated_environment.h"

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(DateTime)

namespace {

CronExpression cron(const QString& text)
{
    return CronExpression::parse(text);
}

DateTime at(int hour, int minute, int second = 0, int millisecond = 0)
{
    return DateTime::fromLocal(2025, 3, 1, hour, minute, second, millisecond * 1000);
}

QString iso(const DateTime& time)
{
    return time.toIsoString();
}

// The boundary the pending tick waits for, "none" without a pending tick.
QString nextTick(const CronScheduler& scheduler)
{
    const auto next = scheduler.nextTick();
    return next ? next->toIsoString() : u"none"_s;
}

} // namespace

// Holds an action open until the test lets it finish.
class Gate : public QObject
{
    Q_OBJECT

signals:
    void released();
};

class TestCronScheduler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { useIsolatedTestEnvironment(); }

    void tickPeriod_data()
    {
        QTest::addColumn<QStringList>("expressions");
        QTest::addColumn<bool>("closeFirst");
        QTest::addColumn<qint64>("period"); // 0: no tick pending

        QTest::newRow("minutes only") << QStringList{u"*/15 * * * *"_s} << false << qint64(60000);
        QTest::newRow("seconds field of 0") << QStringList{u"0 */2 * * * *"_s} << false << qint64(60000);
        QTest::newRow("every ten seconds") << QStringList{u"*/10 * * * * *"_s} << false << qint64(1000);
        QTest::newRow("mixed") << QStringList{u"* * * * *"_s, u"*/10 * * * * *"_s} << false << qint64(1000);
        QTest::newRow("closed seconds job no longer counts")
            << QStringList{u"*/10 * * * * *"_s, u"* * * * *"_s} << true << qint64(60000);
        QTest::newRow("closed last job") << QStringList{u"* * * * *"_s} << true << qint64(0);
        // Expressions that can never fire cost no ticks at all.
        QTest::newRow("second 60") << QStringList{u"60 * * * * *"_s} << false << qint64(0);
        QTest::newRow("minute 60") << QStringList{u"0 60 * * *"_s} << false << qint64(0);
        QTest::newRow("31 february") << QStringList{u"0 0 31 2 *"_s} << false << qint64(0);
        QTest::newRow("30 february, every second") << QStringList{u"* * * 30 2 *"_s} << false << qint64(0);
        QTest::newRow("second 60 beside a minute job")
            << QStringList{u"60 * * * * *"_s, u"0 9 * * *"_s} << false << qint64(60000);
        QTest::newRow("29 february, every second") << QStringList{u"* * * 29 2 *"_s} << false << qint64(1000);
    }

    void tickPeriod()
    {
        QFETCH(QStringList, expressions);
        QFETCH(bool, closeFirst);
        QFETCH(qint64, period);

        CronScheduler scheduler([] { return at(12, 0, 0, 250); });
        QCOMPARE(nextTick(scheduler), u"none"_s); // nothing armed before the first job
        std::shared_ptr<CronJob> first;
        for (const QString& text : expressions) {
            auto job = scheduler.schedule(cron(text), []() -> QCoro::Task<> { co_return; });
            if (!first) {
                first = job;
            }
        }
        if (closeFirst) {
            first->close();
        }
        if (period == 0) {
            QCOMPARE(nextTick(scheduler), u"none"_s);
            return;
        }
        QCOMPARE(scheduler.tickPeriodMilliseconds(), period);
        // The pending tick waits for the next wall-clock boundary of the period.
        QCOMPARE(nextTick(scheduler), iso(period == 1000 ? at(12, 0, 1) : at(12, 1)));
    }

    // The pending tick follows the open jobs as they come and go, without waiting for a tick.
    void timerFollowsTheOpenJobs()
    {
        CronScheduler scheduler([] { return at(12, 0, 0, 250); });
        const auto idle = []() -> QCoro::Task<> {
            co_return;
        };
        auto minutes = scheduler.schedule(cron(u"0 9 * * *"_s), idle);
        QCOMPARE(nextTick(scheduler), iso(at(12, 1)));
        auto seconds = scheduler.schedule(cron(u"*/10 * * * * *"_s), idle);
        QCOMPARE(nextTick(scheduler), iso(at(12, 0, 1)));
        auto never = scheduler.schedule(cron(u"60 * * * * *"_s), idle);
        seconds->close();
        QCOMPARE(nextTick(scheduler), iso(at(12, 1)));
        QCOMPARE(scheduler.tickPeriodMilliseconds(), qint64(60000));
        minutes->close();
        QCOMPARE(nextTick(scheduler), u"none"_s);
        never->close();
        QCOMPARE(nextTick(scheduler), u"none"_s);
        // A new job after all that starts the ticks again.
        scheduler.schedule(cron(u"* * * * * *"_s), idle);
        QCOMPARE(nextTick(scheduler), iso(at(12, 0, 1)));
    }

    void firesOncePerMatchingSlot_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<int>("tickEvery");
        QTest::addColumn<int>("span");
        QTest::addColumn<QList<int>>("firedAt"); // seconds after 00:00:00

        QTest::newRow("quarter hours, minute ticks")
            << u"*/15 * * * *"_s << 60 << 7200 << QList<int>{0, 900, 1800, 2700, 3600, 4500, 5400, 6300};
        QTest::newRow("quarter hours, second ticks") << u"*/15 * * * *"_s << 1 << 1860 << QList<int>{0, 900, 1800};
        QTest::newRow("even minutes at second 0")
            << u"0 */2 * * * *"_s << 1 << 600 << QList<int>{0, 120, 240, 360, 480};
        QTest::newRow("every ten seconds") << u"*/10 * * * * *"_s << 1 << 60 << QList<int>{0, 10, 20, 30, 40, 50};
        QTest::newRow("minutes 1-10 step 3") << u"1-10/3 * * * *"_s << 60 << 900 << QList<int>{60, 240, 420, 600};
        QTest::newRow("twice the same minute") << u"* * * * *"_s << 20 << 120 << QList<int>{0, 60};
    }

    void firesOncePerMatchingSlot()
    {
        QFETCH(QString, expression);
        QFETCH(int, tickEvery);
        QFETCH(int, span);
        QFETCH(QList<int>, firedAt);

        CronScheduler scheduler([] { return at(0, 0); });
        int offset = 0;
        QList<int> fired;
        scheduler.schedule(cron(expression), [&]() -> QCoro::Task<> {
            fired.append(offset);
            co_return;
        });
        for (; offset < span; offset += tickEvery) {
            scheduler.tick(at(0, 0).addSeconds(offset));
        }
        QCOMPARE(fired, firedAt);
    }

    void registeredMidSlotWaitsForTheNext_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<DateTime>("registeredAt");
        QTest::addColumn<QList<int>>("firedAt"); // seconds after 12:15:00, ticked every second

        // Editing a quarter-hour task at 12:15:20 must not run it again for 12:15.
        QTest::newRow("five fields, mid-minute") << u"*/15 * * * *"_s << at(12, 15, 20) << QList<int>{900};
        QTest::newRow("five fields, on the minute") << u"*/15 * * * *"_s << at(12, 15) << QList<int>{0, 900};
        QTest::newRow("five fields, a millisecond in") << u"*/15 * * * *"_s << at(12, 15, 0, 1) << QList<int>{900};
        QTest::newRow("six fields, mid-second")
            << u"*/5 15 12 * * *"_s << at(12, 15, 20, 500) << QList<int>{25, 30, 35, 40, 45, 50, 55};
        QTest::newRow("six fields, on the second")
            << u"*/5 15 12 * * *"_s << at(12, 15, 20) << QList<int>{20, 25, 30, 35, 40, 45, 50, 55};
    }

    void registeredMidSlotWaitsForTheNext()
    {
        QFETCH(QString, expression);
        QFETCH(DateTime, registeredAt);
        QFETCH(QList<int>, firedAt);

        CronScheduler scheduler([&] { return registeredAt; });
        // Another job keeps the scheduler ticking every second.
        scheduler.schedule(cron(u"* * * * * *"_s), []() -> QCoro::Task<> { co_return; });
        int offset = 0;
        QList<int> fired;
        scheduler.schedule(cron(expression), [&]() -> QCoro::Task<> {
            fired.append(offset);
            co_return;
        });
        const DateTime first = at(12, 15);
        for (offset = static_cast<int>(first.microsecondsTo(registeredAt) / 1000000); offset <= 930; ++offset) {
            scheduler.tick(first.addSeconds(offset));
        }
        QCOMPARE(fired, firedAt);
    }

    void sameDateYearsLaterFiresAgain()
    {
        // 29 February falls on a Thursday in 2024 and next in 2052: every part but the year is equal.
        CronScheduler scheduler([] { return at(12, 0); });
        int runs = 0;
        scheduler.schedule(cron(u"0 0 29 2 4"_s), [&]() -> QCoro::Task<> {
            ++runs;
            co_return;
        });
        scheduler.tick(DateTime::fromLocal(2024, 2, 29, 0, 0));
        scheduler.tick(DateTime::fromLocal(2052, 2, 29, 0, 0));
        QCOMPARE(runs, 2);
    }

    void firingDuringRunIsMadeUpOnce()
    {
        CronScheduler scheduler([] { return at(12, 0); });
        Gate gate;
        int started = 0;
        int finished = 0;
        QList<CronJob::MissedFirings> missed;
        auto job = scheduler.schedule(
            cron(u"* * * * *"_s),
            [&]() -> QCoro::Task<> {
                ++started;
                co_await qCoro(&gate, &Gate::released);
                ++finished;
            },
            [&](const CronJob::MissedFirings& firings) { missed.append(firings); });

        scheduler.tick(at(12, 0));
        QCOMPARE(started, 1);
        QVERIFY(job->isRunning());
        // Three more firings while the first run lasts: the first becomes the rerun, the other two
        // merge into it.
        scheduler.tick(at(12, 1));
        scheduler.tick(at(12, 2));
        scheduler.tick(at(12, 3));
        QCOMPARE(started, 1);
        QVERIFY(job->hasPendingRerun());
        QVERIFY(missed.isEmpty()); // told when the run ends, not while it lasts

        emit gate.released();
        QTRY_COMPARE(finished, 1);
        QCOMPARE(started, 2); // the rerun starts right after the first run ends
        QVERIFY(!job->hasPendingRerun());
        QCOMPARE(missed.size(), 1);
        QCOMPARE(missed[0].reason, CronJob::MissedFirings::Reason::runStillGoing);
        QCOMPARE(missed[0].count, 2);
        QCOMPARE(iso(missed[0].first), iso(at(12, 2)));
        QCOMPARE(iso(missed[0].last), iso(at(12, 3)));
        QVERIFY(!missed[0].countIsLimited);

        emit gate.released();
        QTRY_COMPARE(finished, 2);
        QVERIFY(!job->isRunning());
        QCOMPARE(started, 2);
        QCOMPARE(missed.size(), 1); // the rerun had nothing merged into it

        scheduler.tick(at(12, 3, 30)); // same minute as the last firing
        QCOMPARE(started, 2);
        scheduler.tick(at(12, 4));
        QCOMPARE(started, 3);
        emit gate.released();
        QTRY_VERIFY(!job->isRunning());
    }

    void closedJobsNeverFire()
    {
        CronScheduler scheduler([] { return at(12, 0); });
        Gate gate;
        int idleRuns = 0;
        int busyRuns = 0;
        int busyFinished = 0;
        auto idle = scheduler.schedule(cron(u"* * * * *"_s), [&]() -> QCoro::Task<> {
            ++idleRuns;
            co_return;
        });
        auto busy = scheduler.schedule(cron(u"* * * * *"_s), [&]() -> QCoro::Task<> {
            ++busyRuns;
            co_await qCoro(&gate, &Gate::released);
            ++busyFinished;
        });

        scheduler.tick(at(12, 0));
        scheduler.tick(at(12, 1));
        QCOMPARE(idleRuns, 2);
        QVERIFY(busy->hasPendingRerun());

        idle->close();
        busy->close(); // forgets the pending rerun; the running action goes on
        QVERIFY(!busy->hasPendingRerun());
        scheduler.tick(at(12, 2));
        QCOMPARE(idleRuns, 2);
        QVERIFY(busy->isRunning());

        emit gate.released();
        QTRY_COMPARE(busyFinished, 1);
        QVERIFY(!busy->isRunning());
        QCOMPARE(busyRuns, 1);
        scheduler.tick(at(12, 3));
        QCOMPARE(idleRuns, 2);
        QCOMPARE(busyRuns, 1);
    }

    void actionErrorsAreIgnored()
    {
        DiagnosticsCapture diagnostics;
        CronScheduler scheduler([] { return at(12, 0); });
        int runs = 0;
        auto job = scheduler.schedule(cron(u"* * * * *"_s), [&]() -> QCoro::Task<> {
            ++runs;
            throw AppException(u"壊れた"_s);
            co_return;
        });
        scheduler.tick(at(12, 0));
        QTRY_COMPARE(diagnostics.err(), QStringList{u"Cronジョブの実行エラー: Exception: 壊れた"_s});
        QVERIFY(!job->isRunning());
        scheduler.tick(at(12, 1));
        QCOMPARE(runs, 2);
    }

    void timerTicksAtRealSecondBoundaries()
    {
        CronScheduler scheduler;
        QList<DateTime> boundaries;
        QList<DateTime> wokeAt;
        std::shared_ptr<CronJob> job;
        job = scheduler.schedule(cron(u"* * * * * *"_s), [&]() -> QCoro::Task<> {
            wokeAt.append(DateTime::now());
            boundaries.append(*job->lastFiring());
            co_return;
        });
        QTRY_VERIFY_WITH_TIMEOUT(boundaries.size() >= 2, 5000);
        for (qsizetype i = 0; i < boundaries.size(); ++i) {
            QCOMPARE(boundaries[i].millisecondsSinceEpoch() % 1000, 0);
            QVERIFY(wokeAt[i] >= boundaries[i]); // never before the boundary
            if (i > 0) {
                QVERIFY(boundaries[i] > boundaries[i - 1]);
            }
        }
        job->close();
        // With no open job left no tick is pending.
        QCOMPARE(nextTick(scheduler), u"none"_s);
    }

    void rechecksTheClockOnWaking()
    {
        DateTime now = at(12, 0, 59, 980);
        int clockReads = 0;
        CronScheduler scheduler([&] {
            ++clockReads;
            return now;
        });
        QStringList fired;
        std::shared_ptr<CronJob> job;
        job = scheduler.schedule(cron(u"* * * * *"_s), [&]() -> QCoro::Task<> {
            fired.append(iso(*job->lastFiring()));
            co_return;
        });
        QCOMPARE(nextTick(scheduler), iso(at(12, 1)));

        // The timer comes back after its 20 ms while the clock still reads before the boundary.
        const int readsBefore = clockReads;
        QTRY_VERIFY(clockReads > readsBefore);
        QVERIFY(fired.isEmpty());
        QCOMPARE(nextTick(scheduler), iso(at(12, 1)));

        // The wall clock is set back: the wait follows it instead of lasting until 12:01.
        now = at(11, 58, 59, 990);
        QTRY_COMPARE(nextTick(scheduler), iso(at(11, 59)));
        QVERIFY(fired.isEmpty());

        now = at(11, 59, 0, 3);
        QTRY_COMPARE(fired, QStringList{iso(at(11, 59))});
        QCOMPARE(nextTick(scheduler), iso(at(12, 0)));
    }

    void lateTickIsForTheCurrentSecond()
    {
        DateTime now = at(12, 0, 0, 990);
        CronScheduler scheduler([&] { return now; });
        QStringList fired;
        std::shared_ptr<CronJob> job;
        job = scheduler.schedule(cron(u"* * * * * *"_s), [&]() -> QCoro::Task<> {
            fired.append(iso(*job->lastFiring()));
            co_return;
        });
        // The machine "slept" past the boundary the timer was armed for.
        now = at(12, 5, 7, 500);
        QTRY_COMPARE(fired, QStringList{iso(at(12, 5, 7))});
        QCOMPARE(nextTick(scheduler), iso(at(12, 5, 8)));
    }

    // The tick timer waits on the monotonic clock, which stands still while the machine sleeps:
    // a wait armed at 12:00:00.250 for 12:01 still has most of its minute left after waking at
    // 12:40:59.990. rearm() measures it from the wall clock again.
    void rearmMeasuresTheWaitFromTheWallClock()
    {
        DateTime now = at(12, 0, 0, 250);
        CronScheduler scheduler([&] { return now; });
        QStringList fired;
        std::shared_ptr<CronJob> job;
        job = scheduler.schedule(cron(u"* * * * *"_s), [&]() -> QCoro::Task<> {
            fired.append(iso(*job->lastFiring()));
            co_return;
        });
        QCOMPARE(nextTick(scheduler), iso(at(12, 1)));

        now = at(12, 40, 59, 990);
        scheduler.rearm();
        QCOMPARE(nextTick(scheduler), iso(at(12, 41)));
        now = at(12, 41, 0, 5);
        QTRY_COMPARE(fired, QStringList{iso(at(12, 41))});

        // Without an open job there is nothing to re-arm.
        job->close();
        scheduler.rearm();
        QCOMPARE(nextTick(scheduler), u"none"_s);
    }

    // Ticks that never came (the machine slept, the clock jumped ahead) are not made up, but each
    // job hears of the firings it had for them, once, whichever notices first: the late timer or a
    // rearm() after the wake-up. The late timer still ticks for the boundary it wakes in; a rearm()
    // waits for the next one, so the boundary it wakes in is missed too.
    void tellsTheFiringsItsTicksMissed_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<DateTime>("wake");
        QTest::addColumn<bool>("byRearm");
        QTest::addColumn<qint64>("count"); // 0: nothing told
        QTest::addColumn<DateTime>("first");
        QTest::addColumn<DateTime>("last");
        QTest::addColumn<bool>("limited");

        QTest::newRow("hourly, rearm") << u"0 * * * *"_s << at(15, 10, 20) << true << qint64(4) << at(12, 0)
                                       << at(15, 0) << false;
        QTest::newRow("hourly, late timer")
            << u"0 * * * *"_s << at(15, 10, 20) << false << qint64(4) << at(12, 0) << at(15, 0) << false;
        QTest::newRow("every minute, rearm")
            << u"* * * * *"_s << at(12, 30, 0, 500) << true << qint64(31) << at(12, 0) << at(12, 30) << false;
        QTest::newRow("every minute, late timer ticks 12:30 itself")
            << u"* * * * *"_s << at(12, 30, 0, 500) << false << qint64(30) << at(12, 0) << at(12, 29) << false;
        QTest::newRow("nothing due in the gap")
            << u"0 9 * * *"_s << at(15, 10) << true << qint64(0) << DateTime() << DateTime() << false;
        QTest::newRow("every ten seconds") << u"*/10 * * * * *"_s << at(12, 1, 0, 500) << true << qint64(7)
                                           << at(12, 0) << at(12, 1) << false;
        QTest::newRow("every second for two days stops counting")
            << u"* * * * * *"_s << DateTime::fromLocal(2025, 3, 3, 12, 0, 0) << true
            << CronScheduler::kMissedCountLimit << at(12, 0)
            << at(12, 0).addSeconds(CronScheduler::kMissedCountLimit - 1) << true;
    }

    void tellsTheFiringsItsTicksMissed()
    {
        QFETCH(QString, expression);
        QFETCH(DateTime, wake);
        QFETCH(bool, byRearm);
        QFETCH(qint64, count);
        QFETCH(DateTime, first);
        QFETCH(DateTime, last);
        QFETCH(bool, limited);

        DateTime now = at(11, 59, 59, 990);
        CronScheduler scheduler([&] { return now; });
        QStringList fired;
        QList<CronJob::MissedFirings> missed;
        std::shared_ptr<CronJob> job;
        job = scheduler.schedule(
            cron(expression),
            [&]() -> QCoro::Task<> {
                fired.append(iso(*job->lastFiring()));
                co_return;
            },
            [&](const CronJob::MissedFirings& firings) { missed.append(firings); });
        QCOMPARE(nextTick(scheduler), iso(at(12, 0)));

        now = wake;
        if (byRearm) {
            scheduler.rearm();
            QVERIFY(nextTick(scheduler) > iso(wake));
        } else {
            QTRY_VERIFY(nextTick(scheduler) > iso(wake));
        }
        // Whoever comes second finds nothing more to tell.
        scheduler.rearm();
        QTest::qWait(20);

        QCOMPARE(missed.size(), count > 0 ? 1 : 0);
        if (count > 0) {
            QCOMPARE(missed[0].reason, CronJob::MissedFirings::Reason::notTicked);
            QCOMPARE(missed[0].count, count);
            QCOMPARE(iso(missed[0].first), iso(first));
            QCOMPARE(iso(missed[0].last), iso(last));
            QCOMPARE(missed[0].countIsLimited, limited);
        }
        // No missed firing was run: only the late timer's own tick may fire, for the minute it woke in.
        const bool tickedAtWake = !byRearm && expression == u"* * * * *"_s;
        QCOMPARE(fired, tickedAtWake ? QStringList{iso(at(12, 30))} : QStringList{});
        job->close();
    }

    // A job hears only of the firings it had: none before it was registered, none for a slot it
    // already fired in.
    void jobsAreToldOnlyOfTheirOwnMissedFirings()
    {
        DateTime now = at(11, 59, 59, 990);
        CronScheduler scheduler([&] { return now; });
        QMap<QString, QList<CronJob::MissedFirings>> missed;
        const auto schedule = [&](const QString& name) {
            return scheduler.schedule(
                cron(u"0 * * * *"_s),
                []() -> QCoro::Task<> { co_return; },
                [&missed, name](const CronJob::MissedFirings& firings) { missed[name].append(firings); });
        };
        auto early = schedule(u"early"_s);
        now = at(13, 30); // registered while the timer still waits for 12:00
        auto late = schedule(u"late"_s);
        auto closed = schedule(u"closed"_s);
        closed->close();

        now = at(15, 10);
        scheduler.rearm();
        QCOMPARE(missed.value(u"early"_s).size(), 1);
        QCOMPARE(missed.value(u"early"_s)[0].count, 4); // 12:00 to 15:00
        QCOMPARE(missed.value(u"late"_s).size(), 1);
        QCOMPARE(missed.value(u"late"_s)[0].count, 2); // 14:00 and 15:00
        QCOMPARE(iso(missed.value(u"late"_s)[0].first), iso(at(14, 0)));
        QVERIFY(!missed.contains(u"closed"_s));
        early->close();
        late->close();
    }
};

QTEST_GUILESS_MAIN(TestCronScheduler)
#include "test_cron_scheduler.moc"
