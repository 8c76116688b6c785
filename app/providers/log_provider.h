#pragma once

#include "models/execution_log.h"
#include "models/log_retention.h"
#include "models/task.h"
#include "utils/log_exporter.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class SchedulerService;
class StorageService;

// The log part of the application state: every execution log of every task, newest first, as the
// logs file holds them. Runs never make it read the file again: each log a run saves comes from
// the scheduler (logSaved) and goes in front, and the logs the retention removed with that save
// (logsPruned) leave the list. Logs saved or removed while the file is being read are merged into
// what the read gives.
class LogProvider : public QObject
{
    Q_OBJECT

public:
    LogProvider(StorageService& storage, SchedulerService& scheduler, QObject* parent = nullptr);

    // Newest first.
    const QList<ExecutionLog>& logs() const { return logs_; }

    // The logs file at its place in the start-up's loading order, then the start-up's pass of the
    // log retention (the settings' `retention`) over it.
    QCoro::Task<> loadInitialData(LogRetention retention = {});
    // Removes the stored logs `retention` removes now, from the file and from logs(). The settings
    // page may call it once it saved new limits, so they take effect before the next run.
    QCoro::Task<> applyRetention(LogRetention retention);
    QCoro::Task<> reloadLogs();

    // Deletes the logs of one task, or every log without one, then reads the file again.
    QCoro::Task<> clearLogs(std::optional<QString> taskId = std::nullopt);
    // Writes the logs of `task` (newest first) to a file in `format` and returns its full path.
    // No task (its id was looked up and not found) fails with "対象のタスクが見つかりません。".
    // `folder`: where the user chose to put it; empty, where the exporter puts files.
    QCoro::Task<QString> exportLogs(std::optional<Task> task, ExportFormat format, QString folder = {});
    // Where exported files go (tests point it at a temporary folder).
    void setLogExporter(LogExporter exporter) { exporter_ = std::move(exporter); }

signals:
    // `log` is the new first entry of logs().
    void logAdded(const ExecutionLog& log);
    // logs() is a new list (loaded, reloaded, cleared, or logs the retention removed left it).
    void logsReplaced();

private:
    // Reads the logs file; logs saved by runs meanwhile are kept whether or not the read saw them.
    QCoro::Task<QList<ExecutionLog>> readLogs();
    void addSavedLog(const ExecutionLog& log);
    void removePrunedLogs(const QList<PrunedLog>& pruned);
    void replaceLogs(QList<ExecutionLog> logs);

    StorageService& storage_;
    QList<ExecutionLog> logs_;
    // Reads of the logs file under way, and the logs saved by runs and removed by the retention
    // while they were.
    int logsLoading_ = 0;
    QList<ExecutionLog> pendingLogs_;
    QList<PrunedLog> pendingPruned_;
    LogExporter exporter_;
};
