#pragma once

#include "models/execution_log.h"

#include <QAbstractListModel>
#include <QList>
#include <QListView>
#include <QStyledItemDelegate>

// The detail dialog's left column: one compact entry per log of the task, as the dialog took them
// when it opened (shared texts, no copies of the output).
class LogHistoryModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit LogHistoryModel(const QList<ExecutionLog>& logs, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    const QList<ExecutionLog>& logs_;
};

// An entry: an 8-pixel dot (green for success, red otherwise), the start time in the monospaced
// face (bold when selected) and the status in capitals; the selected entry on a primary tint.
class LogHistoryDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int kRowHeight = 56;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class LogHistoryList : public QListView
{
    Q_OBJECT

public:
    explicit LogHistoryList(QWidget* parent = nullptr);
};
