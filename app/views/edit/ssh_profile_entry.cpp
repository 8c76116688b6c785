/*
 * Paints one row of a selectable list by hand: two lines of text over a rounded background that
 * depends on whether the button is checked, hovered, enabled or focused. The constructor fixes the
 * texts and the height. After that the enter and leave handlers only flip the hover flag and ask
 * for a repaint, and the paint handler works out everything else from the current state and theme.
 */
#include "views/edit/ssh_profile_entry.h"

#include "views/components/focus_ring.h"
#include "views/theme/app_fonts.h"
#include "views/theme/app_theme.h"

#include <QFontMetrics>
#include <QPainter>

namespace {

constexpr int kPadding = 12;
constexpr qreal kRadius = 10.0;

} // namespace

SshProfileEntry::SshProfileEntry(QString profileId, QString name, QString address, QWidget* parent)
    : QAbstractButton(parent)
    , profileId_(std::move(profileId))
    , name_(std::move(name))
    , address_(std::move(address))
{
    // Checked = the profile in the form, which a screen reader says as "selected".
    setCheckable(true);
    // Qt does not uncheck the siblings, so the owner of the list has to keep at most one entry
    // checked.
    setAutoExclusive(false);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(name_);
    setAccessibleDescription(address_);
    setToolTip(name_ + QLatin1Char('\n') + address_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kHeight);
}

QSize SshProfileEntry::sizeHint() const
{
    return {200, kHeight};
}

void SshProfileEntry::paintEvent(QPaintEvent*)
{
    const ColorScheme& colors = AppTheme::instance().colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so that the 1 px border, which is centred on its path, covers whole
    // pixels and is not clipped at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Checked wins over hovered, so the selected entry looks the same under the pointer.
    if (isChecked()) {
        painter.setPen(QPen(colors.primary, 1.0));
        painter.setBrush(AppTheme::withOpacity(colors.primary, 0.12));
        painter.drawRoundedRect(box, kRadius, kRadius);
    } else if (hovered_ && isEnabled()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppTheme::withOpacity(colors.onSurface, 0.06));
        painter.drawRoundedRect(box, kRadius, kRadius);
    }
    if (focus_ring::shown(this)) {
        focus_ring::paintRounded(painter, QRectF(rect()), kRadius);
    }

    const int textWidth = width() - 2 * kPadding;
    const QFont nameFont = app_fonts::ui(14, isChecked() ? QFont::Bold : QFont::Normal);
    const QFont addressFont = app_fonts::ui(12);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics addressMetrics(addressFont);
    const int textHeight = nameMetrics.height() + 2 + addressMetrics.height();
    // Centres both lines as one block. With line heights of 20 and 17 the block is 20 + 2 + 17 =
    // 39, so y starts at (56 - 39) / 2 = 8.
    int y = (height() - textHeight) / 2;

    painter.setFont(nameFont);
    painter.setPen(isEnabled() ? colors.onSurface : AppTheme::withOpacity(colors.onSurface, 0.6));
    painter.drawText(QRect(kPadding, y, textWidth, nameMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     nameMetrics.elidedText(name_, Qt::ElideRight, textWidth));
    y += nameMetrics.height() + 2;
    painter.setFont(addressFont);
    painter.setPen(colors.onSurfaceVariant);
    painter.drawText(QRect(kPadding, y, textWidth, addressMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     // Cut in the middle: the port at the end says as much as the host's start.
                     addressMetrics.elidedText(address_, Qt::ElideMiddle, textWidth));
}

void SshProfileEntry::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SshProfileEntry::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}
