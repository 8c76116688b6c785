#pragma once

class LogProvider;
class LoginItemService;
class SecretCipher;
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
    // The installation's cipher: a screen seals a secret (a task's variable value) the moment it
    // is entered, so the plain value never stays in a record.
    const SecretCipher& secrets;
    // Start at login: the settings page switches the registration on and off.
    LoginItemService& loginItem;
};
