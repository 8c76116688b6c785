/*
 * Shows the predecessors of a task as rows of name, rule and delete button, and lets the user add
 * and remove them. dependencies_ is the state, and the rows are only a picture of it:
 * rebuildRows() discards them and makes new ones after an edit or a change in the task provider.
 * Edits change the list first, then the rows, and then emit dependenciesChanged(). Adding waits
 * for the dialog in a coroutine, during which the section itself may be destroyed.
 */
#include "views/edit/predecessors_section.h"

#include "providers/task_provider.h"
#include "views/components/clamped_label.h"
#include "views/components/icon_button.h"
#include "views/edit/predecessor_dialog.h"
#include "views/theme/app_fonts.h"
#include "views/theme/app_theme.h"
#include "views/theme/icons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

namespace {

constexpr int kIconPixels = 18;

// A task's name on one line that asks for all the width its text needs (the row gives it what
// is left beside the rule and the button), so it is cut only when the row is really too narrow.
class NameLabel : public ClampedLabel
{
public:
    using ClampedLabel::ClampedLabel;

    // One line high and as wide as the whole text plus a spare pixel: a text 120 pixels wide asks
    // for 121.
    QSize sizeHint() const override
    {
        return {QFontMetrics(font()).horizontalAdvance(text()) + 1, QFontMetrics(font()).lineSpacing()};
    }
};

} // namespace

// `tasks` is read again at each rebuild and each time the add dialog opens, so it must outlive the
// section.
PredecessorsSection::PredecessorsSection(QList<TaskDependency> dependencies,
                                         const TaskProvider& tasks,
                                         std::optional<QString> ownTaskId,
                                         QWidget* parent)
    : QWidget(parent)
    , dependencies_(std::move(dependencies))
    , tasks_(tasks)
    , ownTaskId_(std::move(ownTaskId))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    box_ = new QFrame(this);
    box_->setObjectName(QStringLiteral("PredecessorsBox"));
    outer->addWidget(box_);

    auto* column = new QVBoxLayout(box_);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);
    heading_ = new QLabel(QStringLiteral("先行タスク（依存関係）の定義"), box_);
    heading_->setTextFormat(Qt::PlainText);
    heading_->setFont(app_fonts::ui(14, QFont::Bold));
    column->addWidget(heading_);

    rowsLayout_ = new QVBoxLayout;
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(4);
    column->addLayout(rowsLayout_);

    empty_ = new QLabel(QStringLiteral("先行タスクはありません（スケジュール時刻に直接起動します）。"), box_);
    empty_->setTextFormat(Qt::PlainText);
    empty_->setWordWrap(true);
    empty_->setProperty("role", QStringLiteral("muted"));
    column->addWidget(empty_);

    add_ = new QPushButton(QStringLiteral("先行タスクを追加"), box_);
    add_->setProperty("variant", QStringLiteral("outlined"));
    add_->setCursor(Qt::PointingHandCursor);
    // Inside a QDialog an auto-default button can be pressed by Enter in another field, which
    // would open the add dialog unasked.
    add_->setAutoDefault(false);
    connect(add_, &QPushButton::clicked, this, [this] {
        operations_.launch(addDependency(), QStringLiteral("先行タスクの追加に失敗しました"));
    });
    column->addWidget(add_, 0, Qt::AlignLeft);

    // A predecessor renamed or deleted elsewhere while the form is open shows as it now is.
    connect(&tasks_, &TaskProvider::taskChanged, this, &PredecessorsSection::rebuildRows);
    // Only the rows are redrawn: a dependency on a removed task stays in the list, and
    // dependenciesChanged() is not emitted, since the user has edited nothing.
    connect(&tasks_, &TaskProvider::taskRemoved, this, &PredecessorsSection::rebuildRows);
    // A task that arrives later can replace the unknown-task text of a row with its name.
    connect(&tasks_, &TaskProvider::taskAdded, this, &PredecessorsSection::rebuildRows);
    connect(&tasks_, &TaskProvider::tasksReplaced, this, &PredecessorsSection::rebuildRows);
    connect(&AppTheme::instance(), &AppTheme::changed, this, &PredecessorsSection::applyTheme);
    // The signals above report later changes only, so the first rows and colours are made here.
    rebuildRows();
    applyTheme();
}

QString PredecessorsSection::ruleRowText(DependencyRule rule)
{
    switch (rule) {
    case DependencyRule::success:
        return QStringLiteral("成功時に実行");
    case DependencyRule::failed:
        return QStringLiteral("失敗時に実行（リカバリ）");
    case DependencyRule::completed:
        return QStringLiteral("完了時に実行（成否不問）");
    }
    return {};
}

QString PredecessorsSection::Row::text() const
{
    // The rule label already begins with the arrow, so plain joining gives "Backup -> 成功時に実行" for
    // a task named Backup.
    return name->text() + rule->text();
}

