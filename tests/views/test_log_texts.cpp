// How the log screens write a log: the first output line a row shows, the run time badge, the
// start times and the subtitles.

#include "views/logs/log_texts.h"

#include <QTest>

// Checks the log_texts functions on values alone, with no window and no stored logs. Where there
// are many cases, a slot ending in _data fills a table, and Qt Test then calls the slot of the
// same name once for each row, which fetches the columns by name and compares one result. The time
// and label checks have no table and run once. Nothing is shared between slots, so they can run in
// any order. The expected strings are the exact text on screen, so a change of wording has to be
// made here too.
class TestLogTexts : public QObject
{
    Q_OBJECT

private slots:
    // Together the rows fix the rule: trim the whole text, take what stands before the first line
    // feed, drop a carriage return at its end and keep at most 50 UTF-16 units.
    void previews_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("preview");
        const QString fifty = QString(50, QLatin1Char('x'));
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("only white space") << QStringLiteral(" \n\t\r\n ") << QString();
        QTest::newRow("one line") << QStringLiteral("done") << QStringLiteral("done");
        QTest::newRow("first of several lines") << QStringLiteral("first\nsecond\nthird") << QStringLiteral("first");
        // Trimming has to come before the search for a line feed: untrimmed, this text starts with
        // one, and its first line would be empty.
        QTest::newRow("leading blank lines and spaces are trimmed")
            << QStringLiteral("\n\n   copied 3 files\nok") << QStringLiteral("copied 3 files");
        QTest::newRow("Windows line ends drop the carriage return")
            << QStringLiteral("C:\\> dir\r\n Volume in drive C\r\n") << QStringLiteral("C:\\> dir");
        QTest::newRow("a lone CR LF line after trimming") << QStringLiteral("only\r\n") << QStringLiteral("only");
        QTest::newRow("trailing white space of the whole text ends the line")
            << QStringLiteral("done  \n   ") << QStringLiteral("done");
        // Only the ends of the whole text are trimmed, not each line. Here the two spaces stand
        // before an inner line feed and so stay, while in the row above they belong to the
        // trailing white space and go.
        QTest::newRow("spaces before the line feed stay when more lines follow")
            << QStringLiteral("a b  \nnext") << QStringLiteral("a b  ");
        QTest::newRow("exactly 50 kept") << fifty << fifty;
        QTest::newRow("120 characters cut to 50") << QString(120, QLatin1Char('y')) << QString(50, QLatin1Char('y'));
        QTest::newRow("CR LF after 50 characters") << fifty + QStringLiteral("\r\nmore") << fifty;
        // The sentence is 14 units long, so 36 of the 60 added characters fit: 14 + 36 = 50. A
        // count in UTF-8 bytes would cut far earlier.
        QTest::newRow("Japanese counted by UTF-16 units")
            << QStringLiteral("バックアップが完了しました。") + QString(60, QChar(0x3042))
            << QStringLiteral("バックアップが完了しました。") + QString(36, QChar(0x3042));
        // A character outside the basic plane counts twice: the cut may split it, as counted.
        QTest::newRow("surrogate pairs count as two")
            << QString(49, QLatin1Char('z')) + QStringLiteral("😀😀") << QString(49, QLatin1Char('z')) + QChar(0xD83D);
    }

    void previews()
    {
        // QFETCH looks a column up by this name and type, so both must match the addColumn call in
        // the _data slot.
        QFETCH(QString, output);
        QFETCH(QString, preview);
        QCOMPARE(log_texts::preview(output), preview);
    }

    // Seconds keep at least one decimal and at most three, with trailing zeros dropped: 2000 gives
    // 2.0, 1500 gives 1.5 and 1234 gives 1.234.
    void durations_data()
    {
        QTest::addColumn<qint64>("milliseconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("2000") << qint64(2000) << QStringLiteral("2.0秒");
        QTest::newRow("1234") << qint64(1234) << QStringLiteral("1.234秒");
        QTest::newRow("50") << qint64(50) << QStringLiteral("0.05秒");
        QTest::newRow("0") << qint64(0) << QStringLiteral("0.0秒");
        QTest::newRow("1") << qint64(1) << QStringLiteral("0.001秒");
        QTest::newRow("1500") << qint64(1500) << QStringLiteral("1.5秒");
        // Long runs are not split into minutes or hours: 3723010 ms stays 3723.01 seconds.
        QTest::newRow("an hour and a bit") << qint64(3723010) << QStringLiteral("3723.01秒");
        // A clock set back during the run: the record's own difference, sign and all.
        QTest::newRow("-1500") << qint64(-1500) << QStringLiteral("-1.5秒");
        // The whole seconds of -50 ms are 0, which has no sign, so the minus must come from the
        // value itself and not from its seconds part.
        QTest::newRow("-50") << qint64(-50) << QStringLiteral("-0.05秒");
        QTest::newRow("-2000") << qint64(-2000) << QStringLiteral("-2.0秒");
    }

    void durations()
    {
        QFETCH(qint64, milliseconds);
        QFETCH(QString, text);
        QCOMPARE(log_texts::duration(milliseconds), text);
    }

    // The run time is the whole milliseconds between the record's times, cut towards zero.
    void durationOfARecord_data()
    {
        QTest::addColumn<qint64>("microseconds");
        QTest::addColumn<QString>("text");
        // 1234.999 ms is cut to 1234; rounding would show 1.235.
        QTest::newRow("1234.999 ms") << qint64(1234999) << QStringLiteral("1.234秒");
        // Towards zero, -1500.7 ms becomes -1500; rounding down would give -1501 and show -1.501.
        QTest::newRow("-1500.7 ms") << qint64(-1500700) << QStringLiteral("-1.5秒");
    }

    void durationOfARecord()
    {
        QFETCH(qint64, microseconds);
        QFETCH(QString, text);
        ExecutionLog::Fields f;
        f.startedAt = DateTime::fromLocal(2025, 3, 7, 9, 5, 0);
        // Both times have to be set, because the duration below is dereferenced without a check.
        // The finish may lie before the start, as in the second row.
        f.finishedAt = f.startedAt.addMicroseconds(microseconds);
        f.status = ExecutionStatus::success;
        QCOMPARE(log_texts::duration(*ExecutionLog(f).durationMilliseconds()), text);
    }

    void times()
    {
        // The fraction is almost a full second, yet each text below still ends in 00: seconds are
        // cut, not rounded up to 09:05:01.
        const DateTime time = DateTime::fromLocal(2025, 3, 7, 9, 5, 0, 999999);
        QCOMPARE(log_texts::shortStart(time), QStringLiteral("03-07 09:05:00"));
        QCOMPARE(log_texts::fullStart(time), QStringLiteral("2025-03-07 09:05:00"));
        QCOMPARE(log_texts::clockTime(time), QStringLiteral("09:05:00"));
        QCOMPARE(log_texts::shortStart(DateTime::fromLocal(2025, 12, 31, 23, 59, 59)),
                 QStringLiteral("12-31 23:59:59"));
    }

    void subtitles_data()
    {
        QTest::addColumn<int>("status");
        // A QVariant, so that an invalid one can stand for a log without an exit code.
        QTest::addColumn<QVariant>("exitCode");
        QTest::addColumn<QString>("stdoutText");
        QTest::addColumn<QString>("subtitle");
        // The dots follow the first line even when the preview cut nothing off it.
        QTest::newRow("success") << int(ExecutionStatus::success) << QVariant(qint64(0)) << QStringLiteral("ok\nmore")
                                 << QStringLiteral("終了コード: 0 | 出力: ok...");
        QTest::newRow("no exit code") << int(ExecutionStatus::failed) << QVariant() << QStringLiteral("boom")
                                      << QStringLiteral("終了コード: N/A | 出力: boom...");
        QTest::newRow("empty output still has the dots") << int(ExecutionStatus::timeout) << QVariant(qint64(-1))
                                                         << QString() << QStringLiteral("終了コード: -1 | 出力: ...");
        // 3221225477 does not fit a signed 32-bit integer, where it would turn into -1073741819,
        // so the code must stay 64 bits wide up to the text.
        QTest::newRow("a Windows status above 2^31")
            << int(ExecutionStatus::failed) << QVariant(qint64(3221225477)) << QStringLiteral("x")
            << QStringLiteral("終了コード: 3221225477 | 出力: x...");
        // While a task runs, neither the output nor the exit code is shown; the command passed in
        // takes their place.
        QTest::newRow("running shows the command")
            << int(ExecutionStatus::running) << QVariant() << QStringLiteral("ignored")
            << QStringLiteral("コマンド実行中: rsync -a src dst");
    }

    void subtitles()
    {
        QFETCH(int, status);
        QFETCH(QVariant, exitCode);
        QFETCH(QString, stdoutText);
        QFETCH(QString, subtitle);
        ExecutionLog::Fields f;
        f.status = static_cast<ExecutionStatus>(status);
        // An invalid QVariant converts to 0, so without this check the missing code would show as
        // 0 instead of N/A.
        if (exitCode.isValid()) {
            f.exitCode = exitCode.toLongLong();
        }
        f.stdoutText = stdoutText;
        QCOMPARE(log_texts::subtitle(ExecutionLog(f), QStringLiteral("rsync -a src dst")), subtitle);
    }

    void statusLabels()
    {
        QCOMPARE(log_texts::statusLabel(ExecutionStatus::success), QStringLiteral("SUCCESS"));
        QCOMPARE(log_texts::statusLabel(ExecutionStatus::failed), QStringLiteral("FAILED"));
        QCOMPARE(log_texts::statusLabel(ExecutionStatus::timeout), QStringLiteral("TIMEOUT"));
        QCOMPARE(log_texts::statusLabel(ExecutionStatus::running), QStringLiteral("RUNNING"));
        QCOMPARE(log_texts::statusLabel(ExecutionStatus::skipped), QStringLiteral("SKIPPED"));
    }
};

// The guiless main creates only a QCoreApplication, which is enough for functions that return
// strings. The moc include below is needed because the Q_OBJECT class is defined in this source
// file.
QTEST_GUILESS_MAIN(TestLogTexts)
#include "test_log_texts.moc"
