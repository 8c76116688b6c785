#pragma once

#include <QString>

// The program's own folders. Both can be moved with an environment variable (tests do).
namespace app_paths {

// The data directory: settings, tasks, profiles and logs, and the task-history repository.
// TIKKARO_DATA_DIR, else {application data base}/{company}/{product}. Not created here.
QString dataDirectory();

// Per-user configuration that must never travel with the data directory (which may be pushed
// to a git remote): the secret-value key and the known SSH hosts.
// TIKKARO_CONFIG_DIR, else {configuration base}/{company}/{product}. Not created here.
QString configDirectory();

// A folder name made safe for every file system: each of < > : " / \ | ? * becomes "_",
// trailing spaces and points are removed, and the name is cut to 255 characters.
QString sanitizeFolderName(const QString& name);

} // namespace app_paths
