#include "views/components/rounded_dialog.h"

#include "views/theme/app_theme.h"

#include <QPainter>
#include <QPainterPath>

RoundedDialog::RoundedDialog(QWidget* parent)
    : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
}

void RoundedDialog::paintEvent(QPaintEvent*)
{
    const ColorScheme& colors = AppTheme::instance().colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    panel.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    painter.fillPath(panel, colors.surfaceContainerLow);
    painter.setPen(QPen(colors.outlineVariant, 1.0));
    painter.drawPath(panel);
}
