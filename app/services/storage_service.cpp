#include "services/storage_service.h"

#include "platform/durable_files.h"
#include "utils/app_exception.h"
#include "utils/app_paths.h"
#include "utils/diagnostics.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QtConcurrent>

#include <cstdint>
#include <exception>
#include <type_traits>
#include <utility>
#include <variant>

namespace {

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

StorageService::Fingerprint fingerprintOf(const QByteArray& bytes)
{
    return StorageService::Fingerprint{bytes.size(), qHash(bytes)};
}

void ensureDirectory(const QString& directory)
{
    if (QFileInfo(directory).isDir()) {
        return;
    }
    if (!QDir().mkpath(directory)) {
        throw AppException(QStringLiteral("データフォルダ %1 を作成できません。").arg(native(directory)));
    }
}

// Anything at the path counts, a folder included: it must not be mistaken for a missing file.
bool entryExists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

QByteArray readFile(const QString& path)
{
    if (QFileInfo(path).isDir()) {
        throw AppException(QStringLiteral("%1 はファイルではなくフォルダです。").arg(native(path)));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw AppException(QStringLiteral("ファイル %1 を読み込めません: %2").arg(native(path), file.errorString()));
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw AppException(QStringLiteral("ファイル %1 を読み込めません: %2").arg(native(path), file.errorString()));
    }
    return bytes;
}

// Writes `text` to {target}.tmp, forces it onto the disk and renames it over the target. When any
// step fails the target is left as it was.
void writeAtomic(const QString& target, const QByteArray& text)
{
    const QString temporary = target + QStringLiteral(".tmp");
    QFile file(temporary);
    const auto fail = [&](const QString& reason) {
        if (file.isOpen()) {
            file.close();
        }
        // Only a file we created goes; a folder in the way stays for the user to see.
        if (QFileInfo(temporary).isFile()) {
            QFile::remove(temporary);
        }
        throw AppException(QStringLiteral("ファイル %1 を保存できません: %2").arg(native(target), reason));
    };
    if (QFileInfo(temporary).isDir()) {
        fail(QStringLiteral("%1 がフォルダです。").arg(native(temporary)));
    }
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        fail(file.errorString());
    }
    if (file.write(text) != text.size()) {
        fail(file.errorString());
    }
    QString reason;
    if (!durable_files::syncToDisk(file, reason)) {
        fail(reason);
    }
    file.close();
    if (file.error() != QFileDevice::NoError) {
        fail(file.errorString());
    }
    if (!durable_files::replaceFile(temporary, target, reason)) {
        fail(reason);
    }
}

// Copies a file that could not be read to {file}.damaged-{YYYYMMDD-HHMMSS} (never over an earlier
// copy), forced onto the disk. Returns the copy's path, or nothing when there is no file to keep.
// Throws when the copy cannot be made: the caller must then leave the file alone.
QString setAside(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile()) {
        return {};
    }
    const QString stem =
        path + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString copyPath = stem;
    for (int n = 2; entryExists(copyPath); ++n) {
        copyPath = stem + QLatin1Char('-') + QString::number(n);
    }
    QFile source(path);
    QFile copy(copyPath);
    const auto fail = [&](const QString& reason) {
        if (copy.isOpen()) {
            copy.close();
            copy.remove();
        }
        throw AppException(
            QStringLiteral("読み込めなかった %1 を退避できないため、保存を中止しました: %2").arg(native(path), reason));
    };
    if (!source.open(QIODevice::ReadOnly)) {
        fail(source.errorString());
    }
    // NewOnly: never replace whatever appeared at that name in the meantime.
    if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        fail(copy.errorString());
    }
    constexpr qint64 chunkSize = 1 << 20;
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(chunkSize);
        if (source.error() != QFileDevice::NoError) {
            fail(source.errorString());
        }
        if (copy.write(chunk) != chunk.size()) {
            fail(copy.errorString());
        }
    }
    QString reason;
    if (!durable_files::syncToDisk(copy, reason)) {
        fail(reason);
    }
    copy.close();
    if (copy.error() != QFileDevice::NoError) {
        fail(copy.errorString());
    }
    return copyPath;
}

void reportSetAside(const QString& path, const QString& copy)
{
    diagnostics::error(QStringLiteral("読み込めなかった %1 を %2 に退避しました。").arg(native(path), native(copy)));
}

// ---------------------------------------------------------------------------------------------
// Decoding and encoding the files.

