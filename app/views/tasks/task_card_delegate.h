#pragma once

#include "views/tasks/task_card_geometry.h"

#include <QAbstractItemDelegate>
#include <QHash>
#include <QPersistentModelIndex>
#include <QStringList>

#include <memory>

// Paints each row of the task list as a task card and turns pointer events on a card into actions.
// No widget exists per card: the list paints the few rows on screen, and the same geometry that
// places what is painted answers which part a pointer is on (editorEvent) and what its tooltip
// says (helpEvent).
//
// The card, top to bottom: a 3-pixel running bar along the top edge while the task runs; the name
// (bold, one line), the schedule chip, the notification chip and the switch; the command on a
// dark strip (two lines at most); a divider; the last result, the tags and the icon buttons. The
// border is the primary colour (2 px) while the task runs, else the last result's colour at 40 %
// (1 px), none without a result.
class TaskCardDelegate : public QAbstractItemDelegate
{
    Q_OBJECT

public:
    explicit TaskCardDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event,
                     QAbstractItemModel* model,
                     const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event,
                   QAbstractItemView* view,
                   const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // The part under the pointer and the part held down, if any (what is painted highlighted).
    CardPart hoveredPart(const QModelIndex& index) const;
    CardPart pressedPart(const QModelIndex& index) const;
    // The pointer left the cards (or the list scrolled under it).
    void clearHover();
    // A press that ended outside its card.
    void clearPress();

    // Milliseconds into the running bars' animation (set by the list before it repaints them).
    void setAnimationTime(qint64 milliseconds) { animationMs_ = milliseconds; }

    // What the tooltip of a part says; empty when it has none. User data comes as plain text.
    static QString toolTip(CardPart part, const TaskCardData& data, const TaskCardGeometry& geometry);
    // The command as the strip shows it: at most two lines, the second cut with an ellipsis when
    // more follows. `cut` says whether anything was left out.
    static QStringList commandLines(const QString& command, qreal width, bool* cut = nullptr);
    // The tags that fit in the tag row, and how many more there are.
    static int visibleTagCount(const QStringList& tags, qreal width);

signals:
    // A click on an actionable part of the card of `taskId`.
    void partActivated(const QString& taskId, CardPart part);
    // A row must be repainted (hover or press moved away from it or onto it).
    void repaintRequested(const QModelIndex& index);
    // The part under the pointer changed (the list picks the pointer's shape).
    void hoverChanged(bool actionable);

private:
    struct CardTexts;

    void setHover(const QModelIndex& index, CardPart part, bool actionable);
    // The card's texts, shaped once and kept while the card looks the same (shaping text is most of
    // what painting a card costs), with its geometry for a row at (0, 0) of that size.
    const CardTexts& textsFor(const TaskCardData& data, const QSize& row) const;

    // By task id; the few cards on screen and those just scrolled past.
    mutable QHash<QString, std::shared_ptr<const CardTexts>> texts_;

    QPersistentModelIndex hoverIndex_;
    CardPart hoverPart_ = CardPart::none;
    QPersistentModelIndex pressIndex_;
    CardPart pressPart_ = CardPart::none;
    qint64 animationMs_ = 0;
};
