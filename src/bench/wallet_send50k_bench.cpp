// A send from a big wallet next to the read of its coins that any send
// makes, a pair timed in alternation:
//   Send50kCoins  CreateTransaction (signed) of one small payment from a
//                 descriptor wallet on the in-process confidential node
//                 holding 50,000 confirmed coins, one per transaction and
//                 each to a receive address of its own, over the walk of
//                 the wallet's map reading every output and the depth of
//                 every transaction ("ratio"). The send is not committed,
//                 so every run sees the same wallet.
#include <bench/ecc_env.h>
#include <bench/interleaved.h>
#include <bench/run_limits.h>
#include <bench/wallet_fill.h>
#include <bench/wallet_receipts.h>

#include <chainparams.h>
#include <chainparams_globals.h>
#include <common/args.h>
#include <primitives/chainmode.h>
#include <test/util/wallet/node_fixture.h>
#include <wallet/coincontrol.h>
#include <wallet/db.h>
#include <wallet/spend.h>
#include <wallet/wallet.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using wallet::CWallet;

constexpr int COINS = 50'000;

void Require(bool ok, const char* what)
{
    if (ok) return;
    std::fprintf(stderr, "Send50kCoins: %s\n", what);
    std::abort();
}

} // namespace

void Send50kCoins(benchmark::State& state)
{
    EnsureEcc();
    g_args.ForceSetArg("-keypool", "1000");
    wallet_test::InProcessNode node{wallet_test::NodeChain::CONFIDENTIAL};
    Require(node.Ok(), "node");
    const std::vector<uint256> blocks = node.Mine(walletbench::ForeignScript(), 20);
    Require(blocks.size() == 20, "blocks");
    auto wallet = std::shared_ptr<CWallet>(new CWallet(&node.Chain(), "bench", g_args, std::make_unique<wallet::DummyDatabase>()));
    {
        std::lock_guard lock(wallet->m_wallet_mutex);
        walletbench::SetUpDescriptorWallet(*wallet);
        wallet->SetLastBlockProcessed(node.Height(), node.TipHash());
        const std::vector<CScript> scripts = walletbench::NewReceiveScripts(*wallet, COINS);
        const int first_height = node.Height() - int(blocks.size()) + 1;
        for (int i = 0; i < COINS; ++i) {
            const SharedTransaction tx = MakeTransactionRef(walletbench::Receipt(scripts[size_t(i)], COIN + i, CPubKey()));
            const size_t block = size_t(i) % blocks.size();
            walletbench::LoadConfirmed(*wallet, tx, blocks[block], first_height + int(block), 1'700'000'000 + unsigned(i));
        }
    }

    const CAsset pegged = Params().GetConsensus().pegged_asset;
    CKey key;
    key.MakeNewKey(true);
    const CScript payee = GetScriptForDestination(WitnessV0KeyHash(PKHash(key.GetPubKey())));
    const std::vector<wallet::WalletRecipient> recipients{{payee, COIN / 2, pegged, CPubKey(), false}};
    wallet::CCoinControl coin_control;
    if (g_con_any_asset_fees) coin_control.m_fee_asset = pegged;

    size_t inputs = 0;
    CAmount read_sum = 0;
    int64_t depth_sum = 0;
    const auto times = bench_pair::Interleaved(
        state,
        [&] {
            std::lock_guard lock(wallet->m_wallet_mutex);
            SharedTransaction tx;
            CAmount fee = 0;
            int position = -1;
            bilingual_str error;
            SmartFeeDetail info;
            wallet::BlindDetails blinding;
            const bool created = wallet::CreateTransaction(*wallet, recipients, tx, fee, position, error, coin_control, info, true,
                                                           g_con_quillonmode ? &blinding : nullptr);
            Require(created, error.untranslated.c_str());
            inputs += tx->vin.size();
        },
        [&] {
            std::lock_guard lock(wallet->m_wallet_mutex);
            for (const auto& [txid, wtx] : wallet->mapWallet) {
                depth_sum += wallet->GetTxDepthInMainChain(wtx);
                for (unsigned int n = 0; n < wtx.tx->vout.size(); ++n) read_sum += wtx.GetOutputValueOut(*wallet, n);
            }
        });
    benchmark::DoNotOptimize(inputs);
    benchmark::DoNotOptimize(read_sum);
    benchmark::DoNotOptimize(depth_sum);
    wallet.reset();
    state.counters["send_us"] = times.first_us;
    state.counters["read_us"] = times.second_us;
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
}
BENCHMARK(Send50kCoins)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(5));
