/*
 * Builds the log page and connects its two drop-downs, its list and its clear button to the row
 * model and the providers. A choice in a drop-down goes through setTaskFilter() or
 * setStatusFilter(), which move the box and the row model together, and the row model's signals
 * then decide between the list and the empty text. Clearing and opening a row are coroutines
 * started through launch(). They can be suspended while the state changes, so they take what they
 * need before they wait.
 */
#include "views/logs/log_view.h"

#include "providers/log_provider.h"
#include "providers/task_provider.h"
#include "utils/app_exception.h"
#include "views/components/clock.h"
#include "views/components/confirm_dialog.h"
#include "views/components/message_bar.h"
#include "views/logs/log_detail_dialog.h"
#include "views/logs/log_row_list.h"
#include "views/logs/log_row_model.h"
#include "views/logs/task_choice_model.h"
#include "views/theme/app_theme.h"
#include "views/theme/icons.h"

#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QVBoxLayout>

namespace {

constexpr int kFilterWidth = 240;

// A drop-down with the theme's chevron on the right and its current text cut with an ellipsis
// (the style sheet hides the style's own arrow box, which clipped the rounded border).
class FilterBox : public QComboBox
{
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        const QRect text = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
        // Only the copy in the option is shortened, so the box keeps its full text. The 4 pixels
        // keep the ellipsis off the edge of the text field.
        option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, text.width() - 4);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
        const ColorScheme& c = AppTheme::instance().colors();
        // At the fixed width of 240 the icon's area runs from x 208 to 232, which leaves 8 pixels
        // to the right border.
        icons::paint(painter, QRectF(width() - 32, 0, 24, height()), u"expand_more", 20, c.onSurfaceVariant);
    }
};

// The layout is returned without a parent, so the caller has to add it to another layout, which
// takes ownership. The label belongs to the given parent widget.
QVBoxLayout* captioned(const QString& caption, QWidget* control, QWidget* parent)
{
    auto* box = new QVBoxLayout;
    box->setSpacing(4);
    auto* label = new QLabel(caption, parent);
    label->setTextFormat(Qt::PlainText);
    label->setProperty("role", QStringLiteral("muted"));
    label->setBuddy(control);
    box->addWidget(label);
    box->addWidget(control);
    return box;
}

} // namespace

