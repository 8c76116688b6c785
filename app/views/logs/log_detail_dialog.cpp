/*
 * Lists the runs of one task beside the details and output of the chosen run, and exports the
 * task's logs to a folder. The constructor first fills and sorts history_ and chooses selected_,
 * then builds the widgets, which read both. After that selected_ links the two sides: a new
 * current row in the list changes it, and showSelected() fills the right side from it. history_ is
 * a snapshot taken on opening, so runs that end later do not appear. Export takes two coroutines,
 * exportLogs() to ask for the folder and exportLogsTo() to write and report.
 */
#include "views/logs/log_detail_dialog.h"

#include "providers/log_provider.h"
#include "providers/task_provider.h"
#include "utils/app_exception.h"
#include "views/components/dialog_session.h"
#include "views/components/message_bar.h"
#include "views/components/open_folder.h"
#include "views/components/plain_label.h"
#include "views/components/round_icon_button.h"
#include "views/components/signal_or_gone.h"
#include "views/logs/log_history_list.h"
#include "views/logs/log_texts.h"
#include "views/theme/app_fonts.h"
#include "views/theme/app_theme.h"
#include "views/theme/icons.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStyle>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

using namespace std::chrono_literals;

namespace {

constexpr int kTitleRowHeight = 64;

QWidget* divider(QWidget* parent, bool vertical)
{
    auto* line = new QWidget(parent);
    line->setProperty("role", QStringLiteral("divider"));
    // Lets the widget paint the background given by its style rule; the line consists of nothing
    // else.
    line->setAttribute(Qt::WA_StyledBackground);
    if (vertical) {
        line->setFixedWidth(1);
    } else {
        line->setFixedHeight(1);
    }
    return line;
}

// The folder the export's folder choice opens on: the one chosen last, else the downloads.
QString& lastExportFolder()
{
    // One value for the whole process, shared by the dialogs opened one after another and
    // forgotten when the program ends. It is returned by reference so that exportLogs() can assign
    // to it.
    static QString folder;
    return folder;
}

// Style rules that select on a property are evaluated when a widget is polished. A property
// changed later has no visible effect until this has run.
void repolish(QWidget* widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

} // namespace

QCoro::Task<>
LogDetailDialog::show(QWidget* parent, ViewContext context, Task task, std::optional<ExecutionLog> initial)
{
    co_await showDialog(new LogDetailDialog(context, std::move(task), initial, parent));
}

LogDetailDialog::LogDetailDialog(ViewContext context,
                                 Task task,
                                 const std::optional<ExecutionLog>& initial,
                                 QWidget* parent)
    : QDialog(parent)
    , context_(context)
    , task_(std::move(task))
{
    setObjectName(QStringLiteral("LogDetailDialog"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_StyledBackground);
    const QString title = task_.name() + QStringLiteral(" の実行履歴ログ");
    setWindowTitle(title);
    setAccessibleName(title);
    setFixedSize(kWidth, kHeight);

    // The task's logs, newest start first. Copies of the records share their texts with the
    // state's list: ten thousand of them cost a few hundred kilobytes, not their output.
    for (const ExecutionLog& log : context_.state.logs.logs()) {
        if (log.taskId() == task_.id()) {
            history_.append(log);
        }
    }
    // The stable sort keeps logs with the same start time in the order of the state's list. The
    // comparison has to stay a strict one, since the sort requires that equal elements compare
    // false in both directions.
    std::stable_sort(history_.begin(), history_.end(), [](const ExecutionLog& a, const ExecutionLog& b) {
        return a.startedAt() > b.startedAt();
    });
    if (!history_.isEmpty()) {
        // The newest run is the default. A given log replaces it only if its id is found among the
        // task's logs; otherwise row 0 stays chosen.
        selected_ = 0;
        if (initial) {
            const auto same = std::find_if(
                history_.cbegin(), history_.cend(), [&](const ExecutionLog& log) { return log.id() == initial->id(); });
            if (same != history_.cend()) {
                selected_ = static_cast<int>(same - history_.cbegin());
            }
        }
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The order of the steps counts: the header takes its text from windowTitle(), and the list
    // takes its count and rows from history_, so both are set further up.
    column->addWidget(buildHeader());
    column->addWidget(divider(this, false));
    auto* columns = new QHBoxLayout;
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    columns->addWidget(buildList());
    columns->addWidget(divider(this, true));
    // Has to exist before buildDetail(), which creates the detail page as its child.
    right_ = new QStackedWidget(this);
    placeholder_ = new QWidget(right_);
    auto* empty = new QVBoxLayout(placeholder_);
    empty->addStretch(1);
    placeholderIcon_ = new QLabel(placeholder_);
    placeholderIcon_->setAlignment(Qt::AlignCenter);
    empty->addWidget(placeholderIcon_);
    placeholderText_ = plainLabel(QStringLiteral("実行履歴はありません"), placeholder_);
    placeholderText_->setAlignment(Qt::AlignCenter);
    placeholderText_->setProperty("role", QStringLiteral("muted"));
    empty->addWidget(placeholderText_);
    empty->addStretch(1);
    right_->addWidget(placeholder_);
    right_->addWidget(buildDetail());
    columns->addWidget(right_, 1);
    column->addLayout(columns, 1);

    connect(&AppTheme::instance(), &AppTheme::changed, this, &LogDetailDialog::applyTheme);
    // Needs the icon labels and the export menu, so it follows the build methods.
    applyTheme();
    if (selected_ >= 0) {
        // Set before the connection below is made, so the initial choice does not pass through the
        // slot. The call of showSelected() after it fills the right side once, and also handles
        // the empty history.
        list_->setCurrentIndex(model_->index(selected_));
        list_->scrollTo(model_->index(selected_));
    }
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        // The current index can become invalid, and its row would then be -1; the last chosen run
        // stays on show in that case.
        if (current.isValid() && current.row() != selected_) {
            selected_ = current.row();
            showSelected();
        }
    });
    showSelected();
    // The keyboard starts in the history, where the arrows move between logs.
    if (history_.isEmpty()) {
        // The list is hidden when there are no runs and cannot take the focus, so the close button
        // gets it.
        close_->setFocus(Qt::OtherFocusReason);
    } else {
        list_->setFocus(Qt::OtherFocusReason);
    }
}

LogDetailDialog::~LogDetailDialog() = default;

void LogDetailDialog::launch(QCoro::Task<> operation, const QString& description)
{
    operations_.launch(std::move(operation), description);
}

QWidget* LogDetailDialog::buildHeader()
{
    auto* box = new QWidget(this);
    box->setFixedHeight(kTitleRowHeight);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(20, 0, 12, 0);
    row->setSpacing(10);
    icon_ = new QLabel(box);
    icon_->setFixedSize(24, 24);
    row->addWidget(icon_);
    title_ = plainLabel(windowTitle(), box);
    title_->setFont(app_fonts::ui(17, QFont::Bold));
    title_->setMinimumWidth(0);
    // The size hint is ignored, so a long task name is cut off instead of pushing the buttons out
    // of the fixed width.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(title_, 1);

    export_ = new RoundIconButton(QStringLiteral("download"), QStringLiteral("ログをエクスポート"), box);
    exportMenu_ = new QMenu(this);
    exportMenu_->setAccessibleName(QStringLiteral("ログをエクスポート"));
    QAction* csv = exportMenu_->addAction(QStringLiteral("CSVとして保存"));
    // applyTheme() tells the two actions apart by this name when it chooses their icons.
    csv->setObjectName(QStringLiteral("csv"));
    QAction* json = exportMenu_->addAction(QStringLiteral("JSONとして保存"));
    json->setObjectName(QStringLiteral("json"));
    connect(csv, &QAction::triggered, this, [this] {
        launch(exportLogs(ExportFormat::csv), QStringLiteral("ログのエクスポートに失敗しました"));
    });
    connect(json, &QAction::triggered, this, [this] {
        launch(exportLogs(ExportFormat::json), QStringLiteral("ログのエクスポートに失敗しました"));
    });
    connect(export_, &QAbstractButton::clicked, this, [this] {
        // Not exec(): the event loop goes on as it is.
        exportMenu_->popup(export_->mapToGlobal(QPoint(0, export_->height())));
    });
    row->addWidget(export_);
    close_ = new RoundIconButton(QStringLiteral("close"), QStringLiteral("閉じる"), box);
    connect(close_, &QAbstractButton::clicked, this, &QDialog::reject);
    row->addWidget(close_);
    return box;
}

QWidget* LogDetailDialog::buildList()
{
    auto* panel = new QWidget(this);
    panel->setFixedWidth(kListWidth);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(12, 16, 12, 12);
    layout->setSpacing(10);
    count_ = plainLabel(QStringLiteral("実行履歴 (%1件)").arg(history_.size()), panel);
    count_->setFont(app_fonts::ui(13, QFont::Bold));
    count_->setContentsMargins(4, 0, 0, 0);
    layout->addWidget(count_);
    // The model receives the sorted list, so a row number in the view is also an index into
    // history_. The selection code relies on this, and a different order in the model would show
    // the wrong run.
    model_ = new LogHistoryModel(history_, this);
    list_ = new LogHistoryList(panel);
    list_->setModel(model_);
    layout->addWidget(list_, 1);
    emptyList_ = plainLabel(QStringLiteral("実行履歴はありません"), panel);
    emptyList_->setAlignment(Qt::AlignCenter);
    emptyList_->setProperty("role", QStringLiteral("muted"));
    layout->addWidget(emptyList_, 1);
    const bool empty = history_.isEmpty();
    // Either the count and the list are visible, or the note that there are no runs. The choice is
    // made once, as history_ does not change while the dialog is open.
    count_->setVisible(!empty);
    list_->setVisible(!empty);
    emptyList_->setVisible(empty);
    return panel;
}

QWidget* LogDetailDialog::buildDetail()
{
    detail_ = new QWidget(right_);
    auto* layout = new QVBoxLayout(detail_);
    layout->setContentsMargins(24, 20, 24, 24);
    layout->setSpacing(14);

    auto* headingRow = new QHBoxLayout;
    headingRow->setSpacing(8);
    headingIcon_ = new QLabel(detail_);
    headingIcon_->setFixedSize(22, 22);
    headingRow->addWidget(headingIcon_);
    heading_ = plainLabel(QString(), detail_);
    heading_->setFont(app_fonts::ui(16, QFont::Bold));
    headingRow->addWidget(heading_, 1);
    layout->addLayout(headingRow);

    // Four short badges: they fit the panel's width with room to spare.
    auto* badgeRow = new QHBoxLayout;
    badgeRow->setSpacing(8);
    // showSelected() fills the badges by position: 0 is the status, 1 the exit code, 2 the start
    // time, 3 the duration. A new badge in between would shift the ones after it.
    for (int i = 0; i < 4; ++i) {
        auto* badge = plainLabel(QString(), detail_);
        badge->setProperty("role", QStringLiteral("logBadge"));
        badge->setFont(app_fonts::ui(12));
        badgeRow->addWidget(badge);
        badges_.append(badge);
    }
    badgeRow->addStretch(1);
    layout->addLayout(badgeRow);

    auto* area = new QWidget(detail_);
    area->setObjectName(QStringLiteral("LogOutputArea"));
    area->setProperty("role", QStringLiteral("logOutputArea"));
    area->setAttribute(Qt::WA_StyledBackground);
    auto* areaLayout = new QVBoxLayout(area);
    areaLayout->setContentsMargins(12, 6, 4, 4);
    areaLayout->setSpacing(4);
    tabs_ = new QTabBar(area);
    tabs_->setProperty("role", QStringLiteral("logTabs"));
    tabs_->setAccessibleName(QStringLiteral("出力"));
    tabs_->setDrawBase(false);
    tabs_->setExpanding(false);
    tabs_->addTab(QStringLiteral("標準出力 (stdout)"));
    tabs_->addTab(QStringLiteral("標準エラー出力 (stderr)"));
    areaLayout->addWidget(tabs_);
    outputs_ = new QStackedWidget(area);
    // Creates one output view and appends it to the stack, so the order of the calls below sets
    // the page numbers.
    const auto outputView = [&](const QString& name) {
        auto* view = new QPlainTextEdit(outputs_);
        view->setReadOnly(true);
        view->setUndoRedoEnabled(false);
        view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        view->setLineWrapMode(QPlainTextEdit::NoWrap);
        view->setAccessibleName(name);
        view->setProperty("role", QStringLiteral("logOutput"));
        view->setFont(app_fonts::mono(12));
        view->setFrameShape(QFrame::NoFrame);
        outputs_->addWidget(view);
        return view;
    };
    // Page 0 has to be the standard output and page 1 the error output, matching the tabs added
    // above, because the tab's index is passed straight to the stack.
    stdout_ = outputView(QStringLiteral("標準出力"));
    stderr_ = outputView(QStringLiteral("標準エラー出力"));
    areaLayout->addWidget(outputs_, 1);
    connect(tabs_, &QTabBar::currentChanged, outputs_, &QStackedWidget::setCurrentIndex);
    layout->addWidget(area, 1);
    return detail_;
}

bool LogDetailDialog::showsPlaceholder() const
{
    return right_->currentWidget() == placeholder_;
}

void LogDetailDialog::selectRow(int row)
{
    // A row outside the history is ignored and the present choice stays.
    if (row < 0 || row >= history_.size()) {
        return;
    }
    // The rest follows from the list's currentChanged signal, whose slot updates selected_ and
    // calls showSelected(). Choosing the row that is already current changes nothing.
    list_->setCurrentIndex(model_->index(row));
}

QString LogDetailDialog::shownOutput(const QString& text, const QString& emptyText)
{
    if (text.isEmpty()) {
        return emptyText;
    }
    // The limit counts UTF-16 units, not visible characters. Text of exactly the limit is shown
    // whole and without the note.
    if (text.size() <= kMaxShownCharacters) {
        return text;
    }
    // Cut on a whole character: half of a surrogate pair would show as a broken glyph.
    qsizetype cut = kMaxShownCharacters;
    // The last unit kept is at cut - 1. If it is the first half of a pair, its other half lies
    // just past the cut, so this half is dropped too: with a limit of 10 and a pair at positions 9
    // and 10, 9 units remain.
    if (text.at(cut - 1).isHighSurrogate()) {
        --cut;
    }
    return text.left(cut) +
           QStringLiteral("\n\n…（表示はここまでです。出力の全体はエクスポートしたファイルにあります）");
}

void LogDetailDialog::showSelected()
{
    // With an empty history this holds for whatever value selected_ has, so the placeholder shows
    // and the access to history_ below stays within its range.
    if (selected_ < 0 || selected_ >= history_.size()) {
        right_->setCurrentWidget(placeholder_);
        return;
    }
    right_->setCurrentWidget(detail_);
    const ExecutionLog& log = history_[selected_];
    heading_->setText(QStringLiteral("実行詳細: ") + log_texts::fullStart(log.startedAt()));
    // Starts from the look of a failure, which then covers each status not named below. A timeout
    // changes only the icon and keeps the failure colour.
    QString iconName = QStringLiteral("error");
    QRgb iconColor = log_texts::kFailureColor;
    if (log.status() == ExecutionStatus::success) {
        iconName = QStringLiteral("check_circle");
        iconColor = log_texts::kSuccessColor;
    } else if (log.status() == ExecutionStatus::timeout) {
        iconName = QStringLiteral("hourglass_empty");
    }
    headingIcon_->setPixmap(icons::pixmap(iconName, 22, QColor::fromRgba(iconColor), devicePixelRatioF()));

    badges_[0]->setText(QStringLiteral("ステータス: ") + log_texts::statusLabel(log.status()));
    badges_[1]->setText(QStringLiteral("終了コード: ") + log_texts::exitCode(log.exitCode()));
    badges_[2]->setText(QStringLiteral("開始: ") + log_texts::clockTime(log.startedAt()));
    const std::optional<qint64> duration = log.durationMilliseconds();
    // A run without a known duration hides the badge; an empty one would still show its frame and
    // take up space in the row.
    badges_[3]->setVisible(duration.has_value());
    badges_[3]->setText(duration ? QStringLiteral("所要時間: ") + log_texts::duration(*duration) : QString());

    stdout_->setPlainText(shownOutput(log.stdoutText(), QStringLiteral("（出力なし）")));
    stderr_->setPlainText(shownOutput(log.stderrText(), QStringLiteral("（エラー出力なし）")));
    // Red only for real error output; the empty-stream note keeps the usual output colour.
    const QString tone = log.stderrText().isEmpty() ? QString() : QStringLiteral("error");
    // Restyling is done only when the tone changes. A property that was never set reads as an
    // empty text, so the first run without error output needs none.
    if (stderr_->property("tone").toString() != tone) {
        stderr_->setProperty("tone", tone);
        repolish(stderr_);
    }
    // Each log opens on the stream that tells most: the output of a success, the errors otherwise.
    tabs_->setCurrentIndex(log.status() == ExecutionStatus::success ? 0 : 1);
    // The tab bar sends currentChanged only when the index differs, so the stack is set directly
    // as well and matches the tab in either case.
    outputs_->setCurrentIndex(tabs_->currentIndex());
}

void LogDetailDialog::applyTheme()
{
    const ColorScheme& c = AppTheme::instance().colors();
    const qreal ratio = devicePixelRatioF();
    icon_->setPixmap(icons::pixmap(u"history", 24, c.primary, ratio));
    placeholderIcon_->setPixmap(icons::pixmap(u"receipt_long", 64, AppTheme::withOpacity(c.onSurface, 0.3), ratio));
    // The menu icons are drawn in a theme colour and have to be made anew after a change.
    for (QAction* action : exportMenu_->actions()) {
        const bool csv = action->objectName() == u"csv";
        action->setIcon(icons::icon(csv ? u"table_chart" : u"code", 18, c.onSurface));
    }
}

// ---------------------------------------------------------------------------------------------
// Export

QCoro::Task<> LogDetailDialog::exportLogs(ExportFormat format)
{
    // The dialog can be closed and destroyed during the wait below, so its members may be used
    // afterwards only if this pointer is still set.
    QPointer<LogDetailDialog> self(this);
    QString start = lastExportFolder();
    if (start.isEmpty()) {
        start = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    }
    // The chooser is a child of this dialog and goes away with it, which is why it too is held in
    // a QPointer.
    QPointer<QFileDialog> chooser = new QFileDialog(this, QStringLiteral("エクスポート先のフォルダを選択"), start);
    chooser->setObjectName(QStringLiteral("LogExportFolderChooser"));
    chooser->setFileMode(QFileDialog::Directory);
    chooser->setOption(QFileDialog::ShowDirsOnly);
    chooser->setAcceptMode(QFileDialog::AcceptOpen);
    // open() returns at once and no nested event loop runs; the coroutine waits for the finished
    // signal instead.
    chooser->open();
    const std::optional<int> result = co_await SignalOrGone<QDialog, int>(chooser.data(), &QDialog::finished);
    if (!self || !chooser) {
        co_return;
    }
    // The choice is read before the chooser is released, and the release comes before the test of
    // the result, so a cancelled chooser is freed as well.
    const QStringList chosen = chooser->selectedFiles();
    chooser->deleteLater();
    // An empty optional also differs from Accepted, so a wait that ended without a result is
    // treated like a cancelled choice.
    if (result != QDialog::Accepted || chosen.isEmpty()) {
        co_return;
    }
    const QString folder = chosen.first();
    // Stored only after a real choice: cancelling keeps the earlier folder. It is stored before
    // the export starts, so a failed export is remembered too.
    lastExportFolder() = folder;
    co_await self->exportLogsTo(format, folder);
}

// The folder is taken by value, so it lives in the coroutine and stays valid during the wait,
// whatever the caller does with its own text.
QCoro::Task<> LogDetailDialog::exportLogsTo(ExportFormat format, QString folder)
{
    QPointer<LogDetailDialog> self(this);
    LogProvider& logs = context_.state.logs;
    MessageBar& messages = context_.messages;
    // The stored task, looked up now: the placeholder of a deleted task has none, and its export
    // fails with the state's own words.
    const std::optional<Task> stored = context_.state.tasks.task(task_.id());
    // Exactly one of the two texts is meant for the message: the path on success, the description
    // when an exception was caught.
    QString path;
    QString failure;
    try {
        path = co_await logs.exportLogs(stored, format, folder);
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    // If the dialog was closed during the export, neither success nor failure is reported; the
    // export itself has already ended by then.
    if (!self) {
        co_return;
    }
    if (!failure.isEmpty()) {
        messages.showError(QStringLiteral("エクスポートに失敗しました: ") + failure);
        co_return;
    }
    // The path is copied into the action, because the button on the message bar can be pressed
    // after this coroutine has ended and its locals are gone.
    messages.show(MessageBar::Message{QStringLiteral("ログをエクスポートしました: ") + path,
                                      MessageBar::Kind::success,
                                      5000ms,
                                      QStringLiteral("フォルダを開く"),
                                      [path] { openFolder(path); },
                                      {}});
}
