// The tray: its menu, the show/hide toggle, the deferred click handling, the two icon looks and
// the error lines when the desktop or the icon files let it down, and the window left reachable
// (taskbar button, minimise on close) whenever the icon is not on screen.

#include "shell/main_window.h"
#include "shell/tray_service_impl.h"
#include "shell/window_manager.h"

#include <QAction>
#include <QApplication>
#include <QCoroTask>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include "support/diagnostics_capture.h"
#include "support/isolated_environment.h"
#include "support/wait_for_task.h"

// Qt Test runs the test functions in the order they stand here, and all of them share one window
// and the two singletons. init() puts only the window back, so a test that changes the asset
// folder or opens the menu has to undo that itself.
class TestTrayService : public QObject
{
    Q_OBJECT

private:
    MainWindow* window_ = nullptr;
    // Never reset, so a test compares it with the value it had before.
    int exitRequests_ = 0;

    TrayServiceImpl& tray() { return TrayServiceImpl::instance(); }

private slots:
    void initTestCase()
    {
        // Comes before the window is built and the singletons are first used here, so that they
        // start out in the test environment.
        useIsolatedTestEnvironment();
        window_ = new MainWindow;
        WindowManager::instance().prepare(window_, WindowManager::Options{});
        tray().setAssetFolder(qEnvironmentVariable("TIKKARO_SOURCE_DIR") + QStringLiteral("/assets"));
        // Counting stands in for ending the program, so the exit entry can be triggered without
        // taking the test process down.
        tray().setExitAction([this] { ++exitRequests_; });

        {
            // Icon and menu exist from here on (the reports are looked at below).
            DiagnosticsCapture capture;
            waitForTask(tray().initTray());
        }
        // From here on window_->close() returns false and the request arrives as closeRequested.
        // With no icon in a tray, hideToTray() minimises the window instead of hiding it, which
        // failedInitLeavesTheWindowReachable() checks.
        WindowManager::instance().setPreventClose(true);
        // What the main layout does with a close request.
        connect(&WindowManager::instance(), &WindowManager::closeRequested, window_, [] {
            WindowManager::instance().hideToTray();
        });
    }

    void cleanupTestCase() { delete window_; }

    // Runs before every test function and every data row. showNormal() undoes both hiding and
    // minimising, so each starts with a visible window whatever the one before it did.
    void init()
    {
        window_->showNormal();
        QVERIFY(QTest::qWaitForWindowExposed(window_));
    }

    // The first two messages stop at a colon and a space, and the test compares only the start of
    // the report, so the rest of the line need not be known here.
    void failedInitLeavesTheWindowReachable_data()
    {
        QTest::addColumn<QString>("iconFile"); // what tray_icon.ico holds; empty: no file
        QTest::addColumn<QString>("error");
        const QString prefix =
            QStringLiteral("[TrayService] システムトレイの初期化中にエラーが発生しました: Exception: ");
        QTest::newRow("icon file missing")
            << QString() << prefix + QStringLiteral("アイコンファイルが見つかりません: ");
        QTest::newRow("icon file unreadable")
            << QStringLiteral("not an icon") << prefix + QStringLiteral("アイコンファイルを読み込めません: ");
        // The offscreen platform has no tray: initTray reports that and still builds icon and menu.
        QTest::newRow("no tray") << QStringLiteral("real")
                                 << prefix + QStringLiteral("このデスクトップにはシステムトレイがありません。");
    }

    void failedInitLeavesTheWindowReachable()
    {
        QFETCH(QString, iconFile);
        QFETCH(QString, error);
        QTemporaryDir assets;
        const QString source = qEnvironmentVariable("TIKKARO_SOURCE_DIR") + QStringLiteral("/assets/tray_icon.ico");
        const QString target = assets.filePath(QStringLiteral("tray_icon.ico"));
        // "real" is a marker, not file content: it copies the true icon. Any other text is written
        // as it stands, so "not an icon" gives an 11-byte file that exists but is no image, and an
        // empty value leaves the folder without the file.
        if (iconFile == u"real") {
            QVERIFY(QFile::copy(source, target));
        } else if (!iconFile.isEmpty()) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(iconFile.toUtf8());
        }
        tray().setAssetFolder(assets.path());
        DiagnosticsCapture capture;
        waitForTask(tray().initTray());
        // Put back before the first check, because a failing check returns from the function at
        // once and later tests would then look in a temporary folder that is gone.
        tray().setAssetFolder(qEnvironmentVariable("TIKKARO_SOURCE_DIR") + QStringLiteral("/assets"));

