#pragma once

#include "models/execution_log.h"
#include "models/log_retention.h"
#include "platform/file_identity.h"
#include "services/storage/log_index.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <exception>
#include <memory>
#include <optional>

// Jobs on the logs file, run on a worker: they touch only the path they are given. The file is read
// as a stream straight into records and written as a stream, so no job holds its whole text, and
// a rewrite holds no more than the log at hand.
namespace storage_logs {

// A text of the logs file that the service knows: it wrote it, or read it and found every log in
// it valid; it begins with "[" and ends with "]". A log can be put in front of such a text without
// reading the logs again, for as long as the file is the one it was then: its stamp (size, times
// to the nanosecond, file number) says so without reading it.
struct KnownText
{
    file_identity::Stamp stamp;
    bool empty = true; // the array has no element
    // Where its logs lie, when every one could be placed: a save can then drop logs the retention
    // removes without reading the text. Shared by the copies of this text's description; only the
    // job that replaces the text changes it, once the new text is in place (the service runs one
    // job on the file at a time).
    std::shared_ptr<LogIndex> index;
};

struct Loaded
{
    QList<ExecutionLog> logs;
    std::optional<KnownText> known; // none when the text is not one a log can be put in front of
};

// Every stored log, newest first; none when there is no file. Throws AppException when the file
// cannot be read or holds anything but valid logs.
Loaded load(const QString& path);

// What a rewrite did, also when a later step of it failed.
struct Rewrite
{
    bool replaced = false;            // the file holds a new text
    std::optional<KnownText> written; // that text, when the system could stamp it
    QList<PrunedLog> pruned;          // logs the retention removed, newest first
    std::optional<QString> loadError; // the old text could not be read and counted as empty
    bool setAsideDone = false;        // the unreadable old text was copied aside...
    QString copy;                     // ...to this file (empty when there was no file to keep)
    std::exception_ptr error;         // the write failed: the file is as it was
};

// Puts `log` (`encodedLog` its text) in front of the stored logs and removes those `retention`
// removes at `now`. A file still holding `known` streams through unread, the kept logs' bytes
// copied by the kernel in one pass; any other is read, checked and written again, an unreadable one
// counting as empty (it is copied aside before it is replaced, and nothing in it is pruned).
Rewrite prepend(const QString& path,
                const std::optional<KnownText>& known,
                const ExecutionLog& log,
                const QByteArray& encodedLog,
                const LogRetention& retention = {},
                const DateTime& now = {});

// Removes the logs `retention` removes at `now`, when there are any; the file is left alone
// otherwise. A file still holding `known` is not read; any other is read, and left alone when it
// cannot be (it is never set aside or replaced from here: the next save does that).
Rewrite
prune(const QString& path, const std::optional<KnownText>& known, const LogRetention& retention, const DateTime& now);

// Writes the stored logs again without those of `taskId`, the others in their order.
Rewrite removeTask(const QString& path, const QString& taskId);

} // namespace storage_logs
