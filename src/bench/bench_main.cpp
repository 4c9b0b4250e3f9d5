// The benchmark program's main: Google Benchmark's own, with a display
// reporter that, once a benchmark's runs are reported, stops the whole
// in-process node that benchmark started (see whole_node.h), so that every
// benchmark after it finds the process-wide state free. The reporter is the
// one --benchmark_format names (console by default, in colour on a
// terminal unless --benchmark_color says otherwise; tabular counters under
// --benchmark_counters_tabular), as the library would choose it. Under
// --benchmark_enable_random_interleaving a benchmark's runs are reported
// only after its last repetition, with other benchmarks' runs in between:
// run the whole-node benchmarks alone there.
#include <bench/whole_node.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

template <typename Base>
class StopsWholeNode final : public Base
{
public:
    using Base::Base;
    void ReportRuns(const std::vector<benchmark::BenchmarkReporter::Run>& runs) override
    {
        Base::ReportRuns(runs);
        bench_whole_node::Stop();
    }
};

/** The value of "--name=value" among the arguments, or fallback. */
std::string FlagValue(int argc, char** argv, const std::string& name, const std::string& fallback)
{
    const std::string prefix = "--" + name + "=";
    std::string value = fallback;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) value = argv[i] + prefix.size();
    }
    return value;
}

bool Truthy(const std::string& value)
{
    return value == "1" || value == "true" || value == "yes" || value == "on" || value == "t" || value == "y";
}

bool ColorTerminal()
{
    if (!::isatty(STDOUT_FILENO)) return false;
    const char* term = std::getenv("TERM");
    return term != nullptr && std::strcmp(term, "dumb") != 0 && term[0] != '\0';
}

std::unique_ptr<benchmark::BenchmarkReporter> MakeReporter(int argc, char** argv)
{
    const std::string format = FlagValue(argc, argv, "benchmark_format", "console");
    if (format == "json") return std::make_unique<StopsWholeNode<benchmark::JSONReporter>>();
    if (format == "csv") {
        // The library still offers the CSV format, with a notice that it
        // will go: as long as it does, so does this program.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        return std::make_unique<StopsWholeNode<benchmark::CSVReporter>>();
#pragma GCC diagnostic pop
    }
    const std::string color = FlagValue(argc, argv, "benchmark_color", "auto");
    int options = benchmark::ConsoleReporter::OO_None;
    if (color == "auto" ? ColorTerminal() : Truthy(color)) options |= benchmark::ConsoleReporter::OO_Color;
    if (Truthy(FlagValue(argc, argv, "benchmark_counters_tabular", "false"))) options |= benchmark::ConsoleReporter::OO_Tabular;
    return std::make_unique<StopsWholeNode<benchmark::ConsoleReporter>>(static_cast<benchmark::ConsoleReporter::OutputOptions>(options));
}

} // namespace

int main(int argc, char** argv)
{
    // Read before Initialize, which takes the library's flags out of argv.
    std::unique_ptr<benchmark::BenchmarkReporter> reporter = MakeReporter(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks(reporter.get());
    bench_whole_node::Stop();
    benchmark::Shutdown();
    return 0;
}
