// Installing a downloaded update: what is refused as a whole (bad signature, missing key, paths
// that would land outside the unpacking folder, links, no executable) leaves the installation as
// it was; a good update is handed over to the script, which waits for the old program to end,
// copies the new files over the installation and starts the new program.

#include "services/update/app_update_service.h"
#include "services/update/update_script.h"
#include "utils/installation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include "support/diagnostics_capture.h"
#include "support/isolated_environment.h"
#include "support/recording_http_server.h"
#include "support/update_fixtures.h"
#include "support/wait_for_task.h"

namespace {

// The tests that download register their replies on the local server under this path and the one
// below, so a download succeeds only if the service asks for exactly these two.
const QString kArchivePath = QStringLiteral("/storage/v1/object/public/apps/tikkaro/Tikkaro.zip");
const QString kSignaturePath = kArchivePath + QStringLiteral(".sig");
const QByteArray kOldProgram = TestInstallation::oldProgram();
const QByteArray kNewProgram = "#!/bin/sh\necho new\n";

// Fills the fields by name, so the tests do not depend on the order in which Reply declares them.
RecordingHttpServer::Reply reply(int status, QByteArray body, QByteArray contentType)
{
    RecordingHttpServer::Reply r;
    r.status = status;
    r.body = std::move(body);
    r.contentType = std::move(contentType);
    return r;
}

// The processes of this machine: pid -> (parent pid, command line).
QHash<qint64, std::pair<qint64, QByteArrayList>> processTable()
{
    QHash<qint64, std::pair<qint64, QByteArrayList>> table;
    // The listing also holds "." and "..", "self" and other folders that are no processes; the
    // number conversion below fails for them and they are skipped.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid) {
            continue;
        }
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!stat.open(QIODevice::ReadOnly) || !cmdline.open(QIODevice::ReadOnly)) {
            continue; // ended meanwhile
        }
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const QByteArray fields = stat.readAll();
        // Searching for the last ")" skips the whole name, and 2 more characters skip the bracket
        // and the blank. "42 (a) b) S 7 1" leaves "S 7 1", so index 1 is the parent, 7. For a
        // process that ended before the read the text is empty, and value(1) gives 0 instead of
        // failing.
        const QByteArrayList after = fields.mid(fields.lastIndexOf(')') + 2).split(' ');
        QByteArrayList arguments = cmdline.readAll().split('\0');
        // The kernel ends arguments with a zero byte, so "sh\0x\0" splits into "sh", "x" and an
        // empty piece. Just one piece is dropped, so a real empty last argument survives. Kernel
        // threads have no command line and end up with an empty list.
        if (!arguments.isEmpty() && arguments.last().isEmpty()) {
            arguments.removeLast();
        }
        table.insert(pid, {after.value(1).toLongLong(), arguments});
    }
    return table;
}

// True while the hand-over script `scriptPath` runs and sleeps between two looks at the old
// program: it has seen the program alive and waits.
bool scriptIsWaiting(const QString& scriptPath)
{
    // Works on one snapshot: finds the shell that runs the script, then looks for a child of it
    // named "sleep". Between two sleeps there is no such child and the answer is false, so callers
    // have to poll.
    const auto table = processTable();
    const QByteArrayList script{"/bin/sh", scriptPath.toUtf8()};
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        // The whole argument list is compared, so neither another shell nor a process that merely
        // mentions the script path counts.
        if (it.value().second != script) {
            continue;
        }
        for (auto child = table.cbegin(); child != table.cend(); ++child) {
            // value(0) is empty for a process without arguments, where at(0) would be out of
            // range.
            if (child.value().first == it.key() && child.value().second.value(0) == "sleep") {
                return true;
            }
        }
    }
    return false;
}

// What the test places beside the archive as its ".sig" file.
enum class Signing
{
    valid,
    missing,
    otherKey,
    // A well-formed signature by the right key, but over the archive with one byte appended.
    otherContent,
    // The correct signature, written as text instead of as raw bytes.
    base64
};

