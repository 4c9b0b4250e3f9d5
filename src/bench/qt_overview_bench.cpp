// The overview page's two hot paths, each against a floor timed
// interleaved with it: the status tick's value fingerprint of 1,000 priced
// assets against the balance table's rebuild for the same balances
// (GuiOverviewFingerprint, "ratio" = fingerprint ÷ rebuild), and applying a
// parent-chain refresh of 100,000 outputs and 1,000 sends to the
// parent-chain model against the same set filter and std::stable_sort by
// time (GuiParentChainRows100k, "ratio" = model ÷ floor). One offscreen
// QApplication for the process.
#include <bench/interleaved.h>
#include <bench/qt_app.h>
#include <bench/run_limits.h>

#include <chainparams.h>
#include <interfaces/wallet.h>
#include <qt/overviewpage.h>
#include <qt/parentchaintxmodel.h>
#include <qt/referencevalues.h>
#include <referenceprices.h>

#include <QApplication>
#include <QSet>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <random>

namespace {

// Builds the balances and a price for each of their assets, puts the prices into the process-wide
// map, then times both calls on one page with the same arguments.
void GuiOverviewFingerprint(benchmark::State& state)
{
    benchqt::EnsureApplication();
    SelectParams("regtest");
    interfaces::WalletBalances balances;
    std::mt19937_64 rng(0x0f1);
    // The generator has a fixed seed, so the same ids and amounts come back on every run.
    ReferencePriceMap prices;
    for (int i = 0; i < 1000; ++i) {
        uint256 id;
        // Fills the 32-byte id as four 64-bit words, which makes a repeated asset, and so fewer
        // than 1,000 map entries, practically impossible.
        for (int b = 0; b < 4; ++b) reinterpret_cast<uint64_t*>(id.begin())[b] = rng();
        const CAsset asset(id);
        // Adding 1 keeps the amount between 1 and 100,000,000, so no asset has a zero balance.
        balances.balance[asset] = CAmount(rng() % 100000000 + 1);
        if (i % 3 == 0) balances.unconfirmed_balance[asset] = 1000;
        prices[GUIUtil::AssetPriceKey(asset).toStdString()] = 0.5 + double(i);
    }
    {
        // The block ends the lock before the page is built and timed; the lock at the end of the
        // function is a separate one.
        std::lock_guard lock(g_reference_prices_mutex);
        g_reference_prices = prices;
    }
    OverviewPage page(nullptr, nullptr);
    const QString currency = QStringLiteral("USD");
    const auto times = bench_pair::Interleaved(
        state, [&] { benchmark::DoNotOptimize(page.valueFingerprint(balances, currency)); },
        [&] { page.updateAssetTable(balances, 0, currency); });
    // A floor that measured no time gives a ratio of 0 instead of a division by zero.
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
    // The price map outlives this function, so it is emptied for whatever runs next in the
    // process.
    std::lock_guard lock(g_reference_prices_mutex);
    g_reference_prices.clear();
}
BENCHMARK(GuiOverviewFingerprint)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(1.0));

void GuiParentChainRows100k(benchmark::State& state)
{
    benchqt::EnsureApplication();
    SelectParams("regtest");
    std::mt19937_64 rng(0x0f2);
    QList<GUIUtil::ParentChainUtxo> utxos;
    QList<DrxSend> sends;
    for (int i = 0; i < 1000; ++i) {
        DrxSend s;
        // A 64-bit number has at most 16 hex digits; the zeros on the left bring it to the 64 of a
        // transaction id.
        s.txid = QString::number(rng(), 16).rightJustified(64, '0');
        s.address = QStringLiteral("tb1q") + QString::number(rng(), 36);
        s.amount = CAmount(rng() % 100000000);
        s.time = int64_t(rng() % 2000000000);
        s.confirmations = int(rng() % 10);
        sends.append(s);
    }
    // Over the multiples of 100, i / 100 runs from 0 to 999, so each send's id is used once, the
    // last at i = 99900. The floor thus drops 1,000 outputs and adds 1,000 sends, ending with
    // 100,000 rows.
    for (int i = 0; i < 100000; ++i) {
        GUIUtil::ParentChainUtxo u;
        // Every hundredth output is change of a recorded send.
        u.txid = i % 100 == 0 ? sends[i / 100].txid : QString::number(rng(), 16).rightJustified(64, '0');
        u.vout = i % 3;
        // The fraction is padded to eight digits: 5 and 42 give "5.00000042".
        u.amount = QStringLiteral("%1.%2").arg(rng() % 100).arg(rng() % 100000000, 8, 10, QLatin1Char('0'));
        u.time = int64_t(rng() % 2000000000);
        u.confirmations = int(rng() % 10);
        u.address = QStringLiteral("tb1q") + QString::number(rng(), 36);
        utxos.append(u);
    }
    ParentChainTxModel model;
    const auto times = bench_pair::Interleaved(
        state, [&] { model.applyRefresh(utxos, sends); },
        [&] {
            QSet<QString> ids;
            for (const DrxSend& s : sends) ids.insert(s.txid);
            std::vector<std::pair<int64_t, int>> rows;
            rows.reserve(size_t(utxos.size() + sends.size()));
            for (int i = 0; i < utxos.size(); ++i) {
                if (!ids.contains(utxos[i].txid)) rows.emplace_back(utxos[i].time, i);
            }
            // Sends are stored as negative indexes, send 0 as -1 and send 999 as -1000, so that
            // they cannot be confused with output 0 and up.
            for (int i = 0; i < sends.size(); ++i) rows.emplace_back(sends[i].time, -i - 1);
            // Newest first; rows of equal time keep their order of insertion, outputs before
            // sends.
            std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
            benchmark::DoNotOptimize(rows.data());
        });
    state.counters["rows"] = double(model.rowCount());
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
}
BENCHMARK(GuiParentChainRows100k)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(1.0));

} // namespace
