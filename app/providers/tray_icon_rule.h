#pragma once

#include "utils/async.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

class Task;
class TaskProvider;
class TrayService;

// The tray icon's rule: the icon shows its active look while some task is still due to run, that
// is enabled and either a cron task or a one-shot task that has not run yet; otherwise its idle
// look. It follows every change of the tasks and their logs one task at a time, and tells the tray
// only when the look changes.
class TrayIconRule : public QObject
{
    Q_OBJECT

public:
    TrayIconRule(const TaskProvider& tasks, TrayService& tray, QObject* parent = nullptr);

    // Sets the look for the state as it is and from then on follows it. Start-up calls it once the
    // tasks and logs are loaded: before the logs are known, a one-shot task that already ran would
    // look due.
    QCoro::Task<> follow();

    // Whether `task` keeps the icon active.
    static bool isActive(const Task& task, bool hasLog);

    // Tray updates started without waiting still going.
    int operationsInFlight() const { return operations_.inFlight(); }

private:
    void refresh(const QString& taskId);
    void refreshAll();
    void show();

    const TaskProvider& tasks_;
    TrayService& tray_;
    // Ids of the tasks that keep the icon active.
    QSet<QString> activeIds_;
    std::optional<bool> shown_;
    bool following_ = false;
    DetachedOperations operations_;
};