// Which public key the service is given; the signature is made independently of it.
enum class KeySetting
{
    configured,
    empty,
    malformed
};

} // namespace

// The test table stores its cells as QVariant, which needs these types registered. The macro
// specialises a Qt template and therefore has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<ZipEntry>)
Q_DECLARE_METATYPE(Signing)
Q_DECLARE_METATYPE(KeySetting)

class TestAppUpdateInstall : public QObject
{
    Q_OBJECT

private:
    // Shared by the test functions of this object: replies and recorded requests stay from one
    // test to the next unless they are cleared.
    RecordingHttpServer server_;
    // Signs the archives; its public half is what a correctly configured service receives.
    TestSigningKey key_;

private slots:
    void initTestCase()
    {
        useIsolatedTestEnvironment();
        // A failure here makes Qt Test skip the test functions, which could not work without the
        // server.
        QVERIFY(server_.start());
    }

    // Qt Test finds this table by its "_data" suffix and runs the function of the same name once
    // per row.
    void refusedUpdatesInstallNothing_data()
    {
        QTest::addColumn<QList<ZipEntry>>("entries");
        QTest::addColumn<Signing>("signing");
        QTest::addColumn<KeySetting>("keySetting");
        // Only the beginning of the expected message, so rows can leave out details that follow
        // it.
        QTest::addColumn<QString>("error");
        // Files expected in the unpacking folder after the refusal; empty for the rows that must
        // fail before anything is written.
        QTest::addColumn<QStringList>("unpacked");

        const QList<ZipEntry> good{ZipEntry::file(QStringLiteral("tikkaro"), kNewProgram, 0755),
                                   ZipEntry::file(QStringLiteral("added.txt"), "added")};
        // The bad entry comes last on purpose: an unpacker that checked entries one by one while
        // writing would already have left the two good files behind.
        const auto withBad = [](ZipEntry bad) {
            return QList<ZipEntry>{ZipEntry::file(QStringLiteral("tikkaro"), kNewProgram, 0755),
                                   ZipEntry::file(QStringLiteral("added.txt"), "added"),
                                   std::move(bad)};
        };
        const QString badSignature = QStringLiteral("アップデートの署名が正しくありません。");
        const QString refused = QStringLiteral("ZIPの解凍に失敗しました: 項目 ");

        QTest::newRow("no signature file") << good << Signing::missing << KeySetting::configured
                                           << QStringLiteral("アップデートの署名ファイル") << QStringList();
        QTest::newRow("signed by another key")
            << good << Signing::otherKey << KeySetting::configured << badSignature << QStringList();
        QTest::newRow("signature of other content")
            << good << Signing::otherContent << KeySetting::configured << badSignature << QStringList();
        QTest::newRow("signature as Base64 text")
            << good << Signing::base64 << KeySetting::configured << QStringLiteral("アップデートの署名の形式が不正です")
            << QStringList();
        // The signature itself is good here: without a key to check it against, the update has to
        // be refused rather than installed unchecked.
        QTest::newRow("no key configured")
            << good << Signing::valid << KeySetting::empty
            << QStringLiteral("アップデートの署名を検証する公開鍵が設定されていません。") << QStringList();
        QTest::newRow("malformed key") << good << Signing::valid << KeySetting::malformed
                                       << QStringLiteral("アップデートの署名を検証する公開鍵の形式が不正です")
                                       << QStringList();
        QTest::newRow("parent folder") << withBad(ZipEntry::file(QStringLiteral("../escaped.txt"), "x"))
                                       << Signing::valid << KeySetting::configured << refused << QStringList();
        // On Linux a backslash is an ordinary character in a file name, so this path is refused
        // only if backslashes are treated as separators too. Read that way it climbs two folders
        // after entering one.
        QTest::newRow("parent folder, Windows separator")
            << withBad(ZipEntry::file(QStringLiteral("lib\\..\\..\\escaped.txt"), "x")) << Signing::valid
            << KeySetting::configured << refused << QStringList();
        QTest::newRow("absolute path") << withBad(ZipEntry::file(QStringLiteral("/absolute-escape.txt"), "x"))
                                       << Signing::valid << KeySetting::configured << refused << QStringList();
        QTest::newRow("drive letter") << withBad(ZipEntry::file(QStringLiteral("C:/escaped.txt"), "x"))
                                      << Signing::valid << KeySetting::configured << refused << QStringList();
        // A link unpacked as "lib" would send later entries such as "lib/x" to /etc.
        QTest::newRow("symbolic link") << withBad(ZipEntry::symlink(QStringLiteral("lib"), "/etc")) << Signing::valid
                                       << KeySetting::configured << refused << QStringList();
        // This lack is noticed only after unpacking, so added.txt stays in the unpacking folder
        // while the installation remains untouched.
        QTest::newRow("executable missing")
            << QList<ZipEntry>{ZipEntry::file(QStringLiteral("added.txt"), "added")} << Signing::valid
            << KeySetting::configured
            << QStringLiteral("ZIPの解凍に失敗しました: アップデートに実行ファイル tikkaro が含まれていません。")
            << QStringList{QStringLiteral("added.txt")};
        // An empty entry list stands for plain text in place of an archive. It is validly signed,
        // so the refusal has to come from the unpacking and not from the signature check.
        QTest::newRow("not a zip") << QList<ZipEntry>{} << Signing::valid << KeySetting::configured
                                   << QStringLiteral("ZIPの解凍に失敗しました: ") << QStringList();
    }

