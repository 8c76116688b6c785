/*
 * Paints a centred version label with an optional red dot, and acts as a button. The setters
 * ignore unchanged values; otherwise they refresh the accessible texts and request a repaint, and
 * paintEvent() works out the layout afresh from the text and the badge flag.
 */
#include "views/version_footer.h"

#include "views/components/focus_ring.h"
#include "views/theme/app_fonts.h"
#include "views/theme/app_theme.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>

VersionFooter::VersionFooter(QWidget* parent)
    : QAbstractButton(parent)
{
    setFixedHeight(28);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    updateAccessibleText();
}

void VersionFooter::setVersion(const QString& version)
{
    if (version_ == version)
        return;
    version_ = version;
    setText(version.isEmpty() ? QString() : QStringLiteral("v") + version);
    // Has to come after setText(), since the accessible name is taken from text().
    updateAccessibleText();
    update();
}

void VersionFooter::setBadge(bool badge)
{
    if (badge_ == badge)
        return;
    badge_ = badge;
    updateAccessibleText();
    update();
}

void VersionFooter::updateAccessibleText()
{
    // Before the version is known the footer is still the way to the update page.
    const QString shown = text();
    setAccessibleName(shown.isEmpty() ? QStringLiteral("アプリ更新") : shown);
    setAccessibleDescription(badge_ ? QStringLiteral("新しいアップデートがあります") : QString());
}

void VersionFooter::paintEvent(QPaintEvent*)
{
    const QString label = text();
    const QFont font = app_fonts::ui(11);
    const int textWidth = QFontMetrics(font).horizontalAdvance(label);
    const int dotSpace = badge_ ? 10 : 0;
    // Text and dot are centred as one group. With width 164, text 40 and a badge, left is (164 -
    // 40 - 10) / 2 = 57; the dot's centre is at 104 and its edge at 107, just where the 10
    // reserved pixels end.
    const qreal left = (width() - textWidth - dotSpace) / 2.0;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (focus_ring::shown(this))
        focus_ring::paintRounded(painter, QRectF(rect()), 8);
    painter.setFont(font);
    painter.setPen(AppTheme::withOpacity(AppTheme::instance().colors().onSurface, 0.45));
    painter.drawText(QRectF(left, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, label);
    if (badge_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(Qt::red));
        painter.drawEllipse(QPointF(left + textWidth + 7, height() / 2.0), 3, 3);
    }
}

void VersionFooter::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        // Emits the same clicked signal as the mouse; returning keeps the base class from handling
        // the key as well.
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}
