#pragma once

#include "models/execution_log.h"
#include "models/json.h"
#include "models/log_retention.h"
#include "models/settings.h"
#include "models/ssh_profile.h"
#include "models/task.h"
#include "services/storage/storage_logs_file.h"
#include "utils/async_mutex.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class SecretCipher;

// Owns the data directory and its JSON files: tasks.json (plus one tasks/{id}.json per task for the
// task-history repository), settings.json, ssh_profiles.json and logs.json. It keeps no copy of the
// records; callers hold them and hand whole lists back for saving.
//
// Every operation is asynchronous. Reading, parsing, serialising and writing run on a worker of the
// service's own pool, so a large file never stalls the event loop. Operations on one file run one
// after the other, so a read-modify-write such as saveLog is a single step for every other writer
// (loads wait too: Windows cannot replace a file while it is being read). A tasks, settings,
// profiles or logs file that failed to load is copied aside before the first save replaces it.
//
// The logs file, the one that grows without bound, is read and written as a stream (see
// storage_logs_file.h). Once the service has loaded or written it, it knows its text and where each
// log lies in it, and saveLog puts the new log in front of that text without reading the logs
// again, leaving out in the same pass the logs the retention removes.
//
// The secrets of the settings are opened with the cipher as settings.json is read and sealed with
// it as the file is written, so the settings record holds them in plain text in memory.
class StorageService
{
public:
    // The data directory is app_paths::dataDirectory(), resolved at first use and kept. `cipher`
    // must outlive the service.
    explicit StorageService(const SecretCipher& cipher);
    // Uses `dataDirectory` instead.
    StorageService(QString dataDirectory, const SecretCipher& cipher);
    ~StorageService();
    StorageService(const StorageService&) = delete;
    StorageService& operator=(const StorageService&) = delete;

    // The data directory, created with its parents when missing.
    QCoro::Task<QString> appSupportDirectory();

    QCoro::Task<QList<Task>> loadTasks();
    QCoro::Task<> saveTasks(QList<Task> tasks);

    // Reads the task list, lets `change` edit it and saves it when `change` returns true, all as one
    // step for every other writer of the tasks file (an edit saved meanwhile is never undone).
    // Returns the list as saved, or none when `change` saved nothing. An unreadable file fails the
    // update and stays as it is, unless `whenUnreadable` gives the list to start from instead (the
    // damaged file is then set aside before it is replaced).
    using TaskListChange = std::function<bool(QList<Task>&)>;
    QCoro::Task<std::optional<QList<Task>>> updateTasks(TaskListChange change,
                                                        std::optional<QList<Task>> whenUnreadable = std::nullopt);

    QCoro::Task<Settings> loadSettings();
    QCoro::Task<> saveSettings(Settings settings);

    // An unreadable profiles file reads as an empty list (and is reported).
    QCoro::Task<QList<SshProfile>> loadSshProfiles();
    QCoro::Task<> saveSshProfiles(QList<SshProfile> profiles);

    // Newest first. An unreadable logs file reads as an empty list (and is reported).
    QCoro::Task<QList<ExecutionLog>> loadLogs();
    // Puts `log` at the front of the stored logs and removes those `retention` removes (see
    // LogRetention; its age limit counts from the clock's now). Returns the removed logs, newest
    // first: whoever holds a copy of the logs drops them too.
    QCoro::Task<QList<PrunedLog>> saveLog(ExecutionLog log, LogRetention retention = {});
    // Removes the stored logs `retention` removes, as start-up does once the logs are loaded; the
    // file is not written when none goes. A logs file that could not be read is left as it is (the
    // next save sets it aside). Returns the removed logs, newest first.
    QCoro::Task<QList<PrunedLog>> pruneLogs(LogRetention retention);
    // Removes the logs of `taskId`, or every log without one.
    QCoro::Task<> clearLogs(std::optional<QString> taskId = std::nullopt);

    // Where "now" comes from for the retention's age limit (tests move it).
    void setClock(ClockFunction clock) { clock_ = std::move(clock); }

    // The names of the files in the data directory.
    static QString tasksFileName() { return QStringLiteral("tasks.json"); }
    static QString taskFolderName() { return QStringLiteral("tasks"); }
    static QString settingsFileName() { return QStringLiteral("settings.json"); }
    static QString sshProfilesFileName() { return QStringLiteral("ssh_profiles.json"); }
    static QString logsFileName() { return QStringLiteral("logs.json"); }

private:
    struct FileState
    {
        AsyncMutex mutex;
        // The last load failed: the file is copied aside before anything replaces it.
        bool damaged = false;
        // The logs file's text as we last wrote or read it, when a log can be put in front of it.
        std::optional<storage_logs::KnownText> knownLogs;
    };

    QString dataDirectoryPath();
    QString getFile(const QString& name);
    FileState& fileState(const QString& name);

    // Replaces the file `name` with the text `serialise` gives, on a worker, after copying a damaged
    // file aside. The caller holds the file's lock.
    QCoro::Task<QList<Task>> loadTasksLocked();
    QCoro::Task<> saveTasksLocked(QList<Task> tasks);
    QCoro::Task<> replaceLocked(QString name, std::function<QByteArray()> serialise);

    const SecretCipher& cipher_;
    ClockFunction clock_ = &DateTime::now;
    std::optional<QString> dataDirectory_;
    std::map<QString, std::unique_ptr<FileState>> files_;
    // Our own workers: file work must not queue behind long blocking jobs of other services.
    QThreadPool workers_;
};
