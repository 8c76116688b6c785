// The tray on a real X11 desktop: a private Xvfb display with a small tray panel (trayer) that the
// test starts and stops, so the tray icon really docks, disappears and comes back. A real pointer
// (xdotool) clicks the docked icon, its menu and the balloon that stands in for desktop toasts
// where the desktop has no notification service, and the window's properties are read back from
// the X server as a taskbar would see them.

#include "platform/desktop_toasts.h"
#include "shell/desktop_toast_notifier.h"
#include "shell/icon_files.h"
#include "shell/main_window.h"
#include "shell/tray_service_impl.h"
#include "shell/window_manager.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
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

// Xvfb on a display of its own choosing, for the life of the test program, and the trayer panel
// on it, started and stopped on request.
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
        // A session bus that is not there. Merely unset, the D-Bus library would look for one in
        // $XDG_RUNTIME_DIR/bus or start one through the X display, and on a desktop with a
        // notification daemon that daemon would take the toasts the balloon must show.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tikkaro-test/bus", 1);
        return hasPointer() && startTray();
    }

    bool startTray()
    {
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

    void stopTray() { end(trayerPid_); }

    ~DesktopSession()
    {
        end(trayerPid_);
        end(xvfbPid_);
    }

private:
    // xdotool moves and clicks the pointer.
    static bool hasPointer()
    {
        const char* probe[] = {"xdotool", "version", nullptr};
        pid_t pid = spawn(probe, -1);
        int status = 0;
        const bool ran = pid > 0 && ::waitpid(pid, &status, 0) == pid;
        return ran && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    static void end(pid_t& pid)
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }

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

DesktopSession* session = nullptr;

// A real click of the pointer at a point of the screen. (The server handles the move before the
// click, both coming from one connection; xdotool's --sync would wait many seconds when the
// pointer is already there.)
bool clickAt(const QPoint& point, int button = 1)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("mousemove"),
                   QString::number(point.x()),
                   QString::number(point.y()),
                   QStringLiteral("click"),
                   QString::number(button)});
    return xdotool.waitForFinished() && xdotool.exitCode() == 0;
}

// The values of a property of an X window as the X server holds it, read by xprop, with the
// property's name cut off ("" when it is not set).
QString windowProperty(const QWidget* window, const QString& property, const QString& format = {})
{
    QStringList arguments{QStringLiteral("-notype"), QStringLiteral("-len"), QStringLiteral("100000000")};
    if (!format.isEmpty())
        arguments << QStringLiteral("-f") << property << format;
    arguments << QStringLiteral("-id") << QString::number(window->winId()) << property;
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), arguments);
    if (!xprop.waitForFinished() || xprop.exitCode() != 0)
        return {};
    const QString text = QString::fromUtf8(xprop.readAllStandardOutput());
    const qsizetype equals = text.indexOf(QStringLiteral(" = "));
    return equals < 0 ? QString() : text.mid(equals + 3).trimmed();
}

// The window types a taskbar reads; one without a button is a _NET_WM_WINDOW_TYPE_UTILITY.
bool hasTaskbarButtonOnScreen(const QWidget* window)
{
    const QStringList types = windowProperty(window, QStringLiteral("_NET_WM_WINDOW_TYPE")).split(QStringLiteral(", "));
    return types.contains(QStringLiteral("_NET_WM_WINDOW_TYPE_NORMAL")) &&
           !types.contains(QStringLiteral("_NET_WM_WINDOW_TYPE_UTILITY"));
}

// The images of the window's _NET_WM_ICON (per image: width, height, then its ARGB pixels).
QList<QImage> windowIcons(const QWidget* window)
{
    const QStringList numbers =
        windowProperty(window, QStringLiteral("_NET_WM_ICON"), QStringLiteral("32c")).split(QLatin1Char(','));
    QList<QImage> images;
    qsizetype at = 0;
    while (at + 2 <= numbers.size()) {
        const int width = numbers[at].trimmed().toInt();
        const int height = numbers[at + 1].trimmed().toInt();
        at += 2;
        if (width <= 0 || height <= 0 || at + qsizetype(width) * height > numbers.size())
            break;
        QImage image(width, height, QImage::Format_ARGB32);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixel(x, y, numbers[at++].trimmed().toUInt());
        images.append(image);
    }
    return images;
}

// Where trayer puts its panel (see DesktopSession::startTray) on the 1280 × 800 screen.
const QRect kPanel(1280 - 120, 0, 120, 32);

