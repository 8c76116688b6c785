/*
 * Builds a Stamp that identifies a file and its current state, from an open file or from a path.
 * Both ways end in the same handle query, so their stamps can be compared; a failure gives
 * nullopt.
 */
#include "platform/file_identity.h"

#include <QDir>

#include <io.h>
#include <windows.h>

namespace file_identity {
namespace {

qint64 ticks(const FILETIME& time)
{
    return (static_cast<qint64>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

std::optional<Stamp> fromHandle(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) {
        return std::nullopt;
    }
    Stamp stamp;
    // The halves join into 64 bits: high 1 and low 5 give 4294967301.
    stamp.size = (static_cast<qint64>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    stamp.modified = ticks(info.ftLastWriteTime) * 100; // 100 ns ticks
    stamp.file = (static_cast<quint64>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    stamp.volume = info.dwVolumeSerialNumber;
    return stamp;
}

} // namespace

std::optional<Stamp> of(QFileDevice& openFile)
{
    // The handle still belongs to `openFile`, so it is not closed here, unlike the one opened from
    // a path.
    const int descriptor = openFile.handle();
    return descriptor < 0 ? std::nullopt : fromHandle(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)));
}

std::optional<Stamp> of(const QString& path)
{
    const QString native = QDir::toNativeSeparators(path);
    // Asking only for attributes and sharing everything lets this work beside other users of the
    // file and does not block them. FILE_FLAG_BACKUP_SEMANTICS is needed to open a directory.
    const HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t*>(native.utf16()),
                                      FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr,
                                      OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS,
                                      nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    const std::optional<Stamp> stamp = fromHandle(handle);
    CloseHandle(handle);
    return stamp;
}

} // namespace file_identity
