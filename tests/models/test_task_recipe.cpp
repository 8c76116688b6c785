/*
 * Checks how a recipe becomes a new task, and which search texts and category choices it matches.
 * sampleRecipe() builds the one recipe that both tests use, in a cron and a one-shot form. The
 * first test hands it a notification method and a time and inspects the resulting task down to its
 * stored JSON; the second compares the yes or no of matchesFilter().
 */
#include "models/task_recipe.h"

#include <QTest>

#include "support/isolated_environment.h"

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(ScheduleType)

namespace {

// The cron form carries "0 2 * * 1-5", 02:00 from Monday to Friday; the one-shot form has an empty
// expression. The filter rows depend on the exact texts here.
TaskRecipe sampleRecipe(ScheduleType type = ScheduleType::cron)
{
    return TaskRecipe({
        .title = u"Nightly Build"_s,
        .description = u"夜間にビルドを実行します。"_s,
        .category = u"developer"_s,
        .command = u"powershell -Command \"cd $HOME\\Projects\\my-app; npm run build\""_s,
        .scheduleType = type,
        .cronExpression = type == ScheduleType::cron ? u"0 2 * * 1-5"_s : QString(),
        .tags = {u"CI"_s, u"npm"_s, u"夜間"_s},
        .icon = u"construction"_s,
    });
}

} // namespace

class TestTaskRecipe : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { useIsolatedTestEnvironment(); }

    void newTaskFromRecipe_data()
    {
        QTest::addColumn<ScheduleType>("type");
        QTest::addColumn<NotifyMethod>("notifyMethod");
        QTest::newRow("cron, desktop notification") << ScheduleType::cron << NotifyMethod::system;
        QTest::newRow("once, Discord") << ScheduleType::once << NotifyMethod::bothDiscord;
    }

    void newTaskFromRecipe()
    {
        QFETCH(ScheduleType, type);
        QFETCH(NotifyMethod, notifyMethod);
        const TaskRecipe recipe = sampleRecipe(type);
        // The time is passed in and not taken from the clock, so both timestamps of the task can
        // be compared exactly, down to the microsecond.
        const DateTime now = DateTime::fromLocal(2025, 3, 1, 9, 30, 0, 123456);

        const Task task = recipe.toNewTask(notifyMethod, now);

        QCOMPARE(task.id(), QString()); // the edit screen assigns it on save
        QCOMPARE(task.name(), recipe.title());
        QCOMPARE(task.command(), recipe.command());
        QCOMPARE(task.scheduleType(), type);
        // A one-shot recipe yields a present but empty expression: the run time is still to pick.
        QCOMPARE(task.cronExpression(), std::optional<QString>(recipe.cronExpression()));
        QCOMPARE(task.tags(), recipe.tags());
        QVERIFY(task.enabled());
        QCOMPARE(task.notifyMethod(), notifyMethod);
        QCOMPARE(task.createdAt(), now);
        QCOMPARE(task.updatedAt(), now);
        QCOMPARE(task.retryCount(), 0);
        QCOMPARE(task.retryInterval(), 0);
        QVERIFY(task.encryptedEnv().isEmpty());
        QVERIFY(task.dependencies().isEmpty());
        QCOMPARE(task.runTarget(), RunTarget::local);

        // Nothing else is set: what the catalogue alone knows (description, category, icon) does
        // not leak into the task.
        const Task::Fields& f = task.fields();
        QVERIFY(!f.workingDir && !f.runAt && !f.sshProfileId);
        QVERIFY(!f.slackWebhookUrl && !f.discordWebhookUrl && !f.lineNotifyToken && !f.customWebhookUrl);
        QVERIFY(!f.customNotificationTitle && !f.customNotificationBody);
        const QByteArray stored = QByteArray::fromStdString(task.toJson().dump());
        // The JSON is dumped with characters outside ASCII unescaped, so a description that had
        // slipped in would be found as its UTF-8 bytes.
        QVERIFY(!stored.contains(recipe.description().toUtf8()));
        QVERIFY(!stored.contains("\"icon\""));
        QVERIFY(!stored.contains("\"category\""));
    }

    void filter_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("categories");
        QTest::addColumn<bool>("matches");

        // An empty search text and an empty selection each restrict nothing.
        QTest::newRow("nothing chosen") << QString() << QStringList() << true;
        QTest::newRow("title, other case") << u"NIGHTLY"_s << QStringList() << true;
        QTest::newRow("description") << u"夜間に"_s << QStringList() << true;
        QTest::newRow("command") << u"NPM RUN"_s << QStringList() << true;
        // The title ends in "Build" and the description begins with "夜間", so this would match if
        // the fields were joined before searching.
        QTest::newRow("across fields does not count") << u"build夜間"_s << QStringList() << false;
        QTest::newRow("tags are not searched") << u"ci"_s << QStringList() << false;
        QTest::newRow("icon is not searched") << u"construction"_s << QStringList() << false;
        // The search text is not trimmed: "nightly " matches because a space follows the word in
        // the title, while " nightly" in the next row finds no space before it.
        QTest::newRow("trailing space kept") << u"nightly "_s << QStringList() << true;
        QTest::newRow("leading space kept") << u" nightly"_s << QStringList() << false;
        // One of the selected categories is enough, but a search text has to match in addition, as
        // the last two rows show.
        QTest::newRow("category selected") << QString() << QStringList{u"backup"_s, u"developer"_s} << true;
        QTest::newRow("other category") << QString() << QStringList{u"backup"_s} << false;
        QTest::newRow("category and text") << u"build"_s << QStringList{u"developer"_s} << true;
        QTest::newRow("category but not text") << u"docker"_s << QStringList{u"developer"_s} << false;
    }

    void filter()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, categories);
        QFETCH(bool, matches);
        const QSet<QString> selected(categories.begin(), categories.end());
        QCOMPARE(sampleRecipe().matchesFilter(search, selected), matches);
    }
};

QTEST_GUILESS_MAIN(TestTaskRecipe)
#include "test_task_recipe.moc"
