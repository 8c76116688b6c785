/*
 * Lets the user pick one task from a list that may be long, together with the outcome that starts
 * the dependent task, and hands both back through a coroutine. The model keeps the full candidate
 * records and a separate list of shown positions, so filtering only rebuilds the positions. The
 * constructor builds either a plain message or the search line, list and rule box, and in the
 * message case the choice widgets stay null. The Add button follows the list's selection, which is
 * set through selectRow() or by keys and clicks in the view. confirm() stores the result before it
 * closes the dialog.
 */
#include "views/edit/predecessor_dialog.h"

#include "views/components/dialog_session.h"
#include "views/components/form_field.h"
#include "views/components/plain_label.h"
#include "views/theme/app_fonts.h"
#include "views/theme/app_theme.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Fixed, so the dialog keeps its height while the filter shortens the list.
constexpr int kListHeight = 240;

} // namespace

// ---------------------------------------------------------------------------------------------
// The candidates

PredecessorCandidateModel::PredecessorCandidateModel(QList<Candidate> candidates, QObject* parent)
    : QAbstractListModel(parent)
    , candidates_(std::move(candidates))
{
    // Starts with every position, for example 0, 1, 2 for three candidates, so the whole list
    // shows before setFilter() is ever called.
    shown_.reserve(candidates_.size());
    for (int at = 0; at < candidates_.size(); ++at)
        shown_.append(at);
}

// Builds shown_ anew from all candidates each time, so a shorter search text brings rows back.
// Blanks around the text are ignored, and a text of blanks alone keeps everything.
void PredecessorCandidateModel::setFilter(const QString& text)
{
    const QString needle = text.trimmed();
    // Row numbers mean other tasks afterwards, so views have to drop their indexes. The reset also
    // empties a view's selection, without a selectionChanged signal;
    // PredecessorDialog::applyFilter() therefore selects again.
    beginResetModel();
    shown_.clear();
    for (int at = 0; at < candidates_.size(); ++at) {
        if (needle.isEmpty() || candidates_[at].name.contains(needle, Qt::CaseInsensitive))
            shown_.append(at);
    }
    endResetModel();
}

// Searches the shown rows only, so a candidate hidden by the filter gives -1 even though the model
// still holds it.
int PredecessorCandidateModel::rowOf(const QString& id) const
{
    for (int row = 0; row < shown_.size(); ++row) {
        if (candidates_[shown_[row]].id == id)
            return row;
    }
    return -1;
}

QString PredecessorCandidateModel::idAt(int row) const
{
    // A row outside the shown range gives a null string instead of reading past the list.
    return row >= 0 && row < shown_.size() ? candidates_[shown_[row]].id : QString();
}

int PredecessorCandidateModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is one of its rows, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

QVariant PredecessorCandidateModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= shown_.size())
        return {};
    // Two steps: the view's row picks a position in shown_, and that position picks the record.
    // With shown_ holding 0 and 2, row 1 is candidate 2.
    const Candidate& candidate = candidates_[shown_[index.row()]];
    switch (role) {
    case Qt::DisplayRole:
    // The tooltip carries the full name, which the list cuts with an ellipsis when it is too wide.
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole:
        return candidate.name;
    case IdRole:
        return candidate.id;
    default:
        return {};
    }
}

// ---------------------------------------------------------------------------------------------
// The dialog

QCoro::Task<std::optional<TaskDependency>> PredecessorDialog::ask(QWidget* parent, QList<Candidate> candidates)
{
    auto* dialog = new PredecessorDialog(std::move(candidates), parent);
    // The lambda returns the optional by value, so what the caller gets does not depend on the
    // dialog still existing.
    const auto dependency = [](const PredecessorDialog& d) {
        return d.result();
    };
    co_return co_await takeFromDialog(dialog, dependency);
}

QString PredecessorDialog::ruleChoiceText(DependencyRule rule)
{
    switch (rule) {
    case DependencyRule::success:
        return QStringLiteral("成功時 (Success)");
    case DependencyRule::failed:
        return QStringLiteral("失敗時 (Failed/リカバリ)");
    case DependencyRule::completed:
        return QStringLiteral("完了時 (Completed/成否不問)");
    }
    // Reached only by a value outside the enumeration, such as a bad cast from an integer.
    return {};
}

