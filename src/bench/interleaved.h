// Times two operations in alternation, one of each per benchmark iteration,
// so that both run under the same machine load. On a shared host whose speed
// drifts by tens of percent between runs, only such a pair gives a ratio
// worth reading; separate benchmarks do not.
#ifndef KORVANE_BENCH_INTERLEAVED_H
#define KORVANE_BENCH_INTERLEAVED_H

#include <benchmark/benchmark.h>

#include <chrono>

namespace bench_pair {

/** Mean microseconds of each operation over the benchmark's iterations. */
struct CPairTimes {
    double first_us{0};
    double second_us{0};
};

/** Both sides, each after an untimed preparation (state a side consumes,
 *  such as dirty caches or fresh objects, made again). */
template <typename P, typename F, typename Q, typename G>
CPairTimes InterleavedPrepared(benchmark::State& state, P prepare_first, F first, Q prepare_second, G second)
{
    using clock = std::chrono::steady_clock;
    double t_first = 0, t_second = 0;
    for (auto _ : state) {
        prepare_first();
        auto t0 = clock::now();
        first();
        auto t1 = clock::now();
        prepare_second();
        auto t2 = clock::now();
        second();
        auto t3 = clock::now();
        t_first += std::chrono::duration<double, std::micro>(t1 - t0).count();
        t_second += std::chrono::duration<double, std::micro>(t3 - t2).count();
    }
    const double n = state.iterations() > 0 ? (double)state.iterations() : 1.0;
    return {t_first / n, t_second / n};
}

template <typename F, typename G>
CPairTimes Interleaved(benchmark::State& state, F first, G second)
{
    return InterleavedPrepared(state, [] {}, first, [] {}, second);
}

} // namespace bench_pair

#endif // KORVANE_BENCH_INTERLEAVED_H
