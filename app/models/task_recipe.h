#pragma once

#include "models/date_time.h"
#include "models/enums.h"
#include "models/task.h"

#include <QMetaType>
#include <QSet>
#include <QString>
#include <QStringList>

// A ready-made task template offered to the user. Recipes are program constants: they are never
// stored, so the record has no JSON form.
class TaskRecipe
{
public:
    struct Fields
    {
        QString title; // becomes the task's name
        QString description;
        QString category; // a key of recipeCategories()
        QString command;
        ScheduleType scheduleType = ScheduleType::cron;
        QString cronExpression; // empty for one-shot recipes: the user picks the time
        QStringList tags;
        QString icon; // a Material Icons name ("cleaning_services"); the window draws it

        friend bool operator==(const Fields&, const Fields&) = default;
    };

    TaskRecipe() = default;
    explicit TaskRecipe(Fields fields)
        : f_(std::move(fields))
    {
    }

    const Fields& fields() const { return f_; }

    const QString& title() const { return f_.title; }
    const QString& description() const { return f_.description; }
    const QString& category() const { return f_.category; }
    const QString& command() const { return f_.command; }
    ScheduleType scheduleType() const { return f_.scheduleType; }
    const QString& cronExpression() const { return f_.cronExpression; }
    const QStringList& tags() const { return f_.tags; }
    const QString& icon() const { return f_.icon; }

    // The unsaved task a recipe starts from, handed to the edit screen in its recipe mode. The id
    // stays empty: the edit screen gives the task its id when the user saves. Description,
    // category and icon belong to the catalogue and are not carried over.
    Task toNewTask(NotifyMethod defaultNotifyMethod, const DateTime& now) const;

    // The recipe list's filter. An empty category set means every category. A non-empty search
    // text must occur, ignoring case, in the title, the description or the command; it is used
    // as typed (not trimmed), so a trailing space only finds texts that contain that space.
    bool matchesFilter(const QString& searchText, const QSet<QString>& selectedCategories) const;

    friend bool operator==(const TaskRecipe&, const TaskRecipe&) = default;

private:
    Fields f_;
};

// Carried in a QVariant as the result of the recipe list page.
Q_DECLARE_METATYPE(TaskRecipe)
