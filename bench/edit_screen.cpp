// Figures for the task edit screen with 10 000 tasks against 100, over the real application state
// on a temporary data directory, shown on the offscreen platform (or the environment's display).
// Each is measured from the action until the screen has painted it (one pass of the event loop
// and a repaint):
//   OpenEdit        the edit screen of a task with three predecessors built, shown and painted
//   OpenCreate      the same for a new task
//   NameKeystroke   one character typed into or deleted from the name field
//   CommandKeystroke
//                   one character typed into the command field
//   CronKeystroke   one character typed into the advanced cron field (parsed at every key)
//   PredecessorDialog
//                   "先行タスクを追加": the search dialog over every other task built and shown
//   SaveNew         "作成する" on a new task until the page closes: the tasks file and the task's own
//                   file written, the schedule armed, the history committed (the form is locked
//                   meanwhile)
// Each reports the mean wall time per action and `max_ms`, the slowest one, with the main thread's
// processor time beside them. Goals: open within 100 ms, every keystroke within 16 ms.

#include "models/json.h"
#include "models/task.h"
#include "providers/settings_provider.h"
#include "providers/ssh_profile_provider.h"
#include "providers/task_history_provider.h"
#include "providers/task_provider.h"
#include "views/components/clock.h"
#include "views/components/message_bar.h"
#include "views/components/page_host.h"
#include "views/edit/cron_input_field.h"
#include "views/edit/predecessors_section.h"
#include "views/edit/task_edit_screen.h"
#include "views/theme/app_theme.h"
#include "views/view_context.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>

#include "bench_figures.h"
#include "startup/engine.h"
#include "support/wait_for_task.h"

namespace {

using bench::Figures;
using bench::Stopwatch;
using bench::writeFile;

Task sampleTask(int i)
{
    const DateTime base = DateTime::fromLocal(2025, 1, 1);
    Task::Fields f;
    f.id = QStringLiteral("task-%1").arg(i);
    f.name = QStringLiteral("夜間バックアップと整理 #%1 — ドキュメントを外付けディスクへ同期").arg(i);
    f.command = QStringLiteral("rsync -a ~/Documents/ /mnt/backup/%1/ && echo 完了 %1").arg(i);
    f.scheduleType = ScheduleType::cron;
    f.cronExpression = QStringLiteral("%1 %2 * * *").arg(i % 60).arg((i / 60 + 3) % 24);
    f.enabled = false; // nothing may run into a figure
    f.notifyMethod = i % 4 == 0 ? NotifyMethod::both : NotifyMethod::system;
    f.slackWebhookUrl = QStringLiteral("https://hooks.example/%1").arg(i);
    f.createdAt = base.addSeconds(i * 60LL);
    f.updatedAt = f.createdAt;
    f.tags = {QStringLiteral("backup"), QStringLiteral("毎日")};
    f.retryCount = 2;
    f.retryInterval = 30;
    if (i >= 3) {
        f.dependencies = {TaskDependency(QStringLiteral("task-%1").arg(i - 1), DependencyRule::success),
                          TaskDependency(QStringLiteral("task-%1").arg(i - 2), DependencyRule::failed),
                          TaskDependency(QStringLiteral("task-%1").arg(i - 3), DependencyRule::completed)};
    }
    return Task(f);
}

// The state over `count` sample tasks, loaded as at start-up (without arming the schedules), and a
// page host to push the screen on.
struct LoadedState
{
    explicit LoadedState(int count)
    {
        Json tasks = Json::array();
        for (int i = 0; i < count; ++i) {
            tasks.push_back(sampleTask(i).toJson());
        }
        writeFile(data.path() + QStringLiteral("/tasks.json"),
                  QByteArray::fromStdString(Json{{"version", 1}, {"tasks", tasks}}.dump()));
        qputenv("TIKKARO_DATA_DIR", data.path().toUtf8());
        qputenv("TIKKARO_CONFIG_DIR", config.path().toUtf8());
        qputenv("TIKKARO_SECRET_KEY", "0123456789abcdef0123456789ABCDEF");
        qputenv("TIKKARO_TEST_MODE", "1");
        waitForTask(engine.startServices(nullptr));
        waitForTask(engine.createState(nullptr));
        AppState state = engine.state();
        waitForTask(state.tasks.loadInitialData());
        waitForTask(state.settings.loadInitialData());
        waitForTask(state.profiles.loadInitialData());
        // The history repository, as at start-up: saving commits to it.
        waitForTask(state.history.loadInitialData(state.settings.settings()));
        // A user's repository already holds the task files: only a save's own change is new.
        waitForTask(state.history.triggerGitCommitAndPush(QStringLiteral("tasks"), state.settings.settings()));
        host = std::make_unique<PageHost>();
        messages = new MessageBar(host.get());
        host->setBase(new QWidget);
        host->resize(1150, 768);
        host->show();
        QCoreApplication::processEvents();
        context = std::make_unique<ViewContext>(ViewContext{state, *host, *messages, clock});
        task = state.tasks.tasks().at(count / 2);
    }

    // A screen shown over the host, as pushing it shows it.
    TaskEditScreen* show(TaskEditMode mode, std::optional<Task> edited)
    {
        auto* screen = new TaskEditScreen(*context, mode, std::move(edited), [](Task) -> QCoro::Task<> { co_return; });
        screen->setParent(host.get());
        screen->setGeometry(host->rect());
        screen->show();
        QCoreApplication::processEvents();
        screen->repaint();
        return screen;
    }

