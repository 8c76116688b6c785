#pragma once

#include <QList>
#include <QWidget>

class RecipeCard;

// The recipe cards in rows: as many columns as fit with cards at most RecipeCard::kListSize wide
// (all sharing the width), every card kListSize high, 16 pixels between them. The cards are made
// once; filtering only shows, hides and moves them.
class RecipeGrid : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kGap = 16;
    static constexpr int kSideMargin = 24;
    static constexpr int kBottomMargin = 24;

    explicit RecipeGrid(QWidget* parent = nullptr);

    // The grid takes the cards (all of them, in order).
    void setCards(const QList<RecipeCard*>& cards);
    const QList<RecipeCard*>& cards() const { return cards_; }

    // Which cards are shown (one flag per card, in order).
    void setShown(const QList<bool>& shown);
    QList<RecipeCard*> shownCards() const;

    // Columns for a grid of `width` (its margins included), and the cards' width then.
    static int columnsFor(int width);
    static int cardWidthFor(int width);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange();

    QList<RecipeCard*> cards_;
    QList<bool> shown_;
};
