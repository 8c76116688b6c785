#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// What the history shows for one commit: a heading and the table of changed fields below it.

// One row of the table: the field's label ("名前", "コマンド", ...) and its two values.
struct DiffRowData
{
    QString label;
    QString oldValue;
    QString newValue;

    friend bool operator==(const DiffRowData&, const DiffRowData&) = default;
};

struct CommitDiff
{
    // The subject without "Auto-commit: ", without its description in parentheses when there are
    // rows.
    QString heading;
    // None: the subject alone is shown, in bold.
    QList<DiffRowData> rows;

    friend bool operator==(const CommitDiff&, const CommitDiff&) = default;
};

// The rows read back from the commit subject alone. The subject was written for people: a task
// name with "(" moves the split, quotes inside a value end it early and a long description was
// cut, so this is what is shown only where the file's versions cannot be read.
CommitDiff parseCommitSubject(const QString& subject);

// The rows from the task file's content at the commit and at its parent, compared field by field
// as the change descriptions compare them, so names with "(" and values with quotes come out
// whole. None when that is not possible (the file is absent on either side, the commit is the
// first one, or a version is not a task record); the caller then falls back to the subject.
std::optional<CommitDiff> commitDiffFromVersions(const QString& subject,
                                                 const std::optional<QByteArray>& atCommit,
                                                 const std::optional<QByteArray>& atParent);

// The first when it can be had, else the subject's.
CommitDiff commitDiff(const QString& subject,
                      const std::optional<QByteArray>& atCommit,
                      const std::optional<QByteArray>& atParent);
