/*
 * Shows the tasks as a scrolling list of cards and turns clicks, keys and menu choices into
 * request signals; it changes no task itself. The delegate's clicks, keyPressEvent() and the
 * action menu all end in activate(), which looks the task up again by id before it emits. A second
 * strand animates the running bars: whatever may change which running cards are in view calls
 * updateAnimation(), which starts or stops one timer, and animateFrame() repaints just the bars.
 * Changes to rows and to the current card are also reported to assistive technology when it is
 * active.
 */
#include "views/tasks/task_card_list.h"

#include "providers/task_list_model.h"
#include "views/tasks/task_card_delegate.h"
#include "views/tasks/task_flows.h"
#include "views/tasks/task_list_accessible.h"

#include <QAbstractProxyModel>
#include <QAccessible>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>

namespace {

// About 62 frames a second (1000 / 16).
constexpr int kFrameMs = 16;

} // namespace

TaskCardList::TaskCardList(QWidget* parent)
    : QListView(parent)
    , delegate_(new TaskCardDelegate(this))
{
    TaskListAccessible::install();
    setObjectName(QStringLiteral("TaskCardList"));
    setAccessibleName(QStringLiteral("タスク一覧"));
    setItemDelegate(delegate_);
    // The view measures one row and uses its size for the others, which holds because
    // TaskCardGeometry::rowHeight() is the same for every task.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(40);
    setFrameShape(QFrame::NoFrame);
    // Without tracking, move events arrive only while a button is held, and neither the hover
    // highlight nor the pointer's shape would follow the mouse.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    viewport()->setAutoFillBackground(false);

    // Actions run after the pointer event that asked for them has been handled: they may change
    // the list under the view's feet (a switched-off task leaving the filter).
    connect(delegate_, &TaskCardDelegate::partActivated, this, &TaskCardList::activate, Qt::QueuedConnection);
    connect(delegate_, &TaskCardDelegate::repaintRequested, this, [this](const QModelIndex& index) {
        viewport()->update(visualRect(index));
    });
    connect(delegate_, &TaskCardDelegate::hoverChanged, this, [this](bool actionable) {
        viewport()->setCursor(actionable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    });

    frames_.setInterval(kFrameMs);
    connect(&frames_, &QTimer::timeout, this, &TaskCardList::animateFrame);
}

void TaskCardList::setModel(QAbstractItemModel* model)
{
    if (this->model()) {
        disconnect(this->model(), nullptr, this, nullptr);
    }
    QListView::setModel(model);
    if (model) {
        // Rows that came, went or moved may bring a running card into view or take it away.
        const auto rearranged = [this] {
            updateAnimation();
            rowsRearranged();
        };
        // Connected after QListView::setModel(), so the view's own slots for these signals run
        // before this one looks at the rows. Insertions and resets are not listed because they
        // arrive through the virtual rowsInserted() and reset().
        connect(model, &QAbstractItemModel::layoutChanged, this, rearranged);
        connect(model, &QAbstractItemModel::rowsRemoved, this, rearranged);
        connect(model, &QAbstractItemModel::rowsMoved, this, rearranged);
    }
    updateAnimation();
}

// ---------------------------------------------------------------------------------------------
// Tasks and their actions

QModelIndex TaskCardList::indexOfTask(const QString& taskId) const
{
    if (!model() || taskId.isEmpty()) {
        return {};
    }
    // The filter over the task list model finds a row in a binary search.
    if (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(model())) {
        if (const auto* tasks = qobject_cast<const TaskListModel*>(proxy->sourceModel())) {
            const int row = tasks->rowOf(taskId);
            // Two cases give an invalid index: the task is gone from the source model, or it is
            // still there but the proxy's filter hides it.
            return row < 0 ? QModelIndex() : proxy->mapFromSource(tasks->index(row));
        }
    }
    // For any other model, including a proxy stacked on another proxy, the rows are read one by
    // one until the id matches.
    for (int row = 0; row < model()->rowCount(); ++row) {
        const QModelIndex index = model()->index(row, 0);
        if (index.data(TaskListModel::IdRole).toString() == taskId) {
            return index;
        }
    }
    return {};
}

TaskCardData TaskCardList::cardData(const QString& taskId) const
{
    const QModelIndex index = indexOfTask(taskId);
    // An empty `id` in the result is how callers recognise a task that is no longer in the list.
    return index.isValid() ? TaskCardData::from(index) : TaskCardData{};
}

void TaskCardList::activate(const QString& taskId, CardPart part)
{
    // Read afresh because time may have passed since the request: a click arrives through a queued
    // connection, and a menu can stay open while the model changes. If the task has left the list
    // meanwhile, nothing is emitted.
    const TaskCardData card = cardData(taskId);
    if (card.id.isEmpty()) {
        return;
    }
    switch (part) {
    case CardPart::toggle:
        // The requested state is the opposite of what the model holds now, not of what it held
        // when the click was made.
        emit toggleRequested(taskId, !card.enabled);
        break;
    case CardPart::run:
        // Also while it runs: the page says why it does not start again.
        emit runRequested(taskId);
        break;
    case CardPart::stop:
        // Also when the run has just ended: the page finds nothing to stop then.
        emit stopRequested(taskId);
        break;
    case CardPart::copy:
        if (kTaskEditorAvailable) {
            emit copyRequested(taskId);
        }
        break;
    case CardPart::edit:
        // Tested here as well as in isActionable(), since the task may have stopped being editable
        // after the menu was built.
        if (kTaskEditorAvailable && card.editable) {
            emit editRequested(taskId);
        }
        break;
    case CardPart::history:
        if (kTaskHistoryDialogAvailable && card.hasHistory) {
            emit showHistoryRequested(taskId);
        }
        break;
    case CardPart::lastResult:
        if (kLogDetailDialogAvailable) {
            emit showLogRequested(taskId);
        }
        break;
    case CardPart::remove:
        emit deleteRequested(taskId);
        break;
    case CardPart::none:
    case CardPart::name:
    case CardPart::schedule:
    case CardPart::command:
    case CardPart::tags:
        break;
    }
}

void TaskCardList::showActionMenu(const QString& taskId, const QPoint& position)
{
    const TaskCardData card = cardData(taskId);
    if (card.id.isEmpty()) {
        return;
    }
    // popup() returns at once, so the menu must outlive this function; it belongs to the view and
    // deletes itself when closed.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAccessibleName(card.name);
    const auto add = [&](const QString& label, CardPart part, const QKeySequence& keys = {}) {
        QAction* action = menu->addAction(label);
        // These keys repeat what keyPressEvent() handles, so a change to one has to be made in the
        // other too.
        action->setShortcut(keys);
        action->setShortcutVisibleInContextMenu(!keys.isEmpty());
        action->setEnabled(isActionable(part, card));
        // Captures the id rather than a model index or the card, because rows can move or vanish
        // while the menu is open.
        connect(action, &QAction::triggered, this, [this, taskId, part] { activate(taskId, part); });
    };
    if (card.running) {
        add(QStringLiteral("実行を中止"), CardPart::stop, QKeySequence(Qt::CTRL | Qt::Key_Return));
    } else {
        add(QStringLiteral("今すぐ実行"), CardPart::run, QKeySequence(Qt::CTRL | Qt::Key_Return));
    }
    add(card.enabled ? QStringLiteral("無効にする") : QStringLiteral("有効にする"),
        CardPart::toggle,
        QKeySequence(Qt::Key_Space));
    // Log and history entries are left out when there is nothing to show, whereas the edit entry
    // stays and is greyed out for a task that cannot be edited.
    if (kLogDetailDialogAvailable && !card.lastStatus.isEmpty()) {
        add(QStringLiteral("実行ログを表示"), CardPart::lastResult, QKeySequence(Qt::Key_Return));
    }
    if (kTaskEditorAvailable) {
        add(QStringLiteral("複製 (クローン)"), CardPart::copy);
        add(QStringLiteral("編集"), CardPart::edit);
    }
    if (kTaskHistoryDialogAvailable && card.hasHistory) {
        add(QStringLiteral("履歴を確認"), CardPart::history);
    }
    menu->addSeparator();
    add(QStringLiteral("削除"), CardPart::remove, QKeySequence(QKeySequence::Delete));
    // Not exec(): the event loop goes on as it is.
    menu->popup(viewport()->mapToGlobal(position));
}

// ---------------------------------------------------------------------------------------------
// Keyboard and pointer

void TaskCardList::keyPressEvent(QKeyEvent* event)
{
    // Empty when there is no current card; every key then goes to the base class.
    const QString taskId = currentIndex().data(TaskListModel::IdRole).toString();
    // Enter on the numeric keypad carries KeypadModifier. Removing it lets that key pass the
    // NoModifier and ControlModifier comparisons below just as the main Return key does.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!taskId.isEmpty()) {
        if (event->key() == Qt::Key_Space && modifiers == Qt::NoModifier) {
            activate(taskId, CardPart::toggle);
            return;
        }
        if (enter && modifiers == Qt::ControlModifier) {
            // The key of the button in that place: run, or stop while the task runs.
            const bool running = currentIndex().data(TaskListModel::RunningRole).toBool();
            activate(taskId, running ? CardPart::stop : CardPart::run);
            return;
        }
        if (enter && modifiers == Qt::NoModifier) {
            // The last log, when there is one to open; otherwise Enter means nothing here.
            if (!currentIndex().data(TaskListModel::LastStatusRole).toString().isEmpty()) {
                activate(taskId, CardPart::lastResult);
            }
            // Returns even when nothing was opened, which keeps Enter from the base class and its
            // own activation of the current item.
            return;
        }
        // The first test takes the platform's bindings for deleting; the second adds the plain
        // Delete key wherever those do not include it.
        if (event->matches(QKeySequence::Delete) || (event->key() == Qt::Key_Delete && modifiers == Qt::NoModifier)) {
            activate(taskId, CardPart::remove);
            return;
        }
    }
    QListView::keyPressEvent(event);
}

