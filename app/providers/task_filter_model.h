#pragma once

#include <QAbstractProxyModel>
#include <QList>
#include <QString>
#include <QStringMatcher>

// The task list as the task page shows it: a TaskListModel's rows narrowed by a search text and a
// status filter and ordered by their sort time (TaskListModel::SortTimeRole).
//
// - Search: a task stays when the lower-cased search text is contained in its lower-cased name,
//   command or any one of its tags.
// - Status: "running" keeps running tasks; "completed" tasks that are not running, have run and
//   are not enabled cron tasks; "unexecuted" tasks that never ran and every enabled cron task
//   (it runs again); "all" keeps everything.
// - Order: newest or oldest sort time first. Tasks with the same sort time keep the task list's
//   order, so their cards never swap places when something else changes.
//
// With thousands of tasks a change must not cost a pass over the list: each row's sort time and
// status are kept here, a task that changes is moved, inserted or removed on its own through a
// binary search, and only a new search text, filter or order looks at every row. Those arrive as
// one layout change that keeps the persistent indexes (the focused card) where their tasks went.
//
// The lower-cased texts a search looks in are kept only while they are needed: from
// prepareSearch() (the search field took the focus) or the first search text, until
// releaseSearch() with no search text. A copy of every command stays out of memory the rest of
// the time, and the first keystroke does not have to make them.
class TaskFilterModel : public QAbstractProxyModel
{
    Q_OBJECT

public:
    enum class Status
    {
        unexecuted,
        running,
        completed,
        all,
    };

    explicit TaskFilterModel(QObject* parent = nullptr);

    // A model with TaskListModel's roles.
    void setSourceModel(QAbstractItemModel* source) override;

    QString searchText() const { return searchText_; }
    void setSearchText(const QString& text);
    Status status() const { return status_; }
    void setStatus(Status status);
    // "unexecuted", "running", "completed" or "all"; other values are ignored.
    QString statusName() const;
    void setStatusName(const QString& name);
    bool oldestFirst() const { return oldestFirst_; }
    void setOldestFirst(bool oldestFirst);

    // Makes the texts a search looks in now, ahead of the first keystroke.
    void prepareSearch();
    // Drops them again, unless a search text is set.
    void releaseSearch();
    bool holdsSearchTexts() const { return keepTexts(); }

    // Rows of the source model, shown or not.
    int sourceRowCount() const { return static_cast<int>(entries_.size()); }

    // More changed rows than this in one source signal are applied as one layout change.
    static constexpr int kMaxStepwiseRows = 64;

    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    QModelIndex sibling(int row, int column, const QModelIndex& idx) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;

signals:
    // rowCount() or sourceRowCount() may have changed (the page decides on its empty state).
    void countsChanged();

private:
    // What the status filter and the order need of one source row.
    struct Entry
    {
        qint64 sortTime = 0;
        int flags = 0; // TaskListModel's filter flags

        bool operator==(const Entry&) const = default;
    };

    Entry entryAt(int sourceRow) const;
    QString searchTextAt(int sourceRow) const;
    bool searching() const { return !needle_.isEmpty(); }
    bool keepTexts() const { return searching() || searchPrepared_; }
    // `text`: the row's search text (TaskListModel::SearchTextRole), needed while searching.
    bool accepts(const Entry& entry, const QString& text) const;
    bool acceptsRow(int sourceRow) const;
    bool matchesSearch(const QString& text) const;
    // Whether (time, row) comes before source row `other` in the current order.
    bool before(qint64 time, int row, int other) const;
    bool before(int row, int other) const { return before(entries_[row].sortTime, row, other); }
    // Where a row with this time would go among rows_, leaving out position `skip` (-1: none).
    int insertionPoint(qint64 time, int row, int skip = -1) const;
    // Position of a source row in rows_; -1 when it is not shown.
    int positionOf(int sourceRow) const;

    void rebuildEntries();
    // Makes texts_ hold every row's search text, or nothing, as keepTexts() says.
    void updateSearchTexts();
    // Rows of the source that pass, in order.
    QList<int> acceptedRows() const;
    // Shows `rows` instead of rows_ as one layout change.
    void relayout(QList<int> rows);
    // A new search text, filter or order: every row is looked at again.
    void refilter();
    void updateRow(int sourceRow, Entry entry, QString text);

    void onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles);
    void onRowsInserted(const QModelIndex& parent, int first, int last);
    void onRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last);
    void onRowsRemoved(const QModelIndex& parent, int first, int last);
    void onSourceAboutToReset();
    void onSourceReset();

    QList<QMetaObject::Connection> connections_;
    QList<Entry> entries_; // by source row
    QList<QString> texts_; // by source row while keepTexts(), else empty
    QList<int> rows_;      // source rows shown, in order
    QString searchText_;
    QString needle_; // searchText_ lower-cased
    QStringMatcher matcher_;
    bool searchPrepared_ = false;
    Status status_ = Status::unexecuted;
    bool oldestFirst_ = false;
};