LogView::LogView(ViewContext context, QWidget* parent)
    : QWidget(parent)
    , context_(context)
{
    setObjectName(QStringLiteral("LogView"));
    rows_ = new LogRowModel(context_.state.logs, context_.state.tasks, context_.clock, this);
    choices_ = new TaskChoiceModel(context_.state.tasks, this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 24, 32, 0);
    column->setSpacing(14);

    auto* title = new QLabel(QStringLiteral("実行履歴ログ"), this);
    title->setProperty("role", QStringLiteral("pageTitle"));
    column->addWidget(title);

    auto* filters = new QHBoxLayout;
    filters->setSpacing(16);
    taskFilter_ = new FilterBox(this);
    taskFilter_->setProperty("role", QStringLiteral("filter"));
    taskFilter_->setObjectName(QStringLiteral("LogTaskFilter"));
    taskFilter_->setAccessibleName(QStringLiteral("タスクフィルタ"));
    // Sized by a fixed number of characters: measuring ten thousand task names would cost the
    // page its first frame.
    taskFilter_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    taskFilter_->setMinimumContentsLength(16);
    taskFilter_->setFixedWidth(kFilterWidth);
    taskFilter_->setModel(choices_);
    if (auto* popup = qobject_cast<QListView*>(taskFilter_->view())) {
        // Lets the popup measure one item and use its size for all, which counts with a long task
        // list.
        popup->setUniformItemSizes(true);
    }
    taskFilter_->setMaxVisibleItems(12);
    filters->addLayout(captioned(QStringLiteral("タスクフィルタ"), taskFilter_, this));

    statusFilter_ = new FilterBox(this);
    statusFilter_->setProperty("role", QStringLiteral("filter"));
    statusFilter_->setObjectName(QStringLiteral("LogStatusFilter"));
    statusFilter_->setAccessibleName(QStringLiteral("ステータスフィルタ"));
    statusFilter_->setFixedWidth(kFilterWidth);
    // The data strings are the values LogRowModel::setStatusFilter() compares with. A new entry
    // needs a branch there, or it acts as "all".
    statusFilter_->addItem(QStringLiteral("すべてのステータス"), QStringLiteral("all"));
    statusFilter_->addItem(QStringLiteral("成功"), QStringLiteral("success"));
    statusFilter_->addItem(QStringLiteral("失敗"), QStringLiteral("failed"));
    statusFilter_->addItem(QStringLiteral("実行中"), QStringLiteral("running"));
    filters->addLayout(captioned(QStringLiteral("ステータスフィルタ"), statusFilter_, this));
    filters->addStretch(1);

    clear_ = new QPushButton(QStringLiteral("クリア"), this);
    clear_->setObjectName(QStringLiteral("LogClearButton"));
    clear_->setProperty("variant", QStringLiteral("text"));
    clear_->setProperty("tone", QStringLiteral("danger"));
    clear_->setCursor(Qt::PointingHandCursor);
    // Bottom alignment puts the button level with the boxes and not with the captions above them.
    filters->addWidget(clear_, 0, Qt::AlignBottom);
    column->addLayout(filters);

    stack_ = new QStackedWidget(this);
    list_ = new LogRowList(stack_);
    list_->setModel(rows_);
    stack_->addWidget(list_);
    emptyText_ = new QLabel(QStringLiteral("該当する実行履歴ログがありません。"), stack_);
    emptyText_->setTextFormat(Qt::PlainText);
    emptyText_->setAlignment(Qt::AlignCenter);
    emptyText_->setProperty("role", QStringLiteral("muted"));
    stack_->addWidget(emptyText_);
    column->addWidget(stack_, 1);

    // activated comes only from the user's choice and not from setCurrentIndex(), so
    // setTaskFilter() can move the box without being called again.
    connect(taskFilter_, &QComboBox::activated, this, [this](int row) {
        const QString id = choices_->index(row).data(Qt::UserRole).toString();
        setTaskFilter(row <= 0 ? std::nullopt : std::optional<QString>(id));
    });
    connect(statusFilter_, &QComboBox::activated, this, [this](int row) {
        setStatusFilter(statusFilter_->itemData(row).toString());
    });
    // Uses choicesReset and not modelReset: it is emitted after endResetModel(), when the
    // drop-down has already handled the reset and its row can be set again.
    connect(choices_, &TaskChoiceModel::choicesReset, this, &LogView::followTaskChoices);
    connect(clear_, &QPushButton::clicked, this, [this] {
        launch(clearLogs(), QStringLiteral("ログのクリアに失敗しました"));
    });
    connect(list_, &LogRowList::openRequested, this, [this](int row) {
        launch(openRow(row), QStringLiteral("実行ログの表示に失敗しました"));
    });
    // These three signals cover every way the row count can change, so the page does not have to
    // check it elsewhere.
    connect(rows_, &QAbstractItemModel::modelReset, this, &LogView::updateEmptyState);
    connect(rows_, &QAbstractItemModel::rowsInserted, this, &LogView::updateEmptyState);
    connect(rows_, &QAbstractItemModel::rowsRemoved, this, &LogView::updateEmptyState);

    connect(&AppTheme::instance(), &AppTheme::changed, this, &LogView::applyTheme);
    applyTheme();
    taskFilter_->setCurrentIndex(0);
    // The signals report only later changes, so the first state has to be set by hand.
    updateEmptyState();
}

LogView::~LogView() = default;

void LogView::launch(QCoro::Task<> operation, const QString& description)
{
    operations_.launch(std::move(operation), description);
}

Task LogView::taskForDisplay(const TaskProvider& tasks, const QString& taskId, const QDateTime& now)
{
    if (std::optional<Task> task = tasks.task(taskId)) {
        return *task;
    }
    // Never stored: only shown, and handed to the detail dialog.
    Task::Fields fields;
    fields.id = taskId;
    fields.name = LogRowModel::deletedTaskName();
    fields.scheduleType = ScheduleType::once;
    fields.enabled = false;
    fields.notifyMethod = NotifyMethod::none;
    // The real times went with the deleted task, so the moment of display stands in for both.
    fields.createdAt = DateTime::fromQDateTime(now);
    fields.updatedAt = fields.createdAt;
    fields.runTarget = RunTarget::local;
    return Task(fields);
}