// The screen area of the tray icon once the panel has taken it in: the icon's own window, as the
// X server has it, is mapped inside the panel. Empty until then. (QSystemTrayIcon::geometry() may
// still give the place the window had before the panel took it.)
QRect dockedIcon()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qstrcmp(widget->metaObject()->className(), "QSystemTrayIconSys") != 0 || !widget->isVisible())
            continue;
        QProcess xwininfo;
        xwininfo.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(widget->winId())});
        if (!xwininfo.waitForFinished() || xwininfo.exitCode() != 0)
            continue;
        int x = -1, y = -1, width = 0, height = 0;
        bool viewable = false;
        for (const QByteArray& line : xwininfo.readAllStandardOutput().split('\n')) {
            const QByteArray value = line.mid(line.indexOf(':') + 1).trimmed();
            if (line.contains("Absolute upper-left X:"))
                x = value.toInt();
            else if (line.contains("Absolute upper-left Y:"))
                y = value.toInt();
            else if (line.contains("Width:"))
                width = value.toInt();
            else if (line.contains("Height:"))
                height = value.toInt();
            else if (line.contains("Map State:"))
                viewable = value == "IsViewable";
        }
        const QRect area(x, y, width, height);
        if (viewable && kPanel.contains(area))
            return area;
    }
    return {};
}

QWidget* visibleBalloon()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && qstrcmp(widget->metaObject()->className(), "QBalloonTip") == 0)
            return widget;
    return nullptr;
}

} // namespace

class TestTrayOnDesktop : public QObject
{
    Q_OBJECT

private:
    MainWindow* window_ = nullptr;
    QString assets_;

    TrayServiceImpl& tray() { return TrayServiceImpl::instance(); }
    WindowManager& manager() { return WindowManager::instance(); }

    void showTheWindow()
    {
        manager().bringToFront();
        QVERIFY(QTest::qWaitForWindowExposed(window_));
    }

private slots:
    void initTestCase()
    {
        useIsolatedTestEnvironment();
        assets_ = qEnvironmentVariable("TIKKARO_SOURCE_DIR") + QStringLiteral("/assets");
        // trayer takes a moment to claim the tray selection.
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
        window_ = new MainWindow;
        WindowManager::Options options;
        options.icon = icon_files::programIcon(assets_);
        manager().prepare(window_, options);
        manager().setPreventClose(true);
        // What the main layout does with a close request.
        connect(&manager(), &WindowManager::closeRequested, window_, [this] { manager().hideToTray(); });
    }

    void cleanupTestCase() { delete window_; }

    void theWindowCarriesTheProgramIcon()
    {
        showTheWindow();
        const QImage file = QImage(assets_ + QStringLiteral("/app_icon.ico")).convertToFormat(QImage::Format_ARGB32);
        QVERIFY(!file.isNull());
        // What the desktop shows for the window (taskbar button, window switcher) is the file.
        const QList<QImage> icons = windowIcons(window_);
        QVERIFY2(!icons.isEmpty(), "the window has no _NET_WM_ICON");
        QVERIFY2(icons.contains(file), "no image of the window's icon is the program icon file's");
    }

    void anIconThatCannotBeShownKeepsTheWindowReachable()
    {
        // A tray exists, but the icon file is missing: there would be nothing in it to click.
        tray().setAssetFolder(QStringLiteral("/nonexistent-assets"));
        DiagnosticsCapture capture;
        waitForTask(tray().initTray());
        QCOMPARE(capture.err().size(), 1);
        QVERIFY(capture.err().first().startsWith(
            QStringLiteral("[TrayService] システムトレイの初期化中にエラーが発生しました: Exception: "
                           "アイコンファイルが見つかりません: ")));
        QVERIFY(QSystemTrayIcon::isSystemTrayAvailable());
        QVERIFY(!tray().isAvailable());
        QVERIFY(!manager().isTrayAvailable());

        showTheWindow();
        QVERIFY(hasTaskbarButtonOnScreen(window_));
        // Closing minimises: the taskbar button brings it back.
        QVERIFY(!window_->close());
        QTRY_VERIFY(window_->isMinimized());
        QVERIFY(window_->isVisible());
    }

