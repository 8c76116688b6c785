#include "providers/task_list_changes.h"

#include <QHash>

namespace {

// Id -> position; none when an id appears twice.
std::optional<QHash<QString, qsizetype>> positionsOf(const QList<Task>& tasks)
{
    QHash<QString, qsizetype> positions;
    positions.reserve(tasks.size());
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        if (positions.contains(tasks[i].id())) {
            return std::nullopt;
        }
        positions.insert(tasks[i].id(), i);
    }
    return positions;
}

} // namespace

TaskListChanges compareTaskLists(const QList<Task>& before, const QList<Task>& after)
{
    TaskListChanges changes;
    const std::optional<QHash<QString, qsizetype>> oldPositions = positionsOf(before);
    const std::optional<QHash<QString, qsizetype>> newPositions = positionsOf(after);
    if (!oldPositions || !newPositions) {
        changes.stepwise = false;
        return changes;
    }
    // The tasks both lists hold must open the new list, in their old order; whatever follows them
    // was added.
    qsizetype kept = 0;
    for (const Task& task : before) {
        if (!newPositions->contains(task.id())) {
            changes.removed.append(task.id());
            continue;
        }
        if (after[kept].id() != task.id()) {
            changes.stepwise = false;
            return changes;
        }
        if (after[kept] != task) {
            changes.changed.append(task.id());
        }
        ++kept;
    }
    for (qsizetype i = kept; i < after.size(); ++i) {
        changes.added.append(after[i].id());
    }
    return changes;
}
