// The recipe list page and the recipe detail dialog over the real catalogue: what the cards and
// the dialog show, the search and category filter, picking a recipe from a card or from the
// dialog, browsing without the use buttons, the keyboard, what screen readers are told, and PNG
// pictures of both in both themes for a person to look at.

#include "data/preset_recipes.h"
#include "data/recipe_categories.h"
#include "shell/main_window.h"
#include "shell/window_manager.h"
#include "views/components/chip.h"
#include "views/components/clamped_label.h"
#include "views/components/page_header.h"
#include "views/components/page_host.h"
#include "views/recipes/recipe_card.h"
#include "views/recipes/recipe_detail_dialog.h"
#include "views/recipes/recipe_grid.h"
#include "views/recipes/recipe_list_screen.h"
#include "views/recipes/recipe_tags.h"
#include "views/recipes/recipe_visuals.h"
#include "views/theme/app_fonts.h"
#include "views/theme/app_theme.h"
#include "views/theme/icons.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>

#include <functional>

#include "support/accessibility_audit.h"
#include "support/missing_fixture.h"
#include "support/wait_for_task.h"

namespace {

// The tests look recipes up in the Windows catalogue by place, on whatever platform they run, so
// the numbers used below (recipe 18 daily at 2:00, recipe 40 run once, recipe 51 about ssh) hold
// only while that list keeps its order. Adding or moving a recipe there means going through these
// numbers again.
const QList<TaskRecipe>& catalogue()
{
    return presetRecipesWindows();
}

// Both catalogues, for the checks every recipe must pass whichever platform shows it.
void addCatalogueRows()
{
    // One row for each catalogue. The flag is handed to catalogueOf by the test, so a failure
    // names the platform whose recipe is at fault.
    QTest::addColumn<bool>("linux");
    QTest::newRow("windows") << false;
    QTest::newRow("linux") << true;
}

const QList<TaskRecipe>& catalogueOf(bool linux)
{
    return linux ? presetRecipesLinux() : presetRecipesWindows();
}

// Cards are compared by title and in order: a failed comparison then prints readable text instead
// of pointers, and a wrong order fails as well as a missing card.
QStringList titles(const QList<RecipeCard*>& cards)
{
    QStringList result;
    for (const RecipeCard* card : cards)
        result.append(card->recipe().title());
    return result;
}

// Positions count from 1, so 51 reads catalogue().at(50). The result can be compared directly with
// titles() of the shown cards, order included.
QStringList titlesAt(const QList<int>& positions)
{
    QStringList result;
    for (const int position : positions)
        result.append(catalogue().at(position - 1).title());
    return result;
}

// Waits until a recipe dialog under the parent is visible and returns it, or null when none
// appears before the wait times out, so callers check the result before using it. Hidden dialogs
// are passed over, because a closed one can still be a child until its deletion has run.
RecipeDetailDialog* openDialog(QWidget* parent)
{
    RecipeDetailDialog* found = nullptr;
    const auto look = [&] {
        // Cleared on each poll, so that a dialog seen in an earlier round and closed since is not
        // returned.
        found = nullptr;
        for (auto* dialog : parent->findChildren<RecipeDetailDialog*>())
            if (dialog->isVisible())
                found = dialog;
        return found != nullptr;
    };
    if (!QTest::qWaitFor(look))
        return nullptr;
    return found;
}

// A recipe of our own for the edges the catalogue does not have.
TaskRecipe customRecipe(QStringList tags, QString category, QString description = QStringLiteral("短い説明"))
{
    // The title and the command carry markup and the title an ampersand, so a label that took its
    // text for rich text would show something else. The schedule is a one-shot with an empty
    // expression; tags, category and description are left to the caller.
    return TaskRecipe({
        .title = QStringLiteral("<img src=x> & <b>太字</b>"),
        .description = std::move(description),
        .category = std::move(category),
        .command = QStringLiteral("echo \"<b>not bold</b>\""),
        .scheduleType = ScheduleType::once,
        .cronExpression = QString(),
        .tags = std::move(tags),
        .icon = QStringLiteral("bolt"),
    });
}

QString outputFolder()
{
    // The environment variable chooses where the pictures go, with the system's temporary folder
    // as the fallback. The result of mkpath is not looked at here: a folder that cannot be made
    // shows up as a failed save in the test that writes to it.
    const QString folder = qEnvironmentVariable("TIKKARO_TEST_OUTPUT_DIR", QDir::tempPath());
    QDir().mkpath(folder);
    return folder;
}

} // namespace

// One main window and one page host serve every test. A test normally goes through withScreen,
// which pushes a list page, lets the test's lambda act on it and then waits for the value the page
// finished with: a TaskRecipe when one was used, an invalid QVariant otherwise. Because the window
// is shared, init puts its size, theme and activation back before each test and cleanup checks
// that no page was left on the host.
class TestRecipeScreens : public QObject
{
    Q_OBJECT

private:
    // Created in initTestCase and deleted in cleanupTestCase, so it outlives each single test;
    // host_ is the content set into it.
    MainWindow* window_ = nullptr;
    PageHost* host_ = nullptr;

    // Pushes a recipe list and hands it to `act` while the push waits; returns the page's result.
    template <typename Act> QVariant withScreen(const QList<TaskRecipe>& recipes, bool canUse, Act act)
    {
        // The page is held through a QPointer because finishing it can lead to its deletion, even
        // while the lambda is still running. The task is kept and awaited only after the lambda,
        // so the lambda works on a page that is open and waiting for its result.
        auto* screen = new RecipeListScreen(recipes, canUse);
        const QPointer<RecipeListScreen> guard(screen);
        QCoro::Task<QVariant> pushing = host_->push(screen);
        // The check macros return from the function they stand in, here the lambda. It must
        // therefore return void, and a failed check skips the finish() at its end, which would
        // leave the wait below without a result. The test function itself goes on after withScreen
        // even when a check inside has failed.
        act(*screen);
        // A check that failed inside left the page open: close it so the test ends.
        if (guard && !guard->isFinished() && QTest::currentTestFailed())
            guard->finish();
        return waitForTask(std::move(pushing));
    }

