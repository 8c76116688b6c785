/*
 * Builds model records with fixed contents, turns them into the bytes of data files, and reads,
 * writes and lists such files. The record builders fill a Fields struct and move it into the
 * model; only ids, names and a few values come from the caller, and no clock or random source is
 * involved. The file builders take each record through its toJson() and finish in encode(), so the
 * text form is decided in one place.
 */
#include "support/storage_samples.h"

#include <QDir>
#include <QFile>

namespace storage_samples {

Task task(const QString& id, const QString& name)
{
    Task::Fields f;
    f.id = id;
    f.name = name;
    // The name also goes into the command and the notification title, so samples with different
    // names differ in three fields.
    f.command = QStringLiteral("echo \"%1\" && exit 0").arg(name);
    f.workingDir = QStringLiteral("/srv/data");
    f.scheduleType = ScheduleType::cron;
    f.cronExpression = QStringLiteral("0 3 * * *");
    f.enabled = true;
    f.notifyMethod = NotifyMethod::bothDiscord;
    f.discordWebhookUrl = QStringLiteral("https://discord.invalid/hook");
    f.customNotificationTitle = QStringLiteral("完了: %1").arg(name);
    f.createdAt = DateTime::fromLocal(2025, 3, 1, 9, 30, 0, 123456);
    f.updatedAt = DateTime::fromLocal(2025, 3, 2, 10, 0, 0);
    f.tags = QStringList{QStringLiteral("nightly"), QStringLiteral("バックアップ")};
    f.retryCount = 2;
    f.retryInterval = 30;
    // Set directly, without passing through a cipher.
    f.encryptedEnv = EnvMap{{QStringLiteral("TOKEN"), QStringLiteral("c2VjcmV0")}};
    // Names a task with the id "parent", and the SSH target below a profile "p1". Neither is
    // created here; a test that needs them to exist adds them, for example with profile("p1").
    f.dependencies = {TaskDependency(QStringLiteral("parent"), DependencyRule::completed)};
    f.runTarget = RunTarget::ssh;
    f.sshProfileId = QStringLiteral("p1");
    return Task(std::move(f));
}

ExecutionLog log(const QString& id, const QString& taskId, int minute, const QString& output)
{
    ExecutionLog::Fields f;
    f.id = id;
    f.taskId = taskId;
    // Minute 90 gives 5400 seconds, so a start at 10:30. The 60LL makes the product 64 bits wide.
    f.startedAt = DateTime::fromLocal(2025, 3, 1, 9, 0, 0).addSeconds(60LL * minute);
    // Every run lasts 1.5 seconds, so logs of neighbouring minutes do not overlap.
    f.finishedAt = f.startedAt.addMilliseconds(1500);
    f.exitCode = 0;
    f.stdoutText = output;
    f.stderrText = QString();
    f.status = ExecutionStatus::success;
    return ExecutionLog(std::move(f));
}

// Host, port and user are the same in every sample; profiles differ only in id and name.
SshProfile profile(const QString& id, const QString& name)
{
    SshProfile::Fields f;
    f.id = id;
    f.name = name;
    f.host = QStringLiteral("127.0.0.1");
    f.port = 2222;
    f.username = QStringLiteral("deploy");
    f.authType = AuthType::privateKey;
    f.encryptedPrivateKey = QStringLiteral("a2V5");
    f.encryptedPassphrase = QStringLiteral("cGFzcw==");
    return SshProfile(std::move(f));
}

Settings settings()
{
    // Fields not assigned below keep the defaults of the struct.
    Settings::Fields f;
    f.defaultNotifyMethod = NotifyMethod::slack;
    f.defaultTimeout = 0;
    f.theme = Theme::light;
    f.customExecutionPaths = QStringList{QStringLiteral("/opt/tools/bin")};
    f.encryptedEnv = EnvMap{{QStringLiteral("A"), QStringLiteral("QQ==")}};
    f.globalLineNotifyToken = QStringLiteral("line-token");
    f.geminiApiKey = QStringLiteral("gemini-key");
    f.aiProvider = QStringLiteral("claude");
    return Settings(std::move(f));
}

QByteArray encode(const Json& value)
{
    return json::dump(value);
}

QByteArray tasksFile(const QList<Task>& tasks)
{
    // Made an array up front so that an empty list is still written as [].
    Json list = Json::array();
    for (const Task& t : tasks) {
        list.push_back(t.toJson());
    }
    Json root = Json::object();
    root["version"] = 1;
    root["tasks"] = std::move(list);
    return encode(root);
}

QByteArray profilesFile(const QList<SshProfile>& profiles)
{
    Json list = Json::array();
    for (const SshProfile& p : profiles) {
        list.push_back(p.toJson());
    }
    Json root = Json::object();
    root["version"] = 1;
    root["profiles"] = std::move(list);
    return encode(root);
}

QByteArray logsFile(const QList<ExecutionLog>& logs)
{
    // The array is itself the root here, so there is no version member beside it.
    Json list = Json::array();
    for (const ExecutionLog& l : logs) {
        list.push_back(l.toJson());
    }
    return encode(list);
}

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // A marker instead of empty bytes, so that a comparison can tell a missing file from an
        // empty one.
        return QByteArrayLiteral("<unreadable>");
    }
    return file.readAll();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // The folder must exist already, as QFile does not create it. A failure ends the test program,
    // so callers have no result to check.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        qFatal("cannot write %s", qPrintable(path));
    }
}

QStringList entries(const QString& folder)
{
    // Names only, without descending into subfolders. The System filter also brings up dangling
    // links, and a folder that does not exist gives an empty list.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace storage_samples
