#pragma once

#include "models/ssh_profile.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

class SecretCipher;
class SshExecutor;
class StorageService;
class TaskProvider;

// The SSH-profile part of the application state: the stored connection profiles, saved as a whole
// list after every change. Deleting a profile switches off the tasks that used it and moves them
// to local execution. Profile changes are committed to the task history only with the next task
// or settings change.
class SshProfileProvider : public QObject
{
    Q_OBJECT

public:
    // `cipher` seals the credentials of the profiles; `executor` tries connections.
    SshProfileProvider(StorageService& storage,
                       TaskProvider& tasks,
                       const SecretCipher& cipher,
                       const SshExecutor& executor,
                       QObject* parent = nullptr);

    const QList<SshProfile>& sshProfiles() const { return sshProfiles_; }
    const SshProfile* sshProfile(const QString& profileId) const;

    // The ports a profile may name.
    static constexpr int kMinPort = 1;
    static constexpr int kMaxPort = 65535;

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
        // A screen never shows a stored credential again, so it cannot hand it back: an empty
        // credential with its flag set keeps what the profile with this id has stored.
        bool keepStoredPassword = false;
        bool keepStoredPrivateKey = false;
        bool keepStoredPassphrase = false;
    };
    // Builds a profile from plain inputs, sealing each credential, and saves it. A credential left
    // empty is removed, not carried over from the stored profile, unless its keep flag is set.
    // A port outside kMinPort..kMaxPort fails and saves nothing.
    QCoro::Task<> createOrUpdateSshProfile(SshProfileInput input);
    // Whether a connection and login succeed with these inputs, saved or not (an empty id tries
    // them as "temp"). Nothing is stored. Kept credentials are the stored ones of the profile with
    // this id; each credential is handed over whatever the auth type.
    QCoro::Task<bool> testSshConnection(SshProfileInput input);
    // Replaces the profile with the same id, or appends it.
    QCoro::Task<> saveSshProfile(SshProfile profile);
    // How many tasks run over the profile (a deletion switches them off and moves them to local).
    int tasksUsingProfile(const QString& profileId) const;
    // Removes the profile; every task that used it is switched off and moved to local execution,
    // so a command meant for a server never starts on this machine by surprise. Answers how many
    // tasks were changed.
    QCoro::Task<int> deleteSshProfile(QString profileId);

signals:
    void profilesChanged();

private:
    SshProfile buildProfile(const SshProfileInput& input) const;

    StorageService& storage_;
    TaskProvider& tasks_;
    const SecretCipher& cipher_;
    const SshExecutor& executor_;
    QList<SshProfile> sshProfiles_;
};
