// The window side of the program built with Qt Widgets.

#include "providers/app_update_provider.h"
#include "services/update/app_update_service.h"
#include "shell/desktop_toast_notifier.h"
#include "shell/icon_files.h"
#include "shell/main_window.h"
#include "shell/tray_service_impl.h"
#include "shell/window_manager.h"
#include "utils/async.h"
#include "utils/process_exit.h"
#include "views/main_layout.h"
#include "views/my_app.h"

#include <QApplication>

#include <cstdio>

#include "startup/engine.h"
#include "startup/window_front.h"

namespace {

class WidgetsWindowFront final : public WindowFront
{
public:
    explicit WidgetsWindowFront(bool hidden)
        : hidden_(hidden)
        , window_(new MainWindow)
        , desktop_(std::make_shared<DesktopToastNotifier>())
    {
        // The window is prepared now and shown once it has content (its first frame), so it never
        // appears empty. Close requests hide it from here on. It keeps its taskbar button until
        // the tray icon is really on screen (the tray service says so, initTray below).
        WindowManager& window = WindowManager::instance();
        WindowManager::Options windowOptions;
        windowOptions.icon = icon_files::programIconOrNone();
        // Every later window (dialogs) carries it too.
        QGuiApplication::setWindowIcon(windowOptions.icon);
        window.prepare(window_, windowOptions);
        window.setPreventClose(true);
    }

    std::shared_ptr<DesktopNotifier> desktopNotifier() const override { return desktop_; }

    QCoro::Task<TrayService*> initTray() override
    {
        co_await TrayServiceImpl::instance().initTray();
        co_return &TrayServiceImpl::instance();
    }

    void mount(Engine& engine) override
    {
        updateService_ = std::make_unique<AppUpdateService>();
        updates_ = std::make_unique<AppUpdateProvider>(*updateService_);
        root_ = std::make_unique<MyApp>(engine.storage(), engine.state(), *updates_);
        root_->mount(*window_);
        if (qEnvironmentVariable("TIKKARO_EXIT_AFTER_FIRST_FRAME") == u"1")
            QObject::connect(window_, &MainWindow::firstFramePainted, [] {
                // Whoever set the variable (the start-up benchmark) takes this line as proof that the
                // window painted: exit code 0 alone is also what a second instance returns.
                std::fputs("first frame painted\n", stderr);
                process_exit::endProcess(0);
            });
        WindowManager& window = WindowManager::instance();
        if (hidden_) {
            // Without a tray icon on screen only a minimised window can be found again.
            if (!window.isTrayAvailable())
                window.minimize();
        } else {
            window.show();
            window.focus();
        }
    }

    void afterLoad() override
    {
        startDetached(updates_->checkForUpdates(true), QStringLiteral("アップデート確認エラー"));
    }

    void bringToFront() override { WindowManager::instance().bringToFront(); }

private:
    bool hidden_;
    // Lives until the process ends, like everything the start-up builds.
    MainWindow* window_;
    std::shared_ptr<DesktopToastNotifier> desktop_;
    std::unique_ptr<AppUpdateService> updateService_;
    std::unique_ptr<AppUpdateProvider> updates_;
    std::unique_ptr<MyApp> root_;
};

} // namespace

std::unique_ptr<QCoreApplication> WindowFront::createApplication(int& argc, char** argv)
{
    auto application = std::make_unique<QApplication>(argc, argv);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Tikkaro"));
    // The installed menu entry (share/applications/tikkaro.desktop): Wayland desktops pair the
    // window with its name and icon through it.
    QGuiApplication::setDesktopFileName(QStringLiteral("tikkaro"));
    QGuiApplication::setQuitOnLastWindowClosed(false);
    return application;
}

std::unique_ptr<WindowFront> WindowFront::create(bool hidden)
{
    return std::make_unique<WidgetsWindowFront>(hidden);
}
