#include "providers/log_provider.h"

#include "services/schedule/scheduler_service.h"
#include "services/storage/storage_service.h"
#include "utils/app_exception.h"
#include "utils/diagnostics.h"

#include <QHash>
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

// `logs` without the pruned ones. A pruned log is known by its task and start time; should two logs
// share both, each pruned entry takes one of them, the older first, as the retention removes the
// older ones.
QList<ExecutionLog> withoutPruned(const QList<ExecutionLog>& logs, const QList<PrunedLog>& pruned)
{
    QHash<QPair<QString, qint64>, int> left;
    for (const PrunedLog& p : pruned) {
        ++left[qMakePair(p.taskId, p.startedAt.microsecondsSinceEpoch())];
    }
    QList<ExecutionLog> kept;
    kept.reserve(logs.size());
    for (auto it = logs.crbegin(); it != logs.crend(); ++it) {
        const auto found = left.find(qMakePair(it->taskId(), it->startedAt().microsecondsSinceEpoch()));
        if (found != left.end() && found.value() > 0) {
            --found.value();
            continue;
        }
        kept.append(*it);
    }
    std::reverse(kept.begin(), kept.end());
    return kept;
}

} // namespace

LogProvider::LogProvider(StorageService& storage, SchedulerService& scheduler, QObject* parent)
    : QObject(parent)
    , storage_(storage)
{
    // Each saved log is taken as it is: reading the whole logs file again after every run would
    // cost seconds at a hundred thousand logs.
    connect(&scheduler, &SchedulerService::logSaved, this, &LogProvider::addSavedLog);
    connect(&scheduler, &SchedulerService::logsPruned, this, &LogProvider::removePrunedLogs);
}

QCoro::Task<> LogProvider::loadInitialData(LogRetention retention)
{
    try {
        replaceLogs(co_await readLogs());
    } catch (const std::exception& e) {
        diagnostics::error(QStringLiteral("初期データのロードエラー"), e);
        co_return;
    }
    co_await applyRetention(retention);
}

QCoro::Task<> LogProvider::applyRetention(LogRetention retention)
{
    if (retention.isOff()) {
        co_return;
    }
    try {
        removePrunedLogs(co_await storage_.pruneLogs(retention));
    } catch (const std::exception& e) {
        diagnostics::error(QStringLiteral("古い実行ログの削除に失敗しました"), e);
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
    // The same for logs removed meanwhile (a log that is not there is simply not found).
    if (!pendingPruned_.isEmpty()) {
        loaded = withoutPruned(loaded, pendingPruned_);
    }
    // Another read still going may have started before those logs were saved: it needs them too.
    if (logsLoading_ == 0) {
        pendingLogs_.clear();
        pendingPruned_.clear();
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

void LogProvider::removePrunedLogs(const QList<PrunedLog>& pruned)
{
    if (pruned.isEmpty()) {
        return;
    }
    if (logsLoading_ > 0) {
        pendingPruned_.append(pruned);
        return;
    }
    QList<ExecutionLog> kept = withoutPruned(logs_, pruned);
    if (kept.size() != logs_.size()) {
        replaceLogs(std::move(kept));
    }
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
