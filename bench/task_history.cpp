// Figures for the history of a task switched on and off every day: 500 commits of its file.
//
// In this process, over the application state as start-up builds it (the real git, a temporary
// data directory) and the dialog shown on the offscreen platform (or the display of the
// environment):
//   OpenDialog  from building the task history dialog until its first page of entries, with the
//               diff tables from the file's versions, is laid out and painted
//   NextPage    from scrolling to the end of the list until the next page is there and painted
// Each reports the mean wall time per action and `max_ms`, the slowest one, plus the main thread's
// processor time (`cpu_ms`): most of the wall time is git's, in its own processes.

#include "models/json.h"
#include "models/task.h"
#include "providers/log_provider.h"
#include "providers/settings_provider.h"
#include "providers/ssh_profile_provider.h"
#include "providers/task_history_provider.h"
#include "providers/task_provider.h"
#include "views/components/clock.h"
#include "views/components/message_bar.h"
#include "views/components/page_host.h"
#include "views/history/task_history_dialog.h"
#include "views/history/task_history_list.h"
#include "views/theme/app_theme.h"
#include "views/view_context.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>

#include "bench_figures.h"
#include "startup/engine.h"
#include "support/wait_for_task.h"

namespace {

using bench::Figures;
using bench::Stopwatch;
using bench::writeFile;

constexpr int kCommits = 500;
const QString kTaskId = QStringLiteral("daily-switch");

void git(const QString& directory, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(directory);
    process.start(QStringLiteral("git"),
                  QStringList{QStringLiteral("-c"),
                              QStringLiteral("user.name=Bench"),
                              QStringLiteral("-c"),
                              QStringLiteral("user.email=bench@localhost")} +
                      arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        std::fprintf(stderr,
                     "git %s failed: %s\n",
                     qPrintable(arguments.join(u' ')),
                     process.readAllStandardError().constData());
        std::terminate();
    }
}

Task sampleTask(int version)
{
    Task::Fields f;
    f.id = kTaskId;
    f.name = QStringLiteral("夜間バックアップ (毎日)");
    f.command = QStringLiteral("rsync -a \"$HOME/Documents\" /mnt/backup/ && echo \"完了 %1\"").arg(version / 50);
    f.scheduleType = ScheduleType::cron;
    f.cronExpression = QStringLiteral("0 3 * * *");
    f.enabled = version % 2 == 0;
    f.createdAt = DateTime::fromLocal(2024, 1, 1);
    f.updatedAt = f.createdAt.addSeconds(86400LL * version);
    f.tags = {QStringLiteral("backup"), QStringLiteral("毎日")};
    return Task(f);
}

void waitUntil(const std::function<bool()>& done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    if (!done()) {
        std::fprintf(stderr, "gave up waiting\n");
        std::terminate();
    }
}

// The state over a data directory whose repository holds 500 commits of one task's file.
struct History
{
    History()
    {
        const QString dir = data.path();
        const Json file = {{"version", 1}, {"tasks", Json::array({sampleTask(kCommits).toJson()})}};
        writeFile(dir + QStringLiteral("/tasks.json"), QByteArray::fromStdString(file.dump()));
        qputenv("TIKKARO_DATA_DIR", dir.toUtf8());
        qputenv("TIKKARO_CONFIG_DIR", config.path().toUtf8());
        qputenv("TIKKARO_SECRET_KEY", "0123456789abcdef0123456789ABCDEF");
        qputenv("TIKKARO_TEST_MODE", "1");
        qputenv("TIKKARO_UPDATE_URL", "http://127.0.0.1:9");
        waitForTask(engine.startServices(nullptr));
        waitForTask(engine.createState(nullptr));
        AppState state = engine.state();
        waitForTask(state.settings.loadInitialData());
        waitForTask(state.tasks.loadInitialData());
        waitForTask(state.history.loadInitialData(state.settings.settings()));
        QDir().mkpath(dir + QStringLiteral("/tasks"));
        for (int version = 0; version < kCommits; ++version) {
            writeFile(dir + QStringLiteral("/tasks/") + kTaskId + QStringLiteral(".json"),
                      json::dump(sampleTask(version).toJson()));
            git(dir, {QStringLiteral("add"), QStringLiteral("tasks")});
            git(dir, {QStringLiteral("commit"), QStringLiteral("-qm"), QStringLiteral("switch %1").arg(version)});
        }
        host = std::make_unique<PageHost>();
        messages = new MessageBar(host.get());
        host->resize(1150, 768);
        host->show();
        QCoreApplication::processEvents();
    }

    ~History() { host.reset(); }

    ViewContext context() { return ViewContext{engine.state(), *host, *messages, clock}; }

    QTemporaryDir data;
    QTemporaryDir config;
    Engine engine;
    const Clock clock;
    std::unique_ptr<PageHost> host;
    MessageBar* messages = nullptr;
};

std::unique_ptr<History> history;

History& sharedHistory()
{
    if (!history) {
        history = std::make_unique<History>();
    }
    return *history;
}

void OpenDialog(benchmark::State& state)
{
    History& h = sharedHistory();
    const Task task = h.engine.state().tasks.task(kTaskId).value();
    Figures figures(state);
    for (auto _ : state) {
        Stopwatch watch;
        auto* dialog = new TaskHistoryDialog(h.context(), task, h.host.get());
        dialog->show();
        waitUntil([&] { return dialog->list()->shown() == TaskHistoryList::Shown::list; });
        QCoreApplication::processEvents();
        dialog->repaint();
        figures.add(watch);
        if (dialog->list()->items().size() != TaskHistoryList::kPageSize) {
            state.SkipWithError("the first page is not what was shown");
        }
        delete dialog;
    }
}

void NextPage(benchmark::State& state)
{
    History& h = sharedHistory();
    const Task task = h.engine.state().tasks.task(kTaskId).value();
    auto* dialog = new TaskHistoryDialog(h.context(), task, h.host.get());
    dialog->show();
    waitUntil([&] { return dialog->list()->shown() == TaskHistoryList::Shown::list; });
    QScrollBar* bar = dialog->list()->scrollArea()->verticalScrollBar();
    Figures figures(state);
    for (auto _ : state) {
        QCoreApplication::processEvents();
        const qsizetype before = dialog->list()->items().size();
        Stopwatch watch;
        bar->setValue(bar->maximum());
        waitUntil([&] { return dialog->list()->items().size() > before && !dialog->list()->isLoading(); });
        QCoreApplication::processEvents();
        dialog->repaint();
        figures.add(watch);
    }
    state.counters["entries"] = static_cast<double>(dialog->list()->items().size());
    delete dialog;
}

} // namespace

BENCHMARK(OpenDialog)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
// 500 commits are 25 pages: the first is shown on opening, so at most 24 more.
BENCHMARK(NextPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    AppTheme::instance().apply(application, true);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    history.reset();
    benchmark::Shutdown();
    return 0;
}
