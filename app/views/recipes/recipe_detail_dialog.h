#pragma once

#include "models/task_recipe.h"

#include <QCoroTask>
#include <QDialog>

class QAbstractButton;
class QLabel;
class QPushButton;
class QScrollArea;
class QTextEdit;
class RecipeTags;

// One recipe in full: header with icon, title and a close button; then its category, description,
// recommended schedule, command and tags (the tags section only when it has some), the middle
// scrolling when it is taller than the dialog; and "このレシピを使う" across the bottom. The
// description and the command can be selected and copied.
//
// At most 560 × 640. Escape and the close button close only the dialog.
class RecipeDetailDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kMaxWidth = 560;
    static constexpr int kMaxHeight = 640;

    // Shows the dialog over `parent` and resumes once it is closed: true when the user chose
    // "このレシピを使う" (the dialog is already closed then), false when it was closed otherwise
    // or went away with its parent. Without `canUse` there is no use button.
    static QCoro::Task<bool> show(QWidget* parent, const TaskRecipe& recipe, bool canUse = true);

    RecipeDetailDialog(const TaskRecipe& recipe, bool canUse, QWidget* parent = nullptr);
    using QWidget::show;

    const TaskRecipe& recipe() const { return recipe_; }

    // The parts, for the tests that check what the dialog shows.
    QAbstractButton* closeButton() const { return close_; }
    QPushButton* useButton() const { return use_; }
    QScrollArea* scrollArea() const { return scroll_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* categoryLabel() const { return category_; }
    QLabel* descriptionLabel() const { return description_; }
    QLabel* scheduleLabel() const { return schedule_; }
    QTextEdit* commandView() const { return command_; }
    RecipeTags* tags() const { return tags_; }
    // The small bold headings of the sections shown, in order.
    QStringList sectionTitles() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyTheme();
    void fitCommandHeight(int width);
    void fitToContent();

    TaskRecipe recipe_;
    QAbstractButton* close_ = nullptr;
    QPushButton* use_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* body_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* category_ = nullptr;
    QLabel* description_ = nullptr;
    QLabel* schedule_ = nullptr;
    QTextEdit* command_ = nullptr;
    RecipeTags* tags_ = nullptr;
    QList<QLabel*> sections_;
};