QString PredecessorsSection::taskName(const QString& taskId) const
{
    const std::optional<Task> task = tasks_.task(taskId);
    // A dependency whose task no longer exists still gets a row, so the user can see and delete
    // it.
    return task ? task->name() : QStringLiteral("不明なタスク");
}

// Makes all rows anew instead of patching them, which keeps the position held by each delete
// button equal to its place in dependencies_.
void PredecessorsSection::rebuildRows()
{
    for (const Row& row : std::as_const(rows_)) {
        // Later: the row may hold the delete button whose click is being handled.
        row.row->hide();
        row.row->deleteLater();
    }
    // The old widgets are about to be deleted, so their pointers must not stay where applyTheme()
    // would use them.
    rows_.clear();
    const ColorScheme& colors = AppTheme::instance().colors();
    for (int position = 0; position < dependencies_.size(); ++position) {
        const TaskDependency& dependency = dependencies_[position];
        const QString name = taskName(dependency.parentTaskId());
        Row row;
        row.row = new QWidget(box_);
        auto* line = new QHBoxLayout(row.row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(0);
        // The task's name is the user's text: never markup, cut with an ellipsis when too long.
        row.name = new NameLabel(name, 1, row.row);
        row.name->setTextFormat(Qt::PlainText);
        row.name->setBreakAnywhere(true);
        row.name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        line->addWidget(row.name, 0, Qt::AlignVCenter);
        row.rule = new QLabel(QStringLiteral(" -> ") + ruleRowText(dependency.rule()), row.row);
        row.rule->setTextFormat(Qt::PlainText);
        line->addWidget(row.rule, 0, Qt::AlignVCenter);
        line->addStretch(1);
        row.remove = new IconButton(QStringLiteral("delete"), QStringLiteral("「%1」を削除").arg(name), row.row);
        row.remove->setIconColor(colors.error);
        line->addSpacing(12);
        // The position is right only until the list changes. After B is removed from A, B, C, the
        // rebuilt row of C holds 1 instead of 2.
        connect(row.remove, &QAbstractButton::clicked, this, [this, position] { removeDependency(position); });
        line->addWidget(row.remove);
        rowsLayout_->addWidget(row.row);
        rows_.append(row);
    }
    empty_->setVisible(dependencies_.isEmpty());
}

void PredecessorsSection::removeDependency(int position)
{
    // A position that no longer fits the list is ignored, with no signal.
    if (position < 0 || position >= dependencies_.size())
        return;
    dependencies_.removeAt(position);
    rebuildRows();
    // Emitted last, so a listener finds both the list and the rows up to date.
    emit dependenciesChanged();
}

// Collects the candidates before the dialog opens, so tasks added while it is open are not
// offered. With tasks A, B, C and D, own task A and predecessor B, the choice is C and D. If
// nothing is left, the dialog still opens and says so.
QCoro::Task<> PredecessorsSection::addDependency()
{
    // Every task of the list but this one and those already chosen, in the list's order.
    QSet<QString> excluded;
    for (const TaskDependency& dependency : std::as_const(dependencies_))
        excluded.insert(dependency.parentTaskId());
    // Keeps a task from being its own predecessor; without an own id there is nothing more to
    // leave out.
    if (ownTaskId_)
        excluded.insert(*ownTaskId_);
    QList<PredecessorDialog::Candidate> candidates;
    candidates.reserve(tasks_.tasks().size());
    for (const Task& task : tasks_.tasks()) {
        if (!excluded.contains(task.id()))
            candidates.append({task.id(), task.name()});
    }

    // Lives in the coroutine's frame and turns null if the section is destroyed while the dialog
    // is open.
    QPointer<PredecessorsSection> self(this);
    QCoro::Task<std::optional<TaskDependency>> asked = PredecessorDialog::ask(this, std::move(candidates));
    const std::optional<TaskDependency> added = co_await std::move(asked);
    // Has to come before any member is touched, because `this` may be gone by now. A cancelled
    // dialog ends here too and changes nothing.
    if (!self || !added)
        co_return;
    dependencies_.append(*added);
    rebuildRows();
    emit dependenciesChanged();
}

void PredecessorsSection::applyTheme()
{
    const ColorScheme& colors = AppTheme::instance().colors();
    // The object name in the selector matters: QLabel is a QFrame as well, so a bare QFrame rule
    // would put the border around the labels in the box too.
    box_->setStyleSheet(
        QStringLiteral("QFrame#PredecessorsBox { border: 1px solid %1; border-radius: 12px; background: transparent; }")
            .arg(colors.outlineVariant.name()));
    add_->setIcon(icons::icon(u"add", kIconPixels, colors.primary));
    // The existing rows are recoloured in place; rows made later take the colour in rebuildRows().
    for (const Row& row : std::as_const(rows_))
        row.remove->setIconColor(colors.error);
}
