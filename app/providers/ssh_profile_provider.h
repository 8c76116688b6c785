#pragma once

#include "models/ssh_profile.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

class SecretCipher;
class StorageService;
class TaskProvider;

// The SSH-profile part of the application state: the stored connection profiles, saved as a whole
// list after every change. Deleting a profile moves the tasks that used it to local execution.
// Profile changes are committed to the task history only with the next task or settings change.
class SshProfileProvider : public QObject
{
    Q_OBJECT

public:
    // `cipher` seals the credentials of the profiles.
    SshProfileProvider(StorageService& storage,
                       TaskProvider& tasks,
                       const SecretCipher& cipher,
                       QObject* parent = nullptr);

    const QList<SshProfile>& sshProfiles() const { return sshProfiles_; }

    // The profiles file at its place in the start-up's loading order.
    QCoro::Task<> loadInitialData();

    struct SshProfileInput
    {
        QString id;
        QString name;
        QString host;
        int port = 22;
        QString username;
        AuthType authType = AuthType::password;
        QString password;   // plain; empty means none
        QString privateKey; // plain PEM text; empty means none
        QString passphrase; // plain; empty means none
    };
    // Builds a profile from plain inputs, sealing each credential, and saves it. A credential left
    // empty is removed, not carried over from the stored profile.
    QCoro::Task<> createOrUpdateSshProfile(SshProfileInput input);
    // Replaces the profile with the same id, or appends it.
    QCoro::Task<> saveSshProfile(SshProfile profile);
    QCoro::Task<> deleteSshProfile(QString profileId);

signals:
    void profilesChanged();

private:
    StorageService& storage_;
    TaskProvider& tasks_;
    const SecretCipher& cipher_;
    QList<SshProfile> sshProfiles_;
};
