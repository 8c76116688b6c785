/*
 * Starts the program at login through a value under the current user's Run key, named after the
 * program and holding its quoted path. Task Manager's separate approval value can override that
 * entry, so enable() deletes it and isEnabled() consults it. Registry failures reach the caller as
 * AppException, except that a missing key or value counts as "not there". No state is kept between
 * calls: the registry is read or written each time.
 */
#include "platform/login_item.h"
#include "utils/app_exception.h"

#include <QDir>

#include <vector>
#include <windows.h>

namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// Where Task Manager's "disable" for a Run entry is kept: a binary value of the same name whose
// first byte is odd. The Run value alone then no longer starts anything.
constexpr const wchar_t* kApprovedKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

const wchar_t* wide(const QString& text)
{
    return reinterpret_cast<const wchar_t*>(text.utf16());
}

QString runKeyText()
{
    return QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
}

QString systemMessage(LSTATUS status)
{
    return qt_error_string(static_cast<int>(status));
}

bool isMissing(LSTATUS status)
{
    // Either code can mean absence: the value is gone, or a key on the way to it is.
    return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND;
}

// The Run value is a command line: the path is quoted so a folder with spaces stays one program.
QString commandLine(const QString& appPath)
{
    return QLatin1Char('"') + QDir::toNativeSeparators(appPath) + QLatin1Char('"');
}

// Owns one registry handle and closes it on every way out, including when an AppException is
// thrown. Copying is disabled because two owners would close the same handle twice.
class RegistryKey
{
public:
    RegistryKey() = default;
    ~RegistryKey()
    {
        if (key_) {
            RegCloseKey(key_);
        }
    }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // For the open and create calls to fill in. Use it once per object: a second handle would
    // overwrite the first without closing it.
    HKEY* receive() { return &key_; }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

class RunKeyLoginItem final : public LoginItem
{
public:
    // A Run value holds the command line alone: the note has no place there.
    void enable(const QString& appName, const QString& appPath, const QString&) override
    {
        RegistryKey key;
        // Creates the key when it is missing and opens it otherwise, so enabling also works in a
        // profile without a Run key.
        LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER,
                                         kRunKey,
                                         0,
                                         nullptr,
                                         REG_OPTION_NON_VOLATILE,
                                         KEY_SET_VALUE,
                                         nullptr,
                                         key.receive(),
                                         nullptr);
        if (status != ERROR_SUCCESS) {
            throw AppException(
                QStringLiteral("レジストリキー %1 を開けません: %2").arg(runKeyText(), systemMessage(status)));
        }
        const QString data = commandLine(appPath);
        // REG_SZ data is counted in bytes and includes the terminating null: "C:\a.exe" with its
        // quotes is 10 characters, so (10 + 1) * 2 = 22 bytes.
        const auto bytes = static_cast<DWORD>((static_cast<size_t>(data.size()) + 1) * sizeof(wchar_t));
        status =
            RegSetValueExW(key.get(), wide(appName), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.utf16()), bytes);
        if (status != ERROR_SUCCESS) {
            throw AppException(
                QStringLiteral("レジストリ値 %1 を書き込めません: %2").arg(appName, systemMessage(status)));
        }
        // Switching it on here must win over an earlier "disable" in Task Manager.
        status = RegDeleteKeyValueW(HKEY_CURRENT_USER, kApprovedKey, wide(appName));
        // Usually there is no approval value to delete, so a missing one is success.
        if (status != ERROR_SUCCESS && !isMissing(status)) {
            throw AppException(
                QStringLiteral("レジストリ値 %1 を書き込めません: %2").arg(appName, systemMessage(status)));
        }
    }

    void disable(const QString& appName) override
    {
        RegistryKey key;
        LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, key.receive());
        // Without the Run key there is no entry, so disabling has already been achieved; the same
        // holds for a missing value below.
        if (isMissing(status)) {
            return;
        }
        if (status != ERROR_SUCCESS) {
            throw AppException(
                QStringLiteral("レジストリキー %1 を開けません: %2").arg(runKeyText(), systemMessage(status)));
        }
        status = RegDeleteValueW(key.get(), wide(appName));
        if (status != ERROR_SUCCESS && !isMissing(status)) {
            throw AppException(
                QStringLiteral("レジストリ値 %1 を削除できません: %2").arg(appName, systemMessage(status)));
        }
    }

    // True only if the stored command names `appPath` and Task Manager has not switched it off. An
    // entry left by a copy in another folder therefore reads as disabled.
    bool isEnabled(const QString& appName, const QString& appPath) override
    {
        // Room for a path of MAX_PATH characters, two quotes and the terminator; longer values
        // make the loop below grow the buffer.
        std::vector<wchar_t> buffer(MAX_PATH + 3);
        LSTATUS status = ERROR_MORE_DATA;
        while (status == ERROR_MORE_DATA) {
            auto bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
            status =
                RegGetValueW(HKEY_CURRENT_USER, kRunKey, wide(appName), RRF_RT_REG_SZ, nullptr, buffer.data(), &bytes);
            if (status == ERROR_MORE_DATA) {
                // `bytes` now holds the size needed: 600 bytes give 301 characters, one to spare.
                // The loop asks again, since the value may have changed in between.
                buffer.resize(bytes / sizeof(wchar_t) + 1);
            }
        }
        // A value of another type was not written by us.
        if (isMissing(status) || status == ERROR_UNSUPPORTED_TYPE) {
            return false;
        }
        if (status != ERROR_SUCCESS) {
            throw AppException(
                QStringLiteral("レジストリ値 %1 を読み込めません: %2").arg(appName, systemMessage(status)));
        }
        // RegGetValueW guarantees a terminating null for REG_SZ, so no length has to be passed.
        QString stored = QString::fromWCharArray(buffer.data()).trimmed();
        // The size check keeps a lone quote, which both starts and ends the text, from being
        // stripped as a pair.
        if (stored.size() >= 2 && stored.startsWith(QLatin1Char('"')) && stored.endsWith(QLatin1Char('"'))) {
            stored = stored.mid(1, stored.size() - 2);
        }
        // Windows paths ignore case, and either side may use forward slashes, so both are brought
        // to one form first.
        if (QDir::toNativeSeparators(stored).compare(QDir::toNativeSeparators(appPath), Qt::CaseInsensitive) != 0) {
            return false;
        }
        return !switchedOffInTaskManager(appName);
    }

private:
    static bool switchedOffInTaskManager(const QString& appName)
    {
        BYTE approval[64] = {};
        DWORD bytes = sizeof(approval);
        const LSTATUS status =
            RegGetValueW(HKEY_CURRENT_USER, kApprovedKey, wide(appName), RRF_RT_REG_BINARY, nullptr, approval, &bytes);
        // Only the lowest bit of the first byte counts: 3 & 1 is 1, switched off; 2 & 1 is 0, not
        // switched off. A missing or unreadable value counts as not switched off.
        return status == ERROR_SUCCESS && bytes > 0 && (approval[0] & 1) != 0;
    }
};

} // namespace

std::unique_ptr<LoginItem> LoginItem::createForPlatform()
{
    return std::make_unique<RunKeyLoginItem>();
}
