// The rows of the history's diff tables: read back from commit subjects where nothing better is
// at hand, and worked out from the task file's two versions in a real repository everywhere else
// (names with "(", values with quotes, long descriptions, switches, rollbacks, the first commit).

#include "models/task.h"
#include "providers/task_history_provider.h"
#include "providers/task_provider.h"
#include "utils/commit_diff.h"
#include "utils/task_diff.h"

#include <QTest>

#include "support/app_state_fixture.h"
#include "support/isolated_environment.h"
#include "support/wait_for_task.h"

using Rows = QList<DiffRowData>;
Q_DECLARE_METATYPE(Rows)

namespace {

Task changed(const Task& task, const std::function<void(Task::Fields&)>& change)
{
    auto fields = task.fields();
    change(fields);
    return Task(fields);
}

DiffRowData row(const QString& label, const QString& oldValue, const QString& newValue)
{
    return {label, oldValue, newValue};
}

} // namespace

class TestCommitDiff : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { useIsolatedTestEnvironment(); }

    void subjectRows_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<Rows>("rows");

        QTest::newRow("edit")
            << QStringLiteral(
                   "Auto-commit: タスク \"a\" の設定更新 (名前: \"a\" -> \"b\", コマンド: \"ls\" -> \"ls -l\")")
            << QStringLiteral("タスク \"a\" の設定更新")
            << Rows{row(QStringLiteral("名前"), QStringLiteral("a"), QStringLiteral("b")),
                    row(QStringLiteral("コマンド"), QStringLiteral("ls"), QStringLiteral("ls -l"))};
        QTest::newRow("empty old value")
            << QStringLiteral("Auto-commit: タスク \"a\" の設定更新 (作業ディレクトリ: \"\" -> \"/tmp\")")
            << QStringLiteral("タスク \"a\" の設定更新")
            << Rows{row(QStringLiteral("作業ディレクトリ"), QString(), QStringLiteral("/tmp"))};
        QTest::newRow("toggle") << QStringLiteral("Auto-commit: タスク \"a\" の有効状態切り替え (true)")
                                << QStringLiteral("タスク \"a\" の有効状態切り替え")
                                << Rows{row(QString(), QStringLiteral("true"), QString())};
        // The subject alone cannot tell: the split moves to the name's "(", and the rest of the
        // name becomes part of the description (what the file versions mend).
        QTest::newRow("name with (") << QStringLiteral("Auto-commit: タスク \"x (y\" の有効状態切り替え (false)")
                                     << QStringLiteral("タスク \"x")
                                     << Rows{
                                            row(QString(), QStringLiteral("y\" の有効状態切り替え (false"), QString())};
        // A quote inside the new value ends it early; the rest of that value is lost.
        QTest::newRow("quotes in a value")
            << QStringLiteral("Auto-commit: タスク \"a\" の設定更新 (コマンド: \"echo \"hi\"\" -> \"echo \"bye\"\")")
            << QStringLiteral("タスク \"a\" の設定更新")
            << Rows{row(QStringLiteral("コマンド"), QStringLiteral("echo \"hi\""), QStringLiteral("echo "))};
        // Cut at 300 characters: the entries before the cut show, the cut one does not.
        QTest::newRow("cut description")
            << QStringLiteral("Auto-commit: タスク \"a\" の設定更新 (名前: \"a\" -> \"b\", コマンド: \"") +
                   QString(250, QLatin1Char('x')) + QStringLiteral("...)")
            << QStringLiteral("タスク \"a\" の設定更新")
            << Rows{row(QStringLiteral("名前"), QStringLiteral("a"), QStringLiteral("b"))};
        QTest::newRow("unquoted pairs") << QStringLiteral("X (ラベル: \"1\" -> 2, 単独, 項目: 値)")
                                        << QStringLiteral("X")
                                        << Rows{row(QStringLiteral("ラベル"), QStringLiteral("1"), QStringLiteral("2")),
                                                row(QString(), QStringLiteral("単独"), QString()),
                                                row(QStringLiteral("項目"), QStringLiteral("値"), QString())};
        QTest::newRow("first commit") << QStringLiteral("Initial commit") << QStringLiteral("Initial commit") << Rows{};
        QTest::newRow("created") << QStringLiteral("Auto-commit: タスク \"a\" の新規追加")
                                 << QStringLiteral("タスク \"a\" の新規追加") << Rows{};
        QTest::newRow("rollback") << QStringLiteral("Auto-commit: Rollback tasks/t1.json to 0123abcd")
                                  << QStringLiteral("Rollback tasks/t1.json to 0123abcd") << Rows{};
        QTest::newRow("empty parentheses")
            << QStringLiteral("Auto-commit: 何か ()") << QStringLiteral("何か ()") << Rows{};
        QTest::newRow("parenthesis not at the end") << QStringLiteral("a (b) c") << QStringLiteral("a (b) c") << Rows{};
    }

    void subjectRows()
    {
        QFETCH(QString, subject);
        QFETCH(QString, heading);
        QFETCH(Rows, rows);
        const CommitDiff diff = parseCommitSubject(subject);
        QCOMPARE(diff.heading, heading);
        QCOMPARE(diff.rows, rows);
        // Without both versions of the file the subject is all there is.
        QCOMPARE(commitDiff(subject, std::nullopt, QByteArrayLiteral("{}")), diff);
        QCOMPARE(commitDiff(subject, QByteArrayLiteral("not json"), QByteArrayLiteral("not json")), diff);
    }

    // Every kind of commit of a task, made by the application state in a real repository, then
    // read back a page at a time with both versions of the file at each commit.
    void rowsFromTheFileVersions()
    {
        LoadedAppState f;
        QVERIFY(f.state.history.isAvailable());
        TaskProvider& tasks = f.state.tasks;
        const Task original = LoadedAppState::cronTask(QStringLiteral("t1"), QStringLiteral("echo \"hi\""));
        waitForTask(tasks.createTask(original));
        const Task edited = changed(original, [](Task::Fields& fields) {
            fields.name = QStringLiteral("バックアップ (毎日)");
            fields.command = QStringLiteral("echo \"hi, there\" -> done");
            fields.workingDir = QStringLiteral("/tmp");
            fields.tags = {QStringLiteral("a"), QStringLiteral("b")};
            fields.slackWebhookUrl = QStringLiteral("https://hooks.example/secret-token");
        });
        waitForTask(tasks.updateTask(edited));
        waitForTask(tasks.toggleTaskEnabled(original.id(), false));
        const QString longCommand = QString(400, QLatin1Char('z'));
        waitForTask(tasks.updateTask(
            changed(tasks.task(original.id()).value(), [&](Task::Fields& fields) { fields.command = longCommand; })));
        QList<GitHistoryItem> history = waitForTask(f.state.history.getTaskHistory(original.id()));
        QCOMPARE(history.size(), 4);
        waitForTask(tasks.rollbackTask(original.id(), history[3].hash()));

        history = waitForTask(f.state.history.getTaskHistory(original.id()));
        QCOMPARE(history.size(), 5);
        // Pages of the same list.
        const QList<GitHistoryItem> first = waitForTask(f.state.history.getTaskHistory(original.id(), 0, 2));
        const QList<GitHistoryItem> rest = waitForTask(f.state.history.getTaskHistory(original.id(), 2, 10));
        QCOMPARE(first + rest, history);
        QVERIFY(waitForTask(f.state.history.getTaskHistory(original.id(), 5, 10)).isEmpty());

        QStringList hashes;
        for (const GitHistoryItem& item : history) {
            hashes << item.hash();
        }
        const QList<GitService::FileVersions> versions =
            waitForTask(f.state.history.getTaskFileVersions(original.id(), hashes));
        QCOMPARE(versions.size(), 5);
        QList<CommitDiff> diffs;
        for (int i = 0; i < 5; ++i) {
            diffs << commitDiff(history[i].message(), versions[i].atCommit, versions[i].atParent);
        }

        // The rollback: what it changed back, in full.
        QVERIFY(history[0].message().startsWith(QStringLiteral("Auto-commit: Rollback tasks/t1.json to ")));
        QCOMPARE(diffs[0].heading, history[0].message().mid(13));
        QCOMPARE(diffs[0].rows.size(), 6);
        QCOMPARE(diffs[0].rows[0], row(QStringLiteral("名前"), edited.name(), original.name()));
        QCOMPARE(diffs[0].rows[1], row(QStringLiteral("コマンド"), longCommand, original.command()));
        QCOMPARE(diffs[0].rows[3], row(QStringLiteral("有効状態"), QStringLiteral("false"), QStringLiteral("true")));

        // The long edit: its subject was cut, the rows are whole.
        QVERIFY(history[1].message().endsWith(QStringLiteral("...)")));
        QCOMPARE(diffs[1].heading, QStringLiteral("タスク \"バックアップ (毎日)\" の設定更新"));
        QCOMPARE(diffs[1].rows, Rows{row(QStringLiteral("コマンド"), edited.command(), longCommand)});

        // The switch: a name with "(" no longer moves the split, and the row says what changed.
        QCOMPARE(diffs[2].heading, QStringLiteral("タスク \"バックアップ (毎日)\" の有効状態切り替え"));
        QCOMPARE(diffs[2].rows, Rows{row(QStringLiteral("有効状態"), QStringLiteral("true"), QStringLiteral("false"))});

        // The edit: quotes, "->" and ", " inside values stay whole; the webhook stays masked.
        QCOMPARE(diffs[3].heading, QStringLiteral("タスク \"バックアップ (毎日)\" の設定更新"));
        QCOMPARE(diffs[3].rows,
                 (Rows{row(QStringLiteral("名前"), original.name(), edited.name()),
                       row(QStringLiteral("コマンド"), QStringLiteral("echo \"hi\""), edited.command()),
                       row(QStringLiteral("作業ディレクトリ"), QString(), QStringLiteral("/tmp")),
                       row(QStringLiteral("Slack Webhook"), QString(), kMaskedSecret.toString()),
                       row(QStringLiteral("タグ"), QString(), QStringLiteral("a, b"))}));
        for (const CommitDiff& diff : diffs) {
            for (const DiffRowData& r : diff.rows) {
                QVERIFY(!r.newValue.contains(QStringLiteral("secret-token")));
                QVERIFY(!r.oldValue.contains(QStringLiteral("secret-token")));
            }
        }

        // The task's first commit has no earlier version of the file: the subject is used.
        QVERIFY(!versions[4].atParent.has_value());
        QVERIFY(versions[4].atCommit.has_value());
        QCOMPARE(diffs[4], parseCommitSubject(history[4].message()));
        QCOMPARE(diffs[4].rows, Rows{});

        // Names that are not commits ask for nothing else.
        const QList<GitService::FileVersions> odd = waitForTask(
            f.state.history.getTaskFileVersions(original.id(), {QStringLiteral("HEAD"), QStringLiteral("--all")}));
        QCOMPARE(odd.size(), 2);
        QVERIFY(!odd[0].atCommit && !odd[0].atParent && !odd[1].atCommit && !odd[1].atParent);
    }
};

QTEST_GUILESS_MAIN(TestCommitDiff)
#include "test_commit_diff.moc"
