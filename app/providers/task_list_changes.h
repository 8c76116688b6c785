#pragma once

#include "models/task.h"

#include <QList>
#include <QStringList>

// How a new task list differs from the one before it, task by task, so that whoever shows the
// list can update the rows that changed instead of starting over.
struct TaskListChanges
{
    // False when the lists cannot be compared task by task (the kept tasks changed their order, or
    // an id appears twice): the new list then counts as a different list altogether.
    bool stepwise = true;
    // Ids no longer in the list, in the old list's order.
    QStringList removed;
    // Ids kept whose record differs, in the new list's order.
    QStringList changed;
    // Ids new in the list, all after the kept ones, in the new list's order.
    QStringList added;

    qsizetype size() const { return removed.size() + changed.size() + added.size(); }
};

TaskListChanges compareTaskLists(const QList<Task>& before, const QList<Task>& after);
