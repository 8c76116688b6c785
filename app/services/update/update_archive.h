#pragma once

#include <QString>

// Unpacks an update archive (ZIP) into a folder, entry by entry, without any outside program.
// The whole archive is refused before anything is written when one entry could land outside the
// folder or is anything but a plain file or folder: an absolute path, a drive letter (any ":"),
// a ".." component, a symbolic or hard link, a device, a FIFO or a socket. Blocking: run it on a
// worker thread.
class UpdateArchive
{
public:
    // Throws AppException "ZIPの解凍に失敗しました: {reason}".
    static void extract(const QString& archivePath, const QString& targetDir);
};
