/*
 * Opens and seals the secret fields of a settings record, leaving the other fields as they came.
 * Both directions copy the fields, walk one table of secrets and build a new record. They share
 * unreadableSecrets: decrypt() fills it with ciphertext it could not open, and encrypt() writes
 * that text back.
 */
#include "services/storage/settings_secrets.h"

#include "services/storage/secret_cipher.h"

#include <array>
#include <optional>
#include <utility>

namespace settings_secrets {
namespace {

struct SecretField
{
    const char* key; // the JSON key, also the key of unreadableSecrets
    std::optional<QString> Settings::Fields::*field;
};

constexpr std::array<SecretField, 4> kSecretFields{{
    {"globalLineNotifyToken", &Settings::Fields::globalLineNotifyToken},
    {"geminiApiKey", &Settings::Fields::geminiApiKey},
    {"openaiApiKey", &Settings::Fields::openaiApiKey},
    {"claudeApiKey", &Settings::Fields::claudeApiKey},
}};

} // namespace

Settings decrypt(const Settings& stored, const SecretCipher& cipher)
{
    Settings::Fields f = stored.fields();
    for (const SecretField& secret : kSecretFields) {
        std::optional<QString>& value = f.*secret.field;
        if (!value || value->isEmpty()) {
            continue;
        }
        const std::optional<QString> plain = cipher.tryDecrypt(*value);
        // An encrypted empty text counts as unreadable too: it opens to nothing but still has the
        // ciphertext shape, so it is kept aside.
        if (plain && !plain->isEmpty()) {
            value = plain;
        } else if (SecretCipher::looksLikeCipherText(*value)) {
            f.unreadableSecrets.insert(QString::fromUtf8(secret.key), *value);
            value.reset();
        }
    }
    return Settings(std::move(f));
}

Settings encrypt(const Settings& plain, const SecretCipher& cipher)
{
    Settings::Fields f = plain.fields();
    for (const SecretField& secret : kSecretFields) {
        std::optional<QString>& value = f.*secret.field;
        if (value && !value->isEmpty()) {
            value = cipher.encrypt(*value);
            continue;
        }
        // Reached only when memory holds no secret. A newly entered one was encrypted above and
        // replaces the kept text, which the clear() below drops.
        const auto kept = f.unreadableSecrets.constFind(QString::fromUtf8(secret.key));
        if (kept != f.unreadableSecrets.constEnd()) {
            value = *kept;
        }
    }
    // What was kept aside is in the fields now.
    f.unreadableSecrets.clear();
    return Settings(std::move(f));
}

} // namespace settings_secrets
