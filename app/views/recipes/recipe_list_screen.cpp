/*
 * Builds the catalogue page once and afterwards only filters it. Each change of the search text or
 * toggle of a chip runs applyFilter, which makes one flag per recipe and passes the list to the
 * grid. Flags and cards are matched by position alone, so the cards must stay in the order of
 * catalogue_. A chosen recipe leaves through finish(), either straight from a card's signal or
 * after the detail dialog awaited in showDetails.
 */
#include "views/recipes/recipe_list_screen.h"

#include "data/recipe_categories.h"
#include "utils/async.h"
#include "views/components/chip.h"
#include "views/components/page_header.h"
#include "views/recipes/recipe_card.h"
#include "views/recipes/recipe_detail_dialog.h"
#include "views/recipes/recipe_grid.h"
#include "views/theme/app_fonts.h"
#include "views/theme/app_theme.h"
#include "views/theme/icons.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

constexpr int kMargin = 24;

// The magnifier at the start of the search field: a picture, not a control.
class SearchIcon : public QLabel
{
public:
    explicit SearchIcon(QLineEdit* field)
        : QLabel(field)
    {
        setFixedSize(20, 20);
        // Clicks on the picture reach the field beneath, so they still place the cursor there.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        move(12, (field->height() - height()) / 2);
    }
};

} // namespace

// Accepts the flag before the parent and delegates, so the page is built in one constructor only.
RecipeListScreen::RecipeListScreen(QList<TaskRecipe> catalogue, bool canUse, QWidget* parent)
    : RecipeListScreen(std::move(catalogue), parent, canUse)
{
}

RecipeListScreen::RecipeListScreen(QList<TaskRecipe> catalogue, QWidget* parent, bool canUse)
    : Page(parent)
    , catalogue_(std::move(catalogue))
    , canUse_(canUse)
{
    setObjectName(QStringLiteral("RecipeListScreen"));
    setAccessibleName(QStringLiteral("自動化レシピ一覧"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header_ = new PageHeader(QStringLiteral("自動化レシピ一覧"), QStringLiteral("apps"), this);
    connect(header_, &PageHeader::backRequested, this, [this] { finish(); });
    column->addWidget(header_);

    // Search.
    auto* controls = new QVBoxLayout;
    controls->setContentsMargins(kMargin, 16, kMargin, 12);
    controls->setSpacing(12);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("RecipeSearch"));
    search_->setPlaceholderText(QStringLiteral("レシピ名、説明、コマンドを検索..."));
    search_->setAccessibleName(QStringLiteral("レシピを検索"));
    // Must come before the magnifier is made: SearchIcon centres itself once from the field's
    // height, here (40 - 20) / 2 = 10 pixels from the top, and doesn't follow later changes.
    search_->setFixedHeight(40);
    // Keeps the typed text from running under the magnifier.
    search_->setTextMargins(26, 0, 0, 0);
    auto* magnifier = new SearchIcon(search_);
    clear_ = search_->addAction(QIcon(), QLineEdit::TrailingPosition);
    clear_->setText(QStringLiteral("検索をクリア"));
    clear_->setToolTip(clear_->text());
    clear_->setVisible(false);
    // Clearing goes through textChanged like typing does, so the button hides itself and the list
    // is filtered again without further code.
    connect(clear_, &QAction::triggered, search_, &QLineEdit::clear);
    // applyFilter uses grid_, scroll_ and noMatch_, which are created further down. Nothing in the
    // constructor may change the text or toggle a chip before those exist.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        clear_->setVisible(!text.isEmpty());
        applyFilter();
    });
    controls->addWidget(search_);

    // Category chips, in the catalogue's category order, for the categories that have recipes.
    auto* chipScroll = new QScrollArea(this);
    chipScroll->setObjectName(QStringLiteral("RecipeCategoryChips"));
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setWidgetResizable(true);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Room for the chips and, below them, the scroll bar when the row is wider than the window.
    chipScroll->setFixedHeight(42);
    // The chips themselves take the focus; the area only scrolls to the focused one.
    chipScroll->setFocusPolicy(Qt::NoFocus);
    auto* chipRow = new QWidget(chipScroll);
    chipRow->setFixedHeight(32);
    auto* chipLayout = new QHBoxLayout(chipRow);
    chipLayout->setContentsMargins(0, 0, 0, 0);
    chipLayout->setSpacing(8);
    for (const RecipeCategory& category : recipeCategories()) {
        const bool used = std::any_of(catalogue_.begin(), catalogue_.end(), [&category](const TaskRecipe& recipe) {
            return recipe.category() == category.key;
        });
        if (!used)
            continue;
        auto* chip = new Chip(category.label, chipRow);
        // The key travels with the chip, and selectedCategories and chipFor read it back from this
        // property. The label is for display only and can change without affecting the filter.
        chip->setProperty("categoryKey", category.key);
        connect(chip, &QAbstractButton::toggled, this, &RecipeListScreen::applyFilter);
        chipLayout->addWidget(chip, 0, Qt::AlignTop);
        chips_.append(chip);
    }
    // Takes up the spare width so that the chips stay together at the left.
    chipLayout->addStretch(1);
    chipScroll->setWidget(chipRow);
    controls->addWidget(chipScroll);
    column->addLayout(controls);

    // The cards, made once.
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("RecipeGridScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFocusPolicy(Qt::NoFocus);
    grid_ = new RecipeGrid(scroll_);
    QList<RecipeCard*> cards;
    cards.reserve(catalogue_.size());
    // One card per recipe, in the same order, because applyFilter builds its flags by walking
    // catalogue_.
    for (const TaskRecipe& recipe : catalogue_) {
        auto* card = new RecipeCard(recipe, RecipeCard::kListSize, grid_, canUse_);
        connect(card, &RecipeCard::useRequested, this, [this](const TaskRecipe& chosen) {
            finish(QVariant::fromValue(chosen));
        });
        connect(card, &RecipeCard::detailsRequested, this, [this](const TaskRecipe& shown) {
            // The slot can't wait for the dialog, so the task is handed over to run on its own,
            // together with a message for the case that it fails.
            startDetached(showDetails(shown), QStringLiteral("レシピの詳細を表示できませんでした"));
        });
        cards.append(card);
    }
    grid_->setCards(cards);
    scroll_->setWidget(grid_);
    column->addWidget(scroll_, 1);

    noMatch_ = new QLabel(QStringLiteral("該当するレシピがありません。"), this);
    noMatch_->setAlignment(Qt::AlignCenter);
    noMatch_->setFont(app_fonts::ui(15));
    noMatch_->setProperty("role", QStringLiteral("muted"));
    noMatch_->hide();
    // Has the same stretch as the scroll area. applyFilter shows just one of the two, so the
    // message takes the place of the grid.
    column->addWidget(noMatch_, 1);

    // The icons are drawn in a fixed colour and don't follow the theme by themselves, hence the
    // redraw on every change. The magnifier can be captured as a plain pointer because it is a
    // child of the search field and lives as long as the page.
    const auto applyTheme = [this, magnifier] {
        const ColorScheme& colors = AppTheme::instance().colors();
        magnifier->setPixmap(icons::pixmap(u"search", 20, colors.onSurfaceVariant, devicePixelRatio()));
        clear_->setIcon(icons::icon(u"close", 18, colors.onSurfaceVariant));
    };
    connect(&AppTheme::instance(), &AppTheme::changed, this, applyTheme);
    applyTheme();

    setInitialFocus(search_);
    // Brings the grid and the message into a matching state from the start; with an empty
    // catalogue the message shows at once.
    applyFilter();
}

