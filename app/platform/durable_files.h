#pragma once

#include <QFileDevice>
#include <QString>

// The two file-system steps that make a replacement survive a crash: forcing written data onto the
// disk, and renaming a finished file over an existing one in a single step. Qt keeps both private
// (QSaveFile uses them), and QSaveFile picks its own temporary name, while ours must be the fixed
// {file}.tmp: the history repository's ignore list names *.tmp, so a write in progress, or one a
// crash left behind, never ends up in a commit.
namespace durable_files {

// Forces what has been written to `file` (open for writing) onto the disk. On failure returns
// false and puts the system's description into `errorText`.
bool syncToDisk(QFileDevice& file, QString& errorText);

// Renames `source` to `target`, replacing `target` when it exists; readers see either the old or
// the new file, never a mixture. On failure returns false with the system's description.
bool replaceFile(const QString& source, const QString& target, QString& errorText);

// Whether a file that is still open may be renamed over. Where it may (POSIX), a reader keeps a
// large old file open across the replacement: freeing its blocks then happens when the reader
// closes it, after the new file is in place, not inside the rename.
bool replacesOpenFiles();

} // namespace durable_files