void TaskCardList::contextMenuEvent(QContextMenuEvent* event)
{
    QModelIndex index;
    QPoint position = event->pos();
    if (event->reason() == QContextMenuEvent::Mouse) {
        index = indexAt(event->pos());
    } else {
        // The menu key has no pointer position to go by, so the current card is used and the menu
        // opens 24 pixels inside its corner: a card row at (0, 100) gives (0 + 24, 100 + 24) =
        // (24, 124). Without a current card the id below is empty and the event is ignored, which
        // leaves it to the parent widget.
        index = currentIndex();
        const QRect rect = visualRect(index);
        position = QPoint(rect.left() + 24, rect.top() + 24);
    }
    const QString taskId = index.data(TaskListModel::IdRole).toString();
    if (taskId.isEmpty()) {
        event->ignore();
        return;
    }
    showActionMenu(taskId, position);
    event->accept();
}

void TaskCardList::mouseMoveEvent(QMouseEvent* event)
{
    QListView::mouseMoveEvent(event);
    // Between and below the cards no delegate hears the pointer.
    if (!indexAt(event->position().toPoint()).isValid()) {
        delegate_->clearHover();
    }
}

void TaskCardList::mouseReleaseEvent(QMouseEvent* event)
{
    // The base class goes first because it passes the release on to the delegate. Clearing before
    // that would drop the held part before the delegate had seen where the button was let go.
    QListView::mouseReleaseEvent(event);
    // A press let go outside its card.
    delegate_->clearPress();
}

