/*
 * Builds the application's state objects on top of a scheduler fixture, loads them in a fixed
 * order and waits for their background operations before tests go on or the objects are destroyed.
 * LoadedAppState does the building and loading in one step.
 */
#include "support/app_state_fixture.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include "support/wait_for_task.h"

QCoro::Task<> RecordingTray::setTrayIcon(bool active)
{
    looks.append(active);
    co_return;
}

AppStateFixture::AppStateFixture(SchedulerFixture& s)
    : scheduler(s)
    , git(s.dir.path())
    , history(git, notifications)
    , settings(s.storage, s.scheduler, history)
    , logs(s.storage, s.scheduler)
    , tasks(s.storage, s.scheduler, logs, history, settings)
    , profiles(s.storage, tasks, s.cipher, s.sshExecutor)
    , trayIcon(tasks, tray)
{
    loginItem.setup(QStringLiteral("Tikkaro"), QCoreApplication::applicationFilePath(), QString());
}

// Members are destroyed only after this body, so operations still running keep their objects while
// it waits. After 30 seconds it aborts rather than destroy them mid-operation.
AppStateFixture::~AppStateFixture()
{
    if (!QTest::qWaitFor([this] { return operationsInFlight() == 0; }, 30000)) {
        qFatal("the application state did not come to rest");
    }
}

// Settings come first because the log and history loads take values from them. The history check
// needs the loaded tasks, so it starts last.
void AppStateFixture::load()
{
    waitForTask(settings.loadSettings());
    waitForTask(tasks.loadInitialData());
    waitForTask(logs.loadInitialData(settings.settings().logRetention()));
    waitForTask(settings.loadInitialData());
    waitForTask(profiles.loadInitialData());
    tasks.initializeRecommendedRecipes();
    waitForTask(history.loadInitialData(settings.settings()));
    waitForTask(trayIcon.follow());
    history.startCheckingTaskHistories(tasks.tasks());
    if (!QTest::qWaitFor([this] { return operationsInFlight() == 0; }, 30000)) {
        qFatal("the history flags were not checked");
    }
}

AppState AppStateFixture::state()
{
    return AppState{tasks, logs, settings, profiles, history, scheduler.cipher, loginItem};
}

int AppStateFixture::operationsInFlight() const
{
    return tasks.operationsInFlight() + history.operationsInFlight() + trayIcon.operationsInFlight();
}

QStringList AppStateFixture::commitSubjects() const
{
    QProcess process;
    process.setWorkingDirectory(scheduler.dir.path());
    process.start(QStringLiteral("git"), {QStringLiteral("log"), QStringLiteral("--pretty=format:%s")});
    process.waitForFinished();
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    // Splitting empty output would give a list holding one empty string, which would count as a
    // commit.
    return out.isEmpty() ? QStringList() : out.split(QLatin1Char('\n'));
}

LoadedAppState::LoadedAppState()
    : state(scheduler)
{
    state.load();
}

QString LoadedAppState::dataPath(const QString& name) const
{
    return scheduler.dir.filePath(name);
}

Task LoadedAppState::cronTask(const QString& id, const QString& command)
{
    auto fields = SchedulerFixture::taskFields(id, command);
    // Every day at 09:00.
    fields.cronExpression = QStringLiteral("0 9 * * *");
    return Task(fields);
}