    QTemporaryDir data;
    QTemporaryDir config;
    Engine engine;
    const Clock clock;
    std::unique_ptr<PageHost> host;
    MessageBar* messages = nullptr;
    std::unique_ptr<ViewContext> context;
    Task task;
};

std::map<int, std::unique_ptr<LoadedState>> states;

LoadedState& stateFor(int count)
{
    if (!states.contains(count)) {
        states.clear();
        states.emplace(count, std::make_unique<LoadedState>(count));
    }
    return *states.at(count);
}

void open(benchmark::State& state, TaskEditMode mode)
{
    LoadedState& loaded = stateFor(static_cast<int>(state.range(0)));
    Figures figures(state);
    for (auto _ : state) {
        const Stopwatch watch;
        TaskEditScreen* screen =
            loaded.show(mode, mode == TaskEditMode::create ? std::nullopt : std::optional(loaded.task));
        figures.add(watch);
        state.counters["widgets"] = static_cast<double>(screen->findChildren<QWidget*>().size());
        state.counters["cron_widgets"] = static_cast<double>(screen->cronField()->findChildren<QWidget*>().size());
        delete screen;
        QCoreApplication::processEvents();
    }
}

void OpenEdit(benchmark::State& state)
{
    open(state, TaskEditMode::edit);
}

void OpenCreate(benchmark::State& state)
{
    open(state, TaskEditMode::create);
}

// Types `steps` one after another into the widget the picker names, each step painted.
void keystrokes(benchmark::State& state, const std::function<QWidget*(TaskEditScreen*)>& pick, bool plainText)
{
    LoadedState& loaded = stateFor(static_cast<int>(state.range(0)));
    TaskEditScreen* screen = loaded.show(TaskEditMode::edit, loaded.task);
    QWidget* field = pick(screen);
    field->setFocus();
    static const QString typed = QStringLiteral("0 9 * * 1-5 backup");
    Figures figures(state);
    int step = 0;
    for (auto _ : state) {
        const QChar c = typed.at(step++ % typed.size());
        const Stopwatch watch;
        if (plainText) {
            static_cast<QPlainTextEdit*>(field)->insertPlainText(QString(c));
        } else {
            static_cast<QLineEdit*>(field)->insert(QString(c));
        }
        QCoreApplication::processEvents();
        screen->repaint();
        figures.add(watch);
    }
    delete screen;
}

void NameKeystroke(benchmark::State& state)
{
    keystrokes(
        state, [](TaskEditScreen* s) -> QWidget* { return s->nameEdit(); }, false);
}

void CommandKeystroke(benchmark::State& state)
{
    keystrokes(
        state, [](TaskEditScreen* s) -> QWidget* { return s->commandEdit(); }, true);
}

void CronKeystroke(benchmark::State& state)
{
    keystrokes(
        state,
        [](TaskEditScreen* s) -> QWidget* {
            s->cronField()->setSimpleMode(false);
            s->cronField()->advancedEdit()->clear();
            return s->cronField()->advancedEdit();
        },
        false);
}

void PredecessorDialog(benchmark::State& state)
{
    LoadedState& loaded = stateFor(static_cast<int>(state.range(0)));
    TaskEditScreen* screen = loaded.show(TaskEditMode::edit, loaded.task);
    Figures figures(state);
    for (auto _ : state) {
        // The dialog opens window-modal without blocking: timed from the click until it has
        // painted, then closed.
        QDialog* shown = nullptr;
        const Stopwatch watch;
        screen->predecessorsSection()->addButton()->click();
        QElapsedTimer waited;
        waited.start();
        while (!(shown = screen->findChild<QDialog*>()) && waited.elapsed() < 10000) {
            QCoreApplication::processEvents();
        }
        if (!shown) {
            state.SkipWithError("the dialog did not open");
            break;
        }
        shown->repaint();
        figures.add(watch);
        shown->reject();
        QCoreApplication::processEvents();
    }
    delete screen;
}

void SaveNew(benchmark::State& state)
{
    LoadedState& loaded = stateFor(static_cast<int>(state.range(0)));
    TaskProvider& tasks = loaded.context->state.tasks;
    Figures figures(state);
    int step = 0;
    for (auto _ : state) {
        std::optional<QCoro::Task<std::optional<Task>>> result =
            TaskEditScreen::open(*loaded.context, TaskEditMode::create, std::nullopt, [&tasks](Task t) {
                return tasks.createTask(std::move(t));
            });
        auto* screen = qobject_cast<TaskEditScreen*>(loaded.host->topPage());
        screen->nameEdit()->setText(QStringLiteral("new %1").arg(step++));
        screen->commandEdit()->setPlainText(QStringLiteral("echo new"));
        QCoreApplication::processEvents();
        const Stopwatch watch;
        screen->saveButton()->click();
        const std::optional<Task> saved = waitForTask(std::move(*result));
        figures.add(watch);
        if (!saved) {
            state.SkipWithError("the task was not saved");
            return;
        }
    }
}

} // namespace

#define EDIT_FIGURES(count)                                                                                            \
    BENCHMARK(OpenEdit)->Arg(count)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);                   \
    BENCHMARK(OpenCreate)->Arg(count)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);                 \
    BENCHMARK(NameKeystroke)->Arg(count)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);              \
    BENCHMARK(CommandKeystroke)->Arg(count)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);           \
    BENCHMARK(CronKeystroke)->Arg(count)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);              \
    BENCHMARK(PredecessorDialog)->Arg(count)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);           \
    BENCHMARK(SaveNew)->Arg(count)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)
EDIT_FIGURES(100);
EDIT_FIGURES(10000);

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
    states.clear();
    benchmark::Shutdown();
    return 0;
}
