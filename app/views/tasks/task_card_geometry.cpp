/*
 * Works out where each piece of a task card sits inside its row, which piece lies under a point
 * and which pieces react to a click. compute() depends on the row rectangle, a TaskCardData
 * snapshot and the fonts, and keeps no state, so a caller that paints and one that tests a pointer
 * get the same rectangles from the same input. It goes from top to bottom, placing each band below
 * the one before, and partAt() and rectOf() then read the stored rectangles.
 */
#include "views/tasks/task_card_geometry.h"

#include "providers/task_list_model.h"
#include "views/tasks/task_card_style.h"
#include "views/tasks/task_flows.h"

#include <QFontMetricsF>
#include <QtMath>

#include <algorithm>

namespace {

// The vertical constants are used twice, in compute() to place the bands and in rowHeight() to add
// them up. A gap added to one must be added to the other, or the bottom row leaves the card.
constexpr qreal kPaddingX = 18;
constexpr qreal kPaddingTop = 14;
constexpr qreal kPaddingBottom = 10;
constexpr qreal kFirstRowHeight = 26;
constexpr qreal kStripGap = 10;
constexpr qreal kDividerGap = 10;
constexpr qreal kBottomGap = 8;
constexpr qreal kBottomRowHeight = 30;
constexpr qreal kButtonSize = 30;
constexpr qreal kButtonSpacing = 4;
constexpr qreal kChipHeight = 22;
constexpr qreal kMaxScheduleChipWidth = 260;
constexpr qreal kToggleWidth = 34;
constexpr qreal kToggleHeight = 18;

qreal stripHeight()
{
    return 2 * QFontMetricsF(task_card_style::commandFont()).lineSpacing() + 2 * task_card_style::kStripPaddingY;
}

} // namespace

// An invalid index gives empty strings and false flags. That includes `editable`, whose default of
// true is overwritten here.
TaskCardData TaskCardData::from(const QModelIndex& index)
{
    TaskCardData data;
    data.id = index.data(TaskListModel::IdRole).toString();
    data.name = index.data(TaskListModel::NameRole).toString();
    data.command = index.data(TaskListModel::CommandRole).toString();
    data.scheduleText = index.data(TaskListModel::ScheduleTextRole).toString();
    data.notifyMethod = index.data(TaskListModel::NotifyMethodRole).toString();
    data.tags = index.data(TaskListModel::TagsRole).toStringList();
    data.lastStatus = index.data(TaskListModel::LastStatusRole).toString();
    data.nextRun = index.data(TaskListModel::NextRunTextRole).toString();
    data.enabled = index.data(TaskListModel::EnabledRole).toBool();
    data.running = index.data(TaskListModel::RunningRole).toBool();
    data.editable = index.data(TaskListModel::EditableRole).toBool();
    data.hasHistory = index.data(TaskListModel::HasHistoryRole).toBool();
    return data;
}

int TaskCardGeometry::rowHeight()
{
    // Without the strip the parts add up to 109 pixels. With a strip of 50.5 the card needs 159.5,
    // which is rounded up to 160, and the row becomes 172. No task data enters the sum, which is
    // what lets the list treat all rows as equally high.
    const qreal card = kPaddingTop + kFirstRowHeight + kStripGap + stripHeight() + kDividerGap + 1 + kBottomGap +
                       kBottomRowHeight + kPaddingBottom;
    // The card keeps kGap of its row free: kFocusMargin above it, the rest below.
    return qCeil(card) + kGap;
}

QList<CardPart> cardButtons(const TaskCardData& data)
{
    // Run or stop comes first and remove last whatever the task, so the list is never empty and
    // compute() can anchor the tags to the first button. The edit button also appears for a task
    // that cannot be edited; isActionable() is what turns it off.
    QList<CardPart> parts{data.running ? CardPart::stop : CardPart::run};
    if (kTaskEditorAvailable) {
        parts.append(CardPart::copy);
    }
    if (kTaskHistoryDialogAvailable && data.hasHistory) {
        parts.append(CardPart::history);
    }
    if (kTaskEditorAvailable) {
        parts.append(CardPart::edit);
    }
    parts.append(CardPart::remove);
    return parts;
}

bool isActionable(CardPart part, const TaskCardData& data)
{
    switch (part) {
    case CardPart::toggle:
    case CardPart::copy:
    case CardPart::history:
    case CardPart::remove:
        return true;
    case CardPart::run:
        // Run and stop exclude each other, so a part remembered from before the task started or
        // ended is no longer actionable.
        return !data.running;
    case CardPart::stop:
        return data.running;
    case CardPart::edit:
        return data.editable;
    case CardPart::lastResult:
        return kLogDetailDialogAvailable;
    case CardPart::none:
    case CardPart::name:
    case CardPart::schedule:
    case CardPart::command:
    case CardPart::tags:
        return false;
    }
    return false;
}

