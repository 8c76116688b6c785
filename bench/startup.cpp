// The whole program as a user starts it: time from process start to the main window's first
// painted frame (warm, and cold after dropping the page cache where that is allowed), and the
// resident memory after a minute idle in the tray with 100 enabled cron tasks.
//
// The first-frame figures use the display of the environment, or the offscreen platform without
// one; run under a display server for real figures, e.g. `xvfb-run -a bash scripts/bench.sh startup`.
// The idle figure in the tray always runs on a private Xvfb display with the small `trayer` panel
// that the benchmark starts itself, so the program really sits in a tray.
//
// A figure counts only when the program did what it measures: a start counts when the program
// wrote its first-frame line (exit code 0 alone is also what a second instance returns after
// handing over to a running one), a memory figure when the program was still running when it was
// read and, in the tray, reported no tray error. Otherwise the benchmark ends with an error.

#include "models/date_time.h"
#include "models/json.h"
#include "models/task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

// Written by the program when TIKKARO_EXIT_AFTER_FIRST_FRAME=1 ends it after its first frame.
const QByteArray kFirstFrameLine = QByteArrayLiteral("first frame painted\n");
// The start of the line the program writes when it found no tray to sit in.
const QByteArray kTrayErrorLine =
    QStringLiteral("[TrayService] システムトレイの初期化中にエラーが発生しました").toUtf8();

