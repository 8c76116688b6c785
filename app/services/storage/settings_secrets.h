#pragma once

#include "models/settings.h"

class SecretCipher;

// The four secrets of the settings (globalLineNotifyToken and the three AI keys) between their
// stored form and memory. The settings file holds them as secret-value ciphertext, or as plain
// text when a person wrote them there; in memory they are always plain. Safe on any thread.
namespace settings_secrets {

// The settings as read from the file, with the secrets opened. A present, non-empty stored value
// is decrypted. A value that does not decrypt was stored as plain text and is taken as it is,
// unless it has the shape of a ciphertext: then it was sealed under another key, the field reads
// as none and the stored text is kept in unreadableSecrets.
Settings decrypt(const Settings& stored, const SecretCipher& cipher);

// The settings as they are written: every present, non-empty secret encrypted. A secret that is
// none or empty is written as the stored text kept in unreadableSecrets, when there is one, so it
// is never encrypted a second time and can still be read once the right key is back. Throws
// AppException when a secret cannot be encrypted.
Settings encrypt(const Settings& plain, const SecretCipher& cipher);

} // namespace settings_secrets
