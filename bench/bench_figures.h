#pragma once

// What the window benchmarks share: writing their sample files, and timing one action by wall
// time and by the main thread's own processor time.

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <exception>

namespace bench {

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::terminate();
    }
}

// Wall time and the main thread's own processor time of one action. On a machine busy with other
// work the wall time includes waiting for a processor; the thread's time is what the action cost.
class Stopwatch
{
public:
    Stopwatch()
    {
        wall_.start();
        cpu_ = threadCpuNs();
    }
    double wallSeconds() const { return static_cast<double>(wall_.nsecsElapsed()) / 1e9; }
    double cpuSeconds() const { return static_cast<double>(threadCpuNs() - cpu_) / 1e9; }

private:
    static qint64 threadCpuNs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<qint64>(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

    QElapsedTimer wall_;
    qint64 cpu_;
};

// The figures of one benchmark: the wall time per action as its time, and as counters the slowest
// action and the main thread's processor time (mean and slowest), in milliseconds.
class Figures
{
public:
    explicit Figures(benchmark::State& state)
        : state_(state)
    {
    }
    ~Figures()
    {
        if (count_ > 0) {
            state_.counters["max_ms"] = maxWall_ * 1000;
            state_.counters["cpu_ms"] = totalCpu_ * 1000 / count_;
            state_.counters["cpu_max_ms"] = maxCpu_ * 1000;
        }
    }
    Figures(const Figures&) = delete;
    Figures& operator=(const Figures&) = delete;

    void add(const Stopwatch& watch)
    {
        const double wall = watch.wallSeconds();
        const double cpu = watch.cpuSeconds();
        state_.SetIterationTime(wall);
        maxWall_ = std::max(maxWall_, wall);
        maxCpu_ = std::max(maxCpu_, cpu);
        totalCpu_ += cpu;
        ++count_;
    }

private:
    benchmark::State& state_;
    double maxWall_ = 0;
    double maxCpu_ = 0;
    double totalCpu_ = 0;
    int count_ = 0;
};

} // namespace bench
