#pragma once

#include "models/execution_log.h"

#include <QIODevice>
#include <QString>

#include <functional>

// Reads the logs file's text as it streams past, block by block, straight into records: neither the
// whole text nor a document tree of it is ever held, so a large file costs its records and little
// more. Safe on any thread.
namespace storage_format {

// What the reader saw of the text itself.
struct LogsText
{
    bool empty = true;      // the array has no element
    bool bracketed = false; // the text begins with "[" and ends with "]"
};

using LogSink = std::function<void(ExecutionLog&&)>;

// Where an element of the root array lies in the text: the offset of its "{" and its length up to
// and including its "}". An offset of -1 means the reader could not place it.
struct ElementSpan
{
    qint64 offset = -1;
    qint64 length = 0;
};

using PlacedLogSink = std::function<void(ExecutionLog&&, const ElementSpan&)>;

// Hands every log of the text in `source` to `sink`, in file order. Fails with AppException exactly
// as reading the whole text as one document would: a JSON syntax error anywhere first (its
// message comes from the same JSON reader), then a root that is not an array, then the first
// element that is not an object or lacks a required key (id, taskId, startedAt, stdout, stderr,
// status, checked in that order), then the first element that does not make a record. Once a
// problem is found the sink gets nothing more; what it got before is the caller's to discard.
// A read error of `source` fails with "ファイル {name} を読み込めません: {reason}".
LogsText readLogs(QIODevice& source, const QString& name, const LogSink& sink);

// The same, handing each log over with the place of its text, so that a writer can later copy the
// element's bytes without reading them again.
LogsText readLogs(QIODevice& source, const QString& name, const PlacedLogSink& sink);

} // namespace storage_format
