#include "services/run/process_executor.h"

#include "platform/os_family.h"
#include "platform/output_decoder.h"
#include "platform/process_tree.h"
#include "services/run/captured_stream.h"
#include "services/run/child_environment.h"
#include "services/run/run_cancellation.h"
#include "services/run/time_limit.h"
#include "services/storage/secret_cipher.h"
#include "utils/app_exception.h"
#include "utils/diagnostics.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QFuture>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPromise>
#include <QTimer>
#include <QUuid>

#include <memory>

namespace {

struct DeleteLater
{
    void operator()(QObject* object) const { object->deleteLater(); }
};

child_environment::Variables ownEnvironment()
{
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    child_environment::Variables own;
    for (const QString& name : system.keys()) {
        own.insert(name, system.value(name));
    }
    return own;
}

// Throws AppException naming the first variable whose value cannot be decrypted: a command must
// never run with a secret silently replaced by an empty text (think of rm -rf "$TARGET/").
QProcessEnvironment
childEnvironment(const Task& task, const QStringList& customPaths, const EnvMap& globalEnv, const SecretCipher& cipher)
{
    // The task's variables come after the global ones, so a task variable of the same name wins.
    EnvMap added;
    for (const EnvMap* source : {&globalEnv, &task.encryptedEnv()}) {
        for (const auto& [name, encrypted] : *source) {
            if (name.isEmpty()) {
                continue;
            }
            const std::optional<QString> plain = cipher.tryDecrypt(encrypted);
            if (!plain) {
                throw AppException(
                    QStringLiteral(u"環境変数 \"%1\" の値を復号できません (保存時とは別の暗号化キーが使われています)。"
                                   u"コマンドは実行されませんでした。")
                        .arg(name));
            }
            added.insert(name, *plain);
        }
    }
    const child_environment::Variables own = ownEnvironment();
    child_environment::Variables merged = child_environment::merge(own, added, kHostOsFamily);
    child_environment::rebuildSearchPath(
        merged, customPaths, own, kHostOsFamily, [](const QString& folder) { return QFileInfo(folder).isDir(); });

    QProcessEnvironment environment;
    for (auto it = merged.cbegin(); it != merged.cend(); ++it) {
        environment.insert(it.key(), it.value());
    }
    return environment;
}

} // namespace

ProcessExecutor::ProcessExecutor(const SecretCipher& cipher)
    : ProcessExecutor(cipher, [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); })
{
}

ProcessExecutor::ProcessExecutor(const SecretCipher& cipher, IdGenerator generateId)
    : cipher_(cipher)
    , generateId_(std::move(generateId))
{
}

