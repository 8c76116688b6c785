#include "services/storage_service.h"

#include "services/atomic_file_writer.h"
#include "services/storage_files.h"
#include "services/storage_format.h"
#include "services/task_files.h"
#include "utils/app_exception.h"
#include "utils/app_paths.h"
#include "utils/diagnostics.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent>

#include <exception>
#include <type_traits>
#include <utility>
#include <variant>

namespace {

using namespace storage_files;
using namespace storage_format;

// ---------------------------------------------------------------------------------------------
// Running work on the service's pool. The work's result, or what it threw, comes back as an
// Outcome (QtConcurrent would wrap anything that is not a QException).
//
// The coroutines below name every lambda and future before the co_await that uses it and keep
// co_await and co_return out of try blocks. An earlier form of this file (a closure passed by
// value into a coroutine, co_await and co_return inside try blocks), built with g++ 12, destroyed
// captured strings twice, as AddressSanitizer showed; this form runs clean.

template <typename T> struct Outcome
{
    std::optional<T> value;
    std::exception_ptr error;

    // The value, or what the work threw.
    T take()
    {
        if (error) {
            std::rethrow_exception(error);
        }
        return std::move(*value);
    }
};

template <typename Function>
using OutcomeOf = Outcome<
    std::conditional_t<std::is_void_v<std::invoke_result_t<Function>>, std::monostate, std::invoke_result_t<Function>>>;

template <typename Function> QFuture<OutcomeOf<Function>> startOnWorker(QThreadPool& pool, Function function)
{
    return QtConcurrent::run(&pool, [function = std::move(function)]() -> OutcomeOf<Function> {
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<Function>>) {
                function();
                return {std::monostate(), nullptr};
            } else {
                return {function(), nullptr};
            }
        } catch (...) {
            return {std::nullopt, std::current_exception()};
        }
    });
}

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

using Fingerprint = ContentFingerprint::Value;