        // The two rows with a bad file run without a tray as well, yet one line is expected: the
        // file problem is reported and the absent tray is not.
        QCOMPARE(capture.err().size(), 1);
        QVERIFY2(capture.err().first().startsWith(error), qPrintable(capture.err().first()));
        // initTestCase() already built the menu; a later initTray() that fails must not take it
        // away.
        QVERIFY(tray().contextMenu());
        QVERIFY(!tray().isAvailable());
        // Nothing in a tray to bring the window back: it keeps its taskbar button, and closing
        // it minimises it.
        QVERIFY(!WindowManager::instance().isTrayAvailable());
        QVERIFY(WindowManager::instance().hasTaskbarButton());
        QVERIFY(!window_->close());
        QTRY_VERIFY(window_->isMinimized());
        // Qt counts a minimised window as visible, so this tells minimising from hiding.
        QVERIFY(window_->isVisible());
    }

    // Other tests pick the entries by position, 0 for open and 1 for exit, and so depend on this
    // order.
    void menuHasOpenAndExitInOrder()
    {
        QStringList labels;
        for (const QAction* action : tray().contextMenu()->actions())
            labels.append(action->text());
        QCOMPARE(labels, (QStringList{QStringLiteral("Tikkaroを開く"), QStringLiteral("終了")}));
    }

    void toggleHidesAVisibleWindowAndShowsAHiddenOne()
    {
        waitForTask(tray().toggleWindow());
        QVERIFY(!window_->isVisible());
        waitForTask(tray().toggleWindow());
        QVERIFY(window_->isVisible());
        // Focus arrives through the event loop, so it is waited for, while visibility can be
        // checked as soon as the task is done.
        QTRY_COMPARE(QGuiApplication::focusWindow(), window_->windowHandle());
        QVERIFY(!tray().isToggling());
    }

    // isVisible() is true for a minimised window, so a toggle that went by it alone would hide the
    // window here instead of restoring it.
    void toggleRestoresAMinimizedWindow()
    {
        window_->showMinimized();
        waitForTask(tray().toggleWindow());
        QVERIFY(window_->isVisible());
        QVERIFY(!window_->isMinimized());
    }

    void openEntryHidesTheWindowWhenItIsVisible()
    {
        tray().contextMenu()->actions().at(0)->trigger();
        QTRY_VERIFY(!window_->isVisible());
    }

    // Checked without waiting, unlike the open entry: the exit action has to run inside trigger()
    // itself.
    void exitEntryEndsTheProgram()
    {
        const int before = exitRequests_;
        tray().contextMenu()->actions().at(1)->trigger();
        QCOMPARE(exitRequests_, before + 1);
    }

    // init() leaves the window visible, so visibleAfter is false where the event toggles it once.
    // "click" hides the window and opens no menu, "right-click" opens the menu and leaves the
    // window alone, and "mouseMove" does neither.
    void trayEventsAreHandledAfterTheCurrentEvent_data()
    {
        QTest::addColumn<QString>("eventName");
        QTest::addColumn<bool>("visibleAfter");
        QTest::addColumn<bool>("menuOpen");
        QTest::newRow("click") << QStringLiteral("click") << false << false;
        QTest::newRow("leftMouseDown") << QStringLiteral("leftMouseDown") << false << false;
        QTest::newRow("right-click") << QStringLiteral("right-click") << true << true;
        QTest::newRow("rightMouseDown") << QStringLiteral("rightMouseDown") << true << true;
        QTest::newRow("other event") << QStringLiteral("mouseMove") << true << false;
    }

    void trayEventsAreHandledAfterTheCurrentEvent()
    {
        QFETCH(QString, eventName);
        QFETCH(bool, visibleAfter);
        QFETCH(bool, menuOpen);

        QSignalSpy handled(&tray(), &TrayServiceImpl::trayEventHandled);
        tray().handleTrayEvent(eventName);
        // Nothing happens before control returns to the event loop.
        QVERIFY(window_->isVisible());
        QVERIFY(!tray().contextMenu()->isVisible());

        // For "mouseMove" nothing else changes, so this signal is the only sign that the event was
        // dealt with. The checks after it do not wait, so it must come once the window and menu
        // have reached their final state.
        QTRY_COMPARE(handled.size(), 1);
        QCOMPARE(handled.first().first().toString(), eventName);
        QCOMPARE(window_->isVisible(), visibleAfter);
        QCOMPARE(tray().contextMenu()->isVisible(), menuOpen);
        // The menu is shared: left open by the "right-click" row, it would fail the next row's
        // check that no menu is visible yet.
        tray().contextMenu()->hide();
    }

    void iconSwitchesBetweenIdleAndActiveFiles()
    {
        DiagnosticsCapture capture;
        waitForTask(tray().setTrayIcon(true));
        QVERIFY(tray().isActiveLook());
        QVERIFY(!tray().trayIcon()->icon().isNull());
        waitForTask(tray().setTrayIcon(false));
        QVERIFY(!tray().isActiveLook());
        QVERIFY(capture.err().isEmpty());
    }

    void aMissingIconFileIsReportedAndTheLookStays()
    {
        // Starts from the idle look, so that an active look afterwards could only come from the
        // failed switch.
        waitForTask(tray().setTrayIcon(false));
        tray().setAssetFolder(QStringLiteral("/nonexistent-assets"));
        DiagnosticsCapture capture;
        waitForTask(tray().setTrayIcon(true));
        tray().setAssetFolder(qEnvironmentVariable("TIKKARO_SOURCE_DIR") + QStringLiteral("/assets"));

        QVERIFY(!tray().isActiveLook());
        QCOMPARE(capture.err().size(), 1);
        QVERIFY(capture.err().first().startsWith(QStringLiteral(
            "[TrayService] アイコンの変更中にエラーが発生しました: Exception: アイコンファイルが見つかりません: ")));
    }
};

// The platform plugin is chosen when the application object is constructed here, before
// initTestCase() runs, so nothing set there can change it.
QTEST_MAIN(TestTrayService)
#include "test_tray_service.moc"
