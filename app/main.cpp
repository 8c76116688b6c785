// The application library's entry routine: builds the long-lived services in their fixed order,
// loads the stored data, and mounts the user interface (or, with --headless, runs the same engine
// without window, tray or desktop toasts).

#include "platform/free_memory.h"
#include "platform/termination_signals.h"
#include "providers/app_update_provider.h"
#include "providers/task_provider.h"
#include "services/desktop/login_item_service.h"
#include "services/desktop/single_instance.h"
#include "services/notify/notification_service.h"
#include "services/schedule/scheduler_service.h"
#include "services/storage/encryption_service.h"
#include "services/storage/storage_service.h"
#include "services/storage/stored_secrets.h"
#include "services/update/app_update_service.h"
#include "shell/desktop_toast_notifier.h"
#include "shell/icon_files.h"
#include "shell/main_window.h"
#include "shell/tray_service_impl.h"
#include "shell/window_manager.h"
#include "utils/app_paths.h"
#include "utils/async.h"
#include "utils/diagnostics.h"
#include "utils/process_exit.h"
#include "utils/run_on_worker.h"
#include "views/main_layout.h"
#include "views/my_app.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>

#include <cstdio>
#include <memory>

#include "build_config.h"

namespace {

struct StartOptions
{
    bool headless = false;
    // Start in the tray without showing the window (only where a tray exists).
    bool hidden = false;
};

// Everything the entry routine creates. It lives until the process ends and is never torn
// down: the process ends through the tray's exit entry, a termination signal or the update
// hand-over, all of which end it at once.
struct Program
{
    StartOptions options;
    MainWindow* window = nullptr;
    std::shared_ptr<DesktopNotifier> desktop;
    std::unique_ptr<SingleInstance> instance;
    std::unique_ptr<NotificationService> notifications;
    std::unique_ptr<StorageService> storage;
    std::unique_ptr<SchedulerService> scheduler;
    std::unique_ptr<TaskProvider> tasks;
    std::unique_ptr<AppUpdateService> updateService;
    std::unique_ptr<AppUpdateProvider> updates;
    std::unique_ptr<LoginItemService> loginItem;
    std::unique_ptr<MyApp> root;
};

void onNotificationTap(const QString& taskId)
{
    diagnostics::error(QStringLiteral("通知がタップされました。対象タスクID: %1").arg(taskId));
}

// The package name of the running program: the executable's internal name. This build is never
// a packaged app, so the login-item service always uses the plain autostart entry.
QString packageName()
{
    return QStringLiteral("tikkaro");
}

// The key of stored secrets is settled at start-up, so that an unusable key setting is one clear
// line now rather than a surprise at the first run that needs a secret; and a key file created now
// while the data directory already holds secrets sealed under another key (a data directory
// restored or copied without its configuration directory) is said plainly.
QCoro::Task<> prepareSecretKey(StorageService& storage)
{
    std::optional<EncryptionService::KeyStatus> key;
    try {
        key = EncryptionService::ensureKey();
    } catch (const std::exception& e) {
        diagnostics::error(QStringLiteral("暗号化キーを利用できないため、保存された秘密の値を読み書きできません"), e);
    }
    if (!key || !key->created) {
        co_return;
    }
    const QString directory = co_await storage.appSupportDirectory();
    // Named before the wait: g++ 12 mishandles lambda temporaries inside a co_await expression.
    const auto scan = [directory] {
        return stored_secrets::holdsEncryptedValues(directory);
    };
    const bool sealed = co_await runOnWorker(scan);
    if (sealed) {
        diagnostics::error(
            QStringLiteral("警告: 新しい暗号化キー %1 を作成しましたが、データフォルダ %2 "
                           "には別のキーで暗号化された値が保存されています。これらの値は新しいキーでは復号できません "
                           "(元の %3 を戻すか、値を入力し直してください)。")
                .arg(QDir::toNativeSeparators(key->keyFile),
                     QDir::toNativeSeparators(directory),
                     EncryptionService::keyFileName()));
    }
}

QCoro::Task<> startUp(Program& program)
{
    const bool withWindow = !program.options.headless;

    if (withWindow) {
        // The window is prepared now and shown once it has content (its first frame), so it never
        // appears empty. Close requests hide it from here on. It keeps its taskbar button until
        // the tray icon is really on screen (the tray service says so, initTray below).
        program.window = new MainWindow;
        WindowManager& window = WindowManager::instance();
        WindowManager::Options windowOptions;
        windowOptions.icon = icon_files::programIconOrNone();
        // Every later window (dialogs) carries it too.
        QGuiApplication::setWindowIcon(windowOptions.icon);
        window.prepare(program.window, windowOptions);
        window.setPreventClose(true);
        program.desktop = std::make_shared<DesktopToastNotifier>();
    }

    program.notifications =
        std::make_unique<NotificationService>(program.desktop, NotificationService::optionsFromEnvironment());
    program.notifications->initNotification(onNotificationTap);
    program.storage = std::make_unique<StorageService>();
    co_await prepareSecretKey(*program.storage);

    program.scheduler = std::make_unique<SchedulerService>(*program.storage, *program.notifications);

    TrayService* tray = nullptr;
    if (withWindow) {
        co_await TrayServiceImpl::instance().initTray();
        tray = &TrayServiceImpl::instance();
    }

    program.tasks = std::make_unique<TaskProvider>(*program.storage, *program.scheduler, tray, program.desktop);
    // The window's first frame needs the theme from the settings, nothing else: it comes before
    // the tasks, logs and schedules, which may take a while with thousands of them.
    co_await program.tasks->loadSettings();

    // Without a window nothing would show the update state or install an update.
    if (withWindow) {
        program.updateService = std::make_unique<AppUpdateService>();
        program.updates = std::make_unique<AppUpdateProvider>(*program.updateService);
        program.root = std::make_unique<MyApp>(*program.storage, *program.tasks, *program.updates);
        program.root->mount(*program.window);
        if (qEnvironmentVariable("TIKKARO_EXIT_AFTER_FIRST_FRAME") == u"1")
            QObject::connect(program.window, &MainWindow::firstFramePainted, [] {
                // Whoever set the variable (the start-up benchmark) takes this line as proof that the
                // window painted: exit code 0 alone is also what a second instance returns.
                std::fputs("first frame painted\n", stderr);
                process_exit::endProcess(0);
            });
        WindowManager& window = WindowManager::instance();
        if (program.options.hidden) {
            // Without a tray icon on screen only a minimised window can be found again.
            if (!window.isTrayAvailable())
                window.minimize();
        } else {
            window.show();
            window.focus();
        }
    }

    // The window paints while these load: the lists fill in as they arrive.
    co_await program.scheduler->initScheduler();
    co_await program.tasks->loadInitialData();
    // What parsing thousands of tasks and logs left in the allocator is not needed again.
    free_memory::releaseToSystem();

    if (program.updates)
        startDetached(program.updates->checkForUpdates(true), QStringLiteral("アップデート確認エラー"));

    program.loginItem = std::make_unique<LoginItemService>();
    program.loginItem->setup(QStringLiteral("Tikkaro"), QCoreApplication::applicationFilePath(), packageName());
}

int run(int argc, char** argv, const StartOptions& options)
{
    std::unique_ptr<QCoreApplication> application;
    if (options.headless)
        application = std::make_unique<QCoreApplication>(argc, argv);
    else
        application = std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tikkaro"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(build_config::kVersion));
    if (!options.headless) {
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Tikkaro"));
        QGuiApplication::setQuitOnLastWindowClosed(false);
    }

    // Whatever Qt did not take as its own option must be ours.
    for (const QString& argument : QCoreApplication::arguments().mid(1)) {
        if (argument != u"--headless" && argument != u"--hidden") {
            std::fprintf(stderr, "tikkaro: unknown option %s (see --help)\n", qUtf8Printable(argument));
            return 2;
        }
    }

    auto* program = new Program;
    program->options = options;
    platform::onTerminationRequest([] { process_exit::endProcess(0); });

    program->instance = std::make_unique<SingleInstance>(app_paths::dataDirectory());
    startDetached(
        [](Program& p) -> QCoro::Task<> {
            if (!co_await p.instance->claim()) {
                diagnostics::info(QStringLiteral("Tikkaro は既に起動しています。"));
                process_exit::endProcess(0);
            }
            QObject::connect(p.instance.get(), &SingleInstance::activationRequested, [&p] {
                if (p.window)
                    WindowManager::instance().bringToFront();
            });
            co_await startUp(p);
        }(*program),
        QStringLiteral("起動処理エラー"));
    return application->exec();
}

} // namespace

