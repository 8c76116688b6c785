// The tray: its menu, the show/hide toggle, the deferred click handling, the two icon looks and
// the error lines when the desktop or the icon files let it down.

#include "shell/main_window.h"
#include "shell/tray_service_impl.h"
#include "shell/window_manager.h"

#include <QAction>
#include <QApplication>
#include <QCoroTask>
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWindow>

#include "support/diagnostics_capture.h"
#include "support/isolated_environment.h"

class TestTrayService : public QObject
{
    Q_OBJECT

private:
    MainWindow* window_ = nullptr;
    int exitRequests_ = 0;

    TrayServiceImpl& tray() { return TrayServiceImpl::instance(); }

private slots:
    void initTestCase()
    {
        useIsolatedTestEnvironment();
        window_ = new MainWindow;
        WindowManager::instance().prepare(window_, WindowManager::Options{});
        tray().setAssetFolder(qEnvironmentVariable("TIKKARO_SOURCE_DIR") + QStringLiteral("/assets"));
        tray().setExitAction([this] { ++exitRequests_; });

        // The offscreen platform has no tray: initTray reports that and still builds icon and menu.
        DiagnosticsCapture capture;
        QCoro::waitFor(tray().initTray());
        QCOMPARE(capture.err(),
                 QStringList{QStringLiteral("[TrayService] システムトレイの初期化中にエラーが発生しました: "
                                            "Exception: このデスクトップにはシステムトレイがありません。")});
        QVERIFY(tray().contextMenu());
        QVERIFY(!tray().isAvailable());
    }

    void cleanupTestCase() { delete window_; }

    void init()
    {
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_));
    }

    void menuHasOpenAndExitInOrder()
    {
        QStringList labels;
        for (const QAction* action : tray().contextMenu()->actions())
            labels.append(action->text());
        QCOMPARE(labels, (QStringList{QStringLiteral("Tikkaroを開く"), QStringLiteral("終了")}));
    }

    void toggleHidesAVisibleWindowAndShowsAHiddenOne()
    {
        QCoro::waitFor(tray().toggleWindow());
        QVERIFY(!window_->isVisible());
        QCoro::waitFor(tray().toggleWindow());
        QVERIFY(window_->isVisible());
        QTRY_COMPARE(QGuiApplication::focusWindow(), window_->windowHandle());
        QVERIFY(!tray().isToggling());
    }

    void toggleRestoresAMinimizedWindow()
    {
        window_->showMinimized();
        QCoro::waitFor(tray().toggleWindow());
        QVERIFY(window_->isVisible());
        QVERIFY(!window_->isMinimized());
    }

    void openEntryHidesTheWindowWhenItIsVisible()
    {
        tray().contextMenu()->actions().at(0)->trigger();
        QTRY_VERIFY(!window_->isVisible());
    }

    void exitEntryEndsTheProgram()
    {
        const int before = exitRequests_;
        tray().contextMenu()->actions().at(1)->trigger();
        QCOMPARE(exitRequests_, before + 1);
    }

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

        tray().handleTrayEvent(eventName);
        // Nothing happens before control returns to the event loop.
        QVERIFY(window_->isVisible());
        QVERIFY(!tray().contextMenu()->isVisible());

        QTest::qWait(50);
        QCOMPARE(window_->isVisible(), visibleAfter);
        QCOMPARE(tray().contextMenu()->isVisible(), menuOpen);
        tray().contextMenu()->hide();
    }

    void iconSwitchesBetweenIdleAndActiveFiles()
    {
        DiagnosticsCapture capture;
        QCoro::waitFor(tray().setTrayIcon(true));
        QVERIFY(tray().isActiveLook());
        QVERIFY(!tray().trayIcon()->icon().isNull());
        QCoro::waitFor(tray().setTrayIcon(false));
        QVERIFY(!tray().isActiveLook());
        QVERIFY(capture.err().isEmpty());
    }

    void aMissingIconFileIsReportedAndTheLookStays()
    {
        QCoro::waitFor(tray().setTrayIcon(false));
        tray().setAssetFolder(QStringLiteral("/nonexistent-assets"));
        DiagnosticsCapture capture;
        QCoro::waitFor(tray().setTrayIcon(true));
        tray().setAssetFolder(qEnvironmentVariable("TIKKARO_SOURCE_DIR") + QStringLiteral("/assets"));

        QVERIFY(!tray().isActiveLook());
        QCOMPARE(capture.err().size(), 1);
        QVERIFY(capture.err().first().startsWith(QStringLiteral(
            "[TrayService] アイコンの変更中にエラーが発生しました: Exception: アイコンファイルが見つかりません: ")));
    }
};

QTEST_MAIN(TestTrayService)
#include "test_tray_service.moc"