    void refusedUpdatesInstallNothing()
    {
        QFETCH(QList<ZipEntry>, entries);
        QFETCH(Signing, signing);
        QFETCH(KeySetting, keySetting);
        QFETCH(QString, error);
        QFETCH(QStringList, unpacked);
        TestInstallation installation;
        const QByteArray archive = entries.isEmpty() ? QByteArray("this is not a zip archive") : makeZip(entries);
        QVERIFY(writeTestFile(installation.archivePath(), archive));
        const QString signaturePath = installation.archivePath() + QStringLiteral(".sig");
        // Has to differ from key_, whose public half the service gets, or the row for a foreign
        // key would test nothing.
        TestSigningKey otherKey;
        switch (signing) {
        case Signing::valid:
            QVERIFY(writeTestFile(signaturePath, key_.sign(archive)));
            break;
        case Signing::missing:
            break;
        case Signing::otherKey:
            QVERIFY(writeTestFile(signaturePath, otherKey.sign(archive)));
            break;
        case Signing::otherContent:
            QVERIFY(writeTestFile(signaturePath, key_.sign(archive + "!")));
            break;
        case Signing::base64:
            QVERIFY(writeTestFile(signaturePath, key_.sign(archive).toBase64()));
            break;
        }
        QString publicKey = key_.publicKeyBase64();
        if (keySetting == KeySetting::empty) {
            publicKey.clear();
        } else if (keySetting == KeySetting::malformed) {
            // Well-formed Base64 of 31 bytes: the text decodes without error, so it is the decoded
            // key that has to be rejected.
            publicKey = QString::fromLatin1(QByteArray(31, 'k').toBase64());
        }
        AppUpdateService service(installation.options(server_.url(), publicKey));
        DiagnosticsCapture diagnostics;

        const QString failure = failureOf(service.applyAndRestart(installation.archivePath()));

        QVERIFY2(failure.startsWith(error), qPrintable(failure));
        // Compares the complete list, so the failure must be reported exactly once and with the
        // same text the caller receives.
        QCOMPARE(diagnostics.err(), QStringList{QStringLiteral("アップデート適用失敗: Exception: ") + failure});
        // A refused update must not ask the running program to end.
        QCOMPARE(installation.endCalls, 0);
        QCOMPARE(filesBelow(installation.installDir), QStringList{QStringLiteral("tikkaro")});
        QCOMPARE(readTestFile(installation.executable), kOldProgram);
        QVERIFY(!QFile::exists(installation.scriptPath()));
        // Refused as a whole: not even the good entries before a bad one were unpacked.
        QCOMPARE(filesBelow(installation.extractDir()), unpacked);
        // Nothing anywhere but the old installation and the download.
        const QStringList everything = filesBelow(installation.root.path());
        // The lookahead keeps just the paths that do not begin with an allowed one, and that list
        // must be empty. "install/tikkaro" is allowed exactly, so "install/tikkaro.bak" would be
        // reported; the archive's pattern has no "$" and thus also covers its ".sig" file.
        QCOMPARE(everything.filter(QRegularExpression(
                     QStringLiteral("^(?!install/tikkaro$|temp/tikkaro_update\\.zip|temp/tikkaro_extract/)"))),
                 QStringList());
        // This path lies outside the test's root folder, so the listing above could not show it.
        QVERIFY(!QFile::exists(QStringLiteral("/absolute-escape.txt")));
        QVERIFY(!QFile::exists(installation.tempDir + QStringLiteral("/escaped.txt")));
        QVERIFY(!QFile::exists(installation.root.path() + QStringLiteral("/escaped.txt")));
    }