Json parseObject(const QByteArray& bytes)
{
    Json root = json::parse(bytes);
    if (!root.is_object()) {
        throw AppException(QStringLiteral("ファイルの内容がJSONオブジェクトではありません。"));
    }
    return root;
}

QList<Task> parseTasks(const QByteArray& bytes)
{
    const Json root = parseObject(bytes);
    StorageService::validateTasks(root);
    const Json& items = root.at("tasks");
    QList<Task> tasks;
    tasks.reserve(static_cast<qsizetype>(items.size()));
    for (const Json& item : items) {
        tasks.append(Task::fromJson(item));
    }
    return tasks;
}

Settings parseSettings(const QByteArray& bytes)
{
    const Json root = parseObject(bytes);
    StorageService::validateSettings(root);
    return Settings::fromJson(root);
}

QList<SshProfile> parseSshProfiles(const QByteArray& bytes)
{
    const Json root = parseObject(bytes);
    StorageService::validateSshProfiles(root);
    const Json& items = root.at("profiles");
    QList<SshProfile> profiles;
    profiles.reserve(static_cast<qsizetype>(items.size()));
    for (const Json& item : items) {
        profiles.append(SshProfile::fromJson(item));
    }
    return profiles;
}

Json parseLogArray(const QByteArray& bytes)
{
    Json root = json::parse(bytes);
    if (!root.is_array()) {
        throw AppException(QStringLiteral("ファイルの内容がJSON配列ではありません。"));
    }
    StorageService::validateLogs(root);
    return root;
}

QList<ExecutionLog> parseLogs(const QByteArray& bytes)
{
    const Json root = parseLogArray(bytes);
    QList<ExecutionLog> logs;
    logs.reserve(static_cast<qsizetype>(root.size()));
    for (const Json& item : root) {
        logs.append(ExecutionLog::fromJson(item));
    }
    return logs;
}

// The envelope {"version":1,"{key}":[...]} around already encoded elements: the same bytes a dump
// of the whole object gives, without building it.
QByteArray envelope(const char* key, const QList<QByteArray>& elements)
{
    QByteArray text = QByteArrayLiteral("{\"version\":1,\"") + key + QByteArrayLiteral("\":[");
    text += elements.join(',');
    text += "]}";
    return text;
}

// ---------------------------------------------------------------------------------------------
// Per-task files.

// A task id names a file inside the tasks folder; an id that could name anything else is skipped.
bool isSafeFileStem(const QString& id)
{
    return !id.contains(QLatin1Char('/')) && !id.contains(QLatin1Char('\\')) && !id.contains(QLatin1Char(':')) &&
           !id.contains(QChar(u'\0')) && !id.contains(QStringLiteral(".."));
}

void writePlainFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size() || !file.flush()) {
        throw AppException(QStringLiteral("ファイル %1 に書き込めません: %2").arg(native(path), file.errorString()));
    }
    file.close();
    if (file.error() != QFileDevice::NoError) {
        throw AppException(QStringLiteral("ファイル %1 に書き込めません: %2").arg(native(path), file.errorString()));
    }
}

// Mirrors the task list into {data}/tasks/{id}.json: files whose name (every ".json" removed) is no
// task id go, every task's file is (re)written. Problems come back as diagnostic lines; they never
// fail the save, since tasks.json is already written.
QStringList writeTaskFiles(const QString& folder, const QList<Task>& tasks, const QList<QByteArray>& encoded)
{
    static const QString description = QStringLiteral("個別タスクファイルの保存に失敗しました");
    QStringList problems;
    try {
        ensureDirectory(folder);
        QSet<QString> ids;
        ids.reserve(tasks.size());
        for (const Task& task : tasks) {
            ids.insert(task.id());
        }
        const QDir dir(folder);
        const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden);
        for (const QFileInfo& entry : entries) {
            if (entry.isDir()) {
                continue;
            }
            QString stem = entry.fileName();
            stem.remove(QStringLiteral(".json"));
            if (!ids.contains(stem) && !QFile::remove(entry.filePath())) {
                throw AppException(QStringLiteral("ファイル %1 を削除できません。").arg(native(entry.filePath())));
            }
        }
        for (qsizetype i = 0; i < tasks.size(); ++i) {
            const QString& id = tasks[i].id();
            if (!isSafeFileStem(id)) {
                problems.append(
                    description + QStringLiteral(": ") +
                    AppException(
                        QStringLiteral("タスクID \"%1\" はファイル名に使えないため、個別ファイルを書きません。")
                            .arg(id))
                        .toString());
                continue;
            }
            writePlainFile(dir.filePath(id + QStringLiteral(".json")), encoded[i]);
        }
    } catch (const std::exception& e) {
        problems.append(description + QStringLiteral(": ") + errorText(e));
    }
    return problems;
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
    std::optional<StorageService::Fingerprint> written;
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
        writeAtomic(path, text);
        outcome.written = fingerprintOf(text);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

