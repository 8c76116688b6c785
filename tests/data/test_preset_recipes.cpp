/*
 * Pins the content of the built-in Windows recipe catalogue and the behaviour of its text filter,
 * category labels and random recommendations. Recipes are read from one shared constant list and
 * judged by their text, schedules and metadata, and none of their commands is run. Some checks
 * name entries by position, so inserting, removing or moving a recipe means updating the block
 * table, the title list and the rows keyed by number. Others walk the whole list and apply the
 * same rules to a new entry without being told about it. The test methods share no changing state
 * and do not depend on each other's order, apart from the environment setup that Qt Test runs
 * first.
 */
#include "data/preset_recipes.h"
#include "data/recipe_categories.h"
#include "services/schedule/cron_expression.h"
#include "utils/app_exception.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include "support/isolated_environment.h"
#include "support/material_icon_names.h"

using namespace Qt::StringLiterals;

namespace {

const QList<TaskRecipe>& catalogue()
{
    return presetRecipesWindows();
}

// Positions count from 1, the way a person counts the catalogue's entries, so a failing check names
// the entry as anyone reading the list would.
const TaskRecipe& at(int position)
{
    // Position 1 is index 0 and position 55 is index 54. Position 0 or one past the end breaks the
    // precondition of QList::at, so callers must stay within the list.
    return catalogue().at(position - 1);
}

QStringList titlesOf(const QList<TaskRecipe>& recipes)
{
    QStringList titles;
    for (const TaskRecipe& recipe : recipes) {
        titles << recipe.title();
    }
    return titles;
}

// Titles come back in catalogue order, which lets callers compare whole lists rather than sets.
// The default empty category set is expected to mean no restriction by category, not that nothing
// matches.
QStringList matchingTitles(const QString& search, const QSet<QString>& categories = {})
{
    QStringList titles;
    for (const TaskRecipe& recipe : catalogue()) {
        if (recipe.matchesFilter(search, categories)) {
            titles << recipe.title();
        }
    }
    return titles;
}

// Includes the opening double quote, so cutting this many characters off a command leaves the
// script text followed by the closing quote.
const QString kPowerShellPrefix = u"powershell -Command \""_s;

// Checks that a PowerShell script has balanced single-quoted strings and balanced brackets outside
// them; returns what is wrong, or an empty text. Catches the slips that make a one-liner fail to
// parse on the user's machine, which nothing here can run.
QString powerShellBalanceProblem(const QString& script)
{
    // Used as a stack of the brackets still open, innermost last. For "if ($(docker ps -q)) { }"
    // it grows to "((", shrinks to empty, then holds "{" until the final brace removes it.
    QString open;
    bool inString = false;
    for (const QChar c : script) {
        if (c == u'\'') {
            inString = !inString; // '' inside a string closes and reopens it: still balanced
            continue;
        }
        // Brackets inside a string are plain text to PowerShell, so a message such as 'a) first'
        // must not touch the stack.
        if (inString) {
            continue;
        }
        if (c == u'(' || c == u'{' || c == u'[') {
            open.append(c);
        } else if (c == u')' || c == u'}' || c == u']') {
            // Maps a closing bracket to the opener it needs. With "(]" the expected opener is "["
            // but the top is "(", so the result is "unexpected ]". The empty test has to come
            // first because back() needs at least one character.
            const QChar expected = c == u')' ? u'(' : c == u'}' ? u'{' : u'[';
            if (open.isEmpty() || open.back() != expected) {
                return u"unexpected "_s + c;
            }
            open.chop(1);
        }
    }
    // Reported before open brackets because an unterminated quote hides everything after it.
    // "Popup('hi)" ends inside the string with "(" still on the stack, and the missing quote is
    // the real cause.
    if (inString) {
        return u"unterminated single-quoted string"_s;
    }
    if (!open.isEmpty()) {
        return u"unclosed "_s + open;
    }
    return {};
}

} // namespace

