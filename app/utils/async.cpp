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

} // namespace

void startDetached(QCoro::Task<> task, QString description)
{
    // QCoro tasks start eagerly and finish on their own once their handle is dropped.
    guard(std::move(task), std::move(description));
}
