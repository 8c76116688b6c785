/*
 * Checks how command lines for Windows are put together, by comparing strings and without starting
 * a process. Two conventions are kept apart: quoteArgument and join escape text for programs that
 * split their command line like the C runtime, while interpreterCommandLine wraps a command for
 * cmd.exe and leaves its inside as it is.
 */
#include "utils/windows_command_line.h"

#include <QTest>

class TestWindowsCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void quoteArgument_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("expected");
        // Expected forms read back unchanged by the Microsoft C runtime (CommandLineToArgvW).
        QTest::newRow("plain") << QStringLiteral("/c") << QStringLiteral("/c");
        // Without the pair of quotes an empty argument would vanish from the command line and the
        // later ones would move up.
        QTest::newRow("empty") << QString() << QStringLiteral("\"\"");
        QTest::newRow("space") << QStringLiteral("echo hi") << QStringLiteral("\"echo hi\"");
        QTest::newRow("tab") << QStringLiteral("a\tb") << QStringLiteral("\"a\tb\"");
        QTest::newRow("quote") << QStringLiteral("say\"hi") << QStringLiteral("\"say\\\"hi\"");
        // Backslashes in front of a quote are doubled and one more escapes the quote itself, so
        // two become five.
        QTest::newRow("backslashes before a quote")
            << QStringLiteral("a\\\\\"b") << QStringLiteral("\"a\\\\\\\\\\\"b\"");
        QTest::newRow("backslashes elsewhere stay single")
            << QStringLiteral("C:\\Program Files\\x") << QStringLiteral("\"C:\\Program Files\\x\"");
        // The closing quote follows these backslashes, so they count as standing before a quote:
        // two become four. Left at two, they would be read as one.
        QTest::newRow("trailing backslashes doubled when quoted")
            << QStringLiteral("C:\\my dir\\\\") << QStringLiteral("\"C:\\my dir\\\\\\\\\"");
        // Nothing here calls for quotes, so no closing quote follows and the backslash needs no
        // doubling.
        QTest::newRow("trailing backslash unquoted stays")
            << QStringLiteral("C:\\dir\\") << QStringLiteral("C:\\dir\\");
        QTest::newRow("only a quote") << QStringLiteral("\"") << QStringLiteral("\"\\\"\"");
    }

    void quoteArgument()
    {
        QFETCH(QString, argument);
        QFETCH(QString, expected);
        QCOMPARE(windows_command_line::quoteArgument(argument), expected);
    }

    void joinsQuotedArguments()
    {
        QCOMPARE(windows_command_line::join({QStringLiteral("a b"), QString(), QStringLiteral("c")}),
                 QStringLiteral("\"a b\" \"\" c"));
    }

    void interpreterCommandLine_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("expected");
        const QString prefix = QStringLiteral("C:\\Windows\\System32\\cmd.exe /c ");
        // cmd.exe strips the outer pair and reads the rest literally, so the user's quotes and
        // backslashes must reach it as written.
        QTest::newRow("simple") << QStringLiteral("echo hi") << prefix + QStringLiteral("\"echo hi\"");
        QTest::newRow("quoted program path") << QStringLiteral("\"C:\\Program Files\\t.exe\" \"a b\"")
                                             << prefix + QStringLiteral("\"\"C:\\Program Files\\t.exe\" \"a b\"\"");
        // Unlike in quoteArgument, the backslash before the closing quote stays single, because
        // cmd.exe does not treat it as an escape.
        QTest::newRow("trailing backslash")
            << QStringLiteral("dir C:\\x\\") << prefix + QStringLiteral("\"dir C:\\x\\\"");
    }

    void interpreterCommandLine()
    {
        QFETCH(QString, command);
        QFETCH(QString, expected);
        QCOMPARE(
            windows_command_line::interpreterCommandLine(QStringLiteral("C:\\Windows\\System32\\cmd.exe"), command),
            expected);
    }

    // The interpreter's path is quoted only when it needs to be, as here for its space. The
    // command gets its outer pair even when it is a single word.
    void interpreterPathWithSpacesIsQuoted()
    {
        QCOMPARE(
            windows_command_line::interpreterCommandLine(QStringLiteral("D:\\My Win\\cmd.exe"), QStringLiteral("ver")),
            QStringLiteral("\"D:\\My Win\\cmd.exe\" /c \"ver\""));
    }
};

QTEST_GUILESS_MAIN(TestWindowsCommandLine)
#include "test_windows_command_line.moc"
