#include "services/run/ssh_executor.h"

#include "services/run/captured_stream.h"
#include "services/run/ssh_client.h"
#include "services/storage/secret_cipher.h"
#include "utils/app_exception.h"
#include "utils/app_paths.h"
#include "utils/diagnostics.h"
#include "utils/utf8_stream_decoder.h"

#include <QCoroFuture>
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>

namespace {

// Everything a worker thread needs to connect, copied out of the profile on the event loop.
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

// How a worker's run ended.
struct WorkerResult
{
    enum class Ending
    {
        finished, // the channel closed
        stopped,  // the time limit closed the connection
        failed
    };
    Ending ending = Ending::failed;
    std::optional<int> exitStatus;
    QString error;
};

// What a run and its worker share. The worker reads only the stop flag; the handlers are called
// on the event loop, in the order the worker posted them, and are emptied when the run goes away.
struct RunLink
{
    std::atomic<bool> stop{false};
    std::function<void(const QByteArray&, bool)> onData;
    std::function<void()> onAuthenticated;
    std::function<void(const WorkerResult&)> onDone;
};

// Runs `work` on a thread of its own. `work` gets an object that lives on the event loop until the
// thread has ended: what is posted to it runs there, in order.
void startThread(std::function<void(QObject* loop)> work)
{
    auto* loop = new QObject;
    QThread* thread = QThread::create([loop, work = std::move(work)] { work(loop); });
    QObject::connect(thread, &QThread::finished, loop, &QObject::deleteLater);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

// The worker of one run: connects, logs in, runs the command and reports back through `link`.
void runOnWorker(const ConnectionRequest& request,
                 const QByteArray& command,
                 const std::shared_ptr<RunLink>& link,
                 QObject* loop)
{
    const auto post = [loop](auto call) {
        QMetaObject::invokeMethod(loop, std::move(call), Qt::QueuedConnection);
    };
    WorkerResult result;
    SshClient client(request.knownHostsFile);
    try {
        client.connect(request.host, request.port, request.credentials.username, request.connectLimit);
        client.authenticate(request.credentials);
        post([link] {
            if (link->onAuthenticated) {
                link->onAuthenticated();
            }
        });
        const SshClient::CommandEnd end = client.run(
            command,
            [&](QByteArrayView bytes, bool isError) {
                post([link, piece = bytes.toByteArray(), isError] {
                    if (link->onData) {
                        link->onData(piece, isError);
                    }
                });
            },
            link->stop);
        result.ending = end.stopped ? WorkerResult::Ending::stopped : WorkerResult::Ending::finished;
        result.exitStatus = end.exitStatus;
    } catch (const std::exception& error) {
        result.ending = WorkerResult::Ending::failed;
        result.error = errorText(error);
    }
    client.close();
    post([link, result] {
        if (link->onDone) {
            link->onDone(result);
        }
    });
}

int timerInterval(int timeoutSeconds)
{
    // QTimer counts in int milliseconds: a limit beyond about 24 days waits that long.
    const qint64 milliseconds = static_cast<qint64>(timeoutSeconds) * 1000;
    return static_cast<int>(std::clamp<qint64>(milliseconds, 0, std::numeric_limits<int>::max()));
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

QCoro::Task<ExecutionLog>
SshExecutor::execute(const Task& task, const SshProfile& profile, OutputCallback onOutput, int timeoutSeconds)
{
    // Everything needed from the arguments is copied before the first wait.
    ExecutionLog::Fields log;
    log.id = generateId_();
    log.taskId = task.id();
    log.startedAt = DateTime::now();
    const QByteArray command = task.command().toUtf8();
    auto request = std::make_shared<const ConnectionRequest>(connectionRequest(profile, connectLimit_, cipher_));
    const OutputCallback output = std::move(onOutput);

    CapturedStream<Utf8StreamDecoder> out(output, false);
    CapturedStream<Utf8StreamDecoder> err(output, true);
    SettledOnce<WorkerResult> outcome;
    bool timedOut = false;
    QTimer limit;
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer);
    limit.setInterval(timerInterval(timeoutSeconds));

    auto link = std::make_shared<RunLink>();
    QObject receiver;
    QObject::connect(&limit, &QTimer::timeout, &receiver, [&] {
        // Flagged first, so whatever the worker reports next is seen as the time limit's doing.
        timedOut = true;
        link->stop = true;
    });
    link->onAuthenticated = [&] {
        limit.start();
    };
    link->onData = [&](const QByteArray& bytes, bool isError) {
        (isError ? err : out).append(bytes);
    };
    link->onDone = [&](const WorkerResult& result) {
        outcome.settle(result);
    };
    // Should this run be dropped before its worker ends, the worker is told to stop and nothing
    // it still sends reaches this frame.
    const auto detach = qScopeGuard([link] {
        link->onAuthenticated = {};
        link->onData = {};
        link->onDone = {};
        link->stop = true;
    });

    startThread([request, command, link](QObject* loop) { runOnWorker(*request, command, link, loop); });
    const WorkerResult result = co_await outcome.future();
    limit.stop();

    out.close();
    err.close();
    ExecutionStatus status = ExecutionStatus::failed;
    switch (result.ending) {
    case WorkerResult::Ending::finished:
        if (timedOut) {
            status = ExecutionStatus::timeout;
        } else if (result.exitStatus == 0) {
            status = ExecutionStatus::success;
        }
        break;
    case WorkerResult::Ending::stopped:
        status = timedOut ? ExecutionStatus::timeout : ExecutionStatus::failed;
        break;
    case WorkerResult::Ending::failed:
        err.appendMessage(QStringLiteral(u"SSH実行中に接続エラーまたは内部エラーが発生しました: ") + result.error +
                          QLatin1Char('\n'));
        break;
    }
    log.finishedAt = DateTime::now();
    log.exitCode = result.exitStatus;
    log.stdoutText = out.text();
    log.stderrText = err.text();
    log.status = status;
    co_return ExecutionLog(std::move(log));
}

QCoro::Task<bool> SshExecutor::testConnection(const SshProfile& profile, std::chrono::milliseconds connectLimit) const
{
    auto request = std::make_shared<const ConnectionRequest>(connectionRequest(profile, connectLimit, cipher_));
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> answer = promise->future();
    startThread([request, promise](QObject*) {
        bool connected = false;
        try {
            SshClient client(request->knownHostsFile);
            client.connect(request->host, request->port, request->credentials.username, request->connectLimit);
            client.authenticate(request->credentials);
            client.close();
            connected = true;
        } catch (const std::exception&) {
            // The answer is only yes or no.
        }
        promise->addResult(connected);
        promise->finish();
    });
    co_return co_await answer;
}
