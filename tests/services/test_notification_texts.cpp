/*
 * Checks the exact wording that NotificationService builds from a task and its execution log: the
 * title and body pair, and the Slack message. Each table row carries a Case, which makeTask and
 * makeLog turn into the two domain objects, and the finished strings are compared whole, so one
 * changed space or newline fails a row. Qt Test runs a slot ending in _data before its namesake to
 * fill the table, then calls the namesake once per row. Fixed names and commands in the builders
 * reappear inside the expected strings, so both sides must change together.
 */
#include "services/notify/notification_service.h"

#include <QTest>

#include "support/isolated_environment.h"

namespace {

// Options for the text tables: a task's custom texts and a log's status, code and output.
struct Case
{
    // With these defaults a plain Case() is a successful run with exit code 0, no output and no
    // custom texts, the baseline several rows rely on.
    ExecutionStatus status = ExecutionStatus::success;
    std::optional<int> exitCode = 0;
    QString stdoutText;
    QString stderrText;
    std::optional<QString> customTitle;
    std::optional<QString> customBody;
};

// The exit code has no default here, so a row must pass std::nullopt to describe a run that ended
// without one.
Case outcome(ExecutionStatus status,
             std::optional<int> exitCode,
             const QString& stdoutText = QString(),
             const QString& stderrText = QString())
{
    Case c;
    c.status = status;
    c.exitCode = exitCode;
    c.stdoutText = stdoutText;
    c.stderrText = stderrText;
    return c;
}

// Takes its Case by value and returns the changed copy, so it can wrap Case() or outcome(...)
// inside a row.
Case withCustom(Case c, std::optional<QString> title, std::optional<QString> body)
{
    c.customTitle = std::move(title);
    c.customBody = std::move(body);
    return c;
}

Task makeTask(const Case& c)
{
    Task::Fields f;
    f.id = QStringLiteral("task-1");
    // This name is repeated in the expected titles and in the Slack rows; the command below is
    // repeated in kSlackHead.
    f.name = QStringLiteral("バックアップ");
    f.command = QStringLiteral("echo hi");
    f.customNotificationTitle = c.customTitle;
    f.customNotificationBody = c.customBody;
    return Task(std::move(f));
}

ExecutionLog makeLog(const Case& c)
{
    ExecutionLog::Fields f;
    f.id = QStringLiteral("log-1");
    f.taskId = QStringLiteral("task-1");
    f.startedAt = DateTime::fromLocal(2025, 3, 1, 9, 30);
    // The log always spans 2 seconds, yet rows expect 12.3s or 0.0s in the body: the displayed
    // time must come from the duration argument, not from these timestamps.
    f.finishedAt = f.startedAt.addMilliseconds(2000);
    f.exitCode = c.exitCode;
    f.stdoutText = c.stdoutText;
    f.stderrText = c.stderrText;
    f.status = c.status;
    return ExecutionLog(std::move(f));
}

// The leading space is part of the mark, which follows the last kept character directly.
const QString kCut = QStringLiteral(" ... (省略)");
// Starts with the backtick that closes the one opened by name in slackText_data, so the two only
// make sense joined.
const QString kSlackHead = QStringLiteral("` が完了しました\nコマンド:\n```\necho hi\n```");

} // namespace

// Lets Case be stored in a test table column. The macro specializes a Qt template, so it stands at
// global scope, after the complete type.
Q_DECLARE_METATYPE(Case)

