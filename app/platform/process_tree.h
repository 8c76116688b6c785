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
    // After terminate() this also reaches what outlived the interpreter.
    void killAll();

    // Asks the whole tree to end: SIGTERM to every process of the group on POSIX, so a command can
    // tidy up. Windows has no such request for programs without a console window, so there the
    // tree ends at once. A tree asked to end may be ended for good (killAll) even once the
    // interpreter is gone: what it started and what trapped the request are still reached.
    void terminate();

    // Whether anything of the tree still runs: the interpreter, or, once terminate() was called,
    // a process it started that outlived it.
    bool isAlive() const;

    // The exit code to record for the finished interpreter. On POSIX an interpreter ended by a
    // signal reads 128 + the signal number, the value a shell reports for such a command, so it
    // is never mistaken for an ordinary exit code (a time limit gives 137).
    int exitCode() const;

private:
    QProcess& process_;
    struct State;
    std::unique_ptr<State> state_;
};
