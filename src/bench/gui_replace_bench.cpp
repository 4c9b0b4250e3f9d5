// The replacement dialog's full pass in Replace mode (GuiReplaceRecompute,
// "ratio" = pass ÷ draft): the dialog over a real stuck payment of the
// GUI bench node's wallet, with recipient and amount typed, assesses
// once (the wallet's draft of the replacement, the two asset records, the
// mempool figures, the fee table, the verdict and notes), timed interleaved
// with the previewReplacement call it makes with the same choices.
#include <bench/gui_bench_node.h>
#include <bench/interleaved.h>
#include <bench/run_limits.h>

#include <policy/feerate.h>
#include <qt/replacetxdialog.h>

#include <QLineEdit>
#include <QMetaObject>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

UniValue Args(std::initializer_list<UniValue> values)
{
    UniValue params(UniValue::VARR);
    for (const UniValue& v : values) params.push_back(v);
    return params;
}

void GuiReplaceRecompute(benchmark::State& state)
{
    GuiBenchNode* node = BenchNode();
    if (node == nullptr) {
        state.SkipWithError("a node starts once per process: run this benchmark on its own");
        return;
    }
    GuiBenchNode& b = *node;
    const std::string payee = b.node.WalletRpc("bench", "getnewaddress").get_str();
    const uint256 txid = uint256S(b.node.WalletRpc("bench", "sendtoaddress", Args({payee, 1})).get_str());
    {
        ReplaceTxDialog dialog(*b.model, txid, ReplaceTxDialog::Replace);
        if (!dialog.loaded()) {
            state.SkipWithError("the stuck payment did not load");
            return;
        }
        // The amount of a regtest payment is the user's to enter.
        auto* amount = dialog.findChild<QLineEdit*>("amount");
        if (amount->text().isEmpty()) amount->setText(QStringLiteral("1"));
        const auto recompute = [&] { QMetaObject::invokeMethod(&dialog, "recompute", Qt::DirectConnection); };
        recompute();
        const QString recipient = dialog.recipient();
        const CAsset asset = dialog.asset();
        const CAmount value = dialog.amount();
        const CAsset fee_asset = dialog.feeAsset();
        const CFeeRate rate(dialog.feeRate());
        int64_t vsize = 0;
        QString error;
        if (!b.model->previewReplacement(txid, recipient, asset, value, fee_asset, rate, vsize, error)) {
            std::fprintf(stderr, "gui replace bench: no draft: %s\n", error.toStdString().c_str());
            std::abort();
        }
        const auto times = bench_pair::Interleaved(
            state, recompute,
            [&] { benchmark::DoNotOptimize(b.model->previewReplacement(txid, recipient, asset, value, fee_asset, rate, vsize, error)); });
        state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
    }
    // The payment confirmed: the wallet is as the other benchmarks expect it.
    b.node.Rpc("generatetoaddress", Args({1, b.node.WalletRpc("bench", "getnewaddress")}));
}
BENCHMARK(GuiReplaceRecompute)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(1.0));

} // namespace
