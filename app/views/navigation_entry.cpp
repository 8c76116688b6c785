/*
 * Draws a sidebar entry by hand from the button's own state: checked, under the mouse, focused,
 * with or without a badge. No colour is stored, so a repaint is enough to show a new state or
 * theme.
 */
#include "views/navigation_entry.h"

#include "views/components/focus_ring.h"
#include "views/theme/app_fonts.h"
#include "views/theme/app_theme.h"
#include "views/theme/icons.h"

#include <QPainter>
#include <QPainterPath>

NavigationEntry::NavigationEntry(QString iconName, const QString& label, QWidget* parent)
    : QAbstractButton(parent)
    , iconName_(std::move(iconName))
{
    setText(label);
    setCheckable(true);
    // Read out as one of a set of radio buttons (the group itself keeps them exclusive).
    setAutoExclusive(true);
    setFixedHeight(44);
    setCursor(Qt::PointingHandCursor);
    // Repaints the entry when the mouse enters or leaves; paintEvent reads underMouse for the
    // faint background.
    setAttribute(Qt::WA_Hover);
}

void NavigationEntry::setBadge(bool badge)
{
    if (badge_ == badge)
        return;
    badge_ = badge;
    // The dot is only visual, so the same news is given to screen readers as text and cleared with
    // the dot.
    setAccessibleDescription(badge ? QStringLiteral("新しいアップデートがあります") : QString());
    update();
}

void NavigationEntry::paintEvent(QPaintEvent*)
{
    const ColorScheme& colors = AppTheme::instance().colors();
    const bool selected = isChecked();
    const bool hovered = underMouse();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (selected || hovered) {
        QPainterPath background;
        background.addRoundedRect(area, 10, 10);
        // Being selected wins over being hovered: 15 % against 6 %.
        painter.fillPath(background, AppTheme::withOpacity(colors.primary, selected ? 0.15 : 0.06));
    }
    if (focus_ring::shown(this))
        focus_ring::paintRounded(painter, QRectF(rect()), 10);

    const QColor foreground = selected ? colors.primary : AppTheme::withOpacity(colors.onSurface, 0.6);
    // At a height of 44 the icon starts at y = 12 and covers x from 14 to 34. The dot's centre is
    // then (33, 13), and its radius of 4 carries it slightly past the icon's corner.
    const QRectF iconRect(14, (height() - 20) / 2.0, 20, 20);
    icons::paint(painter, iconRect, iconName_, 20, foreground);
    if (badge_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(Qt::red));
        painter.drawEllipse(QPointF(iconRect.right() - 1, iconRect.top() + 1), 4, 4);
    }

    painter.setFont(app_fonts::ui(14, selected ? QFont::Bold : QFont::Normal));
    painter.setPen(selected ? colors.primary : AppTheme::withOpacity(colors.onSurface, 0.7));
    // The text starts 12 pixels after the icon and ends 4 before the right edge: 46 to 160 in an
    // entry 164 wide.
    painter.drawText(QRectF(46, 0, width() - 50, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}
