#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

// Points the per-user configuration directory (and with it the known-hosts file) at a fresh
// folder for as long as it lives.
class FreshConfigDirectory
{
public:
    FreshConfigDirectory()
        : previous_(qgetenv("TIKKARO_CONFIG_DIR"))
    {
        qputenv("TIKKARO_CONFIG_DIR", dir_.path().toUtf8());
    }
    ~FreshConfigDirectory() { qputenv("TIKKARO_CONFIG_DIR", previous_); }
    FreshConfigDirectory(const FreshConfigDirectory&) = delete;
    FreshConfigDirectory& operator=(const FreshConfigDirectory&) = delete;

    QString knownHostsFile() const { return dir_.filePath(QStringLiteral("known_hosts")); }

private:
    QByteArray previous_;
    QTemporaryDir dir_;
};