bool LogView::showsEmptyText() const
{
    return stack_->currentWidget() == emptyText_;
}

void LogView::updateEmptyState()
{
    // Running rows count too, so the list stays up without a stored log while a running task is
    // shown. The cast gives both branches one common type.
    stack_->setCurrentWidget(rows_->rowCount() > 0 ? static_cast<QWidget*>(list_) : emptyText_);
}

void LogView::setTaskFilter(const std::optional<QString>& taskId)
{
    // Row 0 stands for all tasks and -1 for an unknown id; both end as row 0 with no filter. A
    // known task at position 4 of the task list is row 5 and keeps its id as the filter.
    const int row = taskId ? choices_->rowOf(*taskId) : 0;
    // A task that is not (or no longer) in the list is no filter at all.
    const std::optional<QString> filter = row > 0 ? taskId : std::nullopt;
    taskFilter_->setCurrentIndex(std::max(row, 0));
    rows_->setTaskFilter(filter);
}

void LogView::setStatusFilter(const QString& status)
{
    // An unknown status gives -1 and so falls to row 0. Reading the value back from that row keeps
    // the box and the row model the same.
    const int row = std::max(statusFilter_->findData(status), 0);
    statusFilter_->setCurrentIndex(row);
    rows_->setStatusFilter(statusFilter_->itemData(row).toString());
}

void LogView::followTaskChoices()
{
    // The task list changed under the drop-down: the chosen task is at another row now, or gone.
    setTaskFilter(rows_->taskFilter());
}

void LogView::applyTheme()
{
    const ColorScheme& c = AppTheme::instance().colors();
    // The colour is part of the finished icon, so a theme change needs a new one.
    clear_->setIcon(icons::icon(u"delete_sweep", 18, c.error));
}

QString LogView::clearQuestion() const
{
    const QString question = rows_->taskFilter() ? QStringLiteral("選択中のタスクの実行履歴ログのみを削除しますか？")
                                                 : QStringLiteral("すべての実行履歴ログを削除しますか？");
    // The status filter narrows only what is shown; the clear takes every status.
    return question + QStringLiteral("\nステータスの絞り込みにかかわらず、すべてのステータスのログが削除されます。");
}

QCoro::Task<> LogView::clearLogs()
{
    // The page can be destroyed while the question is open. The pointer then turns null, and the
    // references below are taken now so that nothing after the wait has to go through this.
    QPointer<LogView> self(this);
    LogProvider& logs = context_.state.logs;
    MessageBar& messages = context_.messages;
    // Read before asking, so the clear covers what the question named even if the filter changes
    // while the dialog is open.
    const std::optional<QString> taskId = rows_->taskFilter();
    const QString question = clearQuestion();
    const bool confirmed =
        co_await ConfirmDialog::ask(this, QStringLiteral("ログのクリア確認"), question, QStringLiteral("クリア"), true);
    // self has to be tested before going on; from here on only locals are used, because the page
    // may also go away during the clear.
    if (!confirmed || !self) {
        co_return;
    }
    try {
        co_await logs.clearLogs(taskId);
    } catch (const std::exception& e) {
        // Takes exceptions derived from std::exception; anything else leaves the coroutine.
        messages.showError(QStringLiteral("ログのクリアに失敗しました: ") + errorText(e));
    }
}

QCoro::Task<> LogView::openRow(int row)
{
    const QString taskId = rows_->taskIdAt(row);
    // The row can be out of range by now, for instance after a reset; it then has no task id and
    // nothing opens.
    if (taskId.isEmpty()) {
        co_return;
    }
    const ExecutionLog* log = rows_->logAt(row);
    const Task task = taskForDisplay(context_.state.tasks, taskId, context_.clock.now());
    // A running task's row has no stored log yet: the dialog opens on the task's newest one.
    // (Named before the co_await: g++ 12 destroys a temporary of the awaited call twice.)
    std::optional<ExecutionLog> initial = log ? std::optional<ExecutionLog>(*log) : std::nullopt;
    co_await LogDetailDialog::show(this, context_, task, std::move(initial));
}
