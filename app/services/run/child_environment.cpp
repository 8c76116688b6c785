/*
 * Builds the environment variables of a child process without keeping any state: the caller passes
 * in the variables, the OS family and the directory test. The process's own variables are first
 * merged with the added ones, then the PATH of that merged set is rebuilt from custom folders,
 * well-known tool folders and the PATH already there. Reads and writes of a variable go through
 * one name lookup, which ignores case for Windows, so a variable keeps a single entry under the
 * spelling it already has. The merge has to come first, because the rebuild takes its starting
 * PATH from the merged set.
 */
#include "services/run/child_environment.h"

#include <QSet>

namespace child_environment {
namespace {

Qt::CaseSensitivity nameCase(OsFamily os)
{
    return os == OsFamily::windows ? Qt::CaseInsensitive : Qt::CaseSensitive;
}

// An unset variable and an empty one mean the same here: neither names a folder.
QString nonEmptyValue(const Variables& own, const QString& name, OsFamily os)
{
    return value(own, name, os).value_or(QString());
}

// HOME wins over USERPROFILE on both systems. An empty HOME counts as unset and falls through, and
// the result is empty when neither has text, which callers must check.
QString homeFolder(const Variables& own, OsFamily os)
{
    const QString home = nonEmptyValue(own, QStringLiteral("HOME"), os);
    return home.isEmpty() ? nonEmptyValue(own, QStringLiteral("USERPROFILE"), os) : home;
}

QStringList windowsFixedFolders(const Variables& own)
{
    constexpr OsFamily os = OsFamily::windows;
    const QString home = homeFolder(own, os);
    const QString localAppData = nonEmptyValue(own, QStringLiteral("LOCALAPPDATA"), os);
    const QString appData = nonEmptyValue(own, QStringLiteral("APPDATA"), os);
    const QString programFiles = nonEmptyValue(own, QStringLiteral("ProgramFiles"), os);
    QString systemRoot = nonEmptyValue(own, QStringLiteral("SystemRoot"), os);
    // Without a fallback the entries below would start with a bare backslash and point at the root
    // of the current drive.
    if (systemRoot.isEmpty()) {
        systemRoot = QStringLiteral("C:\\Windows");
    }

    QStringList folders{
        systemRoot + QStringLiteral("\\system32"),
        systemRoot,
        systemRoot + QStringLiteral("\\System32\\Wbem"),
        systemRoot + QStringLiteral("\\System32\\WindowsPowerShell\\v1.0\\"),
    };
    // The same holds for each optional base folder from here on: an empty one drops its entries,
    // since "\.cargo\bin" would be a real but wrong path.
    if (!home.isEmpty()) {
        folders << home + QStringLiteral("\\.cargo\\bin") << home + QStringLiteral("\\go\\bin");
    }
    if (!localAppData.isEmpty()) {
        folders << localAppData + QStringLiteral("\\Programs\\Git\\bin")
                << localAppData + QStringLiteral("\\Programs\\Git\\cmd")
                << localAppData + QStringLiteral("\\Microsoft\\WindowsApps");
    }
    if (!appData.isEmpty()) {
        folders << appData + QStringLiteral("\\npm");
    }
    if (!programFiles.isEmpty()) {
        folders << programFiles + QStringLiteral("\\Git\\cmd") << programFiles + QStringLiteral("\\nodejs\\")
                << programFiles + QStringLiteral("\\Go\\bin");
    }
    folders << QStringLiteral("C:\\ProgramData\\chocolatey\\bin") << QStringLiteral("C:\\Go\\bin");
    return folders;
}

QStringList posixFixedFolders(const Variables& own)
{
    const QString home = homeFolder(own, OsFamily::posix);
    QStringList folders;
    if (!home.isEmpty()) {
        folders << home + QStringLiteral("/.cargo/bin") << home + QStringLiteral("/go/bin")
                << home + QStringLiteral("/.local/bin");
    }
    folders << QStringLiteral("/usr/local/bin") << QStringLiteral("/usr/bin") << QStringLiteral("/bin")
            << QStringLiteral("/snap/bin");
    return folders;
}

} // namespace

QChar pathListSeparator(OsFamily os)
{
    return os == OsFamily::windows ? QLatin1Char(';') : QLatin1Char(':');
}

// Returns the name as stored, not as asked for: on Windows a set holding "Path" answers "PATH"
// with "Path". The exact spelling is tried first, so the scan runs only when that misses.
std::optional<QString> findName(const Variables& variables, const QString& name, OsFamily os)
{
    if (variables.contains(name)) {
        return name;
    }
    if (os == OsFamily::windows) {
        for (auto it = variables.cbegin(); it != variables.cend(); ++it) {
            if (it.key().compare(name, nameCase(os)) == 0) {
                return it.key();
            }
        }
    }
    return std::nullopt;
}

// An empty value is still a value here; only a missing variable gives nullopt.
std::optional<QString> value(const Variables& variables, const QString& name, OsFamily os)
{
    if (const std::optional<QString> found = findName(variables, name, os)) {
        return variables.value(*found);
    }
    return std::nullopt;
}

// Writes under the spelling already present, so setting "PATH" where "Path" exists replaces that
// entry instead of adding a second one the child might read instead.
void set(Variables& variables, const QString& name, const QString& value, OsFamily os)
{
    variables.insert(findName(variables, name, os).value_or(name), value);
}

Variables merge(const Variables& own, const EnvMap& added, OsFamily os)
{
    Variables merged = own;
    // An added variable replaces an own one of the same name, and an empty text sets it to empty
    // rather than removing it.
    for (const auto& [name, text] : added) {
        if (!name.isEmpty()) {
            set(merged, name, text, os);
        }
    }
    return merged;
}

QStringList fixedFolders(const Variables& own, OsFamily os)
{
    return os == OsFamily::windows ? windowsFixedFolders(own) : posixFixedFolders(own);
}

// Order is priority, since a command is looked up from the first folder on. A repeated entry keeps
// its earliest place: custom "/opt/x", fixed "/usr/bin" and "/bin", existing "/bin:/srv/b" give
// "/opt/x:/usr/bin:/bin:/srv/b". Entries are compared as exact text.
QString searchPath(const QStringList& customPaths,
                   const QStringList& fixedFolders,
                   const QString& existingPath,
                   QChar separator,
                   const DirectoryExists& isDirectory)
{
    QStringList entries;
    QSet<QString> seen;
    const auto add = [&](const QString& entry) {
        if (!seen.contains(entry)) {
            seen.insert(entry);
            entries << entry;
        }
    };
    for (const QString& custom : customPaths) {
        const QString folder = custom.trimmed();
        if (!folder.isEmpty() && isDirectory(folder)) {
            add(folder);
        }
    }
    for (const QString& folder : fixedFolders) {
        if (isDirectory(folder)) {
            add(folder);
        }
    }
    // Empty pieces of the existing text are kept as they come: they are the user's own setting.
    if (!existingPath.isEmpty()) {
        // These entries are not tested with isDirectory. Splitting an empty text would yield one
        // empty entry, hence the check before the loop.
        for (const QString& entry : existingPath.split(separator)) {
            add(entry);
        }
    }
    return entries.join(separator);
}

void rebuildSearchPath(Variables& merged,
                       const QStringList& customPaths,
                       const Variables& own,
                       OsFamily os,
                       const DirectoryExists& isDirectory)
{
    const QString pathName = QStringLiteral("PATH");
    // Read from the merged set, so a PATH among the added variables is the one extended, while the
    // fixed folders follow the process's own HOME and similar variables.
    const QString existing = value(merged, pathName, os).value_or(QString());
    set(merged,
        pathName,
        searchPath(customPaths, fixedFolders(own, os), existing, pathListSeparator(os), isDirectory),
        os);
}

} // namespace child_environment
