#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A D-Bus daemon of the test's own, on a socket in a temporary folder: a bus where the test
// decides who is present. Its configuration names no service folders, so nothing installed on
// the machine can be started on it in place of the test's stand-ins.
class PrivateDbusDaemon
{
public:
    PrivateDbusDaemon() = default;
    ~PrivateDbusDaemon();
    PrivateDbusDaemon(const PrivateDbusDaemon&) = delete;
    PrivateDbusDaemon& operator=(const PrivateDbusDaemon&) = delete;

    // `busType` is "session" or "system". False, with error() saying why, when dbus-daemon is
    // missing or does not start.
    bool start(const QString& busType);
    void stop();

    // The address clients connect to ("unix:path=...,guid=...").
    QString address() const { return address_; }
    QString error() const { return error_; }

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
    QString error_;
};
