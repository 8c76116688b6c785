// The Linux recipe catalogue as a table: every recipe's command parses in /bin/sh, its schedule
// in the scheduler, its icon in the icon font, its category among the known ones, and its
// description says what the command needs beyond a stock Debian or Ubuntu system. What the commands
// do when they run is test_linux_recipe_runs.

#include "data/preset_recipes.h"
#include "data/recipe_categories.h"
#include "services/schedule/cron_expression.h"
#include "utils/app_exception.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include "support/isolated_environment.h"
#include "support/material_icon_names.h"

using namespace Qt::StringLiterals;

namespace {

const QList<TaskRecipe>& catalogue()
{
    return presetRecipesLinux();
}

const TaskRecipe* byTitle(const QString& title)
{
    for (const TaskRecipe& recipe : catalogue()) {
        if (recipe.title() == title) {
            return &recipe;
        }
    }
    return nullptr;
}

// Tools a stock Debian or Ubuntu installation may lack, with the package that brings each. A
// recipe that calls one names the package in its description.
const QList<std::pair<QString, QString>> kToolPackages{
    {u"docker"_s, u"docker.io"_s},
    {u"rsync"_s, u"rsync"_s},
    {u"notify-send"_s, u"libnotify-bin"_s},
    {u"npm"_s, u"npm"_s},
    {u"gio"_s, u"libglib2.0-bin"_s},
    {u"openssl"_s, u"openssl"_s},
};

// Commands only root may run; their descriptions say so.
const QList<QRegularExpression> kRootOnly{
    QRegularExpression(u"\\bapt-get (update|upgrade|install|dist-upgrade|autoremove)\\b"_s),
    QRegularExpression(u"\\bjournalctl\\b.*--vacuum-"_s),
};

// The command calls `tool` as a program: at the start, after a separator, or as find's -exec.
bool calls(const QString& command, const QString& tool)
{
    const QRegularExpression call(u"(^|[;&|({]\\s*|\\b(then|else|do) |-exec |xargs -r )"_s +
                                  QRegularExpression::escape(tool) + u"(\\s|$)"_s);
    return call.match(command).hasMatch();
}

} // namespace

