#include "services/desktop/login_item_service.h"
#include "utils/app_exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

#include "support/isolated_environment.h"
#include "support/missing_fixture.h"
#include "support/wait_for_task.h"

namespace {

// Reads a desktop entry the way the freedesktop desktop-entry standard says a launcher must, written
// apart from the program's writer so that a mistake in one is not mirrored in the other. Any
// form the standard does not allow is an error, not a guess.
struct DesktopEntry
{
    QMap<QString, QString> values; // raw values of the [Desktop Entry] group
    QString error;
};

DesktopEntry readEntry(const QString& file)
{
    DesktopEntry entry;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        entry.error = in.errorString();
        return entry;
    }
    bool mainGroup = false;
    for (const QString& line : QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('['))) {
            mainGroup = line == QLatin1String("[Desktop Entry]");
        } else if (mainGroup && line.contains(QLatin1Char('='))) {
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            entry.values.insert(line.left(equals).trimmed(), line.mid(equals + 1));
        }
    }
    return entry;
}

// The escapes of a string value.
std::optional<QString> unescapeValue(const QString& raw)
{
    QString out;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != u'\\') {
            out += raw[i];
            continue;
        }
        if (++i == raw.size()) {
            return std::nullopt;
        }
        switch (raw[i].unicode()) {
        case u's':
            out += QLatin1Char(' ');
            break;
        case u'n':
            out += QLatin1Char('\n');
            break;
        case u't':
            out += QLatin1Char('\t');
            break;
        case u'r':
            out += QLatin1Char('\r');
            break;
        case u'\\':
            out += QLatin1Char('\\');
            break;
        default:
            return std::nullopt;
        }
    }
    return out;
}

// The Exec key after string unescaping: field codes ("%%" is the only one we may meet), then
// arguments split at spaces, each either plain (no reserved character) or double-quoted with
// '"', '`', '$' and '\' escaped by a backslash.
std::optional<QStringList> splitExec(const QString& exec)
{
    QString expanded;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        if (exec[i] == u'%') {
            if (i + 1 == exec.size() || exec[i + 1] != u'%') {
                return std::nullopt;
            }
            ++i;
        }
        expanded += exec[i];
    }
    const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    const QString escapable = QStringLiteral("\"`$\\");
    QStringList arguments;
    qsizetype i = 0;
    while (i < expanded.size()) {
        if (expanded[i] == u' ') {
            ++i;
            continue;
        }
        QString argument;
        if (expanded[i] == u'"') {
            ++i;
            for (;;) {
                if (i == expanded.size()) {
                    return std::nullopt; // unterminated
                }
                const QChar c = expanded[i++];
                if (c == u'"') {
                    break;
                }
                if (c == u'\\') {
                    if (i == expanded.size() || !escapable.contains(expanded[i])) {
                        return std::nullopt;
                    }
                    argument += expanded[i++];
                } else if (c == u'`' || c == u'$') {
                    return std::nullopt; // must be escaped inside quotes
                } else {
                    argument += c;
                }
            }
            if (i < expanded.size() && expanded[i] != u' ') {
                return std::nullopt;
            }
        } else {
            while (i < expanded.size() && expanded[i] != u' ') {
                if (reserved.contains(expanded[i])) {
                    return std::nullopt;
                }
                argument += expanded[i++];
            }
        }
        arguments << argument;
    }
    return arguments;
}

QString errorOf(QCoro::Task<> task)
{
    try {
        waitForTask(std::move(task));
    } catch (const AppException& error) {
        return error.message();
    }
    return QString();
}

void writeText(const QString& file, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(file).path());
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(out.write(text), text.size());
}

} // namespace

