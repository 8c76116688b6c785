#pragma once

#include "views/tasks/task_card_geometry.h"

#include <QElapsedTimer>
#include <QListView>
#include <QPointer>
#include <QTimer>

class TaskCardDelegate;

// The list of task cards: a QListView whose rows all have the same height, painted by
// TaskCardDelegate. It turns clicks, keys, the context menu and assistive technology's actions
// into requests about a task, which the page carries out.
//
// Keyboard (the list is one stop in the Tab order; the arrows, Page Up/Down, Home and End move
// between cards):
//   Space         switches the focused task on or off
//   Ctrl+Enter    runs it now; while it runs, stops it (after the confirmation), as the button
//                 in the same place does
//   Delete        deletes it (after the confirmation)
//   Enter         opens its last log, when it has one and the log dialog exists; otherwise nothing
//   Menu key, Shift+F10
//                 a menu with every action of the card
//
// The running bars animate only while the list is on screen, and then repaint only the bars of
// the running cards in view: a list scrolled away from its running tasks, a page switched away or
// a window in the tray costs no frames.
class TaskCardList : public QListView
{
    Q_OBJECT

public:
    explicit TaskCardList(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;

    TaskCardDelegate* cardDelegate() const { return delegate_; }
    bool isAnimating() const { return frames_.isActive(); }

    // The row showing the task; invalid when none does.
    QModelIndex indexOfTask(const QString& taskId) const;
    // What the card of the task shows (empty id when it is not in the list).
    TaskCardData cardData(const QString& taskId) const;
    // Carries out what a click on `part` of the task's card does.
    void activate(const QString& taskId, CardPart part);
    // Opens the card's action menu at `position` (viewport coordinates).
    void showActionMenu(const QString& taskId, const QPoint& position);

signals:
    void toggleRequested(const QString& taskId, bool enabled);
    void runRequested(const QString& taskId);
    void stopRequested(const QString& taskId);
    void copyRequested(const QString& taskId);
    void editRequested(const QString& taskId);
    void showLogRequested(const QString& taskId);
    void showHistoryRequested(const QString& taskId);
    void deleteRequested(const QString& taskId);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void reset() override;

private:
    // Starts or stops the frames: on when shown and a running card is in view.
    void updateAnimation();
    void animateFrame();
    // First and last row in view; first > last when none.
    std::pair<int, int> rowsInView() const;
    bool isRunning(int row) const;
    // The model's layout changed: what assistive technology holds of the rows is renewed.
    void rowsRearranged();

    TaskCardDelegate* delegate_;
    QTimer frames_;
    QElapsedTimer clock_;
    // The window whose minimising stops the frames.
    QPointer<QWidget> watchedWindow_;
};
