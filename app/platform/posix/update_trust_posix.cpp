#include "platform/update_trust.h"
#include "utils/update_signature.h"

namespace update_trust {

bool needsArchiveSignature()
{
    return true;
}

void checkArchive(const QString& archivePath, const QString& signaturePath, const QString& publicKeyBase64)
{
    UpdateSignature::verifyFile(archivePath, signaturePath, publicKeyBase64);
}

void checkExecutable(const QString&, const QString&)
{
    // The archive's signature already covers every file in it, the executable included.
}

} // namespace update_trust