// Start at login on Linux: the XDG autostart entry, in a configuration folder of the test's own.
class TestLoginItemService : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> configHome_;

    QString autostartFolder() const { return configHome_->path() + QStringLiteral("/autostart"); }
    QString entryFile() const { return autostartFolder() + QStringLiteral("/tikkaro.desktop"); }

    // Folder names that an Exec value must carry through as they are.
    static void addFolderRows(bool withPercent)
    {
        QTest::addColumn<QString>("folder");
        const QList<std::pair<const char*, QString>> rows{
            {"plain", QStringLiteral("apps")},
            {"spaces", QStringLiteral("My Apps  two")},
            {"double quotes", QStringLiteral("say \"hi\"")},
            {"single quote", QStringLiteral("it's")},
            {"backslashes", QStringLiteral("back\\slash\\\\two\\")},
            {"dollar", QStringLiteral("$HOME and ${x}")},
            {"backtick", QStringLiteral("`id` $(id)")},
            {"percent", QStringLiteral("100% %f %%u")},
            {"shell operators", QStringLiteral("a;b&c|d<e>f*?#~=")},
            {"tab and newline", QStringLiteral("tab\there\nnext line")},
            {"leading space and japanese", QStringLiteral(" 日本語 フォルダ")},
            {"everything", QStringLiteral("\\\"`$% '\\$\\`\\\\\"")},
        };
        for (const auto& [tag, folder] : rows) {
            if (withPercent || !folder.contains(QLatin1Char('%'))) {
                QTest::newRow(tag) << folder;
            }
        }
    }

    LoginItemService preparedService(const QString& appPath)
    {
        LoginItemService service;
        service.setup(QStringLiteral("Tikkaro"), appPath, QString());
        return service;
    }

