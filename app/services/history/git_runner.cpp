#include "services/history/git_runner.h"

#include <QCoroProcess>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

using namespace std::chrono_literals;

// How long an overrunning git gets to remove its lock files after being asked to stop.
constexpr std::chrono::milliseconds kStopGrace = 2s;

// Variables that would point git at another repository, index or object store than the data
// directory's (set, for example, when the program is started from a git hook).
const char* const kRepositoryVariables[] = {
    "GIT_DIR",
    "GIT_WORK_TREE",
    "GIT_INDEX_FILE",
    "GIT_OBJECT_DIRECTORY",
    "GIT_ALTERNATE_OBJECT_DIRECTORIES",
    "GIT_COMMON_DIR",
    "GIT_NAMESPACE",
    "GIT_PREFIX",
    "GIT_CEILING_DIRECTORIES",
};

QProcessEnvironment baseEnvironment(const QString& workingDirectory)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : kRepositoryVariables) {
        environment.remove(QLatin1String(name));
    }
    // Nobody sits at the other end of the pipes: a question for a user name, password or
    // passphrase would wait forever. Without a helper to ask through, git fails the call instead.
    environment.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    environment.remove(QStringLiteral("GIT_ASKPASS"));
    environment.remove(QStringLiteral("SSH_ASKPASS"));
    // Git Credential Manager (Windows) would otherwise open its sign-in window.
    environment.insert(QStringLiteral("GCM_INTERACTIVE"), QStringLiteral("never"));
    // Paths are file names of ours, never patterns: "tasks/*.json" is not every task.
    environment.insert(QStringLiteral("GIT_LITERAL_PATHSPECS"), QStringLiteral("1"));
    if (!workingDirectory.isEmpty()) {
        // Should the data directory have no repository of its own (yet), git must not find one
        // above it and record our files there.
        QDir parent(QFileInfo(workingDirectory).absoluteFilePath());
        if (parent.cdUp()) {
            environment.insert(QStringLiteral("GIT_CEILING_DIRECTORIES"),
                               QDir::toNativeSeparators(parent.absolutePath()));
        }
    }
    return environment;
}

QStringList withCommonOptions(const QStringList& arguments)
{
    QStringList all{
        // Paths and subjects as UTF-8 text, never octal escapes or the locale's code page.
        QStringLiteral("-c"),
        QStringLiteral("core.quotepath=false"),
        QStringLiteral("-c"),
        QStringLiteral("i18n.logOutputEncoding=UTF-8"),
        // An askpass program configured anywhere would be asked for credentials.
        QStringLiteral("-c"),
        QStringLiteral("core.askPass="),
    };
    all.append(arguments);
    return all;
}

QString secondsText(std::chrono::milliseconds limit)
{
    return QString::number(static_cast<double>(limit.count()) / 1000.0);
}

void appendNote(QString& err, const QString& note)
{
    if (!err.isEmpty() && !err.endsWith(QLatin1Char('\n'))) {
        err += QLatin1Char('\n');
    }
    err += note;
}

} // namespace

GitRunner::GitRunner(QString program)
    : program_(std::move(program))
{
}

QString GitRunner::locate()
{
    // Looked up on the search path only: started by bare name on Windows, a git.exe in the
    // current folder would be run in its place.
    return QStandardPaths::findExecutable(QStringLiteral("git"));
}

QCoro::Task<GitResult>
GitRunner::run(QStringList arguments, QString workingDirectory, Reach reach, QByteArray input) const
{
    GitResult result;
    if (program_.isEmpty()) {
        result.err = QStringLiteral(u"git が見つかりません");
        co_return result;
    }

    QProcessEnvironment environment = baseEnvironment(workingDirectory);
    if (reach == Reach::network && !environment.contains(QStringLiteral("GIT_SSH_COMMAND")) &&
        !environment.contains(QStringLiteral("GIT_SSH"))) {
        // ssh asks on the terminal the program was started from, if any; in batch mode it fails
        // instead. A command the user configured for ssh is theirs to keep.
        const QStringList query{QStringLiteral("config"), QStringLiteral("--get"), QStringLiteral("core.sshCommand")};
        const GitResult configured = co_await run(query, workingDirectory, Reach::local);
        if (!configured.succeeded() || configured.out.trimmed().isEmpty()) {
            environment.insert(QStringLiteral("GIT_SSH_COMMAND"),
                               QStringLiteral("ssh -o BatchMode=yes -o ConnectTimeout=30"));
        }
    }

    QProcess process;
    process.setProcessEnvironment(environment);
    if (input.isEmpty()) {
        process.setStandardInputFile(QProcess::nullDevice());
    }
    if (!workingDirectory.isEmpty()) {
        process.setWorkingDirectory(workingDirectory);
    }
    const QStringList all = withCommonOptions(arguments);
    result.started = co_await qCoro(process).start(program_, all);
    if (!result.started) {
        result.err = QStringLiteral(u"git を起動できませんでした: ") + process.errorString();
        co_return result;
    }
    if (!input.isEmpty()) {
        process.write(input);
        process.closeWriteChannel();
    }

    const bool finished = co_await qCoro(process).waitForFinished(timeLimit_);
    if (!finished && process.state() != QProcess::NotRunning) {
        result.timedOut = true;
        // Asked first, git removes its lock files on the way out; a git that does not stop (or,
        // on Windows, cannot be asked) is ended outright.
        process.terminate();
        if (!co_await qCoro(process).waitForFinished(kStopGrace)) {
            process.kill();
            co_await qCoro(process).waitForFinished(kStopGrace);
        }
    }

    result.outBytes = process.readAllStandardOutput();
    result.out = QString::fromUtf8(result.outBytes);
    result.err = QString::fromUtf8(process.readAllStandardError());
    if (result.timedOut) {
        appendNote(result.err,
                   QStringLiteral(u"git の処理が ") + secondsText(timeLimit_) +
                       QStringLiteral(u" 秒以内に終わらなかったため中止しました"));
    } else if (process.exitStatus() == QProcess::NormalExit) {
        result.exitCode = process.exitCode();
    }
    co_return result;
}

QString GitRunner::maskCredentials(const QString& text, const QStringList& addresses)
{
    static const QRegularExpression inAddress(QStringLiteral(R"(([A-Za-z][A-Za-z0-9+.\-]*://)[^/\s'"]+@)"));
    static const QRegularExpression userInformation(QStringLiteral(R"(^[A-Za-z][A-Za-z0-9+.\-]*://([^/]+)@)"));

    QString masked = text;
    for (const QString& address : addresses) {
        const QRegularExpressionMatch match = userInformation.match(address.trimmed());
        if (match.hasMatch()) {
            masked.replace(match.captured(1) + QLatin1Char('@'), QStringLiteral("***@"));
        }
    }
    masked.replace(inAddress, QStringLiteral("\\1***@"));
    return masked;
}
