#pragma once

#include "services/run/remote_executor.h"

#include <QString>

#include <chrono>
#include <functional>

class SecretCipher;

// Runs one attempt of a task's command on a remote host over SSH, with a stored connection
// profile, and returns its execution log like the local executor does. Connection, login and
// command failures end as a failed log, never as a raised error.
//
// libssh blocks, so each connection lives on a thread of its own for one run; the event loop only
// receives the output as it arrives, runs the time limit and builds the log, and stays free for
// everything else meanwhile.
//
// Host keys: trusted at the first contact with a host and port and recorded in knownHostsFile();
// a different key later fails the run (and testConnection). The stored texts keep the first and
// the last MiB of each stream (BoundedOutput); onOutput receives everything.
class SshExecutor final : public RemoteExecutor
{
public:
    using IdGenerator = std::function<QString()>;

    static constexpr std::chrono::milliseconds kConnectLimit{15000};
    static constexpr std::chrono::milliseconds kTestConnectionLimit{10000};

    // Random version-4 UUIDs in canonical form, without braces; the standard connect limit.
    // `cipher` opens the profiles' credentials and must outlive the executor.
    explicit SshExecutor(const SecretCipher& cipher);
    SshExecutor(const SecretCipher& cipher,
                IdGenerator generateId,
                std::chrono::milliseconds connectLimit = kConnectLimit);

    // Uses the task's id and command only: its working folder and variables apply to local runs.
    // The time limit starts once the login has succeeded; when it passes, the remote command is
    // sent KILL, the connection is closed and the log has the status timeout, no exit code and
    // the output received until then. A stop sends it TERM, takes the output that still comes
    // during RunCancellation::kGrace, sends KILL if the command is still there and closes the
    // connection; the log is failed and ends with RunCancellation::stoppedMessage(). (Without a
    // terminal sshd would leave the command running after we leave; the signals reach its whole
    // process group where the server takes signal requests, as OpenSSH's does.)
    QCoro::Task<ExecutionLog> execute(const Task& task,
                                      const SshProfile& profile,
                                      OutputCallback onOutput,
                                      int timeoutSeconds,
                                      const RunCancellation* stop = nullptr) override;

    // Whether a connection and login with the profile succeed (host key checked as for a run).
    // Says nothing about why not.
    QCoro::Task<bool> testConnection(const SshProfile& profile,
                                     std::chrono::milliseconds connectLimit = kTestConnectionLimit) const;

    // known_hosts in the per-user configuration directory, never in the data directory (which
    // may be pushed to a remote repository).
    static QString knownHostsFile();

private:
    const SecretCipher& cipher_;
    IdGenerator generateId_;
    std::chrono::milliseconds connectLimit_;
};