private slots:
    void initTestCase()
    {
#ifndef Q_OS_UNIX
        QSKIP("XDG autostart entries exist on Linux only");
#endif
        useIsolatedTestEnvironment();
    }

    void init()
    {
        configHome_ = std::make_unique<QTemporaryDir>();
        QVERIFY(configHome_->isValid());
        qputenv("XDG_CONFIG_HOME", configHome_->path().toUtf8());
    }

    void enableDisableRoundTrip()
    {
        const QString appPath = configHome_->path() + QStringLiteral("/bin/tikkaro");
        LoginItemService service = preparedService(appPath);
        QCOMPARE(waitForTask(service.isEnabled()), false);

        waitForTask(service.enable());
        QVERIFY(waitForTask(service.isEnabled()));
        const DesktopEntry entry = readEntry(entryFile());
        QVERIFY2(entry.error.isEmpty(), qPrintable(entry.error));
        QCOMPARE(entry.values.value(QStringLiteral("Type")), QStringLiteral("Application"));
        QCOMPARE(entry.values.value(QStringLiteral("Name")), QStringLiteral("Tikkaro"));
        QCOMPARE(entry.values.value(QStringLiteral("X-GNOME-Autostart-enabled")), QStringLiteral("true"));
        // Written through a temporary file that is renamed into place: nothing else is left.
        QCOMPARE(QDir(autostartFolder()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("tikkaro.desktop")});

        // Enabling again after the program moved points the entry at the new place.
        const QString movedPath = configHome_->path() + QStringLiteral("/moved/tikkaro");
        service.setup(QStringLiteral("Tikkaro"), movedPath, QString());
        waitForTask(service.enable());
        const auto exec = unescapeValue(readEntry(entryFile()).values.value(QStringLiteral("Exec")));
        QVERIFY(exec);
        QCOMPARE(splitExec(*exec), QStringList{movedPath});

        waitForTask(service.disable());
        QVERIFY(!QFileInfo::exists(entryFile()));
        QCOMPARE(waitForTask(service.isEnabled()), false);
        // Nothing left to remove is not an error, not even without an autostart folder.
        QCOMPARE(errorOf(service.disable()), QString());
        QVERIFY(QDir(autostartFolder()).removeRecursively());
        QCOMPARE(errorOf(service.disable()), QString());
    }

    void execKeepsThePathOneArgument_data()
    {
        addFolderRows(true);
    }

    // The entry must name exactly the program's path as one argument, whatever the folders are
    // called; checked with the reader above.
    void execKeepsThePathOneArgument()
    {
        QFETCH(QString, folder);
        const QString appPath = configHome_->path() + QLatin1Char('/') + folder + QStringLiteral("/tikkaro");
        LoginItemService service = preparedService(appPath);
        waitForTask(service.enable());

        const auto exec = unescapeValue(readEntry(entryFile()).values.value(QStringLiteral("Exec")));
        QVERIFY2(exec, "the Exec value has an invalid escape");
        const auto arguments = splitExec(*exec);
        QVERIFY2(arguments, qPrintable(QStringLiteral("not a valid Exec value: ") + *exec));
        QCOMPARE(*arguments, QStringList{appPath});
    }

    // GLib checks that the program exists before it expands "%%", so it refuses any entry whose
    // program path holds a '%'; the reader above covers those.
    void launcherStartsTheProgramAtItsPath_data()
    {
        addFolderRows(false);
    }

    // The same, with a real launcher: GLib's starts a program at that path which reports how it
    // was called.
    void launcherStartsTheProgramAtItsPath()
    {
        QFETCH(QString, folder);
        const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
        if (gio.isEmpty()) {
            SKIP_OR_FAIL_WITHOUT_FIXTURE(QStringLiteral("gio is not installed (Debian package libglib2.0-bin)"));
        }
        const QString appPath = configHome_->path() + QLatin1Char('/') + folder + QStringLiteral("/tikkaro");
        LoginItemService service = preparedService(appPath);
        waitForTask(service.enable());

        const QString report = configHome_->path() + QStringLiteral("/called-as");
        writeText(appPath, QByteArrayLiteral("#!/bin/sh\nprintf '%s|%s' \"$#\" \"$0\" > \"$REPORT\"\n"));
        QVERIFY(QFile::setPermissions(appPath, QFile::permissions(appPath) | QFileDevice::ExeOwner));
        QProcess launcher;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("REPORT"), report);
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        environment.remove(QStringLiteral("DISPLAY"));
        launcher.setProcessEnvironment(environment);
        launcher.start(gio, {QStringLiteral("launch"), entryFile()});
        QVERIFY(launcher.waitForFinished(10000));
        QVERIFY2(launcher.exitCode() == 0, launcher.readAllStandardError().constData());
        QTRY_VERIFY(QFileInfo(report).size() > 0);
        QFile reported(report);
        QVERIFY(reported.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(reported.readAll()), QStringLiteral("0|") + appPath);
    }

    // What the entry starts, and what it says, follow from where the running program lies: an
    // installed package is started through its command on the search path, so the entry is the
    // package's and not the folder it happens to use; a program started from its build folder
    // says so in the entry, since the entry stops working once that folder is gone.
    void entryFollowsTheInstallation_data()
    {
        QTest::addColumn<QString>("layout"); // package | package, launcher elsewhere | package, no launcher | build | folder
        QTest::addColumn<QString>("started"); // expected program, relative to the root
        QTest::addColumn<bool>("noted");
        QTest::newRow("installed package") << "package" << "usr/bin/tikkaro" << false;
        QTest::newRow("package whose command is another program")
            << "package, launcher elsewhere" << "usr/lib/tikkaro/tikkaro" << false;
        QTest::newRow("package without its command") << "package, no launcher" << "usr/lib/tikkaro/tikkaro" << false;
        QTest::newRow("build folder") << "build" << "usr/lib/tikkaro/tikkaro" << true;
        QTest::newRow("unpacked folder") << "folder" << "usr/lib/tikkaro/tikkaro" << false;
    }

    void entryFollowsTheInstallation()
    {
        QFETCH(QString, layout);
        QFETCH(QString, started);
        QFETCH(bool, noted);
        const QString root = configHome_->path() + QStringLiteral("/root dir");
        const QString programDir = root + QStringLiteral("/usr/lib/tikkaro");
        const QString executable = programDir + QStringLiteral("/tikkaro");
        writeText(executable, "#!/bin/sh\n");
        QVERIFY(QDir().mkpath(root + QStringLiteral("/usr/bin")));
        if (layout.startsWith(u"package")) {
            writeText(programDir + QStringLiteral("/data/package-managed"), "managed\n");
        }
        if (layout == u"package") {
            QVERIFY(QFile::link(QStringLiteral("../lib/tikkaro/tikkaro"), root + QStringLiteral("/usr/bin/tikkaro")));
        } else if (layout == u"package, launcher elsewhere") {
            writeText(root + QStringLiteral("/usr/bin/tikkaro"), "#!/bin/sh\n");
        } else if (layout == u"build") {
            writeText(programDir + QStringLiteral("/CMakeCache.txt"), "# CMake cache\n");
        }
        LoginItemService service = preparedService(executable);

        waitForTask(service.enable());

        const DesktopEntry entry = readEntry(entryFile());
        QVERIFY2(entry.error.isEmpty(), qPrintable(entry.error));
        const auto exec = unescapeValue(entry.values.value(QStringLiteral("Exec")));
        QVERIFY(exec);
        QCOMPARE(splitExec(*exec), QStringList{root + QLatin1Char('/') + started});
        QVERIFY(waitForTask(service.isEnabled()));
        const auto comment = unescapeValue(entry.values.value(QStringLiteral("Comment")));
        QVERIFY(comment);
        const QString note = QStringLiteral("ビルドフォルダ %1 から起動したTikkaroを登録しています。"
                                            "このフォルダを削除すると、ログイン時に起動できなくなります。")
                                 .arg(programDir);
        QCOMPARE(*comment, noted ? note : QString());
        QCOMPARE(entry.values.contains(QStringLiteral("Comment")), noted);
        // The same words for whoever opens the file, as a comment line before the group.
        QFile file(entryFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QCOMPARE(text.startsWith(QStringLiteral("# ") + note + QStringLiteral("\n[Desktop Entry]\n")), noted);
        QCOMPARE(text.startsWith(QStringLiteral("[Desktop Entry]\n")), !noted);
        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        if (validator.isEmpty()) {
            SKIP_OR_FAIL_WITHOUT_FIXTURE(
                QStringLiteral("desktop-file-validate is not installed (Debian package desktop-file-utils)"));
        }
        QProcess validate;
        validate.start(validator, {entryFile()});
        QVERIFY(validate.waitForFinished(10000));
        QVERIFY2(validate.exitCode() == 0, validate.readAllStandardOutput().constData());
    }

    void isEnabledReadsTheEntry_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("enabled");
        const QByteArray head = "[Desktop Entry]\nType=Application\nName=Tikkaro\nExec=/x/tikkaro\n";
        QTest::newRow("plain entry") << head << true;
        QTest::newRow("hidden") << head + "Hidden=true\n" << false;
        QTest::newRow("hidden with spaces") << head + "Hidden = true\n" << false;
        QTest::newRow("not hidden") << head + "Hidden=false\n" << true;
        QTest::newRow("switched off in GNOME") << head + "X-GNOME-Autostart-enabled=false\n" << false;
        QTest::newRow("hidden in another group") << head + "[Desktop Action open]\nName=Open\nHidden=true\n" << true;
        QTest::newRow("hidden as a comment") << head + "# Hidden=true\n" << true;
    }

    // The session skips an entry marked hidden (the user's own way to switch it off), so we must
    // not report it as on.
    void isEnabledReadsTheEntry()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, enabled);
        writeText(entryFile(), text);
        LoginItemService service = preparedService(QStringLiteral("/x/tikkaro"));
        QCOMPARE(waitForTask(service.isEnabled()), enabled);
    }

    void folderInTheWayIsReported()
    {
        QVERIFY(QDir().mkpath(entryFile()));
        LoginItemService service = preparedService(QStringLiteral("/opt/tikkaro/tikkaro"));
        QCOMPARE(errorOf(service.enable()),
                 QStringLiteral("自動起動ファイル %1 の場所にフォルダがあるため登録できません。").arg(entryFile()));
        QVERIFY(QFileInfo(entryFile()).isDir());
        QVERIFY(!QFileInfo::exists(entryFile() + QStringLiteral(".tmp")));
        // A folder is nothing the session would start, and nothing of ours to remove.
        QCOMPARE(waitForTask(service.isEnabled()), false);
        QCOMPARE(errorOf(service.disable()), QString());
        QVERIFY(QFileInfo(entryFile()).isDir());
    }

    void fileInPlaceOfTheAutostartFolderIsReported()
    {
        writeText(autostartFolder(), "not a folder");
        LoginItemService service = preparedService(QStringLiteral("/opt/tikkaro/tikkaro"));
        QCOMPARE(errorOf(service.enable()),
                 QStringLiteral("自動起動フォルダ %1 を作成できません。").arg(autostartFolder()));
    }

    void refusesWhatCannotBeRegistered_data()
    {
        QTest::addColumn<QString>("appName");
        QTest::addColumn<QString>("appPath");
        QTest::addColumn<QString>("message");
        QTest::newRow("not set up") << QString() << QString()
                                    << QStringLiteral("自動起動サービスが初期化されていません。");
        QTest::newRow("relative path") << QStringLiteral("Tikkaro") << QStringLiteral("bin/tikkaro")
                                       << QStringLiteral("実行ファイルのパスが絶対パスではありません: bin/tikkaro");
        QTest::newRow("control character")
            << QStringLiteral("Tikkaro") << QStringLiteral("/opt/bell\a/tikkaro")
            << QStringLiteral(
                   "アプリ名または実行ファイルのパスに、自動起動ファイルに書き込めない制御文字が含まれています。");
    }

    void refusesWhatCannotBeRegistered()
    {
        QFETCH(QString, appName);
        QFETCH(QString, appPath);
        QFETCH(QString, message);
        LoginItemService service;
        if (!appName.isEmpty()) {
            service.setup(appName, appPath, QString());
        }
        QCOMPARE(errorOf(service.enable()), message);
        QVERIFY(!QFileInfo::exists(entryFile()));
    }
};

QTEST_GUILESS_MAIN(TestLoginItemService)
#include "test_login_item_service.moc"
