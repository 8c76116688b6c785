/*
 * Paints an on/off switch by hand and slides its thumb. The checked state lives in the base class,
 * while position_ holds only where the thumb is drawn. Every change of state arrives through the
 * toggled signal, which either jumps position_ to its end or runs slide_ towards it, and each step
 * of the slide stores the new position and asks for a repaint.
 */
#include "views/components/toggle_switch.h"

#include "views/components/focus_ring.h"
#include "views/theme/app_theme.h"

#include <QKeyEvent>
#include <QPainter>

namespace {

// Room around the track for the focus ring.
constexpr int kMargin = 3;
constexpr int kSlideMs = 120;

} // namespace

ToggleSwitch::ToggleSwitch(QWidget* parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    slide_.setDuration(kSlideMs);
    slide_.setEasingCurve(QEasingCurve::OutCubic);
    connect(&slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        position_ = value.toReal();
        update();
    });
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        slide_.stop();
        const qreal target = on ? 1.0 : 0.0;
        // Off screen there is nothing to animate: the thumb jumps to its place, so a form filled
        // in before it is shown opens with its switches at rest.
        if (!isVisible()) {
            position_ = target;
            update();
            return;
        }
        // The slide starts from where the thumb is now. Flipped back halfway, at 0.5, it returns
        // from 0.5 instead of jumping to an end first.
        slide_.setStartValue(position_);
        slide_.setEndValue(target);
        slide_.start();
    });
    connect(&AppTheme::instance(), &AppTheme::changed, this, qOverload<>(&QWidget::update));
}

void ToggleSwitch::setSmall(bool small)
{
    if (small_ == small)
        return;
    small_ = small;
    // The size hint depends on small_, so the parent layout has to be told to ask for it again.
    updateGeometry();
    update();
}

QSizeF ToggleSwitch::trackSize() const
{
    return small_ ? QSizeF(34, 20) : QSizeF(44, 24);
}

QSize ToggleSwitch::sizeHint() const
{
    const QSizeF track = trackSize();
    // The normal size comes to 50 x 30 and the small one to 40 x 26.
    return {static_cast<int>(track.width()) + 2 * kMargin, static_cast<int>(track.height()) + 2 * kMargin};
}

QColor ToggleSwitch::trackColor(bool on)
{
    const ColorScheme& colors = AppTheme::instance().colors();
    return on ? colors.primary : colors.surfaceContainerHighest;
}

QColor ToggleSwitch::thumbColor(bool on)
{
    const ColorScheme& colors = AppTheme::instance().colors();
    return on ? colors.onPrimary : colors.outline;
}

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    const ColorScheme& colors = AppTheme::instance().colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.38);

    const QSizeF size = trackSize();
    const QRectF track(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    const qreal radius = track.height() / 2;
    const bool on = isChecked();

    if (focus_ring::shown(this)) {
        const qreal out = kMargin;
        focus_ring::paintRounded(painter, track.adjusted(-out, -out, out, out), radius + out);
    }

    painter.setPen(on ? QPen(Qt::NoPen) : QPen(colors.outline, 1.5));
    painter.setBrush(trackColor(on));
    // The outline is 1.5 wide and centred on its path. Drawing it 0.75 further in keeps the off
    // track as large as the filled one.
    const QRectF body = on ? track : track.adjusted(0.75, 0.75, -0.75, -0.75);
    painter.drawRoundedRect(body, body.height() / 2, body.height() / 2);

    // The thumb grows when on, as the track around it fills.
    const qreal thumb = track.height() - (on ? 6 : 10);
    // The thumb's centre moves by the width less the height: 44 - 24 = 20, from 12 to 32 pixels
    // inside the track's left edge.
    const qreal travel = track.width() - track.height();
    const QPointF centre(track.left() + radius + travel * position_, track.center().y());
    painter.setPen(Qt::NoPen);
    painter.setBrush(isDown() ? thumbColor(on).lighter(110) : thumbColor(on));
    painter.drawEllipse(centre, thumb / 2, thumb / 2);
}

void ToggleSwitch::keyPressEvent(QKeyEvent* event)
{
    // Space is left to the base class, as is Enter with a modifier held.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}