TaskCardGeometry TaskCardGeometry::compute(const QRect& row, const TaskCardData& data)
{
    using namespace task_card_style;
    TaskCardGeometry g;
    g.card = cardRect(row);
    g.runningBar = QRectF(g.card.left(), g.card.top(), g.card.width(), kRunningBarHeight);
    const qreal left = g.card.left() + kPaddingX;
    const qreal right = g.card.right() - kPaddingX;

    // First row, from the right: the switch, the notification chip, the schedule chip; the name
    // takes what is left.
    const qreal firstTop = g.card.top() + kPaddingTop;
    const qreal firstMiddle = firstTop + kFirstRowHeight / 2;
    g.toggle = QRectF(right - kToggleWidth, firstMiddle - kToggleHeight / 2, kToggleWidth, kToggleHeight);
    const QFontMetricsF chipMetrics(chipFont());
    const qreal notifyWidth = chipWidth(chipMetrics.horizontalAdvance(data.notifyMethod.toUpper()));
    g.notifyChip = QRectF(g.toggle.left() - 14 - notifyWidth, firstMiddle - kChipHeight / 2, notifyWidth, kChipHeight);
    // The cap keeps a long schedule text from pushing the name out of the row: a chip that would
    // need 400 pixels gets 260.
    const qreal scheduleWidth =
        std::min(kMaxScheduleChipWidth, chipWidth(chipMetrics.horizontalAdvance(data.scheduleText)));
    g.scheduleChip =
        QRectF(g.notifyChip.left() - 8 - scheduleWidth, firstMiddle - kChipHeight / 2, scheduleWidth, kChipHeight);
    // In a narrow row the chips can reach past the left padding. The width then stops at 0, since
    // QRectF::contains() accepts points inside a rectangle of negative width but none in one of
    // zero width.
    g.name = QRectF(left, firstTop, std::max<qreal>(0, g.scheduleChip.left() - 16 - left), kFirstRowHeight);

    const qreal stripTop = firstTop + kFirstRowHeight + kStripGap;
    g.commandStrip = QRectF(left, stripTop, right - left, stripHeight());
    g.divider = QRectF(left, g.commandStrip.bottom() + kDividerGap, right - left, 1);

    // Bottom row: the last result, the tags, the buttons at the right.
    const qreal bottomTop = g.divider.bottom() + kBottomGap;
    const qreal bottomMiddle = bottomTop + kBottomRowHeight / 2;
    const QList<CardPart> buttons = cardButtons(data);
    // The last button's icon lines up with the switch above it.
    qreal x = right + (kButtonSize - 20) / 2 - buttons.size() * kButtonSize - (buttons.size() - 1) * kButtonSpacing;
    for (const CardPart part : buttons) {
        g.buttons.append({part, QRectF(x, bottomMiddle - kButtonSize / 2, kButtonSize, kButtonSize)});
        x += kButtonSize + kButtonSpacing;
    }
    const QFontMetricsF resultMetrics(resultFont());
    // The dot and its 6-pixel gap count only when there is a status; a task that never ran shows
    // its text alone.
    const qreal resultWidth = data.lastStatus.isEmpty()
                                  ? resultMetrics.horizontalAdvance(lastResultText(data.lastStatus))
                                  : kDotSize + 6 + resultMetrics.horizontalAdvance(lastResultText(data.lastStatus));
    g.lastResult = QRectF(left, bottomMiddle - 11, resultWidth, 22);
    // The next run follows the last result: what happened, then what comes.
    const qreal nextRunWidth =
        data.nextRun.isEmpty() ? 0 : QFontMetricsF(nextRunFont()).horizontalAdvance(data.nextRun);
    // Without a next run this is a zero-width rectangle at the end of the last result, so the tags
    // start 16 pixels after the result instead of leaving two gaps.
    g.nextRun = QRectF(g.lastResult.right() + (data.nextRun.isEmpty() ? 0 : 16), bottomMiddle - 11, nextRunWidth, 22);
    const qreal tagsLeft = g.nextRun.right() + 16;
    const qreal tagsRight = (g.buttons.isEmpty() ? right : g.buttons.first().second.left()) - 12;
    g.tags = QRectF(tagsLeft, bottomMiddle - kChipHeight / 2, std::max<qreal>(0, tagsRight - tagsLeft), kChipHeight);
    return g;
}

QRectF TaskCardGeometry::cardRect(const QRect& row)
{
    // A frame of kFocusMargin around the card leaves room for the focus ring.
    return QRectF(row).adjusted(kFocusMargin, kFocusMargin, -kFocusMargin, -(kGap - kFocusMargin));
}

QRect TaskCardGeometry::runningBarRect(const QRect& row)
{
    const QRectF card = cardRect(row);
    // One pixel taller than the bar and rounded outwards to whole pixels, so that repainting this
    // area covers the whole bar even at fractional positions.
    return QRectF(card.left(), card.top(), card.width(), task_card_style::kRunningBarHeight + 1).toAlignedRect();
}

CardPart TaskCardGeometry::partAt(const QPointF& point) const
{
    if (!card.contains(point)) {
        return CardPart::none;
    }
    // Buttons are tested first: in a narrow card the last result can grow underneath them, and the
    // button has to win. The notification chip and the next run are not tested, so a point on them
    // gives `none`.
    for (const auto& [part, rect] : buttons) {
        if (rect.contains(point)) {
            return part;
        }
    }
    // A little slack around the small switch and the link, as fingers and pointers are not exact.
    if (toggle.adjusted(-4, -5, 4, 5).contains(point)) {
        return CardPart::toggle;
    }
    if (lastResult.adjusted(-4, -4, 4, 4).contains(point)) {
        return CardPart::lastResult;
    }
    if (name.contains(point)) {
        return CardPart::name;
    }
    if (scheduleChip.contains(point)) {
        return CardPart::schedule;
    }
    if (commandStrip.contains(point)) {
        return CardPart::command;
    }
    if (tags.contains(point)) {
        return CardPart::tags;
    }
    return CardPart::none;
}

QRectF TaskCardGeometry::rectOf(CardPart part) const
{
    // A button the card does not show, such as stop on an idle task, is not found here and falls
    // through to the empty rectangle at the end.
    for (const auto& [button, rect] : buttons) {
        if (button == part) {
            return rect;
        }
    }
    switch (part) {
    case CardPart::toggle:
        return toggle;
    case CardPart::lastResult:
        return lastResult;
    case CardPart::name:
        return name;
    case CardPart::schedule:
        return scheduleChip;
    case CardPart::command:
        return commandStrip;
    case CardPart::tags:
        return tags;
    default:
        return {};
    }
}
