#pragma once

#include <QCoroTask>
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

// One running program per data directory. The first process takes a lock for the directory and
// listens on a local socket; a later start against the same directory finds the lock, asks the
// first to show its window and ends.
//
// The lock lives in the per-user configuration directory (never in the data directory, which is a
// git working tree that may be pushed); a lock left by a crashed process is taken over.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    explicit SingleInstance(QString dataDirectory, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True: this process now owns the data directory and listens for later starts.
    // False: another process owns it; it has been asked to show its window (if it could be
    // reached within `contactLimit`).
    QCoro::Task<bool> claim(std::chrono::milliseconds contactLimit = std::chrono::milliseconds(3000));

    // The name of the local socket and lock for a data directory (the same for every spelling of
    // the path, different for every user).
    static QString keyFor(const QString& dataDirectory);

signals:
    // A later start asked this process to show its window.
    void activationRequested();

private:
    QCoro::Task<bool> askRunningInstance(std::chrono::milliseconds contactLimit);
    void listen();

    QString key_;
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QLocalServer> server_;
};
