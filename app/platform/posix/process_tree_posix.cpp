#include "platform/process_tree.h"

#include <QByteArray>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <cerrno>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Whether a process of `group` still runs. kill() also finds members that have ended but are not
// reaped yet (zombies, which wait for init; in some containers init never reaps them), so where
// the process table can be read it decides: a stop then waits its grace only for what really runs.
bool groupRuns(pid_t group)
{
    if (::kill(-group, 0) != 0 && errno != EPERM) {
        return false;
    }
    if (!QFile::exists(QStringLiteral("/proc/self/stat"))) {
        return true;
    }
    const QByteArray wanted = QByteArray::number(group);
    for (QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot); it.hasNext();) {
        it.next();
        bool isPid = false;
        it.fileName().toLongLong(&isPid);
        if (!isPid) {
            continue;
        }
        QFile stat(it.filePath() + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        // "pid (name) state ppid pgrp ...": the name may hold spaces and parentheses.
        const QByteArray line = stat.readAll();
        const qsizetype afterName = line.lastIndexOf(')');
        if (afterName < 0) {
            continue;
        }
        const QList<QByteArray> fields = line.mid(afterName + 2).split(' ');
        if (fields.size() > 2 && fields[2] == wanted && fields[0] != "Z") {
            return true;
        }
    }
    return false;
}

} // namespace

struct ProcessTree::State
{
    // The group of a tree asked to end, kept past the interpreter's end. POSIX does not give a
    // process group's id to anything new while one process of the group lives, so signalling it
    // reaches only what the command started.
    pid_t endingGroup = 0;
};

ProcessTree::ProcessTree(QProcess& process, const QString& command)
    : process_(process)
    , state_(std::make_unique<State>())
{
    process.setProgram(QStringLiteral("/bin/sh"));
    process.setArguments(QStringList{QStringLiteral("-c"), command});
    // The interpreter leads a process group of its own (it runs between fork and exec, where only
    // async-signal-safe calls are allowed), so everything it starts can be signalled at once.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
}

ProcessTree::~ProcessTree()
{
    killAll();
}

void ProcessTree::killAll()
{
    if (process_.state() == QProcess::NotRunning) {
        if (state_->endingGroup > 0) {
            ::kill(-state_->endingGroup, SIGKILL);
        }
        return;
    }
    const auto pid = static_cast<pid_t>(process_.processId());
    // While the interpreter has not been reaped its pid still names the group, so the signal
    // cannot reach an unrelated process.
    if (pid > 0 && ::kill(-pid, SIGKILL) == 0) {
        return;
    }
    process_.kill();
}

void ProcessTree::terminate()
{
    if (process_.state() == QProcess::NotRunning) {
        return;
    }
    const auto pid = static_cast<pid_t>(process_.processId());
    if (pid <= 0) {
        process_.kill();
        return;
    }
    state_->endingGroup = pid;
    if (::kill(-pid, SIGTERM) != 0) {
        // Only just forked: the interpreter has not made its group yet, so it is the whole tree.
        process_.terminate();
    }
}

bool ProcessTree::isAlive() const
{
    if (process_.state() != QProcess::NotRunning) {
        return true;
    }
    return state_->endingGroup > 0 && groupRuns(state_->endingGroup);
}

int ProcessTree::exitCode() const
{
    if (process_.exitStatus() == QProcess::CrashExit) {
        return 128 + process_.exitCode();
    }
    return process_.exitCode();
}
