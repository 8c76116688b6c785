/*
 * Pushes file contents through to the disk and moves a file over its target. Both operations
 * return false on failure and leave the system's or Qt's reason in errorText.
 */
#include "platform/durable_files.h"

#include <QDir>

#include <io.h>
#include <windows.h>

namespace durable_files {
namespace {

// The pointer borrows the string's storage, so `path` must stay alive and unchanged while it is in
// use.
const wchar_t* nativePath(const QString& path)
{
    return reinterpret_cast<const wchar_t*>(path.utf16());
}

} // namespace

bool syncToDisk(QFileDevice& file, QString& errorText)
{
    // Qt's own buffer goes first: FlushFileBuffers only covers data that has already reached the
    // system handle.
    if (!file.flush()) {
        errorText = file.errorString();
        return false;
    }
    const int descriptor = file.handle();
    const auto handle = descriptor < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    if (handle == INVALID_HANDLE_VALUE) {
        errorText = QStringLiteral("file is not open");
        return false;
    }
    if (!FlushFileBuffers(handle)) {
        errorText = qt_error_string(static_cast<int>(GetLastError()));
        return false;
    }
    return true;
}

bool replaceFile(const QString& source, const QString& target, QString& errorText)
{
    const QString from = QDir::toNativeSeparators(source);
    const QString to = QDir::toNativeSeparators(target);
    // Write-through holds the call until the move is on disk. Without MOVEFILE_COPY_ALLOWED, a
    // move to another volume fails.
    if (!MoveFileExW(nativePath(from), nativePath(to), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        errorText = qt_error_string(static_cast<int>(GetLastError()));
        return false;
    }
    return true;
}

bool replacesOpenFiles()
{
    return false;
}

} // namespace durable_files
