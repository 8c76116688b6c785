/*
 * Looks through the raw JSON of the settings, profiles and tasks files, in that order, for a
 * stored ciphertext and stops at the first hit, so the files after it are not even opened. Nothing
 * is decrypted and no key is needed. Each file takes the same path: read and parse, check the
 * outer shape, then test the fields that can hold a secret.
 */
#include "services/storage/stored_secrets.h"

#include "models/json.h"
#include "services/storage/secret_cipher.h"

#include <QDir>
#include <QFile>

#include <functional>
#include <optional>

namespace stored_secrets {
namespace {

std::optional<Json> readJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // A parse failure gives the same empty result as a file that won't open, so one broken file
    // does not keep the caller from checking the others.
    try {
        return json::parse(file.readAll());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool nonEmptyText(const Json& value)
{
    // The type test must come first: get_ref throws on a value that is not a string, and no try
    // block here surrounds the callers.
    return value.is_string() && !value.get_ref<const std::string&>().empty();
}

// Environment maps hold ciphertext only (or the empty text).
bool holdsEnvironmentValue(const Json& object)
{
    const auto env = object.find("encryptedEnv");
    if (env == object.end() || !env->is_object()) {
        return false;
    }
    for (const Json& value : *env) {
        if (nonEmptyText(value)) {
            return true;
        }
    }
    return false;
}

bool settingsHold(const Json& settings)
{
    if (!settings.is_object()) {
        return false;
    }
    if (holdsEnvironmentValue(settings)) {
        return true;
    }
    // These four may also be stored in plain text, which any key reads.
    for (const char* key : {"globalLineNotifyToken", "geminiApiKey", "openaiApiKey", "claudeApiKey"}) {
        // Ciphertext form is required on top of non-empty text, unlike for environment values,
        // where being non-empty is enough.
        const auto value = settings.find(key);
        if (value != settings.end() && nonEmptyText(*value) &&
            SecretCipher::looksLikeCipherText(json::toQString(*value))) {
            return true;
        }
    }
    return false;
}

bool listHolds(const Json& root, const char* listKey, const std::function<bool(const Json&)>& holds)
{
    if (!root.is_object()) {
        return false;
    }
    const auto list = root.find(listKey);
    if (list == root.end() || !list->is_array()) {
        return false;
    }
    for (const Json& element : *list) {
        // An element that is not an object is passed over without ending the search, so `holds`
        // can look up keys without checking.
        if (element.is_object() && holds(element)) {
            return true;
        }
    }
    return false;
}

bool profileHolds(const Json& profile)
{
    for (const char* key : {"encryptedPassword", "encryptedPrivateKey", "encryptedPassphrase"}) {
        const auto value = profile.find(key);
        if (value != profile.end() && nonEmptyText(*value)) {
            return true;
        }
    }
    return false;
}

} // namespace

bool holdsEncryptedValues(const QString& dataDirectory)
{
    const QDir directory(dataDirectory);
    if (const std::optional<Json> settings = readJson(directory.filePath(QStringLiteral("settings.json")))) {
        if (settingsHold(*settings)) {
            return true;
        }
    }
    if (const std::optional<Json> profiles = readJson(directory.filePath(QStringLiteral("ssh_profiles.json")))) {
        if (listHolds(*profiles, "profiles", profileHolds)) {
            return true;
        }
    }
    if (const std::optional<Json> tasks = readJson(directory.filePath(QStringLiteral("tasks.json")))) {
        if (listHolds(*tasks, "tasks", holdsEnvironmentValue)) {
            return true;
        }
    }
    return false;
}

} // namespace stored_secrets
