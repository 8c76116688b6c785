#include "models/task_recipe.h"

Task TaskRecipe::toNewTask(NotifyMethod defaultNotifyMethod, const DateTime& now) const
{
    Task::Fields f;
    f.name = f_.title;
    f.command = f_.command;
    f.scheduleType = f_.scheduleType;
    // Kept as a present (possibly empty) text: a one-shot recipe leaves the expression blank and
    // the edit screen asks for the run time instead.
    f.cronExpression = f_.cronExpression;
    f.enabled = true;
    f.notifyMethod = defaultNotifyMethod;
    f.createdAt = now;
    f.updatedAt = now;
    f.tags = f_.tags;
    f.retryCount = 0;
    f.retryInterval = 0;
    f.runTarget = RunTarget::local;
    return Task(std::move(f));
}

bool TaskRecipe::matchesFilter(const QString& searchText, const QSet<QString>& selectedCategories) const
{
    if (!selectedCategories.isEmpty() && !selectedCategories.contains(f_.category)) {
        return false;
    }
    if (searchText.isEmpty()) {
        return true;
    }
    const QString needle = searchText.toLower();
    return f_.title.toLower().contains(needle) || f_.description.toLower().contains(needle) ||
           f_.command.toLower().contains(needle);
}
