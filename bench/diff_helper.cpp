#include "utils/diff_helper.h"

#include <QString>

#include <benchmark/benchmark.h>

// What the commit view pays to highlight one field, from a typical edit up to texts so large that
// the comparison gives up on the changed middle.

namespace {

// Deterministic text over a small alphabet, so that the two sides share many letters.
QString text(qsizetype length, unsigned seed)
{
    QString result;
    result.reserve(length);
    for (qsizetype i = 0; i < length; ++i) {
        seed = seed * 1103515245u + 12345u;
        result += QChar(u'a' + (seed >> 16) % 8);
    }
    return result;
}

void unrelatedTexts(benchmark::State& state)
{
    const QString oldText = text(state.range(0), 1);
    const QString newText = text(state.range(0), 2);
    for (auto _ : state) {
        benchmark::DoNotOptimize(DiffHelper::compare(oldText, newText));
    }
}
// 300: a whole commit description; 2000: the largest table (4 million cells); 100 000: replaced whole.
BENCHMARK(unrelatedTexts)->Arg(300)->Arg(2'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

void smallChangeInLargeText(benchmark::State& state)
{
    const QString common = text(state.range(0) / 2, 3);
    const QString oldText = common + u"old" + common;
    const QString newText = common + u"new" + common;
    for (auto _ : state) {
        benchmark::DoNotOptimize(DiffHelper::compare(oldText, newText));
    }
}
BENCHMARK(smallChangeInLargeText)->Arg(300)->Arg(100'000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
