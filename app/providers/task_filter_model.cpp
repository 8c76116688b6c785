/*
 * Presents a source model's tasks as a flat list, narrowed by a search text and a status and
 * ordered by time. entries_, and texts_ while it is kept, cache one item per source row; rows_
 * holds the source rows shown, in display order. Signals of the source bring these in step, row by
 * row for small changes and through relayout() or a reset for larger ones. rows_ must stay sorted
 * by before() over the current entries_, because positionOf() and insertionPoint() find their
 * place in it by binary search.
 */
#include "providers/task_filter_model.h"

#include "providers/task_list_model.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

// The roles the filter or the order read: a change of any other role only repaints a row.
constexpr std::array kFilterRoles{static_cast<int>(Qt::DisplayRole),
                                  static_cast<int>(TaskListModel::NameRole),
                                  static_cast<int>(TaskListModel::CommandRole),
                                  static_cast<int>(TaskListModel::TagsRole),
                                  static_cast<int>(TaskListModel::EnabledRole),
                                  static_cast<int>(TaskListModel::ScheduleTypeRole),
                                  static_cast<int>(TaskListModel::RunningRole),
                                  static_cast<int>(TaskListModel::LastStatusRole),
                                  static_cast<int>(TaskListModel::SortTimeRole),
                                  static_cast<int>(TaskListModel::FilterFlagsRole),
                                  static_cast<int>(TaskListModel::SearchTextRole)};

// A role that the search, the status or the order reads but that is absent from kFilterRoles would
// leave the cached entry old and the row in its former place after a change.
bool touchesFilter(const QList<int>& roles)
{
    // No roles: anything may have changed.
    return roles.isEmpty() || std::any_of(roles.begin(), roles.end(), [](int role) {
               return std::find(kFilterRoles.begin(), kFilterRoles.end(), role) != kFilterRoles.end();
           });
}

struct StatusName
{
    TaskFilterModel::Status status;
    const char16_t* name;
};

constexpr StatusName kStatusNames[] = {
    {TaskFilterModel::Status::unexecuted, u"unexecuted"},
    {TaskFilterModel::Status::running, u"running"},
    {TaskFilterModel::Status::completed, u"completed"},
    {TaskFilterModel::Status::all, u"all"},
};

} // namespace

TaskFilterModel::TaskFilterModel(QObject* parent)
    : QAbstractProxyModel(parent)
{
}

void TaskFilterModel::setSourceModel(QAbstractItemModel* source)
{
    // Everything up to endResetModel() is one reset, as positions in the old source mean nothing
    // in the new one. With a null source the list ends up empty.
    beginResetModel();
    for (const QMetaObject::Connection& connection : std::as_const(connections_)) {
        disconnect(connection);
    }
    connections_.clear();
    QAbstractProxyModel::setSourceModel(source);
    if (source) {
        connections_ = {
            connect(source, &QAbstractItemModel::dataChanged, this, &TaskFilterModel::onDataChanged),
            connect(source, &QAbstractItemModel::rowsInserted, this, &TaskFilterModel::onRowsInserted),
            connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this, &TaskFilterModel::onRowsAboutToBeRemoved),
            connect(source, &QAbstractItemModel::rowsRemoved, this, &TaskFilterModel::onRowsRemoved),
            connect(source, &QAbstractItemModel::modelAboutToBeReset, this, &TaskFilterModel::onSourceAboutToReset),
            connect(source, &QAbstractItemModel::modelReset, this, &TaskFilterModel::onSourceReset),
            // Whole-list reorderings are rare (the task list model has none): start over.
            connect(source, &QAbstractItemModel::layoutAboutToBeChanged, this, &TaskFilterModel::onSourceAboutToReset),
            connect(source, &QAbstractItemModel::layoutChanged, this, &TaskFilterModel::onSourceReset),
            connect(source, &QAbstractItemModel::rowsAboutToBeMoved, this, &TaskFilterModel::onSourceAboutToReset),
            connect(source, &QAbstractItemModel::rowsMoved, this, &TaskFilterModel::onSourceReset),
        };
    }
    rebuildEntries();
    rows_ = acceptedRows();
    endResetModel();
    emit countsChanged();
}

// ---------------------------------------------------------------------------------------------
// Settings