// Reads the current logs for a rewrite. When the file is exactly what we last wrote, its bytes are
// returned as they are (`verbatim`): they need no parsing, we know they are valid and in our form.
// A file that cannot be read counts as empty; `loadError` then says why.
struct CurrentLogs
{
    QByteArray verbatim;         // our own "[...]" text, when the fingerprint matched
    QList<ExecutionLog> records; // otherwise the logs read
};

struct LogRewrite
{
    WriteOutcome outcome;
    std::optional<QString> loadError; // the file could not be read and counts as empty
};

CurrentLogs readCurrentLogs(const QString& path,
                            const std::optional<StorageService::Fingerprint>& written,
                            bool allowVerbatim,
                            std::optional<QString>& loadError,
                            bool& unreadable)
{
    CurrentLogs current;
    if (!entryExists(path)) {
        return current;
    }
    try {
        QByteArray bytes = readFile(path);
        if (allowVerbatim && written && fingerprintOf(bytes) == *written && bytes.startsWith('[') &&
            bytes.endsWith(']')) {
            current.verbatim = std::move(bytes);
            return current;
        }
        const Json root = parseLogArray(bytes);
        bytes.clear();
        current.records.reserve(static_cast<qsizetype>(root.size()));
        for (const Json& item : root) {
            current.records.append(ExecutionLog::fromJson(item));
        }
    } catch (const std::exception& e) {
        loadError = errorText(e);
        unreadable = true;
        current = CurrentLogs();
    }
    return current;
}

