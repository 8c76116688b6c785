/*
 * Shows the commits of a task page by page and rolls the task back to a chosen one. load() starts
 * the first loadPage(); later pages start from scrolling, or from a zero-delay timer while the
 * entries do not fill the view, both through loadMoreWhenNearEnd(). loadPage() fetches commits and
 * file versions, has addEntry() build the rows and lets showState() choose the visible page of the
 * stack. loadPage() and rollback() are coroutines that can outlive the widget, so after a wait
 * they test a QPointer before they touch members. The flags loading_, hasMore_ and rollingBack_
 * decide what may start.
 */
#include "views/history/task_history_list.h"

#include "providers/task_history_provider.h"
#include "providers/task_provider.h"
#include "utils/app_exception.h"
#include "views/components/confirm_dialog.h"
#include "views/components/message_bar.h"
#include "views/components/spinner.h"
#include "views/history/commit_message_diff_view.h"
#include "views/theme/app_fonts.h"
#include "views/theme/app_theme.h"
#include "views/theme/icons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStyle>
#include <QVBoxLayout>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// How close to the end of the list (in pixels) the next page is read: it is there before the user
// reaches the end.
constexpr int kLoadAheadPixels = 300;
constexpr int kIconPixels = 16;

// Plain text matters here, because the label also shows error descriptions, and markup in them has
// to appear literally.
QLabel* centredLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setContentsMargins(24, 24, 24, 24);
    return label;
}

} // namespace

TaskHistoryList::TaskHistoryList(ViewContext context, QString taskId, QWidget* parent)
    : TaskHistoryList(context, std::move(taskId), Texts(), parent)
{
}

TaskHistoryList::TaskHistoryList(ViewContext context, QString taskId, Texts texts, QWidget* parent)
    : QWidget(parent)
    , context_(context)
    , taskId_(std::move(taskId))
    , texts_(std::move(texts))
{
    // showState() addresses the pages by number, so the order in which they are added is fixed: 0
    // is the spinner, 1 the message, 2 the scrolled list.
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);

    auto* loadingPage = new QWidget(this);
    auto* loadingColumn = new QVBoxLayout(loadingPage);
    spinner_ = new Spinner(32, loadingPage);
    spinner_->setAccessibleName(QStringLiteral("読み込み中"));
    loadingColumn->addWidget(spinner_, 0, Qt::AlignCenter);
    stack_->addWidget(loadingPage);

    message_ = centredLabel(this);
    stack_->addWidget(message_);

    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll_);
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(0);
    // Entries go into a layout of their own, so new pages land above the small spinner and the
    // error line, which stay at the end of the list.
    entriesLayout_ = new QVBoxLayout;
    entriesLayout_->setContentsMargins(0, 0, 0, 0);
    entriesLayout_->setSpacing(0);
    bodyColumn->addLayout(entriesLayout_);
    moreSpinner_ = new Spinner(20, body);
    moreSpinner_->setAccessibleName(QStringLiteral("読み込み中"));
    moreSpinner_->hide();
    bodyColumn->addWidget(moreSpinner_, 0, Qt::AlignHCenter);
    moreError_ = centredLabel(body);
    moreError_->setProperty("role", QStringLiteral("error"));
    moreError_->hide();
    bodyColumn->addWidget(moreError_);
    // Takes up the spare height, so that a short history stays at the top instead of being spread
    // over the view.
    bodyColumn->addStretch(1);
    scroll_->setWidget(body);
    stack_->addWidget(scroll_);

    QScrollBar* bar = scroll_->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &TaskHistoryList::loadMoreWhenNearEnd);
    // Also when the pages so far do not fill the view: there is nothing to scroll, so read on.
    // Asked once the layout has settled: while a new page is being laid out the range passes
    // through smaller values, which would read a page nobody scrolled to.
    fillCheck_.setSingleShot(true);
    // With an interval of 0 the timer fires once the pending events are handled. Starting it again
    // while it waits only restarts it, so a burst of range changes leads to a single check.
    fillCheck_.setInterval(0);
    connect(&fillCheck_, &QTimer::timeout, this, [this] {
        if (scroll_->verticalScrollBar()->maximum() == 0) {
            loadMoreWhenNearEnd();
        }
    });
    connect(bar, &QScrollBar::rangeChanged, &fillCheck_, qOverload<>(&QTimer::start));
    connect(&AppTheme::instance(), &AppTheme::changed, this, &TaskHistoryList::applyTheme);
    applyTheme();
}

