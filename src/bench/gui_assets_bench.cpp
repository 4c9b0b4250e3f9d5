// GuiAssetsRefresh: the assets page's refresh over a wallet of 100
// issuances against the three commands it runs (dumpassetlabels,
// getsupervisedassets, listissuances) made through executeRpc with the
// wallet's request URI, timed interleaved; "ratio" = page ÷ commands.
#include <bench/gui_assets_node.h>
#include <bench/interleaved.h>
#include <bench/run_limits.h>

#include <chainparams.h>
#include <qt/assetspage.h>
#include <qt/walleturi.h>

#include <QTableWidget>

#include <benchmark/benchmark.h>

namespace {

using namespace gui_assets_bench;

void GuiAssetsRefresh(benchmark::State& state)
{
    Node* b = Get();
    if (!b) {
        state.SkipWithError("another benchmark's node ran in this process: run this one alone");
        return;
    }
    const std::string pegged = Params().GetConsensus().pegged_asset.GetHex();
    // Counts what the wallet already holds, because the node outlives a single call of this
    // function: a repeat call that finds 100 issuances adds none.
    int issued = static_cast<int>(b->WalletRpc("listissuances").size());
    while (issued < 100) {
        b->WalletRpc("issueasset", Args({10, issued % 2, false, UniValue(), pegged}));
        // Mines after each multiple of 20, so that unconfirmed issuances do not pile up in a long
        // chain.
        if (++issued % 20 == 0) b->Mine(1);
    }
    b->Mine(1);
    AssetsPage page(b->style.get(), nullptr);
    page.setWalletModel(b->model);
    // Checked before timing: a refresh that filled no rows would give a meaninglessly low ratio.
    Require(page.findChild<QTableWidget*>(QStringLiteral("issuancesTable"))->rowCount() >= 100, "fewer than 100 rows");
    // Taken from the page's own model, so the direct commands go through the same node interface
    // as the page's.
    interfaces::Node& node = b->model->node();
    const std::string uri = GUIUtil::WalletRequestURI(b->model->walletName().toStdString());
    const UniValue none(UniValue::VARR);
    const auto times = bench_pair::Interleaved(
        state, [&] { page.refresh(); },
        [&] {
            benchmark::DoNotOptimize(node.executeRpc("dumpassetlabels", none, uri));
            // A command that fails throws its error as a UniValue. Catching it keeps the round
            // going, with the failed call's time still counted.
            try {
                benchmark::DoNotOptimize(node.executeRpc("getsupervisedassets", none, uri));
            } catch (const UniValue&) {
            }
            benchmark::DoNotOptimize(node.executeRpc("listissuances", none, uri));
        });
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
}
BENCHMARK(GuiAssetsRefresh)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(1.0));

} // namespace
