#pragma once

#include <QListView>
#include <QStyledItemDelegate>

// Paints one log row as a card: the status icon, the task's name and start time, and the
// subtitle on one line. Everything is read from the model as it paints; nothing is kept per row.
class LogRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int kRowHeight = 80; // the card and the gap below it
    static constexpr int kGap = 8;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The icon of a status and its colour in the current theme.
    static QString iconName(int status);
    static QColor iconColor(int status);
};

// The log page's list: rows of equal height, painted by LogRowDelegate. A click or Enter on a row
// asks to open it. A log that arrives while the user has scrolled down does not move what they
// are reading: the rows shift under a view that stays put.
class LogRowList : public QListView
{
    Q_OBJECT

public:
    explicit LogRowList(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;

signals:
    void openRequested(int row);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;

private:
    // Rows above the view went away (a run ended): the view moves up with them.
    int pendingShift_ = 0;
};
