/*
 * Combines pointer hover and keyboard focus into one lit state and paints the button from it. The
 * enter and leave events record the pointer and ask for a repaint; the colour methods take the
 * state as a parameter, so they can be asked about either look at any time. Mouse and keyboard
 * presses both end in the clicked signal, which runs the stored action.
 */
#include "views/components/hover_button.h"

#include "views/components/focus_ring.h"
#include "views/theme/app_theme.h"
#include "views/theme/icons.h"

#include <QKeyEvent>
#include <QPainter>

HoverButton::HoverButton(QString iconName, std::function<void()> action, bool isClose, QWidget* parent)
    : QAbstractButton(parent)
    , iconName_(std::move(iconName))
    , isClose_(isClose)
{
    setFixedSize(46, 40);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
    // The connection owns the action. Calling an empty std::function would throw, so a button
    // without an action does nothing.
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
}

void HoverButton::setIconName(const QString& iconName)
{
    if (iconName_ == iconName)
        return;
    iconName_ = iconName;
    update();
}

void HoverButton::setLabel(const QString& label)
{
    setToolTip(label);
    setAccessibleName(label);
}

QColor HoverButton::backgroundColor(bool hovered) const
{
    if (!hovered)
        return Qt::transparent;
    if (isClose_)
        return QColor(Qt::red);
    return AppTheme::withOpacity(AppTheme::instance().colors().onSurface, 0.08);
}

QColor HoverButton::iconColor(bool hovered) const
{
    if (hovered && isClose_)
        return Qt::white;
    const QColor foreground = AppTheme::instance().colors().onSurface;
    return hovered ? foreground : AppTheme::withOpacity(foreground, 0.8);
}

void HoverButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const bool focused = focus_ring::shown(this);
    // Focus lights the button without touching `hovered_`, so isHovered() still reports the
    // pointer alone.
    const bool lit = hovered_ || focused;
    painter.fillRect(rect(), backgroundColor(lit));
    if (focused)
        focus_ring::paintRounded(painter, QRectF(rect()).adjusted(2, 2, -2, -2), 4);
    icons::paint(painter, rect(), iconName_, 16, iconColor(lit));
}

void HoverButton::keyPressEvent(QKeyEvent* event)
{
    // click() emits the same signal as the mouse. Returning without the base class leaves the
    // event accepted, so the parent does not see the key as well.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void HoverButton::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void HoverButton::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}
