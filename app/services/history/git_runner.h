#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>

// What one git call left behind.
struct GitResult
{
    // False when the program could not be started at all.
    bool started = false;
    // The call overran its time limit and was ended.
    bool timedOut = false;
    // The exit code; -1 when git did not exit on its own.
    int exitCode = -1;
    QString out;
    // Standard output as git wrote it, for callers that read sizes in bytes (cat-file --batch).
    QByteArray outBytes;
    // Standard error, followed by our own note when git could not be started or was ended.
    QString err;

    bool succeeded() const { return started && !timedOut && exitCode == 0; }
};

// Runs the git program with an argument list (never through a shell) and collects its output as
// UTF-8 text. Git runs unattended: it never asks for a password or a passphrase, never looks for a
// repository above the directory it is given, reads pathspecs literally, and every call has a
// time limit after which it is ended. A copy runs independently of the original.
class GitRunner
{
public:
    // Whether the call may reach a remote repository (push, ls-remote): only such calls need
    // ssh kept from prompting.
    enum class Reach
    {
        local,
        network
    };

    static constexpr std::chrono::milliseconds kDefaultTimeLimit{std::chrono::seconds(60)};

    GitRunner() = default;
    explicit GitRunner(QString program);

    // The git executable found on the search path, or an empty text when there is none.
    static QString locate();

    const QString& program() const { return program_; }
    void setTimeLimit(std::chrono::milliseconds limit) { timeLimit_ = limit; }
    std::chrono::milliseconds timeLimit() const { return timeLimit_; }

    // Runs git with `arguments` in `workingDirectory` (the process's own when empty). `input`, when
    // not empty, is written to git's standard input (which is otherwise empty).
    QCoro::Task<GitResult> run(QStringList arguments,
                               QString workingDirectory,
                               Reach reach = Reach::local,
                               QByteArray input = QByteArray()) const;

    // `text` with the credentials of remote addresses replaced by "***": the user-information
    // part of every "scheme://user:password@" address, and every "user-information@" taken from
    // `addresses` (git sometimes quotes it without the scheme, e.g. "unable to look up u:p@host").
    static QString maskCredentials(const QString& text, const QStringList& addresses = {});

private:
    QString program_;
    std::chrono::milliseconds timeLimit_ = kDefaultTimeLimit;
};
