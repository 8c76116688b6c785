#pragma once

#include "models/enums.h"
#include "models/task.h"
#include "models/task_dependency.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// What the task-history commits say about a change. The description of an edit lists every changed
// field as  label"old" -> "new"  joined by ", "; the commit diff view parses it back into rows, so
// no value written here may be the raw secret of a notification channel.

// Written instead of a non-empty webhook address or LINE token. Subjects may be pushed to a remote
// repository, so the mask is one fixed text that gives away neither the content nor the length;
// it holds no double quote, colon or comma, which would break the parsing of the entry.
inline constexpr QStringView kMaskedSecret = u"********";

// Longest description in UTF-16 code units; a longer one is cut and ends in "...".
inline constexpr qsizetype kMaxTaskDiffLength = 300;

// One compared field that differs: its label as the description writes it ("名前", "コマンド",
// ...) and both values as written there (secrets masked, lists joined).
struct TaskDiffEntry
{
    QString label;
    QString oldValue;
    QString newValue;

    friend bool operator==(const TaskDiffEntry&, const TaskDiffEntry&) = default;
};

// The differing fields in the order of the record's fields (the same comparison as below, uncut).
QList<TaskDiffEntry> taskDiffEntries(const Task& oldTask, const Task& newTask);

// The change description between two versions of a task: one entry per compared field that
// differs, in the order of the record's fields; empty when none differs (id, createdAt,
// updatedAt, runTarget and sshProfileId are not compared).
QString generateTaskDiff(const Task& oldTask, const Task& newTask);

// Same length and, position by position, the same predecessor and rule.
bool compareDependencies(const QList<TaskDependency>& oldDependencies, const QList<TaskDependency>& newDependencies);

// "システム通知のみ", "システム通知 + LINE", ...
QString notifyMethodLabel(NotifyMethod method);

// The messages handed to the history's commit step (which adds its own "Auto-commit: " prefix).
// {name} is the task's name after the change.
QString taskCreatedCommitMessage(const QString& name);
// The description in parentheses is left out when it is empty.
QString taskUpdatedCommitMessage(const QString& name, const QString& changeDescription);
// No name: the task was not in the list; it is then called "不明なタスク".
QString taskDeletedCommitMessage(const std::optional<QString>& name);
QString taskEnabledCommitMessage(const QString& name, bool enabled);
QString settingsCommitMessage();
