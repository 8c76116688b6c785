/*
 * Pins down the text that describes how two task records differ, and the commit messages that
 * carry this text. Most tests start both sides from one fully filled record, change a field or two
 * through small edits, and compare the resulting line as a whole, so an unexpected extra entry
 * fails as surely as a missing one. Separate tests cover what must stay out of that line, how it
 * is shortened at 300 UTF-16 units, how dependency lists are compared and how notification methods
 * are worded.
 */
#include "utils/task_diff.h"

#include <QTest>

#include <functional>

#include "support/isolated_environment.h"

using namespace Qt::StringLiterals;

namespace {

using Edit = std::function<void(Task::Fields&)>;

// Every field away from its default, so that each one can change in either direction.
Task::Fields baseFields()
{
    Task::Fields f;
    f.id = u"t1"_s;
    f.name = u"A"_s;
    f.command = u"echo hi"_s;
    f.workingDir = u"/srv"_s;
    f.scheduleType = ScheduleType::cron;
    f.cronExpression = u"0 * * * *"_s;
    // A whole second, so that the expected text ends in ".000" and adding a single microsecond in
    // "run at moved" is the only thing that lengthens the fraction.
    f.runAt = DateTime::fromLocal(2025, 3, 1, 9);
    f.enabled = true;
    f.notifyMethod = NotifyMethod::system;
    // The three webhook addresses and the token each hold a distinct word, such as "slack-secret",
    // that secretsNeverAppear searches for. Renaming one here without changing the list there
    // would leave that search with nothing to find.
    f.slackWebhookUrl = u"https://hooks.slack.test/services/T0/B0/slack-secret"_s;
    f.discordWebhookUrl = u"https://discord.test/api/webhooks/1/discord-secret"_s;
    f.lineNotifyToken = u"line-secret-token"_s;
    f.customWebhookUrl = u"https://hook.test/custom-secret"_s;
    f.customNotificationTitle = u"title"_s;
    f.customNotificationBody = u"body"_s;
    f.createdAt = DateTime::fromLocal(2025, 1, 1);
    f.updatedAt = f.createdAt;
    f.tags = QStringList{u"a"_s, u"b"_s};
    f.retryCount = 0;
    f.retryInterval = 60;
    // Both values start with Y2lwaGVy, so one search for that prefix in secretsNeverAppear covers
    // them both.
    f.encryptedEnv = EnvMap{{u"A"_s, u"Y2lwaGVyLWE="_s}, {u"B"_s, u"Y2lwaGVyLWI="_s}};
    f.dependencies = {TaskDependency(u"p1"_s, DependencyRule::success)};
    f.runTarget = RunTarget::local;
    return f;
}

// Builds a task from a fresh base record on each call, so an edit made for one row cannot reach
// another. The edit works on the plain fields and the task is constructed only afterwards, from
// the finished set.
Task edited(const Edit& edit)
{
    Task::Fields f = baseFields();
    edit(f);
    return Task(f);
}

// Streams the values in the order in which description_data declares its columns: old, new, text.
// Qt Test matches them by position and checks their types at run time, so a new column needs a
// value here too.
void addRow(const char* name, const Edit& editOld, const Edit& editNew, const QString& description)
{
    QTest::newRow(name) << edited(editOld) << edited(editNew) << description;
}

// Has to be a real function that does nothing: edited() calls whatever it is given, and calling an
// empty std::function throws.
const Edit kUnchanged = [](Task::Fields&) {
};

// The length in UTF-16 code units of a description that changes only the name from "a" to
// `newName`: label, quotes and arrow take 12, the old name 1.
QString newNameForLength(qsizetype length)
{
    // For 300 this gives 287 letters: 12 + 1 + 287 = 300. Lengths below 13 cannot be reached, as
    // the fixed part alone takes that many.
    return QString(length - 13, QLatin1Char('b'));
}

} // namespace

