#pragma once

#include "models/date_time.h"
#include "models/log_retention.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>
#include <vector>

namespace storage_logs {

// Where each log of a known logs text lies, with what the retention asks of it: its task and its
// start time. It lets a save drop old logs in the same pass as it puts the new one in front: the
// kept elements' bytes are copied by the kernel as they are, nothing is read or parsed again.
//
// An element's place is counted back from the end of the text, which putting a log in front does
// not change: a save adds one entry and moves none. Tasks are numbered through a table of their
// ids, so an entry is 24 bytes (2.4 MB for 100 000 logs).
class LogIndex
{
public:
    // A stretch of the old text to copy.
    struct Range
    {
        qint64 offset = 0;
        qint64 length = 0;
    };

    // What the retention removes from the text, worked out from the index alone.
    struct Pruning
    {
        QList<PrunedLog> pruned;   // newest first, as in the file
        std::vector<Range> kept;   // in file order; joined they are the kept elements with
                                   // their separators, without a leading or trailing one
        qint64 keptBytes = 0;      // the sum of their lengths
        std::vector<bool> dropped; // by entry (oldest first); empty when nothing goes
        bool none() const { return pruned.isEmpty(); }
    };

    // Building, front to back (newest first), while a text is read or written: the next element at
    // `offset` from the start of the text. False, and the index is not to be used, when an element
    // cannot be held (one of 4 GB or more).
    bool addInFileOrder(const QString& taskId, const DateTime& startedAt, qint64 offset, qint64 length);
    // Ends the building once the whole text of `textSize` bytes has been seen.
    void finish(qint64 textSize);

    // A new element put in front of the text, which is now `textSize` bytes long: it starts at 1,
    // after the "[". False as for addInFileOrder.
    bool addNewest(const QString& taskId, const DateTime& startedAt, qint64 textSize, qint64 length);

    // What `retention` removes at `now` from the text of `textSize` bytes, when a log of
    // `newTaskId` goes in front of it (that log then counts as its task's newest) or, without one,
    // from the text as it is. A task's newest log always stays.
    Pruning prune(const LogRetention& retention,
                  const DateTime& now,
                  const std::optional<QString>& newTaskId,
                  qint64 textSize) const;
    // Follows the text once the kept ranges of `pruning` have replaced the elements of the text of
    // `textSize` bytes: "[" (and anything in front of them), the ranges, "]".
    void applyPruning(const Pruning& pruning, qint64 textSize);

    qsizetype size() const { return static_cast<qsizetype>(entries_.size()); }
    // What the index holds in memory.
    qint64 memoryBytes() const;

private:
    struct Entry
    {
        qint64 startedAt; // microseconds since the epoch
        qint64 fromEnd;   // the text's size minus the element's offset (its offset while building)
        quint32 length;
        quint32 task; // in tasks_
    };
    static_assert(sizeof(Entry) == 24);

    std::optional<quint32> taskNumber(const QString& taskId);
    std::optional<quint32> knownTaskNumber(const QString& taskId) const;

    std::vector<Entry> entries_; // oldest (the end of the file) first, once finished
    QStringList tasks_;
    QHash<QString, quint32> taskNumbers_;
};

} // namespace storage_logs