void TaskCardList::leaveEvent(QEvent* event)
{
    delegate_->clearHover();
    QListView::leaveEvent(event);
}

void TaskCardList::focusInEvent(QFocusEvent* event)
{
    QListView::focusInEvent(event);
    // Gives the keyboard a card to act on as soon as the list has focus, since the shortcuts need
    // a current index. An empty list is left without one.
    if (!currentIndex().isValid() && model() && model()->rowCount() > 0) {
        setCurrentIndex(model()->index(0, 0));
    }
}

void TaskCardList::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QListView::currentChanged(current, previous);
    // Announced only while the list has focus, so that a change of current card made from code
    // does not draw a screen reader away from where the user is.
    if (QAccessible::isActive() && current.isValid() && hasFocus()) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild(current.row());
        QAccessible::updateAccessibility(&focus);
    }
}

// ---------------------------------------------------------------------------------------------
// Following the model

void TaskCardList::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    QListView::dataChanged(topLeft, bottomRight, roles);
    // An empty role list means that anything may have changed, so it counts as a possible change
    // of the running state.
    if (roles.isEmpty() || roles.contains(TaskListModel::RunningRole)) {
        updateAnimation();
    }
    // A card's switch or run changed: say so for the cards one can see (a whole-list change,
    // such as the history flags arriving, changes nothing a reader announces).
    if (QAccessible::isActive() && bottomRight.row() - topLeft.row() < 8) {
        QAccessible::State changed;
        // These flags name which states may have changed, not their new values; the reader asks
        // the card for those.
        changed.checked = true;
        changed.busy = true;
        for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
            QAccessibleStateChangeEvent event(this, changed);
            event.setChild(row);
            QAccessible::updateAccessibility(&event);
        }
    }
}

void TaskCardList::rowsInserted(const QModelIndex& parent, int start, int end)
{
    QListView::rowsInserted(parent, start, end);
    updateAnimation();
    rowsRearranged();
}

