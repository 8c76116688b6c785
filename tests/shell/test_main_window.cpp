// The main window's behaviour: the options it is prepared with, close requests turned into
// hiding (or minimising where there is no tray), and the maximise state reported to listeners.

#include "shell/main_window.h"
#include "shell/window_manager.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include "support/isolated_environment.h"

class TestMainWindow : public QObject
{
    Q_OBJECT

private:
    MainWindow* window_ = nullptr;

private slots:
    void initTestCase()
    {
        useIsolatedTestEnvironment();
        window_ = new MainWindow;
        WindowManager::instance().prepare(window_, WindowManager::Options{});
        WindowManager::instance().setPreventClose(true);
        QObject::connect(&WindowManager::instance(), &WindowManager::closeRequested, window_, [] {
            WindowManager::instance().hideToTray();
        });
    }

    void cleanupTestCase() { delete window_; }

    void init()
    {
        WindowManager::instance().setTrayAvailable(true);
        window_->showNormal();
        QVERIFY(QTest::qWaitForWindowExposed(window_));
    }

    void preparedWithTheProgramsOptions()
    {
        QCOMPARE(window_->size(), QSize(1150, 768));
        QCOMPARE(window_->minimumSize(), QSize(1100, 600));
        QCOMPARE(window_->windowTitle(), QStringLiteral("Tikkaro"));
        QVERIFY(window_->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(window_->windowFlags() & Qt::Tool);
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(qAbs(window_->geometry().center().x() - available.center().x()) <= 1);
        QVERIFY(qAbs(window_->geometry().center().y() - available.center().y()) <= 1);
    }

    void closeHidesTheWindowAndTheProcessGoesOn()
    {
        QSignalSpy requests(&WindowManager::instance(), &WindowManager::closeRequested);
        QVERIFY(!window_->close());
        QCOMPARE(requests.size(), 1);
        QVERIFY(!window_->isVisible());
        // The window object is still there and can be shown again.
        WindowManager::instance().bringToFront();
        QVERIFY(window_->isVisible());
    }

    void withoutATrayCloseMinimizesInstead()
    {
        WindowManager::instance().setTrayAvailable(false);
        QVERIFY(!window_->close());
        QVERIFY(window_->isVisible());
        QTRY_VERIFY(window_->isMinimized());
        WindowManager::instance().bringToFront();
        QTRY_VERIFY(!window_->isMinimized());
    }

    void maximizeAndRestoreAreReportedOnce()
    {
        WindowManager& manager = WindowManager::instance();
        QSignalSpy maximized(&manager, &WindowManager::maximized);
        QSignalSpy unmaximized(&manager, &WindowManager::unmaximized);
        manager.maximize();
        QTRY_COMPARE(maximized.size(), 1);
        QVERIFY(manager.isMaximized());
        manager.unmaximize();
        QTRY_COMPARE(unmaximized.size(), 1);
        QCOMPARE(maximized.size(), 1);
    }
};

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