struct WriteOutcome
{
    bool setAsideDone = false;
    QString copy;
    std::exception_ptr error;
    QStringList problems; // diagnostic lines
    std::optional<Fingerprint> written;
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
        outcome.written = ContentFingerprint::of(text);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

struct LogRewrite
{
    WriteOutcome outcome;
    std::optional<QString> loadError; // the file could not be read and counted as empty
};

// Puts `encoded` in front of the logs of a file we wrote ourselves and nobody changed since, without
// parsing it: "[" + new + "," + the old text after its "[" (or "[" + new + "]" for an empty list).
// The file streams through a small buffer into the replacement while its fingerprint is checked,
// so the cost is a copy of the file and memory use stays flat. Returns the new fingerprint, or
// nothing, leaving the file untouched, when the content is not what we wrote.
std::optional<Fingerprint> prependToOwnLogs(const QString& path, const Fingerprint& written, const QByteArray& encoded)
{
    QFile source(path);
    if (written.size < 2 || !source.open(QIODevice::ReadOnly) || source.size() != written.size) {
        return std::nullopt;
    }
    constexpr qint64 blockSize = qint64(1) << 20;
    QByteArray buffer(blockSize, Qt::Uninitialized);
    qint64 length = source.read(buffer.data(), blockSize);
    if (length < 2 || buffer[0] != '[') {
        return std::nullopt;
    }
    AtomicFileWriter writer(path);
    ContentFingerprint before;
    ContentFingerprint after;
    const auto put = [&](QByteArrayView data) {
        writer.write(data);
        after.add(data);
    };
    put("[");
    put(encoded);
    if (written.size > 2) {
        put(",");
    }
    before.add(QByteArrayView(buffer.constData(), length));
    put(QByteArrayView(buffer.constData() + 1, length - 1));
    char last = buffer[length - 1];
    while ((length = source.read(buffer.data(), blockSize)) > 0) {
        const QByteArrayView block(buffer.constData(), length);
        before.add(block);
        put(block);
        last = buffer[length - 1];
    }
    if (length < 0 || last != ']' || before.result() != written) {
        return std::nullopt; // the writer removes its temporary file
    }
    source.close(); // Windows refuses to replace a file that is open
    writer.commit();
    return after.result();
}

// Reads the logs for a rewrite; a file that cannot be read counts as empty (`loadError` says why).
QList<ExecutionLog> readLogsForRewrite(const QString& path, std::optional<QString>& loadError)
{
    if (!entryExists(path)) {
        return {};
    }
    try {
        return parseLogs(readFile(path));
    } catch (const std::exception& e) {
        loadError = errorText(e);
    }
    return {};
}

// Read, change and write the logs file in one job. `change` turns the current logs into the new
// file text. With `prepend`, a file we wrote ourselves and nobody changed gets that log in front
// without being parsed again.
LogRewrite rewriteLogsJob(const QString& directory,
                          const QString& path,
                          const std::optional<Fingerprint>& written,
                          const std::optional<QByteArray>& prepend,
                          const std::function<QByteArray(const QList<ExecutionLog>&)>& change)
{
    LogRewrite rewrite;
    WriteOutcome& outcome = rewrite.outcome;
    try {
        ensureDirectory(directory);
        if (written && prepend) {
            outcome.written = prependToOwnLogs(path, *written, *prepend);
            if (outcome.written) {
                return rewrite;
            }
        }
        const QByteArray text = change(readLogsForRewrite(path, rewrite.loadError));
        if (rewrite.loadError) {
            outcome.copy = setAside(path);
            outcome.setAsideDone = true;
        }
        AtomicFileWriter::writeAtomic(path, text);
        outcome.written = ContentFingerprint::of(text);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return rewrite;
}

const QString kLogsLoadFailure = QStringLiteral("実行ログの読み込みに失敗しました（初期化されます）");

void reportLoadFailure(const QString& description, const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        diagnostics::error(description, e);
    } catch (...) {
        diagnostics::error(description + QStringLiteral(": unknown error"));
    }
}

// Brings the service's memory of a file up to date after a write job, reports what the job did,
// and passes its error on.
void finishWrite(const QString& path, const WriteOutcome& outcome, bool& damaged, std::optional<Fingerprint>& written)
{
    if (outcome.setAsideDone) {
        damaged = false;
        if (!outcome.copy.isEmpty()) {
            reportSetAside(path, outcome.copy);
        }
    }
    if (outcome.written) {
        written = outcome.written;
    }
    for (const QString& line : outcome.problems) {
        diagnostics::error(line);
    }
    if (outcome.error) {
        std::rethrow_exception(outcome.error);
    }
}

void finishLogRewrite(const QString& path,
                      const LogRewrite& rewrite,
                      bool& damaged,
                      std::optional<Fingerprint>& written)
{
    if (rewrite.loadError) {
        diagnostics::error(kLogsLoadFailure + QStringLiteral(": ") + *rewrite.loadError);
    } else if (!rewrite.outcome.error) {
        // The file read well (or was missing): there is nothing damaged to keep.
        damaged = false;
    }
    finishWrite(path, rewrite.outcome, damaged, written);
}

} // namespace

// -------------------------------------------------------------------------------------------------

StorageService::StorageService() = default;

StorageService::StorageService(QString dataDirectory)
    : dataDirectory_(QDir::cleanPath(dataDirectory))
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
    QFuture<Outcome<std::monostate>> future = startOnWorker(workers_, job);
    Outcome<std::monostate> outcome = co_await future;
    outcome.take();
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
    QFuture<Outcome<WriteOutcome>> future = startOnWorker(workers_, job);
    Outcome<WriteOutcome> outcome = co_await future;
    finishWrite(path, outcome.take(), file.damaged, file.written);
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
    const QString directory = dataDirectoryPath();
    const QString path = getFile(tasksFileName());
    const auto job = [directory, path] {
        try {
            ensureDirectory(directory);
            return entryExists(path) ? parseTasks(readFile(path)) : QList<Task>();
        } catch (const std::exception& e) {
            throw AppException(QStringLiteral("タスク定義ファイルの読み込みに失敗しました: ") + errorText(e));
        }
    };
    QFuture<Outcome<QList<Task>>> future = startOnWorker(workers_, job);
    Outcome<QList<Task>> outcome = co_await future;
    file.damaged = static_cast<bool>(outcome.error);
    co_return outcome.take();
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
    QFuture<Outcome<WriteOutcome>> future = startOnWorker(workers_, job);
    Outcome<WriteOutcome> outcome = co_await future;
    finishWrite(path, outcome.take(), file.damaged, file.written);
}

// -------------------------------------------------------------------------------------------------
// Settings