    // An installed package belongs to its package manager: even a good, signed update is not
    // unpacked over it, and nothing is asked of the server or downloaded for it.
    void packageInstallationIsNeverReplaced()
    {
        TestInstallation installation;
        const QString marker = installation.installDir + QLatin1Char('/') + QString::fromLatin1(installation::kPackageMarker);
        // Written before the service is built. The archive, signature and key are all good, which
        // leaves this file as the only reason for a refusal.
        QVERIFY(writeTestFile(marker, "managed\n"));
        const QByteArray archive = makeZip({ZipEntry::file(QStringLiteral("tikkaro"), kNewProgram, 0755)});
        QVERIFY(writeTestFile(installation.archivePath(), archive));
        QVERIFY(writeTestFile(installation.archivePath() + QStringLiteral(".sig"), key_.sign(archive)));
        // Requests recorded by earlier tests would otherwise be counted in the check for zero
        // requests below.
        server_.clearRequests();
        AppUpdateService service(installation.options(server_.url(), key_.publicKeyBase64()));
        QCOMPARE(service.route(), AppUpdateService::Route::packageManager);
        DiagnosticsCapture diagnostics;

        const QString refusal = QStringLiteral("このTikkaroはパッケージとしてインストールされているため、"
                                               "自分では更新しません。パッケージマネージャーで更新してください。");
        QCOMPARE(failureOf(service.fetchLatestVersion()), refusal);
        QCOMPARE(failureOf(service.downloadPackage({})), refusal);
        QCOMPARE(failureOf(service.applyAndRestart(installation.archivePath())), refusal);

        QCOMPARE(server_.requests().size(), 0);
        QCOMPARE(installation.endCalls, 0);
        QCOMPARE(readTestFile(installation.executable), kOldProgram);
        // The extra parentheses keep the preprocessor from splitting the list at its comma into
        // further macro arguments.
        QCOMPARE(filesBelow(installation.installDir),
                 (QStringList{QString::fromLatin1(installation::kPackageMarker), QStringLiteral("tikkaro")}));
        QVERIFY(!QFile::exists(installation.extractDir()));
        QVERIFY(!QFile::exists(installation.scriptPath()));
        // Asking for the impossible is no failure of the network: only the refused installation,
        // which should never have been tried, is reported.
        QCOMPARE(diagnostics.err(), QStringList{QStringLiteral("アップデート適用失敗: Exception: ") + refusal});
    }