QString RecipeListScreen::searchText() const
{
    return search_->text();
}

// Read from the chips on each call, so there is no second record of the selection to keep in step.
// The set is empty when no chip is checked.
QSet<QString> RecipeListScreen::selectedCategories() const
{
    QSet<QString> keys;
    for (const Chip* chip : chips_)
        if (chip->isChecked())
            keys.insert(chip->property("categoryKey").toString());
    return keys;
}

// Returns null for a category without recipes too, since no chip was made for it.
Chip* RecipeListScreen::chipFor(const QString& categoryKey) const
{
    for (Chip* chip : chips_)
        if (chip->property("categoryKey").toString() == categoryKey)
            return chip;
    return nullptr;
}

const QList<RecipeCard*>& RecipeListScreen::cards() const
{
    return grid_->cards();
}

QList<RecipeCard*> RecipeListScreen::shownCards() const
{
    return grid_->shownCards();
}

// Evaluates the text and the categories afresh for the whole catalogue, so it can be called after
// any change, in any order. With three recipes of which only the second matches, the grid receives
// false, true, false.
void RecipeListScreen::applyFilter()
{
    const QString search = searchText();
    const QSet<QString> categories = selectedCategories();
    QList<bool> shown;
    shown.reserve(catalogue_.size());
    bool any = false;
    for (const TaskRecipe& recipe : catalogue_) {
        shown.append(recipe.matchesFilter(search, categories));
        any = any || shown.constLast();
    }
    grid_->setShown(shown);
    // Back to the top, as the old offset would point at an arbitrary place in the new result.
    scroll_->verticalScrollBar()->setValue(0);
    scroll_->setVisible(any);
    noMatch_->setVisible(!any);
}

// The recipe is taken by value so that the coroutine owns its copy: the signal's reference may be
// gone by the time the dialog closes.
QCoro::Task<> RecipeListScreen::showDetails(TaskRecipe recipe)
{
    // Taken before the wait, because the page can be destroyed while the coroutine is suspended.
    // After co_await, no member may be touched until this pointer has been tested.
    const QPointer<RecipeListScreen> self(this);
    const bool use = co_await RecipeDetailDialog::show(this, recipe, canUse_);
    // The dialog is closed by now; the page may have gone with it (finished meanwhile).
    if (self && use)
        self->finish(QVariant::fromValue(recipe));
}
