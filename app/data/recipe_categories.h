#pragma once

#include <QList>
#include <QString>

// A recipe category: the key a recipe carries and the label the recipe screens show for it.
struct RecipeCategory
{
    QString key;
    QString label;
};

// Every category, in the order of the recipe list's category filter.
const QList<RecipeCategory>& recipeCategories();

// The label shown for a category key; a key without a label is shown as itself.
QString recipeCategoryLabel(const QString& key);
