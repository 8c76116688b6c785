// The install rules the Debian package is made from: this build installed with `cmake --install`
// into a folder of the test's own (DESTDIR, prefix /usr), and what landed there: the file list and
// modes, the command on the search path, the menu entry (checked by desktop-file-validate) and its
// command, the icon at every size, the documentation and manual page, the program answering
// --version from there, and what the installed program does about start at login and updates.

#include "services/desktop/login_item_service.h"
#include "services/update/app_update_service.h"
#include "utils/installation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include "build_config.h"
#include "support/isolated_environment.h"
#include "support/missing_fixture.h"
#include "support/update_fixtures.h"
#include "support/wait_for_task.h"

namespace {

const QList<int> kIconSizes{16, 22, 24, 32, 48, 64, 128, 256};

// The [Desktop Entry] group's raw values.
QMap<QString, QString> desktopEntryValues(const QString& file)
{
    QMap<QString, QString> values;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        return values;
    }
    bool mainGroup = false;
    for (const QString& line : QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('['))) {
            mainGroup = line == QLatin1String("[Desktop Entry]");
        } else if (mainGroup && line.contains(QLatin1Char('=')) && !line.startsWith(QLatin1Char('#'))) {
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            values.insert(line.left(equals), line.mid(equals + 1));
        }
    }
    return values;
}

// Width and height a PNG file's header states, or (0, 0) for anything that is not a PNG.
QSize pngSize(const QString& file)
{
    const QByteArray bytes = readTestFile(file);
    if (bytes.size() < 24 || !bytes.startsWith("\x89PNG\r\n\x1a\n") || bytes.mid(12, 4) != "IHDR") {
        return {};
    }
    const auto number = [&bytes](int at) {
        return (static_cast<uchar>(bytes[at]) << 24) | (static_cast<uchar>(bytes[at + 1]) << 16) |
               (static_cast<uchar>(bytes[at + 2]) << 8) | static_cast<uchar>(bytes[at + 3]);
    };
    return QSize(number(16), number(20));
}

struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Run result;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        result.err = "did not finish: " + process.errorString().toUtf8();
        return result;
    }
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

} // namespace

class TestInstalledFiles : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir stage_;
    QTemporaryDir home_;

    QString usr(const QString& path = {}) const
    {
        return stage_.path() + QStringLiteral("/usr") + (path.isEmpty() ? QString() : QLatin1Char('/') + path);
    }

    // The program's environment: its own data and configuration folders, and the staged command
    // first on the search path.
    QProcessEnvironment programEnvironment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TIKKARO_DATA_DIR"), home_.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("PATH"), usr(QStringLiteral("bin")) + QLatin1Char(':') +
                                                       environment.value(QStringLiteral("PATH")));
        return environment;
    }

