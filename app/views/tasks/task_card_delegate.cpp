/*
 * Paints each task as a card and turns mouse events on it into signals, without creating widgets
 * per row. TaskCardData is read afresh from the index for each event; textsFor() turns it into a
 * geometry and laid-out texts, cached by task id, which paint() draws and editorEvent() uses for
 * hit testing. Hover and press are held as one index and one part each, and a change asks for a
 * repaint of the rows concerned through repaintRequested. A press and a release on the same part
 * end in partActivated. Tooltips compute their own geometry, in view coordinates.
 */
#include "views/tasks/task_card_delegate.h"

#include "views/tasks/task_card_style.h"
#include "views/tasks/task_flows.h"
#include "views/theme/app_fonts.h"
#include "views/theme/app_theme.h"
#include "views/theme/icons.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStaticText>
#include <QTextLayout>
#include <QToolTip>

using namespace task_card_style;

namespace {

// Time for one sweep of the running bar, in milliseconds.
constexpr qint64 kRunningPeriodMs = 1600;
constexpr qreal kTagSpacing = 6;
constexpr qreal kTagPaddingX = 8;

// Measuring in visibleTagCount() and textsFor() and drawing in paint() all go through this font; a
// different one in any of them would make chips too wide or too narrow for their text.
QFont tagFont()
{
    return app_fonts::ui(11);
}

// Tooltips are rich text whenever Qt guesses so: user text is escaped and marked as such, so a
// task named "<img src=x>" shows exactly those characters.
QString plainToolTip(const QString& text)
{
    // The pre-wrap style keeps the line breaks and repeated spaces of the text, which HTML would
    // otherwise collapse.
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

// One line of user text: line breaks become spaces.
QString oneLine(QString text)
{
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

// Line breaks are removed before measuring, so the result is a single line that ends in an
// ellipsis when it was cut.
QString elided(const QString& text, const QFont& font, qreal width)
{
    return QFontMetricsF(font).elidedText(oneLine(text), Qt::ElideRight, width);
}

// Does the text layout ahead of painting. The painter must have the same font set when the text is
// drawn, or Qt lays it out again; that is why the drawing helpers take the font as well.
QStaticText prepared(const QString& text, const QFont& font)
{
    QStaticText prepared(text);
    prepared.setTextFormat(Qt::PlainText);
    prepared.setPerformanceHint(QStaticText::AggressiveCaching);
    prepared.prepare(QTransform(), font);
    return prepared;
}

// Draws a prepared text with its left edge at `left`, centred on `middle`.
void drawCentredLeft(QPainter& painter, const QStaticText& text, const QFont& font, qreal left, qreal middle)
{
    painter.setFont(font);
    painter.drawStaticText(QPointF(left, middle - text.size().height() / 2), text);
}

// A prepared text with a line under it (prepared texts leave the font's underline out).
void drawUnderlined(QPainter& painter, const QStaticText& text, const QFont& font, qreal left, qreal middle)
{
    drawCentredLeft(painter, text, font, left, middle);
    const QFontMetricsF metrics(font);
    // Just above the bottom of the text's box: below the baseline of whichever font (Latin or
    // Japanese) set the line's height.
    const qreal y = middle + text.size().height() / 2 - metrics.lineWidth() - 1;
    // The pen is restored because the caller's pen may have another width than the line drawn
    // here.
    painter.save();
    painter.setPen(QPen(painter.pen().color(), metrics.lineWidth()));
    painter.drawLine(QPointF(left, y), QPointF(left + text.size().width(), y));
    painter.restore();
}

// The glyph of an icon, shaped once per name and size.
void paintIcon(QPainter& painter, const QRectF& rect, QStringView name, int size, const QColor& color)
{
    // Lives as long as the program and is shared by all delegates. The colour is not part of the
    // key, since it comes from the pen at drawing time: "edit/18" serves the enabled and the
    // greyed-out button alike.
    static QHash<QString, QStaticText> glyphs;
    const QString key = name.toString() + QLatin1Char('/') + QString::number(size);
    auto found = glyphs.find(key);
    if (found == glyphs.end()) {
        const char32_t point = icons::codePoint(name);
        // A name without a code point gets an empty text, which is cached like the others and
        // draws nothing.
        found = glyphs.insert(key, prepared(point ? QString::fromUcs4(&point, 1) : QString(), app_fonts::icons(size)));
    }
    painter.setPen(color);
    painter.setFont(app_fonts::icons(size));
    const QSizeF glyph = found->size();
    painter.drawStaticText(QPointF(rect.center().x() - glyph.width() / 2, rect.center().y() - glyph.height() / 2),
                           *found);
}

// The icon is a bare pointer, so it has to refer to a string literal or something else that
// outlives the look.
struct ButtonLook
{
    const char16_t* icon;
    QColor color;
};

ButtonLook buttonLook(CardPart part, const ColorScheme& c)
{
    switch (part) {
    case CardPart::run:
        return {u"play_arrow", statusTextColor(QStringLiteral("success"), c.dark)};
    case CardPart::stop:
        return {u"stop", statusTextColor(QStringLiteral("failed"), c.dark)};
    case CardPart::copy:
        return {u"content_copy", c.onSurfaceVariant};
    case CardPart::history:
        return {u"history", c.onSurfaceVariant};
    case CardPart::edit:
        return {u"edit", c.onSurfaceVariant};
    case CardPart::remove:
        return {u"delete", statusTextColor(QStringLiteral("failed"), c.dark)};
    default:
        return {u"", c.onSurfaceVariant};
    }
}

void paintChip(QPainter& painter, const QRectF& rect, QStringView icon, const QStaticText& text, const ColorScheme& c)
{
    QPainterPath path;
    path.addRoundedRect(rect, rect.height() / 2, rect.height() / 2);
    painter.fillPath(path, c.surfaceContainerHighest);
    const QRectF iconRect(rect.left() + 8, rect.center().y() - kChipIconSize / 2.0, kChipIconSize, kChipIconSize);
    paintIcon(painter, iconRect, icon, kChipIconSize, c.onSurfaceVariant);
    painter.setPen(c.onSurfaceVariant);
    drawCentredLeft(painter, text, chipFont(), iconRect.right() + 4, rect.center().y());
}

// The text left for a chip of this width (what its text shows, cut to fit).
qreal chipTextWidth(const QRectF& chip)
{
    // A chip's width for no text is its icon and padding; what is left over belongs to the text.
    // With a chip of 120 and an empty chip of 34, the text gets 86.
    return chip.width() - chipWidth(0);
}

void paintSwitch(QPainter& painter, const QRectF& rect, bool on, qreal halo, const ColorScheme& c)
{
    const qreal radius = rect.height() / 2;
    // The thumb is 6 smaller than the track, so it keeps a gap of 3 all round. For a track 24 high
    // the radius is 12, the thumb is 18 across and its centre lies 12 from the end it rests at.
    const qreal thumb = rect.height() - 6;
    const QPointF centre(on ? rect.right() - radius : rect.left() + radius, rect.center().y());
    if (halo > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppTheme::withOpacity(on ? c.primary : c.onSurface, halo));
        painter.drawEllipse(centre, radius + 5, radius + 5);
    }
    painter.setPen(on ? QPen(Qt::NoPen) : QPen(c.outline, 1));
    painter.setBrush(on ? c.primary : c.surfaceContainerHighest);
    // Moved in by half a pixel so that the outline of width 1 falls inside the rectangle and
    // covers whole pixels.
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.setPen(Qt::NoPen);
    painter.setBrush(on ? c.onPrimary : c.outline);
    painter.drawEllipse(centre, thumb / 2, thumb / 2);
}

void paintRunningBar(QPainter& painter, const TaskCardGeometry& g, const QPainterPath& card, qint64 ms, bool dark)
{
    painter.save();
    // Clipping to the card's shape keeps the bar from sticking out at the rounded corners.
    painter.setClipPath(card);
    const QColor green = runningColor(dark);
    painter.fillRect(g.runningBar, AppTheme::withOpacity(green, 0.2));
    // An indeterminate bar: a segment a third of the width long sweeps from left to right.
    const qreal segment = g.runningBar.width() / 3;
    const qreal phase = static_cast<qreal>(ms % kRunningPeriodMs) / kRunningPeriodMs;
    // Starts a whole segment left of the bar and ends at its right edge, so the jump back to the
    // start is not seen. For a bar 300 wide the segment is 100; at 800 ms the phase is 0.5 and x
    // is left - 100 + 400 * 0.5, which is left + 100.
    const qreal x = g.runningBar.left() - segment + (g.runningBar.width() + segment) * phase;
    painter.fillRect(QRectF(x, g.runningBar.top(), segment, g.runningBar.height()), green);
    painter.restore();
}

} // namespace

// One cache entry: the data and row size it was made for, which decide whether it still holds, and
// everything derived from them. The geometry belongs to a row at (0, 0), so scrolling does not
// outdate it.
struct TaskCardDelegate::CardTexts
{
    TaskCardData data;
    QSize row;
    TaskCardGeometry geometry;
    QStaticText name;
    QStaticText schedule;
    QStaticText notify;
    QStaticText result;
    QStaticText nextRun;
    QList<QStaticText> command;
    // Each tag shown, and the chip width it takes; then "+N" for the rest (empty when all fit).
    QList<std::pair<QStaticText, qreal>> tags;
    std::pair<QStaticText, qreal> more;
};

namespace {

// Whether two rows look the same apart from what is painted without text (switch, edit button
// state): the texts made for one serve the other. Running counts, as it puts the stop button in
// the run button's place.
bool sameTexts(const TaskCardData& a, const TaskCardData& b)
{
    // A new field that affects a text or the geometry has to be compared here, or rows keep
    // showing the old state. On a match the stored data is not refreshed, so fields left out of
    // the comparison must be read from the current data, as paint() does for the switch.
    return a.name == b.name && a.command == b.command && a.scheduleText == b.scheduleText &&
           a.notifyMethod == b.notifyMethod && a.tags == b.tags && a.lastStatus == b.lastStatus &&
           a.nextRun == b.nextRun && a.hasHistory == b.hasHistory && a.running == b.running;
}

} // namespace

TaskCardDelegate::TaskCardDelegate(QObject* parent)
    : QAbstractItemDelegate(parent)
{
}

// Returns the cached entry when row size and data still match, and otherwise builds a new one in
// its place. There is one entry per task id, so two views showing the same task at different
// widths would keep replacing each other's. Do not hold the reference across another call, which
// may replace or clear the entry.
const TaskCardDelegate::CardTexts& TaskCardDelegate::textsFor(const TaskCardData& data, const QSize& row) const
{
    if (const auto found = texts_.constFind(data.id); found != texts_.constEnd()) {
        if ((*found)->row == row && sameTexts((*found)->data, data)) {
            return **found;
        }
    }
    // Bounds the cache by dropping it whole: it can reach 129 entries, and the next miss starts
    // again from none. This also gets rid of entries for tasks that no longer exist.
    if (texts_.size() > 128) {
        texts_.clear();
    }
    auto texts = std::make_shared<CardTexts>();
    texts->data = data;
    texts->row = row;
    const TaskCardGeometry g = TaskCardGeometry::compute(QRect(QPoint(0, 0), row), data);
    texts->geometry = g;
    texts->name = prepared(elided(data.name, nameFont(), g.name.width()), nameFont());
    texts->schedule = prepared(elided(data.scheduleText, chipFont(), chipTextWidth(g.scheduleChip)), chipFont());
    texts->notify = prepared(data.notifyMethod.toUpper(), chipFont());
    texts->result = prepared(lastResultText(data.lastStatus), resultFont());
    texts->nextRun = prepared(data.nextRun, nextRunFont());
    for (const QString& line : commandLines(data.command, g.commandStrip.width() - 2 * kStripPaddingX)) {
        texts->command.append(prepared(line, commandFont()));
    }
    if (!data.tags.isEmpty() && g.tags.width() > 0) {
        const QFontMetricsF metrics(tagFont());
        // Uses the same count as the tooltip, so the tooltip lists the tags exactly when some are
        // hidden.
        const int shown = visibleTagCount(data.tags, g.tags.width());
        qreal x = 0;
        for (int i = 0; i < shown; ++i) {
            const QString tag = oneLine(data.tags[i]);
            const qreal width = metrics.horizontalAdvance(tag) + 2 * kTagPaddingX;
            texts->tags.append({prepared(tag, tagFont()), width});
            x += width + kTagSpacing;
        }
        if (shown < data.tags.size()) {
            const QString more = QStringLiteral("+%1").arg(data.tags.size() - shown);
            const qreal width = metrics.horizontalAdvance(more) + 2 * kTagPaddingX;
            // visibleTagCount() has already kept room for this chip after the last tag shown. The
            // test matters when not even the first tag fits: then x is 0 and "+N" counts all tags,
            // a width that was not reserved.
            if (x + width <= g.tags.width()) {
                texts->more = {prepared(more, tagFont()), width};
            }
        }
    }
    const auto stored = texts_.insert(data.id, std::move(texts));
    return **stored;
}

// The height does not depend on the task, so all rows are equally high.
QSize TaskCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // Any width: the list gives each row its whole width.
    return {360, TaskCardGeometry::rowHeight()};
}

