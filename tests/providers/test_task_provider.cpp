#include "providers/task_provider.h"
#include "services/desktop/tray_service.h"
#include "services/history/git_service.h"
#include "services/storage/encryption_service.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "support/diagnostics_capture.h"
#include "support/isolated_environment.h"
#include "support/scheduler_fixture.h"
#include "support/wait_for_task.h"

namespace {

class RecordingTray final : public TrayService
{
public:
    QCoro::Task<> setTrayIcon(bool active) override
    {
        looks.append(active);
        co_return;
    }
    QList<bool> looks;
};

// The application state over a real data directory, storage, scheduler and git.
struct ProviderFixture
{
    ProviderFixture()
        : provider(scheduler.storage, scheduler.scheduler, &tray)
    {
        provider.setLogExporter(LogExporter(exportDir.path()));
        waitForTask(provider.loadInitialData());
    }

    // Nothing the provider or the scheduler started may outlive what it uses.
    ~ProviderFixture()
    {
        if (!QTest::qWaitFor([this] { return provider.operationsInFlight() == 0; }, 30000)) {
            qFatal("the application state did not come to rest");
        }
    }

    QString dataPath(const QString& name) const { return QDir(scheduler.dir.path()).filePath(name); }

    // Subjects of the repository's commits, newest first.
    QStringList commitSubjects() const
    {
        QProcess git;
        git.setWorkingDirectory(scheduler.dir.path());
        git.start(QStringLiteral("git"), {QStringLiteral("log"), QStringLiteral("--pretty=format:%s")});
        git.waitForFinished();
        const QString out = QString::fromUtf8(git.readAllStandardOutput());
        return out.isEmpty() ? QStringList() : out.split(QLatin1Char('\n'));
    }

    static Task cronTask(const QString& id, const QString& command = QStringLiteral("true"))
    {
        auto fields = SchedulerFixture::taskFields(id, command);
        fields.cronExpression = QStringLiteral("0 9 * * *");
        return Task(fields);
    }

    SchedulerFixture scheduler;
    RecordingTray tray;
    QTemporaryDir exportDir;
    TaskProvider provider;
};

Task renamed(const Task& task, const QString& name)
{
    auto fields = task.fields();
    fields.name = name;
    return Task(fields);
}

} // namespace