    // The shorter forms fill in the Windows catalogue and then the use buttons; the lambda comes
    // last in all three.
    template <typename Act> QVariant withScreen(bool canUse, Act act) { return withScreen(catalogue(), canUse, act); }
    template <typename Act> QVariant withScreen(Act act) { return withScreen(true, act); }

    // Brings the page to exactly this search and this set of categories, whatever was set before.
    // Only chips whose state differs are clicked: going from security and backup to an empty list
    // clicks those two off and touches no other. A category without a chip on the page has no
    // effect.
    void setFilter(RecipeListScreen& screen, const QString& search, const QStringList& categories)
    {
        for (Chip* chip : screen.categoryChips())
            if (chip->isChecked() != categories.contains(chip->property("categoryKey").toString()))
                QTest::mouseClick(chip, Qt::LeftButton);
        // The old text has to go first, since the typed characters are added to what the field
        // holds. An empty search types nothing and leaves the field cleared.
        screen.searchField()->clear();
        QTest::keyClicks(screen.searchField(), search);
    }

private slots:
    void initTestCase()
    {
        // The theme is applied before any widget is made, so the window and its pages are built
        // with its colours and fonts.
        AppTheme::instance().apply(*qApp, true);
        window_ = new MainWindow;
        WindowManager::instance().prepare(window_, WindowManager::Options{});
        host_ = new PageHost;
        host_->setBase(new QWidget);
        window_->setContent(host_);
        window_->show();
        // Without a window manager (a bare X server) nothing activates a new window by itself.
        window_->activateWindow();
        // The focus and keyboard tests need an active window, as Qt gives keyboard focus only to
        // widgets in one. When this check fails, Qt Test runs none of the tests.
        QVERIFY(QTest::qWaitForWindowActive(window_));
    }

    void cleanupTestCase() { delete window_; }

