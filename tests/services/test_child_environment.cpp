/*
 * Checks how the environment of a child process is put together: variables are merged, a list of
 * well-known folders is derived from them, and both go into a new search path. The rules for
 * Windows and POSIX are chosen by an argument, and the existence of folders is asked through a
 * function, so the tests work on values alone and not on the machine's own environment or disk.
 * The last three tests run these steps together through rebuildSearchPath.
 */
#include "services/run/child_environment.h"

#include <QSet>
#include <QTest>

using child_environment::Variables;

namespace {

// A directory test over a fixed set of folders, so both platforms' tables run anywhere.
child_environment::DirectoryExists folders(const QStringList& existing)
{
    // The set is copied into the lambda below, because the returned function is used after this
    // one has ended.
    const QSet<QString> set(existing.cbegin(), existing.cend());
    return [set](const QString& folder) {
        return set.contains(folder);
    };
}

} // namespace

class TestChildEnvironment : public QObject
{
    Q_OBJECT

private slots:
    void laterVariablesWinAndEmptyNamesAreSkipped()
    {
        const Variables own{{QStringLiteral("KEEP"), QStringLiteral("own")},
                            {QStringLiteral("VAR"), QStringLiteral("own")}};
        // Global variables first, then the task's: the task's value of VAR is the one kept.
        const EnvMap added{{QStringLiteral("VAR"), QStringLiteral("global")},
                           {QString(), QStringLiteral("nameless")},
                           {QStringLiteral("VAR"), QStringLiteral("task")},
                           {QStringLiteral("NEW"), QString()}};
        // VAR goes from "own" to "global" to "task", as each later entry replaces the one before.
        // The entry without a name is dropped, while NEW stays: an empty value is allowed, an
        // empty name is not.
        const Variables merged = child_environment::merge(own, added, OsFamily::posix);
        const Variables expected{{QStringLiteral("KEEP"), QStringLiteral("own")},
                                 {QStringLiteral("NEW"), QString()},
                                 {QStringLiteral("VAR"), QStringLiteral("task")}};
        QCOMPARE(merged, expected);
    }

    // The same input is merged under both rules, so the difference comes from the OsFamily
    // argument alone.
    void windowsNamesIgnoreCaseAndKeepTheirSpelling()
    {
        const Variables own{{QStringLiteral("Path"), QStringLiteral("C:\\own")},
                            {QStringLiteral("Temp"), QStringLiteral("C:\\t")}};
        // Two spellings of one Windows name, in the order global, then task. Neither is the
        // spelling that `own` uses.
        EnvMap added;
        added.insert(QStringLiteral("TEMP"), QStringLiteral("global"));
        added.insert(QStringLiteral("temp"), QStringLiteral("task"));

        const Variables windows = child_environment::merge(own, added, OsFamily::windows);
        // Both entries land on the existing "Temp", and the later one wins. The lookups by exact
        // name below show that no second spelling was added.
        QCOMPARE(windows.value(QStringLiteral("Temp")), QStringLiteral("task"));
        QVERIFY(!windows.contains(QStringLiteral("TEMP")));
        QVERIFY(!windows.contains(QStringLiteral("temp")));

        // POSIX names are case-sensitive: three different variables.
        const Variables posix = child_environment::merge(own, added, OsFamily::posix);
        // Path and Temp from `own`, plus TEMP and temp.
        QCOMPARE(posix.size(), 4);
    }

