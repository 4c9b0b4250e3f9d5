// The run limits a benchmark registers with (its minimum time, its fixed
// iteration count), or a single short pass when KORVANE_BENCH_SMOKE is set in
// the environment: the test that runs every benchmark alone checks that each
// sets up what it reads and ends cleanly, not how fast it is.
#ifndef KORVANE_BENCH_RUN_LIMITS_H
#define KORVANE_BENCH_RUN_LIMITS_H

#include <benchmark/benchmark.h>

#include <cstdlib>

inline bool BenchSmokeRun() { return std::getenv("KORVANE_BENCH_SMOKE") != nullptr; }

/** seconds, or a thousandth of a second in a smoke run. */
inline double BenchMinTime(double seconds) { return BenchSmokeRun() ? 0.001 : seconds; }

/** count, or one iteration in a smoke run. */
inline benchmark::IterationCount BenchIterations(benchmark::IterationCount count) { return BenchSmokeRun() ? 1 : count; }

#endif // KORVANE_BENCH_RUN_LIMITS_H
