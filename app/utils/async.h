#pragma once

#include <QCoroTask>
#include <QString>

// Starts an asynchronous operation without waiting for it ("start without waiting"). Whatever
// error escapes it is written as "{description}: {error}" to standard error instead of being lost.
void startDetached(QCoro::Task<> task, QString description);