PredecessorDialog::PredecessorDialog(QList<Candidate> candidates, QWidget* parent)
    : RoundedDialog(parent)
{
    setObjectName(QStringLiteral("PredecessorDialog"));
    const QString title = QStringLiteral("先行タスクの追加");
    setWindowTitle(title);
    setAccessibleName(title);
    setFixedWidth(kWidth);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    title_ = addTitle(*column, title);
    addDivider(*column);

    // Both builders append to the column made above and look it up through layout(), so the layout
    // must be in place first.
    if (candidates.isEmpty())
        buildEmpty();
    else
        buildChoice(std::move(candidates));

    // The signal tells of later changes only, so the first styling is a direct call. It comes
    // after the builders because applyTheme() styles the list only if it exists.
    connect(&AppTheme::instance(), &AppTheme::changed, this, &PredecessorDialog::applyTheme);
    applyTheme();
}

void PredecessorDialog::buildEmpty()
{
    auto* column = static_cast<QVBoxLayout*>(layout());
    message_ = plainLabel(QStringLiteral("依存関係として追加できる他のタスクが存在しません。"), this);
    message_->setWordWrap(true);
    message_->setProperty("role", QStringLiteral("muted"));
    column->addWidget(message_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    close_ = new QPushButton(QStringLiteral("閉じる"), this);
    close_->setProperty("variant", QStringLiteral("text"));
    close_->setCursor(Qt::PointingHandCursor);
    close_->setDefault(true);
    // Closing here is a rejection, and result_ stays empty.
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(close_);
    column->addSpacing(4);
    column->addLayout(buttons);
    close_->setFocus(Qt::OtherFocusReason);
}

void PredecessorDialog::buildChoice(QList<Candidate> candidates)
{
    auto* column = static_cast<QVBoxLayout*>(layout());

    // The search line and the list are one field: the label names the line, which takes the
    // focus first; the list follows it in the Tab order.
    auto* chooser = new QWidget(this);
    auto* chooserColumn = new QVBoxLayout(chooser);
    chooserColumn->setContentsMargins(0, 0, 0, 0);
    chooserColumn->setSpacing(6);
    search_ = new QLineEdit(chooser);
    search_->setPlaceholderText(QStringLiteral("タスク名で検索"));
    search_->setClearButtonEnabled(true);
    chooserColumn->addWidget(search_);
    // A view does not take ownership of its model, so the dialog is made its parent.
    model_ = new PredecessorCandidateModel(std::move(candidates), this);
    list_ = new QListView(chooser);
    list_->setObjectName(QStringLiteral("PredecessorCandidates"));
    list_->setAccessibleName(QStringLiteral("対象タスクの一覧"));
    // Setting the model gives the view its selection model, so this has to come before the
    // connection to selectionModel() below.
    list_->setModel(model_);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Every row the same height: the view then never measures thousands of rows.
    list_->setUniformItemSizes(true);
    list_->setTextElideMode(Qt::ElideRight);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setFixedHeight(kListHeight);
    chooserColumn->addWidget(list_);
    chooser->setFocusProxy(search_);
    column->addWidget(new FormField(QStringLiteral("対象タスク"), chooser, this));

    rule_ = new QComboBox(this);
    rule_->setAccessibleName(QStringLiteral("起動条件"));
    for (const DependencyRule rule : {DependencyRule::success, DependencyRule::failed, DependencyRule::completed})
        rule_->addItem(ruleChoiceText(rule), QVariant::fromValue(static_cast<int>(rule)));
    rule_->setCurrentIndex(0);
    column->addWidget(new FormField(QStringLiteral("起動条件"), rule_, this));

    column->addSpacing(4);
    const Buttons buttons = addButtons(*column, QStringLiteral("追加"));
    cancel_ = buttons.cancel;
    add_ = buttons.action;
    connect(add_, &QPushButton::clicked, this, &PredecessorDialog::confirm);

    connect(search_, &QLineEdit::textChanged, this, &PredecessorDialog::applyFilter);
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        add_->setEnabled(selectedTaskId().has_value());
    });
    // Enter in the list or a double click means "this one".
    connect(list_, &QListView::activated, this, [this] { confirm(); });
    search_->installEventFilter(this);
    // Needs model_, list_ and add_, all set above. It chooses the first task and enables the Add
    // button to match.
    selectRow(0);
    search_->setFocus(Qt::OtherFocusReason);
}

