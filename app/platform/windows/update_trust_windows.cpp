/*
 * Accepts an extracted executable only if Windows verifies its embedded signature and the signing
 * certificate's display name equals the expected publisher. checkExecutable() opens a verification
 * state, lets signerName() read from it, closes it and only then judges the results. Every
 * rejection goes through refuse(), which throws, so a normal return means acceptance.
 */
#include "platform/update_trust.h"
#include "utils/app_exception.h"

#include <QDir>
#include <QFileInfo>

#include <string>

// clang-format off
#include <windows.h>
#include <wincrypt.h>
#include <wintrust.h>
#include <softpub.h>
// clang-format on

namespace {

QString signerName(HANDLE stateData)
{
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(stateData);
    if (!provider) {
        return {};
    }
    CRYPT_PROVIDER_SGNR* signer = WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
    if (!signer || signer->csCertChain == 0 || !signer->pasCertChain || !signer->pasCertChain[0].pCert) {
        return {};
    }
    // Entry 0 of the chain is the signer's own certificate; the issuers follow it.
    const PCCERT_CONTEXT certificate = signer->pasCertChain[0].pCert;
    const DWORD length = CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
    // The length counts the terminating zero, so 1 means an empty name.
    if (length <= 1) {
        return {};
    }
    std::wstring name(length, L'\0');
    CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name.data(), length);
    name.resize(length - 1); // without the terminating zero
    return QString::fromStdWString(name);
}

[[noreturn]] void refuse(const QString& reason)
{
    throw AppException(QStringLiteral("アップデートの署名を確認できません: ") + reason);
}

} // namespace

namespace update_trust {

bool needsArchiveSignature()
{
    return false;
}

void checkArchive(const QString&, const QString&, const QString&)
{
    // Windows trusts the Authenticode signature of the extracted executable instead.
}

void checkExecutable(const QString& executablePath, const QString& publisher)
{
    // signerName() returns an empty string when it finds no name. An empty publisher would equal
    // it, so it is refused before anything is compared.
    if (publisher.trimmed().isEmpty()) {
        refuse(QStringLiteral("アップデートの発行元が設定されていません。"));
    }
    if (!QFileInfo(executablePath).isFile()) {
        refuse(QStringLiteral("実行ファイル %1 がアップデートに含まれていません。")
                   .arg(QDir::toNativeSeparators(executablePath)));
    }

    // Must outlive both WinVerifyTrust calls, because file keeps only a pointer to its characters.
    const std::wstring path = QDir::toNativeSeparators(executablePath).toStdWString();
    WINTRUST_FILE_INFO file{};
    file.cbStruct = sizeof(file);
    file.pcwszFilePath = path.c_str();

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    WINTRUST_DATA data{};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    data.dwProvFlags = WTD_SAFER_FLAG;

    const LONG status = WinVerifyTrust(nullptr, &action, &data);
    // The signer is read from the verified state, so the name belongs to the chain just checked.
    const QString signer = status == ERROR_SUCCESS ? signerName(data.hWVTStateData) : QString();
    // Releases the state that the verify call allocated. This comes before the checks below
    // because refuse() throws and would skip it.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(nullptr, &action, &data);

    if (status == TRUST_E_NOSIGNATURE) {
        refuse(QStringLiteral("実行ファイルに署名がありません。"));
    }
    if (status != ERROR_SUCCESS) {
        // Going through quint32 first prevents sign extension: 0x800B0109 prints as 800b0109, not
        // ffffffff800b0109.
        refuse(QStringLiteral("実行ファイルの署名が無効です (0x%1)。")
                   .arg(static_cast<qulonglong>(static_cast<quint32>(status)), 8, 16, QLatin1Char('0')));
    }
    // The comparison is exact and case-sensitive; only the configured publisher is trimmed.
    if (signer != publisher.trimmed()) {
        refuse(QStringLiteral("実行ファイルの署名者 \"%1\" は発行元 \"%2\" ではありません。")
                   .arg(signer, publisher.trimmed()));
    }
}

} // namespace update_trust
