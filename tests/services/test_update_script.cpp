/*
 * Checks the Windows update batch script and the quoting of words for a POSIX shell. The batch
 * script is never run here: its text is compared as a whole or in fragments, and paths that cannot
 * be written inside quotes must raise AppException instead of yielding a script. Shell quoting is
 * judged by its effect, by passing the quoted text to a real /bin/sh and reading back what it
 * prints.
 */
#include "services/update/update_script.h"
#include "utils/app_exception.h"

#include <QProcess>
#include <QTest>

#include "support/isolated_environment.h"

// Lets the struct travel through addColumn and QFETCH, which need a registered metatype. The macro
// has to stand outside any namespace and ahead of its first use.
Q_DECLARE_METATYPE(update_script::Paths)

class TestUpdateScript : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { useIsolatedTestEnvironment(); }

    void windowsBatchLines_data()
    {
        QTest::addColumn<update_script::Paths>("paths");
        QTest::addColumn<QByteArray>("script");

        // The paths come in with forward slashes and must leave with backslashes: `C:/Program
        // Files/Tikkaro` becomes `"C:\Program Files\Tikkaro\"`. The empty pair after `start` takes
        // the place of the window title; without it, the quoted program path would be read as the
        // title.
        QTest::newRow("ASCII paths") << update_script::Paths{QStringLiteral(
                                                                 "C:/Users/tanaka/AppData/Local/Temp/tikkaro_extract"),
                                                             QStringLiteral("C:/Program Files/Tikkaro"),
                                                             QStringLiteral("C:/Program Files/Tikkaro/tikkaro.exe")}
                                     << QByteArray("chcp 65001 >nul\n"
                                                   "@echo off\n"
                                                   "timeout /t 2 /nobreak > nul\n"
                                                   "xcopy /y /e /i "
                                                   "\"C:\\Users\\tanaka\\AppData\\Local\\Temp\\tikkaro_extract\\*\" "
                                                   "\"C:\\Program Files\\Tikkaro\\\"\n"
                                                   "start \"\" \"C:\\Program Files\\Tikkaro\\tikkaro.exe\"\n"
                                                   "del %0\n");
        // A Japanese user name puts Japanese characters into the temporary folder, and the program
        // may be installed under a Japanese folder name: the script is UTF-8 and says so to cmd.exe
        // before its first path.
        QTest::newRow("Japanese user and installation folders")
            << update_script::Paths{QStringLiteral("C:\\Users\\田中太郎\\AppData\\Local\\Temp\\tikkaro_extract"),
                                    QStringLiteral("D:\\ツール\\タスク管理"),
                                    QStringLiteral("D:\\ツール\\タスク管理\\tikkaro.exe")}
            << QStringLiteral("chcp 65001 >nul\n"
                              "@echo off\n"
                              "timeout /t 2 /nobreak > nul\n"
                              "xcopy /y /e /i \"C:\\Users\\田中太郎\\AppData\\Local\\Temp\\tikkaro_extract\\*\" "
                              "\"D:\\ツール\\タスク管理\\\"\n"
                              "start \"\" \"D:\\ツール\\タスク管理\\tikkaro.exe\"\n"
                              "del %0\n")
                   .toUtf8();
    }

    void windowsBatchLines()
    {
        QFETCH(update_script::Paths, paths);
        QFETCH(QByteArray, script);
        // Compares bytes, so the UTF-8 encoding, the bare `\n` line ends and the order of the
        // commands are all part of the expectation.
        QCOMPARE(update_script::windowsBatch(paths), script);
    }

    void windowsBatchKeepsPercentSignsLiteral()
    {
        // cmd.exe expands %NAME% even inside quotes; doubled, the sign stands for itself.
        const update_script::Paths paths{QStringLiteral("C:\\Users\\50%off\\Temp\\tikkaro_extract"),
                                         QStringLiteral("C:\\Apps\\%PATH%"),
                                         QStringLiteral("C:\\Apps\\%PATH%\\tikkaro.exe")};
        const QByteArray script = update_script::windowsBatch(paths);
        QVERIFY(script.contains("\"C:\\Users\\50%%off\\Temp\\tikkaro_extract\\*\" \"C:\\Apps\\%%PATH%%\\\"\n"));
        QVERIFY(script.contains("start \"\" \"C:\\Apps\\%%PATH%%\\tikkaro.exe\"\n"));
        // Only signs that come from paths are doubled. The script's own `%0` must stay single,
        // since cmd.exe has to expand it to the script's path.
        QVERIFY(script.endsWith("del %0\n"));
    }

    // Neither character can be kept literal inside a quoted batch path. A double quote would close
    // the quoting, so that the `&` after it separates commands, and a line break would end the
    // command in the middle of the path.
    void windowsBatchRefusesQuotesAndLineBreaks_data()
    {
        QTest::addColumn<QString>("install");
        QTest::newRow("double quote") << "C:\\Apps\\a\" & calc & \"";
        QTest::newRow("line break") << "C:\\Apps\\a\r\ncalc";
    }

    void windowsBatchRefusesQuotesAndLineBreaks()
    {
        QFETCH(QString, install);
        // The extraction folder is harmless, so the exception can only stem from the installation
        // folder, whose text is also part of the program path.
        const update_script::Paths paths{
            QStringLiteral("C:\\Temp\\tikkaro_extract"), install, install + QStringLiteral("\\t.exe")};
        QVERIFY_THROWS_EXCEPTION(AppException, update_script::windowsBatch(paths));
    }

    // Each row holds characters that a shell would split, expand or drop if they were not quoted.
    // The single quotes matter most for a quoting that itself uses single quotes, as they would
    // end it early.
    void shellQuoteIsOneLiteralWord_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << "/opt/tikkaro/bin";
        QTest::newRow("spaces and glob") << "/home/a b/* ?";
        QTest::newRow("single quotes") << "/tmp/it's 'quoted'";
        QTest::newRow("expansions") << "/tmp/$HOME/$(id)/`id`/${x}";
        QTest::newRow("backslashes and double quotes") << "/tmp/a\\b\"c\\'";
        QTest::newRow("line break and tab") << "/tmp/a\nb\tc";
        QTest::newRow("leading dash") << "-rf";
        QTest::newRow("empty") << "";
        QTest::newRow("non-ASCII") << "/home/田中/アプリ";
    }

    void shellQuoteIsOneLiteralWord()
    {
        QFETCH(QString, text);
        QProcess shell;
        // printf repeats its format for each further argument, so the bars count the words: `a b`
        // passed unquoted would print `a|b|` instead of `a b|`. The closing bar also makes white
        // space at the end of the text visible.
        shell.start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"), QStringLiteral("printf '%s|' ") + update_script::shellQuote(text)});
        // Also false if the shell could not be started, so the exit code and output below belong
        // to a run that took place.
        QVERIFY(shell.waitForFinished());
        QCOMPARE(shell.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(shell.readAllStandardOutput()), text + QLatin1Char('|'));
    }
};

QTEST_GUILESS_MAIN(TestUpdateScript)
#include "test_update_script.moc"