void TaskFilterModel::setSearchText(const QString& text)
{
    if (text == searchText_) {
        return;
    }
    // The needle is lower-cased while searchText_ keeps the text as typed. Going from "ABC" to
    // "abc" changes only the latter; relayout() then finds the same rows and signals nothing.
    const QString previous = std::exchange(needle_, text.toLower());
    searchText_ = text;
    matcher_.setPattern(needle_);
    updateSearchTexts();
    // From "ba" to "bac", whatever holds the new needle also holds the old one, so hidden rows
    // need no look. From "ba" to "b", or from an empty needle, rows are not ruled out this way and
    // refilter() goes through all of them.
    if (!previous.isEmpty() && needle_.contains(previous)) {
        // Typing on narrows the list: only the rows shown can still match, already in order.
        QList<int> rows;
        rows.reserve(rows_.size());
        for (const int row : std::as_const(rows_)) {
            if (matchesSearch(texts_[row])) {
                rows.append(row);
            }
        }
        relayout(std::move(rows));
        return;
    }
    refilter();
}

void TaskFilterModel::prepareSearch()
{
    searchPrepared_ = true;
    updateSearchTexts();
}

void TaskFilterModel::releaseSearch()
{
    searchPrepared_ = false;
    updateSearchTexts();
}

void TaskFilterModel::setStatus(Status status)
{
    if (status == status_) {
        return;
    }
    status_ = status;
    refilter();
}

QString TaskFilterModel::statusName() const
{
    for (const StatusName& entry : kStatusNames) {
        if (entry.status == status_) {
            return QString::fromUtf16(entry.name);
        }
    }
    return {};
}

void TaskFilterModel::setStatusName(const QString& name)
{
    for (const StatusName& entry : kStatusNames) {
        if (name == QStringView(entry.name)) {
            setStatus(entry.status);
            return;
        }
    }
}

void TaskFilterModel::setOldestFirst(bool oldestFirst)
{
    if (oldestFirst == oldestFirst_) {
        return;
    }
    // before() reads this flag, so it has to change ahead of the sort. With times 5, 3, 5 for rows
    // 0, 1, 2, newest first shows 0, 2, 1 and oldest first shows 1, 0, 2, which is not the plain
    // reverse.
    oldestFirst_ = oldestFirst;
    // The same rows in the other order: equal times keep the task list's order both ways.
    QList<int> rows = rows_;
    std::sort(rows.begin(), rows.end(), [this](int a, int b) { return before(a, b); });
    relayout(std::move(rows));
}

// ---------------------------------------------------------------------------------------------
// Filter and order

TaskFilterModel::Entry TaskFilterModel::entryAt(int sourceRow) const
{
    // Reads the source, not the cache, so the source must already hold the row. A source that does
    // not know these roles gives time 0 and no flags.
    const QModelIndex index = sourceModel()->index(sourceRow, 0);
    return Entry{index.data(TaskListModel::SortTimeRole).toLongLong(),
                 index.data(TaskListModel::FilterFlagsRole).toInt()};
}

QString TaskFilterModel::searchTextAt(int sourceRow) const
{
    if (const auto* tasks = qobject_cast<const TaskListModel*>(sourceModel())) {
        return tasks->searchTextAt(sourceRow);
    }
    return sourceModel()->index(sourceRow, 0).data(TaskListModel::SearchTextRole).toString();
}

bool TaskFilterModel::matchesSearch(const QString& text) const
{
    if (needle_.isEmpty()) {
        return true;
    }
    const QChar separator(TaskListModel::kSearchSeparator);
    if (needle_.contains(separator)) {
        // A search text holding the separator must not match across two fields.
        const QStringList fields = text.split(separator);
        return std::any_of(
            fields.begin(), fields.end(), [this](const QString& field) { return field.contains(needle_); });
    }
    // One character: a vectorised search; longer ones skip ahead with the prepared matcher.
    return needle_.size() == 1 ? text.contains(needle_.front()) : matcher_.indexIn(text) >= 0;
}

// Takes the entry and the text instead of a row, so updateRow() can judge new values before
// storing them. The running and unexecuted choices overlap: an enabled cron task that is running
// passes both.
bool TaskFilterModel::accepts(const Entry& entry, const QString& text) const
{
    if (searching() && !matchesSearch(text)) {
        return false;
    }
    const bool running = entry.flags & TaskListModel::kRunningFlag;
    const bool hasLog = entry.flags & TaskListModel::kHasLogFlag;
    const bool enabledCron = entry.flags & TaskListModel::kEnabledCronFlag;
    switch (status_) {
    case Status::running:
        return running;
    case Status::completed:
        return !running && hasLog && !enabledCron;
    case Status::unexecuted:
        // An enabled cron task runs again, so it stays here whether or not it has run.
        return !hasLog || enabledCron;
    case Status::all:
        return true;
    }
    return true;
}