// Read, change and write the logs file in one job. `change` turns the current logs into the new
// file text; `verbatimChange` does the same on our own unchanged text when given.
LogRewrite rewriteLogsJob(const QString& directory,
                          const QString& path,
                          const std::optional<StorageService::Fingerprint>& written,
                          const std::function<QByteArray(const QList<ExecutionLog>&)>& change,
                          const std::function<QByteArray(const QByteArray&)>& verbatimChange)
{
    LogRewrite rewrite;
    WriteOutcome& outcome = rewrite.outcome;
    try {
        ensureDirectory(directory);
        bool unreadable = false;
        const CurrentLogs current =
            readCurrentLogs(path, written, static_cast<bool>(verbatimChange), rewrite.loadError, unreadable);
        const QByteArray text = current.verbatim.isEmpty() ? change(current.records) : verbatimChange(current.verbatim);
        if (unreadable) {
            outcome.copy = setAside(path);
            outcome.setAsideDone = true;
        }
        writeAtomic(path, text);
        outcome.written = fingerprintOf(text);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return rewrite;
}

QByteArray encodeLogs(const QList<ExecutionLog>& logs, const QByteArray& first = {})
{
    QByteArray text;
    text.reserve(first.size() + logs.size() * 1024 + 2);
    text += '[';
    text += first;
    for (const ExecutionLog& log : logs) {
        if (text.size() > 1) {
            text += ',';
        }
        text += json::dump(log.toJson());
    }
    text += ']';
    return text;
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
void finishWrite(const QString& path,
                 const WriteOutcome& outcome,
                 bool& damaged,
                 std::optional<StorageService::Fingerprint>& written)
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
                      std::optional<StorageService::Fingerprint>& written)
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
            result.problems = writeTaskFiles(folder, tasks, encoded);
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
        return rewriteLogsJob(
            directory,
            path,
            written,
            [&encoded](const QList<ExecutionLog>& logs) { return encodeLogs(logs, encoded); },
            [&encoded](const QByteArray& ours) {
                // Our own compact array: "[" + new + ("," + the rest, or "]" when it was empty).
                QByteArray text;
                text.reserve(ours.size() + encoded.size() + 1);
                text += '[';
                text += encoded;
                if (ours.size() > 2) {
                    text += ',';
                }
                text.append(ours.constData() + 1, ours.size() - 1);
                return text;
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
        return rewriteLogsJob(directory,
                              path,
                              written,
                              [&id](const QList<ExecutionLog>& logs) {
                                  QList<ExecutionLog> kept;
                                  kept.reserve(logs.size());
                                  for (const ExecutionLog& log : logs) {
                                      if (log.taskId() != id) {
                                          kept.append(log);
                                      }
                                  }
                                  return encodeLogs(kept);
                              },
                              {});
    };
    QFuture<Outcome<LogRewrite>> future = startOnWorker(workers_, job);
    Outcome<LogRewrite> outcome = co_await future;
    finishLogRewrite(path, outcome.take(), file.damaged, file.written);
}

// -------------------------------------------------------------------------------------------------
// Validation

namespace {

// The element's name for messages: its "name" text, "不明" when it has none.
QString nameForMessage(const Json& element)
{
    const auto it = element.find("name");
    if (it == element.end() || it->is_null()) {
        return QStringLiteral("不明");
    }
    return it->is_string() ? json::toQString(*it) : QString::fromUtf8(json::dump(*it));
}

} // namespace

void StorageService::validateTasks(const Json& root)
{
    const bool hasList = root.is_object() && root.contains("tasks") && root.at("tasks").is_array();
    if (!hasList) {
        throw AppException(QStringLiteral("タスク定義ファイルのルートフォーマットが不正です。"));
    }
    static const char* const required[] = {
        "id", "name", "command", "scheduleType", "enabled", "notifyMethod", "createdAt", "updatedAt"};
    for (const Json& element : root.at("tasks")) {
        if (!element.is_object()) {
            throw AppException(QStringLiteral("タスクデータが正しいJSONオブジェクトではありません。"));
        }
        for (const char* key : required) {
            if (!element.contains(key)) {
                throw AppException(QStringLiteral("タスク \"%1\" に必須項目 \"%2\" が存在しません。")
                                       .arg(nameForMessage(element), QString::fromUtf8(key)));
            }
        }
    }
}

void StorageService::validateSettings(const Json& root)
{
    if (!root.is_object()) {
        throw AppException(QStringLiteral("ファイルの内容がJSONオブジェクトではありません。"));
    }
    static const char* const required[] = {
        "version", "defaultNotifyMethod", "defaultTimeout", "launchAtLogin", "theme"};
    for (const char* key : required) {
        if (!root.contains(key)) {
            throw AppException(
                QStringLiteral("設定ファイルに必須項目 \"%1\" が存在しません。").arg(QString::fromUtf8(key)));
        }
    }
    const Json& timeout = root.at("defaultTimeout");
    const bool timeoutValid =
        timeout.is_number_unsigned() || (timeout.is_number_integer() && timeout.get<std::int64_t>() >= 0);
    if (!timeoutValid) {
        throw AppException(QStringLiteral("defaultTimeout の値は正の整数である必要があります。"));
    }
    const Json& theme = root.at("theme");
    if (!theme.is_string()) {
        json::throwWrongType("theme");
    }
    if (theme != "dark" && theme != "light") {
        throw AppException(QStringLiteral("theme の値は \"dark\" または \"light\" である必要があります。"));
    }
    if (root.contains("customExecutionPaths") && !root.at("customExecutionPaths").is_array()) {
        throw AppException(QStringLiteral("customExecutionPaths の値はリスト形式である必要があります。"));
    }
}

void StorageService::validateSshProfiles(const Json& root)
{
    const bool hasList = root.is_object() && root.contains("profiles") && root.at("profiles").is_array();
    if (!hasList) {
        throw AppException(QStringLiteral("SSHプロファイル定義ファイルの形式が不正です。"));
    }
    static const char* const required[] = {"id", "name", "host", "port", "username", "authType"};
    for (const Json& element : root.at("profiles")) {
        if (!element.is_object()) {
            throw AppException(QStringLiteral("プロファイルデータが不正です。"));
        }
        for (const char* key : required) {
            if (!element.contains(key)) {
                throw AppException(QStringLiteral("プロファイル \"%1\" に必須項目 \"%2\" が存在しません。")
                                       .arg(nameForMessage(element), QString::fromUtf8(key)));
            }
        }
    }
}

void StorageService::validateLogs(const Json& logs)
{
    if (!logs.is_array()) {
        throw AppException(QStringLiteral("ファイルの内容がJSON配列ではありません。"));
    }
    static const char* const required[] = {"id", "taskId", "startedAt", "stdout", "stderr", "status"};
    for (const Json& element : logs) {
        if (!element.is_object()) {
            throw AppException(QStringLiteral("ログデータが正しいJSONオブジェクトではありません。"));
        }
        for (const char* key : required) {
            if (!element.contains(key)) {
                throw AppException(
                    QStringLiteral("ログ項目に必須フィールド \"%1\" が不足しています。").arg(QString::fromUtf8(key)));
            }
        }
    }
}