QCoro::Task<Settings> StorageService::loadSettings()
{
    FileState& file = fileState(settingsFileName());
    const auto lock = co_await file.mutex.lock();
    const QString directory = dataDirectoryPath();
    const QString path = getFile(settingsFileName());
    const auto job = [directory, path] {
        try {
            ensureDirectory(directory);
            return entryExists(path) ? std::optional<Settings>(parseSettings(readFile(path))) : std::nullopt;
        } catch (const std::exception& e) {
            throw AppException(QStringLiteral("設定ファイルの読み込みまたは解析に失敗しました: ") + errorText(e));
        }
    };
    QFuture<Outcome<std::optional<Settings>>> future = startOnWorker(workers_, job);
    Outcome<std::optional<Settings>> outcome = co_await future;
    file.damaged = static_cast<bool>(outcome.error);
    const std::optional<Settings> settings = outcome.take();
    if (settings) {
        co_return *settings;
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
    const std::function<QByteArray()> serialise = [settings] {
        return json::dump(settings.toJson());
    };
    co_await replaceLocked(settingsFileName(), serialise);
}

// -------------------------------------------------------------------------------------------------
// SSH profiles

QCoro::Task<QList<SshProfile>> StorageService::loadSshProfiles()
{
    FileState& file = fileState(sshProfilesFileName());
    const auto lock = co_await file.mutex.lock();
    const QString directory = dataDirectoryPath();
    const QString path = getFile(sshProfilesFileName());
    const auto job = [directory, path] {
        ensureDirectory(directory);
        return entryExists(path) ? parseSshProfiles(readFile(path)) : QList<SshProfile>();
    };
    QFuture<Outcome<QList<SshProfile>>> future = startOnWorker(workers_, job);
    Outcome<QList<SshProfile>> outcome = co_await future;
    file.damaged = static_cast<bool>(outcome.error);
    if (outcome.error) {
        reportLoadFailure(QStringLiteral("SSHプロファイル定義ファイルの読み込み失敗"), outcome.error);
        co_return QList<SshProfile>();
    }
    co_return outcome.take();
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
    const QString directory = dataDirectoryPath();
    const QString path = getFile(logsFileName());
    const auto job = [directory, path] {
        ensureDirectory(directory);
        return entryExists(path) ? parseLogs(readFile(path)) : QList<ExecutionLog>();
    };
    QFuture<Outcome<QList<ExecutionLog>>> future = startOnWorker(workers_, job);
    Outcome<QList<ExecutionLog>> outcome = co_await future;
    file.damaged = static_cast<bool>(outcome.error);
    if (outcome.error) {
        reportLoadFailure(kLogsLoadFailure, outcome.error);
        co_return QList<ExecutionLog>();
    }
    co_return outcome.take();
}

QCoro::Task<> StorageService::saveLog(ExecutionLog log)
{
    FileState& file = fileState(logsFileName());
    const auto lock = co_await file.mutex.lock();
    const QString directory = dataDirectoryPath();
    const QString path = getFile(logsFileName());
    const std::optional<Fingerprint> written = file.written;
    const auto job = [directory, path, written, log] {
        const QByteArray encoded = json::dump(log.toJson());
        return rewriteLogsJob(directory, path, written, encoded, [&encoded](const QList<ExecutionLog>& logs) {
            return encodeLogs(logs, encoded);
        });
    };
    QFuture<Outcome<LogRewrite>> future = startOnWorker(workers_, job);
    Outcome<LogRewrite> outcome = co_await future;
    finishLogRewrite(path, outcome.take(), file.damaged, file.written);
}

QCoro::Task<> StorageService::clearLogs(std::optional<QString> taskId)
{
    FileState& file = fileState(logsFileName());
    const auto lock = co_await file.mutex.lock();
    if (!taskId) {
        const std::function<QByteArray()> serialise = [] {
            return QByteArrayLiteral("[]");
        };
        co_await replaceLocked(logsFileName(), serialise);
        co_return;
    }
    const QString directory = dataDirectoryPath();
    const QString path = getFile(logsFileName());
    const std::optional<Fingerprint> written = file.written;
    const QString id = *taskId;
    const auto job = [directory, path, written, id] {
        return rewriteLogsJob(directory, path, written, std::nullopt, [&id](const QList<ExecutionLog>& logs) {
            QList<ExecutionLog> kept;
            kept.reserve(logs.size());
            for (const ExecutionLog& log : logs) {
                if (log.taskId() != id) {
                    kept.append(log);
                }
            }
            return encodeLogs(kept);
        });
    };
    QFuture<Outcome<LogRewrite>> future = startOnWorker(workers_, job);
    Outcome<LogRewrite> outcome = co_await future;
    finishLogRewrite(path, outcome.take(), file.damaged, file.written);
}