bool TaskFilterModel::acceptsRow(int sourceRow) const
{
    return accepts(entries_[sourceRow], searching() ? texts_[sourceRow] : QString());
}

// `time` is passed in because the entry of `row` may still hold its old time, as in updateRow().
// The row number breaks ties, so no two rows rank equal and a binary search ends at one exact
// place.
bool TaskFilterModel::before(qint64 time, int row, int other) const
{
    const qint64 otherTime = entries_[other].sortTime;
    if (time != otherTime) {
        return oldestFirst_ ? time < otherTime : time > otherTime;
    }
    // Same time: the task list's order, in both directions.
    return row < other;
}

// Gives the position the row takes once the entry at `skip` is out; a negative `skip` leaves
// nothing out. Newest first with times 9, 7, 5, 3, let the row at 1 get time 4: size is 3, middle
// 1 reads position 2 (time 5, go right), middle 2 reads position 3 (time 3, go left), and the
// answer is 2, as in 9, 5, 4, 3.
int TaskFilterModel::insertionPoint(qint64 time, int row, int skip) const
{
    // A binary search over rows_ as if the entry at `skip` were not there.
    const int size = static_cast<int>(rows_.size()) - (skip >= 0 ? 1 : 0);
    int low = 0;
    int high = size;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        const int at = skip >= 0 && middle >= skip ? middle + 1 : middle;
        if (before(time, row, rows_[at])) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return low;
}

// Finds the row through its time in entries_, which must still be the time it was placed by. For a
// row that is not shown, the search ends on another row or past the end, and the answer is -1, as
// it is for a row out of range.
int TaskFilterModel::positionOf(int sourceRow) const
{
    if (sourceRow < 0 || sourceRow >= entries_.size()) {
        return -1;
    }
    const auto found = std::lower_bound(
        rows_.begin(), rows_.end(), sourceRow, [this](int shown, int wanted) { return before(shown, wanted); });
    return found != rows_.end() && *found == sourceRow ? static_cast<int>(found - rows_.begin()) : -1;
}

void TaskFilterModel::rebuildEntries()
{
    entries_.clear();
    // Emptied so that updateSearchTexts() reads the texts anew: it goes by their count alone and
    // would keep the old ones for an equally long list.
    texts_ = {};
    if (!sourceModel()) {
        return;
    }
    const int count = sourceModel()->rowCount();
    entries_.reserve(count);
    for (int row = 0; row < count; ++row) {
        entries_.append(entryAt(row));
    }
    updateSearchTexts();
}

void TaskFilterModel::updateSearchTexts()
{
    if (!keepTexts() || !sourceModel()) {
        // Given back, not only emptied.
        texts_ = {};
        return;
    }
    // Equal counts mean the texts are already there. This holds because updateRow() and the row
    // handlers change texts_ along with entries_.
    if (texts_.size() == entries_.size()) {
        return;
    }
    texts_.clear();
    texts_.reserve(entries_.size());
    for (int row = 0; row < entries_.size(); ++row) {
        texts_.append(searchTextAt(row));
    }
}

QList<int> TaskFilterModel::acceptedRows() const
{
    QList<int> rows;
    for (int row = 0; row < entries_.size(); ++row) {
        if (acceptsRow(row)) {
            rows.append(row);
        }
    }
    std::sort(rows.begin(), rows.end(), [this](int a, int b) { return before(a, b); });
    return rows;
}

void TaskFilterModel::refilter()
{
    relayout(acceptedRows());
}

// `rows` must be sorted by before() with the present entries_ and direction, since the search
// below relies on it. An unchanged list sends no signal, so callers need not compare first.
void TaskFilterModel::relayout(QList<int> rows)
{
    if (rows == rows_) {
        return;
    }
    emit layoutAboutToBeChanged();
    // Persistent indexes (a view's current card) follow their task, or end when it is gone.
    const QModelIndexList persistent = persistentIndexList();
    QModelIndexList moved;
    moved.reserve(persistent.size());
    for (const QModelIndex& index : persistent) {
        // rows_ is still the old layout here and turns the old position into a source row, which
        // is then looked up in the new one. When [4, 1, 3] becomes [3, 1, 4], an index at 2 stands
        // for row 3 and moves to 0.
        const int sourceRow = rows_.value(index.row(), -1);
        const auto found = std::lower_bound(
            rows.begin(), rows.end(), sourceRow, [this](int shown, int wanted) { return before(shown, wanted); });
        const bool kept = sourceRow >= 0 && found != rows.end() && *found == sourceRow;
        moved.append(kept ? createIndex(static_cast<int>(found - rows.begin()), index.column()) : QModelIndex());
    }
    rows_ = std::move(rows);
    changePersistentIndexList(persistent, moved);
    emit layoutChanged();
    emit countsChanged();
}

