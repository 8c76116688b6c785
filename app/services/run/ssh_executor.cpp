#include "services/run/ssh_executor.h"

#include "services/run/captured_stream.h"
#include "services/run/run_cancellation.h"
#include "services/run/ssh_client.h"
#include "services/run/time_limit.h"
#include "services/storage/secret_cipher.h"
#include "utils/app_exception.h"
#include "utils/app_paths.h"
#include "utils/run_on_worker.h"
#include "utils/utf8_stream_decoder.h"

#include <QObject>
#include <QTimer>
#include <QUuid>

#include <atomic>
#include <memory>

namespace {

// Everything a session needs to connect, copied out of the profile on the event loop.
struct ConnectionRequest
{
    QString host;
    qint64 port = 22; // checked by the connection, never truncated
    SshCredentials credentials;
    QString knownHostsFile;
    std::chrono::milliseconds connectLimit{};
};

ConnectionRequest
connectionRequest(const SshProfile& profile, std::chrono::milliseconds connectLimit, const SecretCipher& cipher)
{
    const auto plain = [&cipher](const std::optional<QString>& stored) {
        return stored ? cipher.decrypt(*stored).toUtf8() : QByteArray();
    };
    ConnectionRequest request;
    request.host = profile.host();
    request.port = profile.port();
    request.credentials.username = profile.username();
    request.credentials.usePassword = profile.authType() == AuthType::password;
    if (request.credentials.usePassword) {
        request.credentials.password = plain(profile.encryptedPassword());
    } else {
        request.credentials.privateKey = plain(profile.encryptedPrivateKey());
        request.credentials.passphrase = plain(profile.encryptedPassphrase());
    }
    request.knownHostsFile = SshExecutor::knownHostsFile();
    request.connectLimit = connectLimit;
    return request;
}

// How a session ended.
struct SessionResult
{
    enum class Ending
    {
        finished, // the channel closed
        stopped,  // the attempt was cancelled (time limit, stop) and the connection closed
        failed
    };
    Ending ending = Ending::failed;
    std::optional<int> exitStatus;
    QString error;
};

// What a run and its session share. The session reads `ending` and posts the handlers' calls to
// `loop`, an object of the run on the event loop, where they run in order. All of them arrive
// before the run resumes with the session's result (runOnOwnThread promises that), so the run's
// frame, which holds this link and what the handlers touch, outlives every call.
struct SessionLink
{
    QObject* loop = nullptr;
    std::atomic<SshClient::Ending> ending{SshClient::Ending::none};
    std::function<void()> onAuthenticated;
    std::function<void(const QByteArray&, bool)> onData;
};

// One run's session, on a thread of its own (libssh blocks): connects, logs in, runs the command
// and closes the connection, whatever happened. An ending asked for before the command was sent
// skips what is left: a blocking step already under way (the connection, the login) is not cut
// short, it ends within the connect limit.
SessionResult runSession(const ConnectionRequest& request, const QByteArray& command, SessionLink& link)
{
    const auto post = [&link](auto call) {
        QMetaObject::invokeMethod(link.loop, std::move(call), Qt::QueuedConnection);
    };
    const auto endAsked = [&link] {
        return link.ending != SshClient::Ending::none;
    };
    SessionResult result;
    SshClient client(request.knownHostsFile);
    try {
        client.connect(request.host, request.port, request.credentials.username, request.connectLimit);
        if (!endAsked()) {
            client.authenticate(request.credentials);
        }
        if (endAsked()) {
            result.ending = SessionResult::Ending::stopped;
            client.close();
            return result;
        }
        post([&link] { link.onAuthenticated(); });
        const SshClient::CommandEnd end = client.run(
            command,
            [&](QByteArrayView bytes, bool isError) {
                post([&link, piece = bytes.toByteArray(), isError] { link.onData(piece, isError); });
            },
            link.ending,
            RunCancellation::kGrace);
        result.ending = end.stopped ? SessionResult::Ending::stopped : SessionResult::Ending::finished;
        result.exitStatus = end.exitStatus;
    } catch (const std::exception& error) {
        result.ending = SessionResult::Ending::failed;
        result.error = errorText(error);
    }
    client.close();
    return result;
}

} // namespace

SshExecutor::SshExecutor(const SecretCipher& cipher)
    : SshExecutor(cipher, [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); })
{
}

SshExecutor::SshExecutor(const SecretCipher& cipher, IdGenerator generateId, std::chrono::milliseconds connectLimit)
    : cipher_(cipher)
    , generateId_(std::move(generateId))
    , connectLimit_(connectLimit)
{
}