private slots:
    void initTestCase()
    {
        useIsolatedTestEnvironment();
        QVERIFY(stage_.isValid());
        const QString cmake = qEnvironmentVariable("TIKKARO_CMAKE");
        const QString build = qEnvironmentVariable("TIKKARO_BUILD_DIR");
        QVERIFY2(!cmake.isEmpty() && !build.isEmpty(), "run through CTest: TIKKARO_CMAKE and TIKKARO_BUILD_DIR");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DESTDIR"), stage_.path());
        const Run install = run(cmake, {QStringLiteral("--install"), build, QStringLiteral("--prefix"), QStringLiteral("/usr")},
                                environment);
        QVERIFY2(install.exitCode == 0, QByteArray(install.out + install.err).constData());
    }

    void filesAndModes()
    {
        QStringList expected{
            QStringLiteral("usr/bin/tikkaro"),
            QStringLiteral("usr/lib/tikkaro/assets/app_icon.ico"),
            QStringLiteral("usr/lib/tikkaro/assets/tray_icon.ico"),
            QStringLiteral("usr/lib/tikkaro/assets/tray_icon_active.ico"),
            QStringLiteral("usr/lib/tikkaro/data/app.so"),
            QStringLiteral("usr/lib/tikkaro/data/package-managed"),
            QStringLiteral("usr/lib/tikkaro/tikkaro"),
            QStringLiteral("usr/share/applications/tikkaro.desktop"),
            QStringLiteral("usr/share/doc/tikkaro/changelog.gz"),
            QStringLiteral("usr/share/doc/tikkaro/copyright"),
            QStringLiteral("usr/share/man/man1/tikkaro.1.gz"),
        };
        for (const int size : kIconSizes) {
            expected.append(QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/tikkaro.png").arg(size));
        }
        expected.sort();
        QCOMPARE(filesBelow(stage_.path()), expected);

        // The program 0755, everything else 0644 (a shared library too, as Debian wants it):
        // nothing writable but by its owner.
        for (const QString& file : expected) {
            struct stat status = {};
            const QByteArray path = QFile::encodeName(stage_.filePath(file));
            QVERIFY(::lstat(path.constData(), &status) == 0);
            if (S_ISLNK(status.st_mode)) {
                continue;
            }
            const bool program = file.endsWith(u"/tikkaro");
            QVERIFY2((status.st_mode & 07777) == (program ? 0755u : 0644u), qPrintable(file));
        }
        // The library lies where the executable looks for it, and the marker beside it says whose
        // the folder is.
        QCOMPARE(installation::kindOf(usr(QStringLiteral("lib/tikkaro/tikkaro"))), installation::Kind::package);
    }

    void commandOnTheSearchPathIsARelativeLink()
    {
        char target[4096] = {};
        const QByteArray link = QFile::encodeName(usr(QStringLiteral("bin/tikkaro")));
        const ssize_t length = ::readlink(link.constData(), target, sizeof(target) - 1);
        QVERIFY(length > 0);
        // Relative, so it holds in the DESTDIR as in / and under any prefix.
        QCOMPARE(QByteArray(target, static_cast<int>(length)), QByteArray("../lib/tikkaro/tikkaro"));
        QCOMPARE(QFileInfo(usr(QStringLiteral("bin/tikkaro"))).canonicalFilePath(),
                 QFileInfo(usr(QStringLiteral("lib/tikkaro/tikkaro"))).canonicalFilePath());
    }

    void menuEntry()
    {
        const QString entry = usr(QStringLiteral("share/applications/tikkaro.desktop"));
        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        if (validator.isEmpty()) {
            SKIP_OR_FAIL_WITHOUT_FIXTURE(
                QStringLiteral("desktop-file-validate is not installed (Debian package desktop-file-utils)"));
        }
        const Run validation = run(validator, {entry}, QProcessEnvironment::systemEnvironment());
        QVERIFY2(validation.exitCode == 0, validation.out.constData());
        // Not even a hint or a warning.
        QCOMPARE(QByteArray(validation.out + validation.err), QByteArray());

        const QMap<QString, QString> values = desktopEntryValues(entry);
        QCOMPARE(values.value(QStringLiteral("Type")), QStringLiteral("Application"));
        QCOMPARE(values.value(QStringLiteral("Name")), QStringLiteral("Tikkaro"));
        // The menu starts the command on the search path, by the name the icon theme knows.
        QCOMPARE(values.value(QStringLiteral("Exec")), QStringLiteral("tikkaro"));
        QCOMPARE(values.value(QStringLiteral("Icon")), QStringLiteral("tikkaro"));
        QCOMPARE(values.value(QStringLiteral("Terminal")), QStringLiteral("false"));
    }

    void menuCommandStartsTheInstalledProgram()
    {
        const QProcessEnvironment environment = programEnvironment();
        // The menu entry's command, found on the search path as the desktop finds it.
        const QString command = QStandardPaths::findExecutable(
            desktopEntryValues(usr(QStringLiteral("share/applications/tikkaro.desktop"))).value(QStringLiteral("Exec")),
            {usr(QStringLiteral("bin"))});
        QCOMPARE(command, usr(QStringLiteral("bin/tikkaro")));
        const Run version = run(command, {QStringLiteral("--version")}, environment);
        QVERIFY2(version.exitCode == 0, version.err.constData());
        QCOMPARE(version.out, QByteArray("Tikkaro ") + build_config::kVersion + '\n');
    }

    void iconSizes_data()
    {
        QTest::addColumn<int>("size");
        for (const int size : kIconSizes) {
            QTest::addRow("%dx%d", size, size) << size;
        }
    }

    // Each file is the size its folder names: the icon theme takes the folder's word for it.
    void iconSizes()
    {
        QFETCH(int, size);
        const QString file = usr(QStringLiteral("share/icons/hicolor/%1x%1/apps/tikkaro.png").arg(size));
        QCOMPARE(pngSize(file), QSize(size, size));
    }

    void documentation()
    {
        const QByteArray copyright = readTestFile(usr(QStringLiteral("share/doc/tikkaro/copyright")));
        QVERIFY(copyright.startsWith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"));
        QVERIFY(copyright.contains("License: OFL-1.1\n"));
        QVERIFY(copyright.contains("License: Apache-2.0\n"));

        // Compressed without a name or time stamp, and naming this version.
        const QByteArray compressed = readTestFile(usr(QStringLiteral("share/doc/tikkaro/changelog.gz")));
        QVERIFY(compressed.size() > 10);
        QCOMPARE(compressed.mid(3, 1), QByteArray(1, '\0')); // no flags: no original name
        QCOMPARE(compressed.mid(4, 4), QByteArray(4, '\0')); // no time stamp
        const Run changelog = run(QStringLiteral("gzip"),
                                  {QStringLiteral("-dc"), usr(QStringLiteral("share/doc/tikkaro/changelog.gz"))},
                                  QProcessEnvironment::systemEnvironment());
        QCOMPARE(changelog.exitCode, 0);
        QCOMPARE(changelog.out.left(changelog.out.indexOf('\n')),
                 QByteArray("tikkaro (") + build_config::kVersion + ") unstable; urgency=medium");
        const Run manual = run(QStringLiteral("gzip"),
                               {QStringLiteral("-dc"), usr(QStringLiteral("share/man/man1/tikkaro.1.gz"))},
                               QProcessEnvironment::systemEnvironment());
        QCOMPARE(manual.exitCode, 0);
        QVERIFY(manual.out.startsWith(QByteArray(QByteArray(".TH TIKKARO 1 \"\" \"Tikkaro ") + build_config::kVersion + '"')));
    }

    // Switched on from the installed program, start at login starts the package's command, which
    // starts that program: not the folder it was started from this time.
    void startAtLoginStartsTheInstalledProgram()
    {
        const QString config = home_.filePath(QStringLiteral("config"));
        const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        LoginItemService loginItem;
        // As the installed program sees itself: its real path.
        loginItem.setup(QStringLiteral("Tikkaro"), usr(QStringLiteral("lib/tikkaro/tikkaro")), QStringLiteral("tikkaro"));
        waitForTask(loginItem.enable());
        qputenv("XDG_CONFIG_HOME", previous);

        const QMap<QString, QString> values =
            desktopEntryValues(config + QStringLiteral("/autostart/tikkaro.desktop"));
        // The staged folder's path holds no character that needs an escape.
        QCOMPARE(values.value(QStringLiteral("Exec")), QLatin1Char('"') + usr(QStringLiteral("bin/tikkaro")) + QLatin1Char('"'));
        QVERIFY(!values.contains(QStringLiteral("Comment")));
        const Run version = run(usr(QStringLiteral("bin/tikkaro")), {QStringLiteral("--version")}, programEnvironment());
        QCOMPARE(version.exitCode, 0);
    }

    // The installed program never updates itself, whatever server the build names.
    void installedProgramLeavesUpdatesToThePackageManager()
    {
        AppUpdateService::Options options;
        options.baseUrl = QStringLiteral("https://updates.example.test");
        options.executablePath = usr(QStringLiteral("lib/tikkaro/tikkaro"));
        QCOMPARE(AppUpdateService(options).route(), AppUpdateService::Route::packageManager);
    }
};

QTEST_GUILESS_MAIN(TestInstalledFiles)
#include "test_installation.moc"
