/*
 * Supplies the colours, schedule text and icon tile for displaying recipes. The theme is asked on
 * every call and every paint, so nothing is cached here, but widgets that stored a colour must
 * fetch it again after a theme change.
 */
#include "views/recipes/recipe_visuals.h"

#include "utils/cron_readable_text.h"
#include "views/theme/app_theme.h"
#include "views/theme/icons.h"

#include <QPainter>
#include <QPainterPath>

namespace recipe_visuals {

QColor codeBackground()
{
    return QColor::fromRgb(AppTheme::instance().isDark() ? kCodeBackgroundDark : kCodeBackgroundLight);
}

QColor codeText()
{
    return QColor::fromRgb(AppTheme::instance().isDark() ? kCodeTextDark : kCodeTextLight);
}

QString recommendation(const QString& cronExpression)
{
    return QStringLiteral("推奨: ") + CronReadableText::toReadableCron(cronExpression);
}

} // namespace recipe_visuals

RecipeIconTile::RecipeIconTile(QString iconName, int side, QWidget* parent)
    : QWidget(parent)
    , iconName_(std::move(iconName))
{
    setFixedSize(side, side);
    // Clicks pass through to the widget beneath the tile.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void RecipeIconTile::paintEvent(QPaintEvent*)
{
    const QColor primary = AppTheme::instance().colors().primary;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(tile, AppTheme::withOpacity(primary, 0.14));
    // The icon takes 11/20 of the side: 22 pixels in a tile of 40. Multiplying first keeps the
    // integer division from giving 0.
    icons::paint(painter, rect(), iconName_, width() * 11 / 20, primary);
}
