/*
 * Builds a scheduler with real storage and executors over a temporary directory, and supplies the
 * doubles that record its notifications and sleep requests. The doubles' coroutines finish without
 * suspending, and the storage helpers wrap theirs in waitForTask(), so a test can call them like
 * plain functions. Scheduler and storage both read the member `now` through their clocks, so
 * assigning to it moves time for both.
 */
#include "support/scheduler_fixture.h"

#include <QCoroTask>
#include <QTest>

#include "support/test_cipher.h"
#include "support/wait_for_task.h"

QCoro::Task<>
RecordingNotifier::sendNotification(const ExecutionLog& log, const Task& task, const GlobalTargets& targets)
{
    logs.append(log);
    tasks.append(task);
    globals.append(targets);
    co_return;
}

QCoro::Task<QString> CountingSleepBackend::acquire()
{
    ++acquires;
    co_return QStringLiteral("1");
}

QString CountingSleepBackend::release()
{
    ++releases;
    return QStringLiteral("2");
}

namespace {
// The caller gives the backend away with the returned pointer, so `out` keeps a plain pointer for
// reading the counters.
std::unique_ptr<CountingSleepBackend> makeBackend(CountingSleepBackend*& out)
{
    auto backend = std::make_unique<CountingSleepBackend>();
    out = backend.get();
    return backend;
}
} // namespace

// Members are initialised in the order of their declaration: `dir` exists before `storage` asks
// for its path, and `sleepBackend`, declared ahead of `sleepPreventer`, is filled by makeBackend()
// while the latter is built.
SchedulerFixture::SchedulerFixture(NotificationSender* notifications)
    : cipher(testCipher())
    , storage(dir.path(), cipher)
    , localExecutor(cipher)
    , sshExecutor(cipher)
    , sleepPreventer(makeBackend(sleepBackend))
    , now(DateTime::now())
    , scheduler(storage, notifications ? *notifications : notifier, localExecutor, sshExecutor, sleepPreventer)
{
    scheduler.setClock([this] { return now; });
    // The log retention's age limit counts from the same "now".
    storage.setClock([this] { return now; });
}

SchedulerFixture::~SchedulerFixture()
{
    // Schedules and heartbeat are stopped before the wait, so that they do not add work while it
    // drains.
    scheduler.cancelAllSchedules();
    scheduler.stopHeartbeatTimer();
    const bool idle =
        QTest::qWaitFor([this] { return scheduler.operationsInFlight() == 0 && !scheduler.hasRunningTasks(); }, 30000);
    if (!idle) {
        // Ends the process, because going on would destroy the storage and notifier under work
        // that still uses them.
        qFatal("the scheduler did not come to rest");
    }
}

void SchedulerFixture::saveTasks(const QList<Task>& tasks)
{
    waitForTask(storage.saveTasks(tasks));
}

void SchedulerFixture::saveSettings(const Settings& settings)
{
    waitForTask(storage.saveSettings(settings));
}

QList<Task> SchedulerFixture::storedTasks()
{
    return waitForTask(storage.loadTasks());
}

QList<ExecutionLog> SchedulerFixture::storedLogs()
{
    return waitForTask(storage.loadLogs());
}

Task::Fields SchedulerFixture::taskFields(const QString& id, const QString& command)
{
    Task::Fields f;
    f.id = id;
    f.name = QStringLiteral("task ") + id;
    f.command = command;
    f.scheduleType = ScheduleType::cron;
    f.enabled = true;
    f.notifyMethod = NotifyMethod::none;
    // A fixed time instead of `now`, so the fields come out the same on every run.
    f.createdAt = DateTime::fromLocal(2025, 1, 1, 9, 0);
    f.updatedAt = f.createdAt;
    return f;
}
