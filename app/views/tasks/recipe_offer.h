#pragma once

#include "models/task_recipe.h"

#include <QList>
#include <QWidget>

class IconBadge;
class QHBoxLayout;
class QPushButton;
class QScrollArea;

// What the task list shows instead of cards when there is nothing to list yet: an invitation to
// add a task, the recommended recipes as cards in a row that scrolls sideways, and the way to the
// whole recipe list.
class RecipeOffer : public QWidget
{
    Q_OBJECT

public:
    static constexpr QSize kCardSize{280, 300};

    // `canUse`: whether the recipe cards offer "このレシピを使う".
    RecipeOffer(bool canUse, QWidget* parent = nullptr);

    // At most three are shown.
    void setRecipes(const QList<TaskRecipe>& recipes);
    QList<QWidget*> cards() const { return cards_; }
    QPushButton* allRecipesButton() const { return allRecipes_; }

signals:
    void useRequested(const TaskRecipe& recipe);
    void detailsRequested(const TaskRecipe& recipe);
    void allRecipesRequested();

private:
    void applyTheme();

    bool canUse_;
    IconBadge* icon_ = nullptr;
    QScrollArea* row_ = nullptr;
    QHBoxLayout* cardsLayout_ = nullptr;
    QList<QWidget*> cards_;
    QPushButton* allRecipes_ = nullptr;
};
