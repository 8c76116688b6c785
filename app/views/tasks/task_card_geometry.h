#pragma once

#include <QList>
#include <QModelIndex>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <utility>

// The parts of a task card a pointer can point at.
enum class CardPart
{
    none,
    name,
    schedule,
    toggle,
    command,
    lastResult,
    tags,
    run,
    stop, // in the run button's place while the task runs
    copy,
    history,
    edit,
    remove,
};

// What one card shows, read from its row (TaskListModel's roles).
struct TaskCardData
{
    QString id;
    QString name;
    QString command;
    QString scheduleText;
    QString notifyMethod;
    QStringList tags;
    QString lastStatus; // empty when the task never ran
    QString nextRun;    // "次回: MM/DD HH:MM"; empty when the card shows none
    bool enabled = false;
    bool running = false;
    bool editable = true;
    bool hasHistory = false;

    static TaskCardData from(const QModelIndex& index);
};

// Where everything of one card goes inside its row. Every card has the same height, so the list
// lays out ten thousand rows without measuring one; the command strip always holds two lines.
struct TaskCardGeometry
{
    // Height of a row: the card and the gap below it.
    static int rowHeight();
    static constexpr int kGap = 12;
    static constexpr int kFocusMargin = 3;
    static constexpr qreal kRadius = 12;

    QRectF card;
    QRectF runningBar;
    QRectF name;
    QRectF scheduleChip;
    QRectF notifyChip;
    QRectF toggle;
    QRectF commandStrip;
    QRectF divider;
    QRectF lastResult;
    QRectF nextRun; // empty width when the card shows none
    QRectF tags;
    // The icon buttons shown, left to right.
    QList<std::pair<CardPart, QRectF>> buttons;

    static TaskCardGeometry compute(const QRect& row, const TaskCardData& data);
    // The card inside its row, and its running bar (what the animation repaints).
    static QRectF cardRect(const QRect& row);
    static QRect runningBarRect(const QRect& row);

    // The part under `point` (row coordinates, as the row rect given to compute()).
    CardPart partAt(const QPointF& point) const;
    QRectF rectOf(CardPart part) const;
};

// Whether a part reacts to a click on this card (a disabled button does not).
bool isActionable(CardPart part, const TaskCardData& data);

// The buttons a card shows, in order: those whose screens exist. The first is the run button, or
// the stop button while the task runs.
QList<CardPart> cardButtons(const TaskCardData& data);
