/*
 * Builds the settings page around one working copy, form_, which the four tabs are given and which
 * validating and saving read back. Signals from the tabs and the save button start coroutines
 * through launch(). A save runs in a fixed order: check the fields, build a record over the
 * current one, store it, then apply changed log limits. The page may be closed while a coroutine
 * waits, so each takes what it needs beforehand and checks a QPointer before touching a member
 * again.
 */
#include "views/settings/settings_view.h"

#include "providers/log_provider.h"
#include "providers/settings_provider.h"
#include "providers/task_history_provider.h"
#include "services/desktop/login_item_service.h"
#include "services/history/git_service.h"
#include "services/storage/secret_cipher.h"
#include "utils/app_exception.h"
#include "utils/diagnostics.h"
#include "views/components/form_field.h"
#include "views/components/keep_alive_wrapper.h"
#include "views/components/message_bar.h"
#include "views/components/segmented_control.h"
#include "views/edit/env_vars_section.h"
#include "views/settings/ai_settings_tab.h"
#include "views/settings/general_settings_tab.h"
#include "views/settings/notification_settings_tab.h"
#include "views/settings/pro_settings_tab.h"
#include "views/settings/settings_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <optional>

namespace {

const QColor kSavedColor(0x6E, 0xE7, 0xB7);
const QColor kConnectedColor(0x10, 0xB9, 0x81);

} // namespace

