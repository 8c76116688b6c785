#include "providers/ssh_profile_provider.h"

#include "providers/task_provider.h"
#include "services/storage/secret_cipher.h"
#include "services/storage/storage_service.h"
#include "utils/diagnostics.h"

#include <algorithm>
#include <optional>

namespace {

std::optional<QString> encryptedOrNone(const QString& plain, const SecretCipher& cipher)
{
    if (plain.isEmpty()) {
        return std::nullopt;
    }
    return cipher.encrypt(plain);
}

} // namespace

SshProfileProvider::SshProfileProvider(StorageService& storage,
                                       TaskProvider& tasks,
                                       const SecretCipher& cipher,
                                       QObject* parent)
    : QObject(parent)
    , storage_(storage)
    , tasks_(tasks)
    , cipher_(cipher)
{
}

QCoro::Task<> SshProfileProvider::loadInitialData()
{
    try {
        sshProfiles_ = co_await storage_.loadSshProfiles();
        emit profilesChanged();
    } catch (const std::exception& e) {
        diagnostics::error(QStringLiteral("初期データのロードエラー"), e);
    }
}

QCoro::Task<> SshProfileProvider::createOrUpdateSshProfile(SshProfileInput input)
{
    SshProfile::Fields f;
    f.id = input.id;
    f.name = input.name;
    f.host = input.host;
    f.port = input.port;
    f.username = input.username;
    f.authType = input.authType;
    f.encryptedPassword = encryptedOrNone(input.password, cipher_);
    f.encryptedPrivateKey = encryptedOrNone(input.privateKey, cipher_);
    f.encryptedPassphrase = encryptedOrNone(input.passphrase, cipher_);
    co_await saveSshProfile(SshProfile(std::move(f)));
}

QCoro::Task<> SshProfileProvider::saveSshProfile(SshProfile profile)
{
    const auto existing = std::find_if(
        sshProfiles_.begin(), sshProfiles_.end(), [&](const SshProfile& p) { return p.id() == profile.id(); });
    if (existing == sshProfiles_.end()) {
        sshProfiles_.append(profile);
    } else {
        *existing = profile;
    }
    co_await storage_.saveSshProfiles(sshProfiles_);
    emit profilesChanged();
}

QCoro::Task<> SshProfileProvider::deleteSshProfile(QString profileId)
{
    sshProfiles_.removeIf([&](const SshProfile& p) { return p.id() == profileId; });
    co_await storage_.saveSshProfiles(sshProfiles_);
    co_await tasks_.moveTasksToLocal(profileId);
    emit profilesChanged();
}
