// The real executable, started as a user starts it: headless against a data directory with a
// seconds-field cron task and a one-shot task, a second start against the same directory, the
// command-line options, and the window's start-up up to its first frame.

#include "models/date_time.h"
#include "models/execution_log.h"
#include "models/settings.h"
#include "models/task.h"
#include "services/schedule/cron_expression.h"
#include "services/schedule/last_alive_stamp.h"
#include "services/update/app_update_service.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include "build_config.h"
#include "support/isolated_environment.h"
#include "support/proxy_probe.h"
#include "support/storage_samples.h"
#include "support/test_cipher.h"

namespace {

QString executable()
{
    return qEnvironmentVariable("TIKKARO_EXECUTABLE");
}

Task task(const QString& id,
          const QString& command,
          ScheduleType type,
          std::optional<QString> cron,
          std::optional<DateTime> runAt)
{
    Task::Fields fields;
    fields.id = id;
    fields.name = id;
    fields.command = command;
    fields.scheduleType = type;
    fields.cronExpression = std::move(cron);
    fields.runAt = std::move(runAt);
    fields.notifyMethod = NotifyMethod::none;
    fields.createdAt = DateTime::now();
    fields.updatedAt = fields.createdAt;
    return Task(fields);
}

// Logs in logs.json (newest first), as (taskId, status) pairs; empty while the file is missing or
// being replaced.
QList<QPair<QString, QString>> logsIn(const QString& dataDir)
{
    QFile file(dataDir + QStringLiteral("/logs.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QPair<QString, QString>> result;
    for (const QJsonValue& entry : QJsonDocument::fromJson(file.readAll()).array())
        result.append({entry[u"taskId"].toString(), entry[u"status"].toString()});
    return result;
}

// The start times of `taskId`'s logs in logs.json, newest first, from one read of the file; empty
// while it is missing or being replaced.
QStringList startsIn(const QString& dataDir, const QString& taskId)
{
    QFile file(dataDir + QStringLiteral("/logs.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList result;
    for (const QJsonValue& entry : QJsonDocument::fromJson(file.readAll()).array())
        if (entry[u"taskId"].toString() == taskId)
            result.append(entry[u"startedAt"].toString());
    return result;
}

QJsonObject storedTask(const QString& dataDir, const QString& id)
{
    QFile file(dataDir + QStringLiteral("/tasks.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QJsonValue& entry : QJsonDocument::fromJson(file.readAll())[u"tasks"].toArray())
        if (entry[u"id"].toString() == id)
            return entry.toObject();
    return {};
}

int countOf(const QList<QPair<QString, QString>>& logs, const QString& taskId)
{
    return static_cast<int>(std::count_if(
        logs.begin(), logs.end(), [&](const auto& log) { return log.first == taskId && log.second == u"success"; }));
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private:
    QProcessEnvironment environmentFor(const QString& dataDir)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TIKKARO_DATA_DIR"), dataDir);
        // Nothing may reach a real update server.
        environment.insert(QStringLiteral("TIKKARO_UPDATE_URL"), QStringLiteral("http://127.0.0.1:9"));
        return environment;
    }

private slots:
    void initTestCase()
    {
        useIsolatedTestEnvironment();
        QVERIFY2(QFile::exists(executable()), qPrintable(executable()));
    }

    void versionAndOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("stdoutStart");
        QTest::addColumn<QString>("stderrText");
        QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0 << QStringLiteral("Tikkaro 1.2.1\n")
                                 << QString();
        QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0 << QStringLiteral("Usage: tikkaro")
                              << QString();
        // Arguments reach the library as UTF-8, whatever they hold.
        QTest::newRow("unknown option") << QStringList{QStringLiteral("--headless"), QStringLiteral("--ヘルプ")} << 2
                                        << QString() << QStringLiteral("unknown option --ヘルプ");
    }

    void versionAndOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, stdoutStart);
        QFETCH(QString, stderrText);

        QTemporaryDir data;
        QProcess program;
        program.setProcessEnvironment(environmentFor(data.path()));
        program.start(executable(), arguments);
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), exitCode);
        QVERIFY(QString::fromUtf8(program.readAllStandardOutput()).startsWith(stdoutStart));
        if (!stderrText.isEmpty())
            QVERIFY(QString::fromUtf8(program.readAllStandardError()).contains(stderrText));
    }

    void headlessRunsTasksLogsCommitsAndStaysAlone()
    {
        QTemporaryDir data;
        const QList<Task> tasks{
            task(QStringLiteral("every-second"),
                 QStringLiteral("echo tick"),
                 ScheduleType::cron,
                 QStringLiteral("* * * * * *"),
                 std::nullopt),
            task(QStringLiteral("once"),
                 QStringLiteral("echo once"),
                 ScheduleType::once,
                 std::nullopt,
                 DateTime::now().addSeconds(3)),
        };
        storage_samples::writeBytes(data.filePath(QStringLiteral("tasks.json")), storage_samples::tasksFile(tasks));

        QProcess first;
        first.setProcessEnvironment(environmentFor(data.path()));
        first.start(executable(), {QStringLiteral("--headless")});
        QVERIFY(first.waitForStarted());

        QTRY_VERIFY_WITH_TIMEOUT(countOf(logsIn(data.path()), QStringLiteral("every-second")) >= 2, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(countOf(logsIn(data.path()), QStringLiteral("once")), 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(
            storedTask(data.path(), QStringLiteral("once"))[u"enabled"], QJsonValue(false), 10000);

        // The data directory became the task-history repository with its first commit.
        QProcess git;
        git.start(QStringLiteral("git"),
                  {QStringLiteral("-C"), data.path(), QStringLiteral("log"), QStringLiteral("--format=%s")});
        QVERIFY(git.waitForFinished());
        QCOMPARE(git.exitCode(), 0);
        QVERIFY(!git.readAllStandardOutput().trimmed().isEmpty());

        // A second start against the same directory leaves at once; the first keeps running.
        QProcess second;
        second.setProcessEnvironment(environmentFor(data.path()));
        second.start(executable(), {QStringLiteral("--headless")});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(QString::fromUtf8(second.readAllStandardOutput()).contains(QStringLiteral("既に起動しています")));
        QCOMPARE(first.state(), QProcess::Running);

        // SIGTERM ends it cleanly.
        first.terminate();
        QVERIFY(first.waitForFinished(10000));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);
    }

    // The settings' log retention holds in the real program: at start over the stored logs, and at
    // every save of a run after that.
    void headlessKeepsLogsWithinTheRetention()
    {
        QTemporaryDir data;
        const QList<Task> tasks{task(QStringLiteral("every-second"),
                                     QStringLiteral("echo tick"),
                                     ScheduleType::cron,
                                     QStringLiteral("* * * * * *"),
                                     std::nullopt)};
        storage_samples::writeBytes(data.filePath(QStringLiteral("tasks.json")), storage_samples::tasksFile(tasks));
        Settings::Fields settings = Settings::defaultSettings().fields();
        settings.logRetentionMaxPerTask = 2;
        storage_samples::writeBytes(data.filePath(QStringLiteral("settings.json")),
                                    storage_samples::encode(Settings(settings).toJson()));
        QList<ExecutionLog> stored;
        for (int i = 4; i > 0; --i) {
            stored.append(storage_samples::log(QString::number(i), QStringLiteral("removed-task"), i));
        }
        storage_samples::writeBytes(data.filePath(QStringLiteral("logs.json")), storage_samples::logsFile(stored));

        QProcess program;
        program.setProcessEnvironment(environmentFor(data.path()));
        program.start(executable(), {QStringLiteral("--headless")});
        QVERIFY(program.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(startsIn(data.path(), QStringLiteral("removed-task")).size(), 2, 20000);
        // Runs go on past the limit: the file keeps the newest two.
        QStringList first;
        QTRY_VERIFY_WITH_TIMEOUT((first = startsIn(data.path(), QStringLiteral("every-second"))).size() >= 2, 20000);
        QCOMPARE(first.size(), 2);
        QStringList later;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(later = startsIn(data.path(), QStringLiteral("every-second"))).isEmpty() && later[0] != first[0], 20000);
        QCOMPARE(later.size(), 2);
        QCOMPARE(startsIn(data.path(), QStringLiteral("removed-task")).size(), 2);

        program.terminate();
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitCode(), 0);
    }

    // Started after three hours away: the hourly task's firings in between get one skipped log, the
    // one-shot task an hour overdue is caught up, the one 30 hours overdue is skipped and switched
    // off. Ending leaves the moment it was last alive behind, outside the history.
    void headlessRecordsWhatWasDueWhileItWasNotRunning()
    {
        QTemporaryDir data;
        const DateTime now = DateTime::now();
        Task::Fields hourly = task(QStringLiteral("hourly"), QStringLiteral("true"), ScheduleType::cron,
                                   QStringLiteral("0 * * * *"), std::nullopt)
                                  .fields();
        hourly.createdAt = now.addSeconds(-2 * 24 * 3600);
        const QList<Task> tasks{
            Task(hourly),
            task(QStringLiteral("overdue"), QStringLiteral("echo caught up"), ScheduleType::once, std::nullopt,
                 now.addSeconds(-3600)),
            task(QStringLiteral("long-overdue"), QStringLiteral("true"), ScheduleType::once, std::nullopt,
                 now.addSeconds(-30 * 3600))};
        storage_samples::writeBytes(data.filePath(QStringLiteral("tasks.json")), storage_samples::tasksFile(tasks));
        const DateTime lastAlive = now.addSeconds(-3 * 3600);
        QVERIFY(LastAliveStamp(data.filePath(LastAliveStamp::fileName())).write(lastAlive));

        QProcess program;
        program.setProcessEnvironment(environmentFor(data.path()));
        program.start(executable(), {QStringLiteral("--headless")});
        QVERIFY(program.waitForStarted());
        const auto statuses = [&data](const QString& id) {
            QStringList result;
            for (const auto& log : logsIn(data.path()))
                if (log.first == id)
                    result.append(log.second);
            return result;
        };
        QTRY_COMPARE_WITH_TIMEOUT(statuses(QStringLiteral("hourly")), QStringList{QStringLiteral("skipped")}, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(statuses(QStringLiteral("overdue")), QStringList{QStringLiteral("success")}, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(
            statuses(QStringLiteral("long-overdue")), QStringList{QStringLiteral("skipped")}, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!storedTask(data.path(), QStringLiteral("overdue"))[u"enabled"].toBool(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!storedTask(data.path(), QStringLiteral("long-overdue"))[u"enabled"].toBool(), 20000);

        // The firings from the stamp up to the start (the skipped log is written right after it).
        QFile logs(data.filePath(QStringLiteral("logs.json")));
        QVERIFY(logs.open(QIODevice::ReadOnly));
        QString reason;
        std::optional<DateTime> recordedAt;
        for (const QJsonValue& entry : QJsonDocument::fromJson(logs.readAll()).array()) {
            if (entry[u"taskId"].toString() == u"hourly") {
                reason = entry[u"stderr"].toString();
                recordedAt = DateTime::parse(entry[u"startedAt"].toString());
            }
        }
        QVERIFY(recordedAt.has_value());
        const QList<DateTime> due = CronExpression::parse(QStringLiteral("0 * * * *")).nextRuns(lastAlive, 5);
        const auto missed = std::count_if(due.begin(), due.end(), [&](const DateTime& t) { return t <= *recordedAt; });
        QVERIFY2(reason.startsWith(QStringLiteral("Tikkaroが起動していなかったため、%1回の実行をスキップしました").arg(missed)),
                 qPrintable(reason));
        QVERIFY2(reason.contains(QStringLiteral("停止していた期間: %1 〜 ").arg(lastAlive.toDisplayString())),
                 qPrintable(reason));

        // The history repository is set up last at start.
        const QString exclude = data.filePath(QStringLiteral(".git/info/exclude"));
        QTRY_VERIFY_WITH_TIMEOUT(storage_samples::readBytes(exclude).contains("last_alive.json"), 20000);
        const DateTime beforeEnd = DateTime::now();
        program.terminate();
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitCode(), 0);
        const std::optional<DateTime> stamp = LastAliveStamp(data.filePath(LastAliveStamp::fileName())).read();
        QVERIFY(stamp.has_value());
        QVERIFY2(*stamp >= beforeEnd.addMilliseconds(-1), qPrintable(stamp->toIsoString()));

        QProcess git;
        git.start(QStringLiteral("git"),
                  {QStringLiteral("-C"), data.path(), QStringLiteral("status"), QStringLiteral("--porcelain")});
        QVERIFY(git.waitForFinished(10000));
        const QByteArray status = git.readAllStandardOutput();
        QVERIFY2(!status.contains("last_alive"), status.constData());
    }

    void headlessEndsCleanlyOnInterrupt()
    {
        QTemporaryDir data;
        QProcess program;
        program.setProcessEnvironment(environmentFor(data.path()));
        program.start(executable(), {QStringLiteral("--headless")});
        QVERIFY(program.waitForStarted());
        // Started up: the history repository exists.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(data.filePath(QStringLiteral(".git/HEAD"))), 20000);
        ::kill(static_cast<pid_t>(program.processId()), SIGINT);
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }

    void secretKeyProblemsAreToldAtStart_data()
    {
        QTest::addColumn<QString>("environmentKey"); // empty: a key file in a new configuration folder
        QTest::addColumn<bool>("storedSecrets");
        QTest::addColumn<QString>("line"); // empty: no line about the key
        QTest::newRow("unusable key setting")
            << QStringLiteral("too short") << false << QStringLiteral("暗号化キーを利用できないため");
        QTest::newRow("new key file, secrets stored under another")
            << QString() << true << QStringLiteral("新しい暗号化キー");
        QTest::newRow("new key file, nothing stored") << QString() << false << QString();
    }

    // Key trouble is one clear line at start, not a surprise at the first run that needs a secret.
    void secretKeyProblemsAreToldAtStart()
    {
        QFETCH(QString, environmentKey);
        QFETCH(bool, storedSecrets);
        QFETCH(QString, line);
        QTemporaryDir data;
        QTemporaryDir config;
        if (storedSecrets) {
            // An environment value sealed under the test suite's key: unreadable under a new key.
            Settings::Fields fields = Settings::defaultSettings().fields();
            fields.encryptedEnv.insert(QStringLiteral("TOKEN"), testCipher().encrypt(QStringLiteral("s3cret")));
            storage_samples::writeBytes(data.filePath(QStringLiteral("settings.json")),
                                        json::dump(Settings(fields).toJson()));
        }
        QProcessEnvironment environment = environmentFor(data.path());
        environment.insert(QStringLiteral("TIKKARO_CONFIG_DIR"), config.path());
        if (environmentKey.isEmpty())
            environment.remove(QStringLiteral("TIKKARO_SECRET_KEY"));
        else
            environment.insert(QStringLiteral("TIKKARO_SECRET_KEY"), environmentKey);
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(executable(), {QStringLiteral("--headless")});
        QVERIFY(program.waitForStarted());
        // Started up: the history repository exists (the key is settled before that).
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(data.filePath(QStringLiteral(".git/HEAD"))), 20000);
        program.terminate();
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitCode(), 0);
        const QStringList lines = QString::fromUtf8(program.readAllStandardError()).split(QLatin1Char('\n'));
        const QStringList keyLines = lines.filter(QStringLiteral("暗号化キー"));
        if (line.isEmpty()) {
            QVERIFY2(keyLines.isEmpty(), qPrintable(keyLines.join(QLatin1Char('\n'))));
        } else {
            QCOMPARE(keyLines.size(), 1);
            QVERIFY2(keyLines[0].contains(line), qPrintable(keyLines[0]));
        }
        QCOMPARE(QFile::exists(config.filePath(QStringLiteral("secret.key"))), environmentKey.isEmpty());
    }

    // A build without an update server sends nothing at start and says nothing about updates.
    // The probe stands in as the program's proxy (http_proxy, https_proxy), so it sees any
    // request that would leave, whatever host it names; the last row shows that it would.
    void windowAsksForUpdatesOnlyWithAServer_data()
    {
        QTest::addColumn<QString>("address"); // "build": the build's own setting, no override
        QTest::addColumn<bool>("asks");
        QTest::newRow("the build's address") << "build" << false;
        QTest::newRow("the placeholder address") << "https://updates.tikkaro.invalid" << false;
        QTest::newRow("a server") << "https://updates.example.test" << true;
    }

    void windowAsksForUpdatesOnlyWithAServer()
    {
        QFETCH(QString, address);
        QFETCH(bool, asks);
        if (address == u"build" && AppUpdateService::namesServer(QString::fromUtf8(build_config::kUpdateUrl)))
            QSKIP("this build names an update server (TIKKARO_UPDATE_URL)");
        ProxyProbe probe;
        QVERIFY(probe.start());
        QTemporaryDir data;
        const QList<Task> tasks{task(QStringLiteral("every-second"),
                                     QStringLiteral("echo tick"),
                                     ScheduleType::cron,
                                     QStringLiteral("* * * * * *"),
                                     std::nullopt)};
        storage_samples::writeBytes(data.filePath(QStringLiteral("tasks.json")), storage_samples::tasksFile(tasks));
        QProcessEnvironment environment = environmentFor(data.path());
        if (address == u"build")
            environment.remove(QStringLiteral("TIKKARO_UPDATE_URL"));
        else
            environment.insert(QStringLiteral("TIKKARO_UPDATE_URL"), address);
        for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"})
            environment.insert(QString::fromLatin1(name), probe.url());
        for (const char* name : {"no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QTemporaryDir xdgConfig;
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), xdgConfig.path());
        QProcess program;
        program.setProcessEnvironment(environment);
        QByteArray errors;
        QObject::connect(&program, &QProcess::readyReadStandardError, &program, [&] {
            errors += program.readAllStandardError();
        });
        const auto updateLines = [&errors] {
            return QString::fromUtf8(errors).split(QLatin1Char('\n')).filter(
                QRegularExpression(QStringLiteral("アップデート|バージョンAPI|updates\\.")));
        };
        program.start(executable());
        QVERIFY(program.waitForStarted());

        // The update check follows the loading of the tasks; two runs of the task later, it is
        // long under way.
        QTRY_VERIFY_WITH_TIMEOUT(countOf(logsIn(data.path()), QStringLiteral("every-second")) >= 2, 30000);
        if (asks) {
            QTRY_VERIFY_WITH_TIMEOUT(probe.connections() >= 1, 10000);
            QTRY_VERIFY(probe.requestLines().first().startsWith("CONNECT updates.example.test:443 "));
            // The check found nobody and said so: the lines the other rows must not have.
            QTRY_VERIFY(!updateLines().isEmpty());
        } else {
            QCOMPARE(probe.requestLines(), QList<QByteArray>());
        }
        program.kill();
        QVERIFY(program.waitForFinished(10000));
        errors += program.readAllStandardError();
        if (!asks)
            QCOMPARE(updateLines(), QStringList());
    }

    void windowStartsEvenWithADamagedTasksFile()
    {
        // The real start-up with window (offscreen), up to its first painted frame.
        QTemporaryDir data;
        storage_samples::writeBytes(data.filePath(QStringLiteral("tasks.json")), "{not json");
        QProcessEnvironment environment = environmentFor(data.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("TIKKARO_EXIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));
        QTemporaryDir xdgConfig;
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), xdgConfig.path());
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(executable());
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        // Exit code 0 alone is also what a start that handed over to a running program returns.
        QVERIFY(QString::fromUtf8(program.readAllStandardError()).contains(QStringLiteral("first frame painted")));
        // Start-up only prepares start at login; it never switches it on by itself.
        QVERIFY(!QFile::exists(xdgConfig.filePath(QStringLiteral("autostart/tikkaro.desktop"))));
        // The damaged file was kept, not replaced by an empty list.
        QCOMPARE(storage_samples::readBytes(data.filePath(QStringLiteral("tasks.json"))), QByteArray("{not json"));
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "test_startup.moc"
