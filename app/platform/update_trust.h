#pragma once

#include <QString>

// How a downloaded update proves that it comes from its publisher before any of it is installed.
// Linux: the archive carries a detached Ed25519 signature, downloaded from the archive's address
// with ".sig" appended and checked before anything is extracted. Windows: the extracted executable
// carries an Authenticode signature whose certificate names the publisher. Every check throws
// AppException when it fails; all run on a worker thread.
namespace update_trust {

// True where the archive's detached signature must be downloaded beside it.
bool needsArchiveSignature();

// Before extraction: checks `archivePath` against the signature in `signaturePath` and the
// configured public key (Base64 of the raw 32-byte Ed25519 key).
void checkArchive(const QString& archivePath, const QString& signaturePath, const QString& publicKeyBase64);

// After extraction, before the hand-over: checks the new executable against the configured
// publisher (the subject name of the signing certificate).
void checkExecutable(const QString& executablePath, const QString& publisher);

} // namespace update_trust