class TestNotificationTexts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { useIsolatedTestEnvironment(); }

    void titleAndBody_data()
    {
        // Values in each row must follow this column order, and the names must match the QFETCH
        // calls in titleAndBody.
        QTest::addColumn<Case>("input");
        QTest::addColumn<double>("duration");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");

        const QString ok = QStringLiteral("✅ バックアップ 完了");
        const QString failed = QStringLiteral("❌ バックアップ 失敗");
        const QString a500 = QStringLiteral("a").repeated(500);

        QTest::newRow("success") << Case() << 2.0 << ok << QStringLiteral("実行時間: 2.0s");
        QTest::newRow("duration rounds to one decimal") << Case() << 12.345 << ok << QStringLiteral("実行時間: 12.3s");
        // 12.25 is exact in binary, so this is a true tie: rounding half to even would give 12.2,
        // while the expected text is 12.3.
        QTest::newRow("half rounds up") << Case() << 12.25 << ok << QStringLiteral("実行時間: 12.3s");
        QTest::newRow("no duration") << Case() << 0.0 << ok << QStringLiteral("実行時間: 0.0s");
        QTest::newRow("timeout") << outcome(ExecutionStatus::timeout, std::nullopt) << 5.0
                                 << QStringLiteral("⏳ バックアップ タイムアウト")
                                 << QStringLiteral("実行時間が制限を超過しました");
        QTest::newRow("failed with code")
            << outcome(ExecutionStatus::failed, 2) << 1.0 << failed << QStringLiteral("終了コード: 2");
        QTest::newRow("failed without code")
            << outcome(ExecutionStatus::failed, std::nullopt) << 1.0 << failed << QStringLiteral("終了コード: 不明");
        // Skipped has no mark of its own and shares the failure title; a missing exit code reads
        // 不明.
        QTest::newRow("skipped reads as failure")
            << outcome(ExecutionStatus::skipped, std::nullopt) << 0.0 << failed << QStringLiteral("終了コード: 不明");
        QTest::newRow("custom texts appended as they are")
            << withCustom(Case(), QStringLiteral("{name} 夜間"), QStringLiteral("詳細\n二行目")) << 2.0
            << QStringLiteral("✅ バックアップ 完了 - {name} 夜間") << QStringLiteral("実行時間: 2.0s\n詳細\n二行目");
        // QString() gives an optional that holds an empty string, unlike std::nullopt. Neither the
        // " - " separator nor an extra newline may appear.
        QTest::newRow("empty custom texts add nothing")
            << withCustom(outcome(ExecutionStatus::success, 0), QString(), QString()) << 2.0 << ok
            << QStringLiteral("実行時間: 2.0s");
        // The output's own trailing newline is kept, and the absent custom title leaves the title
        // bare.
        QTest::newRow("output after the custom body")
            << withCustom(outcome(ExecutionStatus::success, 0, QStringLiteral("hello\n")),
                          std::nullopt,
                          QStringLiteral("詳細"))
            << 2.0 << ok << QStringLiteral("実行時間: 2.0s\n詳細\n[実行結果]\nhello\n");
        QTest::newRow("stderr when stdout is empty")
            << outcome(ExecutionStatus::failed, 1, QString(), QStringLiteral("boom")) << 1.0 << failed
            << QStringLiteral("終了コード: 1\n[実行結果]\nboom");
        QTest::newRow("stdout wins over stderr")
            << outcome(ExecutionStatus::failed, 1, QStringLiteral("out"), QStringLiteral("err")) << 1.0 << failed
            << QStringLiteral("終了コード: 1\n[実行結果]\nout");
        QTest::newRow("500 units are kept whole") << outcome(ExecutionStatus::success, 0, a500) << 2.0 << ok
                                                  << QStringLiteral("実行時間: 2.0s\n[実行結果]\n") + a500;
        // One unit over the limit: the final b is dropped and kCut takes its place, so the result
        // is longer than the uncut text of 500.
        QTest::newRow("501 units are cut") << outcome(ExecutionStatus::success, 0, a500 + QStringLiteral("b")) << 2.0
                                           << ok << QStringLiteral("実行時間: 2.0s\n[実行結果]\n") + a500 + kCut;
        QTest::newRow("700 units of stderr")
            << outcome(ExecutionStatus::failed, 1, QString(), QStringLiteral("e").repeated(700)) << 1.0 << failed
            << QStringLiteral("終了コード: 1\n[実行結果]\n") + QStringLiteral("e").repeated(500) + kCut;
        // 300 characters outside the BMP are 600 UTF-16 units: cut after 250 of them.
        QTest::newRow("length in UTF-16 units")
            << outcome(ExecutionStatus::success, 0, QStringLiteral("😀").repeated(300)) << 2.0 << ok
            << QStringLiteral("実行時間: 2.0s\n[実行結果]\n") + QStringLiteral("😀").repeated(250) + kCut;
    }

    void titleAndBody()
    {
        QFETCH(Case, input);
        QFETCH(double, duration);
        QFETCH(QString, title);
        QFETCH(QString, body);

        const NotificationService::TitleAndBody text =
            NotificationService::buildTitleAndBody(makeTask(input), makeLog(input), duration);
        // QCOMPARE returns from the slot on failure, so the body is not compared when the title is
        // wrong.
        QCOMPARE(text.title, title);
        QCOMPARE(text.body, body);
    }

    void slackText_data()
    {
        QTest::addColumn<Case>("input");
        QTest::addColumn<QString>("text");

        // Only the opening backtick is here; kSlackHead supplies the closing one.
        const QString name = QStringLiteral("`バックアップ");
        QTest::newRow("success") << Case() << QStringLiteral("✅ *Tikkaro* — ") + name + kSlackHead;
        // The wording does not change with the status, only the mark.
        QTest::newRow("timeout") << outcome(ExecutionStatus::timeout, std::nullopt)
                                 << QStringLiteral("⏳ *Tikkaro* — ") + name + kSlackHead;
        QTest::newRow("failed") << outcome(ExecutionStatus::failed, 1)
                                << QStringLiteral("❌ *Tikkaro* — ") + name + kSlackHead;
        QTest::newRow("running") << outcome(ExecutionStatus::running, std::nullopt)
                                 << QStringLiteral("❌ *Tikkaro* — ") + name + kSlackHead;
        // The custom title becomes a bold line and the output gets its own code fence. Unlike the
        // body text, no duration or exit code is shown.
        QTest::newRow("custom texts and output")
            << withCustom(outcome(ExecutionStatus::success, 0, QStringLiteral("hello")),
                          QStringLiteral("夜間"),
                          QStringLiteral("詳細"))
            << QStringLiteral("✅ *Tikkaro* — ") + name + kSlackHead +
                   QStringLiteral("\n*夜間*\n詳細\n*実行結果:*\n```\nhello\n```");
        // The limit of 500 applies here too, and the cut mark stays inside the fence, which must
        // still be closed.
        QTest::newRow("700 units of stderr")
            << outcome(ExecutionStatus::failed, 1, QString(), QStringLiteral("e").repeated(700))
            << QStringLiteral("❌ *Tikkaro* — ") + name + kSlackHead + QStringLiteral("\n*実行結果:*\n```\n") +
                   QStringLiteral("e").repeated(500) + kCut + QStringLiteral("\n```");
    }

    void slackText()
    {
        QFETCH(Case, input);
        QFETCH(QString, text);
        QCOMPARE(NotificationService::buildSlackText(makeTask(input), makeLog(input)), text);
    }
};

// Runs the tests without a GUI application object. The .moc include below is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestNotificationTexts)
#include "test_notification_texts.moc"
