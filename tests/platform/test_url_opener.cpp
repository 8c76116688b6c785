// Opening a web address in the user's browser: which addresses may be handed to the desktop at
// all, and that the handler gets the address as its one argument and is waited for.

#include "platform/url_opener.h"
#include "utils/app_exception.h"
#include "utils/url_handler.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "support/diagnostics_capture.h"
#include "support/isolated_environment.h"
#include "support/update_fixtures.h"
#include "support/wait_for_task.h"

namespace {

const QString kFailure = QStringLiteral("ブラウザ起動中にエラーが発生しました: Exception: ");

// Puts `folder` in front of the search path while it lives.
class SearchPath
{
public:
    explicit SearchPath(const QString& folder, bool only = false)
        : saved_(qgetenv("PATH"))
    {
        qputenv("PATH", only ? folder.toUtf8() : folder.toUtf8() + ':' + saved_);
    }
    ~SearchPath() { qputenv("PATH", saved_); }
    SearchPath(const SearchPath&) = delete;
    SearchPath& operator=(const SearchPath&) = delete;

private:
    QByteArray saved_;
};

} // namespace

class TestUrlOpener : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir_;

    QString record() const { return dir_.filePath(QStringLiteral("arguments")); }

    // A stand-in for the desktop's handler that writes down its arguments, one a line, and ends
    // with the given exit code.
    QString fakeHandlerFolder(int exitCode)
    {
        const QString folder = dir_.filePath(QStringLiteral("bin%1").arg(exitCode));
        const QByteArray script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record().toUtf8() + "'\nexit " +
                                  QByteArray::number(exitCode) + "\n";
        if (!writeTestFile(folder + QStringLiteral("/xdg-open"), script, 0755)) {
            return {};
        }
        return folder;
    }

private slots:
    void initTestCase()
    {
        useIsolatedTestEnvironment();
        QVERIFY(dir_.isValid());
    }

    void init() { QFile::remove(record()); }

    void checkedAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("checked"); // empty: refused with `message`
        QTest::addColumn<QString>("message");

        QTest::newRow("update archive") << "http://127.0.0.1:8080/storage/v1/object/public/apps/tikkaro/Tikkaro.zip"
                                        << "http://127.0.0.1:8080/storage/v1/object/public/apps/tikkaro/Tikkaro.zip"
                                        << QString();
        QTest::newRow("https, scheme and host in capitals") << "HTTPS://Updates.Example.com/a/b.zip"
                                                            << "https://updates.example.com/a/b.zip" << QString();
        QTest::newRow("IPv6 host") << "http://[::1]:9000/x.zip"
                                   << "http://[::1]:9000/x.zip" << QString();
        QTest::newRow("file") << "file:///etc/passwd" << QString()
                              << "http または https 以外のアドレスは開けません: file:///etc/passwd";
        QTest::newRow("script") << "javascript:alert(1)" << QString()
                                << "http または https 以外のアドレスは開けません: javascript:alert(1)";
        QTest::newRow("relative") << "Tikkaro.zip" << QString() << "アドレスの形式が正しくありません。";
        QTest::newRow("empty") << "" << QString() << "アドレスの形式が正しくありません。";
        QTest::newRow("white space") << "http://x/a b" << QString() << "アドレスの形式が正しくありません。";
        QTest::newRow("no host") << "http:///Tikkaro.zip" << QString()
                                 << "ホスト名のないアドレスは開けません: http:///Tikkaro.zip";
        // The password never reaches the diagnostic output.
        QTest::newRow("user and password") << "https://user:secret@example.com/x" << QString()
                                           << "ユーザー情報を含むアドレスは開けません: https://example.com/x";
        QTest::newRow("command after &") << "http://x/a&calc.exe" << QString()
                                         << "使用できない文字を含むアドレスは開けません: http://x/a&calc.exe";
        QTest::newRow("pipe") << "http://x/a|calc" << QString() << "アドレスの形式が正しくありません。";
        QTest::newRow("variable expansion")
            << "http://x/%25PATH%25" << QString() << "使用できない文字を含むアドレスは開けません: http://x/%25PATH%25";
        QTest::newRow("caret") << "http://x/a^b" << QString() << "アドレスの形式が正しくありません。";
        QTest::newRow("argument separator")
            << "http://x/a?b=c" << QString() << "使用できない文字を含むアドレスは開けません: http://x/a?b=c";
    }

    void checkedAddress()
    {
        QFETCH(QString, address);
        QFETCH(QString, checked);
        QFETCH(QString, message);
        if (!checked.isEmpty()) {
            QCOMPARE(url_handler::checkedAddress(address), checked);
            return;
        }
        try {
            const QString accepted = url_handler::checkedAddress(address);
            QFAIL(qPrintable(QStringLiteral("accepted as ") + accepted));
        } catch (const AppException& refusal) {
            QCOMPARE(refusal.message(), message);
        }
    }

    void handlerGetsTheAddressAsItsOnlyArgument()
    {
        const QString folder = fakeHandlerFolder(0);
        QVERIFY(!folder.isEmpty());
        SearchPath path(folder);
        DiagnosticsCapture diagnostics;

        waitForTask(url_opener::openUrl(QStringLiteral("https://example.com/apps/Tikkaro.zip")));

        // Awaited to its end: the handler has already written its record.
        QCOMPARE(readTestFile(record()), QByteArray("https://example.com/apps/Tikkaro.zip\n"));
        QCOMPARE(diagnostics.err(), QStringList());
    }

    void failuresOnlyReachTheDiagnosticOutput_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("handler"); // exit code of the handler, -1 for none on the path
        QTest::addColumn<QString>("line");

        QTest::newRow("refused address")
            << "file:///etc/passwd" << 0
            << QString(kFailure + QStringLiteral("http または https 以外のアドレスは開けません: file:///etc/passwd"));
        QTest::newRow("handler failed") << "http://example.com/x" << 3
                                        << QString(kFailure +
                                                   QStringLiteral("xdg-open が終了コード 3 で終了しました。"));
        QTest::newRow("no handler") << "http://example.com/x" << -1
                                    << QString(kFailure + QStringLiteral("xdg-open を起動できません: "));
    }

    void failuresOnlyReachTheDiagnosticOutput()
    {
        QFETCH(QString, address);
        QFETCH(int, handler);
        QFETCH(QString, line);
        const QString folder = handler >= 0 ? fakeHandlerFolder(handler) : dir_.filePath(QStringLiteral("empty"));
        QVERIFY(QDir().mkpath(folder));
        SearchPath path(folder, handler < 0);
        DiagnosticsCapture diagnostics;

        waitForTask(url_opener::openUrl(address));

        QCOMPARE(diagnostics.err().size(), 1);
        QVERIFY2(diagnostics.err().first().startsWith(line), qPrintable(diagnostics.err().first()));
        // A refused address never reaches the handler.
        QCOMPARE(QFile::exists(record()), handler > 0);
    }
};

QTEST_GUILESS_MAIN(TestUrlOpener)
#include "test_url_opener.moc"