TaskHistoryList::~TaskHistoryList() = default;

void TaskHistoryList::load()
{
    // The first call moves shown_ on to loading, and no path sets it back to nothing, so a second
    // call ends here, also after an error.
    if (shown_ != Shown::nothing) {
        return;
    }
    showState(Shown::loading);
    operations_.launch(loadPage(), QStringLiteral("変更履歴の読み込みに失敗しました"));
}

void TaskHistoryList::showState(Shown shown, const QString& message)
{
    // Stored before the signal at the end, so that a slot connected to shownChanged() already
    // reads the new state.
    shown_ = shown;
    switch (shown) {
    case Shown::nothing:
    case Shown::loading:
        stack_->setCurrentIndex(0);
        break;
    case Shown::error:
    case Shown::empty:
        message_->setText(message);
        message_->setProperty("role", shown == Shown::empty ? QStringLiteral("muted") : QStringLiteral("error"));
        // The colour comes from the style sheet's role rules, which read the property when polished.
        message_->style()->unpolish(message_);
        message_->style()->polish(message_);
        stack_->setCurrentIndex(1);
        break;
    case Shown::list:
        stack_->setCurrentIndex(2);
        break;
    }
    emit shownChanged();
}

QCoro::Task<> TaskHistoryList::loadPage()
{
    // The test and the setting of loading_ happen without a wait between them, so two triggers in
    // quick succession cannot read the same page twice.
    if (loading_ || !hasMore_) {
        co_return;
    }
    loading_ = true;
    // Remembered before the wait: a failure of the first page fills the whole body, a later one
    // only adds a line below the entries already shown.
    const bool first = items_.isEmpty();
    if (!first) {
        moreSpinner_->show();
    }
    QPointer<TaskHistoryList> self(this);
    // The provider reference and the copy of the id are taken before the first wait. The second
    // request in the try block can then go out without reading members of a widget that may be
    // gone by that time.
    TaskHistoryProvider& history = context_.state.history;
    const QString taskId = taskId_;
    // The number of commits already shown is the offset of the next page: with 40 shown and a page
    // size of 20, the request covers the 41st to the 60th.
    const int skip = static_cast<int>(items_.size());
    QList<GitHistoryItem> page;
    QList<GitService::FileVersions> versions;
    QString error;
    try {
        page = co_await history.getTaskHistory(taskId, skip, kPageSize);
        QStringList hashes;
        hashes.reserve(page.size());
        for (const GitHistoryItem& item : std::as_const(page)) {
            hashes << item.hash();
        }
        if (!hashes.isEmpty()) {
            versions = co_await history.getTaskFileVersions(taskId, hashes);
        }
    } catch (const std::exception& e) {
        error = errorText(e);
    }
    // The first use of members after the waits comes below this test; everything above it works on
    // locals.
    if (!self) {
        co_return;
    }
    loading_ = false;
    moreSpinner_->hide();
    if (!error.isEmpty()) {
        // Ends the reading for good, since nothing sets hasMore_ back to true. Otherwise the next
        // scroll movement would repeat the failed request.
        hasMore_ = false;
        if (first) {
            showState(Shown::error, texts_.loadErrorPrefix + error);
        } else {
            moreError_->setText(texts_.loadErrorPrefix + error);
            moreError_->show();
        }
        co_return;
    }
    // Only a full page suggests that more follows. A history of exactly 40 commits therefore
    // causes a third read, which returns nothing, adds no box and sets hasMore_ to false.
    hasMore_ = page.size() >= kPageSize;
    // Each page in a box of its own: adding one lays out the boxes, not every entry shown so far
    // (a box whose place and width stay the same is not laid out again).
    QWidget* box = nullptr;
    QVBoxLayout* boxLayout = nullptr;
    if (!page.isEmpty()) {
        box = new QWidget(scroll_->widget());
        boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(0, 0, 0, 0);
        boxLayout->setSpacing(0);
    }
    for (qsizetype i = 0; i < page.size(); ++i) {
        // Versions belong to commits by position, in the order of the hashes sent. If the answer
        // is shorter than the page, the remaining commits get empty versions.
        const GitService::FileVersions found = i < versions.size() ? versions[i] : GitService::FileVersions();
        addEntry(*boxLayout, page[i], commitDiff(page[i].message(), found.atCommit, found.atParent));
    }
    if (box) {
        entriesLayout_->addWidget(box);
    }
    items_ += page;
    // Only reached with no items when the first page came back empty; an empty later page keeps
    // the list on screen.
    if (items_.isEmpty()) {
        showState(Shown::empty, texts_.emptyText);
        co_return;
    }
    showState(Shown::list);
    // The new entries may leave the view unfilled.
    fillCheck_.start();
}

