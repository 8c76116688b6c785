#pragma once

#include "models/execution_log.h"
#include "models/task.h"
#include "views/edit/task_form.h"

#include <QCoroTask>

#include <functional>
#include <optional>

class QWidget;

// The task list opens screens that other parts of the window build: the task edit screen (create,
// copy, edit, and a task from a recipe), the log detail dialog and the task history dialog. A
// screen that does not exist yet has no button anywhere: the task list never shows a way into
// nothing. Whoever builds one of them turns its switch on and hands the task list the screen
// through TaskFlowScreens.

// The task edit screen: "新規タスク", the cards' copy and edit buttons, and "このレシピを使う" on
// the recipe cards and in the recipe screens.
inline constexpr bool kTaskEditorAvailable = true;
// The log detail dialog: the last-result link of a card (and Enter on the focused card).
inline constexpr bool kLogDetailDialogAvailable = true;
// The task history dialog: the cards' "履歴を確認" button.
inline constexpr bool kTaskHistoryDialogAvailable = true;

// The ways into the other screens. Each one that is set is used while its switch above is on.
struct TaskFlowScreens
{
    // Stores the record the edit screen hands over (the state's createTask or updateTask); throws
    // with the reason when it could not, and the screen, still open, says so.
    using SaveTask = std::function<QCoro::Task<>(Task task)>;
    // Opens the task edit screen over the window and resumes with the task once `save` stored it,
    // or nothing when the user left the screen. `task`: none when creating, the card's task when
    // copying or editing, the task prepared from the recipe in the recipe mode.
    std::function<QCoro::Task<std::optional<Task>>(
        QWidget* page, TaskEditMode mode, std::optional<Task> task, SaveTask save)>
        editTask;
    // The log detail dialog with the task and its newest log (none: it never ran).
    std::function<QCoro::Task<>(QWidget* parent, Task task, std::optional<ExecutionLog> lastLog)> showLog;
    // The task history dialog.
    std::function<QCoro::Task<>(QWidget* parent, Task task)> showHistory;
};
