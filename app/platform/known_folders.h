#pragma once

#include <QString>

// Per-user base folders of the operating system. The program's own folders go below them.
namespace known_folders {

// Where per-user application data roams with the user: %APPDATA% on Windows, $XDG_DATA_HOME or
// ~/.local/share elsewhere.
QString applicationDataBase();

// Where per-user configuration that must stay on this machine lives: %LOCALAPPDATA% on Windows,
// $XDG_CONFIG_HOME or ~/.config elsewhere.
QString configurationBase();

// The system's command interpreter by its full path: cmd.exe in the system folder on Windows
// (started by bare name, Windows would look in the current and the program's folder first, where
// any cmd.exe would run in its place), /bin/sh elsewhere.
QString commandInterpreter();

} // namespace known_folders
