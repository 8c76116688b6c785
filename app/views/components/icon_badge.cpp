/*
 * Paints a faint disc and its icon from one stored colour, repainting only when the icon or colour
 * really changes.
 */
#include "views/components/icon_badge.h"

#include "views/theme/app_theme.h"
#include "views/theme/icons.h"

#include <QPainter>

IconBadge::IconBadge(int diameter, QWidget* parent)
    : QWidget(parent)
    , diameter_(diameter)
{
    setFixedSize(diameter, diameter);
}

void IconBadge::setIcon(const QString& name, const QColor& color)
{
    if (name == name_ && color == color_) {
        return;
    }
    name_ = name;
    color_ = color;
    update();
}

void IconBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppTheme::withOpacity(color_, 0.14));
    painter.drawEllipse(rect());
    // Multiplying before dividing matters in integers, since 7 / 12 alone is 0; a diameter of 48
    // gives a 28-pixel icon.
    const int iconSize = diameter_ * 7 / 12;
    icons::paint(painter, rect(), name_, iconSize, color_);
}
