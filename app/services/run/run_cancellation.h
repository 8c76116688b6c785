#pragma once

#include <QObject>

#include <chrono>
#include <optional>

// Ends an attempt before its command does. There are two reasons, and the executors treat both
// the same way apart from how hard they push: the time limit ends the command at once, the user's
// stop asks it to end (SIGTERM, or a "TERM" signal request over SSH) and ends it kGrace later if
// it is still there. Either way the whole local process tree, or the remote command, goes.
//
// An attempt has one of its own (its time limit cancels it) that follows the run's (the user's
// stop cancels that), so a stop reaches whichever attempt is under way. The first reason wins: a
// time limit that fires while a stop's grace runs does not turn the stop into a timeout.
class RunCancellation : public QObject
{
    Q_OBJECT

public:
    enum class Reason
    {
        timeLimit,
        stoppedByUser,
    };

    // How long a command asked to end may take before it is ended for good. Short enough that a
    // stop, from the press to the run's end, takes well under a second even for a command that
    // ignores the request.
    static constexpr std::chrono::milliseconds kGrace{500};

    // What the log of a stopped attempt ends with, and what else the run leaves out (retries,
    // dependent tasks, the notification).
    static QString stoppedMessage();

    explicit RunCancellation(QObject* parent = nullptr);

    // Only the first call counts; it announces `cancelled` before it returns.
    void cancel(Reason reason);
    bool isCancelled() const { return reason_.has_value(); }
    std::optional<Reason> reason() const { return reason_; }

    // Cancels this one for the same reason when `outer` is cancelled, at once when it already is.
    // `outer` may go away first.
    void follow(const RunCancellation& outer);

signals:
    void cancelled(RunCancellation::Reason reason);

private:
    std::optional<Reason> reason_;
};
