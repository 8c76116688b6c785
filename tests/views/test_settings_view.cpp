// The settings page over the real application state on a temporary data directory: what it shows
// of the stored record, every change that is saved at once, the explicit save, validation, the
// global variables, the git connection test against a local bare repository, start at login with
// the real XDG autostart entry, the AI provider fields, and the failures it must show: a save the
// storage refuses and a registration that fails. Ends with the page in the real window and PNGs
// of each tab in both themes.

#include "models/execution_log.h"
#include "providers/app_update_provider.h"
#include "providers/log_provider.h"
#include "services/storage/secret_cipher.h"
#include "services/update/app_update_service.h"
#include "shell/main_window.h"
#include "shell/window_manager.h"
#include "views/components/form_field.h"
#include "views/components/icon_button.h"
#include "views/components/message_bar.h"
#include "views/components/page_host.h"
#include "views/components/password_field.h"
#include "views/components/segmented_control.h"
#include "views/components/spinner.h"
#include "views/components/toggle_switch.h"
#include "views/edit/env_var_dialog.h"
#include "views/edit/env_vars_section.h"
#include "views/main_layout.h"
#include "views/my_app.h"
#include "views/settings/ai_settings_tab.h"
#include "views/settings/general_settings_tab.h"
#include "views/settings/notification_settings_tab.h"
#include "views/settings/pro_settings_tab.h"
#include "views/settings/settings_view.h"
#include "views/theme/app_theme.h"
#include "views/view_context.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

#include "support/accessibility_audit.h"
#include "support/app_state_fixture.h"
#include "support/git_test_repository.h"
#include "support/isolated_environment.h"
#include "support/missing_fixture.h"
#include "support/wait_for_task.h"

namespace {

const QString kSaved = QStringLiteral("設定を保存しました。");

QString outputFolder()
{
    const QString folder = qEnvironmentVariable("TIKKARO_TEST_OUTPUT_DIR", QDir::tempPath());
    QDir().mkpath(folder);
    return folder;
}

// A PNG of `widget` in both themes, for a person to look at.
void grabInBothThemes(QWidget* widget, const QString& name)
{
    for (const bool dark : {true, false}) {
        AppTheme::instance().apply(*qApp, dark);
        QTest::qWait(50);
        const QString file =
            QStringLiteral("settings_%1_%2.png").arg(name, dark ? QStringLiteral("dark") : QStringLiteral("light"));
        QVERIFY(widget->grab().toImage().save(QDir(outputFolder()).filePath(file)));
    }
    AppTheme::instance().apply(*qApp, true);
}

template <typename T> T* openWindowOf()
{
    T* found = nullptr;
    (void)QTest::qWaitFor([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* w = qobject_cast<T*>(widget); w && w->isVisible()) {
                found = w;
                return true;
            }
        }
        return false;
    });
    return found;
}

void choose(QComboBox* box, const QString& text)
{
    const int row = box->findText(text);
    QVERIFY2(row >= 0, qPrintable(text));
    box->setCurrentIndex(row);
    emit box->activated(row);
}

// The page over the state, in a page host with the window's message bar. The stored settings are
// written first; `load` false leaves the state as before start-up's loading (no git yet).
struct PageFixture
{
    explicit PageFixture(const std::optional<Settings>& stored = std::nullopt, bool load = true)
        : state(scheduler)
    {
        if (stored) {
            scheduler.saveSettings(*stored);
        }
        if (load) {
            state.load();
        }
        host = new PageHost;
        bar = new MessageBar(host);
        view = new SettingsView(ViewContext{state.state(), *host, *bar, clock});
        host->setBase(view);
        host->resize(1000, 760);
        host->show();
        if (!QTest::qWaitForWindowExposed(host)) {
            qFatal("the page did not show");
        }
    }

