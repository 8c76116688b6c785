/*
 * Runs the real git as a child process and hands back its exit code and output, with small file
 * helpers beside it. isolateConfiguration() changes the environment of the whole test process,
 * which every git started later inherits, so it has to come before the first run(). The query
 * helpers build on run() and differ in what they keep: output() drops the exit code, commitCount()
 * checks it.
 */
#include "support/git_test_repository.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace git_test {

void isolateConfiguration(const QString& home)
{
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", QDir(home).filePath(QStringLiteral(".config")).toUtf8());
    qputenv("GIT_CONFIG_NOSYSTEM", "1");
    // Set in the environment, these would win over what `home` provides; GIT_DIR and GIT_WORK_TREE
    // would even turn a command away from the directory given to run().
    for (const char* name : {"GIT_CONFIG_GLOBAL",
                             "GIT_CONFIG_SYSTEM",
                             "GIT_AUTHOR_NAME",
                             "GIT_AUTHOR_EMAIL",
                             "GIT_COMMITTER_NAME",
                             "GIT_COMMITTER_EMAIL",
                             "EMAIL",
                             "GIT_DIR",
                             "GIT_WORK_TREE"}) {
        qunsetenv(name);
    }
}

bool available()
{
    return !QStandardPaths::findExecutable(QStringLiteral("git")).isEmpty();
}

Result run(const QString& directory, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(directory);
    // Git accepts -c only ahead of the subcommand, so the caller's arguments are appended after
    // the identity.
    QStringList all{QStringLiteral("-c"),
                    QStringLiteral("user.name=Test"),
                    QStringLiteral("-c"),
                    QStringLiteral("user.email=test@example.invalid")};
    all.append(arguments);
    process.start(QStringLiteral("git"), all);
    process.waitForFinished(30000);
    Result result;
    // A git that crashed has no meaningful exit code and is reported as -1.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

QString output(const QString& directory, const QStringList& arguments)
{
    return run(directory, arguments).out.trimmed();
}

int commitCount(const QString& directory)
{
    const Result result =
        run(directory, {QStringLiteral("rev-list"), QStringLiteral("--count"), QStringLiteral("HEAD")});
    // Without any commit HEAD does not resolve, rev-list fails and the count is 0.
    return result.exitCode == 0 ? result.out.trimmed().toInt() : 0;
}

QString headSubject(const QString& directory)
{
    return output(directory, {QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%s")});
}

void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(content);
    }
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace git_test
