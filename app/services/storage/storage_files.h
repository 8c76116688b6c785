#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>

// File steps of the storage service. They touch only the paths they are given (no service state),
// so they run on worker threads. Failures throw AppException with a Japanese message.
namespace storage_files {

// Creates the folder with its parents when it does not exist.
void ensureDirectory(const QString& directory);

// Anything at the path counts, a folder included: it must not be mistaken for a missing file.
bool entryExists(const QString& path);

// The file opened for reading; a folder at the path is reported as such.
std::unique_ptr<QFile> openForReading(const QString& path);

// The whole file, read as openForReading opens it.
QByteArray readFile(const QString& path);

// Copies a file that could not be read to {file}.damaged-{YYYYMMDD-HHMMSS} (never over an earlier
// copy), forced onto the disk. Returns the copy's path, or nothing when there is no file to keep.
// Throws when the copy cannot be made: the caller must then leave the file alone.
QString setAside(const QString& path);

} // namespace storage_files
