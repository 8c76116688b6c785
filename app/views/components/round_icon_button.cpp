/*
 * Paints a fixed square button in layers: a hover or press disc, the keyboard focus ring, then the
 * icon on top. The event handlers only record how focus arrived or ask for a repaint; the look is
 * worked out afresh in paintEvent().
 */
#include "views/components/round_icon_button.h"

#include "views/theme/app_theme.h"
#include "views/theme/icons.h"

#include <QFocusEvent>
#include <QPainter>

RoundIconButton::RoundIconButton(QString iconName, const QString& name, QWidget* parent, int side)
    : QAbstractButton(parent)
    , iconName_(std::move(iconName))
    , side_(side)
{
    setFixedSize(side, side);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(name);
    setToolTip(name);
}

void RoundIconButton::paintEvent(QPaintEvent*)
{
    const ColorScheme& colors = AppTheme::instance().colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // For a side of 40 the inset is 4, leaving a disc 32 across under a 20-pixel icon.
    const qreal inset = side_ / 10.0;
    const QRectF disc = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    if (isDown() || underMouse()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppTheme::withOpacity(colors.onSurface, isDown() ? 0.12 : 0.08));
        painter.drawEllipse(disc);
    }
    if (hasFocus() && focusRing_) {
        painter.setPen(QPen(colors.primary, 2));
        painter.setBrush(Qt::NoBrush);
        // Pulled in by half the 2-pixel pen, so the stroke stays within the disc.
        painter.drawEllipse(disc.adjusted(1, 1, -1, -1));
    }
    icons::paint(painter, rect(), iconName_, side_ / 2, colors.onSurface);
}

void RoundIconButton::focusInEvent(QFocusEvent* event)
{
    // Any reason but a mouse click, including focus set by code, allows the ring.
    focusRing_ = event->reason() != Qt::MouseFocusReason;
    QAbstractButton::focusInEvent(event);
}

void RoundIconButton::enterEvent(QEnterEvent* event)
{
    update();
    QAbstractButton::enterEvent(event);
}

void RoundIconButton::leaveEvent(QEvent* event)
{
    update();
    QAbstractButton::leaveEvent(event);
}
