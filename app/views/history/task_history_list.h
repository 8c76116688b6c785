#pragma once

#include "models/git_history_item.h"
#include "utils/async.h"
#include "utils/commit_diff.h"
#include "views/view_context.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QTimer>
#include <QWidget>

class CommitMessageDiffView;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;
class Spinner;

// The commits of one task's file, newest first, each with a way back to it ("戻す"). Shared by the
// task history dialog and the revision column of the task edit screen; the owner frames it, says
// when to load and what to do once a rollback went through.
//
// Using it:
//   auto* list = new TaskHistoryList(context, task.id(), texts, parent);
//   connect(list, &TaskHistoryList::rolledBack, owner, [] { /* close without saving */ });
//   list->load();   // once, when it is first shown
//
// Body, in order of precedence: a progress circle while the first page loads; the load error
// (texts.loadErrorPrefix + the error) in the error colour; texts.emptyText for a task without
// history (also when git is not available); otherwise the entries separated by thin lines. An
// entry shows the commit subject as a CommitMessageDiffView, "{date} by {author}" and
// "Commit: {8 characters of the hash}" in small muted text, and an outlined "戻す" button.
//
// Loading is lazy: a task switched on and off every day has hundreds of commits. The first page
// (kPageSize commits) shows at once, the next one is read when the user scrolls near the end, and
// the rows of the diff tables are worked out (from the task file at each commit and its parent,
// one git call per page) only for the pages that are shown.
//
// "戻す" asks "バージョンのロールバック確認" with the commit's subject and date, then rolls the task
// back through the application state (state.tasks.rollbackTask: file, list, schedule, commit).
// Success says "ロールバックが成功しました。" on the window's message bar and emits rolledBack();
// failure says "ロールバックに失敗しました: {error}" in the error colour and leaves the list as it
// is. The list is never reloaded by itself.
class TaskHistoryList : public QWidget
{
    Q_OBJECT

public:
    // The texts that differ between the places the list is shown.
    struct Texts
    {
        // Put before the error's description when the history cannot be read.
        QString loadErrorPrefix = QStringLiteral("履歴の取得に失敗しました: ");
        // Shown for a task without history.
        QString emptyText = QStringLiteral("変更履歴はありません。");
    };

    enum class Shown
    {
        nothing, // load() not called yet
        loading,
        error,
        empty,
        list
    };

    static constexpr int kPageSize = 20;
    // The background of the success message.
    static constexpr QRgb kSuccessColor = 0xFF6EE7B7;

    TaskHistoryList(ViewContext context, QString taskId, QWidget* parent = nullptr);
    TaskHistoryList(ViewContext context, QString taskId, Texts texts, QWidget* parent = nullptr);
    ~TaskHistoryList() override;

    // Reads the first page. Only the first call does anything.
    void load();

    Shown shown() const { return shown_; }
    // A page is being read (the first or a later one).
    bool isLoading() const { return loading_; }
    // More commits may follow the ones shown.
    bool hasMore() const { return hasMore_; }
    bool isRollingBack() const { return rollingBack_; }
    // The commits shown so far, newest first.
    const QList<GitHistoryItem>& items() const { return items_; }
    // Operations started here and not yet ended (tests wait for none).
    int operationsInFlight() const { return operations_.inFlight(); }

    // The parts, for the tests that look and click: the text of the error and empty states, the
    // scrolled list, and per shown entry its diff view, its details and its button.
    QLabel* messageLabel() const { return message_; }
    Spinner* spinner() const { return spinner_; }
    QScrollArea* scrollArea() const { return scroll_; }
    CommitMessageDiffView* diffView(int entry) const;
    QLabel* detailsLabel(int entry) const;
    QPushButton* rollbackButton(int entry) const;

    // "{date} by {author}\nCommit: {first 8 characters of the hash}".
    static QString detailsText(const GitHistoryItem& item);
    // The confirmation's question about this commit.
    static QString confirmationText(const GitHistoryItem& item);

signals:
    // A rollback went through: the task is now as it was at that commit.
    void rolledBack();
    // What the body shows changed (loaded, failed, more entries).
    void shownChanged();

private:
    struct Entry
    {
        CommitMessageDiffView* diff = nullptr;
        QLabel* details = nullptr;
        QPushButton* button = nullptr;
    };

    QCoro::Task<> loadPage();
    QCoro::Task<> rollback(GitHistoryItem item);
    void loadMoreWhenNearEnd();
    void addEntry(QVBoxLayout& box, const GitHistoryItem& item, const CommitDiff& diff);
    void showState(Shown shown, const QString& message = QString());
    void applyTheme();

    ViewContext context_;
    QString taskId_;
    Texts texts_;
    Shown shown_ = Shown::nothing;
    bool loading_ = false;
    bool hasMore_ = true;
    bool rollingBack_ = false;
    QList<GitHistoryItem> items_;
    QList<Entry> entries_;
    DetachedOperations operations_;

    QStackedLayout* stack_ = nullptr;
    Spinner* spinner_ = nullptr;
    QLabel* message_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QTimer fillCheck_;
    // One box per page of entries.
    QVBoxLayout* entriesLayout_ = nullptr;
    Spinner* moreSpinner_ = nullptr;
    QLabel* moreError_ = nullptr;
};