// Lets tasks travel through the test table as column values. The macro specialises a Qt template,
// so it must stand outside the unnamed namespace and before the first use as a column type.
Q_DECLARE_METATYPE(Task)

class TestTaskDiff : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once, before the first test function and its data.
    void initTestCase() { useIsolatedTestEnvironment(); }

    // Rows for description(), which Qt Test finds by the "_data" suffix and runs once per row.
    // They follow the record's field order; each entry reads label, old value, new value.
    void description_data()
    {
        QTest::addColumn<Task>("oldTask");
        QTest::addColumn<Task>("newTask");
        QTest::addColumn<QString>("description");

        // The expected QString() is null, but Qt compares null and empty strings as equal, so the
        // row asks only for no text.
        addRow("nothing changed", kUnchanged, kUnchanged, QString());
        addRow(
            "name", kUnchanged, [](auto& f) { f.name = u"B"_s; }, u"名前: \"A\" -> \"B\""_s);
        // Quotes inside a value are not escaped: the expected text really ends in two quotes, one
        // from the command and one closing the entry.
        addRow(
            "command",
            kUnchanged,
            [](auto& f) { f.command = u"echo \"bye\""_s; },
            u"コマンド: \"echo hi\" -> \"echo \"bye\"\""_s);
        // An absent optional and one holding an empty string are different values, though both
        // print as "". The entry therefore appears with two sides that look alike.
        addRow(
            "working dir absent to empty",
            [](auto& f) { f.workingDir.reset(); },
            [](auto& f) { f.workingDir = QString(); },
            u"作業ディレクトリ: \"\" -> \"\""_s);
        addRow(
            "working dir removed",
            kUnchanged,
            [](auto& f) { f.workingDir.reset(); },
            u"作業ディレクトリ: \"/srv\" -> \"\""_s);
        // The schedule type is printed by its plain identifier, unlike the notification method
        // further down, which is printed by its Japanese label.
        addRow(
            "schedule type",
            kUnchanged,
            [](auto& f) { f.scheduleType = ScheduleType::once; },
            u"スケジュールタイプ: \"cron\" -> \"once\""_s);
        addRow(
            "cron expression",
            [](auto& f) { f.cronExpression.reset(); },
            kUnchanged,
            u"Cron式: \"\" -> \"0 * * * *\""_s);
        addRow(
            "run at set",
            [](auto& f) { f.runAt.reset(); },
            kUnchanged,
            u"実行日時: \"\" -> \"2025-03-01T09:00:00.000\""_s);
        // Times are compared to the microsecond. The text has three decimals while the rest is
        // zero and six once it is not, so even this smallest step can be seen in the entry.
        addRow(
            "run at moved",
            kUnchanged,
            [](auto& f) { f.runAt = f.runAt->addMicroseconds(1); },
            u"実行日時: \"2025-03-01T09:00:00.000\" -> \"2025-03-01T09:00:00.000001\""_s);
        // The text has no fraction and no zone, yet it parses to the same local 09:00 as the base
        // value. What counts is the instant, so no entry may appear.
        addRow(
            "run at read back as the same instant",
            kUnchanged,
            [](auto& f) { f.runAt = DateTime::parse(u"2025-03-01T09:00:00"_s); },
            QString());
        addRow(
            "enabled", kUnchanged, [](auto& f) { f.enabled = false; }, u"有効状態: \"true\" -> \"false\""_s);
        addRow(
            "notify method",
            kUnchanged,
            [](auto& f) { f.notifyMethod = NotifyMethod::bothLine; },
            u"通知方法: \"システム通知のみ\" -> \"システム通知 + LINE\""_s);
        // An absent secret prints as "" and a present one as the mask, so the entry still tells
        // adding from removing without showing the value.
        addRow(
            "slack webhook added",
            [](auto& f) { f.slackWebhookUrl.reset(); },
            kUnchanged,
            u"Slack Webhook: \"\" -> \"********\""_s);
        // The real values are compared and only the output is masked. Comparing masked texts would
        // find both sides equal and lose this change.
        addRow(
            "discord webhook replaced",
            kUnchanged,
            [](auto& f) { f.discordWebhookUrl = u"https://discord.test/api/webhooks/2/other"_s; },
            u"Discord Webhook: \"********\" -> \"********\""_s);
        // A secret that is present but empty prints as "", not as the mask, so clearing a token
        // does not look like replacing it.
        addRow(
            "line token cleared",
            kUnchanged,
            [](auto& f) { f.lineNotifyToken = QString(); },
            u"LINEトークン: \"********\" -> \"\""_s);
        // The absent-to-empty rule of the working directory holds for secrets as well: the two
        // sides differ, and neither gets a mask.
        addRow(
            "custom webhook absent to empty",
            [](auto& f) { f.customWebhookUrl.reset(); },
            [](auto& f) { f.customWebhookUrl = QString(); },
            u"カスタムWebhook: \"\" -> \"\""_s);
        addRow(
            "notification title",
            kUnchanged,
            [](auto& f) { f.customNotificationTitle.reset(); },
            u"カスタム通知タイトル: \"title\" -> \"\""_s);
        addRow(
            "notification body",
            kUnchanged,
            [](auto& f) { f.customNotificationBody = u"本文"_s; },
            u"カスタム通知本文: \"body\" -> \"本文\""_s);
        addRow(
            "retry count", kUnchanged, [](auto& f) { f.retryCount = 3; }, u"リトライ回数: \"0\" -> \"3\""_s);
        addRow(
            "retry interval", kUnchanged, [](auto& f) { f.retryInterval = 120; }, u"リトライ間隔: \"60\" -> \"120\""_s);
        // Tags are compared as an ordered list, so the same two tags in another order are a
        // change.
        addRow(
            "tags reordered",
            kUnchanged,
            [](auto& f) {
                f.tags = QStringList{u"b"_s, u"a"_s};
            },
            u"タグ: \"a, b\" -> \"b, a\""_s);
        addRow(
            "tags cleared", kUnchanged, [](auto& f) { f.tags.clear(); }, u"タグ: \"a, b\" -> \"\""_s);
        // A value re-encrypted under a new IV is a change, shown by the names alone.
        addRow(
            "environment value",
            kUnchanged,
            [](auto& f) { f.encryptedEnv.insert(u"B"_s, u"bmV3"_s); },
            u"環境変数キー: \"A, B\" -> \"A, B\""_s);
        // The new key has an empty value and is listed all the same: the names shown come from the
        // keys, whatever they map to.
        addRow(
            "environment key added",
            kUnchanged,
            [](auto& f) { f.encryptedEnv.insert(u"C"_s, u""_s); },
            u"環境変数キー: \"A, B\" -> \"A, B, C\""_s);
        // The same pairs inserted in the opposite order make an equal map. This is the reverse of
        // the rule for tags and dependencies, where order counts.
        addRow(
            "environment reordered",
            kUnchanged,
            [](auto& f) {
                f.encryptedEnv = EnvMap{{u"B"_s, u"Y2lwaGVyLWI="_s}, {u"A"_s, u"Y2lwaGVyLWE="_s}};
            },
            QString());
        // Each dependency prints as its task id with the rule in parentheses. A changed rule and
        // an added task share one entry, since the list is shown as a whole on both sides.
        addRow(
            "dependencies",
            kUnchanged,
            [](auto& f) {
                f.dependencies = {TaskDependency(u"p1"_s, DependencyRule::failed),
                                  TaskDependency(u"p2"_s, DependencyRule::completed)};
            },
            u"依存タスク: \"p1(success)\" -> \"p1(failed), p2(completed)\""_s);
        // All these fields change at once and the text stays empty, so none of them may add an
        // entry. A field that starts being compared has to leave this row and get one of its own.
        addRow(
            "fields not compared",
            kUnchanged,
            [](auto& f) {
                f.id = u"t2"_s;
                f.createdAt = f.createdAt.addSeconds(1);
                f.updatedAt = f.updatedAt.addSeconds(2);
                f.runTarget = RunTarget::ssh;
                f.sshProfileId = u"prof-1"_s;
            },
            QString());
        // Entries follow the record's field order, not the order the edits were made in.
        addRow(
            "several fields",
            kUnchanged,
            [](auto& f) {
                f.dependencies.clear();
                f.tags = QStringList{u"x"_s};
                f.enabled = false;
                f.name = u"B"_s;
            },
            u"名前: \"A\" -> \"B\", 有効状態: \"true\" -> \"false\", タグ: \"a, b\" -> \"x\", "
            u"依存タスク: \"p1(success)\" -> \"\""_s);
    }

    void description()
    {
        QFETCH(Task, oldTask);
        QFETCH(Task, newTask);
        QFETCH(QString, description);
        QCOMPARE(generateTaskDiff(oldTask, newTask), description);
    }

    // The subject of a commit may be pushed to a remote: no part of a webhook address, token or
    // environment value may appear, nor may the mask tell a short secret from a long one.
    void secretsNeverAppear()
    {
        // One-letter secrets on the old side meet the long ones of the base record on the new
        // side. A mask as long as its value would print one sign against many.
        const Task before = edited([](auto& f) {
            f.slackWebhookUrl = u"s"_s;
            f.discordWebhookUrl = u"d"_s;
            f.lineNotifyToken = u"l"_s;
            f.customWebhookUrl = u"c"_s;
        });
        // Replaces the value of the existing key A, so the key names stay the same while an old
        // and a new encrypted value could both leak into the text.
        const Task after = edited([](auto& f) { f.encryptedEnv.insert(u"A"_s, u"ZW52LXNlY3JldA=="_s); });
        const QString description = generateTaskDiff(before, after);
        QCOMPARE(description,
                 u"Slack Webhook: \"********\" -> \"********\", Discord Webhook: \"********\" -> \"********\", "
                 u"LINEトークン: \"********\" -> \"********\", カスタムWebhook: \"********\" -> \"********\", "
                 u"環境変数キー: \"A, B\" -> \"A, B\""_s);
        // Fragments are searched for, so that a partly shown address is caught too. The one-letter
        // secrets are left out because s, d, l and c all occur in the labels "Slack" and
        // "Discord"; the exact comparison above covers them.
        for (const QString& secret : {u"slack-secret"_s,
                                      u"discord-secret"_s,
                                      u"line-secret"_s,
                                      u"custom-secret"_s,
                                      u"ZW52LXNlY3JldA=="_s,
                                      u"Y2lwaGVy"_s}) {
            QVERIFY2(!description.contains(secret), qPrintable(secret));
        }
        // The commit view splits entries at commas and labels at colons and reads values between quotes.
        QVERIFY(!kMaskedSecret.contains(u'"'));
        QVERIFY(!kMaskedSecret.contains(u':'));
        QVERIFY(!kMaskedSecret.contains(u','));
    }

    // Rows on both sides of the limit: 300 is the longest text left alone, and 301 is the first to
    // be cut.
    void lengthLimit_data()
    {
        QTest::addColumn<qsizetype>("fullLength");
        QTest::addColumn<qsizetype>("expectedLength");
        QTest::newRow("299 stays") << qsizetype(299) << qsizetype(299);
        QTest::newRow("300 stays") << qsizetype(300) << qsizetype(300);
        QTest::newRow("301 is cut") << qsizetype(301) << qsizetype(300);
        QTest::newRow("2000 is cut") << qsizetype(2000) << qsizetype(300);
    }

    void lengthLimit()
    {
        QFETCH(qsizetype, fullLength);
        QFETCH(qsizetype, expectedLength);
        const Task before = edited([](auto& f) { f.name = u"a"_s; });
        const Task after = edited([fullLength](auto& f) { f.name = newNameForLength(fullLength); });
        const QString full = u"名前: \"a\" -> \""_s + newNameForLength(fullLength) + u"\""_s;
        // Guards the arithmetic of newNameForLength. If the label or the punctuation changed
        // length, the boundary rows would test other lengths than they claim, and this line fails
        // first.
        QCOMPARE(full.size(), fullLength);

        const QString description = generateTaskDiff(before, after);
        QCOMPARE(description.size(), expectedLength);
        if (fullLength <= 300) {
            QCOMPARE(description, full);
        } else {
            // The three dots count towards the limit: 297 + 3 = 300. A text of 301 units therefore
            // loses its last four, not just one.
            QCOMPARE(description, full.left(297) + u"..."_s);
        }
    }

    // A character outside the basic plane whose two UTF-16 halves straddle the cut goes whole,
    // so that the subject stays valid text on its way to git.
    void cutKeepsSurrogatePairsWhole()
    {
        // One character, but two UTF-16 units, so QString lengths and indexes count it twice.
        const QString emoji = u"\U0001F600"_s;
        // Puts the emoji's first half at index 296, the last one kept.
        const QString newName = QString(296 - 12, QLatin1Char('b')) + emoji + QString(20, QLatin1Char('c'));
        const Task before = edited([](auto& f) { f.name = u"a"_s; });
        const Task after = edited([&newName](auto& f) { f.name = newName; });
        const QString full = u"名前: \"a\" -> \""_s + newName + u"\""_s;
        // Twelve units come before the new name, the old name "a" included, and 284 letters
        // follow, which puts the emoji at 296 and 297. A plain cut after 297 units would keep its
        // first half alone.
        QCOMPARE(full.indexOf(emoji), 296);

        const QString description = generateTaskDiff(before, after);
        // The half character is dropped before the dots are added, so the result has 296 + 3 = 299
        // units, one short of the limit.
        QCOMPARE(description, full.left(296) + u"..."_s);
        // Fails on a lone surrogate, which an equality check alone would accept if both sides held
        // the same broken half.
        QVERIFY(QStringView(description).isValidUtf16());

        // One unit earlier the pair is kept whole inside the cut.
        const QString earlier = newName.mid(1);
        // With one letter fewer the emoji sits at 295 and 296, the last two units kept. This
        // catches a cut that steps back whenever it meets a surrogate, even at the end of a
        // complete pair.
        const QString kept = generateTaskDiff(before, edited([&earlier](auto& f) { f.name = earlier; }));
        // The closing quote is left out of the expected text because it lies far behind the cut.
        QCOMPARE(kept, QString(u"名前: \"a\" -> \""_s + earlier).left(297) + u"..."_s);
        QVERIFY(kept.contains(emoji));
    }

    // Pairs of lists with the expected answer. Order, rule and predecessor id each decide equality
    // by themselves, which the last three rows show one at a time.
    void dependencies_data()
    {
        using Deps = QList<TaskDependency>;
        QTest::addColumn<Deps>("oldDependencies");
        QTest::addColumn<Deps>("newDependencies");
        QTest::addColumn<bool>("equal");
        const TaskDependency p1(u"p1"_s, DependencyRule::success);
        const TaskDependency p2(u"p2"_s, DependencyRule::completed);
        QTest::newRow("both empty") << Deps{} << Deps{} << true;
        QTest::newRow("same") << Deps{p1, p2} << Deps{p1, p2} << true;
        QTest::newRow("one added") << Deps{p1} << Deps{p1, p2} << false;
        QTest::newRow("one removed") << Deps{p1, p2} << Deps{p2} << false;
        QTest::newRow("order") << Deps{p1, p2} << Deps{p2, p1} << false;
        QTest::newRow("rule") << Deps{p1} << Deps{TaskDependency(u"p1"_s, DependencyRule::failed)} << false;
        QTest::newRow("predecessor") << Deps{p1} << Deps{TaskDependency(u"p3"_s, DependencyRule::success)} << false;
    }

    // Asks in both directions, since the answer must not depend on which list comes first. A loop
    // over the first list alone would call {p1} and {p1, p2} equal one way round.
    void dependencies()
    {
        QFETCH(QList<TaskDependency>, oldDependencies);
        QFETCH(QList<TaskDependency>, newDependencies);
        QFETCH(bool, equal);
        QCOMPARE(compareDependencies(oldDependencies, newDependencies), equal);
        QCOMPARE(compareDependencies(newDependencies, oldDependencies), equal);
    }

    // Plain "both" means system notification plus Slack; the other combined methods name their
    // channel. These labels are the ones shown in the notification method entry of a description.
    void notifyMethodLabels_data()
    {
        QTest::addColumn<NotifyMethod>("method");
        QTest::addColumn<QString>("label");
        QTest::newRow("system") << NotifyMethod::system << u"システム通知のみ"_s;
        QTest::newRow("slack") << NotifyMethod::slack << u"Slackのみ"_s;
        QTest::newRow("discord") << NotifyMethod::discord << u"Discordのみ"_s;
        QTest::newRow("line") << NotifyMethod::line << u"LINEのみ"_s;
        QTest::newRow("webhook") << NotifyMethod::webhook << u"汎用Webhookのみ"_s;
        QTest::newRow("both") << NotifyMethod::both << u"システム通知 + Slack"_s;
        QTest::newRow("bothDiscord") << NotifyMethod::bothDiscord << u"システム通知 + Discord"_s;
        QTest::newRow("bothLine") << NotifyMethod::bothLine << u"システム通知 + LINE"_s;
        QTest::newRow("bothWebhook") << NotifyMethod::bothWebhook << u"システム通知 + 汎用Webhook"_s;
        QTest::newRow("none") << NotifyMethod::none << u"通知なし"_s;
    }

    void notifyMethodLabels()
    {
        QFETCH(NotifyMethod, method);
        QFETCH(QString, label);
        QCOMPARE(notifyMethodLabel(method), label);
    }

    // Checks the finished messages. An update message puts the description in parentheses after
    // the task name, and leaves the parentheses out when the description is empty.
    void commitMessages()
    {
        const Task before = edited(kUnchanged);
        // The message names the task by its new name; the old one appears only inside the
        // parentheses.
        const Task renamed = edited([](auto& f) { f.name = u"B"_s; });
        QCOMPARE(taskUpdatedCommitMessage(renamed.name(), generateTaskDiff(before, renamed)),
                 u"タスク \"B\" の設定更新 (名前: \"A\" -> \"B\")"_s);
        // Moving the task to another machine alone leaves nothing to put in parentheses.
        const Task moved = edited([](auto& f) {
            f.runTarget = RunTarget::ssh;
            f.sshProfileId = u"prof-1"_s;
        });
        QCOMPARE(taskUpdatedCommitMessage(moved.name(), generateTaskDiff(before, moved)), u"タスク \"A\" の設定更新"_s);

        // A name containing %1 must come out unchanged. Were the name inserted first and another
        // value filled in by a later arg() call, that value would land inside the name.
        QCOMPARE(taskCreatedCommitMessage(u"新しい %1 タスク"_s), u"タスク \"新しい %1 タスク\" の新規追加"_s);
        QCOMPARE(taskDeletedCommitMessage(u"A"_s), u"タスク \"A\" の削除"_s);
        // A deleted task whose name is not known gets a fixed placeholder, so the message still
        // has its usual form.
        QCOMPARE(taskDeletedCommitMessage(std::nullopt), u"タスク \"不明なタスク\" の削除"_s);
        QCOMPARE(taskEnabledCommitMessage(u"A"_s, true), u"タスク \"A\" の有効状態切り替え (true)"_s);
        QCOMPARE(taskEnabledCommitMessage(u"A"_s, false), u"タスク \"A\" の有効状態切り替え (false)"_s);
        QCOMPARE(settingsCommitMessage(), u"グローバル設定の更新"_s);
    }
};

QTEST_GUILESS_MAIN(TestTaskDiff)
#include "test_task_diff.moc"
