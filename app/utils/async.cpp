/*
 * Runs coroutines nobody awaits: guard() reports the exception that would otherwise vanish with
 * the dropped handle, and counted() tracks how many are still running.
 */
#include "utils/async.h"

#include "utils/diagnostics.h"

namespace {

QCoro::Task<> guard(QCoro::Task<> task, QString description)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        diagnostics::error(description, e);
    }
}

QCoro::Task<> counted(QCoro::Task<> task, std::shared_ptr<int> count)
{
    struct Done
    {
        std::shared_ptr<int> count;
        // A destructor lowers the count even when the task throws; the exception then travels on
        // to guard().
        ~Done() { --*count; }
    } done{std::move(count)};
    co_await std::move(task);
}

} // namespace

void startDetached(QCoro::Task<> task, QString description)
{
    // QCoro tasks start eagerly and finish on their own once their handle is dropped.
    guard(std::move(task), std::move(description));
}

void DetachedOperations::launch(QCoro::Task<> operation, QString description)
{
    // Raised before the start, because an operation that finishes at once lowers it inside
    // startDetached().
    ++*count_;
    startDetached(counted(std::move(operation), count_), std::move(description));
}
