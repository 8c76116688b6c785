#pragma once

class LogProvider;
class SettingsProvider;
class SshProfileProvider;
class TaskHistoryProvider;
class TaskProvider;

// Every part of the application state, as pages are handed it: each page reads and follows the
// parts it shows and acts through their operations.
struct AppState
{
    TaskProvider& tasks;
    LogProvider& logs;
    SettingsProvider& settings;
    SshProfileProvider& profiles;
    TaskHistoryProvider& history;
};