// Qt Test calls each private slot as a test. A slot whose name ends in _data runs before its
// namesake and supplies the rows, and the test is then called once per row.
class TestPresetRecipes : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this slot once before the other tests, so the isolated environment is in place
    // before they run.
    void initTestCase() { useIsolatedTestEnvironment(); }

    void catalogueHasItsFixedShape()
    {
        // A failed QCOMPARE returns from the method, so a catalogue of the wrong length stops
        // here, before the loops below index up to position 55.
        QCOMPARE(catalogue().size(), 55);
        // A constant built once: every caller sees the same list.
        QCOMPARE(&presetRecipesWindows(), &catalogue());

        // Category blocks by position.
        const QList<std::tuple<int, int, QString>> blocks{
            {1, 10, u"developer"_s},
            {11, 17, u"system"_s},
            {18, 21, u"backup"_s},
            {22, 24, u"security"_s},
            {25, 28, u"monitoring"_s},
            {29, 31, u"productivity"_s},
            {32, 35, u"notification"_s},
            {36, 49, u"developer"_s},
            {50, 51, u"backup"_s},
            {52, 53, u"monitoring"_s},
            {54, 54, u"productivity"_s},
            {55, 55, u"notification"_s},
        };
        // The blocks cover 1 to 55 without gaps or overlaps, and both ends are inclusive. A
        // category appears in more than one block when its recipes are not all adjacent, as
        // developer does with 1-10 and 36-49.
        for (const auto& [first, last, category] : blocks) {
            for (int position = first; position <= last; ++position) {
                QVERIFY2(at(position).category() == category, qPrintable(u"position %1"_s.arg(position)));
            }
        }

        // Indexing a missing key creates it with 0, so no setup is needed. An unforeseen category
        // would show up as an extra key and fail the map comparison.
        QMap<QString, int> perCategory;
        for (const TaskRecipe& recipe : catalogue()) {
            ++perCategory[recipe.category()];
        }
        // These totals follow from the blocks above: developer is 10 + 14 = 24, backup is 4 + 2 =
        // 6, and the seven numbers add up to 55.
        const QMap<QString, int> expected{
            {u"developer"_s, 24},
            {u"system"_s, 7},
            {u"backup"_s, 6},
            {u"security"_s, 3},
            {u"monitoring"_s, 6},
            {u"productivity"_s, 4},
            {u"notification"_s, 5},
        };
        QCOMPARE(perCategory, expected);

        // Only 38 and 40 are one-shot, and they carry no expression.
        for (int position = 1; position <= 55; ++position) {
            // The comparisons work in both directions: these two must be one-shot with an empty
            // expression, and the other 53 must be cron with a non-empty one.
            const bool once = position == 38 || position == 40;
            QCOMPARE(at(position).scheduleType(), once ? ScheduleType::once : ScheduleType::cron);
            QCOMPARE(at(position).cronExpression().isEmpty(), once);
        }
    }

    void titlesByPosition_data()
    {
        // Column names and types must match the QFETCH calls in the test, because Qt looks them up
        // by name at run time.
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("title");
        // The place in this list is the catalogue position. The empty entries at 5, 36, 37 and 38
        // are deliberate markers that send the test down its other branch, so they must keep their
        // places.
        const QStringList titles{
            u"Docker未使用リソースの掃除"_s,
            u"全Dockerコンテナの停止"_s,
            u"Gitリポジトリの最適化"_s,
            u"npm キャッシュのクリーンアップ"_s,
            {},
            u"Windows Appビルドキャッシュの削除"_s,
            u"Gradleキャッシュのクリーンアップ"_s,
            u"VSCode拡張機能の一括更新"_s,
            u"TypeScript型チェックの定期実行"_s,
            u"マージ済みGitブランチのクリーンアップ"_s,
            u"Scoop/Wingetパッケージの一括更新"_s,
            u"ごみ箱の自動空化"_s,
            u"ダウンロードフォルダの古いファイル削除"_s,
            u"DNSキャッシュのフラッシュ"_s,
            u"スクリーンショットの月次アーカイブ移動"_s,
            u"Windows一時メタデータのクリーンアップ"_s,
            u"Windowsローカル開発用サービスの定期再起動"_s,
            u"ユーザーディレクトリの高速差分バックアップ"_s,
            u"dotfilesの自動Gitバックアップ"_s,
            u"VSCode設定ファイルの複製保存"_s,
            u"タスクスケジューラ設定のエクスポート"_s,
            u"オープンポートの定時スキャン"_s,
            u"共有フォルダ権限の警告監査"_s,
            u"Node.jsプロジェクトの脆弱性定時監査"_s,
            u"CPU高負荷プロセスのトップ10ロギング"_s,
            u"バッテリーヘルス・劣化指数の追跡"_s,
            u"ページファイル使用量の計測"_s,
            u"Dockerコンテナのリソース消費統計"_s,
            u"朝の業務アプリ一括起動スタック"_s,
            u"日次Markdownノートの自動生成"_s,
            u"Chrome一時ブラウジングキャッシュのクリーン"_s,
            u"ストレージ残量逼迫のアラート通知"_s,
            u"エンジニア用・姿勢改善通知"_s,
            u"終業前のコミット・タスク棚卸し通知"_s,
            u"長時間連続稼働マシンの再起動推奨通知"_s,
            {},
            {},
            {},
            u"ローカルSupabaseインスタンスの完全停止"_s,
            u"Supabaseリモートスキーマの自動Pull"_s,
            u"SupabaseスキーマからのTypeScript型定義自動生成"_s,
            u"Supabase Edge Functionsの一括バンドルチェック"_s,
            u"全プロジェクトのGitリモート一括フェッチ"_s,
            u"リモートで削除済みの不要Gitブランチ一括クリーン"_s,
            u"pnpm グローバルストアの孤立キャッシュ削除"_s,
            u"巨大なnode_modulesフォルダの放置探索"_s,
            u"フロントエンドコードのESLint自動修正"_s,
            u"Dockerコンテナログの強制リセット"_s,
            u"担当Pull Requestのレビュー・ステータス監視"_s,
            u"ローカルSupabase(PostgreSQL)のデータバックアップ"_s,
            u"SSH秘密鍵・Configの圧縮バックアップ生成"_s,
            u"内蔵NVMe SSDの寿命指標・健康状態チェック"_s,
            u"メモリ単体2GB超えプロセスの追跡・警告ロギング"_s,
            u"雑多なDocuments直下ファイルの拡張子別自動仕分けフォルダー分類"_s,
            u"バッテリー残量20%未満時の給電催促ポップアップ通知"_s,
        };
        // A dropped or doubled line would shift the titles after it by one and produce many
        // misleading failures, so the length is checked before rows are made.
        QCOMPARE(titles.size(), 55);
        for (int position = 1; position <= titles.size(); ++position) {
            // The row name is the position itself, so a failure names the entry and a single row
            // can be run by that number.
            QTest::addRow("%d", position) << position << titles.at(position - 1);
        }
    }

    void titlesByPosition()
    {
        QFETCH(int, position);
        QFETCH(QString, title);
        // An empty title in the row means that no exact text is given, and the recipe is
        // recognised by its title's wording and its project folder instead.
        if (title.isEmpty()) {
            // The four recipes for the cross-platform UI toolkit's projects name the toolkit.
            QVERIFY2(at(position).title().contains(u"Flutter"_s), qPrintable(at(position).title()));
            QVERIFY(at(position).command().contains(u"$HOME\\Projects\\my-flutter-app"_s));
        } else {
            QCOMPARE(at(position).title(), title);
        }
    }

    void tellingRows_data()
    {
        // Two columns use an empty text as a signal: an empty cron stands for a one-shot recipe,
        // as in row 40, and an empty command skips the exact comparison, as in rows 22 and 33.
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("cron");
        QTest::addColumn<QString>("command"); // empty where only the command's effect is given
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QString>("icon");

        // Cron fields run minute, hour, day of month, month, day of week, so "0 2 * * 0" is Sunday
        // at 02:00.
        QTest::newRow("1") << 1 << u"developer"_s << u"0 2 * * 0"_s << u"docker system prune -a --volumes -f"_s
                           << QStringList{u"Docker"_s, u"クリーンアップ"_s, u"ディスク解放"_s}
                           << u"cleaning_services"_s;
        QTest::newRow("2") << 2 << u"developer"_s << u"0 22 * * 1-5"_s
                           << u"powershell -Command \"if ($(docker ps -q)) { docker stop $(docker ps -q) }\""_s
                           << QStringList{u"Docker"_s, u"停止"_s, u"後片付け"_s} << u"stop_circle"_s;
        QTest::newRow("12") << 12 << u"system"_s << u"0 2 * * 0"_s
                            << u"powershell -Command \"Clear-RecycleBin -Force -ErrorAction SilentlyContinue\""_s
                            << QStringList{u"ごみ箱"_s, u"ディスク解放"_s, u"Windows"_s} << u"delete_forever"_s;
        QTest::newRow("18") << 18 << u"backup"_s << u"0 2 * * *"_s
                            << u"robocopy $HOME D:\\BackupDrive\\home_backup /MIR /XD AppData /R:1 /W:1"_s
                            << QStringList{u"Robocopy"_s, u"バックアップ"_s, u"外付けドライブ"_s} << u"backup"_s;
        QTest::newRow("22") << 22 << u"security"_s << u"0 */6 * * *"_s << QString()
                            << QStringList{u"ポートスキャン"_s, u"セキュリティ"_s, u"ネットワーク"_s}
                            << u"door_sliding"_s;
        // The adjacent literals are joined into one string at compile time, so the spaces at the
        // ends of the pieces are part of the expected command.
        QTest::newRow("25") << 25 << u"monitoring"_s << u"*/15 * * * *"_s
                            << u"powershell -Command \"Get-Date | Out-File -FilePath $HOME\\top_processes.log -Append; "
                               u"Get-Process | Sort-Object CPU -Descending | Select-Object -First 10 | Out-File "
                               u"-FilePath $HOME\\top_processes.log -Append\""_s
                            << QStringList{u"CPU"_s, u"プロセス"_s, u"モニタリング"_s} << u"monitor"_s;
        QTest::newRow("29") << 29 << u"productivity"_s << u"0 9 * * 1-5"_s
                            << u"powershell -Command \"Start-Process chrome; Start-Process code; Start-Process wt\""_s
                            << QStringList{u"起動"_s, u"アプリ"_s, u"自動化"_s} << u"rocket_launch"_s;
        // The hour range includes both ends: on weekdays this fires ten times, from 10:00 to
        // 19:00.
        QTest::newRow("33") << 33 << u"notification"_s << u"0 10-19 * * 1-5"_s << QString()
                            << QStringList{u"健康"_s, u"リマインダー"_s, u"休憩"_s} << u"accessibility_new"_s;
        QTest::newRow("40") << 40 << u"developer"_s << QString()
                            << u"powershell -Command \"cd $HOME\\Projects\\my-supabase-project; supabase db pull\""_s
                            << QStringList{u"Supabase"_s, u"PostgreSQL"_s, u"スキーマ"_s} << u"cloud_download"_s;
    }

    void tellingRows()
    {
        QFETCH(int, position);
        QFETCH(QString, category);
        QFETCH(QString, cron);
        QFETCH(QString, command);
        QFETCH(QStringList, tags);
        QFETCH(QString, icon);
        const TaskRecipe& recipe = at(position);
        QCOMPARE(recipe.category(), category);
        // The expected type is derived from the cron column, so a row cannot state a type that
        // disagrees with its expression.
        QCOMPARE(recipe.scheduleType(), cron.isEmpty() ? ScheduleType::once : ScheduleType::cron);
        QCOMPARE(recipe.cronExpression(), cron);
        // Rows without a command are checked by fragments in describedCommandsDoWhatTheirRowsSay
        // instead.
        if (!command.isEmpty()) {
            QCOMPARE(recipe.command(), command);
        }
        QCOMPARE(recipe.tags(), tags);
        QCOMPARE(recipe.icon(), icon);
    }

    void describedCommandsDoWhatTheirRowsSay()
    {
        // 22: the date and the listening TCP connections, appended to a log under the home folder.
        const QString ports = at(22).command();
        QVERIFY(ports.startsWith(kPowerShellPrefix));
        QVERIFY(ports.contains(u"Get-Date | Out-File -FilePath $HOME\\"_s));
        QVERIFY(ports.contains(u"Get-NetTCPConnection -State Listen"_s));
        // Out-File replaces the file unless -Append is given, and the exact count expects the
        // switch twice: once for the date and once for the connections. A missing one would wipe
        // earlier log entries.
        QCOMPARE(ports.count(u"-Append"_s), 2);

        // 33: a message box with this text and this caption.
        const QString posture = at(33).command();
        QVERIFY(posture.startsWith(kPowerShellPrefix));
        QVERIFY(posture.contains(u"'深呼吸をして背筋を伸ばし、目を休めましょう。'"_s));
        QVERIFY(posture.contains(u"'健康管理リマインダー'"_s));
        QVERIFY(posture.contains(u"Popup("_s));
    }

    void givenDescriptions()
    {
        QCOMPARE(
            at(1).description(),
            u"ディスク残量を圧迫する未使用のDockerコンテナ、イメージ、ボリュームを一括で削除してクリーンアップします。"_s);
        QCOMPARE(
            at(40).description(),
            u"Supabaseのリモート開発環境から、最新のDBスキーマの変更をローカルのマイグレーションファイルに反映します。"_s);
    }

    void titlesAreUnique()
    {
        // Other tests here identify a recipe by its title alone, for example when comparing filter
        // results, so two recipes with the same title would blur those checks.
        const QStringList titles = titlesOf(catalogue());
        QCOMPARE(QSet<QString>(titles.begin(), titles.end()).size(), titles.size());
    }

    void everyRecipeIsComplete()
    {
        // The ranges cover hiragana and katakana, then the common kanji block. One matching
        // character is enough, so product names in Latin letters may appear in the text.
        static const QRegularExpression japanese(u"[\\x{3040}-\\x{30FF}\\x{4E00}-\\x{9FFF}]"_s);
        for (const TaskRecipe& recipe : catalogue()) {
            // Kept in a named variable because the failure message is passed as a raw pointer,
            // which has to stay valid while the checks below use it.
            const QByteArray where = recipe.title().toUtf8();
            QCOMPARE(recipe.tags().size(), 3);
            for (const QString& tag : recipe.tags()) {
                // Blank tags are refused, and so are tags with spaces at either end.
                QVERIFY2(!tag.trimmed().isEmpty() && tag == tag.trimmed(), where.constData());
            }
            // A repeated tag collapses in the set, so two equal tags out of three would give a
            // size of 2.
            QVERIFY2(QSet<QString>(recipe.tags().begin(), recipe.tags().end()).size() == 3, where.constData());
            // One or two Japanese sentences.
            const QString& description = recipe.description();
            QVERIFY2(description.contains(japanese), where.constData());
            QVERIFY2(description.endsWith(u'。'), where.constData());
            // Sentences are counted by their full stops. Together with the check that the text
            // ends in one, a count of 1 or 2 means there is no unfinished trailing sentence.
            const qsizetype sentences = description.count(u'。');
            QVERIFY2(sentences >= 1 && sentences <= 2, where.constData());
        }
    }

    void categoriesAndTheirLabels()
    {
        const QList<std::pair<QString, QString>> expected{
            {u"developer"_s, u"\U0001F4BB 開発"_s},
            {u"system"_s, u"\u2699\uFE0F システム"_s},
            {u"backup"_s, u"\U0001F4E6 バックアップ"_s},
            {u"security"_s, u"\U0001F6E1\uFE0F セキュリティ"_s},
            {u"monitoring"_s, u"\U0001F4CA リソース監視"_s},
            {u"productivity"_s, u"\u26A1 業務自動化"_s},
            {u"notification"_s, u"\U0001F514 リマインダー"_s},
        };
        // Equal sizes are required first, so the loop can index both lists with the same counter.
        QCOMPARE(recipeCategories().size(), expected.size());
        QSet<QString> keys;
        for (qsizetype i = 0; i < expected.size(); ++i) {
            QCOMPARE(recipeCategories().at(i).key, expected.at(i).first);
            QCOMPARE(recipeCategories().at(i).label, expected.at(i).second);
            QCOMPARE(recipeCategoryLabel(expected.at(i).first), expected.at(i).second);
            keys.insert(expected.at(i).first);
        }
        // An unknown key comes back unchanged as its own label, and an empty key gives an empty
        // label.
        QCOMPARE(recipeCategoryLabel(u"gaming"_s), u"gaming"_s);
        QCOMPARE(recipeCategoryLabel(QString()), QString());

        // Every recipe has one of them, and every one of them has recipes (all chips show).
        QSet<QString> used;
        for (const TaskRecipe& recipe : catalogue()) {
            QVERIFY2(keys.contains(recipe.category()), qPrintable(recipe.title()));
            used.insert(recipe.category());
        }
        // The loop proves that no recipe uses a category outside the list. Equality adds the other
        // direction: a category without recipes would be missing from the used set.
        QCOMPARE(used, keys);
    }

    void cronSchedulesAreFiveFieldsTheSchedulerAccepts()
    {
        static const QRegularExpression fixedMinute(u"^\\d+$"_s);
        const QStringList frequentSteps{u"*/10"_s, u"*/15"_s, u"*/30"_s};
        for (const TaskRecipe& recipe : catalogue()) {
            // One-shot recipes have no expression to parse.
            if (recipe.scheduleType() == ScheduleType::once) {
                continue;
            }
            const QString& expression = recipe.cronExpression();
            const QByteArray where = (recipe.title() + u": "_s + expression).toUtf8();
            // Splitting keeps empty parts, so a doubled space counts as a field: "0  2 * * *"
            // gives six parts and fails, even though it looks like five.
            const QStringList fields = expression.split(u' ');
            QVERIFY2(fields.size() == 5, where.constData());
            try {
                const CronExpression parsed = CronExpression::parse(expression);
                // The parser can also report a seconds field, which would shift the meaning of the
                // other fields, so its absence is confirmed on the parsed result too.
                QVERIFY2(!parsed.hasSeconds(), where.constData());
                // Values outside a field's range are dropped silently: make sure each field still
                // allows something.
                for (const auto field : {CronExpression::Field::minute,
                                         CronExpression::Field::hour,
                                         CronExpression::Field::dayOfMonth,
                                         CronExpression::Field::month,
                                         CronExpression::Field::dayOfWeek}) {
                    // The mask holds the values the field allows, and zero would mean that no time
                    // could ever match.
                    QVERIFY2(parsed.bits(field) != 0, where.constData());
                }
            } catch (const AppException& e) {
                // Catching the exception here ties the parser's message to the recipe's title,
                // which an exception escaping the test would not show.
                QFAIL(qPrintable(recipe.title() + u": "_s + e.toString()));
            }
            // Monitoring and alerts run every 10, 15 or 30 minutes; everything else at a fixed
            // minute of its hours.
            const QString& minute = fields.first();
            // Monitoring must use one of the three steps, and categories other than notification
            // must use a plain number. Notification may use either: the reminder at position 33
            // runs at minute 0, while an alert can poll with a step.
            if (recipe.category() == u"monitoring") {
                QVERIFY2(frequentSteps.contains(minute), where.constData());
            } else if (recipe.category() != u"notification") {
                QVERIFY2(fixedMinute.match(minute).hasMatch(), where.constData());
            } else {
                QVERIFY2(frequentSteps.contains(minute) || fixedMinute.match(minute).hasMatch(), where.constData());
            }
        }
    }

    void commandsAreSingleLinesForTheWindowsShell()
    {
        for (const TaskRecipe& recipe : catalogue()) {
            const QString& command = recipe.command();
            const QByteArray where = (recipe.title() + u": "_s + command).toUtf8();
            // Comparing with the trimmed text rejects leading and trailing whitespace, which the
            // prefix and closing quote checks below would also trip over.
            QVERIFY2(!command.isEmpty() && command == command.trimmed(), where.constData());
            QVERIFY2(!command.contains(u'\n') && !command.contains(u'\r') && !command.contains(u'\t'),
                     where.constData());
            // An odd number of double quotes means that an argument is left open.
            QVERIFY2(command.count(u'"') % 2 == 0, where.constData());
            // A backslash before a double quote would be read as an escaped quote by the
            // receiving program's argument parser.
            QVERIFY2(!command.contains(u"\\\""_s), where.constData());
            // Project folders are placeholders under the home folder.
            static const QRegularExpression projectPath(u"(?<!\\$HOME\\\\)Projects\\\\"_s);
            // The lookbehind passes "$HOME\Projects\app" and catches "C:\Projects\app", since it
            // matches the folder name only when "$HOME\" does not stand directly before it.
            QVERIFY2(!projectPath.match(command).hasMatch(), where.constData());

            if (command.startsWith(u"powershell"_s)) {
                // The whole script is one quoted argument: cmd.exe leaves it alone (no %, which
                // it would expand even inside quotes) and PowerShell gets it in one piece.
                QVERIFY2(command.startsWith(kPowerShellPrefix) && command.endsWith(u'"'), where.constData());
                // Removes the prefix with its opening quote, then the closing quote, so powershell
                // -Command "Clear-RecycleBin" becomes Clear-RecycleBin. This relies on the prefix
                // and ending having been checked just above.
                const QString script = command.mid(kPowerShellPrefix.size()).chopped(1);
                // A further double quote would end the argument early and split the script, which
                // is why texts inside scripts use single quotes.
                QVERIFY2(!script.contains(u'"'), where.constData());
                QVERIFY2(!script.contains(u'%'), where.constData());
                const QString problem = powerShellBalanceProblem(script);
                QVERIFY2(problem.isEmpty(), QByteArray(where + " -> " + problem.toUtf8()).constData());
            } else {
                // A tool called directly, by its plain name.
                static const QRegularExpression tool(u"^[a-z][a-z0-9-]* "_s);
                // The name must be in lower case and followed by a space, so "docker system prune"
                // passes, while a full path, an upper-case name or a tool without arguments does
                // not.
                QVERIFY2(tool.match(command).hasMatch(), where.constData());
            }
        }
    }

    void iconsAreMaterialIconNames()
    {
        // Checks the spelling first, so a name with capitals, hyphens or spaces fails here before
        // the lookup in the map.
        static const QRegularExpression iconName(u"^[a-z0-9_]+$"_s);
        for (const TaskRecipe& recipe : catalogue()) {
            QVERIFY2(iconName.match(recipe.icon()).hasMatch(), qPrintable(recipe.title()));
        }
        // The code point map the program's icon font is built with.
        const QSet<QString> known = materialIconNames();
        // With an empty map the lookups below would blame the first recipe's icon, so this failure
        // names the map file instead.
        QVERIFY2(!known.isEmpty(), qPrintable(u"no icon names in "_s + materialIconNamesFile()));
        for (const TaskRecipe& recipe : catalogue()) {
            QVERIFY2(known.contains(recipe.icon()), qPrintable(recipe.title() + u": "_s + recipe.icon()));
        }
    }

    void filterFindsRecipesAsTheListScreenShowsThem()
    {
        // Case does not matter; the text is used as typed.
        const QStringList docker = matchingTitles(u"docker"_s);
        // A lower bound rather than an exact count lets Docker recipes be added without touching
        // this test. It also keeps the comparisons below from passing on empty lists.
        QVERIFY(docker.size() >= 5);
        QCOMPARE(matchingTitles(u"DOCKER"_s), docker);
        QCOMPARE(matchingTitles(u"Docker"_s), docker);
        // The trailing space is part of the search, so the result can be no larger than the one
        // for "docker". The loop then confirms that the space really occurs in the matched
        // recipe's title, description or command.
        const QStringList withSpace = matchingTitles(u"docker "_s);
        QVERIFY(!withSpace.isEmpty() && withSpace.size() <= docker.size());
        for (const TaskRecipe& recipe : catalogue()) {
            if (withSpace.contains(recipe.title())) {
                const QString texts = (recipe.title() + recipe.description() + recipe.command()).toLower();
                QVERIFY(texts.contains(u"docker "_s));
            }
        }
        QVERIFY(matchingTitles(u"該当なしの検索語"_s).isEmpty());

        // Security and backup together: their nine recipes, in catalogue order.
        const QSet<QString> securityAndBackup{u"security"_s, u"backup"_s};
        // With an empty search text the categories alone decide. The result follows the
        // catalogue's order and not that of the set, which has no fixed order.
        const QStringList selected = matchingTitles(QString(), securityAndBackup);
        QStringList expected;
        for (int position : {18, 19, 20, 21, 22, 23, 24, 50, 51}) {
            expected << at(position).title();
        }
        QCOMPARE(selected, expected);
        // A search text narrows within the selected categories.
        QCOMPARE(matchingTitles(u"supabase"_s, securityAndBackup), QStringList{at(50).title()});
    }

    void recommendationsFromTheCatalogue()
    {
        // A fixed seed keeps this test from varying between runs.
        QRandomGenerator random(20240601);
        const QList<TaskRecipe> picked = pickRecommendedRecipes(catalogue(), random);
        QCOMPARE(picked.size(), kRecommendedRecipeCount);
        const QStringList titles = titlesOf(picked);
        QCOMPARE(QSet<QString>(titles.begin(), titles.end()).size(), titles.size());
        for (const TaskRecipe& recipe : picked) {
            // Compares whole recipes, so a pick with an altered field would fail even if its title
            // were right.
            QVERIFY(catalogue().contains(recipe));
        }
        // The same seed draws the same recipes, so a caller can make the pick reproducible.
        QRandomGenerator again(20240601);
        // A new generator is needed because drawing advances the first one's state, and reusing it
        // would continue the sequence instead of repeating it.
        QCOMPARE(pickRecommendedRecipes(catalogue(), again), picked);
    }

    void recommendationsVaryAndReachEveryRecipe()
    {
        // Five recipes: three each time, different between starts, and none left out for good.
        const QList<TaskRecipe> five = catalogue().mid(0, 5);
        // The lists are stored in drawn order, so the same three recipes in another order count as
        // a different draw.
        QSet<QStringList> draws;
        QMap<QString, int> seen;
        // If each of the five is equally likely to come first, the chance that a given one never
        // does in 200 draws is 0.8 to the power of 200, about 4 in 10 to the power of 20. The test
        // is random but will not fail by chance in practice.
        for (int i = 0; i < 200; ++i) {
            // Called without a generator, unlike the seeded test above, so this covers the form
            // that has to vary by itself.
            const QStringList titles = titlesOf(pickRecommendedRecipes(five));
            QCOMPARE(titles.size(), 3);
            QCOMPARE(QSet<QString>(titles.begin(), titles.end()).size(), 3);
            draws.insert(titles);
            ++seen[titles.first()];
        }
        QVERIFY(draws.size() > 1);
        // Every recipe comes first sometimes: the draw covers the whole catalogue, not a prefix.
        QCOMPARE(seen.size(), five.size());
    }

    void shortCataloguesAreOfferedWhole_data()
    {
        QTest::addColumn<int>("size");
        // Sizes 0 to 3 cover the empty list and the boundary where the list is exactly as long as
        // a full recommendation.
        QTest::newRow("empty") << 0;
        QTest::newRow("two") << 2;
        QTest::newRow("three") << 3;
    }

    void shortCataloguesAreOfferedWhole()
    {
        QFETCH(int, size);
        // Starts at index 10, so size 2 gives positions 11 and 12 and size 0 gives an empty list.
        const QList<TaskRecipe> shortList = catalogue().mid(10, size);
        // The comparison includes order, and one lucky shuffle could hide a fault: two recipes
        // keep their order half the time. Over 20 rounds that chance falls to about one in a
        // million.
        for (int i = 0; i < 20; ++i) {
            QCOMPARE(pickRecommendedRecipes(shortList), shortList);
        }
    }
};

// Supplies main() with a core application and no GUI, so the tests need no display. The include
// after it brings in the generated meta-object code, which a Q_OBJECT class defined in a source
// file needs after its definition.
QTEST_GUILESS_MAIN(TestPresetRecipes)
#include "test_preset_recipes.moc"
