#pragma once

#include "models/task.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The per-task copies {data}/tasks/{id}.json that the task-history repository versions.
namespace task_files {

// Whether a task id can name a file inside the tasks folder. An id holding a path ("../x", "a/b",
// "a\b", "C:x") could name a file anywhere else; such a task gets no file of its own.
bool isSafeFileStem(const QString& id);

// Makes the folder mirror the task list: every file whose name, with every ".json" removed, is not
// a task id is deleted (folders are left alone), and every task's file is written with its
// encoded JSON (`encoded[i]` for `tasks[i]`). Returns the problems as diagnostic lines: they never
// fail a save, since tasks.json holds the data.
QStringList mirror(const QString& folder, const QList<Task>& tasks, const QList<QByteArray>& encoded);

} // namespace task_files
