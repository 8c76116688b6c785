#pragma once

#include <QString>

// What the data directory's files hold in the way of secrets, read straight from the files.
namespace stored_secrets {

// Whether settings.json, tasks.json or ssh_profiles.json in `dataDirectory` hold a value stored as
// secret-value ciphertext: an environment value, an SSH credential, or a settings secret in
// ciphertext form. Files that are missing or unreadable count as holding none. Safe on any thread.
bool holdsEncryptedValues(const QString& dataDirectory);

} // namespace stored_secrets
