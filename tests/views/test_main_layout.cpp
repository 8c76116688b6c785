// The main window as the user sees it: title bar, sidebar navigation with the update badge and
// version footer, pages kept alive, window events, the message bar over the pages, the theme from
// the settings, what assistive technology and the keyboard alone can reach, with a PNG of the
// window in both themes for a person to look at.

#include "providers/app_update_provider.h"
#include "providers/settings_provider.h"
#include "providers/task_provider.h"
#include "services/update/app_update_service.h"
#include "shell/main_window.h"
#include "shell/window_manager.h"
#include "views/components/hover_button.h"
#include "views/components/message_bar.h"
#include "views/components/page_host.h"
#include "views/components/segmented_control.h"
#include "views/history/task_history_dialog.h"
#include "views/history/task_history_list.h"
#include "views/main_layout.h"
#include "views/my_app.h"
#include "views/navigation_entry.h"
#include "views/tasks/task_card_geometry.h"
#include "views/tasks/task_card_list.h"
#include "views/tasks/task_list_view.h"
#include "views/theme/app_theme.h"
#include "views/theme/color_scheme.h"
#include "views/title_bar.h"
#include "views/version_footer.h"
#include "views/view_context.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

#include "support/accessibility_audit.h"
#include "support/app_state_fixture.h"
#include "support/isolated_environment.h"
#include "support/recording_http_server.h"
#include "support/wait_for_task.h"

namespace {

// The services the window needs, over a temporary data directory and a local update server.
struct Program
{
    explicit Program(const QString& serverUrl)
        : state(scheduler)
    {
        AppUpdateService::Options options = AppUpdateService::optionsFromEnvironment();
        options.baseUrl = serverUrl;
        options.temporaryDir = scheduler.dir.filePath(QStringLiteral("tmp"));
        updateService = std::make_unique<AppUpdateService>(options);
        updates = std::make_unique<AppUpdateProvider>(*updateService);
    }

    SchedulerFixture scheduler;
    AppStateFixture state;
    std::unique_ptr<AppUpdateService> updateService;
    std::unique_ptr<AppUpdateProvider> updates;
};

// The theme as a settings file would hold it: any text, read into the record.
void setTheme(SettingsProvider& settings, const QString& theme)
{
    Json json = settings.settings().toJson();
    json["theme"] = json::fromString(theme);
    waitForTask(settings.updateSettings(Settings::fromJson(json)));
}

} // namespace

class TestMainLayout : public QObject
{
    Q_OBJECT

private:
    RecordingHttpServer server_;
    std::unique_ptr<Program> program_;
    std::unique_ptr<MyApp> app_;
    MainWindow* window_ = nullptr;

    MainLayout& layout() { return *app_->mainLayout(); }

    // Pictures of the old look still fading out over the window.
    qsizetype crossFades() const { return window_->findChildren<QLabel*>(QStringLiteral("ThemeCrossFade")).size(); }

