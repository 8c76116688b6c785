/*
 * Builds the whole panel once in the constructor; afterwards only the card row changes, through
 * setRecipes(), and applyTheme() recolours the badge when the theme reports a change. Clicks on a
 * card or on the button leave as this widget's own signals, so its owner decides what happens
 * next. The widgets belong to their Qt parents, and cards_ merely points at the cards of the
 * current set.
 */
#include "views/tasks/recipe_offer.h"

#include "views/components/icon_badge.h"
#include "views/components/page_host.h"
#include "views/recipes/recipe_card.h"
#include "views/recipes/recipe_detail_dialog.h"
#include "views/recipes/recipe_list_screen.h"
#include "views/theme/app_fonts.h"
#include "views/theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

constexpr int kMaxRecipes = 3;
constexpr int kCardSpacing = 16;

QLabel* centredText(const QString& text, const char* role, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Fixed to plain text because a QLabel otherwise guesses from the content whether it is rich
    // text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    if (role) {
        label->setProperty("role", QString::fromLatin1(role));
    }
    return label;
}

} // namespace

RecipeOffer::RecipeOffer(bool canUse, QWidget* parent)
    : QWidget(parent)
    , canUse_(canUse)
{
    setObjectName(QStringLiteral("RecipeOffer"));
    auto* column = new QVBoxLayout(this);
    // Sized to fit the page of the usual window without scrolling; the smallest window scrolls.
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(6);

    icon_ = new IconBadge(48, this);
    column->addWidget(icon_, 0, Qt::AlignHCenter);
    column->addSpacing(4);
    auto* heading = centredText(QStringLiteral("タスクを追加してください"), nullptr, this);
    heading->setFont(app_fonts::ui(20, QFont::Bold));
    column->addWidget(heading);
    column->addWidget(centredText(QStringLiteral("自動実行したいコマンドを登録してください。または、以下のおすすめ自動"
                                                 "化レシピからワンクリックで登録できます。"),
                                  "muted",
                                  this));
    column->addWidget(centredText(
        QStringLiteral("※ ご自身の環境に合わせてコマンド内のディレクトリパス等を書き換えてご使用ください。"),
        "faint",
        this));
    column->addSpacing(8);

    // The recipe cards in a row that scrolls sideways when the page is narrower than the row.
    row_ = new QScrollArea(this);
    row_->setObjectName(QStringLiteral("RecipeOfferRow"));
    // Lets the strip grow to the visible width, which gives the stretches around the cards the
    // space to centre them.
    row_->setWidgetResizable(true);
    row_->setFrameShape(QFrame::NoFrame);
    row_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    row_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* strip = new QWidget(row_);
    strip->setObjectName(QStringLiteral("RecipeOfferStrip"));
    cardsLayout_ = new QHBoxLayout(strip);
    cardsLayout_->setContentsMargins(0, 0, 0, 0);
    cardsLayout_->setSpacing(kCardSpacing);
    row_->setWidget(strip);
    // Room for the scroll bar is kept even while it is hidden: with a bar 12 high this is 300 + 12
    // + 4 = 316, so its appearance neither covers the cards nor moves what is below.
    row_->setFixedHeight(kCardSize.height() + row_->horizontalScrollBar()->sizeHint().height() + 4);
    column->addWidget(row_);
    column->addSpacing(6);

    allRecipes_ = new QPushButton(QStringLiteral("もっと見る（全レシピ）"), this);
    allRecipes_->setProperty("variant", QStringLiteral("outlined"));
    allRecipes_->setCursor(Qt::PointingHandCursor);
    connect(allRecipes_, &QPushButton::clicked, this, &RecipeOffer::allRecipesRequested);
    column->addWidget(allRecipes_, 0, Qt::AlignHCenter);
    column->addStretch(1);

    connect(&AppTheme::instance(), &AppTheme::changed, this, &RecipeOffer::applyTheme);
    applyTheme();
}

void RecipeOffer::setRecipes(const QList<TaskRecipe>& recipes)
{
    // Three cards at most, rebuilt only when the recommendation changes.
    for (QWidget* card : std::as_const(cards_)) {
        // Deleted at once, so pointers taken from cards() before this call are invalid afterwards.
        // Qt removes a deleted widget's item from its layout by itself, which leaves the stretches
        // to the loop below.
        delete card;
    }
    cards_.clear();
    while (QLayoutItem* item = cardsLayout_->takeAt(0)) {
        delete item;
    }
    cardsLayout_->addStretch(1);
    // A shorter list gives fewer cards, and an empty one leaves just the two stretches.
    for (const TaskRecipe& recipe : recipes.mid(0, kMaxRecipes)) {
        auto* card = new RecipeCard(recipe, kCardSize, row_->widget(), canUse_);
        connect(card, &RecipeCard::useRequested, this, &RecipeOffer::useRequested);
        connect(card, &RecipeCard::detailsRequested, this, &RecipeOffer::detailsRequested);
        cardsLayout_->addWidget(card);
        cards_.append(card);
    }
    cardsLayout_->addStretch(1);
}

void RecipeOffer::applyTheme()
{
    const ColorScheme& c = AppTheme::instance().colors();
    icon_->setIcon(QStringLiteral("task_alt"), c.primary);
    // The object names limit the rule to the scroll area and its strip, so the cards inside keep
    // their own backgrounds.
    row_->setStyleSheet(QStringLiteral("#RecipeOfferRow, #RecipeOfferStrip { background: transparent; }"));
}
