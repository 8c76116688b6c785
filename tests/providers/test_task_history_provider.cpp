// The task-history part over the real git: the flags it keeps and the changes it announces, a
// failed push shown on the desktop, and the whole part standing still when git is missing.

#include "providers/task_history_provider.h"
#include "services/history/git_service.h"
#include "services/notify/desktop_notifier.h"
#include "services/notify/notification_service.h"

#include <QDir>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "support/app_state_fixture.h"
#include "support/git_test_repository.h"
#include "support/isolated_environment.h"
#include "support/missing_fixture.h"
#include "support/wait_for_task.h"

namespace {

class RecordingDesktop final : public DesktopNotifier
{
public:
    void setUp(const QString&, bool) override {}
    QCoro::Task<> show(const QString&, const QString& title, const QString& body, std::function<void()>) override
    {
        toasts.append(title + QStringLiteral(" / ") + body);
        co_return;
    }

    QStringList toasts;
};

// The ids each historyFlagsChanged carried, one entry per signal.
QList<QStringList> idsOf(const QSignalSpy& spy)
{
    QList<QStringList> ids;
    for (const QList<QVariant>& emission : spy) {
        ids.append(emission[0].toStringList());
    }
    return ids;
}

} // namespace

class TestTaskHistoryProvider : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        useIsolatedTestEnvironment();
        QVERIFY(home_.isValid());
        git_test::isolateConfiguration(home_.path());
        if (!git_test::available()) {
            SKIP_OR_FAIL_WITHOUT_FIXTURE(QStringLiteral("git is not on the search path"));
        }
    }

    // A task's flag is announced when it changes, and only then: its first commit, its removal.
    void flagsAreAnnouncedWhenTheyChange()
    {
        LoadedAppState f;
        TaskHistoryProvider& history = f.state.history;
        QSignalSpy flags(&history, &TaskHistoryProvider::historyFlagsChanged);
        const Task task = LoadedAppState::cronTask(QStringLiteral("t1"));

        waitForTask(f.state.tasks.createTask(task));
        QVERIFY(history.hasHistory(task.id()));
        QCOMPARE(idsOf(flags), QList<QStringList>{QStringList{task.id()}});

        // Another commit of the task leaves the flag as it was: nothing to say.
        waitForTask(f.state.tasks.toggleTaskEnabled(task.id(), false));
        waitForTask(history.checkSingleTaskHistory(task.id()));
        waitForTask(history.checkTaskHistories(f.state.tasks.tasks()));
        QCOMPARE(flags.size(), 1);

        waitForTask(f.state.tasks.deleteTask(task.id()));
        QVERIFY(!history.hasHistory(task.id()));
        QCOMPARE(idsOf(flags), (QList<QStringList>{QStringList{task.id()}, QStringList{task.id()}}));
        history.removeHistoryFlag(task.id());
        QCOMPARE(flags.size(), 2);
    }

    // A push that fails in the background is told on the desktop, once the repository is open.
    void aFailedPushIsShownOnTheDesktop()
    {
        QTemporaryDir data;
        QTemporaryDir elsewhere;
        const QString missingRemote = elsewhere.filePath(QStringLiteral("no-such-repository.git"));
        auto desktop = std::make_shared<RecordingDesktop>();
        NotificationService::Options options = NotificationService::optionsFromEnvironment();
        options.testMode = false;
        NotificationService notifications(desktop, options);
        GitService git(data.path());
        TaskHistoryProvider history(git, notifications);
        auto fields = Settings::defaultSettings().fields();
        fields.gitRemoteUrl = missingRemote;
        fields.gitSyncEnabled = true;
        const Settings settings(fields);

        waitForTask(history.loadInitialData(settings));
        QVERIFY(history.isAvailable());
        QCOMPARE(git_test::output(data.path(),
                                  {QStringLiteral("remote"), QStringLiteral("get-url"), QStringLiteral("origin")}),
                 missingRemote);
        git_test::writeFile(data.filePath(QStringLiteral("note.txt")), "changed");
        waitForTask(history.triggerGitCommitAndPush(QStringLiteral("change"), settings));
        QCOMPARE(git_test::headSubject(data.path()), QStringLiteral("Auto-commit: change"));

        QTRY_COMPARE(desktop->toasts.size(), 1);
        QVERIFY2(
            desktop->toasts[0].startsWith(QStringLiteral("Git同期エラー / リモートリポジトリへの同期に失敗しました: ")),
            qPrintable(desktop->toasts[0]));
        QTRY_COMPARE(git.pendingPushes(), 0);
        QTRY_COMPARE(history.operationsInFlight(), 0);
    }

    // Whether git is there is announced when it changes, and says so already when it is announced:
    // not found (nothing to announce), then found, then found again (nothing new).
    void availabilityIsAnnouncedWhenItChanges()
    {
        QTemporaryDir data;
        NotificationService notifications;
        GitService git(data.path());
        TaskHistoryProvider history(git, notifications);
        QList<bool> announced;
        connect(&history, &TaskHistoryProvider::availabilityChanged, this, [&] {
            announced.append(history.isAvailable());
        });
        {
            QTemporaryDir emptyPath;
            const QByteArray path = qgetenv("PATH");
            qputenv("PATH", emptyPath.path().toUtf8());
            const auto restorePath = qScopeGuard([&] { qputenv("PATH", path); });
            waitForTask(history.loadInitialData(Settings::defaultSettings()));
        }
        QVERIFY(!history.isAvailable());
        QCOMPARE(announced, QList<bool>());
        waitForTask(history.loadInitialData(Settings::defaultSettings()));
        QCOMPARE(announced, QList<bool>{true});
        waitForTask(history.loadInitialData(Settings::defaultSettings()));
        QCOMPARE(announced, QList<bool>{true});
    }

    // Without git the part stands still and the state works without it: tasks are saved and
    // scheduled, nothing is committed, no task has history, and a rollback changes nothing.
    void withoutGitTheStateWorksWithoutHistory()
    {
        QTemporaryDir emptyPath;
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", emptyPath.path().toUtf8());
        const auto restorePath = qScopeGuard([&] { qputenv("PATH", path); });

        LoadedAppState f;
        QSignalSpy flags(&f.state.history, &TaskHistoryProvider::historyFlagsChanged);
        QVERIFY(!f.state.history.isAvailable());
        const Task task = LoadedAppState::cronTask(QStringLiteral("t1"));
        waitForTask(f.state.tasks.createTask(task));
        QCOMPARE(f.scheduler.storedTasks().size(), 1);
        QVERIFY(f.scheduler.scheduler.hasCronJob(task.id()));
        QVERIFY(!QDir(f.dataPath(QStringLiteral(".git"))).exists());
        QVERIFY(!f.state.tasks.hasHistory(task.id()));
        QVERIFY(waitForTask(f.state.history.getTaskHistory(task.id())).isEmpty());

        QVERIFY(!waitForTask(f.state.history.rollbackTaskFile(task.id(), QStringLiteral("HEAD"))));
        waitForTask(f.state.tasks.rollbackTask(task.id(), QStringLiteral("HEAD")));
        QCOMPARE(f.state.tasks.tasks(), QList<Task>{task});
        QCOMPARE(flags.size(), 0);
    }

private:
    QTemporaryDir home_;
};

QTEST_GUILESS_MAIN(TestTaskHistoryProvider)
#include "test_task_history_provider.moc"
