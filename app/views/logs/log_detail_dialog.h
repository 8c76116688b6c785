#pragma once

#include "models/execution_log.h"
#include "models/task.h"
#include "utils/async.h"
#include "utils/log_exporter.h"
#include "views/view_context.h"

#include <QCoroTask>
#include <QDialog>
#include <QList>

#include <optional>

class LogHistoryList;
class LogHistoryModel;
class QAbstractButton;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QStackedWidget;
class QTabBar;

// The run history of one task: its logs on the left, newest first, the selected log's details on
// the right (status, exit code, start, run time, standard output and standard error), and in the
// title row a menu that exports the task's logs as CSV or JSON to a folder the user picks, then
// offers to open that folder.
//
// The logs are taken once when the dialog opens and do not follow later changes. Output is shown
// as plain text, up to kMaxShownCharacters per stream (a run may have written far more; the
// export holds all of it). 960 × 660; Escape and the × button close it.
class LogDetailDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kWidth = 960;
    static constexpr int kHeight = 660;
    static constexpr int kListWidth = 240;
    // About 2 MiB of UTF-16 text per stream.
    static constexpr qsizetype kMaxShownCharacters = qsizetype(1) << 20;

    // Opens the dialog window-modal over `parent` and resumes once it is closed (or gone with its
    // parent). `initial`: the log to select first, when it is one of the task's.
    static QCoro::Task<> show(QWidget* parent, ViewContext context, Task task, std::optional<ExecutionLog> initial);

    LogDetailDialog(ViewContext context,
                    Task task,
                    const std::optional<ExecutionLog>& initial,
                    QWidget* parent = nullptr);
    ~LogDetailDialog() override;
    using QWidget::show;

    const Task& task() const { return task_; }
    const QList<ExecutionLog>& history() const { return history_; }
    // Row of the selected log in history(); -1 with none.
    int selectedRow() const { return selected_; }
    void selectRow(int row);
    int operationsInFlight() const { return operations_.inFlight(); }

    // Asks for a folder, then exports there.
    QCoro::Task<> exportLogs(ExportFormat format);
    // Exports the task's logs to `folder` and says so in the message bar.
    QCoro::Task<> exportLogsTo(ExportFormat format, QString folder);

    // The parts, for the tests.
    QLabel* titleLabel() const { return title_; }
    QLabel* countLabel() const { return count_; }
    QLabel* emptyListLabel() const { return emptyList_; }
    LogHistoryList* historyList() const { return list_; }
    QLabel* placeholderLabel() const { return placeholderText_; }
    QLabel* detailHeading() const { return heading_; }
    QList<QLabel*> badges() const { return badges_; }
    QTabBar* outputTabs() const { return tabs_; }
    QPlainTextEdit* stdoutView() const { return stdout_; }
    QPlainTextEdit* stderrView() const { return stderr_; }
    QAbstractButton* exportButton() const { return export_; }
    QMenu* exportMenu() const { return exportMenu_; }
    QAbstractButton* closeButton() const { return close_; }
    // The right panel shows the placeholder (no log selected).
    bool showsPlaceholder() const;

    // The text an output view shows for a stream ("（出力なし）" when empty, cut at the limit).
    static QString shownOutput(const QString& text, const QString& emptyText);

private:
    QWidget* buildHeader();
    QWidget* buildList();
    QWidget* buildDetail();
    void showSelected();
    void applyTheme();
    void launch(QCoro::Task<> operation, const QString& description);

    ViewContext context_;
    Task task_;
    QList<ExecutionLog> history_;
    int selected_ = -1;
    DetachedOperations operations_;

    QLabel* icon_ = nullptr;
    QLabel* title_ = nullptr;
    QAbstractButton* export_ = nullptr;
    QMenu* exportMenu_ = nullptr;
    QAbstractButton* close_ = nullptr;
    QLabel* count_ = nullptr;
    QLabel* emptyList_ = nullptr;
    LogHistoryModel* model_ = nullptr;
    LogHistoryList* list_ = nullptr;
    QStackedWidget* right_ = nullptr;
    QWidget* placeholder_ = nullptr;
    QLabel* placeholderIcon_ = nullptr;
    QLabel* placeholderText_ = nullptr;
    QWidget* detail_ = nullptr;
    QLabel* headingIcon_ = nullptr;
    QLabel* heading_ = nullptr;
    QList<QLabel*> badges_;
    QTabBar* tabs_ = nullptr;
    QStackedWidget* outputs_ = nullptr;
    QPlainTextEdit* stdout_ = nullptr;
    QPlainTextEdit* stderr_ = nullptr;
};