void TaskHistoryList::loadMoreWhenNearEnd()
{
    if (loading_ || !hasMore_ || shown_ != Shown::list) {
        return;
    }
    const QScrollBar* bar = scroll_->verticalScrollBar();
    // With a maximum of 2000 the next page is read from position 1700 on, while 1699 is still 301
    // pixels away. When everything fits, maximum and value are both 0, so the check from the timer
    // passes as well.
    if (bar->maximum() - bar->value() > kLoadAheadPixels) {
        return;
    }
    operations_.launch(loadPage(), QStringLiteral("変更履歴の読み込みに失敗しました"));
}

void TaskHistoryList::addEntry(QVBoxLayout& box, const GitHistoryItem& item, const CommitDiff& diff)
{
    QWidget* body = box.parentWidget();
    // entries_ spans all pages, so the first entry of a later page also gets a line, which
    // separates it from the page before.
    if (!entries_.isEmpty()) {
        auto* divider = new QFrame(body);
        divider->setProperty("role", QStringLiteral("historyDivider"));
        box.addWidget(divider);
    }
    auto* row = new QWidget(body);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(16, 12, 16, 12);
    rowLayout->setSpacing(12);

    auto* text = new QVBoxLayout;
    text->setSpacing(6);
    Entry entry;
    entry.diff = new CommitMessageDiffView(item.message(), diff, row);
    text->addWidget(entry.diff);
    entry.details = new QLabel(detailsText(item), row);
    entry.details->setTextFormat(Qt::PlainText);
    entry.details->setProperty("role", QStringLiteral("muted"));
    entry.details->setFont(app_fonts::ui(12));
    entry.details->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->addWidget(entry.details);
    rowLayout->addLayout(text, 1);

    entry.button = new QPushButton(QStringLiteral("戻す"), row);
    entry.button->setProperty("variant", QStringLiteral("outlined"));
    entry.button->setCursor(Qt::PointingHandCursor);
    // Push buttons in a QDialog are auto-default unless told otherwise, and the Enter key could
    // then start a rollback.
    entry.button->setAutoDefault(false);
    entry.button->setIcon(icons::icon(u"restore", kIconPixels, AppTheme::instance().colors().primary));
    entry.button->setAccessibleName(QStringLiteral("戻す"));
    entry.button->setAccessibleDescription(QStringLiteral("Commit: ") + item.hash().left(8));
    entry.button->setToolTip(QStringLiteral("このバージョンに戻す"));
    // A page can arrive while a rollback is running. Its buttons start disabled and are enabled
    // together with the others when the rollback ends.
    entry.button->setEnabled(!rollingBack_);
    // The item is captured by value and passed on by value, because the addEntry() reference ends
    // long before the click and the coroutine still needs the hash after the confirmation.
    connect(entry.button, &QPushButton::clicked, this, [this, item] {
        operations_.launch(rollback(item), QStringLiteral("ロールバックに失敗しました"));
    });
    rowLayout->addWidget(entry.button, 0, Qt::AlignTop);

    box.addWidget(row);
    entries_.append(entry);
}

