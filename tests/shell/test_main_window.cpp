// The main window's behaviour: the options it is prepared with (the program icon among them),
// close requests turned into hiding (or minimising where there is no tray), the taskbar button that
// follows the tray, and the maximise state reported to listeners.

#include "shell/icon_files.h"
#include "shell/main_window.h"
#include "shell/window_manager.h"
#include "utils/app_exception.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include "support/isolated_environment.h"

// One window is prepared once and shared by all tests, and WindowManager is a single instance, so
// tray and window state would carry over from one test to the next. init() therefore restores the
// starting point before each of them.
class TestMainWindow : public QObject
{
    Q_OBJECT

private:
    MainWindow* window_ = nullptr;

    // Depends on TIKKARO_SOURCE_DIR being set for the test run. If it is unset, the path becomes
    // `/assets`.
    static QString assetFolder() { return qEnvironmentVariable("TIKKARO_SOURCE_DIR") + QStringLiteral("/assets"); }

private slots:
    void initTestCase()
    {
        useIsolatedTestEnvironment();
        window_ = new MainWindow;
        WindowManager::Options options;
        options.icon = icon_files::programIcon(assetFolder());
        WindowManager::instance().prepare(window_, options);
        // With this set, close() is refused and closeRequested is emitted instead. The handler
        // connected below plays the program's part by answering with hideToTray; without it, a
        // close request would leave the window as it was.
        WindowManager::instance().setPreventClose(true);
        QObject::connect(&WindowManager::instance(), &WindowManager::closeRequested, window_, [] {
            WindowManager::instance().hideToTray();
        });
    }

    void cleanupTestCase() { delete window_; }

    // Qt Test calls this before each test function and each data row. Waiting for exposure matters
    // because the window system shows the window asynchronously, and the tests read its state,
    // geometry and native handle.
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
        QCOMPARE(window_->windowType(), Qt::Tool);
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        // A tolerance of one pixel is needed because QRect::center() works in whole pixels, and a
        // window of even width such as 1150 has no middle pixel.
        QVERIFY(qAbs(window_->geometry().center().x() - available.center().x()) <= 1);
        QVERIFY(qAbs(window_->geometry().center().y() - available.center().y()) <= 1);
    }

    void theShownWindowHasTheProgramIcon()
    {
        // Both images are brought to the same format, since QImage counts images of different
        // formats as unequal.
        const QImage file =
            QImage(assetFolder() + QStringLiteral("/app_icon.ico")).convertToFormat(QImage::Format_ARGB32);
        QVERIFY(!file.isNull());
        const QIcon icon = window_->windowHandle()->icon();
        QVERIFY(!icon.isNull());
        // The icon must offer the file's own size and no other, so the pixmap requested next is
        // not scaled and can be compared pixel by pixel.
        QCOMPARE(icon.availableSizes(), QList<QSize>{file.size()});
        QCOMPARE(icon.pixmap(file.size()).toImage().convertToFormat(QImage::Format_ARGB32), file);
    }

    void programIconFailures_data()
    {
        QTest::addColumn<QByteArray>("content"); // of app_icon.ico; empty: no file
        QTest::addColumn<QString>("error");
        QTest::newRow("missing") << QByteArray() << QStringLiteral("アイコンファイルが見つかりません: ");
        QTest::newRow("not an image") << QByteArray("MZ") << QStringLiteral("アイコンファイルを読み込めません: ");
    }

    void programIconFailures()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        QTemporaryDir assets;
        if (!content.isEmpty()) {
            // The inner block closes the file and so flushes the content to disk before
            // programIcon reads it.
            QFile file(assets.filePath(QStringLiteral("app_icon.ico")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        try {
            icon_files::programIcon(assets.path());
            QFAIL("no error");
        } catch (const AppException& e) {
            // Only the beginning is compared, because the assets folder is a new temporary one on
            // each run.
            QVERIFY2(e.message().startsWith(error), qPrintable(e.message()));
        }
    }

    void closeHidesTheWindowAndTheProcessGoesOn()
    {
        QSignalSpy requests(&WindowManager::instance(), &WindowManager::closeRequested);
        // close() returns false because the request was refused. The handler runs within this
        // call, so the signal count and the hidden window can be checked without polling.
        QVERIFY(!window_->close());
        QCOMPARE(requests.size(), 1);
        QVERIFY(!window_->isVisible());
        // The window object is still there and can be shown again.
        WindowManager::instance().bringToFront();
        QVERIFY(window_->isVisible());
    }

    void withoutATrayCloseMinimizesInstead()
    {
        // The close handler is the same as before and still calls hideToTray; the missing tray
        // alone turns hiding into minimising.
        WindowManager::instance().setTrayAvailable(false);
        QVERIFY(WindowManager::instance().hasTaskbarButton());
        QVERIFY(!window_->close());
        QVERIFY(window_->isVisible());
        // Polled, unlike the visibility, because the window system may report the minimised state
        // later.
        QTRY_VERIFY(window_->isMinimized());
        WindowManager::instance().bringToFront();
        QTRY_VERIFY(!window_->isMinimized());
    }

    void theTaskbarButtonFollowsTheTray()
    {
        WindowManager& manager = WindowManager::instance();
        manager.maximize();
        QTRY_VERIFY(window_->isMaximized());
        // The tray goes away and comes back while the window is open: it stays on screen, in
        // the state it had, and only its taskbar button comes and goes.
        manager.setTrayAvailable(false);
        QVERIFY(manager.hasTaskbarButton());
        QVERIFY(window_->isVisible());
        QVERIFY(window_->isMaximized());
        manager.setTrayAvailable(true);
        QVERIFY(!manager.hasTaskbarButton());
        QVERIFY(window_->isVisible());
        QVERIFY(window_->isMaximized());
        // Ends the maximised half, so that the second half hides a window in its normal state.
        manager.unmaximize();
        QTRY_VERIFY(!window_->isMaximized());

        // Hidden into the tray when the tray goes: it comes back minimised, with its button.
        QVERIFY(!window_->close());
        QVERIFY(!window_->isVisible());
        manager.setTrayAvailable(false);
        QVERIFY(window_->isVisible());
        QTRY_VERIFY(window_->isMinimized());
        QVERIFY(manager.hasTaskbarButton());
    }

    void maximizeAndRestoreAreReportedOnce()
    {
        WindowManager& manager = WindowManager::instance();
        // The spies are created after init() has shown the window, so they record only what this
        // test causes.
        QSignalSpy maximized(&manager, &WindowManager::maximized);
        QSignalSpy unmaximized(&manager, &WindowManager::unmaximized);
        manager.maximize();
        QTRY_COMPARE(maximized.size(), 1);
        QVERIFY(manager.isMaximized());
        manager.unmaximize();
        QTRY_COMPARE(unmaximized.size(), 1);
        // Checked again after the restore: going back to normal must not report another maximise.
        QCOMPARE(maximized.size(), 1);
    }
};

// Widgets need a full QApplication, which the GUI-less variant of this macro does not create.
QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