class TestTaskProvider : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { useIsolatedTestEnvironment(); }

    void firstStartMakesARepositoryAndShowsNothingActive()
    {
        ProviderFixture f;
        QVERIFY(f.provider.gitService());
        QVERIFY(QDir(f.dataPath(QStringLiteral(".git"))).exists());
        QVERIFY(f.provider.tasks().isEmpty());
        QCOMPARE(f.provider.recommendedRecipes().size(), 3);
        QCOMPARE(f.tray.looks, QList<bool>{false});
    }

    void createUpdateToggleDeleteAreSavedScheduledAndCommitted()
    {
        ProviderFixture f;
        QSignalSpy changes(&f.provider, &TaskProvider::changed);
        const Task task = ProviderFixture::cronTask(QStringLiteral("t1"));

        waitForTask(f.provider.createTask(task));
        QCOMPARE(f.provider.tasks().size(), 1);
        QCOMPARE(f.scheduler.storedTasks().size(), 1);
        QVERIFY(QFile::exists(f.dataPath(QStringLiteral("tasks/t1.json"))));
        QVERIFY(f.scheduler.scheduler.hasCronJob(task.id()));
        QCOMPARE(f.tray.looks.last(), true);
        QVERIFY(f.provider.hasHistory(task.id()));
        QVERIFY(changes.size() >= 1);

        waitForTask(f.provider.updateTask(renamed(task, QStringLiteral("renamed"))));
        QCOMPARE(f.scheduler.storedTasks()[0].name(), QStringLiteral("renamed"));

        waitForTask(f.provider.toggleTaskEnabled(task.id(), false));
        QVERIFY(!f.provider.tasks()[0].enabled());
        QVERIFY(!f.scheduler.scheduler.hasCronJob(task.id()));
        QCOMPARE(f.tray.looks.last(), false);

        waitForTask(f.provider.deleteTask(task.id()));
        QVERIFY(f.provider.tasks().isEmpty());
        QVERIFY(!QFile::exists(f.dataPath(QStringLiteral("tasks/t1.json"))));
        QVERIFY(!f.provider.hasHistory(task.id()));

        const QStringList subjects = f.commitSubjects();
        QCOMPARE(subjects.size(), 5);
        QCOMPARE(subjects[0], QStringLiteral("Auto-commit: タスク \"renamed\" の削除"));
        QCOMPARE(subjects[1], QStringLiteral("Auto-commit: タスク \"renamed\" の有効状態切り替え (false)"));
        QVERIFY(subjects[2].startsWith(QStringLiteral("Auto-commit: タスク \"renamed\" の設定更新 (")));
        QCOMPARE(subjects[3], QStringLiteral("Auto-commit: タスク \"task t1\" の新規追加"));
        QCOMPARE(subjects[4], QStringLiteral("Initial commit"));
    }

    void operationsOnUnknownIdsChangeNothing()
    {
        ProviderFixture f;
        const int commits = f.commitSubjects().size();
        waitForTask(f.provider.toggleTaskEnabled(QStringLiteral("nobody"), true));
        waitForTask(f.provider.updateTask(ProviderFixture::cronTask(QStringLiteral("nobody"))));
        QVERIFY(!QFile::exists(f.dataPath(QStringLiteral("tasks.json"))));
        // Deleting an unknown id still saves the (unchanged) list; nothing changed, so no commit.
        waitForTask(f.provider.deleteTask(QStringLiteral("nobody")));
        QVERIFY(QFile::exists(f.dataPath(QStringLiteral("tasks.json"))));
        QCOMPARE(f.commitSubjects().size(), commits + 1); // tasks.json itself is new
    }

    void editLockAfterASuccessfulRun_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("command") << QStringLiteral("command") << false;
        QTest::newRow("name") << QStringLiteral("name") << false;
        QTest::newRow("environment value") << QStringLiteral("env") << false;
        QTest::newRow("enabled") << QStringLiteral("enabled") << true;
        QTest::newRow("dependencies") << QStringLiteral("dependencies") << true;
        QTest::newRow("discord url") << QStringLiteral("discord") << true;
        QTest::newRow("environment order only") << QStringLiteral("envOrder") << true;
    }

    void editLockAfterASuccessfulRun()
    {
        QFETCH(QString, field);
        QFETCH(bool, allowed);
        ProviderFixture f;
        auto fields = ProviderFixture::cronTask(QStringLiteral("t1")).fields();
        const QString one = EncryptionService::encrypt(QStringLiteral("1"));
        const QString two = EncryptionService::encrypt(QStringLiteral("2"));
        fields.encryptedEnv = EnvMap{{QStringLiteral("A"), one}, {QStringLiteral("B"), two}};
        const Task task(fields);
        waitForTask(f.provider.createTask(task));
        waitForTask(f.scheduler.scheduler.executeWithConcurrencyLock(task));
        waitForTask(f.provider.reloadLogs());
        QVERIFY(f.provider.hasSuccessfulExecution(task.id()));

        if (field == QLatin1String("command")) {
            fields.command = QStringLiteral("false");
        } else if (field == QLatin1String("name")) {
            fields.name = QStringLiteral("other");
        } else if (field == QLatin1String("env")) {
            fields.encryptedEnv.insert(QStringLiteral("B"), EncryptionService::encrypt(QStringLiteral("3")));
        } else if (field == QLatin1String("enabled")) {
            fields.enabled = false;
        } else if (field == QLatin1String("dependencies")) {
            fields.dependencies = {TaskDependency(QStringLiteral("x"), DependencyRule::completed)};
        } else if (field == QLatin1String("discord")) {
            fields.discordWebhookUrl = QStringLiteral("http://127.0.0.1:9/d");
        } else if (field == QLatin1String("envOrder")) {
            fields.encryptedEnv = EnvMap{{QStringLiteral("B"), two}, {QStringLiteral("A"), one}};
        }
        QString error;
        try {
            waitForTask(f.provider.updateTask(Task(fields)));
        } catch (const AppException& e) {
            error = e.message();
        }
        if (allowed) {
            QCOMPARE(error, QString());
        } else {
            QCOMPARE(error, QStringLiteral("実行が成功した実績があるタスクは編集できません。"));
            QCOMPARE(f.scheduler.storedTasks()[0].command(), task.command());
            QCOMPARE(f.scheduler.storedTasks()[0].name(), task.name());
        }
    }

    void rollbackRestoresTheCommittedTask()
    {
        ProviderFixture f;
        const Task task = ProviderFixture::cronTask(QStringLiteral("t1"));
        waitForTask(f.provider.createTask(task));
        waitForTask(f.provider.updateTask(renamed(task, QStringLiteral("second"))));
        const QList<GitHistoryItem> history = waitForTask(f.provider.getTaskHistory(task.id()));
        QCOMPARE(history.size(), 2);

        waitForTask(f.provider.rollbackTask(task.id(), history[1].hash()));
        QCOMPARE(f.provider.tasks()[0].name(), task.name());
        QCOMPARE(f.scheduler.storedTasks()[0].name(), task.name());
        QVERIFY(f.commitSubjects()[0].startsWith(QStringLiteral("Auto-commit: Rollback tasks/t1.json to ")));

        QString error;
        try {
            waitForTask(f.provider.rollbackTask(task.id(), QStringLiteral("0123456789abcdef0123456789abcdef01234567")));
        } catch (const AppException& e) {
            error = e.message();
        }
        QVERIFY(error.startsWith(QStringLiteral("指定されたコミット状態への復元に失敗しました: ")));
    }

    void settingsUpdateSetsTheRemoteAndCommits()
    {
        ProviderFixture f;
        QTemporaryDir remote;
        QProcess::execute(QStringLiteral("git"),
                          {QStringLiteral("init"), QStringLiteral("--bare"), QStringLiteral("-q"), remote.path()});
        auto fields = f.provider.settings().fields();
        fields.gitRemoteUrl = remote.path();
        fields.theme = QStringLiteral("light");
        waitForTask(f.provider.updateSettings(Settings(fields)));

        QCOMPARE(waitForTask(f.scheduler.storage.loadSettings()).theme(), QStringLiteral("light"));
        QCOMPARE(f.commitSubjects()[0], QStringLiteral("Auto-commit: グローバル設定の更新"));
        QProcess git;
        git.setWorkingDirectory(f.scheduler.dir.path());
        git.start(QStringLiteral("git"),
                  {QStringLiteral("remote"), QStringLiteral("get-url"), QStringLiteral("origin")});
        git.waitForFinished();
        QCOMPARE(QString::fromUtf8(git.readAllStandardOutput()).trimmed(), remote.path());
    }

    void sshProfilesAreSavedAndDeletingMovesTasksToLocal()
    {
        ProviderFixture f;
        TaskProvider::SshProfileInput input;
        input.id = QStringLiteral("p1");
        input.name = QStringLiteral("server");
        input.host = QStringLiteral("127.0.0.1");
        input.username = QStringLiteral("me");
        input.password = QStringLiteral("secret");
        waitForTask(f.provider.createOrUpdateSshProfile(input));
        QCOMPARE(EncryptionService::decrypt(*f.provider.sshProfiles()[0].encryptedPassword()),
                 QStringLiteral("secret"));

        // An update with the password left empty removes it.
        input.password.clear();
        waitForTask(f.provider.createOrUpdateSshProfile(input));
        QFile file(f.dataPath(QStringLiteral("ssh_profiles.json")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("encryptedPassword"));
        QCOMPARE(f.provider.sshProfiles().size(), 1);

        auto remoteFields = ProviderFixture::cronTask(QStringLiteral("r1")).fields();
        remoteFields.runTarget = QStringLiteral("ssh");
        remoteFields.sshProfileId = QStringLiteral("p1");
        waitForTask(f.provider.createTask(Task(remoteFields)));
        remoteFields.id = QStringLiteral("r2");
        waitForTask(f.provider.createTask(Task(remoteFields)));
        const int commits = f.commitSubjects().size();

        waitForTask(f.provider.deleteSshProfile(QStringLiteral("p1")));
        QVERIFY(f.provider.sshProfiles().isEmpty());
        for (const Task& task : f.scheduler.storedTasks()) {
            QCOMPARE(task.runTarget(), QStringLiteral("local"));
            QCOMPARE(task.sshProfileId(), std::nullopt);
        }
        QCOMPARE(f.commitSubjects().size(), commits);
    }

    void clearAndExportLogs()
    {
        ProviderFixture f;
        const Task a = ProviderFixture::cronTask(QStringLiteral("a"), QStringLiteral("printf a"));
        const Task b = ProviderFixture::cronTask(QStringLiteral("b"), QStringLiteral("printf b"));
        waitForTask(f.provider.createTask(a));
        waitForTask(f.provider.createTask(b));
        for (const Task& task : {a, b, a}) {
            waitForTask(f.scheduler.scheduler.executeWithConcurrencyLock(task));
        }
        waitForTask(f.provider.reloadLogs());
        QCOMPARE(f.provider.logs().size(), 3);

        const QString path = waitForTask(f.provider.exportLogs(a.id(), ExportFormat::csv));
        QFile exported(path);
        QVERIFY(exported.open(QIODevice::ReadOnly));
        QCOMPARE(exported.readAll().count('\n'), 3); // header and two logs

        waitForTask(f.provider.clearLogs(a.id()));
        QCOMPARE(f.provider.logs().size(), 1);
        QCOMPARE(f.provider.logs()[0].taskId(), b.id());
        waitForTask(f.provider.clearLogs());
        QVERIFY(f.provider.logs().isEmpty());

        QString error;
        try {
            waitForTask(f.provider.exportLogs(QStringLiteral("nobody"), ExportFormat::json));
        } catch (const AppException& e) {
            error = e.message();
        }
        QCOMPARE(error, QStringLiteral("対象のタスクが見つかりません。"));
    }

    void trayRule_data()
    {
        QTest::addColumn<ScheduleType>("type");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("hasLog");
        QTest::addColumn<bool>("active");
        QTest::newRow("enabled cron without logs") << ScheduleType::cron << true << false << true;
        QTest::newRow("enabled cron with logs") << ScheduleType::cron << true << true << true;
        QTest::newRow("enabled once without logs") << ScheduleType::once << true << false << true;
        QTest::newRow("enabled once that ran") << ScheduleType::once << true << true << false;
        QTest::newRow("disabled cron") << ScheduleType::cron << false << false << false;
    }

    void trayRule()
    {
        QFETCH(ScheduleType, type);
        QFETCH(bool, enabled);
        QFETCH(bool, hasLog);
        QFETCH(bool, active);
        auto fields = SchedulerFixture::taskFields(QStringLiteral("t"), QStringLiteral("true"));
        fields.scheduleType = type;
        fields.enabled = enabled;
        QList<ExecutionLog> logs;
        if (hasLog) {
            ExecutionLog::Fields log;
            log.taskId = fields.id;
            log.status = ExecutionStatus::failed;
            logs.append(ExecutionLog(log));
        }
        QCOMPARE(TaskProvider::anyTaskActive({Task(fields)}, logs), active);
    }

    void scheduledOneShotRunShowsItsLogAndItsSwitchOff()
    {
        ProviderFixture f;
        auto fields = SchedulerFixture::taskFields(QStringLiteral("once"), QStringLiteral("echo done"));
        fields.scheduleType = ScheduleType::once;
        fields.runAt = DateTime::now().addMilliseconds(200);
        waitForTask(f.provider.createTask(Task(fields)));
        QCOMPARE(f.tray.looks.last(), true);

        QTRY_COMPARE(f.provider.logs().size(), 1);
        QTRY_VERIFY(!f.provider.tasks()[0].enabled());
        QCOMPARE(f.provider.logs()[0].stdoutText(), QStringLiteral("done\n"));
        QTRY_COMPARE(f.tray.looks.last(), false);
    }

    void editDuringAOneShotRunKeepsBothChanges()
    {
        ProviderFixture f;
        auto onceFields = SchedulerFixture::taskFields(QStringLiteral("once"), QStringLiteral("sleep 0.4"));
        onceFields.scheduleType = ScheduleType::once;
        onceFields.runAt = DateTime::now().addSeconds(3600);
        const Task once(onceFields);
        const Task other = ProviderFixture::cronTask(QStringLiteral("other"));
        waitForTask(f.provider.createTask(once));
        waitForTask(f.provider.createTask(other));

        // The scheduled run starts; while it runs the user renames the other task.
        auto run = f.scheduler.scheduler.executeWithConcurrencyLock(once);
        waitForTask(f.provider.updateTask(renamed(other, QStringLiteral("edited during the run"))));
        waitForTask(std::move(run));
        QTRY_VERIFY(!f.provider.tasks()[0].enabled());

        // And the other way round: the run's switch-off lands first, then an edit of the same
        // task based on a list that still shows it enabled.
        const QList<Task> stored = f.scheduler.storedTasks();
        QVERIFY(!stored[0].enabled());
        QCOMPARE(stored[1].name(), QStringLiteral("edited during the run"));
        QCOMPARE(f.provider.tasks()[1].name(), QStringLiteral("edited during the run"));
    }

    // The history flags of a whole task list come from one git process, and a run (which commits
    // nothing) starts none.
    void historyFlagsTakeOneGitCallForTheWholeList()
    {
        SchedulerFixture s;
        QList<Task> tasks;
        for (int i = 0; i < 100; ++i) {
            tasks.append(ProviderFixture::cronTask(QStringLiteral("t%1").arg(i)));
        }
        s.saveTasks(tasks);
        const QString realGit = QStandardPaths::findExecutable(QStringLiteral("git"));
        QVERIFY(!realGit.isEmpty());
        const auto git = [&](const QStringList& arguments) {
            QProcess process;
            process.setWorkingDirectory(s.dir.path());
            process.start(realGit, arguments);
            return process.waitForFinished() && process.exitCode() == 0;
        };
        QVERIFY(git({QStringLiteral("init"), QStringLiteral("-q")}));
        QVERIFY(git({QStringLiteral("add"), QStringLiteral(".")}));
        QVERIFY(git({QStringLiteral("-c"),
                     QStringLiteral("user.name=t"),
                     QStringLiteral("-c"),
                     QStringLiteral("user.email=t@t"),
                     QStringLiteral("commit"),
                     QStringLiteral("-qm"),
                     QStringLiteral("all")}));
        // A task added after the commit has no history yet.
        tasks.append(ProviderFixture::cronTask(QStringLiteral("new")));
        s.saveTasks(tasks);

        // Every git process the program starts leaves a line.
        QTemporaryDir wrapperDir;
        const QString calls = wrapperDir.filePath(QStringLiteral("calls"));
        const QString wrapper = wrapperDir.filePath(QStringLiteral("git"));
        QFile script(wrapper);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\necho \"$1\" >> '%1'\nexec '%2' \"$@\"\n").arg(calls, realGit).toUtf8());
        script.close();
        QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", wrapperDir.path().toUtf8() + ':' + path);
        const auto restorePath = qScopeGuard([&] { qputenv("PATH", path); });
        const auto callCount = [&] {
            QFile file(calls);
            return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
        };

        RecordingTray tray;
        TaskProvider provider(s.storage, s.scheduler, &tray);
        waitForTask(provider.loadInitialData());
        QTRY_COMPARE(provider.operationsInFlight(), 0);
        for (int i = 0; i < 100; ++i) {
            QVERIFY(provider.hasHistory(QStringLiteral("t%1").arg(i)));
        }
        QVERIFY(!provider.hasHistory(QStringLiteral("new")));
        const qsizetype atStart = callCount();
        QVERIFY2(atStart > 0 && atStart <= 10, qPrintable(QString::number(atStart)));

        waitForTask(s.scheduler.executeWithConcurrencyLock(tasks[0]));
        QTRY_COMPARE(provider.operationsInFlight(), 0);
        QCOMPARE(callCount(), atStart);
    }

    // A run's log reaches the state as it is saved, manual runs included; the logs file is not
    // read again (a log written there by someone else stays unseen until the next read).
    void runsHandTheirLogsToTheState()
    {
        ProviderFixture f;
        const Task task = ProviderFixture::cronTask(QStringLiteral("t1"));
        waitForTask(f.provider.createTask(task));
        StorageService elsewhere(f.scheduler.dir.path());
        ExecutionLog::Fields outside;
        outside.id = QStringLiteral("outside");
        outside.taskId = QStringLiteral("t1");
        outside.startedAt = DateTime::now();
        outside.status = ExecutionStatus::failed;
        waitForTask(elsewhere.saveLog(ExecutionLog(outside)));

        waitForTask(f.scheduler.scheduler.executeWithConcurrencyLock(task));
        QTRY_COMPARE(f.provider.logs().size(), 1);
        QCOMPARE(f.provider.logs()[0].status(), ExecutionStatus::success);
        QVERIFY(f.provider.hasSuccessfulExecution(task.id()));

        waitForTask(f.provider.runTaskNow(task.id()));
        QTRY_COMPARE(f.provider.logs().size(), 2);
        QVERIFY(f.provider.logs()[0].startedAt() > f.provider.logs()[1].startedAt());
        QTRY_COMPARE(f.provider.operationsInFlight(), 0);
        QCOMPARE(f.scheduler.storedLogs().size(), 3);
    }

    void logSavedWhileTheFileIsReadIsKeptOnce_data()
    {
        QTest::addColumn<bool>("inFile");
        QTest::newRow("saved before the read") << true;
        QTest::newRow("saved after the read") << false;
    }

    void logSavedWhileTheFileIsReadIsKeptOnce()
    {
        QFETCH(bool, inFile);
        ProviderFixture f;
        ExecutionLog::Fields fields;
        fields.id = QStringLiteral("l1");
        fields.taskId = QStringLiteral("t1");
        fields.startedAt = DateTime::now();
        fields.finishedAt = fields.startedAt;
        fields.status = ExecutionStatus::success;
        const ExecutionLog log(fields);
        if (inFile) {
            waitForTask(f.scheduler.storage.saveLog(log));
        }
        // The read is under way when the run reports its log.
        QCoro::Task<> reload = f.provider.reloadLogs();
        emit f.scheduler.scheduler.logSaved(log);
        waitForTask(std::move(reload));
        QCOMPARE(f.provider.logs().size(), 1);
        QCOMPARE(f.provider.logs()[0].id(), QStringLiteral("l1"));
    }

    void oneDamagedFileCostsNothingElse_data()
    {
        QTest::addColumn<QString>("damagedFile");
        QTest::newRow("tasks") << QStringLiteral("tasks.json");
        QTest::newRow("settings") << QStringLiteral("settings.json");
        QTest::newRow("profiles") << QStringLiteral("ssh_profiles.json");
        QTest::newRow("logs") << QStringLiteral("logs.json");
    }

    // A file that cannot be read must not keep the others from loading: the state would show
    // defaults for them, and the next save would write those defaults over the user's files.
    void oneDamagedFileCostsNothingElse()
    {
        QFETCH(QString, damagedFile);
        SchedulerFixture s;
        s.saveTasks({ProviderFixture::cronTask(QStringLiteral("t1"))});
        auto settingsFields = Settings::defaultSettings().fields();
        settingsFields.theme = QStringLiteral("light");
        settingsFields.defaultTimeout = 42;
        s.saveSettings(Settings(settingsFields));
        SshProfile::Fields profile;
        profile.id = QStringLiteral("p1");
        profile.name = QStringLiteral("server");
        profile.host = QStringLiteral("127.0.0.1");
        profile.username = QStringLiteral("me");
        waitForTask(s.storage.saveSshProfiles({SshProfile(profile)}));
        ExecutionLog::Fields log;
        log.id = QStringLiteral("l1");
        log.taskId = QStringLiteral("t1");
        log.startedAt = DateTime::now();
        log.status = ExecutionStatus::success;
        waitForTask(s.storage.saveLog(ExecutionLog(log)));

        const QByteArray garbage("{\"version\":1,");
        QFile broken(QDir(s.dir.path()).filePath(damagedFile));
        QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write(garbage);
        broken.close();

        DiagnosticsCapture capture;
        RecordingTray tray;
        TaskProvider provider(s.storage, s.scheduler, &tray);
        waitForTask(provider.loadInitialData());

        QCOMPARE(provider.tasks().size(), damagedFile == u"tasks.json" ? 0 : 1);
        QCOMPARE(provider.settings().theme(), damagedFile == u"settings.json" ? u"dark" : u"light");
        QCOMPARE(provider.settings().defaultTimeout(), damagedFile == u"settings.json" ? 600 : 42);
        QCOMPARE(provider.sshProfiles().size(), damagedFile == u"ssh_profiles.json" ? 0 : 1);
        QCOMPARE(provider.logs().size(), damagedFile == u"logs.json" ? 0 : 1);
        // The history repository is opened whatever failed before it.
        QVERIFY(provider.gitService() && provider.gitService()->isAvailable());

        // The user goes on working with every file; only the damaged one is replaced, after a
        // copy of it was set aside.
        waitForTask(provider.updateSettings(provider.settings()));
        waitForTask(provider.saveSshProfile(provider.sshProfiles().value(0, SshProfile(profile))));
        waitForTask(provider.createTask(ProviderFixture::cronTask(QStringLiteral("t2"))));
        waitForTask(s.storage.saveLog(ExecutionLog(log)));
        const QStringList copies =
            QDir(s.dir.path()).entryList({damagedFile + QStringLiteral(".damaged-*")}, QDir::Files);
        QCOMPARE(copies.size(), 1);
        QFile copy(QDir(s.dir.path()).filePath(copies[0]));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), garbage);
        const Settings stored = waitForTask(s.storage.loadSettings());
        QCOMPARE(stored.theme(), damagedFile == u"settings.json" ? u"dark" : u"light");
        QCOMPARE(s.storedTasks().size(), damagedFile == u"tasks.json" ? 1 : 2);
        QTRY_COMPARE(provider.operationsInFlight(), 0);
    }

    void unreadableTasksFileIsSetAsideBeforeTheFirstSave()
    {
        const QByteArray damaged("{\"version\":1,\"tasks\":[{\"id\":");
        SchedulerFixture s;
        QFile broken(QDir(s.dir.path()).filePath(QStringLiteral("tasks.json")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write(damaged);
        broken.close();
        DiagnosticsCapture capture;
        RecordingTray tray;
        TaskProvider provider(s.storage, s.scheduler, &tray);
        waitForTask(provider.loadInitialData());
        QVERIFY(provider.tasks().isEmpty());
        QCOMPARE(capture.err().filter(QStringLiteral("初期データのロードエラー")).size(), 1);

        // The user goes on working: the damaged file is kept aside, not overwritten.
        waitForTask(provider.createTask(ProviderFixture::cronTask(QStringLiteral("new"))));
        const QStringList copies = QDir(s.dir.path()).entryList({QStringLiteral("tasks.json.damaged-*")}, QDir::Files);
        QCOMPARE(copies.size(), 1);
        QFile copy(QDir(s.dir.path()).filePath(copies[0]));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), damaged);
        QCOMPARE(s.storedTasks().size(), 1);
    }

    void unreadableProfilesFileIsNotSilentlyReplaced()
    {
        const QByteArray damaged("{\"version\":1,\"profiles\":[{\"id\":\"p1\"}]}");
        SchedulerFixture s;
        QFile broken(QDir(s.dir.path()).filePath(QStringLiteral("ssh_profiles.json")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write(damaged);
        broken.close();
        DiagnosticsCapture capture;
        RecordingTray tray;
        TaskProvider provider(s.storage, s.scheduler, &tray);
        waitForTask(provider.loadInitialData());
        QVERIFY(provider.sshProfiles().isEmpty());
        QCOMPARE(capture.err().filter(QStringLiteral("SSHプロファイル定義ファイルの読み込み失敗: ")).size(), 1);

        TaskProvider::SshProfileInput input;
        input.id = QStringLiteral("p2");
        input.name = QStringLiteral("new");
        input.host = QStringLiteral("127.0.0.1");
        input.username = QStringLiteral("me");
        waitForTask(provider.createOrUpdateSshProfile(input));

        const QStringList copies =
            QDir(s.dir.path()).entryList({QStringLiteral("ssh_profiles.json.damaged-*")}, QDir::Files);
        QCOMPARE(copies.size(), 1);
        QFile copy(QDir(s.dir.path()).filePath(copies[0]));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), damaged);
        QCOMPARE(capture.err().filter(copies[0]).size(), 1);
        QCOMPARE(waitForTask(s.storage.loadSshProfiles()).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestTaskProvider)
#include "test_task_provider.moc"
