/*
 * Lays out one checkable button per segment, edge to edge, so that together they look like a
 * single pill. An exclusive button group holds the current choice, and each button's group id is
 * its index in the segment list, which is how a toggle or the checked id is turned back into a
 * value. Clicks, keys and setValue() all end in a button being checked, so they share one path to
 * valueChanged(). Each button paints its own slice of the pill from its position in the control.
 */
#include "views/components/segmented_control.h"

#include "views/components/choice_keys.h"
#include "views/components/focus_ring.h"
#include "views/theme/app_fonts.h"
#include "views/theme/app_theme.h"
#include "views/theme/icons.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kIconPixels = 18;
constexpr int kIconGap = 6;
constexpr int kPadding = 16;

// Used both for measuring and for painting, so the two cannot drift apart.
QFont segmentFont(bool chosen)
{
    return app_fonts::ui(13, chosen ? QFont::DemiBold : QFont::Normal);
}

// One segment. It paints its own part of the pill: the fill when chosen, its share of the outline
// and the divider on its left.
class SegmentButton : public QAbstractButton
{
public:
    SegmentButton(const SegmentedControl::Segment& segment, bool first, bool last, QWidget* parent)
        : QAbstractButton(parent)
        , icon_(segment.icon)
        , first_(first)
        , last_(last)
    {
        setText(segment.label);
        setCheckable(true);
        // Announced as one of a set of radio buttons.
        setAutoExclusive(true);
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the segment when the pointer enters or leaves, which the hover fill
        // depends on.
        setAttribute(Qt::WA_Hover);
        setFixedHeight(SegmentedControl::kHeight);
    }

    // A label 40 pixels wide in the bold font gives 40 + 2 * 16 = 72, or 96 with an icon and its
    // gap.
    QSize sizeHint() const override
    {
        // Wide enough for the bold text of the chosen state, so choosing shifts nothing.
        int width = QFontMetrics(segmentFont(true)).horizontalAdvance(text()) + 2 * kPadding;
        if (!icon_.isEmpty())
            width += kIconPixels + kIconGap;
        return {width, SegmentedControl::kHeight};
    }
    // Keeps a layout from squeezing a segment below the width of its bold label.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const ColorScheme& colors = AppTheme::instance().colors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);

        // The whole pill in this button's coordinates, so the ends get the round corners.
        const QWidget* control = parentWidget();
        // Shifted by the button's own position: for a button at x = 80 the pill starts at -79.5.
        // This relies on the parent being the control itself.
        const QRectF pill = QRectF(control->rect()).adjusted(0.5, 0.5, -0.5, -0.5).translated(-QPointF(pos()));
        // With the control 36 high the pill is 35 high and the radius 17.5, which makes the ends
        // half circles.
        const qreal radius = pill.height() / 2;
        QPainterPath shape;
        shape.addRoundedRect(pill, radius, radius);
        // The path spans the whole control; only the slice inside this button may show.
        painter.setClipRect(rect());

        if (isChecked())
            painter.fillPath(shape, AppTheme::withOpacity(colors.primary, 0.18));
        else if (underMouse() && isEnabled())
            painter.fillPath(shape, AppTheme::withOpacity(colors.onSurface, 0.06));

        painter.setPen(QPen(colors.outline, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape);
        if (!first_)
            painter.drawLine(QPointF(0.5, 0), QPointF(0.5, height()));

        if (focus_ring::shown(this)) {
            const qreal inset = focus_ring::kWidth;
            // Outer ends are inset by the ring's width on that side, inner sides by 2.
            const QRectF ring = QRectF(rect()).adjusted(first_ ? inset : 2, inset, last_ ? -inset : -2, -inset);
            // A first or last segment gets a fully rounded ring to suit the pill's end, a middle
            // one a small radius of 6.
            focus_ring::paintRounded(painter, ring, first_ || last_ ? ring.height() / 2 : 6);
        }

        const bool chosen = isChecked();
        // Being disabled overrides both colours below, even for the chosen segment.
        QColor foreground = chosen ? colors.primary : colors.onSurfaceVariant;
        if (!isEnabled())
            foreground = AppTheme::withOpacity(colors.onSurface, 0.38);
        const QFont font = segmentFont(chosen);
        const int textWidth = QFontMetrics(font).horizontalAdvance(text());
        const int contentWidth = textWidth + (icon_.isEmpty() ? 0 : kIconPixels + kIconGap);
        // Icon and text are centred as one block: in a button 100 wide with 40 pixels of text and
        // an icon, the content is 64, so the icon starts at 18 and the text at 42.
        qreal x = (width() - contentWidth) / 2.0;
        if (!icon_.isEmpty()) {
            icons::paint(painter,
                         QRectF(x, (height() - kIconPixels) / 2.0, kIconPixels, kIconPixels),
                         icon_,
                         kIconPixels,
                         foreground);
            x += kIconPixels + kIconGap;
        }
        painter.setFont(font);
        painter.setPen(foreground);
        painter.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    QString icon_;
    bool first_;
    bool last_;
};

} // namespace

SegmentedControl::SegmentedControl(QList<Segment> segments, QWidget* parent)
    : QWidget(parent)
    , segments_(std::move(segments))
{
    setObjectName(QStringLiteral("SegmentedControl"));
    setFixedHeight(kHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    group_ = new QButtonGroup(this);
    group_->setExclusive(true);
    for (int index = 0; index < segments_.size(); ++index) {
        // With a single segment both flags are true, so it has two round ends and no divider.
        auto* button = new SegmentButton(segments_[index], index == 0, index == segments_.size() - 1, this);
        // The id must stay equal to the index, since value() and the toggle handler use it to look
        // up segments_.
        group_->addButton(button, index);
        row->addWidget(button);
    }
    // A single choice always has one: the first until another is set.
    if (!segments_.isEmpty())
        group_->button(0)->setChecked(true);
    // The first segment was checked before the signal is connected below, so construction reports
    // no value.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    installChoiceKeys(*group_);
    // A user's choice (click, arrows, Space) reports the new value; clicking the chosen segment
    // again changes nothing and reports nothing.
    connect(group_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        // A change toggles two buttons, the old one off and the new one on; reporting only the
        // latter gives one signal per change.
        if (checked)
            emit valueChanged(segments_[id].value);
    });
    // Colours are read while painting, so a repaint is enough to follow a new theme.
    connect(&AppTheme::instance(), &AppTheme::changed, this, qOverload<>(&QWidget::update));
}

QString SegmentedControl::value() const
{
    // The group returns -1 when nothing is checked, as in a control without segments.
    const int id = group_->checkedId();
    return id < 0 ? QString() : segments_[id].value;
}

void SegmentedControl::setValue(const QString& value)
{
    for (int index = 0; index < segments_.size(); ++index) {
        // If two segments share a value, the first one wins.
        if (segments_[index].value == value) {
            group_->button(index)->setChecked(true);
            return;
        }
    }
}

QAbstractButton* SegmentedControl::segmentButton(int index) const
{
    // Null for an index that has no segment.
    return group_->button(index);
}
