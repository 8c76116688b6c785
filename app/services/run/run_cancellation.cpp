/*
 * Latches one reason and signals it, so cancelling one object carries over to those that follow
 * it.
 */
#include "services/run/run_cancellation.h"

QString RunCancellation::stoppedMessage()
{
    return QStringLiteral(u"ユーザーにより実行が中止されました。");
}

RunCancellation::RunCancellation(QObject* parent)
    : QObject(parent)
{
}

void RunCancellation::cancel(Reason reason)
{
    if (reason_) {
        return;
    }
    // Set before the signal, so a slot that calls cancel() again returns at the check above.
    reason_ = reason;
    emit cancelled(reason);
}

void RunCancellation::follow(const RunCancellation& outer)
{
    // An outer object already cancelled never emits again, so a connection alone would miss it.
    if (const std::optional<Reason> already = outer.reason()) {
        cancel(*already);
        return;
    }
    // The connection ends with either object.
    connect(&outer, &RunCancellation::cancelled, this, &RunCancellation::cancel);
}