QCoro::Task<ExecutionLog> ProcessExecutor::execute(Task task,
                                                   QStringList customPaths,
                                                   EnvMap globalEnv,
                                                   OutputCallback onOutput,
                                                   int timeoutSeconds,
                                                   const RunCancellation* stop) const
{
    ExecutionLog::Fields log;
    log.id = generateId_();
    log.taskId = task.id();
    log.startedAt = DateTime::now();

    CapturedStream<OutputDecoder> out(onOutput, false);
    CapturedStream<OutputDecoder> err(onOutput, true);
    const auto finish = [&](ExecutionStatus status, std::optional<int> exitCode) {
        out.close();
        err.close();
        log.finishedAt = DateTime::now();
        log.exitCode = exitCode;
        log.stdoutText = out.text();
        log.stderrText = err.text();
        log.status = status;
        return ExecutionLog(std::move(log));
    };
    const auto startFailure = [&](const QString& message) {
        const AppException error(message);
        err.appendMessage(QStringLiteral(u"プロセスの起動に失敗しました: ") + errorText(error) + QLatin1Char('\n'));
        return finish(ExecutionStatus::failed, std::nullopt);
    };
    const auto stopped = [&](std::optional<int> exitCode) {
        err.appendLine(RunCancellation::stoppedMessage());
        return finish(ExecutionStatus::failed, exitCode);
    };

    // The attempt's own cancellation: its time limit cancels it, and it follows the run's stop.
    RunCancellation attempt;
    if (stop) {
        attempt.follow(*stop);
    }
    if (attempt.isCancelled()) {
        co_return stopped(std::nullopt);
    }

    // QProcess reports a missing folder only as a failed chdir; say plainly what is wrong.
    const QString workingDir = task.workingDir().value_or(QString());
    if (!workingDir.isEmpty() && !QFileInfo(workingDir).isDir()) {
        co_return startFailure(QStringLiteral(u"作業ディレクトリが存在しません: ") + workingDir);
    }

    QProcessEnvironment environment;
    std::optional<QString> environmentError;
    try {
        environment = childEnvironment(task, customPaths, globalEnv, cipher_);
    } catch (const AppException& e) {
        environmentError = e.message();
    }
    if (environmentError) {
        co_return startFailure(*environmentError);
    }

    const std::unique_ptr<QProcess, DeleteLater> process(new QProcess);
    process->setProcessEnvironment(environment);
    if (!workingDir.isEmpty()) {
        process->setWorkingDirectory(workingDir);
    }
    // Nobody types into a scheduled run: a command that reads its input (cat, read, a prompt)
    // must find it at its end at once, not wait on an open pipe until the time limit.
    process->setStandardInputFile(QProcess::nullDevice());
    ProcessTree tree(*process, task.command());

    SettledOnce<bool> started;
    SettledOnce<bool> finished;
    SettledOnce<bool> graceOver;
    QString startError;
    bool running = false;
    // Why the attempt was ended while its command ran; none when the command ended by itself.
    std::optional<RunCancellation::Reason> endedBy;
    QTimer limit;
    time_limit::prepare(limit, timeoutSeconds);
    QTimer grace;
    grace.setSingleShot(true);
    grace.setTimerType(Qt::PreciseTimer);
    grace.setInterval(RunCancellation::kGrace);

    // Every connection below ends with this object, before the state the handlers touch.
    QObject receiver;
    QObject::connect(&limit, &QTimer::timeout, &receiver, [&] { attempt.cancel(RunCancellation::Reason::timeLimit); });
    QObject::connect(&attempt, &RunCancellation::cancelled, &receiver, [&](RunCancellation::Reason reason) {
        // A cancellation after the command's own end changes nothing: its result stands.
        if (!running || endedBy) {
            return;
        }
        // Noted before the signal, so the exit that follows is always seen as its doing.
        endedBy = reason;
        if (reason == RunCancellation::Reason::timeLimit) {
            tree.killAll();
            graceOver.settle(true);
        } else {
            tree.terminate();
            grace.start();
        }
    });
    QObject::connect(&grace, &QTimer::timeout, &receiver, [&] {
        // Whatever ignored or trapped the request, and whatever outlived the interpreter.
        tree.killAll();
        graceOver.settle(true);
    });
    QObject::connect(process.get(), &QProcess::readyReadStandardOutput, &receiver, [&] {
        out.append(process->readAllStandardOutput());
    });
    QObject::connect(process.get(), &QProcess::readyReadStandardError, &receiver, [&] {
        err.append(process->readAllStandardError());
    });
    QObject::connect(process.get(), &QProcess::started, &receiver, [&] {
        limit.start();
        started.settle(true);
    });
    QObject::connect(process.get(), &QProcess::errorOccurred, &receiver, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            running = false;
            startError = process->errorString();
            started.settle(false);
        }
    });
    // QProcess reports the end as soon as the interpreter has exited, with what was already in
    // the pipes; it does not wait for a process that left the tree and still holds them open.
    QObject::connect(process.get(), &QProcess::finished, &receiver, [&] {
        limit.stop();
        running = false;
        finished.settle(true);
    });

    running = true;
    process->start();
    if (!co_await started.future()) {
        co_return startFailure(QStringLiteral(u"コマンドインタープリターを起動できませんでした: ") + startError);
    }
    co_await finished.future();
    out.append(process->readAllStandardOutput());
    err.append(process->readAllStandardError());
    // A stopped interpreter may leave behind what it started, or what trapped SIGTERM: the stop is
    // over once the grace has ended them too.
    if (endedBy && tree.isAlive()) {
        co_await graceOver.future();
    }

    const int exitCode = tree.exitCode();
    if (endedBy == RunCancellation::Reason::stoppedByUser) {
        co_return stopped(exitCode);
    }
    ExecutionStatus status = ExecutionStatus::failed;
    if (endedBy == RunCancellation::Reason::timeLimit) {
        status = ExecutionStatus::timeout;
    } else if (exitCode == 0) {
        status = ExecutionStatus::success;
    }
    co_return finish(status, exitCode);
}
