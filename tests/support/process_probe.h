#pragma once

#include <QList>
#include <QString>

// Looks at processes of this machine by id, for tests that check what a run leaves behind.
namespace process_probe {

// Gone, or only waiting to be reaped (a zombie holds nothing and runs nothing).
bool hasEnded(qint64 pid);

// The process ids a command wrote to `file`, one a line; fewer while it is still writing them.
QList<qint64> idsIn(const QString& file);

// Ends what a failed test left running.
void kill(const QList<qint64>& pids);

} // namespace process_probe
