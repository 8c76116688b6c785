#pragma once

#include "models/execution_log.h"
#include "models/ssh_profile.h"
#include "models/task.h"

#include <QCoroTask>
#include <QString>

#include <functional>

class RunCancellation;

// Runs one attempt of a task's command on a remote host; the SSH executor implements it.
class RemoteExecutor
{
public:
    using OutputCallback = std::function<void(const QString& text, bool isError)>;

    virtual ~RemoteExecutor() = default;

    // Returns the attempt's log; connection, login and command failures are a failed log, not an
    // error. `stop`, when given, ends the attempt when it is cancelled, as the time limit does
    // (see RunCancellation); it may go away first.
    virtual QCoro::Task<ExecutionLog> execute(const Task& task,
                                              const SshProfile& profile,
                                              OutputCallback onOutput,
                                              int timeoutSeconds,
                                              const RunCancellation* stop = nullptr) = 0;
};
