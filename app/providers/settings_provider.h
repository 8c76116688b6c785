#pragma once

#include "models/settings.h"

#include <QCoroTask>
#include <QObject>

class SchedulerService;
class StorageService;
class TaskHistoryProvider;

// The settings part of the application state: the current global settings, read at start-up and
// replaced as a whole by updateSettings, which saves them, brings the scheduler in step and
// commits them to the task history.
class SettingsProvider : public QObject
{
    Q_OBJECT

public:
    SettingsProvider(StorageService& storage,
                     SchedulerService& scheduler,
                     TaskHistoryProvider& history,
                     QObject* parent = nullptr);

    // The defaults until the settings file has been read.
    const Settings& settings() const { return settings_; }

    // The settings alone, ahead of the rest: the window's first frame needs their theme, while the
    // tasks and logs may take a while to load. A file that cannot be read leaves the defaults.
    QCoro::Task<> loadSettings();
    // The settings at their place in the start-up's loading order, unless loadSettings() read them.
    QCoro::Task<> loadInitialData();

    // Saves `settings` as the current ones, tells the scheduler, sets the history's remote when it
    // changed and commits. Storage errors reach the caller; the new settings stay current anyway.
    QCoro::Task<> updateSettings(Settings settings);

signals:
    // The current settings were read or replaced (the window restyles itself when the theme changed).
    void settingsChanged();

private:
    StorageService& storage_;
    SchedulerService& scheduler_;
    TaskHistoryProvider& history_;
    Settings settings_;
    bool loaded_ = false;
};