    ~PageFixture()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) {
                dialog->reject();
            }
        }
        settle();
        delete host;
    }

    // Waits until the page's saves, registrations and tests are over.
    void settle() const
    {
        if (!QTest::qWaitFor([this] { return view->operationsInFlight() == 0; }, 30000)) {
            qFatal("the page's operations did not end");
        }
    }

    Settings stored() { return waitForTask(scheduler.storage.loadSettings()); }
    QByteArray settingsFileText() const
    {
        QFile file(scheduler.dir.filePath(QStringLiteral("settings.json")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void clickSave() const
    {
        QTest::mouseClick(view->saveButton(), Qt::LeftButton);
        settle();
    }

    SchedulerFixture scheduler;
    AppStateFixture state;
    FixedClock clock{QDateTime(QDate(2025, 3, 9), QTime(10, 0))};
    PageHost* host = nullptr;
    MessageBar* bar = nullptr;
    SettingsView* view = nullptr;
};

Settings storedWith(const std::function<void(Settings::Fields&)>& change)
{
    Settings::Fields f;
    change(f);
    return Settings(f);
}

} // namespace

class TestSettingsView : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> configHome_;

    QString autostartFile() const { return configHome_->path() + QStringLiteral("/autostart/tikkaro.desktop"); }

private slots:
    void initTestCase()
    {
        useIsolatedTestEnvironment();
        AppTheme::instance().apply(*qApp, true);
        if (!git_test::available()) {
            SKIP_OR_FAIL_WITHOUT_FIXTURE(QStringLiteral("git is not on the search path"));
        }
    }

    // Start at login writes into the configuration folder: each test has its own.
    void init()
    {
        configHome_ = std::make_unique<QTemporaryDir>();
        QVERIFY(configHome_->isValid());
        qputenv("XDG_CONFIG_HOME", configHome_->path().toUtf8());
    }

    void showsTheStoredRecord()
    {
        PageFixture f(storedWith([](Settings::Fields& s) {
            s.globalSlackWebhookUrl = QStringLiteral("https://hooks.example/s");
            s.globalLineNotifyToken = QStringLiteral("line-secret");
            s.defaultNotifyMethod = NotifyMethod::bothDiscord;
            s.defaultTimeout = 90;
            s.launchAtLogin = false;
            s.theme = Theme::light;
            s.customExecutionPaths = {QStringLiteral("/opt/a"), QStringLiteral("/opt/b")};
            s.gitRemoteUrl = QStringLiteral("git@example.com:o/r.git");
            s.gitSyncEnabled = true;
        }));
        SettingsView* v = f.view;
        QCOMPARE(v->tabBar()->segments().size(), 4);
        QStringList labels;
        for (const SegmentedControl::Segment& segment : v->tabBar()->segments()) {
            labels << segment.label;
        }
        QCOMPARE(labels,
                 (QStringList{QStringLiteral("全般設定"),
                              QStringLiteral("通知設定"),
                              QStringLiteral("プロ設定"),
                              QStringLiteral("AI設定")}));
        QCOMPARE(v->saveButton()->text(), QStringLiteral("設定を保存"));
        QCOMPARE(v->generalTab()->timeoutEdit()->text(), QStringLiteral("90"));
        QCOMPARE(v->generalTab()->themeBox()->currentText(), QStringLiteral("ライトテーマ"));
        QVERIFY(v->generalTab()->gitWarning()->isHidden());
        NotificationSettingsTab* n = v->notificationTab();
        QCOMPARE(n->slackEdit()->text(), QStringLiteral("https://hooks.example/s"));
        QCOMPARE(n->lineTokenField()->text(), QStringLiteral("line-secret"));
        // A secret is shown as dots until the eye is pressed.
        QCOMPARE(n->lineTokenField()->lineEdit()->echoMode(), QLineEdit::Password);
        n->lineTokenField()->revealButton()->click();
        QCOMPARE(n->lineTokenField()->lineEdit()->echoMode(), QLineEdit::Normal);
        QCOMPARE(n->defaultNotifyBox()->currentText(), QStringLiteral("システム通知 + Discord"));
        QCOMPARE(n->defaultNotifyBox()->count(), 10);
        ProSettingsTab* p = v->proTab();
        QCOMPARE(p->pathsEdit()->toPlainText(), QStringLiteral("/opt/a\n/opt/b"));
        QVERIFY(!p->launchAtLoginSwitch()->isChecked());
        QVERIFY(p->gitSyncSwitch()->isChecked());
        QCOMPARE(p->remoteEdit()->text(), QStringLiteral("git@example.com:o/r.git"));
        QCOMPARE(p->variables()->emptyLabel()->text(), QStringLiteral("登録されている環境変数はありません。"));
        QVERIFY(!p->variables()->emptyLabel()->isHidden());

        // Tabs keep what was typed while another tab is shown.
        v->showTab(SettingsView::kNotificationTab);
        n->discordEdit()->setText(QStringLiteral("typed"));
        v->showTab(SettingsView::kAiTab);
        v->showTab(SettingsView::kNotificationTab);
        QCOMPARE(n->discordEdit()->text(), QStringLiteral("typed"));
        QCOMPARE(v->currentTab(), SettingsView::kNotificationTab);
        QCOMPARE(accessibilityProblems(v), QStringList());
    }

    // Each change that takes effect at once is stored at once, without a message, together with
    // whatever the text fields hold at that moment; the AI drop-downs wait for a save.
    void immediateSaves_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("theme") << QStringLiteral("theme");
        QTest::newRow("default notification") << QStringLiteral("notify");
        QTest::newRow("prevent sleep") << QStringLiteral("sleep");
        QTest::newRow("catch up on wake") << QStringLiteral("catchUp");
        QTest::newRow("git sync") << QStringLiteral("sync");
        QTest::newRow("delete a variable") << QStringLiteral("deleteVariable");
    }

    void immediateSaves()
    {
        QFETCH(QString, change);
        PageFixture f(storedWith([](Settings::Fields& s) {
            s.encryptedEnv = EnvMap{{QStringLiteral("KEEP"), QStringLiteral("sealed-keep")},
                                    {QStringLiteral("GONE"), QStringLiteral("sealed-gone")}};
        }));
        const QStringList commitsBefore = f.state.commitSubjects();
        f.view->showTab(SettingsView::kProTab);
        f.view->notificationTab()->slackEdit()->setText(QStringLiteral("  https://hooks.example/typed "));
        choose(f.view->aiTab()->providerBox(), QStringLiteral("OpenAI"));
        ProSettingsTab* p = f.view->proTab();
        if (change == QLatin1String("theme")) {
            choose(f.view->generalTab()->themeBox(), QStringLiteral("ライトテーマ"));
        } else if (change == QLatin1String("notify")) {
            choose(f.view->notificationTab()->defaultNotifyBox(), QStringLiteral("通知なし"));
        } else if (change == QLatin1String("sleep")) {
            QTest::mouseClick(p->preventSleepSwitch(), Qt::LeftButton);
        } else if (change == QLatin1String("catchUp")) {
            QTest::mouseClick(p->catchUpSwitch(), Qt::LeftButton);
        } else if (change == QLatin1String("sync")) {
            QTest::mouseClick(p->gitSyncSwitch(), Qt::LeftButton);
        } else {
            QCOMPARE(p->variables()->rows().size(), 2);
            p->variables()->rows()[1].remove->click();
        }
        f.settle();

        const Settings stored = f.stored();
        QCOMPARE(stored.theme(), change == QLatin1String("theme") ? Theme::light : Theme::dark);
        QCOMPARE(stored.defaultNotifyMethod(),
                 change == QLatin1String("notify") ? NotifyMethod::none : NotifyMethod::system);
        QCOMPARE(stored.preventSleep(), change != QLatin1String("sleep"));
        QCOMPARE(stored.executeMissedTasksOnWake(), change != QLatin1String("catchUp"));
        QCOMPARE(stored.gitSyncEnabled(), change == QLatin1String("sync"));
        QCOMPARE(stored.encryptedEnv().keys(),
                 change == QLatin1String("deleteVariable")
                     ? QStringList{QStringLiteral("KEEP")}
                     : (QStringList{QStringLiteral("KEEP"), QStringLiteral("GONE")}));
        QCOMPARE(stored.globalSlackWebhookUrl(), std::optional<QString>(QStringLiteral("https://hooks.example/typed")));
        // Any save takes the provider the drop-down shows.
        QCOMPARE(stored.aiProvider(), QStringLiteral("openai"));
        QCOMPARE(f.state.settings.settings().toJson().dump(), stored.toJson().dump());
        QCOMPARE(f.state.commitSubjects().size(), commitsBefore.size() + 1);
        QVERIFY(!f.bar->isShowing());
    }

    void explicitSave()
    {
        PageFixture f(storedWith([](Settings::Fields& s) {
            s.version = 3;
            s.geminiModel = QStringLiteral("gemini-1.0-pro");
        }));
        SettingsView* v = f.view;
        const QByteArray before = f.settingsFileText();
        v->generalTab()->timeoutEdit()->setText(QStringLiteral(" 42 "));
        v->notificationTab()->slackEdit()->setText(QStringLiteral(" https://hooks.example/s "));
        v->notificationTab()->discordEdit()->setText(QStringLiteral("   "));
        v->notificationTab()->lineTokenField()->setText(QStringLiteral("line-plain-token"));
        v->notificationTab()->webhookEdit()->setText(QStringLiteral("https://example.com/hook"));
        v->proTab()->pathsEdit()->setPlainText(QStringLiteral("  /usr/local/bin \n\n/opt/tools\n"));
        v->proTab()->remoteEdit()->setText(QStringLiteral(" git@example.com:o/r.git "));
        const AiSettingsTab::ProviderFields* claude = v->aiTab()->fieldsOf(QStringLiteral("claude"));
        choose(v->aiTab()->providerBox(), QStringLiteral("Claude (Anthropic)"));
        claude->key->setText(QStringLiteral(" claude-plain-key "));
        choose(claude->model, QStringLiteral("Claude Haiku 4.5"));
        // Text fields and the AI drop-downs wait for the save.
        QTest::qWait(50);
        QCOMPARE(f.settingsFileText(), before);

        f.clickSave();
        QCOMPARE(f.bar->currentText(), kSaved);
        QCOMPARE(f.bar->currentBackground(), QColor(0x6E, 0xE7, 0xB7));
        const Settings stored = f.stored();
        QCOMPARE(stored.version(), qint64(3));
        QCOMPARE(stored.defaultTimeout(), qint64(42));
        QCOMPARE(stored.globalSlackWebhookUrl(), std::optional<QString>(QStringLiteral("https://hooks.example/s")));
        QCOMPARE(stored.globalDiscordWebhookUrl(), std::nullopt);
        QCOMPARE(stored.globalLineNotifyToken(), std::optional<QString>(QStringLiteral("line-plain-token")));
        QCOMPARE(stored.globalCustomWebhookUrl(), std::optional<QString>(QStringLiteral("https://example.com/hook")));
        QCOMPARE(stored.customExecutionPaths(),
                 (QStringList{QStringLiteral("/usr/local/bin"), QStringLiteral("/opt/tools")}));
        QCOMPARE(stored.gitRemoteUrl(), std::optional<QString>(QStringLiteral("git@example.com:o/r.git")));
        QCOMPARE(stored.aiProvider(), QStringLiteral("claude"));
        QCOMPARE(stored.claudeApiKey(), std::optional<QString>(QStringLiteral("claude-plain-key")));
        QCOMPARE(stored.claudeModel(), QStringLiteral("claude-haiku-4-5-20251001"));
        // An older model name was shown as the default and is replaced by it now.
        QCOMPARE(stored.geminiModel(), QStringLiteral("gemini-3.5-flash"));
        // Secrets are sealed in the file.
        const QByteArray file = f.settingsFileText();
        QVERIFY(!file.contains("line-plain-token"));
        QVERIFY(!file.contains("claude-plain-key"));
        QCOMPARE(f.state.commitSubjects().value(0), QStringLiteral("Auto-commit: グローバル設定の更新"));

        // A later change of the stored record does not reach what the user is editing.
        Settings::Fields other = stored.fields();
        other.globalSlackWebhookUrl = QStringLiteral("https://elsewhere.example");
        waitForTask(f.state.settings.updateSettings(Settings(other)));
        QCOMPARE(v->notificationTab()->slackEdit()->text(), QStringLiteral(" https://hooks.example/s "));
        QCOMPARE(v->form().slackUrl, QStringLiteral(" https://hooks.example/s "));
    }

    // A field with a problem shows its message, its tab comes to the front and nothing is stored;
    // once mended, the next save stores everything, also what changed in between.
    // New limits go to work when they are saved: the stored logs and the log list lose what is
    // over them at once, the newest log of each task stays, and a bad limit saves nothing.
    void retentionLimitsApplyOnSave()
    {
        PageFixture f(std::nullopt, false);
        const DateTime now = DateTime::now();
        for (int i = 3; i >= 1; --i) {
            ExecutionLog::Fields log;
            log.id = QStringLiteral("log-%1").arg(i);
            log.taskId = QStringLiteral("task-a");
            log.startedAt = now.addSeconds(-3600 * i);
            log.finishedAt = log.startedAt.addMilliseconds(500);
            log.exitCode = 0;
            log.status = ExecutionStatus::success;
            waitForTask(f.scheduler.storage.saveLog(ExecutionLog(std::move(log))));
        }
        f.state.load();
        QCOMPARE(f.state.logs.logs().size(), 3);

        GeneralSettingsTab* general = f.view->generalTab();
        QVERIFY(general->retentionCountEdit()->text().isEmpty());
        general->retentionCountEdit()->setText(QStringLiteral("abc"));
        QTest::mouseClick(f.view->saveButton(), Qt::LeftButton);
        f.settle();
        QCOMPARE(general->retentionCountField()->error(),
                 QStringLiteral("0以上の整数を入力してください (0または空欄で無制限)。"));
        QCOMPARE(f.stored().logRetentionMaxPerTask(), qint64(0));
        QCOMPARE(f.scheduler.storedLogs().size(), 3);

        general->retentionCountEdit()->setText(QStringLiteral("2"));
        general->retentionDaysEdit()->setText(QStringLiteral("0"));
        QTest::mouseClick(f.view->saveButton(), Qt::LeftButton);
        f.settle();
        QCOMPARE(f.stored().logRetentionMaxPerTask(), qint64(2));
        QCOMPARE(f.stored().logRetentionMaxAgeDays(), qint64(0));
        QStringList kept;
        for (const ExecutionLog& log : f.scheduler.storedLogs())
            kept << log.id();
        QCOMPARE(kept, (QStringList{QStringLiteral("log-1"), QStringLiteral("log-2")}));
        QTRY_COMPARE(f.state.logs.logs().size(), 2);
    }

    void validation_data()
    {
        QTest::addColumn<QString>("timeout");
        QTest::addColumn<QString>("remote");
        QTest::addColumn<QString>("timeoutError");
        QTest::addColumn<bool>("remoteRefused");
        QTest::addColumn<int>("tab");
        const QString empty = QStringLiteral("値を入力してください。");
        const QString positive = QStringLiteral("正の整数を入力してください。");
        const QString ssh = QStringLiteral("git@example.com:o/r.git");
        QTest::newRow("empty timeout") << QString() << ssh << empty << false << SettingsView::kGeneralTab;
        QTest::newRow("spaces") << QStringLiteral("   ") << ssh << empty << false << SettingsView::kGeneralTab;
        QTest::newRow("zero") << QStringLiteral("0") << ssh << positive << false << SettingsView::kGeneralTab;
        QTest::newRow("text") << QStringLiteral("ten") << ssh << positive << false << SettingsView::kGeneralTab;
        QTest::newRow("token in address")
            << QStringLiteral("30") << QStringLiteral("https://ghp_secret@github.com/o/r.git") << QString() << true
            << SettingsView::kProTab;
        QTest::newRow("both") << QStringLiteral("-1") << QStringLiteral("https://me:pw@example.com/r.git") << positive
                              << true << SettingsView::kGeneralTab;
    }

    void validation()
    {
        QFETCH(QString, timeout);
        QFETCH(QString, remote);
        QFETCH(QString, timeoutError);
        QFETCH(bool, remoteRefused);
        QFETCH(int, tab);
        PageFixture f;
        SettingsView* v = f.view;
        const QByteArray before = f.settingsFileText();
        v->showTab(SettingsView::kAiTab);
        v->generalTab()->timeoutEdit()->setText(timeout);
        v->proTab()->remoteEdit()->setText(remote);
        f.clickSave();
        QCOMPARE(v->generalTab()->timeoutField()->error(), timeoutError);
        QCOMPARE(v->proTab()->remoteField()->hasError(), remoteRefused);
        QCOMPARE(v->currentTab(), tab);
        QVERIFY(!f.bar->isShowing());
        // A switch's save is refused as well, and its value waits on screen for the next save.
        v->showTab(SettingsView::kProTab);
        QTest::mouseClick(v->proTab()->preventSleepSwitch(), Qt::LeftButton);
        f.settle();
        QCOMPARE(f.settingsFileText(), before);

        v->generalTab()->timeoutEdit()->setText(QStringLiteral("30"));
        v->proTab()->remoteEdit()->setText(QStringLiteral("git@example.com:o/r.git"));
        f.clickSave();
        QVERIFY(!v->generalTab()->timeoutField()->hasError());
        QVERIFY(!v->proTab()->remoteField()->hasError());
        QCOMPARE(f.bar->currentText(), kSaved);
        QCOMPARE(f.stored().defaultTimeout(), qint64(30));
        QCOMPARE(f.stored().preventSleep(), false);
    }

    void variables()
    {
        PageFixture f(storedWith([](Settings::Fields& s) {
            s.encryptedEnv = EnvMap{{QStringLiteral("API_TOKEN"), QStringLiteral("sealed")}};
        }));
        EnvVarsSection* section = f.view->proTab()->variables();
        QCOMPARE(section->rows().size(), 1);
        QCOMPARE(section->rows()[0].value->text(), QStringLiteral("********"));

        // Cancelled: nothing changes.
        QCoro::Task<> cancelled = f.view->showAddEnvDialog();
        EnvVarDialog* dialog = openWindowOf<EnvVarDialog>();
        QVERIFY(dialog);
        QCOMPARE(dialog->nameField()->label()->text(), QStringLiteral("変数名 (例: DB_PASSWORD)"));
        dialog->cancelButton()->click();
        waitForTask(std::move(cancelled));
        f.settle();
        QCOMPARE(section->rows().size(), 1);
        QCOMPARE(f.stored().encryptedEnv().keys(), QStringList{QStringLiteral("API_TOKEN")});

        QCoro::Task<> added = f.view->showAddEnvDialog();
        dialog = openWindowOf<EnvVarDialog>();
        QVERIFY(dialog);
        dialog->nameEdit()->setText(QStringLiteral("1BAD"));
        dialog->valueEdit()->setText(QStringLiteral("x"));
        dialog->addButton()->click();
        QCOMPARE(dialog->nameField()->error(), QStringLiteral("変数名は英数字とアンダースコアのみ使用できます。"));
        // Windows environments ignore case: "api_token" would overwrite "API_TOKEN" there.
        dialog->nameEdit()->setText(QStringLiteral("api_token"));
        dialog->addButton()->click();
        QCOMPARE(dialog->nameField()->error(), QStringLiteral("この変数名は既に存在します。"));
        dialog->nameEdit()->setText(QStringLiteral("  DB_PASSWORD "));
        dialog->valueEdit()->setText(QStringLiteral(" s3cret value "));
        dialog->addButton()->click();
        waitForTask(std::move(added));
        f.settle();

        const Settings stored = f.stored();
        QCOMPARE(stored.encryptedEnv().keys(),
                 (QStringList{QStringLiteral("API_TOKEN"), QStringLiteral("DB_PASSWORD")}));
        QCOMPARE(f.scheduler.cipher.decrypt(*stored.encryptedEnv().value(QStringLiteral("DB_PASSWORD"))),
                 QStringLiteral(" s3cret value "));
        QVERIFY(!f.settingsFileText().contains("s3cret"));
        QCOMPARE(section->rows().size(), 2);
        QVERIFY(!f.bar->isShowing());

        section->rows()[0].remove->click();
        f.settle();
        QCOMPARE(f.stored().encryptedEnv().keys(), QStringList{QStringLiteral("DB_PASSWORD")});
    }

    void gitConnectionTest()
    {
        PageFixture f;
        f.view->showTab(SettingsView::kProTab);
        const QString bare = f.scheduler.dir.filePath(QStringLiteral("remote.git"));
        QCOMPARE(
            git_test::run(f.scheduler.dir.path(), {QStringLiteral("init"), QStringLiteral("--bare"), bare}).exitCode,
            0);
        ProSettingsTab* p = f.view->proTab();
        const QByteArray before = f.settingsFileText();

        // Nothing to test.
        p->remoteEdit()->setText(QStringLiteral("   "));
        QTest::mouseClick(p->testButton(), Qt::LeftButton);
        f.settle();
        QCOMPARE(f.bar->currentText(),
                 QStringLiteral("接続テストを行うには、リモートリポジトリURLを入力してください。"));
        QCOMPARE(f.bar->currentKind(), MessageBar::Kind::error);
        f.bar->closeButton()->click();

        // An address with a token is not even tried.
        p->remoteEdit()->setText(QStringLiteral("https://user:token@127.0.0.1:9/r.git"));
        QTest::mouseClick(p->testButton(), Qt::LeftButton);
        f.settle();
        QVERIFY(p->remoteField()->hasError());
        QVERIFY(!f.bar->isShowing());

        p->remoteEdit()->setText(QStringLiteral("  ") + bare + QStringLiteral(" "));
        QTest::mouseClick(p->testButton(), Qt::LeftButton);
        // Running: the button takes no second click and spins in place of its icon.
        QVERIFY(!p->testButton()->isEnabled());
        QVERIFY(p->testSpinner()->isVisible());
        QVERIFY(p->testButton()->grab().toImage().save(
            QDir(outputFolder()).filePath(QStringLiteral("settings_testing_button.png"))));
        f.settle();
        QVERIFY(p->testButton()->isEnabled());
        QVERIFY(!p->testSpinner()->isVisible());
        QCOMPARE(f.bar->currentText(), QStringLiteral("リモートリポジトリとの接続テストに成功しました！"));
        QCOMPARE(f.bar->currentBackground(), QColor(0x10, 0xB9, 0x81));
        f.bar->closeButton()->click();

        p->remoteEdit()->setText(f.scheduler.dir.filePath(QStringLiteral("missing.git")));
        QTest::mouseClick(p->testButton(), Qt::LeftButton);
        f.settle();
        QCOMPARE(f.bar->currentText(), QStringLiteral("リモートリポジトリへの接続テストに失敗しました。"));
        QCOMPARE(f.bar->currentKind(), MessageBar::Kind::error);
        // A test never saves.
        QCOMPARE(f.settingsFileText(), before);
    }

    // The switch registers the program in the real XDG autostart folder and removes it again; the
    // value stored follows.
    void startAtLogin()
    {
        PageFixture f(storedWith([](Settings::Fields& s) { s.launchAtLogin = false; }));
        f.view->showTab(SettingsView::kProTab);
        ToggleSwitch* toggle = f.view->proTab()->launchAtLoginSwitch();
        QVERIFY(!QFileInfo::exists(autostartFile()));
        QTest::mouseClick(toggle, Qt::LeftButton);
        f.settle();
        QVERIFY(toggle->isChecked());
        QVERIFY(QFileInfo::exists(autostartFile()));
        QCOMPARE(f.stored().launchAtLogin(), true);

        QTest::mouseClick(toggle, Qt::LeftButton);
        f.settle();
        QVERIFY(!toggle->isChecked());
        QVERIFY(!QFileInfo::exists(autostartFile()));
        QCOMPARE(f.stored().launchAtLogin(), false);
        QVERIFY(!f.bar->isShowing());
    }

    // A registration that fails puts the switch back, says why, and the value in effect is saved
    // (with the rest of the form).
    void failedRegistration()
    {
        PageFixture f(storedWith([](Settings::Fields& s) { s.launchAtLogin = false; }));
        // A file where the autostart folder should be: the entry cannot be written.
        QFile blocker(configHome_->path() + QStringLiteral("/autostart"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        f.view->notificationTab()->slackEdit()->setText(QStringLiteral("https://hooks.example/s"));
        f.view->showTab(SettingsView::kProTab);
        ToggleSwitch* toggle = f.view->proTab()->launchAtLoginSwitch();
        QTest::mouseClick(toggle, Qt::LeftButton);
        f.settle();
        QVERIFY(!toggle->isChecked());
        QVERIFY(toggle->isEnabled());
        QVERIFY2(f.bar->currentText().startsWith(QStringLiteral("自動起動の設定登録に失敗しました: Exception: ")),
                 qPrintable(f.bar->currentText()));
        QCOMPARE(f.bar->currentKind(), MessageBar::Kind::error);
        const Settings stored = f.stored();
        QCOMPARE(stored.launchAtLogin(), false);
        QCOMPARE(stored.globalSlackWebhookUrl(), std::optional<QString>(QStringLiteral("https://hooks.example/s")));
    }

    void invalidFormBlocksRegistration()
    {
        PageFixture f(storedWith([](Settings::Fields& s) { s.launchAtLogin = false; }));
        const QByteArray before = f.settingsFileText();
        f.view->showTab(SettingsView::kProTab);
        f.view->generalTab()->timeoutEdit()->setText(QStringLiteral("soon"));
        ToggleSwitch* toggle = f.view->proTab()->launchAtLoginSwitch();
        QTest::mouseClick(toggle, Qt::LeftButton);
        f.settle();
        QVERIFY(!toggle->isChecked());
        QVERIFY(!QFileInfo::exists(autostartFile()));
        QCOMPARE(f.view->generalTab()->timeoutField()->error(), QStringLiteral("正の整数を入力してください。"));
        QCOMPARE(f.view->currentTab(), SettingsView::kGeneralTab);
        QCOMPARE(f.settingsFileText(), before);
    }

    // The storage refuses the record: the error is shown, the success message is not.
    void failedSave()
    {
        PageFixture f;
        const QString file = f.scheduler.dir.filePath(QStringLiteral("settings.json"));
        QVERIFY(QFile::remove(file));
        QVERIFY(QDir().mkdir(file));
        f.view->notificationTab()->slackEdit()->setText(QStringLiteral("https://hooks.example/s"));
        f.clickSave();
        QVERIFY2(f.bar->currentText().startsWith(QStringLiteral("設定の保存に失敗しました: Exception: ")),
                 qPrintable(f.bar->currentText()));
        QCOMPARE(f.bar->currentKind(), MessageBar::Kind::error);
        QCOMPARE(f.bar->pendingCount(), 0);
    }

    // Only the chosen provider's key and model show; keys are hidden until their eye is pressed,
    // and each field keeps its text and eye state while another provider is chosen.
    void aiProviders()
    {
        PageFixture f(storedWith([](Settings::Fields& s) {
            s.aiProvider = QStringLiteral("gemini");
            s.geminiApiKey = QStringLiteral("gemini-key");
            s.openaiModel = QStringLiteral("gpt-4.1");
        }));
        AiSettingsTab* ai = f.view->aiTab();
        f.view->showTab(SettingsView::kAiTab);
        const auto visibleProviders = [ai] {
            QStringList shown;
            for (const AiSettingsTab::ProviderFields& fields : ai->providers()) {
                if (fields.block->isVisible()) {
                    shown << fields.provider;
                }
            }
            return shown;
        };
        QCOMPARE(visibleProviders(), QStringList{QStringLiteral("gemini")});
        const AiSettingsTab::ProviderFields* gemini = ai->fieldsOf(QStringLiteral("gemini"));
        const AiSettingsTab::ProviderFields* openai = ai->fieldsOf(QStringLiteral("openai"));
        QCOMPARE(gemini->keyField->label()->text(), QStringLiteral("Gemini APIキー"));
        QCOMPARE(gemini->key->text(), QStringLiteral("gemini-key"));
        QCOMPARE(gemini->key->lineEdit()->echoMode(), QLineEdit::Password);
        QTest::mouseClick(gemini->key->revealButton(), Qt::LeftButton);
        QCOMPARE(gemini->key->lineEdit()->echoMode(), QLineEdit::Normal);

        choose(ai->providerBox(), QStringLiteral("OpenAI"));
        QCOMPARE(visibleProviders(), QStringList{QStringLiteral("openai")});
        QCOMPARE(openai->key->lineEdit()->placeholderText(),
                 QStringLiteral("OpenAIで取得したAPIキー（sk-...）を入力してください"));
        QCOMPARE(openai->key->lineEdit()->echoMode(), QLineEdit::Password);
        QCOMPARE(openai->model->currentText(), QStringLiteral("gpt-5"));
        QCOMPARE(openai->model->count(), 3);
        choose(ai->providerBox(), QStringLiteral("Gemini (Google)"));
        QCOMPARE(gemini->key->lineEdit()->echoMode(), QLineEdit::Normal);
        QCOMPARE(gemini->key->text(), QStringLiteral("gemini-key"));

        // Typing into a key marks it as the user's: a stored key that could not be opened gives way.
        QVERIFY(f.view->form().editedSecrets.isEmpty());
        QTest::keyClicks(gemini->key->lineEdit(), QStringLiteral("-2"));
        QVERIFY(f.view->form().editedSecrets.contains(QStringLiteral("geminiApiKey")));
        QTest::mouseClick(f.view->saveButton(), Qt::LeftButton);
        f.settle();
        QCOMPARE(f.stored().geminiApiKey(), std::optional<QString>(QStringLiteral("gemini-key-2")));
        QCOMPARE(f.stored().openaiModel(), QStringLiteral("gpt-5"));
    }

    // Keys stored under another installation's key cannot be opened here: they are written back as
    // stored until the user types into their field, then the field's text (set or empty) wins.
    void unreadableKeysGiveWayToTyping()
    {
        const SecretCipher foreign(QByteArray(32, 'f'));
        const QString foreignGemini = foreign.encrypt(QStringLiteral("foreign-gemini"));
        const QString foreignOpenai = foreign.encrypt(QStringLiteral("foreign-openai"));
        PageFixture f(storedWith([&](Settings::Fields& s) {
            s.unreadableSecrets = {{QStringLiteral("geminiApiKey"), foreignGemini},
                                   {QStringLiteral("openaiApiKey"), foreignOpenai}};
        }));
        QCOMPARE(f.state.settings.settings().unreadableSecrets().size(), 2);
        f.view->showTab(SettingsView::kAiTab);
        f.clickSave();
        QVERIFY(f.settingsFileText().contains(foreignGemini.toUtf8()));
        QVERIFY(f.settingsFileText().contains(foreignOpenai.toUtf8()));

        AiSettingsTab* ai = f.view->aiTab();
        QTest::keyClicks(ai->fieldsOf(QStringLiteral("gemini"))->key->lineEdit(), QStringLiteral("mine"));
        choose(ai->providerBox(), QStringLiteral("OpenAI"));
        QLineEdit* openaiKey = ai->fieldsOf(QStringLiteral("openai"))->key->lineEdit();
        QTest::keyClicks(openaiKey, QStringLiteral("x"));
        QTest::keyClick(openaiKey, Qt::Key_Backspace);
        f.clickSave();
        const QByteArray file = f.settingsFileText();
        QVERIFY(!file.contains(foreignGemini.toUtf8()));
        QVERIFY(!file.contains(foreignOpenai.toUtf8()));
        const Settings stored = f.stored();
        QCOMPARE(stored.geminiApiKey(), std::optional<QString>(QStringLiteral("mine")));
        QCOMPARE(stored.openaiApiKey(), std::nullopt);
        QVERIFY(stored.unreadableSecrets().isEmpty());
    }

    // A provider this version does not know shows no key field and is kept as it is.
    void unknownProvider()
    {
        PageFixture f(storedWith([](Settings::Fields& s) { s.aiProvider = QStringLiteral("mistral"); }));
        AiSettingsTab* ai = f.view->aiTab();
        f.view->showTab(SettingsView::kAiTab);
        QCOMPARE(ai->providerBox()->currentIndex(), -1);
        for (const AiSettingsTab::ProviderFields& fields : ai->providers()) {
            QVERIFY2(!fields.block->isVisible(), qPrintable(fields.provider));
        }
        f.clickSave();
        QCOMPARE(f.stored().aiProvider(), QStringLiteral("mistral"));
    }

    // Before start-up has looked for git the page warns that history is off; once git is found the
    // warning goes.
    void gitWarningFollowsAvailability()
    {
        PageFixture f(std::nullopt, false);
        QLabel* warning = f.view->generalTab()->gitWarningText();
        QVERIFY(f.view->generalTab()->gitWarning()->isVisible());
        QVERIFY(warning->text().startsWith(QStringLiteral("Gitコマンドが見つからないため")));
        grabInBothThemes(f.host, QStringLiteral("general_without_git"));
        f.state.load();
        QVERIFY(f.state.history.isAvailable());
        QVERIFY(!f.view->generalTab()->gitWarning()->isVisible());
    }

    // The page in the window as the program builds it: the third page, the theme drop-down restyles
    // the window. PNGs of every tab in both themes.
    void inTheWindow()
    {
        SchedulerFixture scheduler;
        AppStateFixture state(scheduler);
        scheduler.saveSettings(storedWith([](Settings::Fields& s) {
            s.globalSlackWebhookUrl = QStringLiteral("https://hooks.slack.com/services/T0/B0/abc");
            s.globalLineNotifyToken = QStringLiteral("line-token");
            s.customExecutionPaths = {QStringLiteral("/usr/local/bin"), QStringLiteral("/opt/tools/bin")};
            s.encryptedEnv = EnvMap{{QStringLiteral("DB_PASSWORD"), QStringLiteral("sealed")},
                                    {QStringLiteral("A_RATHER_LONG_VARIABLE_NAME_FOR_THE_ELLIPSIS_CHECK_0123456789"),
                                     QStringLiteral("sealed")}};
            s.gitRemoteUrl = QStringLiteral("git@github.com:owner/tasks.git");
            s.geminiApiKey = QStringLiteral("gemini-key");
        }));
        state.load();
        AppUpdateService::Options options = AppUpdateService::optionsFromEnvironment();
        options.baseUrl = QStringLiteral("http://127.0.0.1:9");
        options.temporaryDir = scheduler.dir.filePath(QStringLiteral("tmp"));
        AppUpdateService updateService(options);
        AppUpdateProvider updates(updateService);
        auto* window = new MainWindow;
        WindowManager::instance().prepare(window, WindowManager::Options{});
        MyApp app(scheduler.storage, state.state(), updates);
        app.mount(*window);
        window->resize(1150, 768);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        app.mainLayout()->setSelectedIndex(2);
        auto* view = qobject_cast<SettingsView*>(app.mainLayout()->currentPage());
        QVERIFY(view);

        QVERIFY(AppTheme::instance().isDark());
        choose(view->generalTab()->themeBox(), QStringLiteral("ライトテーマ"));
        QTRY_VERIFY(!AppTheme::instance().isDark());
        QTRY_COMPARE(view->operationsInFlight(), 0);
        QCOMPARE(waitForTask(scheduler.storage.loadSettings()).theme(), Theme::light);

        const QStringList names{
            QStringLiteral("general"), QStringLiteral("notifications"), QStringLiteral("pro"), QStringLiteral("ai")};
        for (const bool dark : {true, false}) {
            AppTheme::instance().apply(*qApp, dark);
            for (int tab = 0; tab < names.size(); ++tab) {
                view->showTab(tab);
                QTest::qWait(300);
                const QImage image = window->grab().toImage();
                const QString file = QStringLiteral("settings_%1_%2.png")
                                         .arg(names[tab], dark ? QStringLiteral("dark") : QStringLiteral("light"));
                QVERIFY(image.save(QDir(outputFolder()).filePath(file)));
            }
            // The end of the longest tab: the git remote settings.
            view->showTab(SettingsView::kProTab);
            view->proTab()->testButton()->setFocus();
            QScrollArea* scroll = nullptr;
            for (QWidget* parent = view->proTab(); parent && !scroll; parent = parent->parentWidget()) {
                scroll = qobject_cast<QScrollArea*>(parent);
            }
            QVERIFY(scroll);
            scroll->ensureWidgetVisible(view->proTab()->testButton());
            QTest::qWait(100);
            const QString file =
                QStringLiteral("settings_pro_end_%1.png").arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
            QVERIFY(window->grab().toImage().save(QDir(outputFolder()).filePath(file)));
        }
        delete window;
        AppTheme::instance().apply(*qApp, true);
    }
};

QTEST_MAIN(TestSettingsView)
#include "test_settings_view.moc"
