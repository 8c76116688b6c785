/*
 * Draws a three-quarter arc whose angle comes from the time since the last show event rather than
 * from a count of ticks, so a late frame makes the arc jump ahead instead of turning slower.
 */
#include "views/components/spinner.h"

#include "views/theme/app_theme.h"

#include <QPainter>

namespace {

constexpr int kFrameMs = 16;
constexpr qint64 kTurnMs = 1000;
constexpr int kArcDegrees = 270;

} // namespace

Spinner::Spinner(int diameter, QWidget* parent)
    : QWidget(parent)
    , diameter_(diameter)
{
    setFixedSize(diameter, diameter);
    frames_.setInterval(kFrameMs);
    connect(&frames_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void Spinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    clock_.start();
    frames_.start();
}

void Spinner::hideEvent(QHideEvent* event)
{
    frames_.stop();
    QWidget::hideEvent(event);
}

void Spinner::paintEvent(QPaintEvent*)
{
    const qreal stroke = qMax(2.0, diameter_ / 8.0);
    // The pen is centred on the path, so half its width is taken off each side: a diameter of 16
    // gives a stroke of 2 and an inset of 1.
    const QRectF circle = QRectF(rect()).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    // A paint before the first show event finds the clock not started and draws the arc from the
    // top. At 250 ms the start angle is 90 - 90 = 0 degrees.
    const qint64 elapsed = clock_.isValid() ? clock_.elapsed() : 0;
    // Qt counts angles anticlockwise in sixteenths of a degree: a falling start angle turns clockwise.
    const int startAngle = static_cast<int>(90 - (elapsed % kTurnMs) * 360 / kTurnMs) * 16;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(AppTheme::instance().colors().primary, stroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.drawArc(circle, startAngle, -kArcDegrees * 16);
}
