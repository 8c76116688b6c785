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

} // namespace known_folders