    void answerVersion(const QByteArray& version)
    {
        RecordingHttpServer::Reply reply;
        reply.contentType = "application/json";
        reply.body = QByteArray("{\"latest_version_number\":0,\"latest_version_text\":\"") + version + "\"}";
        server_.setReply(QStringLiteral("/functions/v1/get-latest-version"), reply);
    }

private slots:
    void initTestCase()
    {
        useIsolatedTestEnvironment();
        QVERIFY(server_.start());
        answerVersion("1.2.1");
        program_ = std::make_unique<Program>(server_.url());
        program_->state.load();

        window_ = new MainWindow;
        WindowManager::instance().prepare(window_, WindowManager::Options{});
        WindowManager::instance().setPreventClose(true);
        // As with the tray icon on screen: closing hides the window.
        WindowManager::instance().setTrayAvailable(true);
        app_ = std::make_unique<MyApp>(program_->scheduler.storage, program_->state.state(), *program_->updates);
        app_->mount(*window_);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_));
        QTRY_COMPARE(program_->updates->currentVersion(), QStringLiteral("1.2.1"));
    }

    void cleanupTestCase()
    {
        delete window_;
        app_.reset();
        program_.reset();
    }

    void init()
    {
        WindowManager::instance().bringToFront();
        QApplication::setActiveWindow(window_);
        layout().setSelectedIndex(0);
    }

    // The widget that has the keyboard focus after a key press on the one that had it.
    QWidget* press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused ? focused : window_, key, modifiers);
        return QApplication::focusWidget();
    }

    void windowContentIsThePageHostOverTheMainLayout()
    {
        QCOMPARE(window_->content(), app_->pageHost());
        QCOMPARE(app_->pageHost()->base(), app_->mainLayout());
        QCOMPARE(app_->pageHost()->depth(), 0);
        QVERIFY(app_->mainLayout()->isVisible());
        // The title bar's window buttons are named for screen readers.
        QCOMPARE(layout().titleBar()->minimizeButton()->accessibleName(), QStringLiteral("最小化"));
        QCOMPARE(layout().titleBar()->maximizeButton()->accessibleName(), QStringLiteral("最大化"));
        QCOMPARE(layout().titleBar()->closeButton()->accessibleName(), QStringLiteral("閉じる"));
    }

    void sidebarHasTheFourPagesAndHighlightsTheSelectedOne()
    {
        QStringList labels;
        for (int i = 0; i < MainLayout::kPageCount; ++i)
            labels.append(layout().navigationEntry(i)->label());
        QCOMPARE(labels,
                 (QStringList{QStringLiteral("タスク一覧"),
                              QStringLiteral("実行履歴ログ"),
                              QStringLiteral("環境設定"),
                              QStringLiteral("アプリ更新")}));
        QCOMPARE(layout().navigationEntry(0)->parentWidget()->width(), 180);
        QCOMPARE(layout().titleBar()->height(), 40);

        QWidget* const taskPage = layout().page(0);
        QTest::mouseClick(layout().navigationEntry(2), Qt::LeftButton);
        QCOMPARE(layout().selectedIndex(), 2);
        QCOMPARE(layout().currentPage(), layout().page(2));
        for (int i = 0; i < MainLayout::kPageCount; ++i)
            QCOMPARE(layout().navigationEntry(i)->isSelected(), i == 2);

        // Switching back shows the very same page object: nothing was rebuilt.
        QTest::mouseClick(layout().navigationEntry(0), Qt::LeftButton);
        QCOMPARE(layout().currentPage(), taskPage);
    }

    void updateBadgeAndVersionFooterFollowTheUpdateState()
    {
        QCOMPARE(layout().versionFooter()->text(), QStringLiteral("v1.2.1"));
        QVERIFY(!layout().navigationEntry(3)->hasBadge());
        QVERIFY(!layout().versionFooter()->hasBadge());

        answerVersion("1.3.0");
        waitForTask(program_->updates->checkForUpdates(false));
        QVERIFY(layout().navigationEntry(3)->hasBadge());
        QVERIFY(layout().versionFooter()->hasBadge());

        QTest::mouseClick(layout().versionFooter(), Qt::LeftButton);
        QCOMPARE(layout().selectedIndex(), 3);

        answerVersion(" 1.2.1 ");
        waitForTask(program_->updates->checkForUpdates(false));
        QVERIFY(!layout().navigationEntry(3)->hasBadge());
        QVERIFY(!layout().versionFooter()->hasBadge());
    }

    void maximizeButtonFollowsTheWindowsState()
    {
        TitleBar* bar = layout().titleBar();
        QCOMPARE(bar->maximizeButton()->iconName(), QStringLiteral("crop_square"));
        QCOMPARE(bar->maximizeButton()->accessibleName(), QStringLiteral("最大化"));
        QTest::mouseDClick(bar, Qt::LeftButton, {}, QPoint(300, 20));
        QTRY_VERIFY(layout().isMaximizedFlag());
        QCOMPARE(bar->maximizeButton()->iconName(), QStringLiteral("filter_none"));
        // Its name says what a press does now.
        QCOMPARE(bar->maximizeButton()->accessibleName(), QStringLiteral("元に戻す"));
        QCOMPARE(bar->maximizeButton()->toolTip(), QStringLiteral("元に戻す"));

        QTest::mouseClick(bar->maximizeButton(), Qt::LeftButton);
        QTRY_VERIFY(!layout().isMaximizedFlag());
        QCOMPARE(bar->maximizeButton()->iconName(), QStringLiteral("crop_square"));
        QCOMPARE(bar->maximizeButton()->accessibleName(), QStringLiteral("最大化"));
    }

    void pagesAreHandedTheWindowsContext()
    {
        ViewContext* context = app_->context();
        QVERIFY(context);
        QCOMPARE(&layout().context(), context);
        QCOMPARE(&context->messages, app_->messageBar());
        QCOMPARE(&context->state.tasks, &program_->state.state().tasks);
        QCOMPARE(&context->state.settings, &program_->state.state().settings);
        // The screens' "now" is the time of the moment.
        const QDateTime before = QDateTime::currentDateTime();
        QVERIFY(context->clock.now() >= before);
    }

    void messageBarLiesOverThePagesAtTheBottomCentre()
    {
        MessageBar* bar = app_->messageBar();
        QCOMPARE(bar->host(), window_->content());
        MessageBar::Message message;
        message.text = QStringLiteral("タスクを削除しました");
        bar->show(message);
        QVERIFY(bar->isVisible());
        for (const QSize size : {QSize(1150, 768), QSize(1100, 600)}) {
            window_->resize(size);
            QTRY_COMPARE(window_->content()->size(), size);
            const QRect where = bar->geometry();
            QCOMPARE(where.bottom() + 1, size.height() - MessageBar::kBottomMargin);
            QVERIFY(qAbs(where.center().x() - size.width() / 2) <= 1);
            // Over whatever page is shown: a click there reaches the bar, not the page.
            for (int index = 0; index < MainLayout::kPageCount; ++index) {
                layout().setSelectedIndex(index);
                QWidget* hit = window_->childAt(window_->content()->mapTo(window_, where.center()));
                QVERIFY(hit == bar || bar->isAncestorOf(hit));
            }
        }
        window_->resize(1150, 768);
        QTest::mouseClick(bar->closeButton(), Qt::LeftButton);
        QVERIFY(!bar->isVisible());
    }

    void everyControlIsNamedForAssistiveTechnology()
    {
        // With a message and its action on screen, so the bar's buttons are read as well.
        MessageBar::Message message;
        message.text = QStringLiteral("ログをエクスポートしました: /tmp/logs.csv");
        message.actionLabel = QStringLiteral("フォルダを開く");
        message.action = [] {
        };
        app_->messageBar()->show(message);
        for (int index = 0; index < MainLayout::kPageCount; ++index) {
            layout().setSelectedIndex(index);
            QCOMPARE(accessibilityProblems(window_), QStringList());
        }
        QTest::mouseClick(app_->messageBar()->closeButton(), Qt::LeftButton);

        TitleBar* bar = layout().titleBar();
        QCOMPARE(bar->minimizeButton()->accessibleName(), QStringLiteral("最小化"));
        QCOMPARE(bar->closeButton()->accessibleName(), QStringLiteral("閉じる"));
        QCOMPARE(bar->closeButton()->toolTip(), QStringLiteral("閉じる"));
        layout().setSelectedIndex(1);
        for (int index = 0; index < MainLayout::kPageCount; ++index) {
            QAccessibleInterface* entry = QAccessible::queryAccessibleInterface(layout().navigationEntry(index));
            QCOMPARE(entry->role(), QAccessible::RadioButton);
            QCOMPARE(entry->text(QAccessible::Name), layout().navigationEntry(index)->label());
            QCOMPARE(bool(entry->state().checked), index == 1);
        }
        QAccessibleInterface* footer = QAccessible::queryAccessibleInterface(layout().versionFooter());
        QCOMPARE(footer->role(), QAccessible::Button);
        QCOMPARE(footer->text(QAccessible::Name), QStringLiteral("v1.2.1"));
    }

    void keyboardAloneWalksTheTitleBarAndTheSidebar()
    {
        TitleBar* bar = layout().titleBar();
        auto entry = [this](int index) -> QWidget* {
            return layout().navigationEntry(index);
        };

        // The window opened with the focus on the selected entry, not on a window button.
        QCOMPARE(window_->focusWidget(), entry(0));

        // Reading order: the window buttons left to right, then the sidebar as one stop (the
        // selected entry), then the footer, then the page.
        bar->minimizeButton()->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), bar->minimizeButton());
        QCOMPARE(press(Qt::Key_Tab), bar->maximizeButton());
        QCOMPARE(press(Qt::Key_Tab), bar->closeButton());
        QCOMPARE(press(Qt::Key_Tab), entry(0));

        // The arrows move the selection and the focus together, wrapping at the ends.
        QCOMPARE(press(Qt::Key_Down), entry(1));
        QCOMPARE(layout().selectedIndex(), 1);
        QCOMPARE(layout().currentPage(), layout().page(1));
        // A ring in the primary colour shows where the keyboard is (a picture to look at, too).
        const QColor primary = AppTheme::instance().colors().primary;
        QCOMPARE(entry(1)->grab().toImage().pixelColor(1, entry(1)->height() / 2), primary);
        const QString folder = qEnvironmentVariable("TIKKARO_TEST_OUTPUT_DIR", QDir::tempPath());
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(window_->grab().save(QDir(folder).filePath(QStringLiteral("main_window_keyboard_focus.png"))));
        // After a click the ring goes, as on the platform's own controls.
        QTest::mouseClick(entry(1), Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), entry(1));
        QVERIFY(entry(1)->grab().toImage().pixelColor(1, entry(1)->height() / 2) != primary);
        QCOMPARE(press(Qt::Key_End), entry(3));
        QCOMPARE(layout().selectedIndex(), 3);
        QCOMPARE(press(Qt::Key_Down), entry(0));
        QCOMPARE(layout().selectedIndex(), 0);
        QCOMPARE(press(Qt::Key_Up), entry(3));
        QCOMPARE(press(Qt::Key_Home), entry(0));
        QCOMPARE(press(Qt::Key_Right), entry(1));
        QCOMPARE(layout().selectedIndex(), 1);

        // One stop: Tab leaves the sidebar for the footer; Enter there opens the update page.
        QCOMPARE(press(Qt::Key_Tab), layout().versionFooter());
        press(Qt::Key_Return);
        QCOMPARE(layout().selectedIndex(), 3);
        // Back: the sidebar's stop follows the selection.
        QCOMPARE(press(Qt::Key_Backtab), entry(3));

        // Enter and Space activate the focused entry when the selection moved elsewhere.
        layout().setSelectedIndex(0);
        QCOMPARE(QApplication::focusWidget(), entry(3));
        press(Qt::Key_Return);
        QCOMPARE(layout().selectedIndex(), 3);
        layout().setSelectedIndex(2);
        press(Qt::Key_Space);
        QCOMPARE(layout().selectedIndex(), 3);

        // After the footer comes the page shown.
        QCOMPARE(press(Qt::Key_Tab), layout().versionFooter());
        QWidget* inPage = press(Qt::Key_Tab);
        QVERIFY(inPage);
        QVERIFY2(layout().currentPage()->isAncestorOf(inPage), inPage->metaObject()->className());

        // The window buttons answer Enter like a click: close hides the window.
        bar->closeButton()->setFocus(Qt::TabFocusReason);
        press(Qt::Key_Return);
        QTRY_VERIFY(!window_->isVisible());
    }

    void closeButtonHidesTheWindow()
    {
        QTest::mouseClick(layout().titleBar()->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(!window_->isVisible());
        QVERIFY(app_->mainLayout());
    }

    void hoverButtonColours()
    {
        const ColorScheme& colors = AppTheme::instance().colors();
        HoverButton* close = layout().titleBar()->closeButton();
        HoverButton* minimize = layout().titleBar()->minimizeButton();
        QCOMPARE(close->backgroundColor(true), QColor(Qt::red));
        QCOMPARE(close->iconColor(true), QColor(Qt::white));
        QCOMPARE(minimize->backgroundColor(true), AppTheme::withOpacity(colors.onSurface, 0.08));
        QCOMPARE(minimize->backgroundColor(false), QColor(Qt::transparent));
        QCOMPARE(minimize->iconColor(false), AppTheme::withOpacity(colors.onSurface, 0.8));
        QCOMPARE(close->iconColor(false), AppTheme::withOpacity(colors.onSurface, 0.8));
    }

    void themeFollowsTheSettings_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << QStringLiteral("light") << false;
        QTest::newRow("dark") << QStringLiteral("dark") << true;
        QTest::newRow("unknown value is light") << QStringLiteral("sepia") << false;
        QTest::newRow("case matters") << QStringLiteral("Dark") << false;
    }

    void themeFollowsTheSettings()
    {
        QFETCH(QString, theme);
        QFETCH(bool, dark);
        setTheme(program_->state.settings, theme);
        QCOMPARE(AppTheme::instance().isDark(), dark);
        // What the window shows is the scheme of that brightness (pinned on its own below).
        const ColorScheme& scheme = ColorScheme::forBrightness(dark);
        QCOMPARE(QApplication::palette().color(QPalette::Window), scheme.surface);
        QCOMPARE(QApplication::palette().color(QPalette::Base), scheme.surfaceContainer);
        QCOMPARE(QApplication::palette().color(QPalette::WindowText), scheme.onSurface);
        QCOMPARE(QApplication::palette().color(QPalette::Highlight), scheme.primary);
        QVERIFY(qApp->styleSheet().contains(scheme.surface.name()));
        QVERIFY(qApp->styleSheet().contains(scheme.primary.name()));
        QTRY_COMPARE(crossFades(), 0);
        // The task page's right margin.
        QCOMPARE(window_->grab().toImage().pixelColor(1140, 600), scheme.surface);
    }

    void schemeIsTheSeedGeneratedOneWithTheProgramsSurfaces_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QList<QColor>>("colors"); // in the order of the roles below
        // Surfaces: the program's own. The rest: Material 3 generated from the seed #6EE7B7.
        QTest::newRow("dark") << true
                              << QList<QColor>{QColor(0x0E0E10),
                                               QColor(0x1A1A1F),
                                               QColor(0x131317),
                                               QColor(0x0E0E10),
                                               QColor(0x8CD5B4),
                                               QColor(0x003827),
                                               QColor(0xFFB4AB),
                                               QColor(0xDEE4DE),
                                               QColor(0xBFC9C2),
                                               QColor(0x404944)};
        QTest::newRow("light") << false
                               << QList<QColor>{QColor(0xF3F4F6),
                                                QColor(0xFFFFFF),
                                                QColor(0xF9FAFB),
                                                QColor(0x0E0E10),
                                                QColor(0x1D6B4F),
                                                QColor(0xFFFFFF),
                                                QColor(0xBA1A1A),
                                                QColor(0x171D1A),
                                                QColor(0x404944),
                                                QColor(0xBFC9C2)};
    }

    void schemeIsTheSeedGeneratedOneWithTheProgramsSurfaces()
    {
        QFETCH(bool, dark);
        QFETCH(QList<QColor>, colors);
        const ColorScheme& c = ColorScheme::forBrightness(dark);
        QCOMPARE((QList<QColor>{c.surface,
                                c.surfaceContainer,
                                c.surfaceContainerLow,
                                c.surfaceContainerLowest,
                                c.primary,
                                c.onPrimary,
                                c.error,
                                c.onSurface,
                                c.onSurfaceVariant,
                                c.outlineVariant}),
                 colors);
    }

    void themeChangeCrossFadesTheOpenWindow()
    {
        setTheme(program_->state.settings, QStringLiteral("dark"));
        QTRY_COMPARE(crossFades(), 0);

        setTheme(program_->state.settings, QStringLiteral("light"));
        // The new look is in place at once; the old one lies over it and fades out.
        QVERIFY(!AppTheme::instance().isDark());
        QCOMPARE(crossFades(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(crossFades(), 0, 2000);
    }

    // The task card's "履歴を確認" opens the task history dialog over the window.
    void taskCardOpensTheHistoryDialog()
    {
        TaskProvider& tasks = program_->state.tasks;
        const Task task = LoadedAppState::cronTask(QStringLiteral("with-history"));
        waitForTask(tasks.createTask(task));
        QTRY_VERIFY(tasks.hasHistory(task.id()));
        auto* page = layout().findChild<TaskListView*>();
        QVERIFY(page);
        page->statusControl()->setValue(QStringLiteral("all"));
        TaskCardList* list = page->list();
        const QModelIndex index = list->indexOfTask(task.id());
        QVERIFY(index.isValid());
        list->scrollTo(index);
        const TaskCardGeometry g = TaskCardGeometry::compute(list->visualRect(index), TaskCardData::from(index));
        // Run, copy, history, edit, delete.
        QCOMPARE(g.buttons.size(), 5);
        QVERIFY(std::any_of(
            g.buttons.cbegin(), g.buttons.cend(), [](const auto& b) { return b.first == CardPart::history; }));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, g.rectOf(CardPart::history).center().toPoint());

        TaskHistoryDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = window_->findChild<TaskHistoryDialog*>()) && dialog->isVisible());
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("変更履歴: ") + task.name());
        QTRY_COMPARE(dialog->list()->shown(), TaskHistoryList::Shown::list);
        QCOMPARE(dialog->list()->items().size(), 1);
        QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(!window_->findChild<TaskHistoryDialog*>());
        waitForTask(tasks.deleteTask(task.id()));
    }

    void grabsOfBothThemes_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("dark") << QStringLiteral("dark");
        QTest::newRow("light") << QStringLiteral("light");
    }

    void grabsOfBothThemes()
    {
        QFETCH(QString, theme);
        setTheme(program_->state.settings, theme);
        layout().setSelectedIndex(0);
        // The picture shows the new theme only once the cross-fade is over, and no focus ring
        // left by the keyboard tests.
        QTRY_COMPARE(crossFades(), 0);
        if (QWidget* focused = window_->focusWidget())
            focused->clearFocus();
        const QImage image = window_->grab().toImage();
        QCOMPARE(image.size(), QSize(1150, 768));
        // The page area shows the theme's surface colour (in the task page's right margin).
        QCOMPARE(image.pixelColor(1140, 600), AppTheme::instance().colors().surface);

        const QString folder = qEnvironmentVariable("TIKKARO_TEST_OUTPUT_DIR", QDir::tempPath());
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(image.save(QDir(folder).filePath(QStringLiteral("main_window_%1.png").arg(theme))));
    }
};

QTEST_MAIN(TestMainLayout)
#include "test_main_layout.moc"
