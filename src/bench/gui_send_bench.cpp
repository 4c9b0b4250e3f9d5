// GuiSendClick: a click of the send page up to the confirmation texts
// (validation of two entries, the fee choices, the wallet model's
// preparation, the texts) against the wallet model's preparation alone with
// the same recipients and coin control, timed interleaved; "ratio" = click
// ÷ preparation. GuiFeeRecalc: the fee widget's recalculation in custom
// mode against the node and wallet calls it makes; "ratio" = recalculation
// ÷ calls. A regtest wallet holding 200 coins, the program's own page, model
// and widget on the offscreen platform.
#include <bench/ecc_env.h>
#include <bench/interleaved.h>
#include <bench/run_limits.h>
#include <bench/wallet_fill.h>
#include <bench/wallet_receipts.h>
// Before any Qt header: the node's headers use the word Qt defines as a macro.
#include <bench/gui_wallet_model.h>
#include <bench/qt_app.h>

#include <qt/feeselectionwidget.h>
#include <qt/forms/ui_sendcoinsdialog.h>
#include <qt/forms/ui_sendcoinsentry.h>
#include <qt/optionsmodel.h>
#include <qt/platformstyle.h>
#include <qt/preparedtransaction.h>
#include <qt/sendcoinsdialog.h>
#include <qt/sendcoinsentry.h>
#include <qt/walletmodel.h>

#include <assets/asset_info.h>
#include <common/args.h>
#include <interfaces/node.h>
#include <interfaces/wallet.h>
#include <node/interfaces.h>
#include <pos/policy_asset.h>
#include <primitives/chainmode.h>
#include <script/destination_io.h>
#include <txmempool_fee_state.h>
#include <util/fees.h>
#include <wallet/blind_plan.h>
#include <wallet/coincontrol.h>
#include <wallet/context.h>
#include <wallet/db.h>
#include <wallet/records.h>
#include <wallet/wallet.h>

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

class SendCoinsDialogProbe
{
public:
    static bool Prepare(SendCoinsDialog& page, QString& question, QString& informative, QString& detailed)
    {
        return page.prepareConfirmation(question, informative, detailed);
    }
};

namespace {

void Require(bool ok)
{
    if (!ok) std::abort();
}

/** The node with 10 blocks, the wallet's 200 coins spread over them, and
 *  two addresses of someone else to pay. */
struct SendNode {
    wallet_test::InProcessNode node{wallet_test::NodeChain::GENERATED};
    std::shared_ptr<wallet::CWallet> wallet;
    std::string to1, to2;

    SendNode()
    {
        Require(node.Ok());
        const std::vector<uint256> blocks = node.Mine(walletbench::ForeignScript(), 10);
        Require(blocks.size() == 10);
        wallet = std::shared_ptr<wallet::CWallet>(new wallet::CWallet(&node.Chain(), "bench", g_args, std::make_unique<wallet::DummyDatabase>()));
        {
            std::lock_guard lock(wallet->m_wallet_mutex);
            walletbench::SetUpDescriptorWallet(*wallet);
            wallet->SetLastBlockProcessed(node.Height(), node.TipHash());
            const CScript script = walletbench::NewReceiveScripts(*wallet, 1).front();
            const int first_height = node.Height() - int(blocks.size()) + 1;
            for (int i = 0; i < 200; ++i) {
                const SharedTransaction tx = MakeTransactionRef(walletbench::Receipt(script, COIN + i, CPubKey()));
                const size_t block = size_t(i) % blocks.size();
                walletbench::LoadConfirmed(*wallet, tx, blocks[block], first_height + int(block), 1'700'000'000 + unsigned(i));
            }
        }
        CTxDestination d1, d2;
        Require(ExtractDestination(walletbench::ForeignScript(), d1) && ExtractDestination(walletbench::ForeignScript(), d2));
        to1 = EncodeDestination(d1);
        to2 = EncodeDestination(d2);
    }
};

/** The page asks how many wallets the program holds: a loader of its own. */
struct SendEnv {
    SendNode chain;
    benchqt::GuiWalletModel gui{chain.node, chain.wallet, true};
};

void GuiSendClick(benchmark::State& state)
{
    EnsureEcc();
    benchqt::EnsureApplication();
    SendEnv env;
    SendCoinsDialog page(env.gui.style.get());
    page.setModel(env.gui.model.get());
    auto* first = qobject_cast<SendCoinsEntry*>(page.form()->entries->itemAt(0)->widget());
    SendCoinsEntry* second = page.addEntry();
    Require(first && second);
    SendAssetsRecipient r1;
    r1.address = QString::fromStdString(env.chain.to1);
    r1.asset = Params().GetConsensus().pegged_asset;
    r1.amount = 2 * COIN;
    SendAssetsRecipient r2 = r1;
    r2.address = QString::fromStdString(env.chain.to2);
    r2.amount = COIN / 2;
    first->setValue(r1);
    second->setValue(r2);
    const QList<SendAssetsRecipient> recipients{first->value(), second->value()};
    QString question, informative, detailed;
    const bench_pair::CPairTimes times = bench_pair::Interleaved(
        state,
        [&] {
            question.clear();
            Require(SendCoinsDialogProbe::Prepare(page, question, informative, detailed));
            benchmark::DoNotOptimize(question);
        },
        [&] {
            PreparedTransaction prepared(recipients);
            wallet::BlindDetails blind;
            const auto result = env.gui.model->prepareSend(prepared, g_con_quillonmode ? &blind : nullptr, page.coinControl());
            Require(result.status == WalletModel::Ok);
        });
    state.counters["click_us"] = times.first_us;
    state.counters["prepare_us"] = times.second_us;
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
}

void GuiFeeRecalc(benchmark::State& state)
{
    EnsureEcc();
    benchqt::EnsureApplication();
    SendEnv env;
    FeeSelectionWidget widget;
    widget.setModel(env.gui.model.get());
    widget.setTransactionSize(250);
    widget.setCustomRate(5000);
    interfaces::Node& node = env.gui.model->node();
    interfaces::Wallet& wallet = env.gui.model->wallet();
    const bench_pair::CPairTimes times = bench_pair::Interleaved(
        state, [&] { widget.refresh(); },
        [&] {
            // What a recalculation asks: the wallet's minimum fee, the fee
            // asset's record (figures, rate text, cost floor) and the
            // pool's congestion figures.
            wallet::CCoinControl coin_control;
            int target = 0;
            FeeEstimateReason reason = FEE_REASON_NONE;
            benchmark::DoNotOptimize(wallet.getMinimumFee(1000, coin_control, &target, &reason));
            for (int i = 0; i < 3; ++i) benchmark::DoNotOptimize(node.getAssetInfo(g_policy_asset));
            benchmark::DoNotOptimize(node.getMempoolFeeState());
        });
    state.counters["recalc_us"] = times.first_us;
    state.counters["calls_us"] = times.second_us;
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
}

} // namespace

BENCHMARK(GuiSendClick)->Unit(benchmark::kMicrosecond)->MinTime(BenchMinTime(1.0));
BENCHMARK(GuiFeeRecalc)->Unit(benchmark::kMicrosecond)->MinTime(BenchMinTime(1.0));
