// GuiCoinControlRebuild10k: the coin selection dialog's rebuild in tree
// mode over a regtest wallet's 10,000 coins (500 labelled addresses, the
// coins confirmed in the in-process node's blocks) against the listCoins
// call the rebuild makes, timed interleaved; "ratio" = rebuild ÷ listCoins.
// The dialog, the wallet model and its tables are the program's own, on
// the offscreen platform.
#include <bench/ecc_env.h>
#include <bench/interleaved.h>
#include <bench/run_limits.h>
#include <bench/wallet_fill.h>
#include <bench/wallet_receipts.h>
// Before any Qt header: the node's headers use the word Qt defines as a macro.
#include <bench/gui_wallet_model.h>
#include <bench/qt_app.h>

#include <qt/coincontroldialog.h>

#include <common/args.h>
#include <wallet/coincontrol.h>
#include <wallet/db.h>
#include <wallet/wallet.h>

#include <QRadioButton>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

constexpr int COINS = 10'000;

void Require(bool ok)
{
    if (!ok) std::abort();
}

/** The node with 20 blocks, and the wallet's 10,000 coins on 500
 *  labelled addresses spread over them. */
struct CoinControlNode {
    wallet_test::InProcessNode node{wallet_test::NodeChain::GENERATED};
    std::shared_ptr<wallet::CWallet> wallet;

    CoinControlNode()
    {
        Require(node.Ok());
        const std::vector<uint256> blocks = node.Mine(walletbench::ForeignScript(), 20);
        Require(blocks.size() == 20);
        wallet = std::shared_ptr<wallet::CWallet>(
            new wallet::CWallet(&node.Chain(), "bench", g_args, std::make_unique<wallet::DummyDatabase>()));
        std::lock_guard lock(wallet->m_wallet_mutex);
        walletbench::SetUpDescriptorWallet(*wallet);
        wallet->SetLastBlockProcessed(node.Height(), node.TipHash());
        const std::vector<CScript> scripts =
            walletbench::NewReceiveScripts(*wallet, 500, [](size_t i) { return "label " + std::to_string(i); });
        const int first_height = node.Height() - int(blocks.size()) + 1;
        for (int i = 0; i < COINS; ++i) {
            const SharedTransaction tx =
                MakeTransactionRef(walletbench::Receipt(scripts[size_t(i) % scripts.size()], (i + 1) * 1000, CPubKey()));
            const size_t block = size_t(i) % blocks.size();
            walletbench::LoadConfirmed(*wallet, tx, blocks[block], first_height + int(block), 1'700'000'000 + unsigned(i));
        }
    }
};

struct CoinControlEnv {
    CoinControlNode chain;
    benchqt::GuiWalletModel gui{chain.node, chain.wallet, false};
};

void GuiCoinControlRebuild10k(benchmark::State& state)
{
    EnsureEcc();
    benchqt::EnsureApplication();
    CoinControlEnv env;
    wallet::CCoinControl selection;
    CoinControlDialog dialog(selection, env.gui.model.get(), env.gui.style.get());
    dialog.findChild<QRadioButton*>("radioTreeMode")->click();
    auto* tree = dialog.findChild<QTreeWidget*>("treeWidget");
    Require(tree->topLevelItemCount() == 500);
    size_t coins = 0;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) coins += size_t(tree->topLevelItem(i)->childCount());
    Require(coins == size_t(COINS));

    size_t listed = 0;
    const auto times = bench_pair::Interleaved(
        state, [&] { dialog.rebuildView(); },
        [&] {
            for (const auto& [dest, list] : env.gui.model->wallet().listCoins()) listed += list.size();
        });
    benchmark::DoNotOptimize(listed);
    state.counters["rebuild_us"] = times.first_us;
    state.counters["listcoins_us"] = times.second_us;
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
}
BENCHMARK(GuiCoinControlRebuild10k)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(10));

} // namespace
