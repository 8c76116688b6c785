/*
 * Shows a recipe as one large button with a smaller button inside it. A click on the card emits
 * detailsRequested and a click on the inner button emits useRequested, both with the card's own
 * copy of the recipe. The card paints its background and border itself, reading the theme's
 * colours each time, while applyTheme renews the one thing that has its colour baked in, the inner
 * button's icon.
 */
#include "views/recipes/recipe_card.h"

#include "views/components/clamped_label.h"
#include "views/recipes/recipe_tags.h"
#include "views/recipes/recipe_visuals.h"
#include "views/theme/app_fonts.h"
#include "views/theme/app_theme.h"
#include "views/theme/icons.h"

#include <QFocusEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The command's box: painted, so the colours follow the theme without a style sheet per card.
class CodeBox : public QFrame
{
public:
    explicit CodeBox(QWidget* parent)
        : QFrame(parent)
    {
        // This covers the command label inside the box as well, so a click on either reaches the
        // card.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(box, recipe_visuals::codeBackground());
    }
};

class ClockIcon : public QWidget
{
public:
    explicit ClockIcon(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(14, 14);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The colour is read while painting, so the icon needs no theme connection of its own.
        icons::paint(painter, rect(), u"schedule", 14, AppTheme::instance().colors().onSurfaceVariant);
    }
};

QColor muted()
{
    return AppTheme::instance().colors().onSurfaceVariant;
}

} // namespace

// The same card with the last two arguments swapped. Their types select the constructor below,
// which does all the work.
RecipeCard::RecipeCard(const TaskRecipe& recipe, QSize size, bool canUse, QWidget* parent)
    : RecipeCard(recipe, size, parent, canUse)
{
}

RecipeCard::RecipeCard(const TaskRecipe& recipe, QSize size, QWidget* parent, bool canUse)
    : QAbstractButton(parent)
    , recipe_(recipe)
    , canUse_(canUse)
{
    setObjectName(QStringLiteral("RecipeCard"));
    setFixedSize(size);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(recipe.title());
    setAccessibleDescription(recipe.description());
    setToolTip(QStringLiteral("クリックで詳細を表示"));

    auto* column = new QVBoxLayout(this);
    // In a list card 320 wide this leaves 288 for the content. The title gets 236 of it, after the
    // 40-pixel icon and the gap of 12.
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    icon_ = new RecipeIconTile(recipe.icon(), 40, this);
    header->addWidget(icon_);
    title_ = new ClampedLabel(recipe.title(), 1, this);
    title_->setFont(app_fonts::ui(15, QFont::Bold));
    header->addWidget(title_, 1);
    column->addLayout(header);
    column->addSpacing(10);

    description_ = new ClampedLabel(recipe.description(), 3, this);
    description_->setFont(app_fonts::ui(13));
    // The function itself is passed, not its result, so the label is given a way to ask for the
    // colour instead of one fixed value.
    description_->setColor(muted);
    column->addWidget(description_);
    column->addSpacing(10);

    auto* scheduleRow = new QHBoxLayout;
    scheduleRow->setSpacing(6);
    scheduleRow->addWidget(new ClockIcon(this));
    schedule_ = new ClampedLabel(recipe_visuals::recommendation(recipe.cronExpression()), 1, this);
    schedule_->setFont(app_fonts::ui(12));
    schedule_->setColor(muted);
    scheduleRow->addWidget(schedule_, 1);
    column->addLayout(scheduleRow);
    column->addSpacing(10);

    codeBox_ = new CodeBox(this);
    auto* codeLayout = new QVBoxLayout(codeBox_);
    codeLayout->setContentsMargins(10, 7, 10, 7);
    command_ = new ClampedLabel(recipe.command(), 2, codeBox_);
    command_->setFont(app_fonts::mono(12));
    // Commands can hold long paths without a space, which could not be wrapped at words alone.
    command_->setBreakAnywhere(true);
    command_->setColor(recipe_visuals::codeText);
    codeLayout->addWidget(command_);
    column->addWidget(codeBox_);
    column->addSpacing(10);

    tags_ = new RecipeTags(recipe.tags(), false, this);
    column->addWidget(tags_);
    // Takes up the height that short texts leave over, so the use button sits at the bottom and
    // lines up across cards of the same size.
    column->addStretch(1);

    if (canUse_) {
        use_ = new QPushButton(QStringLiteral("このレシピを使う"), this);
        use_->setProperty("variant", QStringLiteral("filled"));
        // Every card's button has the same text; the title tells a screen reader which recipe it
        // belongs to.
        use_->setAccessibleDescription(recipe.title());
        use_->setCursor(Qt::PointingHandCursor);
        connect(use_, &QPushButton::clicked, this, [this] { emit useRequested(recipe_); });
        column->addWidget(use_);
    }

    connect(this, &QAbstractButton::clicked, this, [this] { emit detailsRequested(recipe_); });
    // The card is the receiver, so Qt drops the connection when the card is destroyed. The direct
    // call that follows sets the first icon and has to come after the button is made.
    connect(&AppTheme::instance(), &AppTheme::changed, this, &RecipeCard::applyTheme);
    applyTheme();
}

void RecipeCard::applyTheme()
{
    // Null on a card without the use button.
    if (use_)
        use_->setIcon(icons::icon(u"add_task", 18, AppTheme::instance().colors().onPrimary));
    update();
}

void RecipeCard::paintEvent(QPaintEvent*)
{
    const ColorScheme& colors = AppTheme::instance().colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // The half-pixel inset puts the middle of a 1-pixel border on the middle of the edge pixels,
    // which keeps its straight sides sharp.
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.fillPath(card, colors.surfaceContainer);
    if (isDown())
        painter.fillPath(card, AppTheme::withOpacity(colors.onSurface, 0.04));
    QColor border = colors.outlineVariant;
    qreal borderWidth = 1;
    // Keyboard focus comes before hover: a card with both gets the full 2-pixel border, not the
    // paler one.
    if (hasFocus() && focusRing_) {
        border = colors.primary;
        borderWidth = 2;
    } else if (underMouse()) {
        border = AppTheme::withOpacity(colors.primary, 0.6);
    }
    painter.setPen(QPen(border, borderWidth));
    painter.drawPath(card);
}

void RecipeCard::keyPressEvent(QKeyEvent* event)
{
    // The base class clicks on Space but not on Return. Using click() sends the key down the same
    // path as the mouse, ending in detailsRequested. With a modifier held, the key goes to the
    // base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void RecipeCard::focusInEvent(QFocusEvent* event)
{
    // Any reason but the mouse turns the ring on, including focus set from code. The flag is set
    // before the base class handles the event, so the repaint for the new focus finds it up to
    // date.
    focusRing_ = event->reason() != Qt::MouseFocusReason;
    QAbstractButton::focusInEvent(event);
}

void RecipeCard::enterEvent(QEnterEvent* event)
{
    // The hover border depends on underMouse, which paintEvent reads, so entering and leaving each
    // have to ask for a repaint.
    update();
    QAbstractButton::enterEvent(event);
}

void RecipeCard::leaveEvent(QEvent* event)
{
    update();
    QAbstractButton::leaveEvent(event);
}
