/*
 * Keeps the SSH connection profiles in one list and writes that whole list to storage on each
 * change. Plain inputs become a profile in buildProfile(), which both saving and testing go
 * through, so both apply the same port check and the same credential rules. Typed credentials are
 * encrypted there, and the connection test is handed the profile in that form too.
 */
#include "providers/ssh_profile_provider.h"

#include "providers/task_provider.h"
#include "services/run/ssh_executor.h"
#include "services/storage/secret_cipher.h"
#include "services/storage/storage_service.h"
#include "utils/app_exception.h"
#include "utils/diagnostics.h"

#include <algorithm>
#include <optional>

namespace {

std::optional<QString> encryptedOrNone(const QString& plain, const SecretCipher& cipher)
{
    // No value, rather than an encrypted empty text, marks a credential that is not set.
    if (plain.isEmpty()) {
        return std::nullopt;
    }
    return cipher.encrypt(plain);
}

void checkPort(int port)
{
    // Both limits are allowed: 1 and 65535 pass, 0 and 65536 throw.
    if (port < SshProfileProvider::kMinPort || port > SshProfileProvider::kMaxPort) {
        throw AppException(QStringLiteral("ポート番号は%1〜%2の範囲で指定してください。")
                               .arg(SshProfileProvider::kMinPort)
                               .arg(SshProfileProvider::kMaxPort));
    }
}

} // namespace

SshProfileProvider::SshProfileProvider(StorageService& storage,
                                       TaskProvider& tasks,
                                       const SecretCipher& cipher,
                                       const SshExecutor& executor,
                                       QObject* parent)
    : QObject(parent)
    , storage_(storage)
    , tasks_(tasks)
    , cipher_(cipher)
    , executor_(executor)
{
}

// The pointer leads into sshProfiles_ and holds only until that list changes; null means that no
// profile has this id.
const SshProfile* SshProfileProvider::sshProfile(const QString& profileId) const
{
    for (const SshProfile& profile : sshProfiles_) {
        if (profile.id() == profileId) {
            return &profile;
        }
    }
    return nullptr;
}

int SshProfileProvider::tasksUsingProfile(const QString& profileId) const
{
    const QList<Task>& tasks = tasks_.tasks();
    return static_cast<int>(
        std::count_if(tasks.begin(), tasks.end(), [&](const Task& task) { return task.sshProfileId() == profileId; }));
}

SshProfile SshProfileProvider::buildProfile(const SshProfileInput& input) const
{
    checkPort(input.port);
    const SshProfile* stored = sshProfile(input.id);
    // A kept credential is the stored sealed text as it is: it is never opened here.
    const auto credential = [&](const QString& plain, bool keep, const std::optional<QString>& storedValue) {
        // A typed text wins even with the keep flag set. An empty one with the flag gives the
        // stored value, or none when no profile has this id; an empty one without the flag gives
        // none.
        if (plain.isEmpty() && keep) {
            return stored ? storedValue : std::nullopt;
        }
        return encryptedOrNone(plain, cipher_);
    };
    SshProfile::Fields f;
    f.id = input.id;
    f.name = input.name;
    f.host = input.host;
    f.port = input.port;
    f.username = input.username;
    f.authType = input.authType;
    f.encryptedPassword =
        credential(input.password, input.keepStoredPassword, stored ? stored->encryptedPassword() : std::nullopt);
    f.encryptedPrivateKey =
        credential(input.privateKey, input.keepStoredPrivateKey, stored ? stored->encryptedPrivateKey() : std::nullopt);
    f.encryptedPassphrase =
        credential(input.passphrase, input.keepStoredPassphrase, stored ? stored->encryptedPassphrase() : std::nullopt);
    return SshProfile(std::move(f));
}

QCoro::Task<> SshProfileProvider::loadInitialData()
{
    try {
        sshProfiles_ = co_await storage_.loadSshProfiles();
        emit profilesChanged();
    } catch (const std::exception& e) {
        // A failed read leaves the list as it was and sends no signal; the error is logged and
        // does not reach the caller.
        diagnostics::error(QStringLiteral("初期データのロードエラー"), e);
    }
}

QCoro::Task<> SshProfileProvider::createOrUpdateSshProfile(SshProfileInput input)
{
    // Every credential as given: the screen hands over only those of the chosen auth type.
    SshProfile profile = buildProfile(input);
    // A port out of range has already thrown above, before the list or the file is touched.
    co_await saveSshProfile(std::move(profile));
}

QCoro::Task<bool> SshProfileProvider::testSshConnection(SshProfileInput input)
{
    SshProfile profile = buildProfile(input);
    if (input.id.isEmpty()) {
        SshProfile::Fields f = profile.fields();
        f.id = QStringLiteral("temp");
        profile = SshProfile(std::move(f));
    }
    co_return co_await executor_.testConnection(profile);
}

QCoro::Task<> SshProfileProvider::saveSshProfile(SshProfile profile)
{
    // A replaced profile keeps its place in the list; a new one goes last.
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

QCoro::Task<int> SshProfileProvider::deleteSshProfile(QString profileId)
{
    sshProfiles_.removeIf([&](const SshProfile& p) { return p.id() == profileId; });
    co_await storage_.saveSshProfiles(sshProfiles_);
    // Runs after the list is saved: if that write throws, no task is changed. The signal below
    // waits for both steps, so listeners find the tasks already moved.
    const int moved = co_await tasks_.moveTasksToLocal(profileId);
    emit profilesChanged();
    co_return moved;
}
