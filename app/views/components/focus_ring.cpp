#include "views/components/focus_ring.h"

#include "views/theme/app_theme.h"

#include <QPainter>

namespace focus_ring {

namespace {

QPen ringPen()
{
    return QPen(AppTheme::instance().colors().primary, kWidth);
}

QRectF inside(const QRectF& rect)
{
    const qreal half = kWidth / 2;
    return rect.adjusted(half, half, -half, -half);
}

} // namespace

void paintRounded(QPainter& painter, const QRectF& rect, qreal radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(ringPen());
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(inside(rect), radius, radius);
    painter.restore();
}

void paintEllipse(QPainter& painter, const QRectF& rect)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(ringPen());
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(inside(rect));
    painter.restore();
}

} // namespace focus_ring