// form_ is filled in the initialiser list because the tabs created below are built on it. The tabs
// start without a parent and get one when settings_parts::scrolling() wraps them.
SettingsView::SettingsView(ViewContext context, QWidget* parent)
    : QWidget(parent)
    , context_(context)
    , form_(SettingsForm::fromSettings(context_.state.settings.settings()))
{
    setObjectName(QStringLiteral("SettingsView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 24, 32, 20);
    column->setSpacing(20);

    auto* top = new QHBoxLayout;
    top->setSpacing(28);
    auto* title = new QLabel(QStringLiteral("アプリ環境設定"), this);
    title->setProperty("role", QStringLiteral("pageTitle"));
    top->addWidget(title);
    // The order of these segments must match the order in which the tabs are added to stack_ and
    // the k...Tab constants, as all three are tied together by index only.
    tabs_ = new SegmentedControl(
        {{QStringLiteral("general"), QStringLiteral("全般設定"), QStringLiteral("tune")},
         {QStringLiteral("notifications"), QStringLiteral("通知設定"), QStringLiteral("notifications")},
         {QStringLiteral("pro"), QStringLiteral("プロ設定"), QStringLiteral("build")},
         {QStringLiteral("ai"), QStringLiteral("AI設定"), QStringLiteral("auto_awesome")}},
        this);
    tabs_->setObjectName(QStringLiteral("SettingsTabs"));
    tabs_->setAccessibleName(QStringLiteral("設定の種類"));
    top->addWidget(tabs_);
    top->addStretch(1);
    column->addLayout(top);

    const SecretCipher& secrets = context_.state.secrets;
    // This is the state of git at the moment the page is made; the availabilityChanged connection
    // at the end keeps it current.
    general_ = new GeneralSettingsTab(form_, context_.state.history.isAvailable());
    notifications_ = new NotificationSettingsTab(form_);
    // Values are sealed as they are added: a plain value never stays in the working copy.
    pro_ = new ProSettingsTab(form_, [&secrets](const QString& plain) { return secrets.encrypt(plain); });
    ai_ = new AiSettingsTab(form_);
    stack_ = new QStackedWidget(this);
    // The casts give the braced list one element type, since the four tabs are of different
    // classes.
    for (QWidget* tab : {static_cast<QWidget*>(general_),
                         static_cast<QWidget*>(notifications_),
                         static_cast<QWidget*>(pro_),
                         static_cast<QWidget*>(ai_)}) {
        // Each tab keeps what was typed into it while another is shown.
        stack_->addWidget(new KeepAliveWrapper(settings_parts::scrolling(tab, stack_), stack_));
    }
    column->addWidget(stack_, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    save_ = new QPushButton(QStringLiteral("設定を保存"), this);
    save_->setObjectName(QStringLiteral("SettingsSaveButton"));
    save_->setProperty("variant", QStringLiteral("filled"));
    save_->setCursor(Qt::PointingHandCursor);
    save_->setAutoDefault(false);
    bottom->addWidget(save_);
    column->addLayout(bottom);

    // Finds the position of the chosen value and shows the page at the same position: "pro" is
    // segment 2, so stack page 2. showTab() relies on this too, because it sets only the switch.
    connect(tabs_, &SegmentedControl::valueChanged, this, [this] {
        for (int index = 0; index < tabs_->segments().size(); ++index) {
            if (tabs_->segments()[index].value == tabs_->value()) {
                stack_->setCurrentIndex(index);
            }
        }
    });
    connect(
        save_, &QPushButton::clicked, this, [this] { launch(save(true), QStringLiteral("設定の保存に失敗しました")); });
    // A quiet save shows no success message and does not change tabs on an invalid field, but a
    // failed store is still reported.
    const auto saveQuietly = [this] {
        launch(save(false), QStringLiteral("設定の保存に失敗しました"));
    };
    connect(general_, &GeneralSettingsTab::immediateChange, this, saveQuietly);
    connect(notifications_, &NotificationSettingsTab::immediateChange, this, saveQuietly);
    connect(pro_, &ProSettingsTab::immediateChange, this, saveQuietly);
    // This switch does not use the quiet save: the login item has to be registered first, and the
    // outcome decides which value is stored.
    connect(pro_, &ProSettingsTab::launchAtLoginToggled, this, [this](bool on) {
        launch(updateAutoStart(on), QStringLiteral("自動起動の設定に失敗しました"));
    });
    connect(pro_, &ProSettingsTab::connectionTestRequested, this, [this] {
        launch(testGitConnection(), QStringLiteral("接続テストに失敗しました"));
    });
    TaskHistoryProvider& history = context_.state.history;
    // With `this` as the receiver, Qt drops the connection when the page is destroyed, so the
    // lambda cannot run on a dead page.
    connect(&history, &TaskHistoryProvider::availabilityChanged, this, [this, &history] {
        general_->setGitAvailable(history.isAvailable());
    });
}

SettingsView::~SettingsView() = default;

// A QCoro task runs up to its first wait as soon as it is called, so a save has already validated
// when it arrives here. operations_ takes over the rest and counts it for operationsInFlight().
void SettingsView::launch(QCoro::Task<> operation, const QString& description)
{
    operations_.launch(std::move(operation), description);
}

// An index outside the segments, such as -1 or 4, is ignored.
void SettingsView::showTab(int index)
{
    if (index >= 0 && index < tabs_->segments().size()) {
        tabs_->setValue(tabs_->segments()[index].value);
    }
}

int SettingsView::currentTab() const
{
    return stack_->currentIndex();
}

// All four checks run before anything is decided, so every field gets its own error and a
// corrected field loses its old one. With a bad timeout and a bad remote address both are marked
// but the general tab is shown; once the timeout is right, the next revealing check shows the pro
// tab.
bool SettingsView::validate(bool reveal)
{
    const QString timeoutProblem = SettingsForm::timeoutProblem(form_.defaultTimeoutText);
    general_->timeoutField()->setError(timeoutProblem);
    const QString remoteProblem = SettingsForm::remoteUrlProblem(form_.gitRemoteUrl);
    pro_->remoteField()->setError(remoteProblem);
    const QString countProblem = SettingsForm::retentionProblem(form_.retentionCountText);
    general_->retentionCountField()->setError(countProblem);
    const QString daysProblem = SettingsForm::retentionProblem(form_.retentionDaysText);
    general_->retentionDaysField()->setError(daysProblem);
    const bool generalValid = timeoutProblem.isEmpty() && countProblem.isEmpty() && daysProblem.isEmpty();
    if (reveal) {
        if (!generalValid) {
            showTab(kGeneralTab);
        } else if (!remoteProblem.isEmpty()) {
            showTab(kProTab);
        }
    }
    return generalValid && remoteProblem.isEmpty();
}

QCoro::Task<> SettingsView::save(bool showMessage)
{
    // Nothing at all is stored while one field is invalid. A switch changed meanwhile stays in
    // form_ and goes out with the next valid save.
    if (!validate(showMessage)) {
        co_return;
    }
    // The providers are fetched before the first wait, because context_ is a member and may be
    // gone afterwards.
    SettingsProvider& settings = context_.state.settings;
    // The window's bar outlives the page: a failure is said even when the page is gone by then
    // (but not when the window itself went away).
    QPointer<MessageBar> messages(&context_.messages);
    QPointer<SettingsView> self(this);
    std::optional<QString> failure;
    LogProvider& logs = context_.state.logs;
    try {
        // The record is a local copy, so typing during the wait changes neither what is stored nor
        // the limits applied.
        const Settings record = form_.toSettings(settings.settings());
        // Read before the update, or the comparison would see the new limits on both sides.
        // Changing 30 days to 7 applies the retention; changing only the theme skips it.
        const LogRetention before = settings.settings().logRetention();
        co_await settings.updateSettings(record);
        // New limits take effect now, not at the next run or start.
        if (record.logRetention() != before) {
            co_await logs.applyRetention(record.logRetention());
        }
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (failure) {
        if (messages) {
            messages->showError(QStringLiteral("設定の保存に失敗しました: ") + *failure);
        }
        co_return;
    }
    // Unlike a failure, a success is announced only while the page still exists.
    if (showMessage && self && messages) {
        MessageBar::Message saved;
        saved.text = QStringLiteral("設定を保存しました。");
        saved.kind = MessageBar::Kind::success;
        saved.duration = std::chrono::milliseconds(4000);
        saved.background = kSavedColor;
        messages->show(std::move(saved));
    }
}

QCoro::Task<> SettingsView::updateAutoStart(bool value)
{
    // Registering a value the next save cannot store would leave the two out of step.
    if (!validate(true)) {
        // form_ has not been touched yet, so this returns the clicked switch to the value it had.
        pro_->setLaunchAtLogin(form_.launchAtLogin);
        co_return;
    }
    // The new value is set before the wait, so another save finishing meanwhile stores the same
    // value that is being registered.
    form_.launchAtLogin = value;
    pro_->setLaunchAtLogin(value);
    pro_->setLaunchAtLoginBusy(true);
    LoginItemService& loginItem = context_.state.loginItem;
    QPointer<MessageBar> messages(&context_.messages);
    QPointer<SettingsView> self(this);
    std::optional<QString> failure;
    try {
        if (value) {
            co_await loginItem.enable();
        } else {
            co_await loginItem.disable();
        }
    } catch (const std::exception& e) {
        diagnostics::error(QStringLiteral("自動起動の設定登録に失敗しました"), e);
        failure = errorText(e);
    }
    // This comes before the check of `self`, so a failed registration is reported even after the
    // page has closed.
    if (failure && messages) {
        messages->showError(QStringLiteral("自動起動の設定登録に失敗しました: ") + *failure);
    }
    if (!self) {
        co_return;
    }
    pro_->setLaunchAtLoginBusy(false);
    if (failure) {
        // The registration is as it was: so is the switch, and so is the value saved.
        form_.launchAtLogin = !value;
        pro_->setLaunchAtLogin(!value);
    }
    // Runs after success and failure alike. It validates again, as the user may have typed
    // something invalid during the wait.
    co_await save(false);
}

QCoro::Task<> SettingsView::testGitConnection()
{
    const QString url = form_.gitRemoteUrl.trimmed();
    MessageBar& messages = context_.messages;
    if (url.isEmpty()) {
        messages.showError(QStringLiteral("接続テストを行うには、リモートリポジトリURLを入力してください。"));
        co_return;
    }
    // The same check as in a save, made before the address reaches git: one that is refused for
    // storing is not tested either.
    const QString problem = SettingsForm::remoteUrlProblem(url);
    pro_->remoteField()->setError(problem);
    // A second request while a test is running ends here, so one test at a time runs for this
    // page.
    if (!problem.isEmpty() || pro_->isTesting()) {
        co_return;
    }
    pro_->setTesting(true);
    QPointer<SettingsView> self(this);
    // Without git the service answers false, which reads as a failed test.
    const bool answered = co_await context_.state.history.gitService().testConnection(url);
    if (!self) {
        co_return;
    }
    pro_->setTesting(false);
    if (answered) {
        MessageBar::Message success;
        success.text = QStringLiteral("リモートリポジトリとの接続テストに成功しました！");
        success.kind = MessageBar::Kind::success;
        success.background = kConnectedColor;
        messages.show(std::move(success));
    } else {
        messages.showError(QStringLiteral("リモートリポジトリへの接続テストに失敗しました。"));
    }
}

QCoro::Task<> SettingsView::showAddEnvDialog()
{
    // The section adds the variable and says so (variablesChanged), which saves it.
    co_await pro_->variables()->addVariable();
}
