#include "views/navigation_entry.h"

#include "views/theme/app_fonts.h"
#include "views/theme/app_theme.h"
#include "views/theme/icons.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

NavigationEntry::NavigationEntry(QString iconName, QString label, QWidget* parent)
    : QWidget(parent)
    , iconName_(std::move(iconName))
    , label_(std::move(label))
{
    setFixedHeight(44);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(label_);
}

void NavigationEntry::setSelected(bool selected)
{
    if (selected_ == selected)
        return;
    selected_ = selected;
    update();
}

void NavigationEntry::setBadge(bool badge)
{
    if (badge_ == badge)
        return;
    badge_ = badge;
    update();
}

void NavigationEntry::paintEvent(QPaintEvent*)
{
    const ColorScheme& colors = AppTheme::instance().colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (selected_ || hovered_) {
        QPainterPath background;
        background.addRoundedRect(area, 10, 10);
        painter.fillPath(background, AppTheme::withOpacity(colors.primary, selected_ ? 0.15 : 0.06));
    }

    const QColor foreground = selected_ ? colors.primary : AppTheme::withOpacity(colors.onSurface, 0.6);
    const QRectF iconRect(14, (height() - 20) / 2.0, 20, 20);
    icons::paint(painter, iconRect, iconName_, 20, foreground);
    if (badge_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(Qt::red));
        painter.drawEllipse(QPointF(iconRect.right() - 1, iconRect.top() + 1), 4, 4);
    }

    painter.setFont(app_fonts::ui(14, selected_ ? QFont::Bold : QFont::Normal));
    painter.setPen(selected_ ? colors.primary : AppTheme::withOpacity(colors.onSurface, 0.7));
    painter.drawText(QRectF(46, 0, width() - 50, height()), Qt::AlignVCenter | Qt::AlignLeft, label_);
}

void NavigationEntry::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QWidget::mouseReleaseEvent(event);
}

void NavigationEntry::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void NavigationEntry::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QWidget::leaveEvent(event);
}
