/*
 * Sizes and paints a rounded label that is either a checkable filter or a passive tag. The private
 * constructor fixes the kind, which then decides focus, mouse handling, size, colours and the
 * accessible role. The size hint and the painting both take their font from labelFont, so the
 * space asked for matches the text drawn. Checked and hover state are read from the button at
 * paint time; the reason focus arrived has to be remembered, because painting cannot ask for it.
 */
#include "views/components/chip.h"

#include "views/theme/app_fonts.h"
#include "views/theme/app_theme.h"
#include "views/theme/icons.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kFilterHeight = 32;
constexpr int kFilterPadding = 12;
constexpr int kCheckSize = 16;
constexpr int kCheckGap = 6;
constexpr int kTagHeight = 22;
constexpr int kTagPadding = 8;

// Screen readers read a tag as the text it is, not as a button.
QAccessibleInterface* tagAccessibility(const QString& key, QObject* object)
{
    // Qt tries the class name first and then those of its base classes. Returning null lets that
    // search go on, so a filter chip still gets the standard button interface.
    if (key != u"Chip")
        return nullptr;
    auto* chip = qobject_cast<Chip*>(object);
    if (!chip || !chip->isTag())
        return nullptr;
    return new QAccessibleWidget(chip, QAccessible::StaticText, chip->text());
}

} // namespace

Chip::Chip(const QString& text, QWidget* parent)
    : Chip(text, false, parent)
{
}

Chip::Chip(const QString& text, bool tag, QWidget* parent)
    : QAbstractButton(parent)
    , tag_(tag)
{
    // The kind is fixed before anything can ask for the accessible interface, which is made
    // once per object.
    setText(text);
    // Layouts give the chip exactly its size hint, in both directions.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (tag_) {
        setFocusPolicy(Qt::NoFocus);
        // Clicks pass through to the widget underneath, so a tag does not block part of a
        // clickable parent.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        return;
    }
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

Chip* Chip::tag(const QString& text, QWidget* parent)
{
    // A function-local static runs its initializer once, so later tags do not install the factory
    // again. It is in place before the first tag exists.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(tagAccessibility);
        return true;
    }();
    (void)factoryInstalled;

    return new Chip(text, true, parent);
}

QFont Chip::labelFont(bool selected) const
{
    return app_fonts::withEmoji(app_fonts::ui(tag_ ? 11 : 13, selected ? QFont::Bold : QFont::Normal));
}

QSize Chip::sizeHint() const
{
    // Measured bold, so selecting a chip does not change its width and shift its neighbours.
    const int textWidth = QFontMetrics(labelFont(!tag_)).horizontalAdvance(text());
    if (tag_)
        return {textWidth + 2 * kTagPadding, kTagHeight};
    // Room for the check mark is reserved while unselected too. Text 40 wide gives 40 + 24 + 16 +
    // 6 = 86; as a tag it would be 40 + 16 = 56.
    return {textWidth + 2 * kFilterPadding + kCheckSize + kCheckGap, kFilterHeight};
}

void Chip::paintEvent(QPaintEvent*)
{
    const ColorScheme& colors = AppTheme::instance().colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // The half-pixel inset centres the one-pixel outline on whole pixels and keeps it inside the
    // widget, where it is not clipped.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;

    if (tag_) {
        shape.addRoundedRect(area, 6, 6);
        painter.fillPath(shape, AppTheme::withOpacity(colors.onSurface, colors.dark ? 0.10 : 0.07));
        painter.setFont(labelFont(false));
        painter.setPen(colors.onSurfaceVariant);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
        return;
    }

    const bool selected = isChecked();
    shape.addRoundedRect(area, 8, 8);
    QColor foreground;
    if (selected) {
        painter.fillPath(shape, colors.primary);
        foreground = colors.onPrimary;
    } else {
        if (underMouse() || isDown())
            painter.fillPath(shape, AppTheme::withOpacity(colors.onSurface, 0.06));
        painter.setPen(QPen(colors.outline, 1));
        painter.drawPath(shape);
        foreground = colors.onSurfaceVariant;
    }
    // The ring's path lies 2 pixels inside the edge, so its 2-pixel pen covers pixels 1 to 3 and
    // leaves the outline visible. On a selected chip it takes the onPrimary colour, since primary
    // would vanish in the fill.
    if (hasFocus() && focusRing_) {
        QPainterPath ring;
        ring.addRoundedRect(area.adjusted(1.5, 1.5, -1.5, -1.5), 7, 7);
        painter.setPen(QPen(selected ? colors.onPrimary : colors.primary, 2));
        painter.drawPath(ring);
    }

    const QFont font = labelFont(selected);
    const int textWidth = QFontMetrics(font).horizontalAdvance(text());
    int contentWidth = textWidth;
    if (selected)
        contentWidth += kCheckSize + kCheckGap;
    // Mark and label are centred as one block. With a width of 86 and bold text of 40, the block
    // is 62: the mark starts at 12, the text at 34.
    qreal x = (width() - contentWidth) / 2.0;
    if (selected) {
        icons::paint(painter,
                     QRectF(x, (height() - kCheckSize) / 2.0, kCheckSize, kCheckSize),
                     u"check",
                     kCheckSize,
                     foreground);
        x += kCheckSize + kCheckGap;
    }
    painter.setFont(font);
    painter.setPen(foreground);
    painter.drawText(
        QRectF(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
}

void Chip::focusInEvent(QFocusEvent* event)
{
    // Anything but a mouse click, including focus set by code, turns the ring on.
    focusRing_ = event->reason() != Qt::MouseFocusReason;
    QAbstractButton::focusInEvent(event);
}

void Chip::enterEvent(QEnterEvent* event)
{
    // The hover fill depends on underMouse(), so entering and leaving each need a repaint.
    update();
    QAbstractButton::enterEvent(event);
}

void Chip::leaveEvent(QEvent* event)
{
    update();
    QAbstractButton::leaveEvent(event);
}
