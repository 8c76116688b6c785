#pragma once

#include "models/task_recipe.h"
#include "views/components/page_host.h"

#include <QCoroTask>
#include <QList>
#include <QSet>

class Chip;
class PageHeader;
class QAction;
class QLabel;
class QLineEdit;
class QScrollArea;
class RecipeCard;
class RecipeGrid;

// The whole recipe catalogue as a page over the window: a header ("自動化レシピ一覧", back), a
// search field, one filter chip per category that has recipes, and the grid of matching cards
// in catalogue order ("該当するレシピがありません。" when none match).
//
// It finishes with QVariant::fromValue(TaskRecipe) when the user picks a recipe ("このレシピを使う"
// on a card or in its detail dialog), and without a result on back or Escape. Search text and
// chosen categories live only as long as the page. Without `canUse` no use button is shown
// anywhere (the recipes can be browsed, not used).
class RecipeListScreen : public Page
{
    Q_OBJECT

public:
    explicit RecipeListScreen(QList<TaskRecipe> catalogue, QWidget* parent = nullptr, bool canUse = true);
    RecipeListScreen(QList<TaskRecipe> catalogue, bool canUse, QWidget* parent = nullptr);

    bool canUse() const { return canUse_; }
    QString searchText() const;
    QSet<QString> selectedCategories() const;

    // The parts, for tests.
    PageHeader* header() const { return header_; }
    QLineEdit* searchField() const { return search_; }
    QAction* clearAction() const { return clear_; }
    // In catalogue order of the categories; only categories that have recipes.
    const QList<Chip*>& categoryChips() const { return chips_; }
    Chip* chipFor(const QString& categoryKey) const;
    RecipeGrid* grid() const { return grid_; }
    QScrollArea* gridScrollArea() const { return scroll_; }
    // Every card, in catalogue order (shown or not), and the ones that match now.
    const QList<RecipeCard*>& cards() const;
    QList<RecipeCard*> shownCards() const;
    QLabel* noMatchLabel() const { return noMatch_; }

private:
    void applyFilter();
    QCoro::Task<> showDetails(TaskRecipe recipe);

    QList<TaskRecipe> catalogue_;
    bool canUse_;
    PageHeader* header_ = nullptr;
    QLineEdit* search_ = nullptr;
    QAction* clear_ = nullptr;
    QList<Chip*> chips_;
    RecipeGrid* grid_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QLabel* noMatch_ = nullptr;
};
