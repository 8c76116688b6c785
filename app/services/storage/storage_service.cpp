#include "services/storage/storage_service.h"

#include "platform/file_identity.h"
#include "services/storage/settings_secrets.h"
#include "services/storage/storage_files.h"
#include "services/storage/storage_format.h"
#include "services/storage/storage_logs_file.h"
#include "services/storage/task_files.h"
#include "utils/app_exception.h"
#include "utils/app_paths.h"
#include "utils/atomic_file_writer.h"
#include "utils/diagnostics.h"
#include "utils/run_on_worker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>
#include <memory>
#include <utility>

namespace {

using namespace storage_files;
using namespace storage_format;

// Work runs on the service's pool through runOnWorker. The coroutines below name every job before
// the co_await that runs it and keep co_await and co_return out of try blocks: an earlier form of
// this file (a closure passed into a coroutine as a temporary, co_await and co_return inside try
// blocks), built with g++ 12, destroyed captured strings twice, as AddressSanitizer showed; this
// form runs clean.

// ---------------------------------------------------------------------------------------------
// File steps. They run on a worker: no state of the service, only paths and bytes.

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

void reportSetAside(const QString& path, const QString& copy)
{
    diagnostics::error(QStringLiteral("読み込めなかった %1 を %2 に退避しました。").arg(native(path), native(copy)));
}

// ---------------------------------------------------------------------------------------------
// Outcomes of the worker jobs that write. A job reports what it already did (a copy set aside,
// lines to report) even when a later step fails, so the caller knows the file is safe.

struct WriteOutcome
{
    bool setAsideDone = false;
    QString copy;
    std::exception_ptr error;
    QStringList problems; // diagnostic lines
};

// The job behind every replacement of a main file: encode, set a damaged file aside, write.
WriteOutcome replaceFileJob(const QString& directory,
                            const QString& path,
                            bool damaged,
                            const std::function<QByteArray()>& serialise)
{
    WriteOutcome outcome;
    try {
        const QByteArray text = serialise();
        ensureDirectory(directory);
        if (damaged) {
            outcome.copy = setAside(path);
            outcome.setAsideDone = true;
        }
        AtomicFileWriter::writeAtomic(path, text);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

const QString kLogsLoadFailure = QStringLiteral("実行ログの読み込みに失敗しました（初期化されます）");

// What loading a file gave: its value, or the line that says why it could not be read.
template <typename T> struct FileRead
{
    std::optional<T> value;
    QString failure; // "{what}: {error}"
};

// The load behind every file: `parse` reads the file at `path` on a worker of `pool`, once the
// data directory exists. A failure is noted in `damaged`, so that the first save sets the file
// aside before it replaces it, and given as the line "{what}: {error}"; each caller says what a
// failure means for it (an error, or an empty list and a diagnostic line). The caller holds the
// file's lock.
template <typename T>
QCoro::Task<FileRead<T>> readLocked(QThreadPool& pool,
                                    QString directory,
                                    QString path,
                                    std::function<T(const QString&)> parse,
                                    QString what,
                                    bool& damaged)
{
    const auto job = [directory, path, parse, what]() -> FileRead<T> {
        try {
            ensureDirectory(directory);
            return {parse(path), QString()};
        } catch (const std::exception& e) {
            return {std::nullopt, what + QStringLiteral(": ") + errorText(e)};
        } catch (...) {
            return {std::nullopt, what + QStringLiteral(": unknown error")};
        }
    };
    FileRead<T> read = co_await runOnWorker(pool, job);
    damaged = !read.value;
    co_return read;
}

// After a job copied a damaged file aside: nothing is left to keep, and the user is told where the
// copy went.
void noteSetAside(const QString& path, bool setAsideDone, const QString& copy, bool& damaged)
{
    if (setAsideDone) {
        damaged = false;
        if (!copy.isEmpty()) {
            reportSetAside(path, copy);
        }
    }
}

// Brings the service's memory of a file up to date after a write job, reports what the job did,
// and passes its error on.
void finishWrite(const QString& path, const WriteOutcome& outcome, bool& damaged)
{
    noteSetAside(path, outcome.setAsideDone, outcome.copy, damaged);
    for (const QString& line : outcome.problems) {
        diagnostics::error(line);
    }
    if (outcome.error) {
        std::rethrow_exception(outcome.error);
    }
}

void finishLogRewrite(const QString& path,
                      const storage_logs::Rewrite& rewrite,
                      bool& damaged,
                      std::optional<storage_logs::KnownText>& known)
{
    if (rewrite.loadError) {
        diagnostics::error(kLogsLoadFailure + QStringLiteral(": ") + *rewrite.loadError);
    } else if (!rewrite.error) {
        // The file read well (or was missing): there is nothing damaged to keep.
        damaged = false;
    }
    noteSetAside(path, rewrite.setAsideDone, rewrite.copy, damaged);
    if (rewrite.replaced) {
        known = rewrite.written;
    }
    if (rewrite.error) {
        std::rethrow_exception(rewrite.error);
    }
}

} // namespace

// -------------------------------------------------------------------------------------------------

StorageService::StorageService(const SecretCipher& cipher)
    : cipher_(cipher)
{
}

StorageService::StorageService(QString dataDirectory, const SecretCipher& cipher)
    : cipher_(cipher)
    , dataDirectory_(QDir::cleanPath(dataDirectory))
{
}

StorageService::~StorageService() = default;

QString StorageService::dataDirectoryPath()
{
    if (!dataDirectory_) {
        dataDirectory_ = app_paths::dataDirectory();
    }
    return *dataDirectory_;
}

QString StorageService::getFile(const QString& name)
{
    return QDir(dataDirectoryPath()).filePath(name);
}

StorageService::FileState& StorageService::fileState(const QString& name)
{
    std::unique_ptr<FileState>& state = files_[name];
    if (!state) {
        state = std::make_unique<FileState>();
    }
    return *state;
}

QCoro::Task<QString> StorageService::appSupportDirectory()
{
    const QString directory = dataDirectoryPath();
    const auto job = [directory] {
        ensureDirectory(directory);
    };
    co_await runOnWorker(workers_, job);
    co_return directory;
}

QCoro::Task<> StorageService::replaceLocked(QString name, std::function<QByteArray()> serialise)
{
    FileState& file = fileState(name);
    const QString directory = dataDirectoryPath();
    const QString path = getFile(name);
    const bool damaged = file.damaged;
    const auto job = [directory, path, damaged, serialise] {
        return replaceFileJob(directory, path, damaged, serialise);
    };
    const WriteOutcome outcome = co_await runOnWorker(workers_, job);
    finishWrite(path, outcome, file.damaged);
}

// -------------------------------------------------------------------------------------------------
// Tasks

QCoro::Task<QList<Task>> StorageService::loadTasks()
{
    FileState& file = fileState(tasksFileName());
    const auto lock = co_await file.mutex.lock();
    co_return co_await loadTasksLocked();
}

QCoro::Task<QList<Task>> StorageService::loadTasksLocked()
{
    FileState& file = fileState(tasksFileName());
    const std::function<QList<Task>(const QString&)> parse = [](const QString& path) {
        return entryExists(path) ? parseTasks(readFile(path)) : QList<Task>();
    };
    FileRead<QList<Task>> read = co_await readLocked(workers_,
                                                     dataDirectoryPath(),
                                                     getFile(tasksFileName()),
                                                     parse,
                                                     QStringLiteral("タスク定義ファイルの読み込みに失敗しました"),
                                                     file.damaged);
    if (!read.value) {
        throw AppException(read.failure);
    }
    co_return std::move(*read.value);
}

QCoro::Task<> StorageService::saveTasks(QList<Task> tasks)
{
    FileState& file = fileState(tasksFileName());
    const auto lock = co_await file.mutex.lock();
    co_await saveTasksLocked(std::move(tasks));
}

QCoro::Task<std::optional<QList<Task>>> StorageService::updateTasks(TaskListChange change,
                                                                    std::optional<QList<Task>> whenUnreadable)
{
    FileState& file = fileState(tasksFileName());
    const auto lock = co_await file.mutex.lock();
    QList<Task> tasks;
    if (whenUnreadable) {
        std::optional<QList<Task>> stored;
        try {
            stored = co_await loadTasksLocked();
        } catch (const std::exception& e) {
            diagnostics::error(errorText(e));
        }
        tasks = stored ? std::move(*stored) : std::move(*whenUnreadable);
    } else {
        // An unreadable file fails here, before anything could replace it.
        tasks = co_await loadTasksLocked();
    }
    if (!change(tasks)) {
        co_return std::nullopt;
    }
    co_await saveTasksLocked(tasks);
    co_return tasks;
}

QCoro::Task<> StorageService::saveTasksLocked(QList<Task> tasks)
{
    FileState& file = fileState(tasksFileName());
    const QString directory = dataDirectoryPath();
    const QString path = getFile(tasksFileName());
    const QString folder = getFile(taskFolderName());
    const bool damaged = file.damaged;
    const auto job = [directory, path, folder, damaged, tasks] {
        QList<QByteArray> encoded;
        encoded.reserve(tasks.size());
        for (const Task& task : tasks) {
            encoded.append(json::dump(task.toJson()));
        }
        WriteOutcome result =
            replaceFileJob(directory, path, damaged, [&encoded] { return envelope("tasks", encoded); });
        if (!result.error) {
            result.problems = task_files::mirror(folder, tasks, encoded);
        }
        return result;
    };
    const WriteOutcome outcome = co_await runOnWorker(workers_, job);
    finishWrite(path, outcome, file.damaged);
}

// -------------------------------------------------------------------------------------------------
// Settings

QCoro::Task<Settings> StorageService::loadSettings()
{
    FileState& file = fileState(settingsFileName());
    const auto lock = co_await file.mutex.lock();
    const SecretCipher* cipher = &cipher_;
    const std::function<std::optional<Settings>(const QString&)> parse = [cipher](const QString& path) {
        return entryExists(path)
                   ? std::optional<Settings>(settings_secrets::decrypt(parseSettings(readFile(path)), *cipher))
                   : std::nullopt;
    };
    const FileRead<std::optional<Settings>> read =
        co_await readLocked(workers_,
                            dataDirectoryPath(),
                            getFile(settingsFileName()),
                            parse,
                            QStringLiteral("設定ファイルの読み込みまたは解析に失敗しました"),
                            file.damaged);
    if (!read.value) {
        throw AppException(read.failure);
    }
    if (*read.value) {
        co_return **read.value;
    }
    const Settings defaults = Settings::defaultSettings();
    const std::function<QByteArray()> serialise = [defaults] {
        return json::dump(defaults.toJson());
    };
    co_await replaceLocked(settingsFileName(), serialise);
    co_return defaults;
}

QCoro::Task<> StorageService::saveSettings(Settings settings)
{
    FileState& file = fileState(settingsFileName());
    const auto lock = co_await file.mutex.lock();
    const SecretCipher* cipher = &cipher_;
    const std::function<QByteArray()> serialise = [settings, cipher] {
        return json::dump(settings_secrets::encrypt(settings, *cipher).toJson());
    };
    co_await replaceLocked(settingsFileName(), serialise);
}

// -------------------------------------------------------------------------------------------------
// SSH profiles

QCoro::Task<QList<SshProfile>> StorageService::loadSshProfiles()
{
    FileState& file = fileState(sshProfilesFileName());
    const auto lock = co_await file.mutex.lock();
    const std::function<QList<SshProfile>(const QString&)> parse = [](const QString& path) {
        return entryExists(path) ? parseSshProfiles(readFile(path)) : QList<SshProfile>();
    };
    FileRead<QList<SshProfile>> read = co_await readLocked(workers_,
                                                           dataDirectoryPath(),
                                                           getFile(sshProfilesFileName()),
                                                           parse,
                                                           QStringLiteral("SSHプロファイル定義ファイルの読み込み失敗"),
                                                           file.damaged);
    if (!read.value) {
        diagnostics::error(read.failure);
        co_return QList<SshProfile>();
    }
    co_return std::move(*read.value);
}

QCoro::Task<> StorageService::saveSshProfiles(QList<SshProfile> profiles)
{
    FileState& file = fileState(sshProfilesFileName());
    const auto lock = co_await file.mutex.lock();
    const std::function<QByteArray()> serialise = [profiles] {
        QList<QByteArray> encoded;
        encoded.reserve(profiles.size());
        for (const SshProfile& profile : profiles) {
            encoded.append(json::dump(profile.toJson()));
        }
        return envelope("profiles", encoded);
    };
    co_await replaceLocked(sshProfilesFileName(), serialise);
}

// -------------------------------------------------------------------------------------------------
// Execution logs

QCoro::Task<QList<ExecutionLog>> StorageService::loadLogs()
{
    FileState& file = fileState(logsFileName());
    const auto lock = co_await file.mutex.lock();
    const std::function<storage_logs::Loaded(const QString&)> parse = &storage_logs::load;
    FileRead<storage_logs::Loaded> read = co_await readLocked(
        workers_, dataDirectoryPath(), getFile(logsFileName()), parse, kLogsLoadFailure, file.damaged);
    if (!read.value) {
        file.knownLogs.reset();
        diagnostics::error(read.failure);
        co_return QList<ExecutionLog>();
    }
    file.knownLogs = read.value->known;
    co_return std::move(read.value->logs);
}

QCoro::Task<QList<PrunedLog>> StorageService::saveLog(ExecutionLog log, LogRetention retention)
{
    FileState& file = fileState(logsFileName());
    const auto lock = co_await file.mutex.lock();
    const QString directory = dataDirectoryPath();
    const QString path = getFile(logsFileName());
    const std::optional<storage_logs::KnownText> known = file.knownLogs;
    const DateTime now = clock_();
    const auto job = [directory, path, known, log, retention, now] {
        ensureDirectory(directory);
        return storage_logs::prepend(path, known, log, json::dump(log.toJson()), retention, now);
    };
    storage_logs::Rewrite rewrite = co_await runOnWorker(workers_, job);
    finishLogRewrite(path, rewrite, file.damaged, file.knownLogs);
    co_return std::move(rewrite.pruned);
}

QCoro::Task<QList<PrunedLog>> StorageService::pruneLogs(LogRetention retention)
{
    FileState& file = fileState(logsFileName());
    const auto lock = co_await file.mutex.lock();
    // What could not be read is kept whole for the user: the next save copies it aside.
    if (retention.isOff() || file.damaged) {
        co_return QList<PrunedLog>();
    }
    const QString path = getFile(logsFileName());
    const std::optional<storage_logs::KnownText> known = file.knownLogs;
    const DateTime now = clock_();
    const auto job = [path, known, retention, now] {
        return storage_logs::prune(path, known, retention, now);
    };
    storage_logs::Rewrite rewrite = co_await runOnWorker(workers_, job);
    if (rewrite.loadError) {
        file.damaged = true;
        file.knownLogs.reset();
        diagnostics::error(QStringLiteral("実行ログの読み込みに失敗しました: ") + *rewrite.loadError);
        co_return QList<PrunedLog>();
    }
    if (rewrite.replaced) {
        file.knownLogs = rewrite.written;
    }
    if (rewrite.error) {
        std::rethrow_exception(rewrite.error);
    }
    co_return std::move(rewrite.pruned);
}

QCoro::Task<> StorageService::clearLogs(std::optional<QString> taskId)
{
    FileState& file = fileState(logsFileName());
    const auto lock = co_await file.mutex.lock();
    if (!taskId) {
        const QByteArray empty = QByteArrayLiteral("[]");
        const std::function<QByteArray()> serialise = [empty] {
            return empty;
        };
        co_await replaceLocked(logsFileName(), serialise);
        const std::optional<file_identity::Stamp> stamp = file_identity::of(getFile(logsFileName()));
        file.knownLogs = stamp ? std::optional<storage_logs::KnownText>(
                                     storage_logs::KnownText{*stamp, true, std::make_shared<storage_logs::LogIndex>()})
                               : std::nullopt;
        co_return;
    }
    const QString directory = dataDirectoryPath();
    const QString path = getFile(logsFileName());
    const QString id = *taskId;
    const auto job = [directory, path, id] {
        ensureDirectory(directory);
        return storage_logs::removeTask(path, id);
    };
    const storage_logs::Rewrite rewrite = co_await runOnWorker(workers_, job);
    finishLogRewrite(path, rewrite, file.damaged, file.knownLogs);
}
