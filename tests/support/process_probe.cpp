/*
 * Reads process states from /proc and process ids from files, and kills processes by id.
 */
#include "support/process_probe.h"

#include <QFile>

#include <signal.h>

namespace process_probe {

bool hasEnded(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return true;
    }
    // The state follows the name in parentheses, which may itself hold ") ".
    const QByteArray line = stat.readAll();
    // In "12 (a) b) Z 1" the last parenthesis is the one after b, and two bytes further stands the
    // state, here Z for a zombie.
    const qsizetype afterName = line.lastIndexOf(')');
    return afterName >= 0 && line.mid(afterName + 2, 1) == "Z";
}

QList<qint64> idsIn(const QString& file)
{
    QFile ids(file);
    QList<qint64> found;
    if (!ids.open(QIODevice::ReadOnly)) {
        return found;
    }
    for (const QByteArray& line : ids.readAll().split('\n')) {
        bool ok = false;
        const qint64 pid = line.trimmed().toLongLong(&ok);
        // Zero and negative numbers are dropped because ::kill() would take them for process
        // groups, not for one process.
        if (ok && pid > 0) {
            found.append(pid);
        }
    }
    return found;
}

void kill(const QList<qint64>& pids)
{
    for (const qint64 pid : pids) {
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
}

} // namespace process_probe
