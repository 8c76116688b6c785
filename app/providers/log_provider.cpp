#include "providers/log_provider.h"

#include "services/schedule/scheduler_service.h"
#include "services/storage/storage_service.h"
#include "utils/app_exception.h"
#include "utils/diagnostics.h"

#include <QThreadPool>

#include <algorithm>
#include <utility>

namespace {

bool sameLog(const ExecutionLog& a, const ExecutionLog& b)
{
    // Failure logs of SSH runs have no id; the start time, to the microsecond, tells them apart.
    return a.id() == b.id() && a.taskId() == b.taskId() && a.startedAt() == b.startedAt() &&
           a.finishedAt() == b.finishedAt() && a.status() == b.status();
}

} // namespace

LogProvider::LogProvider(StorageService& storage, SchedulerService& scheduler, QObject* parent)
    : QObject(parent)
    , storage_(storage)
{
    // Each saved log is taken as it is: reading the whole logs file again after every run would
    // cost seconds at a hundred thousand logs.
    connect(&scheduler, &SchedulerService::logSaved, this, &LogProvider::addSavedLog);
}

QCoro::Task<> LogProvider::loadInitialData()
{
    try {
        replaceLogs(co_await readLogs());
    } catch (const std::exception& e) {
        diagnostics::error(QStringLiteral("初期データのロードエラー"), e);
    }
}

QCoro::Task<> LogProvider::reloadLogs()
{
    try {
        replaceLogs(co_await readLogs());
    } catch (const std::exception& e) {
        diagnostics::error(QStringLiteral("ログのリロードに失敗しました"), e);
    }
}

QCoro::Task<QList<ExecutionLog>> LogProvider::readLogs()
{
    ++logsLoading_;
    std::exception_ptr error;
    QList<ExecutionLog> loaded;
    try {
        loaded = co_await storage_.loadLogs();
    } catch (...) {
        error = std::current_exception();
    }
    --logsLoading_;
    // A log saved while the file was being read may or may not be in what was read.
    for (const ExecutionLog& log : std::as_const(pendingLogs_)) {
        if (std::none_of(loaded.cbegin(), loaded.cend(), [&](const ExecutionLog& l) { return sameLog(l, log); })) {
            loaded.prepend(log);
        }
    }
    // Another read still going may have started before those logs were saved: it needs them too.
    if (logsLoading_ == 0) {
        pendingLogs_.clear();
    }
    if (error) {
        std::rethrow_exception(error);
    }
    co_return loaded;
}

void LogProvider::replaceLogs(QList<ExecutionLog> logs)
{
    QList<ExecutionLog> old = std::exchange(logs_, std::move(logs));
    emit logsReplaced();
    // Freeing a hundred thousand logs would keep the event loop busy for tens of milliseconds;
    // a worker does it instead (the texts' counts are thread-safe).
    if (old.size() > 1000) {
        QThreadPool::globalInstance()->start([old = std::move(old)]() mutable { old.clear(); });
    }
}

void LogProvider::addSavedLog(const ExecutionLog& log)
{
    if (logsLoading_ > 0) {
        pendingLogs_.append(log);
        return;
    }
    // A read that finished at once, between the save and this report, already holds it in front.
    const qsizetype recent = std::min<qsizetype>(logs_.size(), 8);
    if (std::any_of(logs_.cbegin(), logs_.cbegin() + recent, [&](const ExecutionLog& l) { return sameLog(l, log); })) {
        return;
    }
    logs_.prepend(log);
    emit logAdded(log);
}

QCoro::Task<> LogProvider::clearLogs(std::optional<QString> taskId)
{
    co_await storage_.clearLogs(std::move(taskId));
    replaceLogs(co_await readLogs());
}

QCoro::Task<QString> LogProvider::exportLogs(std::optional<Task> task, ExportFormat format, QString folder)
{
    if (!task) {
        throw AppException(QStringLiteral("対象のタスクが見つかりません。"));
    }
    QList<ExecutionLog> taskLogs;
    for (const ExecutionLog& log : std::as_const(logs_)) {
        if (log.taskId() == task->id()) {
            taskLogs.append(log);
        }
    }
    const LogExporter exporter = folder.isEmpty() ? exporter_ : LogExporter(folder);
    co_return co_await exporter.exportToFile(format, std::move(taskLogs), *task);
}
