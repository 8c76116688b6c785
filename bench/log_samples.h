#pragma once

#include "models/execution_log.h"
#include "models/json.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdio>
#include <exception>

// Execution logs of about 1 KB of JSON each, as a busy installation collects them, and a logs file
// of them written without holding the whole text in memory.
namespace log_samples {

inline QString text(int length, int seed)
{
    QString s;
    s.reserve(length);
    static const QString words = QStringLiteral("backup done rsync sent bytes received speedup total files ");
    for (int i = 0; s.size() < length; ++i) {
        s += words.mid((i * 7 + seed) % 40, 8);
    }
    s.truncate(length);
    return s;
}

inline ExecutionLog log(int n)
{
    ExecutionLog::Fields f;
    f.id = QStringLiteral("2f1c0b7e-8a1d-4e55-9c3b-%1").arg(n, 12, 10, QLatin1Char('0'));
    f.taskId = QStringLiteral("task-%1").arg(n % 50);
    f.startedAt = DateTime::fromLocal(2025, 1, 1).addSeconds(n * 60LL);
    f.finishedAt = f.startedAt.addMilliseconds(1234);
    f.exitCode = n % 7 == 0 ? 1 : 0;
    f.stdoutText = text(760, n);
    f.stderrText = n % 7 == 0 ? text(40, n + 1) : QString();
    f.status = n % 7 == 0 ? ExecutionStatus::failed : ExecutionStatus::success;
    return ExecutionLog(std::move(f));
}

// Writes `count` logs, newest first, to `path`.
inline void writeLogsFile(const QString& path, int count)
{
    QFile file(path);
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write("[") == 1;
    for (int i = count; ok && i > 0; --i) {
        const QByteArray encoded = json::dump(log(i).toJson());
        ok = (i == count || file.write(",") == 1) && file.write(encoded) == encoded.size();
    }
    if (!ok || file.write("]") != 1) {
        std::fprintf(stderr, "cannot write the sample logs\n");
        std::terminate();
    }
}

} // namespace log_samples