    void handOverReplacesTheInstallationAndStartsTheNewProgram()
    {
        // Quotes, "$", command substitution and back quotes in every path the script names: if
        // any of them reached the shell unquoted, the script would do something else.
        TestInstallation installation(QStringLiteral("inst 'q' $HOME `touch backquote` \"d\""),
                                      QStringLiteral("tmp 'a' $(touch substituted)"));
        const QString marker = installation.root.path() + QStringLiteral("/started 'm' $x");
        // Not part of the update: it must survive, which shows that files are copied over the
        // installation and the folder is not replaced.
        QVERIFY(writeTestFile(installation.installDir + QStringLiteral("/kept.txt"), "kept"));
        QVERIFY(writeTestFile(installation.installDir + QStringLiteral("/data/app.so"), "old library"));
        // The new program proves its start by creating the marker file. The marker's own path
        // holds a quote and a "$", so it has to be quoted for the shell as well.
        const QByteArray newProgram =
            "#!/bin/sh\nprintf started > " + update_script::shellQuote(marker).toUtf8() + "\n";
        const QByteArray archive = makeZip({ZipEntry::file(QStringLiteral("tikkaro"), newProgram, 0755),
                                            ZipEntry::directory(QStringLiteral("data/")),
                                            ZipEntry::file(QStringLiteral("data/app.so"), "new library"),
                                            ZipEntry::file(QStringLiteral("data/added.txt"), "added")});
        server_.setReply(kArchivePath, reply(200, archive, "application/zip"));
        server_.setReply(kSignaturePath, reply(200, key_.sign(archive), "application/octet-stream"));

        // The old program: a process that runs until the test ends it (it waits for its input).
        QProcess oldProgram;
        oldProgram.start(QStringLiteral("cat"), QStringList());
        QVERIFY(oldProgram.waitForStarted());
        AppUpdateService::Options options = installation.options(server_.url(), key_.publicKeyBase64());
        options.handOverPid = oldProgram.processId();
        AppUpdateService service(options);

        // Unlike the tests above, this one gets archive and signature through the service's own
        // download and passes the returned path on.
        const QString file = waitForTask(service.downloadPackage({}));
        waitForTask(service.applyAndRestart(file));

        QCOMPARE(installation.endCalls, 1);
        // The script has found the old program alive and is waiting for it: nothing is copied yet.
        QTRY_VERIFY_WITH_TIMEOUT(scriptIsWaiting(installation.scriptPath()), 10000);
        QCOMPARE(readTestFile(installation.executable), kOldProgram);
        QCOMPARE(filesBelow(installation.installDir),
                 (QStringList{QStringLiteral("data/app.so"), QStringLiteral("kept.txt"), QStringLiteral("tikkaro")}));

        // The old program ends (its input closes): now the script copies and starts the new one.
        oldProgram.closeWriteChannel();
        // Besides waiting, this collects the ended process; until its parent does so, its process
        // id still exists in the system.
        QVERIFY(oldProgram.waitForFinished());
        // The new program starts after the copying, so once the marker exists the copied files can
        // be checked without further waiting.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 15000);
        QCOMPARE(readTestFile(marker), QByteArray("started"));
        QCOMPARE(readTestFile(installation.executable), newProgram);
        // The mode 0755 from the archive has to survive both unpacking and copying.
        QVERIFY(QFileInfo(installation.executable).isExecutable());
        QCOMPARE(readTestFile(installation.installDir + QStringLiteral("/data/app.so")), QByteArray("new library"));
        QCOMPARE(readTestFile(installation.installDir + QStringLiteral("/data/added.txt")), QByteArray("added"));
        QCOMPARE(readTestFile(installation.installDir + QStringLiteral("/kept.txt")), QByteArray("kept"));
        // The script file disappears some time after the new program has started, hence another
        // poll.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(installation.scriptPath()), 5000);
        const QStringList everything = filesBelow(installation.root.path());
        // These are the files the "touch" commands in the folder names would create if a shell ran
        // them. Only a complete file name matches, so the folder that has "backquote" within its
        // own name does not.
        QCOMPARE(everything.filter(QRegularExpression(QStringLiteral("(^|/)(substituted|backquote)$"))), QStringList());
    }
};

// Provides a main() with a QCoreApplication, so the test needs no display. The generated file is
// included below because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestAppUpdateInstall)
#include "test_app_update_install.moc"
