/*
 * Paints a round icon button directly from the widget's current state: enabled, under the pointer,
 * pressed or focused. No hover flag is kept. Setters store their value and request a repaint, and
 * the icon colour is resolved while painting, so the default follows whatever theme is current
 * then.
 */
#include "views/components/icon_button.h"

#include "views/components/focus_ring.h"
#include "views/theme/app_theme.h"
#include "views/theme/icons.h"

#include <QKeyEvent>
#include <QPainter>

IconButton::IconButton(QString iconName, const QString& label, QWidget* parent)
    : QAbstractButton(parent)
    , iconName_(std::move(iconName))
{
    setLabel(label);
    setCursor(Qt::PointingHandCursor);
    // Reachable with Tab, but a click leaves the focus where it was (a text field keeps it).
    setFocusPolicy(Qt::TabFocus);
    // Makes Qt repaint on pointer enter and leave; without it the disc, which paintEvent derives
    // from underMouse(), could appear or linger late.
    setAttribute(Qt::WA_Hover);
    setFixedSize(diameter_, diameter_);
}

void IconButton::setIconName(const QString& iconName)
{
    if (iconName_ == iconName)
        return;
    iconName_ = iconName;
    update();
}

void IconButton::setLabel(const QString& label)
{
    setToolTip(label);
    setAccessibleName(label);
}

void IconButton::setIconColor(const QColor& color)
{
    color_ = color;
    update();
}

QColor IconButton::iconColor() const
{
    return color_.isValid() ? color_ : AppTheme::instance().colors().onSurfaceVariant;
}

void IconButton::setMetrics(int diameter, int iconPixels)
{
    diameter_ = diameter;
    iconPixels_ = iconPixels;
    setFixedSize(diameter, diameter);
    update();
}

void IconButton::paintEvent(QPaintEvent*)
{
    const ColorScheme& colors = AppTheme::instance().colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // One pixel of inset leaves room for the smoothed edge: a 32-pixel button gets a 30-pixel
    // disc.
    const QRectF disc = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (isEnabled() && (underMouse() || isDown())) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppTheme::withOpacity(colors.onSurface, isDown() ? 0.14 : 0.08));
        painter.drawEllipse(disc);
    }
    if (focus_ring::shown(this))
        focus_ring::paintEllipse(painter, disc);
    // Fading comes after the colour is resolved, so a disabled button dims a custom colour as well
    // as the theme's.
    QColor color = iconColor();
    if (!isEnabled())
        color = AppTheme::withOpacity(color, 0.38);
    icons::paint(painter, rect(), iconName_, iconPixels_, color);
}

void IconButton::keyPressEvent(QKeyEvent* event)
{
    // Only a plain Enter is taken here; with a modifier it goes to the base class, as Space does.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}