class TestPresetRecipesLinux : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { useIsolatedTestEnvironment(); }

    void eachPlatformHasItsCatalogue()
    {
        // One place answers for every screen: the Windows catalogue on Windows, this one elsewhere.
        QCOMPARE(&presetRecipes(OsFamily::windows), &presetRecipesWindows());
        QCOMPARE(&presetRecipes(OsFamily::posix), &presetRecipesLinux());
        QCOMPARE(&presetRecipes(),
                 kHostOsFamily == OsFamily::windows ? &presetRecipesWindows() : &presetRecipesLinux());
        QCOMPARE(presetRecipesWindows().size(), 55);
        // A constant built once.
        QCOMPARE(&presetRecipesLinux(), &catalogue());
    }

    void catalogueAsAWhole()
    {
        QVERIFY2(catalogue().size() >= 40, qPrintable(QString::number(catalogue().size())));

        QSet<QString> titles;
        for (const TaskRecipe& recipe : catalogue()) {
            QVERIFY2(!titles.contains(recipe.title()), qPrintable(recipe.title()));
            titles.insert(recipe.title());
        }

        // Every category has recipes (every chip shows), and the recipes of a category stand
        // together, in the categories' order.
        QStringList order;
        for (const TaskRecipe& recipe : catalogue()) {
            if (order.isEmpty() || order.last() != recipe.category()) {
                order.append(recipe.category());
            }
        }
        QStringList categories;
        for (const RecipeCategory& category : recipeCategories()) {
            categories.append(category.key);
        }
        QCOMPARE(order, categories);

        // Some recipe is a one-shot reminder, whose time the user picks.
        const TaskRecipe* once = nullptr;
        for (const TaskRecipe& recipe : catalogue()) {
            if (recipe.scheduleType() == ScheduleType::once) {
                once = &recipe;
            }
        }
        QVERIFY(once);
        QCOMPARE(once->category(), u"notification"_s);
        QVERIFY(once->command().contains(u"notify-send"_s));
    }

    void everyRecipe_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < catalogue().size(); ++i) {
            QTest::newRow(catalogue().at(i).title().toUtf8().constData()) << i;
        }
    }

    void everyRecipe()
    {
        QFETCH(int, index);
        const TaskRecipe& recipe = catalogue().at(index);
        const QString& command = recipe.command();

        // One line for /bin/sh that the shell parses.
        QVERIFY(!command.isEmpty() && command == command.trimmed());
        QVERIFY(!command.contains(u'\n') && !command.contains(u'\r') && !command.contains(u'\t'));
        QProcess sh;
        sh.start(u"/bin/sh"_s, {u"-n"_s, u"-c"_s, command});
        QVERIFY(sh.waitForFinished(10000));
        const QString parseErrors = QString::fromLocal8Bit(sh.readAllStandardError());
        QVERIFY2(sh.exitStatus() == QProcess::NormalExit && sh.exitCode() == 0 && parseErrors.isEmpty(),
                 qPrintable(parseErrors));
        // Nothing of the Windows catalogue's shells.
        QVERIFY(!command.contains(u"powershell"_s, Qt::CaseInsensitive));
        QVERIFY(!command.contains(u"$env:"_s));
        // A scheduled run cannot answer a password prompt.
        static const QRegularExpression sudo(u"\\b(sudo|pkexec|su)\\b"_s);
        QVERIFY2(!sudo.match(command).hasMatch(), qPrintable(command));
        // A threshold leads the command, once, where the user sees it.
        static const QRegularExpression assignment(u"(^|[;&|]\\s*)limit="_s);
        if (command.contains(assignment)) {
            static const QRegularExpression threshold(u"^limit=\\d+; "_s);
            QVERIFY(threshold.match(command).hasMatch());
            QCOMPARE(command.count(assignment), 1);
        }

        // The schedule.
        if (recipe.scheduleType() == ScheduleType::once) {
            QVERIFY(recipe.cronExpression().isEmpty());
        } else {
            const QString& expression = recipe.cronExpression();
            QCOMPARE(expression.split(u' ').size(), 5);
            try {
                const CronExpression parsed = CronExpression::parse(expression);
                QVERIFY(!parsed.hasSeconds());
                // Values outside a field's range are dropped silently: each field still allows some.
                for (const auto field : {CronExpression::Field::minute,
                                         CronExpression::Field::hour,
                                         CronExpression::Field::dayOfMonth,
                                         CronExpression::Field::month,
                                         CronExpression::Field::dayOfWeek}) {
                    QVERIFY2(parsed.bits(field) != 0, qPrintable(expression));
                }
            } catch (const AppException& e) {
                QFAIL(qPrintable(expression + u": "_s + e.toString()));
            }
        }

        // Category, icon, tags.
        QVERIFY2(recipeCategoryLabel(recipe.category()) != recipe.category(), qPrintable(recipe.category()));
        static const QSet<QString> icons = materialIconNames();
        QVERIFY2(!icons.isEmpty(), qPrintable(u"no icon names in "_s + materialIconNamesFile()));
        QVERIFY2(icons.contains(recipe.icon()), qPrintable(recipe.icon()));
        QCOMPARE(recipe.tags().size(), 3);
        QCOMPARE(QSet<QString>(recipe.tags().begin(), recipe.tags().end()).size(), 3);
        for (const QString& tag : recipe.tags()) {
            QVERIFY(!tag.isEmpty() && tag == tag.trimmed());
        }

        // One or two Japanese sentences, which name what the command needs beyond a stock system.
        static const QRegularExpression japanese(u"[\\x{3040}-\\x{30FF}\\x{4E00}-\\x{9FFF}]"_s);
        const QString& description = recipe.description();
        QVERIFY(description.contains(japanese));
        QVERIFY(description.endsWith(u'。'));
        const qsizetype sentences = description.count(u'。');
        QVERIFY2(sentences >= 1 && sentences <= 2, qPrintable(description));
        for (const auto& [tool, package] : kToolPackages) {
            if (calls(command, tool)) {
                QVERIFY2(description.contains(package), qPrintable(tool + u" needs "_s + package));
            }
        }
        for (const QRegularExpression& rootOnly : kRootOnly) {
            if (rootOnly.match(command).hasMatch()) {
                QVERIFY2(description.contains(u"root権限が必要"_s), qPrintable(description));
            }
        }
    }

    // The checks of everyRecipe() see what they look for: a recipe's tool found where it is called.
    void toolCallsAreFound_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("tool");
        QTest::newRow("first word") << u"Docker未使用リソースの掃除"_s << u"docker"_s;
        QTest::newRow("after ||") << u"ストレージ残量逼迫のアラート通知"_s << u"notify-send"_s;
        QTest::newRow("after then") << u"バッテリー残量20%未満時の給電催促通知"_s << u"notify-send"_s;
        QTest::newRow("find -exec") << u"ダウンロードフォルダの古いファイル削除"_s << u"gio"_s;
        QTest::newRow("after &&") << u"rsyncによるスナップショットバックアップ"_s << u"rsync"_s;
        QTest::newRow("after a semicolon") << u"外付けドライブへのrsyncバックアップ"_s << u"rsync"_s;
    }

    void toolCallsAreFound()
    {
        QFETCH(QString, title);
        QFETCH(QString, tool);
        const TaskRecipe* recipe = byTitle(title);
        QVERIFY(recipe);
        QVERIFY(calls(recipe->command(), tool));
        // A word inside a path or a message is not a call.
        QVERIFY(!calls(u"echo \"~/"_s + tool + u"/x\""_s, tool));
    }
};

QTEST_GUILESS_MAIN(TestPresetRecipesLinux)
#include "test_preset_recipes_linux.moc"
