#include <QCoreApplication>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <atomic>

#include "support/isolated_environment.h"
#include "support/scheduler_fixture.h"
#include "support/wait_for_task.h"

namespace {

// Counts every timer event the process handles, on any thread.
std::atomic<int> timerEvents{0};

class CountingApplication : public QCoreApplication
{
public:
    using QCoreApplication::QCoreApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (event->type() == QEvent::Timer) {
            ++timerEvents;
        }
        return QCoreApplication::notify(receiver, event);
    }
};

// Timer events handled while the loop idles for `milliseconds`, not counting the one that ends it.
int timerEventsWhileIdle(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    const int before = timerEvents;
    loop.exec();
    return timerEvents - before - 1;
}

} // namespace

// A scheduler must leave the machine alone between its ticks: while only minute-resolution jobs
// are open, no timer wakes the process but the minute tick (and the ten-second heartbeat, which
// the short window below does not reach); jobs that can never fire wake it not at all.
//
// The cron ticks read a wall clock set to 12:00:58 when the tasks are scheduled, so the idle
// window always holds exactly one minute boundary.
class TestIdleWakeups : public QObject
{
    Q_OBJECT

public:
    enum class Ticks
    {
        none,
        oncePerMinute,
        everySecond
    };
    Q_ENUM(Ticks)

private slots:
    void initTestCase() { useIsolatedTestEnvironment(); }

    void wakeups_data()
    {
        QTest::addColumn<QStringList>("expressions");
        // Tasks switched off again after start-up, by index.
        QTest::addColumn<QList<int>>("disabled");
        QTest::addColumn<Ticks>("ticks");
        QTest::newRow("minute jobs only") << QStringList{QStringLiteral("0 9 * * *"),
                                                         QStringLiteral("*/5 * * * *"),
                                                         QStringLiteral("0 0 1 1 *"),
                                                         QStringLiteral("0 */2 * * * *")}
                                          << QList<int>{} << Ticks::oncePerMinute;
        QTest::newRow("one job with seconds")
            << QStringList{QStringLiteral("0 9 * * *"), QStringLiteral("*/20 * * * * *")} << QList<int>{}
            << Ticks::everySecond;
        QTest::newRow("job with seconds switched off")
            << QStringList{QStringLiteral("0 9 * * *"), QStringLiteral("*/20 * * * * *")} << QList<int>{1}
            << Ticks::oncePerMinute;
        QTest::newRow("every job switched off")
            << QStringList{QStringLiteral("0 9 * * *"), QStringLiteral("*/20 * * * * *")} << QList<int>{0, 1}
            << Ticks::none;
        QTest::newRow("only jobs that never fire") << QStringList{QStringLiteral("60 * * * * *"),
                                                                  QStringLiteral("0 60 * * *"),
                                                                  QStringLiteral("0 0 31 2 *"),
                                                                  QStringLiteral("0 0 30 2 *")}
                                                   << QList<int>{} << Ticks::none;
        QTest::newRow("never-firing seconds job beside a minute job")
            << QStringList{QStringLiteral("60 * * * * *"), QStringLiteral("*/5 * * * *")} << QList<int>{}
            << Ticks::oncePerMinute;
    }

    void wakeups()
    {
        QFETCH(QStringList, expressions);
        QFETCH(QList<int>, disabled);
        QFETCH(Ticks, ticks);
        SchedulerFixture f;
        const DateTime shown = DateTime::fromLocal(2025, 3, 1, 12, 0, 58);
        const qint64 shift = DateTime::now().microsecondsTo(shown);
        const ClockFunction cronClock = [shift] {
            return DateTime::now().addMicroseconds(shift);
        };
        f.scheduler.setCronClock(cronClock);
        QList<Task> tasks;
        for (const QString& expression : expressions) {
            auto fields = SchedulerFixture::taskFields(QString::number(tasks.size()), QStringLiteral("true"));
            fields.cronExpression = expression;
            tasks.append(Task(fields));
        }
        f.saveTasks(tasks);
        waitForTask(f.scheduler.initScheduler());
        QVERIFY(f.scheduler.isHeartbeatRunning());
        for (const int index : disabled) {
            f.scheduler.scheduleTask(tasks[index].withEnabled(false));
        }
        QTRY_COMPARE(f.scheduler.operationsInFlight(), 0);

        const DateTime windowStart = cronClock();
        const int wakeups = timerEventsWhileIdle(3000);
        const DateTime boundary = DateTime::fromLocal(2025, 3, 1, 12, 1);
        QVERIFY2(windowStart < boundary && cronClock() > boundary, "the setting-up took too long");
        switch (ticks) {
        case Ticks::none:
            QCOMPARE(wakeups, 0);
            break;
        case Ticks::oncePerMinute:
            QCOMPARE(wakeups, 1);
            break;
        case Ticks::everySecond:
            QVERIFY2(wakeups >= 2, qPrintable(QString::number(wakeups)));
            break;
        }
    }
};

int main(int argc, char** argv)
{
    CountingApplication app(argc, argv);
    TestIdleWakeups test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_idle_wakeups.moc"
