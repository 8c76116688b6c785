// Figures for the log page and the log detail dialog with 100 000 logs (about 1 KB of output
// each, 51 tasks; one task holds 10 000 of the logs).
//
// In this process, over the real application state on a temporary data directory, on the
// offscreen platform (or the display of the environment); each measured from the action until
// the page has painted it (the event loop has run once and the list repainted):
//   PageFirstFrame    the log page shown in place of another page and painted (the page was built
//                     at start-up, as the window builds every page)
//   PageBuild         the page built over the loaded state and painted for the first time
//   FilterChange      another status filter, or another task filter, in turn
//   NewLogScrolled    a run's log arrives while the list is scrolled far down (argument 1: with
//                     a status filter); `moved_rows` counts the arrivals that changed the row at
//                     the top of the view (0: the view stayed put), `handling_ms` the time without
//                     the repaint of the rows in view
//   DetailDialogOpen  the detail dialog of the task with 10 000 logs built, shown and painted
// Goals: 100 ms, 50 ms, 5 ms and 100 ms.
//
//   Memory            heap bytes the logs take in the state (loading them), and the heap bytes the
//                     page adds on top (built, painted, filtered to the largest filtered list,
//                     scrolled); goal: at most 10 %.

#include "views/logs/log_view.h"

#include "models/execution_log.h"
#include "models/json.h"
#include "models/task.h"
#include "providers/log_provider.h"
#include "providers/settings_provider.h"
#include "providers/ssh_profile_provider.h"
#include "providers/task_history_provider.h"
#include "providers/task_provider.h"
#include "services/schedule/scheduler_service.h"
#include "views/components/clock.h"
#include "views/components/message_bar.h"
#include "views/components/page_host.h"
#include "views/logs/log_detail_dialog.h"
#include "views/logs/log_row_list.h"
#include "views/logs/log_row_model.h"
#include "views/theme/app_theme.h"
#include "views/view_context.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <malloc.h>
#include <memory>

#include "log_samples.h"
#include "startup/engine.h"
#include "support/wait_for_task.h"

namespace {

constexpr int kLogs = 100000;
const QString kBigTask = QStringLiteral("task-big");

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::terminate();
    }
}

ExecutionLog sampleLog(int n)
{
    ExecutionLog::Fields f = log_samples::log(n).fields();
    if (n % 10 == 0) {
        f.taskId = kBigTask;
    }
    return ExecutionLog(std::move(f));
}

void writeSampleData(const QString& dataDir)
{
    Json tasks = Json::array();
    for (int i = 0; i <= 50; ++i) {
        Task::Fields f;
        f.id = i == 50 ? kBigTask : QStringLiteral("task-%1").arg(i);
        f.name = QStringLiteral("夜間バックアップ #%1 — ドキュメントを外付けディスクへ同期").arg(i);
        f.command = QStringLiteral("robocopy C:\\Users\\me\\Documents E:\\Backup\\%1 /MIR").arg(i);
        f.cronExpression = QStringLiteral("0 3 * * *");
        f.enabled = false;
        f.createdAt = DateTime::fromLocal(2025, 1, 1);
        f.updatedAt = f.createdAt;
        tasks.push_back(Task(f).toJson());
    }
    const Json file = {{"version", 1}, {"tasks", tasks}};
    writeFile(dataDir + QStringLiteral("/tasks.json"), QByteArray::fromStdString(file.dump()));
    QFile logs(dataDir + QStringLiteral("/logs.json"));
    bool ok = logs.open(QIODevice::WriteOnly) && logs.write("[") == 1;
    for (int i = kLogs; ok && i > 0; --i) {
        const QByteArray encoded = json::dump(sampleLog(i).toJson());
        ok = (i == kLogs || logs.write(",") == 1) && logs.write(encoded) == encoded.size();
    }
    if (!ok || logs.write("]") != 1) {
        std::fprintf(stderr, "cannot write the sample logs\n");
        std::terminate();
    }
}

