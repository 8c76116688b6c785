/*
 * Runs a dbus-daemon as a child process on a socket in a temporary folder and keeps the address it
 * prints. start() writes the configuration, launches the daemon and waits for that address, and
 * each failure leaves its reason in error_. stop() ends the child, and the destructor calls it
 * too.
 */
#include "support/private_dbus_daemon.h"

#include <QFile>
#include <QStandardPaths>

PrivateDbusDaemon::~PrivateDbusDaemon()
{
    stop();
}

bool PrivateDbusDaemon::start(const QString& busType)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty()) {
        error_ = QStringLiteral("dbus-daemon is not installed (Debian package dbus-daemon)");
        return false;
    }
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary folder for the bus");
        return false;
    }
    const QString config = dir_.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        error_ = QStringLiteral("cannot write ") + config;
        return false;
    }
    // The default policy lets a connection own any name and send to any destination, so a test can
    // put up its own services even on a bus of type "system".
    file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                              "<busconfig>\n"
                              "  <type>%1</type>\n"
                              "  <listen>unix:path=%2</listen>\n"
                              "  <auth>EXTERNAL</auth>\n"
                              "  <policy context=\"default\">\n"
                              "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                              "    <allow eavesdrop=\"true\"/>\n"
                              "    <allow own=\"*\"/>\n"
                              "  </policy>\n"
                              "</busconfig>\n")
                   .arg(busType, dir_.filePath(QStringLiteral("bus")))
                   .toUtf8());
    // Closing flushes the buffered text, so the daemon finds a complete configuration.
    file.close();

    // With --nofork the daemon stays the direct child that stop() can kill; --print-address=1
    // sends the address to descriptor 1, the standard output read below.
    const QStringList arguments{
        QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1")};
    daemon_.start(program, arguments);
    // A started process is not yet a usable bus, so this also waits for its first output, the
    // address line.
    if (!daemon_.waitForStarted(5000) || !daemon_.waitForReadyRead(5000)) {
        error_ = QStringLiteral("dbus-daemon did not start: ") + QString::fromLocal8Bit(daemon_.readAllStandardError());
        stop();
        return false;
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    return true;
}

void PrivateDbusDaemon::stop()
{
    // Does nothing when no daemon is running, so the destructor may follow an explicit stop().
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.kill();
        daemon_.waitForFinished(5000);
    }
}
