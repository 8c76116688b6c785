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

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent>

#include <exception>
#include <memory>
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
    // Shared with the copy QFuture keeps of the outcome, and emptied by take(): the caller then
    // holds the only reference to what the work made, so a large list of records is freed where the
    // caller drops it, and never by a pool thread in the middle of the next file job.
    std::shared_ptr<std::optional<T>> value;
    std::exception_ptr error;

    // The value, or what the work threw.
    T take()
    {
        if (error) {
            std::rethrow_exception(error);
        }
        return std::move(**value);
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
                return {std::make_shared<std::optional<std::monostate>>(std::monostate()), nullptr};
            } else {
                using Value = std::invoke_result_t<Function>;
                return {std::make_shared<std::optional<Value>>(function()), nullptr};
            }
        } catch (...) {
            return {nullptr, std::current_exception()};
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
    if (rewrite.written) {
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
    finishWrite(path, outcome.take(), file.damaged);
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
    finishWrite(path, outcome.take(), file.damaged);
}

// -------------------------------------------------------------------------------------------------
// Settings

QCoro::Task<Settings> StorageService::loadSettings()
{
    FileState& file = fileState(settingsFileName());
    const auto lock = co_await file.mutex.lock();
    const QString directory = dataDirectoryPath();
    const QString path = getFile(settingsFileName());
    const SecretCipher* cipher = &cipher_;
    const auto job = [directory, path, cipher] {
        try {
            ensureDirectory(directory);
            return entryExists(path)
                       ? std::optional<Settings>(settings_secrets::decrypt(parseSettings(readFile(path)), *cipher))
                       : std::nullopt;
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
        return storage_logs::load(path);
    };
    QFuture<Outcome<storage_logs::Loaded>> future = startOnWorker(workers_, job);
    Outcome<storage_logs::Loaded> outcome = co_await future;
    file.damaged = static_cast<bool>(outcome.error);
    if (outcome.error) {
        file.knownLogs.reset();
        reportLoadFailure(kLogsLoadFailure, outcome.error);
        co_return QList<ExecutionLog>();
    }
    storage_logs::Loaded loaded = outcome.take();
    file.knownLogs = loaded.known;
    co_return std::move(loaded.logs);
}

QCoro::Task<> StorageService::saveLog(ExecutionLog log)
{
    FileState& file = fileState(logsFileName());
    const auto lock = co_await file.mutex.lock();
    const QString directory = dataDirectoryPath();
    const QString path = getFile(logsFileName());
    const std::optional<storage_logs::KnownText> known = file.knownLogs;
    const auto job = [directory, path, known, log] {
        ensureDirectory(directory);
        return storage_logs::prepend(path, known, json::dump(log.toJson()));
    };
    QFuture<Outcome<storage_logs::Rewrite>> future = startOnWorker(workers_, job);
    Outcome<storage_logs::Rewrite> outcome = co_await future;
    finishLogRewrite(path, outcome.take(), file.damaged, file.knownLogs);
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
        file.knownLogs =
            stamp ? std::optional<storage_logs::KnownText>(storage_logs::KnownText{*stamp, true}) : std::nullopt;
        co_return;
    }
    const QString directory = dataDirectoryPath();
    const QString path = getFile(logsFileName());
    const QString id = *taskId;
    const auto job = [directory, path, id] {
        ensureDirectory(directory);
        return storage_logs::removeTask(path, id);
    };
    QFuture<Outcome<storage_logs::Rewrite>> future = startOnWorker(workers_, job);
    Outcome<storage_logs::Rewrite> outcome = co_await future;
    finishLogRewrite(path, outcome.take(), file.damaged, file.knownLogs);
}
