/*
 * Keeps the set of ids of due tasks and derives the icon's look from whether that set is empty.
 * Provider signals update it, by single id or by full rebuild, and show() then compares the result
 * with the last look sent. Nothing is tracked until follow() has made the connections.
 */
#include "providers/tray_icon_rule.h"

#include "models/task.h"
#include "providers/task_provider.h"
#include "services/desktop/tray_service.h"

TrayIconRule::TrayIconRule(const TaskProvider& tasks, TrayService& tray, QObject* parent)
    : QObject(parent)
    , tasks_(tasks)
    , tray_(tray)
{
}

bool TrayIconRule::isActive(const Task& task, bool hasLog)
{
    // An enabled one-shot task that has run once is done; a cron task stays due.
    return task.enabled() && (task.scheduleType() == ScheduleType::cron || !hasLog);
}

QCoro::Task<> TrayIconRule::follow()
{
    // Connecting once keeps a repeated call from handling each signal twice; it still rebuilds the
    // set and sends the look again.
    if (!following_) {
        following_ = true;
        const auto one = [this](const QString& taskId) {
            refresh(taskId);
            show();
        };
        const auto all = [this] {
            refreshAll();
            show();
        };
        connect(&tasks_, &TaskProvider::taskAdded, this, one);
        connect(&tasks_, &TaskProvider::taskChanged, this, one);
        connect(&tasks_, &TaskProvider::taskRemoved, this, one);
        connect(&tasks_, &TaskProvider::tasksReplaced, this, all);
        connect(&tasks_, &TaskProvider::summariesReset, this, all);
        connect(&tasks_, &TaskProvider::summariesChanged, this, [this](const QStringList& taskIds) {
            for (const QString& taskId : taskIds) {
                refresh(taskId);
            }
            // Runs after the whole batch, so one id leaving as another enters sends no brief idle
            // look.
            show();
        });
    }
    refreshAll();
    // Recorded before the suspension, so a signal arriving meanwhile compares against the look
    // being sent.
    shown_ = !activeIds_.isEmpty();
    co_await tray_.setTrayIcon(*shown_);
}

void TrayIconRule::refresh(const QString& taskId)
{
    // An id no longer listed gives a negative index and leaves the set.
    const qsizetype at = tasks_.indexOf(taskId);
    if (at >= 0 && isActive(tasks_.tasks()[at], tasks_.lastLog(taskId) != nullptr)) {
        activeIds_.insert(taskId);
    } else {
        activeIds_.remove(taskId);
    }
}

void TrayIconRule::refreshAll()
{
    activeIds_.clear();
    for (const Task& task : tasks_.tasks()) {
        if (isActive(task, tasks_.lastLog(task.id()) != nullptr)) {
            activeIds_.insert(task.id());
        }
    }
}

void TrayIconRule::show()
{
    const bool active = !activeIds_.isEmpty();
    // Going from one active id to two sends nothing; from one to none sends false.
    if (shown_ == active) {
        return;
    }
    shown_ = active;
    operations_.launch(tray_.setTrayIcon(active),
                       QStringLiteral("[TrayService] アイコンの変更中にエラーが発生しました"));
}