// Stores the new entry and text of one source row and inserts, removes or moves the row to match.
// The old position has to be found first, while entries_ holds the old time. countsChanged() is
// left to onDataChanged(), which sends it once for all the rows it passes in.
void TaskFilterModel::updateRow(int sourceRow, Entry entry, QString text)
{
    const int oldPosition = positionOf(sourceRow);
    const bool accepted = accepts(entry, text);
    if (keepTexts()) {
        texts_[sourceRow] = std::move(text);
    }
    if (oldPosition < 0) {
        const qint64 time = entry.sortTime;
        // The row is not in rows_, so changing its time cannot upset the order there.
        entries_[sourceRow] = std::move(entry);
        if (accepted) {
            const int position = insertionPoint(time, sourceRow);
            beginInsertRows(QModelIndex(), position, position);
            rows_.insert(position, sourceRow);
            endInsertRows();
        }
        return;
    }
    if (!accepted) {
        // beginRemoveRows() signals listeners, which may map indexes. The old entry stays until
        // the row has left rows_, or positionOf() could miss it.
        beginRemoveRows(QModelIndex(), oldPosition, oldPosition);
        rows_.removeAt(oldPosition);
        entries_[sourceRow] = std::move(entry);
        endRemoveRows();
        return;
    }
    const int position = insertionPoint(entry.sortTime, sourceRow, oldPosition);
    if (position == oldPosition) {
        entries_[sourceRow] = std::move(entry);
        return;
    }
    // The destination counts rows as they are before the move.
    beginMoveRows(
        QModelIndex(), oldPosition, oldPosition, QModelIndex(), position > oldPosition ? position + 1 : position);
    // Moving from 1 to 2 was announced with destination 3, the row it lands in front of, whereas
    // move() takes the final position 2.
    rows_.move(oldPosition, position);
    entries_[sourceRow] = std::move(entry);
    endMoveRows();
}

// ---------------------------------------------------------------------------------------------
// Following the source

void TaskFilterModel::onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    if (!topLeft.isValid() || topLeft.parent().isValid()) {
        return;
    }
    const int first = topLeft.row();
    const int last = bottomRight.row();
    const bool wholeRange = last - first + 1 > kMaxStepwiseRows;
    bool countsMayChange = false;
    if (touchesFilter(roles)) {
        struct Change
        {
            int row;
            Entry entry;
            QString text;
        };
        // Changes are gathered first and applied after. Up to the limit each goes through
        // updateRow(), which needs the entries of rows still waiting to match their place in
        // rows_. Above it, the caches are overwritten together and acceptedRows() sorts everything
        // anew.
        QList<Change> changed;
        for (int row = first; row <= last; ++row) {
            Entry entry = entryAt(row);
            QString text = keepTexts() ? searchTextAt(row) : QString();
            if (!(entry == entries_[row]) || (keepTexts() && text != texts_[row])) {
                changed.append({row, entry, std::move(text)});
            }
        }
        if (changed.size() > kMaxStepwiseRows) {
            for (Change& change : changed) {
                entries_[change.row] = change.entry;
                if (keepTexts()) {
                    texts_[change.row] = std::move(change.text);
                }
            }
            refilter();
        } else {
            countsMayChange = !changed.isEmpty();
            for (Change& change : changed) {
                updateRow(change.row, change.entry, std::move(change.text));
            }
        }
    }
    // Repaint the rows of the range that are shown, wherever they are now: one signal from the
    // first to the last of them.
    int low = -1;
    int high = -1;
    // Shown rows at positions 5 and 2 give the range 2 to 5; the rows between them are repainted
    // too, changed or not.
    const auto include = [&](int position) {
        low = low < 0 ? position : std::min(low, position);
        high = std::max(high, position);
    };
    // Positions are read after the updates, so moved rows count at their new place. For a long
    // range, one pass over rows_ replaces a search for each source row.
    if (wholeRange) {
        for (int position = 0; position < rows_.size(); ++position) {
            if (rows_[position] >= first && rows_[position] <= last) {
                include(position);
            }
        }
    } else {
        for (int row = first; row <= last; ++row) {
            if (const int position = positionOf(row); position >= 0) {
                include(position);
            }
        }
    }
    if (low >= 0) {
        emit dataChanged(index(low, 0), index(high, 0), roles);
    }
    if (countsMayChange) {
        emit countsChanged();
    }
}

