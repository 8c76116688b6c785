#pragma once

#include "models/date_time.h"
#include "models/enums.h"
#include "models/json.h"

#include <QString>

#include <optional>

// The record of one run attempt.
class ExecutionLog
{
public:
    struct Fields
    {
        QString id; // empty for a failure before any process ran
        QString taskId;
        DateTime startedAt;
        std::optional<DateTime> finishedAt; // none while running
        std::optional<qint64> exitCode;     // as the process reported it, Windows statuses unsigned included
        QString stdoutText;
        QString stderrText;
        ExecutionStatus status = ExecutionStatus::running;
    };

    ExecutionLog() = default;
    explicit ExecutionLog(Fields fields)
        : f_(std::move(fields))
    {
    }

    const Fields& fields() const { return f_; }

    const QString& id() const { return f_.id; }
    const QString& taskId() const { return f_.taskId; }
    const DateTime& startedAt() const { return f_.startedAt; }
    const std::optional<DateTime>& finishedAt() const { return f_.finishedAt; }
    const std::optional<qint64>& exitCode() const { return f_.exitCode; }
    const QString& stdoutText() const { return f_.stdoutText; }
    const QString& stderrText() const { return f_.stderrText; }
    ExecutionStatus status() const { return f_.status; }

    // Whole milliseconds from startedAt to finishedAt (rounded towards zero); none while running.
    std::optional<qint64> durationMilliseconds() const;

    static ExecutionLog fromJson(const Json& json);
    Json toJson() const;

private:
    Fields f_;
};
