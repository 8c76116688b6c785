#include "data/recipe_categories.h"

const QList<RecipeCategory>& recipeCategories()
{
    // The emoji are written as escapes so that the variation selectors after the gear and the
    // shield (which make them draw as colour emoji) stay visible in the source.
    static const QList<RecipeCategory> categories{
        {QStringLiteral("developer"), QStringLiteral(u"\U0001F4BB 開発")},
        {QStringLiteral("system"), QStringLiteral(u"\u2699\uFE0F システム")},
        {QStringLiteral("backup"), QStringLiteral(u"\U0001F4E6 バックアップ")},
        {QStringLiteral("security"), QStringLiteral(u"\U0001F6E1\uFE0F セキュリティ")},
        {QStringLiteral("monitoring"), QStringLiteral(u"\U0001F4CA リソース監視")},
        {QStringLiteral("productivity"), QStringLiteral(u"\u26A1 業務自動化")},
        {QStringLiteral("notification"), QStringLiteral(u"\U0001F514 リマインダー")},
    };
    return categories;
}

QString recipeCategoryLabel(const QString& key)
{
    for (const RecipeCategory& category : recipeCategories()) {
        if (category.key == key) {
            return category.label;
        }
    }
    return key;
}