QString TaskHistoryList::detailsText(const GitHistoryItem& item)
{
    return item.date() + QStringLiteral(" by ") + item.author() + QStringLiteral("\nCommit: ") + item.hash().left(8);
}

QString TaskHistoryList::confirmationText(const GitHistoryItem& item)
{
    return QStringLiteral("このタスクの設定を以下のバージョンにロールバックしますか？\n\nコミット: ") + item.message() +
           QStringLiteral("\n日時: ") + item.date() +
           QStringLiteral("\n\n※現在の未保存の変更内容は破棄され、過去の指定コミットの状態が復元された後に新規コミット"
                          "が作成されます。");
}

QCoro::Task<> TaskHistoryList::rollback(GitHistoryItem item)
{
    if (rollingBack_) {
        co_return;
    }
    QPointer<TaskHistoryList> self(this);
    const QString taskId = taskId_;
    TaskProvider& tasks = context_.state.tasks;
    // Held as a local reference so that the outcome can be reported even if the list is closed
    // while the rollback runs; the test of self comes only after the message.
    MessageBar& messages = context_.messages;
    const bool confirmed = co_await ConfirmDialog::ask(this,
                                                       QStringLiteral("バージョンのロールバック確認"),
                                                       confirmationText(item),
                                                       QStringLiteral("ロールバック実行"),
                                                       false);
    // Cancelling leaves nothing to undo, as the flag and the buttons are changed only after this
    // point.
    if (!self || !confirmed) {
        co_return;
    }
    // One rollback at a time: the buttons wait until this one has ended.
    rollingBack_ = true;
    for (const Entry& entry : std::as_const(entries_)) {
        entry.button->setEnabled(false);
    }
    QString error;
    try {
        co_await tasks.rollbackTask(taskId, item.hash());
    } catch (const std::exception& e) {
        error = errorText(e);
    }
    if (!error.isEmpty()) {
        messages.showError(QStringLiteral("ロールバックに失敗しました: ") + error);
    } else {
        MessageBar::Message message;
        message.text = QStringLiteral("ロールバックが成功しました。");
        message.kind = MessageBar::Kind::success;
        message.duration = 4s;
        message.background = QColor::fromRgba(kSuccessColor);
        messages.show(message);
    }
    if (!self) {
        co_return;
    }
    rollingBack_ = false;
    // Runs after success and failure alike, and covers entries added during the rollback.
    for (const Entry& entry : std::as_const(entries_)) {
        entry.button->setEnabled(true);
    }
    // Comes last because an owner may close the list in response; no member is used after it.
    if (error.isEmpty()) {
        emit rolledBack();
    }
}

CommitMessageDiffView* TaskHistoryList::diffView(int entry) const
{
    // An index outside the shown entries gives a null pointer, as in the two accessors below.
    return entry >= 0 && entry < entries_.size() ? entries_[entry].diff : nullptr;
}

QLabel* TaskHistoryList::detailsLabel(int entry) const
{
    return entry >= 0 && entry < entries_.size() ? entries_[entry].details : nullptr;
}

QPushButton* TaskHistoryList::rollbackButton(int entry) const
{
    return entry >= 0 && entry < entries_.size() ? entries_[entry].button : nullptr;
}

void TaskHistoryList::applyTheme()
{
    const ColorScheme& colors = AppTheme::instance().colors();
    // The icon is drawn in a theme colour, so the existing buttons need a new one. Entries added
    // later take the current colour in addEntry().
    for (const Entry& entry : std::as_const(entries_)) {
        entry.button->setIcon(icons::icon(u"restore", kIconPixels, colors.primary));
    }
}
