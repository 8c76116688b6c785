#pragma once

#include "models/env_map.h"
#include "models/execution_log.h"
#include "models/task.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>

class RunCancellation;
class SecretCipher;

// Runs one attempt of a task's command on this machine through the command interpreter, with the
// task's environment, a rebuilt search path and a time limit, and returns its execution log.
// Never raises an error: a command that fails, cannot start, runs out of time or is stopped gives a
// log too.
//
// The time limit and a stop end the attempt the same way (RunCancellation): the time limit kills
// the whole process tree at once (status timeout); a stop sends it SIGTERM and kills what is left
// of it RunCancellation::kGrace later, then logs the attempt as failed with
// RunCancellation::stoppedMessage() at the end of its standard error.
//
// The stored texts keep the first and the last MiB of each stream (BoundedOutput); a marker line
// says how much lies between. onOutput is not bounded: it receives every piece as it arrives, so
// a caller that keeps what it receives must bound it itself.
class ProcessExecutor
{
public:
    // One decoded piece of output; isError is true for standard error and for the start-failure
    // message. Called on the event loop while the command runs; must not throw.
    using OutputCallback = std::function<void(const QString& text, bool isError)>;
    // Gives the id of each log.
    using IdGenerator = std::function<QString()>;

    // Random version-4 UUIDs in canonical form, without braces. `cipher` opens the variables'
    // values and must outlive the executor.
    explicit ProcessExecutor(const SecretCipher& cipher);
    ProcessExecutor(const SecretCipher& cipher, IdGenerator generateId);

    // Several calls may run at once; each keeps its own state. The arguments are taken by value
    // because the run outlives the caller's expression. `stop`, when given, ends the attempt when it
    // is cancelled (also before the command started: then it never starts); it may go away first.
    QCoro::Task<ExecutionLog> execute(Task task,
                                      QStringList customPaths,
                                      EnvMap globalEnv,
                                      OutputCallback onOutput,
                                      int timeoutSeconds,
                                      const RunCancellation* stop = nullptr) const;

private:
    const SecretCipher& cipher_;
    IdGenerator generateId_;
};