// Splits a command into at most two display lines of the given width. The optional cut reports
// whether the command needed more than two, which toolTip() uses to decide whether to show it in
// full.
QStringList TaskCardDelegate::commandLines(const QString& command, qreal width, bool* cut)
{
    QString text = command;
    // Windows line ends are reduced first so that each counts as one break. QTextLayout starts a
    // new line at a line separator but not at a newline character, hence the second replacement.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, commandFont());
    QTextOption option;
    // Breaks inside a word where necessary, so a long path without spaces still wraps instead of
    // running out of the strip.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    bool more = false;
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        // A third line is created just to learn that there is more text; its content is picked up
        // again below.
        if (lines.size() == 2) {
            more = true;
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    for (QString& line : lines) {
        // Replaces one character by one, so the length of the first line is still the position in
        // the text where the second begins. The cut below relies on that.
        line.replace(QChar::LineSeparator, QLatin1Char(' '));
    }
    if (more) {
        // The second line takes the rest of the command, cut where it no longer fits.
        const qsizetype secondStart = lines[0].size();
        QString rest = text.mid(secondStart);
        rest.replace(QChar::LineSeparator, QLatin1Char(' '));
        // With breaks turned into spaces the rest may fit after all: three short lines a, b and c
        // show as "a" and "b c" without an ellipsis. They still count as cut, so the tooltip shows
        // the real line breaks.
        lines[1] = QFontMetricsF(commandFont()).elidedText(rest, Qt::ElideRight, width);
    }
    if (cut) {
        *cut = more;
    }
    return lines;
}

// Counts the leading tags that fit together with a "+N" chip for the rest. Take three chips of 50,
// a "+N" chip of 24 and a width of 130: the first needs 50 + 6 + 24 = 80 and fits; the second
// would end at 56 + 50 + 30 = 136, so the result is 1 and the card shows "+2".
int TaskCardDelegate::visibleTagCount(const QStringList& tags, qreal width)
{
    const QFontMetricsF metrics(tagFont());
    qreal x = 0;
    for (int i = 0; i < tags.size(); ++i) {
        const qreal chip = metrics.horizontalAdvance(oneLine(tags[i])) + 2 * kTagPaddingX;
        // Room for a "+N" chip after it, unless it is the last.
        const qreal reserve = i + 1 < tags.size()
                                  ? kTagSpacing +
                                        metrics.horizontalAdvance(QStringLiteral("+%1").arg(tags.size() - i - 1)) +
                                        2 * kTagPaddingX
                                  : 0;
        // Stops at the first tag that does not fit, even if a later one is shorter, so the tags
        // shown are an unbroken start of the list.
        if (x + chip + reserve > width) {
            return i;
        }
        x += chip + kTagSpacing;
    }
    return static_cast<int>(tags.size());
}

// Draws from back to front: card and border, running bar, focus ring, then the contents. Texts and
// positions come from the cache, while colours and the states of switch and buttons are worked out
// on each call, so a theme change needs a repaint but no new texts.
void TaskCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const TaskCardData data = TaskCardData::from(index);
    const CardTexts& texts = textsFor(data, option.rect.size());
    // Everything below is placed for a row at (0, 0).
    const TaskCardGeometry& g = texts.geometry;
    const ColorScheme& c = AppTheme::instance().colors();
    const CardPart hovered = hoveredPart(index);
    const CardPart pressed = pressedPart(index);

    painter->save();
    // Moves the origin to the row's corner, because the cached geometry knows nothing of where the
    // row is in the view.
    painter->translate(option.rect.topLeft());
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);

    // The card and its border.
    QPainterPath card;
    card.addRoundedRect(g.card, TaskCardGeometry::kRadius, TaskCardGeometry::kRadius);
    painter->fillPath(card, c.surfaceContainer);
    const QColor status = statusColor(data.lastStatus);
    // Running comes before the last status, so a task that failed earlier shows the running border
    // while it runs again. The border is inset by half its pen width, and its radius shrinks by
    // the same inset to stay parallel to the card's edge.
    if (data.running) {
        painter->setPen(QPen(c.primary, 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(
            g.card.adjusted(1, 1, -1, -1), TaskCardGeometry::kRadius - 1, TaskCardGeometry::kRadius - 1);
        paintRunningBar(*painter, g, card, animationMs_, c.dark);
    } else if (status.isValid()) {
        painter->setPen(QPen(AppTheme::withOpacity(status, 0.4), 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(
            g.card.adjusted(0.5, 0.5, -0.5, -0.5), TaskCardGeometry::kRadius - 0.5, TaskCardGeometry::kRadius - 0.5);
    }
    // Drawn 2 outside the card, so it can appear together with either border; the row needs that
    // much margin around the card.
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(AppTheme::withOpacity(c.onSurface, 0.7), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(
            g.card.adjusted(-2, -2, 2, 2), TaskCardGeometry::kRadius + 2, TaskCardGeometry::kRadius + 2);
    }

    // First row.
    painter->setPen(c.onSurface);
    drawCentredLeft(*painter, texts.name, nameFont(), g.name.left(), g.name.center().y());
    paintChip(*painter, g.scheduleChip, u"schedule", texts.schedule, c);
    paintChip(*painter, g.notifyChip, u"notifications", texts.notify, c);
    // A press wins over a hover, as both are usually set for the same part while the button is
    // down.
    const qreal halo = pressed == CardPart::toggle ? 0.16 : hovered == CardPart::toggle ? 0.08 : 0;
    paintSwitch(*painter, g.toggle, data.enabled, halo, c);

    // The command.
    QPainterPath strip;
    strip.addRoundedRect(g.commandStrip, 8, 8);
    painter->fillPath(strip, commandStripColor(c.dark));
    painter->setFont(commandFont());
    painter->setPen(commandTextColor());
    // The lines are placed by the font's own spacing, the first one at the top padding of the
    // strip.
    const qreal lineSpacing = QFontMetricsF(commandFont()).lineSpacing();
    qreal top = g.commandStrip.top() + kStripPaddingY;
    for (const QStaticText& line : texts.command) {
        painter->drawStaticText(QPointF(g.commandStrip.left() + kStripPaddingX, top), line);
        top += lineSpacing;
    }

    painter->fillRect(g.divider, c.outlineVariant);

    // The last result, underlined like a link.
    const QFont result = resultFont();
    const bool linkHovered = hovered == CardPart::lastResult && isActionable(CardPart::lastResult, data);
    if (data.lastStatus.isEmpty()) {
        painter->setPen(AppTheme::withOpacity(c.onSurface, linkHovered ? 0.7 : 0.45));
        drawUnderlined(*painter, texts.result, result, g.lastResult.left(), g.lastResult.center().y());
    } else {
        QColor color = statusTextColor(data.lastStatus, c.dark);
        // A status without a colour of its own still gets a visible dot and text.
        if (!color.isValid()) {
            color = c.onSurfaceVariant;
        }
        if (linkHovered) {
            // Hovering increases the contrast in both themes: lighter on a dark background, darker
            // on a light one.
            color = c.dark ? color.lighter(120) : color.darker(120);
        }
        painter->setPen(Qt::NoPen);
        painter->setBrush(color);
        painter->drawEllipse(QRectF(g.lastResult.left(), g.lastResult.center().y() - kDotSize / 2, kDotSize, kDotSize));
        painter->setPen(color);
        drawUnderlined(*painter, texts.result, result, g.lastResult.left() + kDotSize + 6, g.lastResult.center().y());
    }

    if (!data.nextRun.isEmpty()) {
        painter->setPen(c.onSurfaceVariant);
        drawCentredLeft(*painter, texts.nextRun, nextRunFont(), g.nextRun.left(), g.nextRun.center().y());
    }

    // The tags, as many as fit, then "+N".
    qreal x = g.tags.left();
    // Captures x by reference and moves it on after each chip, so the order of the calls is the
    // order on screen and "+N" has to come last.
    const auto tagChip = [&](const QStaticText& text, qreal width) {
        const QRectF chip(x, g.tags.top(), width, g.tags.height());
        QPainterPath path;
        path.addRoundedRect(chip, chip.height() / 2, chip.height() / 2);
        painter->fillPath(path, AppTheme::withOpacity(c.primary, 0.12));
        painter->setPen(c.primary);
        drawCentredLeft(*painter, text, tagFont(), chip.left() + kTagPaddingX, chip.center().y());
        x += width + kTagSpacing;
    };
    for (const auto& [text, width] : texts.tags) {
        tagChip(text, width);
    }
    // The width stays 0 unless textsFor() filled the pair in, so this stands for "there is a +N
    // chip".
    if (texts.more.second > 0) {
        tagChip(texts.more.first, texts.more.second);
    }

    // The buttons.
    for (const auto& [part, rect] : g.buttons) {
        const bool enabled = isActionable(part, data);
        const ButtonLook look = buttonLook(part, c);
        // A part that cannot be used gets no highlight, even if it is still recorded as hovered
        // from before its state changed.
        if (enabled && (hovered == part || pressed == part)) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(AppTheme::withOpacity(c.onSurface, pressed == part ? 0.16 : 0.08));
            painter->drawEllipse(rect);
        }
        const QColor color = enabled ? look.color : AppTheme::withOpacity(c.onSurface, 0.3);
        paintIcon(*painter, rect, QStringView(look.icon), 18, color);
    }
    painter->restore();
}

// ---------------------------------------------------------------------------------------------
// Pointer

CardPart TaskCardDelegate::hoveredPart(const QModelIndex& index) const
{
    // Rows other than the hovered one get none, as does an invalid index; otherwise an invalid
    // index would match the empty hover state.
    return index.isValid() && index == hoverIndex_ ? hoverPart_ : CardPart::none;
}

CardPart TaskCardDelegate::pressedPart(const QModelIndex& index) const
{
    return index.isValid() && index == pressIndex_ ? pressPart_ : CardPart::none;
}

// Records what the pointer is over and repaints the row it left and the row it entered. Both
// callers here pass none when nothing can be clicked, so comparing index and part is enough to
// notice a change of actionable too.
void TaskCardDelegate::setHover(const QModelIndex& index, CardPart part, bool actionable)
{
    if (index == hoverIndex_ && part == hoverPart_) {
        return;
    }
    const QPersistentModelIndex previous = hoverIndex_;
    hoverIndex_ = index;
    hoverPart_ = part;
    // The old row is repainted separately only when the pointer moved to another row; within one
    // row the request below covers both parts.
    if (previous.isValid() && previous != hoverIndex_) {
        emit repaintRequested(previous);
    }
    if (hoverIndex_.isValid()) {
        emit repaintRequested(hoverIndex_);
    }
    emit hoverChanged(actionable);
}

// Moving off the rows does not reach editorEvent(), so this has to be called from outside when the
// pointer leaves.
void TaskCardDelegate::clearHover()
{
    setHover(QModelIndex(), CardPart::none, false);
}

void TaskCardDelegate::clearPress()
{
    // The pressed row can vanish while the button is down. There is nothing to repaint then, but
    // the part must still be reset so that the next release is not taken for the end of that
    // press.
    if (!pressIndex_.isValid()) {
        pressPart_ = CardPart::none;
        return;
    }
    // Copied before the state is cleared and announced after it, so the repaint already finds the
    // part released.
    const QPersistentModelIndex previous = pressIndex_;
    pressIndex_ = QPersistentModelIndex();
    pressPart_ = CardPart::none;
    emit repaintRequested(previous);
}

bool TaskCardDelegate::editorEvent(QEvent* event,
                                   QAbstractItemModel*,
                                   const QStyleOptionViewItem& option,
                                   const QModelIndex& index)
{
    const auto type = event->type();
    if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick &&
        type != QEvent::MouseButtonRelease) {
        return false;
    }
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const TaskCardData data = TaskCardData::from(index);
    // The cached geometry starts at (0, 0), so the pointer position is made relative to the row
    // before the test.
    const CardPart part =
        textsFor(data, option.rect.size()).geometry.partAt(mouse->position() - QPointF(option.rect.topLeft()));
    const bool actionable = isActionable(part, data);

    switch (type) {
    case QEvent::MouseMove:
        setHover(index, actionable ? part : CardPart::none, actionable);
        // Not consumed, so the view still does its own handling of the move.
        return false;
    case QEvent::MouseButtonPress:
    // The second press of a double click arrives as this event instead of a press. Treating both
    // alike lets two quick clicks activate a button twice.
    case QEvent::MouseButtonDblClick:
        if (mouse->button() != Qt::LeftButton || !actionable) {
            return false;
        }
        pressIndex_ = index;
        pressPart_ = part;
        emit repaintRequested(index);
        return true;
    case QEvent::MouseButtonRelease: {
        // A release without a press recorded here is left to the view.
        if (mouse->button() != Qt::LeftButton || pressPart_ == CardPart::none) {
            return false;
        }
        // Counts as a click only if the release is on the row and part of the press and the part
        // can still be used; dragging off a button before letting go cancels it. This is worked
        // out first because clearPress() wipes the values compared.
        const bool click = pressIndex_ == index && pressPart_ == part && actionable;
        clearPress();
        if (click) {
            // Sent last, with the id from a local copy, so a slot may change the model or remove
            // the row.
            emit partActivated(data.id, part);
        }
        // Consumed even when it was no click, since the matching press was consumed as well.
        return true;
    }
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Tooltips

QString TaskCardDelegate::toolTip(CardPart part, const TaskCardData& data, const TaskCardGeometry& g)
{
    switch (part) {
    case CardPart::run:
        return QStringLiteral("今すぐ実行");
    case CardPart::stop:
        return QStringLiteral("実行を中止");
    case CardPart::copy:
        return QStringLiteral("複製 (クローン)");
    case CardPart::history:
        return QStringLiteral("履歴を確認");
    case CardPart::edit:
        // The only button whose tooltip gives the reason why it cannot be used.
        return data.editable ? QStringLiteral("編集") : QStringLiteral("実行成功済みのタスクは編集できません");
    case CardPart::remove:
        return QStringLiteral("削除");
    case CardPart::toggle:
        return data.enabled ? QStringLiteral("タスクを無効にする") : QStringLiteral("タスクを有効にする");
    case CardPart::lastResult:
        return kLogDetailDialogAvailable ? QStringLiteral("実行ログを表示") : QString();
    case CardPart::name:
        // Compared with the one-line form because elided() also replaces line breaks; against the
        // raw name, each name with a line break would count as cut.
        return elided(data.name, nameFont(), g.name.width()) != oneLine(data.name) ? plainToolTip(data.name)
                                                                                   : QString();
    case CardPart::schedule: {
        const qreal textWidth = g.scheduleChip.width() - chipWidth(0);
        return elided(data.scheduleText, chipFont(), textWidth) != data.scheduleText ? plainToolTip(data.scheduleText)
                                                                                     : QString();
    }
    case CardPart::command: {
        bool cut = false;
        // The width must equal the one textsFor() uses, or the tooltip would disagree with what is
        // drawn.
        commandLines(data.command, g.commandStrip.width() - 2 * kStripPaddingX, &cut);
        return cut ? plainToolTip(data.command) : QString();
    }
    case CardPart::tags:
        return visibleTagCount(data.tags, g.tags.width()) < data.tags.size()
                   ? plainToolTip(data.tags.join(QStringLiteral(", ")))
                   : QString();
    case CardPart::none:
        return {};
    }
    return {};
}

bool TaskCardDelegate::helpEvent(QHelpEvent* event,
                                 QAbstractItemView* view,
                                 const QStyleOptionViewItem& option,
                                 const QModelIndex& index)
{
    if (!event || !view || event->type() != QEvent::ToolTip) {
        return QAbstractItemDelegate::helpEvent(event, view, option, index);
    }
    const TaskCardData data = TaskCardData::from(index);
    // Computed for the row's real place in the view, unlike the cached geometry, so the event
    // position needs no shift and the part's rectangle can go straight to the tooltip.
    const TaskCardGeometry g = TaskCardGeometry::compute(option.rect, data);
    const CardPart part = g.partAt(event->pos());
    const QString text = toolTip(part, data, g);
    // Hides a tooltip left from the part the pointer was on before.
    if (text.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    // The rectangle ties the tooltip to the part: Qt hides it once the pointer leaves that area.
    QToolTip::showText(event->globalPos(), text, view->viewport(), g.rectOf(part).toAlignedRect());
    return true;
}
