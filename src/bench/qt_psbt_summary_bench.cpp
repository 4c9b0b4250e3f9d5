// The PSBT operations dialog's summary and status of a 100-input,
// 100-output transaction without a wallet, against the two transaction
// analyses they make, timed interleaved (GuiPsbtSummary100x100, "ratio" =
// dialog ÷ analyses). A confidential custom chain; outputs explicit.
#include <bench/interleaved.h>
#include <bench/qt_app.h>
#include <bench/run_limits.h>

#include <chainparams.h>
#include <node/psbt.h>
#include <qt/psbtoperationsdialog.h>
#include <script/standard.h>

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

void GuiPsbtSummary100x100(benchmark::State& state)
{
    benchqt::EnsureApplication();
    SelectParams("guibenchpsbt");
    const CAsset pegged = Params().GetConsensus().pegged_asset;
    CMutableTransaction mtx;
    for (int i = 0; i < 100; ++i) mtx.vin.emplace_back(COutPoint(uint256S(std::to_string(i + 1)), uint32_t(i)));
    for (int i = 0; i < 99; ++i) {
        CScript script;
        script << OP_0 << std::vector<unsigned char>(20, static_cast<unsigned char>(i));
        mtx.vout.emplace_back(CTxOut(CBlindableAsset(pegged), CBlindableValue(100000 + i), script));
    }
    mtx.vout.emplace_back(CTxOut(CBlindableAsset(pegged), CBlindableValue(5000), CScript()));
    const PartiallySignedTx psbt(mtx, 2);
    PSBTOperationsDialog dialog(nullptr, nullptr, nullptr);
    const auto times = bench_pair::Interleaved(
        state,
        [&] {
            benchmark::DoNotOptimize(dialog.summaryHtml(psbt));
            dialog.showAnalysisStatus(psbt);
        },
        [&] {
            benchmark::DoNotOptimize(node::AnalyzePartiallySignedTx(psbt));
            benchmark::DoNotOptimize(node::AnalyzePartiallySignedTx(psbt));
        });
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
    SelectParams("regtest");
}
BENCHMARK(GuiPsbtSummary100x100)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(1.0));

} // namespace
