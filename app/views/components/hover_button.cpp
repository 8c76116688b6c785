#include "views/components/hover_button.h"

#include "views/theme/app_theme.h"
#include "views/theme/icons.h"

#include <QPainter>

HoverButton::HoverButton(QString iconName, std::function<void()> action, bool isClose, QWidget* parent)
    : QAbstractButton(parent)
    , iconName_(std::move(iconName))
    , isClose_(isClose)
{
    setFixedSize(46, 40);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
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
    painter.fillRect(rect(), backgroundColor(hovered_));
    icons::paint(painter, rect(), iconName_, 16, iconColor(hovered_));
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
