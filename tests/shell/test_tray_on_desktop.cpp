// The tray on a real X11 desktop: a private Xvfb display with a small tray panel (trayer), so the
// tray icon really exists, the tray's clicks toggle the window and toasts fall back to the tray's
// balloon where the desktop has no notification service.

#include "platform/desktop_toasts.h"
#include "shell/desktop_toast_notifier.h"
#include "shell/main_window.h"
#include "shell/tray_service_impl.h"
#include "shell/window_manager.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QTest>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/diagnostics_capture.h"
#include "support/isolated_environment.h"
#include "support/missing_fixture.h"
#include "support/wait_for_task.h"

namespace {

// Xvfb on a display of its own choosing plus trayer on it, for the life of the test program.
class DesktopSession
{
public:
    bool start()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return false;
        const std::string displayFd = std::to_string(fds[1]);
        const char* xvfb[] = {
            "Xvfb", "-displayfd", displayFd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp", nullptr};
        xvfbPid_ = spawn(xvfb, fds[1]);
        ::close(fds[1]);
        if (xvfbPid_ <= 0)
            return false;
        // Xvfb writes its display number and a line feed once it accepts clients.
        std::string number;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (number.empty())
            return false;
        const std::string display = ":" + number;
        ::setenv("DISPLAY", display.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        // No session bus: desktop toasts must fall back to the tray.
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        const char* trayer[] = {"trayer",
                                "--edge",
                                "top",
                                "--align",
                                "right",
                                "--widthtype",
                                "pixel",
                                "--width",
                                "120",
                                "--height",
                                "32",
                                nullptr};
        trayerPid_ = spawn(trayer, -1);
        return trayerPid_ > 0;
    }

    ~DesktopSession()
    {
        for (const pid_t pid : {trayerPid_, xvfbPid_}) {
            if (pid > 0) {
                ::kill(pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
            }
        }
    }

private:
    // Starts a helper that ends with this test program even if the program crashes.
    static pid_t spawn(const char* const* argv, int keepFd)
    {
        const pid_t pid = ::fork();
        if (pid != 0)
            return pid;
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(devNull, 1);
        ::dup2(devNull, 2);
        for (int fd = 3; fd < 256; ++fd)
            if (fd != keepFd)
                ::close(fd);
        ::execvp(argv[0], const_cast<char* const*>(argv));
        ::_exit(127);
    }

    pid_t xvfbPid_ = -1;
    pid_t trayerPid_ = -1;
};

} // namespace

class TestTrayOnDesktop : public QObject
{
    Q_OBJECT

private:
    MainWindow* window_ = nullptr;

    TrayServiceImpl& tray() { return TrayServiceImpl::instance(); }

private slots:
    void initTestCase()
    {
        useIsolatedTestEnvironment();
        // trayer takes a moment to claim the tray selection.
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
        window_ = new MainWindow;
        WindowManager::instance().prepare(window_, WindowManager::Options{});
        tray().setAssetFolder(qEnvironmentVariable("TIKKARO_SOURCE_DIR") + QStringLiteral("/assets"));

        DiagnosticsCapture capture;
        waitForTask(tray().initTray());
        QVERIFY2(capture.err().isEmpty(), qPrintable(capture.err().join(u'\n')));
        QVERIFY(tray().isAvailable());
        QVERIFY(tray().trayIcon()->isVisible());
    }

    void cleanupTestCase() { delete window_; }

    void clicksOnTheTrayIconToggleTheWindow()
    {
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_));
        emit tray().trayIcon()->activated(QSystemTrayIcon::Trigger);
        QTRY_VERIFY(!window_->isVisible());
        emit tray().trayIcon()->activated(QSystemTrayIcon::Trigger);
        QTRY_VERIFY(window_->isVisible());
    }

    void toastsFallBackToTheTraysBalloon()
    {
        DesktopToastNotifier notifier;
        window_->hide();
        int clicks = 0;
        waitForTask(notifier.show(
            QStringLiteral("task-1"), QStringLiteral("✅ 完了"), QStringLiteral("本文"), [&] { ++clicks; }));
        // The balloon reports its click without identity: the latest toast is the one clicked.
        emit tray().trayIcon()->messageClicked();
        QCOMPARE(clicks, 1);
        QVERIFY(window_->isVisible());
    }
};

int main(int argc, char** argv)
{
    DesktopSession session;
    if (!session.start()) {
        return skipOrFailWithoutFixture(QStringLiteral("Xvfb and trayer are needed for this test"));
    }
    QApplication application(argc, argv);
    TestTrayOnDesktop test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_tray_on_desktop.moc"