    // `expected` is compared with its order, since the order decides which program is found first.
    // fixedFolders only lists candidates and does not ask whether they exist; searchPath drops the
    // missing ones later. The system is passed as an int and cast back in the test.
    void fixedFolders_data()
    {
        QTest::addColumn<int>("os");
        QTest::addColumn<Variables>("own");
        QTest::addColumn<QStringList>("expected");

        const auto windows = static_cast<int>(OsFamily::windows);
        const auto posix = static_cast<int>(OsFamily::posix);

        // HOME and USERPROFILE point to different places, so the row shows that HOME wins for
        // .cargo and go. SystemRoot on drive D moves the four system folders, while the last two
        // entries stay on C whatever the variables say.
        QTest::newRow("windows, everything set")
            << windows
            << Variables{{QStringLiteral("HOME"), QStringLiteral("H:\\home")},
                         {QStringLiteral("USERPROFILE"), QStringLiteral("C:\\Users\\u")},
                         {QStringLiteral("LOCALAPPDATA"), QStringLiteral("C:\\Users\\u\\AppData\\Local")},
                         {QStringLiteral("APPDATA"), QStringLiteral("C:\\Users\\u\\AppData\\Roaming")},
                         {QStringLiteral("ProgramFiles"), QStringLiteral("C:\\Program Files")},
                         {QStringLiteral("SystemRoot"), QStringLiteral("D:\\Win")}}
            << QStringList{QStringLiteral("D:\\Win\\system32"),
                           QStringLiteral("D:\\Win"),
                           QStringLiteral("D:\\Win\\System32\\Wbem"),
                           QStringLiteral("D:\\Win\\System32\\WindowsPowerShell\\v1.0\\"),
                           QStringLiteral("H:\\home\\.cargo\\bin"),
                           QStringLiteral("H:\\home\\go\\bin"),
                           QStringLiteral("C:\\Users\\u\\AppData\\Local\\Programs\\Git\\bin"),
                           QStringLiteral("C:\\Users\\u\\AppData\\Local\\Programs\\Git\\cmd"),
                           QStringLiteral("C:\\Users\\u\\AppData\\Local\\Microsoft\\WindowsApps"),
                           QStringLiteral("C:\\Users\\u\\AppData\\Roaming\\npm"),
                           QStringLiteral("C:\\Program Files\\Git\\cmd"),
                           QStringLiteral("C:\\Program Files\\nodejs\\"),
                           QStringLiteral("C:\\Program Files\\Go\\bin"),
                           QStringLiteral("C:\\ProgramData\\chocolatey\\bin"),
                           QStringLiteral("C:\\Go\\bin")};
        // Each missing variable has its own rule. USERPROFILE stands in for HOME, SystemRoot falls
        // back to C:\\Windows, and the folders under LOCALAPPDATA and APPDATA are left out instead
        // of being built on an empty prefix. PROGRAMFILES is found although its case differs.
        QTest::newRow("windows, HOME unset, names in other case, no SystemRoot")
            << windows
            << Variables{{QStringLiteral("USERPROFILE"), QStringLiteral("C:\\Users\\u")},
                         {QStringLiteral("PROGRAMFILES"), QStringLiteral("C:\\PF")}}
            << QStringList{QStringLiteral("C:\\Windows\\system32"),
                           QStringLiteral("C:\\Windows"),
                           QStringLiteral("C:\\Windows\\System32\\Wbem"),
                           QStringLiteral("C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\"),
                           QStringLiteral("C:\\Users\\u\\.cargo\\bin"),
                           QStringLiteral("C:\\Users\\u\\go\\bin"),
                           QStringLiteral("C:\\PF\\Git\\cmd"),
                           QStringLiteral("C:\\PF\\nodejs\\"),
                           QStringLiteral("C:\\PF\\Go\\bin"),
                           QStringLiteral("C:\\ProgramData\\chocolatey\\bin"),
                           QStringLiteral("C:\\Go\\bin")};
        // These come last in each POSIX row, after the folders of the home directory, and need no
        // variable.
        const QStringList systemFolders{QStringLiteral("/usr/local/bin"),
                                        QStringLiteral("/usr/bin"),
                                        QStringLiteral("/bin"),
                                        QStringLiteral("/snap/bin")};
        // USERPROFILE is set as well, to show that it is ignored while HOME is there.
        QTest::newRow("posix, HOME set") << posix
                                         << Variables{{QStringLiteral("HOME"), QStringLiteral("/home/u")},
                                                      {QStringLiteral("USERPROFILE"), QStringLiteral("/other")}}
                                         << QStringList{QStringLiteral("/home/u/.cargo/bin"),
                                                        QStringLiteral("/home/u/go/bin"),
                                                        QStringLiteral("/home/u/.local/bin")} +
                                                systemFolders;
        // The same replacement for HOME as on Windows.
        QTest::newRow("posix, HOME unset, USERPROFILE set")
            << posix << Variables{{QStringLiteral("USERPROFILE"), QStringLiteral("/p")}}
            << QStringList{QStringLiteral("/p/.cargo/bin"),
                           QStringLiteral("/p/go/bin"),
                           QStringLiteral("/p/.local/bin")} +
                   systemFolders;
        // POSIX names are exact: "home" is not HOME.
        QTest::newRow("posix, no home") << posix << Variables{{QStringLiteral("home"), QStringLiteral("/h")}}
                                        << systemFolders;
    }

    void fixedFolders()
    {
        QFETCH(int, os);
        QFETCH(Variables, own);
        QFETCH(QStringList, expected);
        QCOMPARE(child_environment::fixedFolders(own, static_cast<OsFamily>(os)), expected);
    }

    // The order is custom, fixed, then existing entries, and a folder named twice keeps its first
    // place. Custom and fixed folders must exist to be taken; entries of the existing path are
    // taken as they are.
    void searchPath_data()
    {
        QTest::addColumn<QStringList>("customPaths");
        QTest::addColumn<QStringList>("fixedFolders");
        QTest::addColumn<QString>("existingPath");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QStringList>("existingDirectories");
        QTest::addColumn<QString>("expected");

        // The folders that count as existing in the Windows rows.
        const QStringList dirs{QStringLiteral("C:\\tools"), QStringLiteral("C:\\bin"), QStringLiteral("C:\\Windows")};
        // C:\\a and C:\\b are not in `dirs` but stay, because they come from the existing path.
        QTest::newRow("custom first, then fixed, then existing")
            << QStringList{QStringLiteral("C:\\tools")} << QStringList{QStringLiteral("C:\\Windows")}
            << QStringLiteral("C:\\a;C:\\b") << QStringLiteral(";") << dirs
            << QStringLiteral("C:\\tools;C:\\Windows;C:\\a;C:\\b");
        // The repeated C:\\tools is dropped both from the custom list and from the existing path,
        // which leaves three entries out of five.
        QTest::newRow("custom twice and also in existing: once, first")
            << QStringList{QStringLiteral("C:\\tools"), QStringLiteral("C:\\bin"), QStringLiteral("C:\\tools")}
            << QStringList{} << QStringLiteral("C:\\a;C:\\tools") << QStringLiteral(";") << dirs
            << QStringLiteral("C:\\tools;C:\\bin;C:\\a");
        // Trimming comes before the existence test; with its spaces C:\\tools would not be found.
        // The empty existing path adds no piece, so the result has no separator at its end.
        QTest::newRow("spaces trimmed, blank and missing custom folders dropped")
            << QStringList{QStringLiteral("  C:\\tools \t"), QStringLiteral("   "), QStringLiteral("C:\\missing")}
            << QStringList{} << QString() << QStringLiteral(";") << dirs << QStringLiteral("C:\\tools");
        // C:\\Windows is taken from the fixed list, in front, and its copy in the existing path is
        // skipped.
        QTest::newRow("missing fixed folder dropped, fixed also in existing")
            << QStringList{} << QStringList{QStringLiteral("C:\\nope"), QStringLiteral("C:\\Windows")}
            << QStringLiteral("C:\\Windows;C:\\x") << QStringLiteral(";") << dirs
            << QStringLiteral("C:\\Windows;C:\\x");
        // The path splits into C:\\gone, an empty piece, C:\\x, another empty piece and C:\\gone.
        // Dropping repeats leaves the first three, so one empty piece remains as two separators in
        // a row.
        QTest::newRow("existing entries are not checked; empty pieces kept once")
            << QStringList{} << QStringList{} << QStringLiteral("C:\\gone;;C:\\x;;C:\\gone") << QStringLiteral(";")
            << dirs << QStringLiteral("C:\\gone;;C:\\x");
        QTest::newRow("posix separator") << QStringList{QStringLiteral("/opt/t ")}
                                         << QStringList{QStringLiteral("/usr/bin")} << QStringLiteral("/usr/bin:/sbin")
                                         << QStringLiteral(":")
                                         << QStringList{QStringLiteral("/opt/t"), QStringLiteral("/usr/bin")}
                                         << QStringLiteral("/opt/t:/usr/bin:/sbin");
        QTest::newRow("nothing at all") << QStringList{} << QStringList{} << QString() << QStringLiteral(":")
                                        << QStringList{} << QString();
    }

    void searchPath()
    {
        QFETCH(QStringList, customPaths);
        QFETCH(QStringList, fixedFolders);
        QFETCH(QString, existingPath);
        QFETCH(QString, separator);
        QFETCH(QStringList, existingDirectories);
        QFETCH(QString, expected);
        // The separator is stored as text in the table but passed as one character, so a row must
        // not leave it empty.
        QCOMPARE(child_environment::searchPath(
                     customPaths, fixedFolders, existingPath, separator.at(0), folders(existingDirectories)),
                 expected);
    }

    void rebuildUsesMergedPathAsBase()
    {
        // The program's own PATH was replaced by a variable of the task or the global settings.
        const Variables own{{QStringLiteral("HOME"), QStringLiteral("/home/u")},
                            {QStringLiteral("PATH"), QStringLiteral("/own")}};
        // `merged` is what the child will get and `own` is the program's environment.
        // rebuildSearchPath receives both, and the two differ here only in PATH.
        Variables merged = own;
        merged.insert(QStringLiteral("PATH"), QStringLiteral("/from/task:/usr/bin"));
        child_environment::rebuildSearchPath(
            merged,
            {QStringLiteral("/custom")},
            own,
            OsFamily::posix,
            folders({QStringLiteral("/custom"), QStringLiteral("/home/u/.local/bin"), QStringLiteral("/usr/bin")}));
        // /custom comes first. Of the folders derived from HOME only .local/bin exists, and of the
        // system folders only /usr/bin. From the merged PATH /from/task is kept unchecked and
        // /usr/bin is skipped as a repeat. /own is gone, since the merged PATH is the base.
        QCOMPARE(merged.value(QStringLiteral("PATH")),
                 QStringLiteral("/custom:/home/u/.local/bin:/usr/bin:/from/task"));
    }

    void windowsRebuildWritesBackUnderExistingName()
    {
        const Variables own{{QStringLiteral("Path"), QStringLiteral("C:\\own")},
                            {QStringLiteral("SystemRoot"), QStringLiteral("C:\\Windows")}};
        // A task variable "PATH" replaced the value, still under the name the environment had.
        EnvMap added;
        added.insert(QStringLiteral("PATH"), QStringLiteral("C:\\task;C:\\Windows"));
        // Merging first gives the key "Path" the task's value. The rebuild then has to find it
        // although it is not spelled "PATH".
        Variables merged = child_environment::merge(own, added, OsFamily::windows);
        child_environment::rebuildSearchPath(merged,
                                             {QStringLiteral("C:\\custom")},
                                             own,
                                             OsFamily::windows,
                                             folders({QStringLiteral("C:\\custom"), QStringLiteral("C:\\Windows")}));
        // Exactly two keys: writing the result under "PATH" would have left two variables with the
        // same name to Windows, one of them stale.
        QCOMPARE(merged.keys(), (QStringList{QStringLiteral("Path"), QStringLiteral("SystemRoot")}));
        // C:\\Windows exists and comes from the fixed folders through SystemRoot, so it stands
        // before C:\\task and its second mention is dropped.
        QCOMPARE(merged.value(QStringLiteral("Path")), QStringLiteral("C:\\custom;C:\\Windows;C:\\task"));
    }

    void pathIsAddedWhenThereWasNone()
    {
        Variables merged;
        // Without HOME or USERPROFILE only the system folders are candidates, and /bin is the one
        // that exists. PATH is created, and its absence before leaves no empty piece in the
        // result.
        child_environment::rebuildSearchPath(merged, {}, {}, OsFamily::posix, folders({QStringLiteral("/bin")}));
        QCOMPARE(merged.value(QStringLiteral("PATH")), QStringLiteral("/bin"));
    }
};

// The tests need no display, so the main without a GUI is enough.
QTEST_GUILESS_MAIN(TestChildEnvironment)
#include "test_child_environment.moc"
