#pragma once

#include "models/env_map.h"
#include "platform/os_family.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Builds the environment a task's command runs with: the program's own variables with the user's
// variables laid over them, and a search path that puts the user's folders and the usual tool
// folders in front of what was there. Everything here is a pure function of its inputs (the
// variables, a directory test and the OS family) so that the Windows rules are checked on Linux
// as well.
namespace child_environment {

using Variables = QMap<QString, QString>;
using DirectoryExists = std::function<bool(const QString&)>;

// ';' on Windows, ':' elsewhere.
QChar pathListSeparator(OsFamily os);

// The name under which `name` is held in `variables`, if any. Windows does not distinguish
// "Path" from "PATH", so there the first name that matches without regard to case is found.
std::optional<QString> findName(const Variables& variables, const QString& name, OsFamily os);
std::optional<QString> value(const Variables& variables, const QString& name, OsFamily os);

// Sets `name` to `value`. On Windows a variable whose name differs only in case is replaced and
// keeps its existing spelling: the child must not see two spellings of one variable, and the
// spelling it already had is the one its own tools expect.
void set(Variables& variables, const QString& name, const QString& value, OsFamily os);

// `own` with every entry of `added` put over it in order (a later entry replaces an earlier one
// of the same name). Entries with an empty name are skipped.
Variables merge(const Variables& own, const EnvMap& added, OsFamily os);

// The OS family's usual tool folders, in order of precedence, before any existence check. The
// home, application-data and system folders come from the program's own environment `own`.
QStringList fixedFolders(const Variables& own, OsFamily os);

// The search-path text: the custom folders (trimmed; empty or missing ones left out), then the
// fixed folders that exist, then the entries of `existingPath`, each text once, at its first
// position.
QString searchPath(const QStringList& customPaths,
                   const QStringList& fixedFolders,
                   const QString& existingPath,
                   QChar separator,
                   const DirectoryExists& isDirectory);

// Replaces the search path of `merged` (whose own PATH, if any, is the base) with searchPath().
void rebuildSearchPath(Variables& merged,
                       const QStringList& customPaths,
                       const Variables& own,
                       OsFamily os,
                       const DirectoryExists& isDirectory);

} // namespace child_environment
