#include "platform/process_tree.h"

#include <QProcess>

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

struct ProcessTree::State
{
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

int ProcessTree::exitCode() const
{
    if (process_.exitStatus() == QProcess::CrashExit) {
        return 128 + process_.exitCode();
    }
    return process_.exitCode();
}
