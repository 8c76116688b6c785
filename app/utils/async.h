#pragma once

#include <QCoroTask>
#include <QString>

#include <memory>

// Starts an asynchronous operation without waiting for it ("start without waiting"). Whatever
// error escapes it is written as "{description}: {error}" to standard error instead of being lost.
void startDetached(QCoro::Task<> task, QString description);

// Operations an object starts without waiting, counted until they end, so that the object can
// tell when it is at rest (tests wait for that before tearing down what the operations use).
class DetachedOperations
{
public:
    void launch(QCoro::Task<> operation, QString description);
    int inFlight() const { return *count_; }

private:
    // Shared with the running operations, which may end after their owner is gone.
    std::shared_ptr<int> count_ = std::make_shared<int>(0);
};