    void theIconAppearsWithATrayThatStartsLater()
    {
        session->stopTray();
        QTRY_VERIFY_WITH_TIMEOUT(!QSystemTrayIcon::isSystemTrayAvailable(), 10000);
        tray().setAssetFolder(assets_);
        showTheWindow();
        QSignalSpy availability(&tray(), &TrayServiceImpl::availabilityChanged);
        DiagnosticsCapture capture;
        waitForTask(tray().initTray());
        QCOMPARE(capture.err(),
                 QStringList{QStringLiteral("[TrayService] システムトレイの初期化中にエラーが発生しました: "
                                            "Exception: このデスクトップにはシステムトレイがありません。")});
        QVERIFY(!tray().isAvailable());
        QVERIFY(hasTaskbarButtonOnScreen(window_));

        // The panel starts: the icon docks in it by itself, and the window now lives in the tray.
        QVERIFY(session->startTray());
        QTRY_VERIFY_WITH_TIMEOUT(tray().isAvailable(), 10000);
        QTRY_VERIFY(!dockedIcon().isEmpty());
        QTRY_COMPARE(availability.size(), 1);
        QCOMPARE(availability.first().first().toBool(), true);
        QVERIFY(manager().isTrayAvailable());
        QVERIFY(window_->isVisible());
        QTRY_VERIFY(!hasTaskbarButtonOnScreen(window_));
        QVERIFY(!window_->close());
        QTRY_VERIFY(!window_->isVisible());
    }

    void clicksOnTheDockedIconToggleTheWindow()
    {
        showTheWindow();
        // Two points of the icon far enough apart that the second click is not a double click.
        QTRY_VERIFY(!dockedIcon().isEmpty());
        const QRect icon = dockedIcon();
        QVERIFY(icon.width() >= 16);
        QVERIFY(clickAt(icon.center() - QPoint(icon.width() / 3, 0)));
        QTRY_VERIFY(!window_->isVisible());
        QVERIFY(clickAt(icon.center() + QPoint(icon.width() / 3, 0)));
        QTRY_VERIFY(window_->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(window_));
    }

    void theMenuOpensOnARightClickAndItsOpenEntryToggles()
    {
        showTheWindow();
        QMenu* menu = tray().contextMenu();
        QTRY_VERIFY(!dockedIcon().isEmpty());
        QVERIFY(clickAt(dockedIcon().center(), 3));
        QTRY_VERIFY(menu->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QAction* open = menu->actions().at(0);
        QCOMPARE(open->text(), QStringLiteral("Tikkaroを開く"));
        QVERIFY(clickAt(menu->mapToGlobal(menu->actionGeometry(open).center())));
        QTRY_VERIFY(!menu->isVisible());
        // The window was visible: the entry hides it.
        QTRY_VERIFY(!window_->isVisible());
    }

    void toastsFallBackToTheTraysBalloon()
    {
        window_->hide();
        DesktopToastNotifier notifier;
        int clicks = 0;
        waitForTask(notifier.show(
            QStringLiteral("task-1"), QStringLiteral("✅ 完了"), QStringLiteral("本文"), [&] { ++clicks; }));
        QWidget* balloon = nullptr;
        QTRY_VERIFY((balloon = visibleBalloon()) != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(balloon));

        QVERIFY(clickAt(balloon->geometry().center()));

        // The balloon reports its click without identity: the latest toast is the one clicked.
        QTRY_COMPARE(clicks, 1);
        QTRY_VERIFY(window_->isVisible());
        QVERIFY(!visibleBalloon());
    }

    void losingTheTrayBringsTheWindowBack()
    {
        showTheWindow();
        QVERIFY(!window_->close());
        QTRY_VERIFY(!window_->isVisible());

        // The panel goes away while the window is in the tray: the window comes back minimised,
        // with a taskbar button.
        session->stopTray();
        QTRY_VERIFY_WITH_TIMEOUT(!tray().isAvailable(), 10000);
        QTRY_VERIFY(window_->isVisible());
        QVERIFY(window_->isMinimized());
        QVERIFY(!manager().isTrayAvailable());
        QTRY_VERIFY(hasTaskbarButtonOnScreen(window_));

        // ...and comes back: so does the icon.
        QVERIFY(session->startTray());
        QTRY_VERIFY_WITH_TIMEOUT(tray().isAvailable(), 10000);
        QTRY_VERIFY(!dockedIcon().isEmpty());
        // The window manager hears of the tray through the tray's own signal, which may come a
        // moment after the icon docked on a busy machine.
        QTRY_VERIFY(manager().isTrayAvailable());
    }
};

int main(int argc, char** argv)
{
    DesktopSession desktop;
    if (!desktop.start()) {
        return skipOrFailWithoutFixture(QStringLiteral("Xvfb, trayer and xdotool are needed for this test"));
    }
    session = &desktop;
    QApplication application(argc, argv);
    TestTrayOnDesktop test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_tray_on_desktop.moc"
