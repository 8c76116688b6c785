#include <QCoreApplication>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <atomic>

#include "support/isolated_environment.h"
#include "support/scheduler_fixture.h"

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

// A scheduler holding only minute-resolution jobs must leave the machine alone between minutes:
// no timer wakes the process but the minute tick and the ten-second heartbeat.
class TestIdleWakeups : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { useIsolatedTestEnvironment(); }

    void wakeups_data()
    {
        QTest::addColumn<QStringList>("expressions");
        QTest::addColumn<bool>("everySecond");
        QTest::newRow("minute jobs only") << QStringList{QStringLiteral("0 9 * * *"),
                                                         QStringLiteral("*/5 * * * *"),
                                                         QStringLiteral("0 0 1 1 *"),
                                                         QStringLiteral("0 */2 * * * *")}
                                          << false;
        QTest::newRow("one job with seconds")
            << QStringList{QStringLiteral("0 9 * * *"), QStringLiteral("*/20 * * * * *")} << true;
    }

    void wakeups()
    {
        QFETCH(QStringList, expressions);
        QFETCH(bool, everySecond);
        SchedulerFixture f;
        QList<Task> tasks;
        for (const QString& expression : expressions) {
            auto fields = SchedulerFixture::taskFields(QString::number(tasks.size()), QStringLiteral("true"));
            fields.cronExpression = expression;
            tasks.append(Task(fields));
        }
        f.saveTasks(tasks);
        QCoro::waitFor(f.scheduler.initScheduler());
        QVERIFY(f.scheduler.isHeartbeatRunning());
        QTRY_COMPARE(f.scheduler.operationsInFlight(), 0);

        const QDateTime start = QDateTime::currentDateTime();
        const int wakeups = timerEventsWhileIdle(3000);
        const QDateTime end = QDateTime::currentDateTime();
        // Minute boundaries crossed in the window may each add one tick.
        const int minuteBoundaries = static_cast<int>(end.toSecsSinceEpoch() / 60 - start.toSecsSinceEpoch() / 60);

        if (everySecond) {
            QVERIFY2(wakeups >= 2, qPrintable(QString::number(wakeups)));
        } else {
            QVERIFY2(wakeups <= minuteBoundaries, qPrintable(QString::number(wakeups)));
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