extern "C" Q_DECL_EXPORT int tikkaro_main(int argc, const char* const* argv)
{
    // Qt reads its own options (-platform, ...) from the list, so it gets the program name first.
    QList<QByteArray> arguments{QByteArrayLiteral("tikkaro")};
    for (int i = 0; i < argc; ++i)
        arguments.append(QByteArray(argv[i]));

    StartOptions options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QByteArray& argument = arguments[i];
        if (argument == "--version" || argument == "-v") {
            std::printf("Tikkaro %s\n", build_config::kVersion);
            return 0;
        }
        if (argument == "--help" || argument == "-h") {
            std::printf("Usage: tikkaro [--headless] [--hidden] [--version]\n"
                        "  --headless  run the scheduler without window, tray or desktop notifications\n"
                        "  --hidden    start in the tray without showing the window (minimised without a tray)\n"
                        "  --version   print the version and exit\n");
            return 0;
        }
        if (argument == "--headless")
            options.headless = true;
        else if (argument == "--hidden")
            options.hidden = true;
    }

    static QList<QByteArray> storage;
    storage = arguments;
    static std::vector<char*> qtArgv;
    for (QByteArray& argument : storage)
        qtArgv.push_back(argument.data());
    qtArgv.push_back(nullptr);
    static int qtArgc = static_cast<int>(storage.size());
    return run(qtArgc, qtArgv.data(), options);
}