// Xvfb on a display of its own choosing with trayer on it, for the life of the object.
class DesktopSession
{
public:
    DesktopSession() = default;
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    ~DesktopSession()
    {
        for (const pid_t pid : {trayerPid_, xvfbPid_}) {
            if (pid > 0) {
                ::kill(pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
            }
        }
    }

    // Empty when the panel's tray is ready, else what went wrong.
    std::string start()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return "no pipe for Xvfb";
        const std::string displayFd = std::to_string(fds[1]);
        const char* xvfb[] = {
            "Xvfb", "-displayfd", displayFd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp", nullptr};
        xvfbPid_ = spawn(xvfb, fds[1]);
        ::close(fds[1]);
        // Xvfb writes its display number and a line feed once it accepts clients.
        std::string number;
        char c = 0;
        while (xvfbPid_ > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (number.empty())
            return "Xvfb did not start (Debian package xvfb)";
        display_ = ":" + number;
        const std::string displayVariable = "DISPLAY=" + display_;
        const char* trayer[] = {"env",
                                displayVariable.c_str(),
                                "trayer",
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
        if (trayerPid_ <= 0 || !waitForTray(10000))
            return "trayer did not provide a tray on " + display_ + " (Debian package trayer)";
        return {};
    }

    QString display() const { return QString::fromStdString(display_); }

private:
    // Starts a helper that ends with this program even if the program crashes.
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

    // The tray exists once some client owns the tray selection of screen 0 (what Qt asks too).
    bool waitForTray(int timeoutMs) const
    {
        xcb_connection_t* connection = xcb_connect(display_.c_str(), nullptr);
        bool owned = false;
        if (xcb_connection_has_error(connection) == 0) {
            const char name[] = "_NET_SYSTEM_TRAY_S0";
            xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
                connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
            QElapsedTimer waited;
            waited.start();
            while (atom && !owned && waited.elapsed() < timeoutMs) {
                xcb_get_selection_owner_reply_t* owner =
                    xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
                owned = owner && owner->owner != XCB_NONE;
                std::free(owner);
                if (!owned)
                    QThread::msleep(20);
            }
            std::free(atom);
        }
        xcb_disconnect(connection);
        return owned;
    }

    pid_t xvfbPid_ = -1;
    pid_t trayerPid_ = -1;
    std::string display_;
};

// `display`: the X display to use; none for the environment's display, or the offscreen platform
// without one.
QProcessEnvironment
environmentFor(const QString& dataDir, const QString& configDir, const std::optional<QString>& display = std::nullopt)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TIKKARO_DATA_DIR"), dataDir);
    environment.insert(QStringLiteral("TIKKARO_CONFIG_DIR"), configDir);
    environment.insert(QStringLiteral("TIKKARO_SECRET_KEY"), QStringLiteral("0123456789abcdef0123456789ABCDEF"));
    environment.insert(QStringLiteral("TIKKARO_UPDATE_URL"), QStringLiteral("http://127.0.0.1:9"));
    if (display) {
        environment.insert(QStringLiteral("DISPLAY"), *display);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // Desktop toasts would go to whatever session bus the machine has; the tray is enough.
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    } else if (!environment.contains(QStringLiteral("DISPLAY")) &&
               !environment.contains(QStringLiteral("WAYLAND_DISPLAY"))) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    return environment;
}

void writeCronTasks(const QString& dataDir, int count)
{
    Json tasks = Json::array();
    const DateTime now = DateTime::now();
    for (int i = 0; i < count; ++i) {
        Task::Fields fields;
        fields.id = QStringLiteral("task-%1").arg(i);
        fields.name = QStringLiteral("タスク %1").arg(i);
        fields.command = QStringLiteral("echo %1").arg(i);
        // Every task on its own minute of the day, none due within the measured minute.
        fields.cronExpression = QStringLiteral("%1 %2 * * *").arg(i % 60).arg((i / 60 + 3) % 24);
        fields.notifyMethod = NotifyMethod::none;
        fields.createdAt = now;
        fields.updatedAt = now;
        tasks.push_back(Task(fields).toJson());
    }
    const Json file = {{"version", 1}, {"tasks", tasks}};
    QFile out(dataDir + QStringLiteral("/tasks.json"));
    (void)out.open(QIODevice::WriteOnly);
    out.write(QByteArray::fromStdString(file.dump()));
}

bool dropPageCache()
{
    std::ofstream control("/proc/sys/vm/drop_caches");
    if (!control)
        return false;
    control << "3\n";
    return static_cast<bool>(control);
}

qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Runs the program until it ends by itself; empty when it ended after painting its first frame,
// else why the start does not count.
std::string startToFirstFrame(QProcess& program, const QProcessEnvironment& environment)
{
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(TIKKARO_EXECUTABLE), {});
    if (!program.waitForFinished(60000))
        return "the program did not end within a minute";
    const QByteArray errors = program.readAllStandardError();
    if (program.exitStatus() != QProcess::NormalExit || program.exitCode() != 0 || !errors.contains(kFirstFrameLine))
        return "the program ended without painting its first frame (exit code " + std::to_string(program.exitCode()) +
               "): " + errors.right(2000).toStdString();
    return {};
}

void firstFrame(benchmark::State& state, bool cold)
{
    QTemporaryDir data, config;
    writeCronTasks(data.path(), 100);
    QProcessEnvironment environment = environmentFor(data.path(), config.path());
    environment.insert(QStringLiteral("TIKKARO_EXIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));

    // One start that creates the repository, so every measured start is an ordinary one.
    {
        QProcess priming;
        const std::string failure = startToFirstFrame(priming, environment);
        if (!failure.empty()) {
            state.SkipWithError(("priming start: " + failure).c_str());
            return;
        }
    }
    for (auto _ : state) {
        if (cold && !dropPageCache()) {
            state.SkipWithError("dropping the page cache needs root");
            return;
        }
        QProcess program;
        QElapsedTimer timer;
        timer.start();
        const std::string failure = startToFirstFrame(program, environment);
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        if (!failure.empty()) {
            state.SkipWithError(failure.c_str());
            return;
        }
    }
}

void BM_FirstFrameWarm(benchmark::State& state)
{
    firstFrame(state, false);
}
BENCHMARK(BM_FirstFrameWarm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_FirstFrameCold(benchmark::State& state)
{
    firstFrame(state, true);
}
BENCHMARK(BM_FirstFrameCold)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Resident memory after a minute idle: 100 enabled cron tasks, the window hidden in the tray of a
// private desktop (state.range(0) == 0) or the engine alone (--headless, 1).
void BM_IdleResidentMemory(benchmark::State& state)
{
    const bool headless = state.range(0) == 1;
    DesktopSession desktop;
    std::optional<QString> display;
    if (!headless) {
        const std::string failure = desktop.start();
        if (!failure.empty()) {
            state.SkipWithError(failure.c_str());
            return;
        }
        display = desktop.display();
    }
    QTemporaryDir data, config;
    writeCronTasks(data.path(), 100);
    for (auto _ : state) {
        QProcess program;
        program.setProcessEnvironment(environmentFor(data.path(), config.path(), display));
        program.start(QStringLiteral(TIKKARO_EXECUTABLE),
                      {headless ? QStringLiteral("--headless") : QStringLiteral("--hidden")});
        if (!program.waitForStarted()) {
            state.SkipWithError("the program did not start");
            return;
        }
        // The loop runs meanwhile, so the program's output is read and its end would be seen.
        QEventLoop idle;
        QTimer::singleShot(60000, &idle, &QEventLoop::quit);
        QObject::connect(&program, &QProcess::finished, &idle, &QEventLoop::quit);
        idle.exec();

        const qint64 rss = program.state() == QProcess::Running ? residentKiB(program.processId()) : -1;
        const QByteArray errors = program.readAllStandardError();
        program.terminate();
        program.waitForFinished(10000);
        if (rss < 0) {
            state.SkipWithError(
                ("the program was not running when its memory was read: " + errors.right(2000).toStdString()).c_str());
            return;
        }
        if (errors.contains(kTrayErrorLine)) {
            state.SkipWithError(("the program found no tray: " + errors.right(2000).toStdString()).c_str());
            return;
        }
        state.counters["RSS_MiB"] = static_cast<double>(rss) / 1024.0;
    }
}
BENCHMARK(BM_IdleResidentMemory)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