std::optional<QString> PredecessorDialog::selectedTaskId() const
{
    // Without candidates there is no list, and the answer is simply that nothing is chosen.
    if (!list_)
        return std::nullopt;
    const QModelIndexList selected = list_->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return std::nullopt;
    return selected.first().data(PredecessorCandidateModel::IdRole).toString();
}

void PredecessorDialog::selectRow(int row)
{
    // An out-of-range row means no choice. applyFilter() relies on this when it asks for row 0 of
    // a list that the filter has emptied.
    if (row < 0 || row >= model_->rowCount()) {
        list_->selectionModel()->clear();
    } else {
        const QModelIndex index = model_->index(row);
        // Moves the current row along with the selection, so the next arrow key continues from
        // this task.
        list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        list_->scrollTo(index);
    }
    // Set here as well as in the selectionChanged handler: after a model reset the selection is
    // already empty, so clearing it again sends no signal and the button would stay enabled.
    add_->setEnabled(selectedTaskId().has_value());
}

void PredecessorDialog::applyFilter(const QString& text)
{
    // The chosen task stays chosen while the filter shows it; otherwise the first shown is.
    const std::optional<QString> chosen = selectedTaskId();
    // The id is read before this call because the reset drops the selection and renumbers the
    // rows. If the second of three tasks is chosen and the filter hides the first, rowOf() finds
    // it at row 0; if the filter hides the chosen one, rowOf() gives -1 and row 0 is taken.
    model_->setFilter(text);
    const int kept = chosen ? model_->rowOf(*chosen) : -1;
    selectRow(kept >= 0 ? kept : 0);
}

void PredecessorDialog::confirm()
{
    const std::optional<QString> id = selectedTaskId();
    // Also covers a dialog without candidates, where rule_ is null and must not be read below.
    if (!id)
        return;
    // Stored before accept(), since result() is read once the dialog has closed.
    result_ = TaskDependency(*id, static_cast<DependencyRule>(rule_->currentData().toInt()));
    accept();
}

void PredecessorDialog::applyTheme()
{
    const ColorScheme& colors = AppTheme::instance().colors();
    if (list_) {
        // The focus border is one pixel wider and the padding one pixel smaller: 1 + 4 and 2 + 3
        // both make 5, so the rows do not shift when the list gains focus.
        list_->setStyleSheet(
            QStringLiteral("QListView#PredecessorCandidates { background: %1; border: 1px solid %2; "
                           "border-radius: 8px; padding: 4px; outline: 0; }"
                           "QListView#PredecessorCandidates::item { padding: 7px 8px; border-radius: 6px; }"
                           "QListView#PredecessorCandidates::item:selected { background: %3; color: %4; }"
                           "QListView#PredecessorCandidates:focus { border: 2px solid %5; padding: 3px; }")
                .arg(colors.surfaceContainer.name(),
                     colors.outlineVariant.name(),
                     colors.secondaryContainer.name(),
                     colors.onSecondaryContainer.name(),
                     colors.primary.name()));
    }
    update();
}

bool PredecessorDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Only key presses of the search line are looked at; typing and the other keys go on to the
    // line edit as usual.
    if (watched == search_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown: {
            // The list moves its current row and, with single selection, the choice with it.
            QKeyEvent forwarded(QEvent::KeyPress, key->key(), key->modifiers());
            // sendEvent() delivers before it returns, so an event on the stack is enough. The
            // focus stays in the search line.
            QCoreApplication::sendEvent(list_, &forwarded);
            // Marks the key as handled, so the line edit does not act on it too.
            return true;
        }
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}
