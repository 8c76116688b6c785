#pragma once

#include "models/task_recipe.h"

#include <QAbstractButton>
#include <QSize>

class ClampedLabel;
class QFrame;
class QPushButton;
class RecipeIconTile;
class RecipeTags;

// One recipe as a card: icon and title, the description (three lines at most), the recommended
// schedule, the command in a code box (two lines at most), the tags and "このレシピを使う".
// Clicking anywhere else on the card (or Enter/Space while it has the focus) asks for the
// details.
//
// The card is a button to assistive technology, named by the recipe's title. Without `canUse`
// (no task can be made from a recipe yet) the use button is not there at all.
class RecipeCard : public QAbstractButton
{
    Q_OBJECT

public:
    // The size of a card in the recipe list (at most: narrower when more columns fit).
    static constexpr QSize kListSize{320, 310};

    RecipeCard(const TaskRecipe& recipe, QSize size, QWidget* parent = nullptr, bool canUse = true);
    RecipeCard(const TaskRecipe& recipe, QSize size, bool canUse, QWidget* parent = nullptr);

    const TaskRecipe& recipe() const { return recipe_; }
    bool canUse() const { return canUse_; }

    // The parts, for the tests that check what a card shows.
    RecipeIconTile* iconTile() const { return icon_; }
    ClampedLabel* titleLabel() const { return title_; }
    ClampedLabel* descriptionLabel() const { return description_; }
    ClampedLabel* scheduleLabel() const { return schedule_; }
    QFrame* codeBox() const { return codeBox_; }
    ClampedLabel* commandLabel() const { return command_; }
    RecipeTags* tags() const { return tags_; }
    // Null without `canUse`.
    QPushButton* useButton() const { return use_; }

signals:
    void useRequested(const TaskRecipe& recipe);
    void detailsRequested(const TaskRecipe& recipe);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void applyTheme();

    TaskRecipe recipe_;
    bool canUse_;
    // The focus border is for keyboard users, not after a click.
    bool focusRing_ = false;
    RecipeIconTile* icon_ = nullptr;
    ClampedLabel* title_ = nullptr;
    ClampedLabel* description_ = nullptr;
    ClampedLabel* schedule_ = nullptr;
    QFrame* codeBox_ = nullptr;
    ClampedLabel* command_ = nullptr;
    RecipeTags* tags_ = nullptr;
    QPushButton* use_ = nullptr;
};
