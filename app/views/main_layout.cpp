/*
 * Builds the window's content and wires it to the two sources it listens to, the window manager
 * and the update provider. One index ties the parts together: a click on an entry or on the footer
 * goes through setSelectedIndex, which checks the entry and shows the page at the same position.
 * The constructor must create entries, footer and pages before it selects the first page or
 * refreshes the badges, since both steps reach into them.
 */
#include "views/main_layout.h"

#include "providers/app_update_provider.h"
#include "shell/window_manager.h"
#include "views/app_update_view.h"
#include "views/components/choice_keys.h"
#include "views/edit/task_edit_screen.h"
#include "views/history/task_history_dialog.h"
#include "views/logs/log_detail_dialog.h"
#include "views/logs/log_view.h"
#include "views/navigation_entry.h"
#include "views/settings/settings_view.h"
#include "views/tasks/task_list_view.h"
#include "views/title_bar.h"
#include "views/version_footer.h"
#include "views/view_context.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

struct PageEntry
{
    const char16_t* icon;
    const char16_t* label;
};

// The row number is the page number: row 2 is the settings entry and kSettingsPage is 2. A row
// that moves needs its constant below moved too, or the entry opens another page.
constexpr PageEntry kEntries[MainLayout::kPageCount] = {
    {u"format_list_bulleted", u"タスク一覧"},
    {u"history", u"実行履歴ログ"},
    {u"settings", u"環境設定"},
    {u"system_update_alt", u"アプリ更新"},
};

constexpr int kTaskPage = 0;
constexpr int kLogPage = 1;
constexpr int kSettingsPage = 2;
constexpr int kUpdatePage = 3;

} // namespace

MainLayout::MainLayout(ViewContext& context, StorageService& storage, AppUpdateProvider& updates, QWidget* parent)
    : QWidget(parent)
    , context_(context)
    , storage_(storage)
    , updates_(updates)
{
    setObjectName(QStringLiteral("MainLayout"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    titleBar_ = new TitleBar(this);
    column->addWidget(titleBar_);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    column->addLayout(body, 1);

    auto* sidebar = new QWidget(this);
    sidebar->setObjectName(QStringLiteral("Sidebar"));
    sidebar->setAttribute(Qt::WA_StyledBackground);
    // The 180 pixels less the two side margins of 8 leave 164 for an entry, the width its size
    // hint asks for.
    sidebar->setFixedWidth(180);
    auto* sidebarColumn = new QVBoxLayout(sidebar);
    sidebarColumn->setContentsMargins(8, 12, 8, 12);
    sidebarColumn->setSpacing(4);
    navigation_ = new QButtonGroup(this);
    // Checking one entry unchecks the previous one, so setSelectedIndex has only the new entry to
    // set.
    navigation_->setExclusive(true);
    for (int index = 0; index < kPageCount; ++index) {
        auto* entry = new NavigationEntry(
            QString::fromUtf16(kEntries[index].icon), QString::fromUtf16(kEntries[index].label), sidebar);
        connect(entry, &NavigationEntry::clicked, this, [this, index] { setSelectedIndex(index); });
        sidebarColumn->addWidget(entry);
        navigation_->addButton(entry, index);
        entries_.append(entry);
    }
    sidebarColumn->addStretch(1);
    footer_ = new VersionFooter(sidebar);
    connect(footer_, &VersionFooter::clicked, this, [this] { setSelectedIndex(kUpdatePage); });
    sidebarColumn->addWidget(footer_);
    body->addWidget(sidebar);

    pages_ = new QStackedWidget(this);
    pages_->setObjectName(QStringLiteral("PageArea"));
    pages_->setAttribute(Qt::WA_StyledBackground);
    for (int index = 0; index < kPageCount; ++index) {
        // The stack numbers its pages in the order they are added. Each turn of the loop has to
        // add exactly one, or every later page would sit one place off its entry.
        if (index == kTaskPage) {
            auto* tasks = new TaskListView(context_, pages_);
            TaskFlowScreens screens;
            // The task view opens other screens through these functions. This one holds its own
            // copy of the context and has no use for the widget it is passed.
            screens.editTask =
                [context =
                     context_](QWidget*, TaskEditMode mode, std::optional<Task> task, TaskFlowScreens::SaveTask save) {
                    return TaskEditScreen::open(context, mode, std::move(task), std::move(save));
                };
            // This lambda is itself a coroutine: its parameters are copied into the coroutine's
            // frame, but the captured context stays in the lambda object, which must therefore
            // outlive any use of it.
            screens.showHistory = [context = context_](QWidget* over, Task task) -> QCoro::Task<> {
                co_await TaskHistoryDialog::show(over, context, std::move(task));
            };
            // Captures the layout instead of a copy of the context, so it may be called only while
            // the layout exists. It passes on the task returned by show without awaiting it.
            screens.showLog = [this](QWidget* over, Task task, std::optional<ExecutionLog> lastLog) {
                return LogDetailDialog::show(over, context_, std::move(task), std::move(lastLog));
            };
            tasks->setFlowScreens(std::move(screens));
            pages_->addWidget(tasks);
        } else if (index == kLogPage)
            pages_->addWidget(new LogView(context_, pages_));
        else if (index == kSettingsPage)
            pages_->addWidget(new SettingsView(context_, pages_));
        else if (index == kUpdatePage)
            pages_->addWidget(new AppUpdateView(updates_, pages_));
    }
    body->addWidget(pages_, 1);

    // Checks the first entry to match the page the stack already shows. The keyboard handling is
    // installed afterwards, when the group holds all its entries.
    setSelectedIndex(0);
    installChoiceKeys(*navigation_);

    WindowManager& window = WindowManager::instance();
    // The captured reference refers to the window manager itself, not to the local name, so it
    // stays valid after the constructor returns.
    connect(&window, &WindowManager::closeRequested, this, [&window] { window.hideToTray(); });
    connect(&window, &WindowManager::maximized, this, [this] { setMaximized(true); });
    connect(&window, &WindowManager::unmaximized, this, [this] { setMaximized(false); });
    // The two signals report later changes only, so the state at start has to be read once.
    setMaximized(window.isMaximized());

    connect(&updates_, &AppUpdateProvider::changed, this, &MainLayout::refreshUpdateBadges);
    refreshUpdateBadges();
}

void MainLayout::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // When the window comes to the front with nothing focused, the focus starts on the selected
    // entry, not on the first window button, where a stray Enter would minimise the window.
    if (!window()->focusWidget())
        entries_[selectedIndex_]->setFocus(Qt::OtherFocusReason);
}

void MainLayout::setSelectedIndex(int index)
{
    // An index outside 0 to 3 leaves the selection and the page as they are.
    if (index < 0 || index >= kPageCount)
        return;
    selectedIndex_ = index;
    // Checking a button from code does not emit clicked, so this does not call back into
    // setSelectedIndex.
    entries_[index]->setSelected(true);
    pages_->setCurrentIndex(index);
}

QWidget* MainLayout::page(int index) const
{
    // Null when there is no page with that index.
    return pages_->widget(index);
}

QWidget* MainLayout::currentPage() const
{
    return pages_->currentWidget();
}

void MainLayout::setMaximized(bool maximized)
{
    maximized_ = maximized;
    titleBar_->setMaximized(maximized);
}

void MainLayout::refreshUpdateBadges()
{
    // Read once, so that the entry and the footer show the same answer.
    const bool available = updates_.isUpdateAvailable();
    entries_[kUpdatePage]->setBadge(available);
    footer_->setVersion(updates_.currentVersion());
    footer_->setBadge(available);
}
