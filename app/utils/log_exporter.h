#pragma once

#include "models/date_time.h"
#include "models/execution_log.h"
#include "models/task.h"

#include <QCoroTask>
#include <QList>
#include <QString>

enum class ExportFormat
{
    csv,
    json
};

// Writes the execution logs of one task to a CSV or JSON file the user can open elsewhere.
class LogExporter
{
public:
    // Files go to the user's downloads folder, or to the documents folder when there is none.
    LogExporter();
    // Files go to `outputFolder` (created when missing); `clock` stamps the file names.
    explicit LogExporter(QString outputFolder, ClockFunction clock = &DateTime::now);

    // Writes "tikkaro_log_{name}_{milliseconds}.{csv|json}" and returns its full path, with the
    // platform's separators. Throws AppException when there is no folder or the file cannot be
    // written.
    QCoro::Task<QString> exportToFile(ExportFormat format, QList<ExecutionLog> logs, Task task) const;

    // UTF-8 text, one line per log in the given order, every line ended by "\n".
    static QString toCsv(const QList<ExecutionLog>& logs, const Task& task);
    // The logs' JSON objects as one array, indented by two spaces.
    static QString toJson(const QList<ExecutionLog>& logs);

    static QString fileName(const QString& taskName, ExportFormat format, const DateTime& time);

private:
    QString outputFolder_; // empty: the user's downloads (else documents) folder
    ClockFunction clock_;
};
