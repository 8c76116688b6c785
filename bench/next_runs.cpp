// Figures for the next firing times of cron expressions: the next 1 000 runs of expressions of
// every shape (goal: within 1 ms each), the answer for expressions that never fire (goal: within
// 1 ms, no search to the end of time), and the rare dates that take decades to come round.
// Local time is Europe/Berlin, so the runs cross the clocks' changes as they do on a real desktop.
// Expressions that fire a few times a month reach far into the future with 1 000 runs; past 2037
// each local-time conversion the system does costs some ten times what it costs today, which is
// what those figures mostly measure (about one or two conversions per run).
#include "models/date_time.h"
#include "services/schedule/cron_expression.h"

#include <QByteArray>
#include <QString>

#include <benchmark/benchmark.h>
#include <ctime>
#include <iterator>

namespace {

DateTime start()
{
    return DateTime::fromLocal(2025, 1, 1, 0, 0, 0);
}

// ---------------------------------------------------------------------------------------------
// The next 1 000 runs.

const char* const everyShape[] = {
    "* * * * * *",                     // every second
    "*/15 * * * *",                    // quarter hours
    "0 9 * * 1-5",                     // weekday mornings
    "1-10/3,20,30-40 9-17 1,15 */3 *", // lists, ranges and steps in every field
    "30 2 * * *",                      // daily in the hour the clocks skip and repeat
    "0 0 13 * 5",                      // both day fields: friday the 13th
    "0 0 31 * *",                      // month ends
    "*/20 30 9 * * 1-5",               // seconds on weekdays
};

void BM_Next1000Runs(benchmark::State& state)
{
    const char* text = everyShape[state.range(0)];
    const CronExpression expression = CronExpression::parse(QString::fromLatin1(text));
    state.SetLabel(text);
    qsizetype found = 0;
    for (auto _ : state) {
        const QList<DateTime> runs = expression.nextRuns(start(), 1000);
        found = runs.size();
        benchmark::DoNotOptimize(runs.data());
    }
    state.counters["runs"] = static_cast<double>(found);
}
BENCHMARK(BM_Next1000Runs)->DenseRange(0, std::size(everyShape) - 1)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------------------------
// Never fires: the full 400-year search horizon is asked for, and the answer must still come at
// once.

const char* const neverFires[] = {
    "0 0 31 2 *",
    "0 0 30 2 *",
    "0 0 31 4,6,9,11 *",
    "0 60 * * *",
    "0 0 30,31 2 5",
};

void BM_NeverFires(benchmark::State& state)
{
    const char* text = neverFires[state.range(0)];
    const CronExpression expression = CronExpression::parse(QString::fromLatin1(text));
    state.SetLabel(text);
    for (auto _ : state) {
        const QList<DateTime> runs = expression.nextRuns(start(), 1000);
        if (!runs.isEmpty()) {
            state.SkipWithError("an expression that never fires gave a time");
        }
        benchmark::DoNotOptimize(runs.data());
    }
}
BENCHMARK(BM_NeverFires)->DenseRange(0, std::size(neverFires) - 1)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------------------------
// Rare dates: 29 February on a Monday comes 14 times in 400 years, with gaps of up to 40 years;
// all of them within the horizon is the longest search an expression that fires can ask for.

void BM_RareDatesOverTheWholeCycle(benchmark::State& state)
{
    const CronExpression expression = CronExpression::parse(QStringLiteral("0 0 29 2 1"));
    state.SetLabel("0 0 29 2 1");
    qsizetype found = 0;
    for (auto _ : state) {
        const QList<DateTime> runs = expression.nextRuns(start(), 1000);
        found = runs.size();
        benchmark::DoNotOptimize(runs.data());
    }
    state.counters["runs"] = static_cast<double>(found);
}
BENCHMARK(BM_RareDatesOverTheWholeCycle)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Before the first local-time conversion: a zone whose clocks change twice a year.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