void TaskFilterModel::onRowsInserted(const QModelIndex& parent, int first, int last)
{
    if (parent.isValid()) {
        return;
    }
    const int count = last - first + 1;
    // Two rows inserted at 1 turn [0, 3, 1] into [0, 5, 3]. The shift keeps the row numbers in the
    // same relative order, so rows_ stays sorted even among equal times.
    for (int& row : rows_) {
        if (row >= first) {
            row += count;
        }
    }
    entries_.insert(first, count, Entry{});
    if (keepTexts()) {
        texts_.insert(first, count, QString());
    }
    for (int row = first; row <= last; ++row) {
        entries_[row] = entryAt(row);
        if (keepTexts()) {
            texts_[row] = searchTextAt(row);
        }
    }
    if (count > kMaxStepwiseRows) {
        refilter();
        return;
    }
    for (int row = first; row <= last; ++row) {
        if (!acceptsRow(row)) {
            continue;
        }
        const int position = insertionPoint(entries_[row].sortTime, row);
        beginInsertRows(QModelIndex(), position, position);
        rows_.insert(position, row);
        endInsertRows();
    }
    emit countsChanged();
}

void TaskFilterModel::onRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last)
{
    if (parent.isValid()) {
        return;
    }
    // The source still holds the rows: take them out of the view while their data can be read.
    QList<int> positions;
    // positionOf() needs the entries of these rows, so they stay in entries_ until
    // onRowsRemoved().
    for (int row = first; row <= last; ++row) {
        if (const int position = positionOf(row); position >= 0) {
            positions.append(position);
        }
    }
    std::sort(positions.begin(), positions.end(), std::greater<>());
    // Runs of neighbouring positions, from the end so the earlier positions stay valid.
    for (qsizetype i = 0; i < positions.size();) {
        qsizetype j = i;
        while (j + 1 < positions.size() && positions[j + 1] == positions[j] - 1) {
            ++j;
        }
        const int high = positions[i];
        const int low = positions[j];
        beginRemoveRows(QModelIndex(), low, high);
        rows_.remove(low, high - low + 1);
        endRemoveRows();
        i = j + 1;
    }
}

void TaskFilterModel::onRowsRemoved(const QModelIndex& parent, int first, int last)
{
    if (parent.isValid()) {
        return;
    }
    const int count = last - first + 1;
    entries_.remove(first, count);
    if (!texts_.isEmpty()) {
        texts_.remove(first, count);
    }
    // onRowsAboutToBeRemoved() has left no removed row in rows_, so only those after the gap need
    // a new number: removing rows 1 to 2 turns 5 into 3.
    for (int& row : rows_) {
        if (row > last) {
            row -= count;
        }
    }
    emit countsChanged();
}

// Opens a reset that onSourceReset() closes. Layout changes and row moves of the source use the
// same pair, so the two must run one after the other for each of them.
void TaskFilterModel::onSourceAboutToReset()
{
    beginResetModel();
}

void TaskFilterModel::onSourceReset()
{
    rebuildEntries();
    rows_ = acceptedRows();
    endResetModel();
    emit countsChanged();
}

// ---------------------------------------------------------------------------------------------
// The flat list

QModelIndex TaskFilterModel::mapToSource(const QModelIndex& proxyIndex) const
{
    if (!proxyIndex.isValid() || proxyIndex.model() != this || !sourceModel() || proxyIndex.row() >= rows_.size()) {
        return {};
    }
    return sourceModel()->index(rows_[proxyIndex.row()], proxyIndex.column());
}

// A source row that the filter hides has no position and gives an invalid index.
QModelIndex TaskFilterModel::mapFromSource(const QModelIndex& sourceIndex) const
{
    if (!sourceIndex.isValid() || sourceIndex.parent().isValid()) {
        return {};
    }
    const int position = positionOf(sourceIndex.row());
    return position < 0 ? QModelIndex() : createIndex(position, sourceIndex.column());
}

QModelIndex TaskFilterModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || row >= rows_.size() || column != 0) {
        return {};
    }
    return createIndex(row, column);
}

QModelIndex TaskFilterModel::parent(const QModelIndex&) const
{
    return {};
}

QModelIndex TaskFilterModel::sibling(int row, int column, const QModelIndex& idx) const
{
    return index(row, column, idx.parent());
}

int TaskFilterModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TaskFilterModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

// Answers from rows_, so a list filtered down to nothing has no children even while the source has
// rows.
bool TaskFilterModel::hasChildren(const QModelIndex& parent) const
{
    return !parent.isValid() && !rows_.isEmpty();
}