    void init()
    {
        // The grid and picture tests resize the window and several tests switch to the light
        // theme, so both are put back here and no test depends on the one that ran before it.
        window_->resize(1150, 768);
        AppTheme::instance().apply(*qApp, true);
        // Tests that show a card or a dialog on its own leave another window active.
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_));
    }

    // Runs after each test and fails it if a page is still on the host. A page left behind would
    // lie under the one the next test pushes.
    void cleanup() { QCOMPARE(host_->depth(), 0); }

    void everyRecipeIconHasAGlyph_data() { addCatalogueRows(); }

    void everyRecipeIconHasAGlyph()
    {
        QFETCH(bool, linux);
        // The icon font must be loaded before the metrics are made from it; otherwise Qt would
        // substitute another font and the glyph check would be asked of the wrong one.
        app_fonts::ensureLoaded();
        const QFontMetrics metrics(app_fonts::icons(24));
        for (const TaskRecipe& recipe : catalogueOf(linux)) {
            const char32_t point = icons::codePoint(recipe.icon());
            // There are two ways for an icon to be missing: its name maps to no code point, which
            // gives 0, or the font has no glyph for the point. They are checked apart, and each
            // failure prints the icon's name.
            QVERIFY2(point != 0, qPrintable(recipe.icon()));
            QVERIFY2(metrics.inFontUcs4(point), qPrintable(recipe.icon()));
        }
    }

    void screenStartsWithEveryRecipeAndEveryUsedCategory()
    {
        withScreen([&](RecipeListScreen& screen) {
            QCOMPARE(screen.header()->title(), QStringLiteral("自動化レシピ一覧"));
            QCOMPARE(screen.header()->iconName(), QStringLiteral("apps"));
            QCOMPARE(screen.header()->height(), 40);
            QCOMPARE(screen.searchField()->placeholderText(), QStringLiteral("レシピ名、説明、コマンドを検索..."));
            QVERIFY(screen.searchText().isEmpty());
            QVERIFY(screen.selectedCategories().isEmpty());
            QVERIFY(!screen.clearAction()->isVisible());
            // The search field has the focus on opening.
            QTRY_VERIFY(screen.searchField()->hasFocus());

            // Expecting a chip for each entry of recipeCategories, in that order, also requires
            // the Windows catalogue to have at least one recipe in every category, since a
            // category without recipes gets no chip.
            QStringList labels;
            for (const Chip* chip : screen.categoryChips())
                labels.append(chip->text());
            QStringList expected;
            for (const RecipeCategory& category : recipeCategories())
                expected.append(category.label);
            QCOMPARE(labels, expected);

            QCOMPARE(titles(screen.shownCards()), titles(screen.cards()));
            QCOMPARE(screen.cards().size(), catalogue().size());
            QVERIFY(!screen.noMatchLabel()->isVisible());
            screen.finish();
        });
    }

    void chipsOnlyForCategoriesThatHaveRecipes()
    {
        // The recipes are given on purpose in another order than the categories: recipe 22 first,
        // recipe 1 last, and between them one whose category key is not in the list of categories.
        auto* screen =
            new RecipeListScreen({catalogue().at(21), customRecipe({}, QStringLiteral("unknown")), catalogue().at(0)});
        QCoro::Task<QVariant> pushing = host_->push(screen);
        QStringList keys;
        for (const Chip* chip : screen->categoryChips())
            keys.append(chip->property("categoryKey").toString());
        // In the categories' order, not the recipes'; no chip for a key without a label.
        QCOMPARE(keys, (QStringList{QStringLiteral("developer"), QStringLiteral("security")}));
        screen->finish();
        waitForTask(std::move(pushing));
    }

    void filterAndSearch_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("categories");
        // The expected result is the full ordered list of matches, not a count, so a recipe that
        // newly mentions one of the search words has to be added to its row.
        QTest::addColumn<QList<int>>("positions"); // in the catalogue, from 1

        const QList<int> docker{1, 2, 28, 39, 48};
        QTest::newRow("small letters") << QStringLiteral("docker") << QStringList() << docker;
        QTest::newRow("capital letters find the same") << QStringLiteral("DOCKER") << QStringList() << docker;
        // Not trimmed: 39 mentions Docker only at the end of a sentence.
        QTest::newRow("trailing space counts")
            << QStringLiteral("docker ") << QStringList() << QList<int>{1, 2, 28, 48};
        // Several categories add up: a recipe is shown when it is in any of them. A search then
        // cuts that set down, as the next row shows, where ssh leaves only 51 of these nine.
        QTest::newRow("security and backup")
            << QString() << QStringList{QStringLiteral("security"), QStringLiteral("backup")}
            << QList<int>{18, 19, 20, 21, 22, 23, 24, 50, 51};
        QTest::newRow("search narrows within the categories")
            << QStringLiteral("ssh") << QStringList{QStringLiteral("security"), QStringLiteral("backup")}
            << QList<int>{51};
        QTest::newRow("one category") << QStringLiteral("supabase") << QStringList{QStringLiteral("developer")}
                                      << QList<int>{39, 40, 41, 42};
        QTest::newRow("no match") << QStringLiteral("zzz-nothing") << QStringList() << QList<int>{};
        // Each half would match by itself, as the rows above show docker finding five recipes.
        // None of the five is a notification recipe, so both conditions together leave nothing.
        QTest::newRow("no match in the category")
            << QStringLiteral("docker") << QStringList{QStringLiteral("notification")} << QList<int>{};
    }

    void filterAndSearch()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, categories);
        QFETCH(QList<int>, positions);
        withScreen([&](RecipeListScreen& screen) {
            // A copy of the card pointers taken before filtering. Comparing pointers afterwards,
            // rather than titles, is what shows that the same widgets are still in use.
            const QList<RecipeCard*> cardsBefore = screen.cards();
            setFilter(screen, search, categories);
            QCOMPARE(screen.searchText(), search);
            QCOMPARE(screen.selectedCategories(), QSet<QString>(categories.begin(), categories.end()));
            QCOMPARE(titles(screen.shownCards()), titlesAt(positions));
            // Compares the page's own list of shown cards with what is really visible, in both
            // directions: a card in the list must be visible, and one outside it must not. With no
            // match the scroll area is hidden and the list is empty, so the two still agree.
            for (RecipeCard* card : screen.cards())
                QCOMPARE(card->isVisible(), screen.shownCards().contains(card));
            // Filtering shows and hides the cards it made at the start; it makes none.
            QCOMPARE(screen.cards(), cardsBefore);

            // The message and the grid take each other's place: exactly one of them is visible for
            // any filter.
            const bool none = positions.isEmpty();
            QCOMPARE(screen.noMatchLabel()->isVisible(), none);
            QCOMPARE(screen.noMatchLabel()->text(), QStringLiteral("該当するレシピがありません。"));
            QCOMPARE(screen.gridScrollArea()->isVisible(), !none);
            // The chips stay, whatever matches.
            for (Chip* chip : screen.categoryChips())
                QVERIFY(chip->isVisible());
            QCOMPARE(screen.clearAction()->isVisible(), !search.isEmpty());

            // Clearing the search brings back every recipe of the chosen categories.
            if (!search.isEmpty()) {
                screen.clearAction()->trigger();
                QVERIFY(screen.searchText().isEmpty());
                QVERIFY(!screen.clearAction()->isVisible());
                // Clearing the text leaves the chosen chips alone, so each card now shown must
                // still belong to one of those categories. With no chip chosen, any category is
                // right.
                for (const RecipeCard* card : screen.shownCards())
                    QVERIFY(categories.isEmpty() || categories.contains(card->recipe().category()));
            }
            screen.finish();
        });
    }

    void selectedChipIsFilledWithACheckMark()
    {
        withScreen([&](RecipeListScreen& screen) {
            Chip* chip = screen.chipFor(QStringLiteral("backup"));
            QTest::mouseClick(chip, Qt::LeftButton);
            QVERIFY(chip->isChecked());
            // The sample lies 4 pixels in from the left edge at half height, where the fill is
            // seen rather than the label, and is compared with the theme's primary colour.
            QCOMPARE(chip->grab().toImage().pixelColor(4, chip->height() / 2), AppTheme::instance().colors().primary);
            QTest::mouseClick(chip, Qt::LeftButton);
            // The second click takes the category out again. An empty selection means no category
            // filter at all, not an empty list, so the full count comes back.
            QVERIFY(screen.selectedCategories().isEmpty());
            QCOMPARE(screen.shownCards().size(), catalogue().size());
            screen.finish();
        });
    }

    void gridFitsAsManyColumnsAsCardsOfAtMost320_data()
    {
        QTest::addColumn<QSize>("windowSize");
        QTest::newRow("1150x768") << QSize(1150, 768);
        QTest::newRow("1100x600") << QSize(1100, 600);
        QTest::newRow("wide") << QSize(1600, 900);
    }

    void gridFitsAsManyColumnsAsCardsOfAtMost320()
    {
        QFETCH(QSize, windowSize);
        window_->resize(windowSize);
        withScreen([&](RecipeListScreen& screen) {
            // The developer category alone is shown, so cards of other categories are hidden among
            // the grid's children. The position checks below count only shown cards and so also
            // prove that hidden ones leave no gaps.
            setFilter(screen, QString(), {QStringLiteral("developer")});
            // The new size reaches the page through the event loop, so nothing is measured until
            // the page fills the window.
            QTRY_COMPARE(screen.size(), windowSize);
            const QList<RecipeCard*> shown = screen.shownCards();
            const int gridWidth = screen.grid()->width();
            QVERIFY(gridWidth > 0);
            // Cards of one width, 310 high, at most 320 wide; one column fewer would need wider.
            const int width = shown.first()->width();
            QVERIFY(width <= 320);
            // The columns are counted from the layout itself: cards belong to the first row as
            // long as they share the first card's y.
            int columns = 0;
            while (columns < shown.size() && shown[columns]->y() == shown.first()->y())
                ++columns;
            // The cards, the 16 pixel gaps and both side margins must fill the grid except for the
            // remainder of the whole-number division. With 1102 pixels between the margins and 4
            // columns, each card gets (1102 - 48) / 4 = 263, and the 2 pixels left over are taken
            // off the right side of the comparison.
            QCOMPARE(columns * width + (columns - 1) * 16 + 2 * RecipeGrid::kSideMargin,
                     gridWidth - (gridWidth - 2 * RecipeGrid::kSideMargin - (columns - 1) * 16) % columns);
            // Shows that the column count is the smallest allowed. In the same example 3 columns
            // would give (1102 - 32) / 3 = 356, more than 320, so 4 are needed. The division needs
            // at least two columns, which the window sizes of the rows above are chosen to give.
            QVERIFY((gridWidth - 2 * RecipeGrid::kSideMargin - (columns - 2) * 16) / (columns - 1) > 320);
            for (int i = 0; i < shown.size(); ++i) {
                const RecipeCard* card = shown[i];
                QCOMPARE(card->size(), QSize(width, 310));
                // The place follows from the index among the shown cards: with 4 columns, index 5
                // is column 1 of row 1, one card and one gap from the left margin and 326 pixels
                // down.
                QCOMPARE(card->x(), RecipeGrid::kSideMargin + (i % columns) * (width + 16));
                QCOMPARE(card->y(), (i / columns) * (310 + 16));
                QVERIFY(card->geometry().right() < gridWidth);
            }
            // The grid is as tall as its rows: the last card can be scrolled to.
            const int rows = (static_cast<int>(shown.size()) + columns - 1) / columns;
            QVERIFY(screen.grid()->height() >= rows * 310 + (rows - 1) * 16);
            screen.finish();
        });
    }

    void cardShowsTheRecipe()
    {
        withScreen([&](RecipeListScreen& screen) {
            RecipeCard* card = screen.cards().at(17); // daily at 2:00
            const TaskRecipe& recipe = card->recipe();
            QCOMPARE(card->titleLabel()->text(), recipe.title());
            QCOMPARE(card->titleLabel()->maxLines(), 1);
            QCOMPARE(card->descriptionLabel()->text(), recipe.description());
            QCOMPARE(card->descriptionLabel()->maxLines(), 3);
            QCOMPARE(card->scheduleLabel()->text(), QStringLiteral("推奨: 毎日 02:00"));
            QCOMPARE(card->commandLabel()->text(), recipe.command());
            QCOMPARE(card->commandLabel()->maxLines(), 2);
            // QFontInfo reports the family that is really used, not the one asked for, so a silent
            // fallback to another font fails here.
            QCOMPARE(QFontInfo(card->commandLabel()->font()).family(), QStringLiteral("JetBrains Mono"));
            QStringList tags;
            for (const Chip* chip : card->tags()->chips())
                tags.append(chip->text());
            QCOMPARE(tags, recipe.tags());
            QCOMPARE(card->useButton()->text(), QStringLiteral("このレシピを使う"));
            QCOMPARE(card->accessibleName(), recipe.title());

            // A one-shot recipe recommends nothing after the colon.
            QCOMPARE(screen.cards().at(39)->scheduleLabel()->text(), QStringLiteral("推奨: "));
            // An expression without a simple form is shown as it is.
            QCOMPARE(screen.cards().at(1)->scheduleLabel()->text(), QStringLiteral("推奨: 0 22 * * 1-5"));

            // The long command of 25 is cut at two lines with an ellipsis.
            const ClampedLabel* longCommand = screen.cards().at(24)->commandLabel();
            // The lines are asked for at the label's present width, since where the text wraps and
            // whether it is cut both depend on it.
            QCOMPARE(longCommand->visibleLines(longCommand->width()).size(), 2);
            QVERIFY(longCommand->isElided(longCommand->width()));
            QVERIFY(longCommand->visibleLines(longCommand->width()).last().endsWith(QChar(0x2026)));
            screen.finish();
        });
    }

    void codeBoxColoursFollowTheTheme_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("text");
        // These are plain red, green and blue values; QColor made from such a number is fully
        // opaque, so it can be compared with a grabbed pixel directly.
        QTest::newRow("dark") << true << QColor(0x1E1E24) << QColor(0x34D399);
        QTest::newRow("light") << false << QColor(0xF3F4F6) << QColor(0x047857);
    }

    void codeBoxColoursFollowTheTheme()
    {
        QFETCH(bool, dark);
        QFETCH(QColor, background);
        QFETCH(QColor, text);
        // Set before the card and the dialog are made, so both are built in the theme of this row.
        // The next init goes back to dark.
        AppTheme::instance().apply(*qApp, dark);
        RecipeCard card(catalogue().first(), RecipeCard::kListSize);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        const QImage box = card.codeBox()->grab().toImage();
        // Sampled 2 pixels below the top edge, above the first line of text, so that no glyph can
        // be hit.
        QCOMPARE(box.pixelColor(box.width() / 2, 2), background);
        // The command's glyphs are drawn in the code colour (the darkest / lightest ink there).
        bool inked = false;
        // Smoothing blends the edges of the glyphs with the background, so most inked pixels are
        // in between the two colours. One pixel of the exact colour is enough, and the search
        // stops there.
        for (int y = 0; y < box.height() && !inked; ++y)
            for (int x = 0; x < box.width() && !inked; ++x)
                inked = box.pixelColor(x, y) == text;
        QVERIFY(inked);

        RecipeDetailDialog dialog(catalogue().first(), true);
        // The dialog is not shown here, so its style sheet is read instead of its pixels.
        // QColor::name() gives the lower-case form, such as #1e1e24, and the search respects case,
        // so the sheet has to spell its colours the same way.
        QVERIFY(dialog.commandView()->styleSheet().contains(background.name()));
        QVERIFY(dialog.commandView()->styleSheet().contains(text.name()));
    }

    void useFromCardFinishesWithTheRecipe()
    {
        const QVariant result = withScreen([&](RecipeListScreen& screen) {
            // Search and category together leave only recipe 51, so the first shown card is known.
            // The result must be recipe 51, although its card is now first in the grid; a page
            // that returned the recipe at the shown place would fail.
            setFilter(screen, QStringLiteral("ssh"), {QStringLiteral("backup")});
            // The click finishes the page itself, so this lambda has no finish() of its own.
            QTest::mouseClick(screen.shownCards().first()->useButton(), Qt::LeftButton);
        });
        QVERIFY(result.canConvert<TaskRecipe>());
        QCOMPARE(result.value<TaskRecipe>(), catalogue().at(50));
    }

    void useFromDialogClosesTheDialogThenFinishesWithTheRecipe()
    {
        // Declared outside the lambda because it is read after the page has gone: it turns null
        // once the dialog is deleted.
        QPointer<RecipeDetailDialog> dialog;
        const QVariant result = withScreen([&](RecipeListScreen& screen) {
            RecipeCard* card = screen.cards().at(0);
            // Anywhere on the card but its button: the details.
            QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() / 2, 60));
            dialog = openDialog(&screen);
            QVERIFY(dialog);
            QCOMPARE(dialog->recipe(), catalogue().at(0));
            QVERIFY(!screen.isFinished());
            QTest::mouseClick(dialog->useButton(), Qt::LeftButton);
            // Checked at once, without waiting: the dialog must be hidden by the time the click
            // returns, before the page hands over its result. Its deletion may come later and is
            // waited for at the end.
            QVERIFY(!dialog->isVisible());
        });
        QCOMPARE(result.value<TaskRecipe>(), catalogue().at(0));
        QTRY_VERIFY(dialog.isNull());
    }

    void backReturnsNoRecipe()
    {
        QPointer<RecipeListScreen> page;
        const QVariant result = withScreen([&](RecipeListScreen& screen) {
            page = &screen;
            setFilter(screen, QStringLiteral("git"), {QStringLiteral("developer")});
            QTest::mouseClick(screen.header()->backButton(), Qt::LeftButton);
        });
        // An invalid QVariant is how the page says that nothing was chosen, even when a filter was
        // set on leaving.
        QVERIFY(!result.isValid());
        // The page is deleted after it closes, not kept for reuse, which is why the second opening
        // below has an empty search and no chosen chips.
        QTRY_VERIFY(page.isNull());
        // A new opening starts afresh.
        withScreen([&](RecipeListScreen& screen) {
            QVERIFY(screen.searchText().isEmpty());
            QVERIFY(screen.selectedCategories().isEmpty());
            screen.finish();
        });
    }

    void withoutUseNoUseButtonAnywhere()
    {
        const QVariant result = withScreen(false, [&](RecipeListScreen& screen) {
            QVERIFY(!screen.canUse());
            // Without use the button does not exist: the accessor returns null, and code that
            // reaches for it has to allow for that. The search by text below also finds a button
            // the accessor would not report.
            for (const RecipeCard* card : screen.cards())
                QVERIFY(!card->useButton());
            for (const QPushButton* button : screen.findChildren<QPushButton*>())
                QVERIFY(button->text() != QStringLiteral("このレシピを使う"));

            QTest::mouseClick(screen.cards().at(3), Qt::LeftButton, {}, QPoint(40, 40));
            RecipeDetailDialog* dialog = openDialog(&screen);
            QVERIFY(dialog);
            QVERIFY(!dialog->useButton());
            for (const QPushButton* button : dialog->findChildren<QPushButton*>())
                QVERIFY(button->text() != QStringLiteral("このレシピを使う"));
            QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
            QTRY_VERIFY(!dialog->isVisible() || openDialog(&screen) == nullptr);
            QVERIFY(!screen.isFinished());
            screen.finish();
        });
        QVERIFY(!result.isValid());
        // The card on its own (as the task list's offer makes it) too.
        RecipeCard card(catalogue().first(), QSize(280, 300), false);
        QVERIFY(!card.useButton());
        QCOMPARE(card.size(), QSize(280, 300));
    }

    void cardsOfTheOffersSizeHoldEverything_data()
    {
        QTest::addColumn<bool>("linux");
        QTest::addColumn<QSize>("size");
        for (const bool linux : {false, true}) {
            const char* platform = linux ? "linux" : "windows";
            QTest::addRow("%s, recipe offer", platform) << linux << QSize(280, 300);
            // The width comes from the grid's own calculation for 1100 pixels, not from a fixed
            // number, so this row follows any change to the column rule.
            QTest::addRow("%s, narrowest grid column", platform) << linux << QSize(RecipeGrid::cardWidthFor(1100), 310);
        }
    }

    void cardsOfTheOffersSizeHoldEverything()
    {
        QFETCH(bool, linux);
        QFETCH(QSize, size);
        for (const TaskRecipe& recipe : catalogueOf(linux)) {
            RecipeCard card(recipe, size);
            card.show();
            // Until the card has been shown its layout may not have run, and the label sizes read
            // below would mean nothing.
            QVERIFY(QTest::qWaitForWindowExposed(&card));
            // Every part gets the height it asks for: no text is squeezed or overlaps the next.
            for (const ClampedLabel* label :
                 {card.titleLabel(), card.descriptionLabel(), card.scheduleLabel(), card.commandLabel()})
                QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(recipe.title()));
            QVERIFY(card.descriptionLabel()->geometry().bottom() < card.scheduleLabel()->geometry().top());
            QVERIFY(card.tags()->geometry().bottom() < card.useButton()->geometry().top());
            // The card keeps 16 pixels free below the button: on a card 300 high the button may
            // reach down to 284 at most. A recipe whose texts need more height pushes the button
            // past that line and is named in the failure.
            QVERIFY2(card.useButton()->geometry().bottom() <= size.height() - 16, qPrintable(recipe.title()));
        }
    }

    void keyboardOpensTheDetailsAndEscapeClosesDialogThenPage()
    {
        const QVariant result = withScreen([&](RecipeListScreen& screen) {
            RecipeCard* card = screen.cards().at(2);
            // Focus has to be on the card for Return to be a fair test of the keyboard path, which
            // opens the same dialog as a click.
            card->setFocus();
            QTRY_VERIFY(card->hasFocus());
            QTest::keyClick(card, Qt::Key_Return);
            RecipeDetailDialog* dialog = openDialog(&screen);
            QVERIFY(dialog);
            QCOMPARE(dialog->recipe(), card->recipe());
            QTest::keyClick(dialog, Qt::Key_Escape);
            QTRY_VERIFY(!dialog->isVisible());
            QVERIFY(!screen.isFinished());
            // After the dialog closes, focus has to come back to a widget of the page. The second
            // Escape is sent to whatever has the focus, so it is held back until then; sent
            // earlier it might go to no widget or to the wrong one.
            QTRY_VERIFY(QApplication::focusWidget() && screen.isAncestorOf(QApplication::focusWidget()));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QVERIFY(screen.isFinished());
        });
        QVERIFY(!result.isValid());
    }

    void enterInTheDialogUsesTheRecipe()
    {
        const QVariant result = withScreen([&](RecipeListScreen& screen) {
            RecipeCard* card = screen.cards().at(5);
            card->setFocus();
            // Space opens the details as Return does in the test above, so the two tests together
            // cover both keys.
            QTest::keyClick(card, Qt::Key_Space);
            RecipeDetailDialog* dialog = openDialog(&screen);
            QVERIFY(dialog);
            // Enter activates the default button, "このレシピを使う", whichever control has the focus.
            QVERIFY(dialog->useButton()->isDefault());
            // The key goes to the control that holds the focus inside the dialog, or to the dialog
            // itself if none does, as a real key press would. The chosen recipe then comes back as
            // the page's result, so finish() is not called here.
            QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_Return);
            QTRY_VERIFY(!dialog->isVisible());
        });
        QCOMPARE(result.value<TaskRecipe>(), catalogue().at(5));
    }

    void tabFollowsTheReadingOrder()
    {
        withScreen([&](RecipeListScreen& screen) {
            QTRY_VERIFY(screen.searchField()->hasFocus());
            QStringList order;
            QWidget* focus = screen.header()->backButton();
            focus->setFocus();
            QTRY_VERIFY(focus->hasFocus());
            // Twelve stops: the back button, the search field, seven chips, then the first card,
            // its use button and the second card. The name is noted before Tab is sent, so the
            // first entry is the back button itself. A new category adds a chip and needs a larger
            // count.
            for (int i = 0; i < 12; ++i) {
                QWidget* now = QApplication::focusWidget();
                // Names are read through the accessibility interface, so this checks the order and
                // the words a screen reader would give, not widget texts.
                order.append(QAccessible::queryAccessibleInterface(now)->text(QAccessible::Name));
                QTest::keyClick(now, Qt::Key_Tab);
            }
            QStringList expected{QStringLiteral("戻る"), QStringLiteral("レシピを検索")};
            for (const Chip* chip : screen.categoryChips())
                expected.append(chip->text());
            expected.append(catalogue().at(0).title());
            expected.append(QStringLiteral("このレシピを使う"));
            expected.append(catalogue().at(1).title());
            QCOMPARE(order, expected);
            screen.finish();
        });
    }

    void detailDialogShowsEverySection()
    {
        const TaskRecipe& recipe = catalogue().at(0);
        RecipeDetailDialog dialog(recipe, true);
        QCOMPARE(dialog.titleLabel()->text(), recipe.title());
        QCOMPARE(dialog.sectionTitles(),
                 (QStringList{QStringLiteral("カテゴリ"),
                              QStringLiteral("説明"),
                              QStringLiteral("推奨スケジュール"),
                              QStringLiteral("コマンド"),
                              QStringLiteral("タグ")}));
        QCOMPARE(dialog.categoryLabel()->text(), QStringLiteral("\U0001F4BB 開発"));
        QCOMPARE(dialog.descriptionLabel()->text(), recipe.description());
        QVERIFY(dialog.descriptionLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
        QVERIFY(dialog.descriptionLabel()->textInteractionFlags() & Qt::TextSelectableByKeyboard);
        // The dialog gives the cron expression itself, while a card puts a simple one into words,
        // such as 毎日 02:00 for recipe 18.
        QCOMPARE(dialog.scheduleLabel()->text(), QStringLiteral("0 2 * * 0"));
        QCOMPARE(dialog.commandView()->toPlainText(), recipe.command());
        QVERIFY(dialog.commandView()->isReadOnly());
        QVERIFY(dialog.commandView()->textInteractionFlags() & Qt::TextSelectableByMouse);
        QCOMPARE(QFontInfo(dialog.commandView()->font()).family(), QStringLiteral("JetBrains Mono"));
        QStringList tags;
        for (const Chip* chip : dialog.tags()->chips())
            tags.append(chip->text());
        QCOMPARE(tags, recipe.tags());
        QVERIFY(dialog.width() <= RecipeDetailDialog::kMaxWidth);
        QVERIFY(dialog.height() <= RecipeDetailDialog::kMaxHeight);
        QCOMPARE(dialog.closeButton()->accessibleName(), QStringLiteral("閉じる"));

        // The once recipe: an empty schedule line.
        RecipeDetailDialog once(catalogue().at(39), true);
        QCOMPARE(once.scheduleLabel()->text(), QString());
    }

    void everyCatalogueRecipeIsWhollyInItsDialog_data() { addCatalogueRows(); }

    void everyCatalogueRecipeIsWhollyInItsDialog()
    {
        QFETCH(bool, linux);
        int scrolling = 0;
        for (const TaskRecipe& recipe : catalogueOf(linux)) {
            RecipeDetailDialog dialog(recipe, true);
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            // The middle scrolls only once the dialog has reached its limit (never a short dialog
            // with a scroll bar).
            const bool atLimit = dialog.height() == RecipeDetailDialog::kMaxHeight;
            const bool scrolls = dialog.scrollArea()->verticalScrollBar()->maximum() > 0;
            QVERIFY2(dialog.height() <= RecipeDetailDialog::kMaxHeight, qPrintable(recipe.title()));
            QVERIFY2(!scrolls || atLimit, qPrintable(recipe.title()));
            scrolling += scrolls ? 1 : 0;
            // The whole command is in view, not cut at the bottom of its box.
            const QTextEdit* command = dialog.commandView();
            // The laid-out text is measured against the visible part of the box. A command box
            // that is too low would hide lines even in a dialog that does not scroll.
            QVERIFY2(command->document()->size().height() <= command->viewport()->height(), qPrintable(recipe.title()));
        }
        // Most recipes fit without scrolling.
        QVERIFY(scrolling < 5);
    }

    void detailDialogEdges()
    {
        // No tags: no tags section; an unknown category: its key; user text stays text.
        RecipeDetailDialog plain(customRecipe({}, QStringLiteral("custom-key")), true);
        QCOMPARE(plain.sectionTitles(),
                 (QStringList{QStringLiteral("カテゴリ"),
                              QStringLiteral("説明"),
                              QStringLiteral("推奨スケジュール"),
                              QStringLiteral("コマンド")}));
        // As with the use button, a missing part is a null pointer and not an empty widget, so
        // code that uses tags() must check it.
        QVERIFY(!plain.tags());
        QCOMPARE(plain.categoryLabel()->text(), QStringLiteral("custom-key"));
        QCOMPARE(plain.titleLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(plain.descriptionLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(plain.commandView()->toPlainText(), QStringLiteral("echo \"<b>not bold</b>\""));
        RecipeCard card(customRecipe({}, QStringLiteral("x")), RecipeCard::kListSize);
        QCOMPARE(card.titleLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(card.titleLabel()->text(), QStringLiteral("<img src=x> & <b>太字</b>"));

        // Content taller than the dialog: the dialog stops at its limit and the middle scrolls.
        QString longText;
        // Sixty repeats of one sentence make a description far longer than any dialog within the
        // limit can show.
        for (int i = 0; i < 60; ++i)
            longText += QStringLiteral("長い説明の行です。");
        RecipeDetailDialog tall(customRecipe({QStringLiteral("a")}, QStringLiteral("backup"), longText), true);
        tall.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tall));
        QCOMPARE(tall.height(), RecipeDetailDialog::kMaxHeight);
        QVERIFY(tall.width() <= RecipeDetailDialog::kMaxWidth);
        // The scroll range is set once the layout has settled, so it is polled rather than read
        // once.
        QTRY_VERIFY(tall.scrollArea()->verticalScrollBar()->maximum() > 0);
        // The header and the use button stay in view.
        QVERIFY(tall.useButton()->isVisible());
        QVERIFY(tall.useButton()->geometry().bottom() < tall.height());
        QVERIFY(tall.closeButton()->geometry().top() >= 0);
    }

    void screenReadersCanNameEveryControl()
    {
        withScreen([&](RecipeListScreen& screen) {
            QTRY_VERIFY(screen.isVisible());
            // The check is made three times because each state has controls the one before lacks:
            // the page as opened, the page with the clear action showing, and the dialog. The
            // problems are joined into the failure message, one on each line.
            QStringList problems = accessibilityProblems(&screen);
            QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
            // One letter is enough to bring up the clear action. Recipe 1 stays in view for the
            // click below, since it is among the matches for docker and so contains a d.
            QTest::keyClicks(screen.searchField(), QStringLiteral("d"));
            QVERIFY(screen.clearAction()->isVisible());
            problems = accessibilityProblems(&screen);
            QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));

            QTest::mouseClick(screen.cards().at(0), Qt::LeftButton, {}, QPoint(40, 40));
            RecipeDetailDialog* dialog = openDialog(&screen);
            QVERIFY(dialog);
            problems = accessibilityProblems(dialog);
            QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
            QCOMPARE(QAccessible::queryAccessibleInterface(dialog)->text(QAccessible::Name), catalogue().at(0).title());
            // A card is a custom widget that opens the details when activated, so it has to
            // announce itself as a button for users to know it can be pressed.
            QCOMPARE(QAccessible::queryAccessibleInterface(screen.cards().at(0))->role(), QAccessible::PushButton);
            dialog->reject();
            screen.finish();
        });
    }

    void grabs_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QSize>("windowSize");
        for (const bool dark : {true, false})
            for (const QSize& size : {QSize(1150, 768), QSize(1100, 600)}) {
                // Gives row names such as dark_1150x768, in the same form as the suffix of the
                // picture files, so a failed row can be matched to its pictures.
                const QByteArray name = QByteArray(dark ? "dark" : "light") + '_' + QByteArray::number(size.width()) +
                                        'x' + QByteArray::number(size.height());
                QTest::newRow(name.constData()) << dark << size;
            }
    }

    // Pictures for a person to look at: every recipe, a filter, no match, and the dialog.
    void grabs()
    {
        QFETCH(bool, dark);
        QFETCH(QSize, windowSize);
        AppTheme::instance().apply(*qApp, dark);
        window_->resize(windowSize);
        const QString suffix = QStringLiteral("%1_%2x%3")
                                   .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                   .arg(windowSize.width())
                                   .arg(windowSize.height());
        const QString folder = outputFolder();
        withScreen([&](RecipeListScreen& screen) {
            QTRY_COMPARE(screen.size(), windowSize);
            // All seven chips fit even the narrowest window: no scroll bar under them (the area
            // decides on the next turn of the loop).
            const auto* chipArea = screen.findChild<QScrollArea*>(QStringLiteral("RecipeCategoryChips"));
            QTRY_VERIFY(!chipArea->horizontalScrollBar()->isVisible());
            for (const Chip* chip : screen.categoryChips())
                QVERIFY(chipArea->viewport()->rect().contains(chip->geometry()));
            const QColor surface = AppTheme::instance().colors().surface;
            QImage image = window_->grab().toImage();
            QCOMPARE(image.size(), windowSize);
            // A point near the bottom right corner must have the theme's surface colour, which
            // shows that the page's ground reaches the edge of the window in this theme.
            QCOMPARE(image.pixelColor(windowSize.width() - 12, windowSize.height() - 4), surface);
            QVERIFY(image.save(QDir(folder).filePath(QStringLiteral("recipe_list_%1.png").arg(suffix))));

            setFilter(screen, QString(), {QStringLiteral("security"), QStringLiteral("backup")});
            QVERIFY(
                window_->grab().save(QDir(folder).filePath(QStringLiteral("recipe_list_filter_%1.png").arg(suffix))));

            // The empty category list also clicks off security and backup from the picture before,
            // so that the search text alone causes the empty result.
            setFilter(screen, QStringLiteral("zzz-nothing"), {});
            QVERIFY(
                window_->grab().save(QDir(folder).filePath(QStringLiteral("recipe_list_no_match_%1.png").arg(suffix))));

            // The filter has to be cleared before the card is used: with the search above still
            // set, the grid and all its cards are hidden.
            setFilter(screen, QString(), {});
            RecipeCard* card = screen.cards().at(24); // the longest command
            screen.gridScrollArea()->ensureWidgetVisible(card);
            QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(40, 40));
            RecipeDetailDialog* dialog = openDialog(&screen);
            QVERIFY(dialog);
            // It fits: no scroll bar (which the area hides on the next turn of the loop).
            QTRY_VERIFY(!dialog->scrollArea()->verticalScrollBar()->isVisible());
            // One ground from the header through the scrolling middle to the footer.
            const QImage picture = dialog->grab().toImage();
            // The three samples sit 8 pixels from the left edge, clear of the content: at the top,
            // at the middle of the scroll area and near the bottom. The scroll area has its own
            // viewport, which could easily paint another background.
            const QColor ground = picture.pixelColor(8, 8);
            QCOMPARE(picture.pixelColor(8, dialog->scrollArea()->geometry().center().y()), ground);
            QCOMPARE(picture.pixelColor(8, picture.height() - 8), ground);
            QVERIFY(dialog->grab().save(QDir(folder).filePath(QStringLiteral("recipe_detail_%1.png").arg(suffix))));
            dialog->reject();
            QTRY_VERIFY(!dialog->isVisible());
            screen.finish();
        });
    }

    // The same four rows of theme and window size as for the Windows pictures.
    void linuxGrabs_data() { grabs_data(); }

    // The same pictures of the Linux catalogue, which a Linux machine shows: every recipe, two
    // categories, and the dialog of the recipe with the longest command.
    void linuxGrabs()
    {
        QFETCH(bool, dark);
        QFETCH(QSize, windowSize);
        AppTheme::instance().apply(*qApp, dark);
        window_->resize(windowSize);
        const QString suffix = QStringLiteral("%1_%2x%3")
                                   .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                   .arg(windowSize.width())
                                   .arg(windowSize.height());
        const QString folder = outputFolder();
        // Taken through presetRecipes with the platform family, the choice the program makes for a
        // machine of that kind, rather than from the Linux list directly.
        const QList<TaskRecipe>& linux = presetRecipes(OsFamily::posix);
        withScreen(linux, true, [&](RecipeListScreen& screen) {
            QTRY_COMPARE(screen.size(), windowSize);
            QCOMPARE(screen.cards().size(), linux.size());
            QCOMPARE(titles(screen.shownCards()).first(), linux.first().title());
            const auto* chipArea = screen.findChild<QScrollArea*>(QStringLiteral("RecipeCategoryChips"));
            QTRY_VERIFY(!chipArea->horizontalScrollBar()->isVisible());
            // One chip for each category there is, so the Linux catalogue too must have at least
            // one recipe in every category.
            QCOMPARE(screen.categoryChips().size(), recipeCategories().size());
            QVERIFY(
                window_->grab().save(QDir(folder).filePath(QStringLiteral("recipe_list_linux_%1.png").arg(suffix))));

            setFilter(screen, QString(), {QStringLiteral("security"), QStringLiteral("monitoring")});
            // The filter picture would tell nothing if both categories were empty here, so at
            // least one match is required before it is taken.
            QVERIFY(!screen.shownCards().isEmpty());
            QVERIFY(window_->grab().save(
                QDir(folder).filePath(QStringLiteral("recipe_list_linux_filter_%1.png").arg(suffix))));

            setFilter(screen, QString(), {});
            // Searched for rather than given by number, so this test needs no change when the
            // Linux recipes are reordered. Of several equally long commands the first is kept.
            RecipeCard* longest = screen.cards().first();
            for (RecipeCard* card : screen.cards())
                if (card->recipe().command().size() > longest->recipe().command().size())
                    longest = card;
            screen.gridScrollArea()->ensureWidgetVisible(longest);
            QTest::mouseClick(longest, Qt::LeftButton, {}, QPoint(40, 40));
            RecipeDetailDialog* dialog = openDialog(&screen);
            QVERIFY(dialog);
            QCOMPARE(dialog->recipe(), longest->recipe());
            QCOMPARE(dialog->commandView()->toPlainText(), longest->recipe().command());
            // It fits: no scroll bar (which the area hides on the next turn of the loop).
            QTRY_VERIFY(!dialog->scrollArea()->verticalScrollBar()->isVisible());
            QVERIFY(
                dialog->grab().save(QDir(folder).filePath(QStringLiteral("recipe_detail_linux_%1.png").arg(suffix))));
            // The dialog is closed and seen to be hidden before the page finishes, so the page
            // does not end with a dialog still open over it.
            dialog->reject();
            QTRY_VERIFY(!dialog->isVisible());
            screen.finish();
        });
    }
};

// Makes a QApplication, which widgets need, and runs the test slots. The moc file is included
// below because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestRecipeScreens)
#include "test_recipe_screens.moc"