QString SshExecutor::knownHostsFile()
{
    return app_paths::configDirectory() + QStringLiteral("/known_hosts");
}

QCoro::Task<ExecutionLog> SshExecutor::execute(const Task& task,
                                               const SshProfile& profile,
                                               OutputCallback onOutput,
                                               int timeoutSeconds,
                                               const RunCancellation* stop)
{
    // Everything needed from the arguments is copied before the first wait.
    ExecutionLog::Fields log;
    log.id = generateId_();
    log.taskId = task.id();
    log.startedAt = DateTime::now();
    const QByteArray command = task.command().toUtf8();
    const ConnectionRequest request = connectionRequest(profile, connectLimit_, cipher_);
    const OutputCallback output = std::move(onOutput);

    CapturedStream<Utf8StreamDecoder> out(output, false);
    CapturedStream<Utf8StreamDecoder> err(output, true);
    // The streams are closed before our own messages, which come after everything received.
    const auto finish = [&](ExecutionStatus status, std::optional<int> exitCode) {
        log.finishedAt = DateTime::now();
        log.exitCode = exitCode;
        log.stdoutText = out.text();
        log.stderrText = err.text();
        log.status = status;
        return ExecutionLog(std::move(log));
    };

    // The attempt's own cancellation: its time limit cancels it, and it follows the run's stop.
    RunCancellation attempt;
    if (stop) {
        attempt.follow(*stop);
    }
    if (attempt.isCancelled()) {
        out.close();
        err.close();
        err.appendLine(RunCancellation::stoppedMessage());
        co_return finish(ExecutionStatus::failed, std::nullopt);
    }

    // Why the attempt was ended while its session ran; none when the command ended by itself.
    std::optional<RunCancellation::Reason> endedBy;
    bool sessionOver = false;
    QTimer limit;
    time_limit::prepare(limit, timeoutSeconds);

    QObject receiver;
    SessionLink link;
    link.loop = &receiver;
    QObject::connect(&limit, &QTimer::timeout, &receiver, [&] { attempt.cancel(RunCancellation::Reason::timeLimit); });
    QObject::connect(&attempt, &RunCancellation::cancelled, &receiver, [&](RunCancellation::Reason reason) {
        if (sessionOver || endedBy) {
            return;
        }
        // Noted first, so whatever the session reports next is seen as the cancellation's doing.
        endedBy = reason;
        link.ending =
            reason == RunCancellation::Reason::timeLimit ? SshClient::Ending::kill : SshClient::Ending::terminate;
    });
    link.onAuthenticated = [&] {
        limit.start();
    };
    link.onData = [&](const QByteArray& bytes, bool isError) {
        (isError ? err : out).append(bytes);
    };

    const auto session = [&request, &command, &link] {
        return runSession(request, command, link);
    };
    const SessionResult result = co_await runOnOwnThread(session);
    sessionOver = true;
    limit.stop();

    out.close();
    err.close();
    const bool timedOut = endedBy == RunCancellation::Reason::timeLimit;
    ExecutionStatus status = ExecutionStatus::failed;
    switch (result.ending) {
    case SessionResult::Ending::finished:
        if (timedOut) {
            status = ExecutionStatus::timeout;
        } else if (result.exitStatus == 0 && !endedBy) {
            status = ExecutionStatus::success;
        }
        break;
    case SessionResult::Ending::stopped:
        status = timedOut ? ExecutionStatus::timeout : ExecutionStatus::failed;
        break;
    case SessionResult::Ending::failed:
        err.appendMessage(QStringLiteral(u"SSH実行中に接続エラーまたは内部エラーが発生しました: ") + result.error +
                          QLatin1Char('\n'));
        break;
    }
    if (endedBy == RunCancellation::Reason::stoppedByUser) {
        err.appendLine(RunCancellation::stoppedMessage());
    }
    co_return finish(status, result.exitStatus);
}

QCoro::Task<bool> SshExecutor::testConnection(const SshProfile& profile, std::chrono::milliseconds connectLimit) const
{
    const ConnectionRequest request = connectionRequest(profile, connectLimit, cipher_);
    const auto login = [&request] {
        try {
            SshClient client(request.knownHostsFile);
            client.connect(request.host, request.port, request.credentials.username, request.connectLimit);
            client.authenticate(request.credentials);
            client.close();
            return true;
        } catch (const std::exception&) {
            // The answer is only yes or no.
            return false;
        }
    };
    co_return co_await runOnOwnThread(login);
}
