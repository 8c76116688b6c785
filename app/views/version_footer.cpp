#include "views/version_footer.h"

#include "views/theme/app_fonts.h"
#include "views/theme/app_theme.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

VersionFooter::VersionFooter(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(28);
    setCursor(Qt::PointingHandCursor);
}

void VersionFooter::setVersion(const QString& version)
{
    if (version_ == version)
        return;
    version_ = version;
    update();
}

void VersionFooter::setBadge(bool badge)
{
    if (badge_ == badge)
        return;
    badge_ = badge;
    update();
}

QString VersionFooter::text() const
{
    return version_.isEmpty() ? QString() : QStringLiteral("v") + version_;
}

void VersionFooter::paintEvent(QPaintEvent*)
{
    const QString label = text();
    const QFont font = app_fonts::ui(11);
    const int textWidth = QFontMetrics(font).horizontalAdvance(label);
    const int dotSpace = badge_ ? 10 : 0;
    const qreal left = (width() - textWidth - dotSpace) / 2.0;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font);
    painter.setPen(AppTheme::withOpacity(AppTheme::instance().colors().onSurface, 0.45));
    painter.drawText(QRectF(left, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, label);
    if (badge_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(Qt::red));
        painter.drawEllipse(QPointF(left + textWidth + 7, height() / 2.0), 3, 3);
    }
}

void VersionFooter::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QWidget::mouseReleaseEvent(event);
}
