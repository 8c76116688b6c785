/*
 * Lays cards out in rows and re-flows them whenever the cards, the shown flags or the width
 * change. setCards and setShown keep one flag per card in shown_ at the same index, then call
 * arrange, which hides and moves cards accordingly. The static width helpers feed both arrange and
 * heightForWidth, so the height promised to the parent layout matches the rows really placed.
 */
#include "views/recipes/recipe_grid.h"

#include "views/recipes/recipe_card.h"

#include <algorithm>

RecipeGrid::RecipeGrid(QWidget* parent)
    : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void RecipeGrid::setCards(const QList<RecipeCard*>& cards)
{
    cards_ = cards;
    shown_ = QList<bool>(cards.size(), true);
    for (RecipeCard* card : cards_)
        card->setParent(this);
    arrange();
    updateGeometry();
}

// A list shorter than cards_ hides the cards it doesn't cover; a longer one is cut. updateGeometry
// is needed because the height depends on how many cards are shown.
void RecipeGrid::setShown(const QList<bool>& shown)
{
    if (shown == shown_)
        return;
    shown_ = shown;
    shown_.resize(cards_.size(), false);
    arrange();
    updateGeometry();
}

QList<RecipeCard*> RecipeGrid::shownCards() const
{
    QList<RecipeCard*> result;
    for (qsizetype i = 0; i < cards_.size(); ++i)
        if (shown_[i])
            result.append(cards_[i]);
    return result;
}

int RecipeGrid::columnsFor(int width)
{
    // The fewest columns that keep every card at most kListSize wide.
    const int inner = width - 2 * kSideMargin;
    const int step = RecipeCard::kListSize.width() + kGap;
    return std::max(1, (inner + step - 1) / step);
}

// The integer division can leave a few pixels spare at the right edge; max keeps the width
// positive in a very narrow grid.
int RecipeGrid::cardWidthFor(int width)
{
    const int columns = columnsFor(width);
    const int inner = width - 2 * kSideMargin;
    return std::max(1, (inner - (columns - 1) * kGap) / columns);
}

int RecipeGrid::heightForWidth(int width) const
{
    const auto count = static_cast<int>(std::count(shown_.begin(), shown_.end(), true));
    if (count == 0)
        return 0;
    const int columns = columnsFor(width);
    // Rounds up: 7 shown cards in 3 columns give (7 + 2) / 3 = 3 rows.
    const int rows = (count + columns - 1) / columns;
    return rows * RecipeCard::kListSize.height() + (rows - 1) * kGap + kBottomMargin;
}

QSize RecipeGrid::sizeHint() const
{
    const int width = 3 * RecipeCard::kListSize.width() + 2 * kGap + 2 * kSideMargin;
    return {width, heightForWidth(width)};
}

void RecipeGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void RecipeGrid::arrange()
{
    const int columns = columnsFor(width());
    const QSize cardSize(cardWidthFor(width()), RecipeCard::kListSize.height());
    // Counts shown cards only, so hidden ones leave no holes. With 3 columns, the fifth shown card
    // has index 4 and lands in column 1, row 1.
    int index = 0;
    for (qsizetype i = 0; i < cards_.size(); ++i) {
        RecipeCard* card = cards_[i];
        if (!shown_[i]) {
            card->hide();
            continue;
        }
        const int column = index % columns;
        const int row = index / columns;
        ++index;
        if (card->size() != cardSize)
            card->setFixedSize(cardSize);
        card->move(kSideMargin + column * (cardSize.width() + kGap), row * (cardSize.height() + kGap));
        card->show();
    }
}