size_t heapInUse()
{
    malloc_trim(0);
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

struct Loaded
{
    Loaded()
    {
        writeSampleData(data.path());
        qputenv("TIKKARO_DATA_DIR", data.path().toUtf8());
        qputenv("TIKKARO_CONFIG_DIR", config.path().toUtf8());
        qputenv("TIKKARO_SECRET_KEY", "0123456789abcdef0123456789ABCDEF");
        qputenv("TIKKARO_TEST_MODE", "1");
        qputenv("TIKKARO_UPDATE_URL", "http://127.0.0.1:9");
        waitForTask(engine.startServices(nullptr));
        waitForTask(engine.createState(nullptr));
        AppState state = engine.state();
        waitForTask(state.settings.loadInitialData());
        waitForTask(state.tasks.loadInitialData());
        const size_t before = heapInUse();
        waitForTask(state.logs.loadInitialData());
        // The previous list is freed on a worker.
        QThread::msleep(200);
        logsHeap = heapInUse() - before;

        host = std::make_unique<PageHost>();
        messages = new MessageBar(host.get());
        stack = new QStackedWidget;
        other = new QLabel(QStringLiteral("タスク一覧"), stack);
        stack->addWidget(other);
        const size_t beforePage = heapInUse();
        view = new LogView(ViewContext{state, *host, *messages, clock}, stack);
        stack->addWidget(view);
        host->setBase(stack);
        host->resize(970, 728);
        host->show();
        stack->setCurrentWidget(view);
        settle();
        view->setStatusFilter(QStringLiteral("success"));
        settle();
        view->list()->verticalScrollBar()->setValue(view->list()->verticalScrollBar()->maximum() / 2);
        settle();
        pageHeap = heapInUse() - beforePage;
        view->setStatusFilter(QStringLiteral("all"));
        stack->setCurrentWidget(other);
        settle();
    }

    ~Loaded() { host.reset(); }

    void settle() const
    {
        QCoreApplication::processEvents();
        if (view->isVisible()) {
            view->list()->viewport()->repaint();
        }
    }

    QTemporaryDir data;
    QTemporaryDir config;
    Engine engine;
    const Clock clock;
    std::unique_ptr<PageHost> host;
    MessageBar* messages = nullptr;
    QStackedWidget* stack = nullptr;
    QLabel* other = nullptr;
    LogView* view = nullptr;
    size_t logsHeap = 0;
    size_t pageHeap = 0;
};

std::unique_ptr<Loaded> loaded;

Loaded& page()
{
    if (!loaded) {
        loaded = std::make_unique<Loaded>();
    }
    return *loaded;
}

double since(const QElapsedTimer& timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

void PageFirstFrame(benchmark::State& state)
{
    Loaded& p = page();
    double slowest = 0;
    for (auto _ : state) {
        p.stack->setCurrentWidget(p.other);
        p.settle();
        QElapsedTimer timer;
        timer.start();
        p.stack->setCurrentWidget(p.view);
        p.settle();
        const double seconds = since(timer);
        slowest = std::max(slowest, seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["max_ms"] = slowest * 1000;
    state.counters["rows"] = p.view->rows().rowCount();
}

void PageBuild(benchmark::State& state)
{
    Loaded& p = page();
    AppState app = p.engine.state();
    double slowest = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        PageHost host;
        auto* messages = new MessageBar(&host);
        auto* view = new LogView(ViewContext{app, host, *messages, p.clock});
        host.setBase(view);
        host.resize(970, 728);
        host.show();
        QCoreApplication::processEvents();
        view->list()->viewport()->repaint();
        const double seconds = since(timer);
        slowest = std::max(slowest, seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["max_ms"] = slowest * 1000;
}

void FilterChange(benchmark::State& state)
{
    Loaded& p = page();
    p.stack->setCurrentWidget(p.view);
    p.settle();
    const QStringList statuses{QStringLiteral("success"), QStringLiteral("failed"), QStringLiteral("all")};
    const QList<std::optional<QString>> tasks{QStringLiteral("task-7"), kBigTask, std::nullopt};
    double slowest = 0;
    int step = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        if (step % 2 == 0) {
            p.view->setStatusFilter(statuses[(step / 2) % statuses.size()]);
        } else {
            p.view->setTaskFilter(tasks[(step / 2) % tasks.size()]);
        }
        p.settle();
        ++step;
        const double seconds = since(timer);
        slowest = std::max(slowest, seconds);
        state.SetIterationTime(seconds);
    }
    p.view->setStatusFilter(QStringLiteral("all"));
    p.view->setTaskFilter(std::nullopt);
    state.counters["max_ms"] = slowest * 1000;
}

void NewLogScrolled(benchmark::State& state)
{
    Loaded& p = page();
    p.stack->setCurrentWidget(p.view);
    p.view->setStatusFilter(static_cast<int>(state.range(0)) ? QStringLiteral("success") : QStringLiteral("all"));
    p.settle();
    LogRowList* list = p.view->list();
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
    p.settle();
    SchedulerService& scheduler = p.engine.scheduler();
    double slowest = 0;
    int moved = 0;
    int n = kLogs + 1;
    // Taking the log in (state, rows, the list's layout and scroll position) without the repaint
    // of the rows in view, which any scroll step costs as well.
    double handling = 0;
    for (auto _ : state) {
        const ExecutionLog* before = p.view->rows().logAt(list->indexAt(QPoint(10, 10)).row());
        const QString beforeId = before ? before->id() : QString();
        ExecutionLog::Fields f = sampleLog(n++).fields();
        f.status = ExecutionStatus::success;
        QElapsedTimer timer;
        timer.start();
        emit scheduler.logSaved(ExecutionLog(f));
        QCoreApplication::processEvents();
        handling += since(timer);
        p.view->list()->viewport()->repaint();
        const double seconds = since(timer);
        const ExecutionLog* after = p.view->rows().logAt(list->indexAt(QPoint(10, 10)).row());
        if (!after || after->id() != beforeId) {
            ++moved;
        }
        slowest = std::max(slowest, seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["max_ms"] = slowest * 1000;
    state.counters["moved_rows"] = moved;
    state.counters["handling_ms"] = handling * 1000 / static_cast<double>(state.iterations());
    p.view->setStatusFilter(QStringLiteral("all"));
}

void DetailDialogOpen(benchmark::State& state)
{
    Loaded& p = page();
    AppState app = p.engine.state();
    const Task task = LogView::taskForDisplay(app.tasks, kBigTask, QDateTime::currentDateTime());
    double slowest = 0;
    qsizetype shown = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto* dialog =
            new LogDetailDialog(ViewContext{app, *p.host, *p.messages, p.clock}, task, std::nullopt, p.host.get());
        dialog->show();
        QCoreApplication::processEvents();
        dialog->repaint();
        const double seconds = since(timer);
        shown = dialog->history().size();
        delete dialog;
        slowest = std::max(slowest, seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["max_ms"] = slowest * 1000;
    state.counters["logs"] = static_cast<double>(shown);
}

void Memory(benchmark::State& state)
{
    Loaded& p = page();
    for (auto _ : state) {
        benchmark::DoNotOptimize(p.pageHeap);
    }
    state.counters["logs_MiB"] = static_cast<double>(p.logsHeap) / (1024.0 * 1024.0);
    state.counters["page_MiB"] = static_cast<double>(p.pageHeap) / (1024.0 * 1024.0);
    state.counters["page_percent"] = 100.0 * static_cast<double>(p.pageHeap) / static_cast<double>(p.logsHeap);
}

} // namespace

BENCHMARK(Memory)->Iterations(1);
BENCHMARK(PageFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(PageBuild)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(FilterChange)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(NewLogScrolled)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(DetailDialogOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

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
    loaded.reset();
    benchmark::Shutdown();
    return 0;
}
