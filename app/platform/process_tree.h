#pragma once

#include <QString>

#include <memory>

class QProcess;

// Runs a command through the platform's command interpreter (/bin/sh -c on POSIX, cmd.exe /c on
// Windows) inside a process tree that can be ended as a whole. Ending only the interpreter at a
// time limit would leave what the command started running, still holding the output pipes.
class ProcessTree
{
public:
    // Prepares `process`, which is not started yet, to run `command`. `process` must outlive this
    // object. Destroying this object while the interpreter still runs ends the tree.
    ProcessTree(QProcess& process, const QString& command);
    ~ProcessTree();
    ProcessTree(const ProcessTree&) = delete;
    ProcessTree& operator=(const ProcessTree&) = delete;

    // Ends the interpreter and everything it started that is still in its tree. A process that
    // deliberately left the tree (setsid on POSIX, a job breakaway on Windows) is beyond reach.
    void killAll();

    // The exit code to record for the finished interpreter. On POSIX an interpreter ended by a
    // signal reads 128 + the signal number, the value a shell reports for such a command, so it
    // is never mistaken for an ordinary exit code (a time limit gives 137).
    int exitCode() const;

private:
    QProcess& process_;
    struct State;
    std::unique_ptr<State> state_;
};
