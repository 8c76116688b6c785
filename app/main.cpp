// The application library's entry routine: builds the long-lived services in their fixed order,
// loads the stored data, and mounts the user interface (or, with --headless, runs the same engine
// without window, tray or desktop toasts). The engine is the same in every build; the window side
// exists only in the build with a window.

#include "platform/termination_signals.h"
#include "services/desktop/single_instance.h"
#include "services/desktop/tray_service.h"
#include "services/notify/desktop_notifier.h"
#include "utils/app_paths.h"
#include "utils/async.h"
#include "utils/diagnostics.h"
#include "utils/process_exit.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <cstdio>
#include <memory>

#include "build_config.h"
#include "startup/engine.h"
#include "startup/next_runs_command.h"
#include "startup/window_front.h"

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
    std::unique_ptr<SingleInstance> instance;
    std::unique_ptr<WindowFront> front;
    Engine engine;
};

QCoro::Task<> startUp(Program& program)
{
    std::shared_ptr<DesktopNotifier> desktop;
    if (!program.options.headless) {
        program.front = WindowFront::create(program.options.hidden);
        desktop = program.front->desktopNotifier();
    }
    co_await program.engine.startServices(desktop);

    TrayService* tray = nullptr;
    if (program.front)
        tray = co_await program.front->initTray();

    // The window's first frame needs the theme from the settings, nothing else: it comes before
    // the tasks, logs and schedules, which may take a while with thousands of them.
    co_await program.engine.createState(tray);
    if (program.front)
        program.front->mount(program.engine);

    // The window paints while these load: the lists fill in as they arrive.
    co_await program.engine.armAndLoad();

    // Without a window nothing would show the update state or install an update.
    if (program.front)
        program.front->afterLoad();
}

int run(int argc, char** argv, const StartOptions& options)
{
    std::unique_ptr<QCoreApplication> application;
    if (!options.headless)
        application = WindowFront::createApplication(argc, argv);
    if (!application && !options.headless) {
        std::fputs("tikkaro: this program was built without a window; start it with --headless\n", stderr);
        return 2;
    }
    if (!application)
        application = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tikkaro"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(build_config::kVersion));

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
                if (p.front)
                    p.front->bringToFront();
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

    // Answered before anything else: no data directory, display or instance lock is touched, so
    // it also works beside a running program and on a machine without a display.
    if (next_runs_command::isRequested(arguments))
        return next_runs_command::run(arguments.mid(1));

    StartOptions options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QByteArray& argument = arguments[i];
        if (argument == "--version" || argument == "-v") {
            std::printf("Tikkaro %s\n", build_config::kVersion);
            return 0;
        }
        if (argument == "--help" || argument == "-h") {
            std::printf("Usage: tikkaro [--headless] [--hidden] [--version]\n"
                        "       tikkaro --next-runs EXPR [--count N] [--from YYYY-MM-DDTHH:MM:SS]\n"
                        "  --headless  run the scheduler without window, tray or desktop notifications\n"
                        "  --hidden    start in the tray without showing the window (minimised without a tray)\n"
                        "  --version   print the version and exit\n"
                        "  --next-runs print the next N (default 10) local times the cron expression EXPR fires\n"
                        "              after the given local time (default now), one a line, and exit\n");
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
