// Hot paths of the utility layer: the log call and the formatter.
#include <logging.h>
#include <tinyformat.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

// Times a log call whose category is switched off, a log line that is formatted and written, and
// the formatter alone. The first uses the global logger, the second a logger of its own that
// writes to the null device, so disk speed does not enter the figure.
void util_LogDisabledCategory(benchmark::State& state)
{
    GetLogger().DisableCategory(BCLog::NET);
    int64_t n = 0;
    for (auto _ : state) {
        LogPrint(BCLog::NET, "peer=%d sent %s (%d bytes)\n", n, std::string("inv"), 36);
        benchmark::DoNotOptimize(++n);
    }
}
BENCHMARK(util_LogDisabledCategory);

void util_LogFormattedLine(benchmark::State& state)
{
    Logger logger;
    logger.m_print_to_file = true;
    logger.m_file_path = "/dev/null";
    logger.m_log_time_micros = true;
    // Without this, a limit on repeated output could drop lines and the loop would time the
    // dropping instead.
    logger.m_ratelimit = false;
    if (!logger.Start()) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    int64_t n = 0;
    for (auto _ : state) {
        LogPrintfTo(logger, "bench", "bench/util_bench.cpp", __LINE__, BCLog::NET, BCLog::Level::None,
                    "UpdateTip: new best=%s height=%d tx=%d progress=%f\n",
                    std::string("0000000000000000000320283a032748cef8227873ff4872689bf23f1cda83a5"), n++, 123456789,
                    0.999981);
    }
}
BENCHMARK(util_LogFormattedLine);

void util_TinyformatFormat(benchmark::State& state)
{
    const std::string peer = "127.0.0.1:18444";
    int64_t n = 0;
    for (auto _ : state) {
        std::string s = tinyformat::format("peer %s: %d blocks, %08x, %.3f%%, %s\n", peer, n++, 0xdeadbeefU, 12.5, "ok");
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(util_TinyformatFormat);

} // namespace