void TaskCardList::reset()
{
    QListView::reset();
    // Hover and press refer to rows from before the reset and would otherwise stay set until the
    // next pointer event.
    delegate_->clearHover();
    delegate_->clearPress();
    updateAnimation();
    rowsRearranged();
}

void TaskCardList::rowsRearranged()
{
    if (!QAccessible::isActive()) {
        return;
    }
    // Stale children are dropped before the event goes out, because a reader may ask for the
    // children while handling it.
    if (auto* list = dynamic_cast<TaskListAccessible*>(QAccessible::queryAccessibleInterface(this))) {
        list->forgetStaleChildren();
    }
    QAccessibleEvent event(this, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&event);
}

// ---------------------------------------------------------------------------------------------
// Running bars

std::pair<int, int> TaskCardList::rowsInView() const
{
    if (!model() || model()->rowCount() == 0) {
        // A last row below the first makes the callers' loops run zero times, so they need no test
        // of their own for an empty list.
        return {0, -1};
    }
    const QModelIndex first = indexAt(QPoint(1, 0));
    if (!first.isValid()) {
        return {0, -1};
    }
    const QModelIndex last = indexAt(QPoint(1, viewport()->height() - 1));
    // With 200-pixel rows, a 500-pixel viewport and no scrolling, the probe at y = 499 hits row 2
    // and the result is {0, 2}. With just two rows it hits nothing, and the final row is taken
    // instead: {0, 1}.
    return {first.row(), last.isValid() ? last.row() : model()->rowCount() - 1};
}

bool TaskCardList::isRunning(int row) const
{
    return model()->index(row, 0).data(TaskListModel::RunningRole).toBool();
}

// Can be called at any time and as often as needed: the timer is touched only when the answer
// differs from its present state. Only the rows in view are read, and the search ends at the first
// running one, so the length of the list does not matter.
void TaskCardList::updateAnimation()
{
    bool wanted = false;
    if (isVisible() && !window()->isMinimized()) {
        const auto [first, last] = rowsInView();
        for (int row = first; row <= last && !wanted; ++row) {
            wanted = isRunning(row);
        }
    }
    if (wanted && !frames_.isActive()) {
        // Started once and left running when the timer stops, so the bars go on from the elapsed
        // time rather than from zero.
        if (!clock_.isValid()) {
            clock_.start();
        }
        frames_.start();
    } else if (!wanted && frames_.isActive()) {
        frames_.stop();
    }
}

void TaskCardList::animateFrame()
{
    // Set before the repaints are requested, so that all bars painted for this frame share the
    // same time.
    delegate_->setAnimationTime(clock_.elapsed());
    bool any = false;
    if (isVisible() && !window()->isMinimized()) {
        const auto [first, last] = rowsInView();
        for (int row = first; row <= last; ++row) {
            if (isRunning(row)) {
                any = true;
                viewport()->update(TaskCardGeometry::runningBarRect(visualRect(model()->index(row, 0))));
            }
        }
    }
    // The timer ends by itself once no running card is in view; updateAnimation() starts it again
    // when one appears.
    if (!any) {
        frames_.stop();
    }
}

void TaskCardList::showEvent(QShowEvent* event)
{
    QListView::showEvent(event);
    // Minimising is reported to the top-level window and not to this widget, hence the filter
    // there. The window is checked at each show because the list may have been placed in another
    // one since, and the old filter has to go.
    if (watchedWindow_ != window()) {
        if (watchedWindow_) {
            watchedWindow_->removeEventFilter(this);
        }
        watchedWindow_ = window();
        watchedWindow_->installEventFilter(this);
    }
    updateAnimation();
}

void TaskCardList::hideEvent(QHideEvent* event)
{
    // Stopped directly, as nothing can be seen; showEvent() decides anew whether it is needed.
    frames_.stop();
    QListView::hideEvent(event);
}

void TaskCardList::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    // A taller viewport may uncover a running card, and a shorter one may hide the last of them.
    updateAnimation();
}

bool TaskCardList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == watchedWindow_ && event->type() == QEvent::WindowStateChange) {
        updateAnimation();
    }
    // The event is only observed: it goes on to the base class and the window still receives it.
    return QListView::eventFilter(watched, event);
}

void TaskCardList::scrollContentsBy(int dx, int dy)
{
    // Scrolls first, so that updateAnimation() finds the rows at their new positions.
    QListView::scrollContentsBy(dx, dy);
    // The card under the pointer is another one now; the next move finds it.
    delegate_->clearHover();
    updateAnimation();
}
