// The first send of a big wallet just loaded from its file:
//   SendAfterLoad50kCoins  CreateTransaction (signed) of one small payment
//                          from a descriptor wallet on the in-process
//                          confidential node, loaded from its SQLite file
//                          just before, holding 50,000 confirmed coins,
//                          one per transaction and each to a receive
//                          address of its own. The release of the previous
//                          wallet and the load are untimed; the send is
//                          not committed, so every run sees the same file.
#include <bench/ecc_env.h>
#include <bench/run_limits.h>
#include <bench/wallet_fill.h>
#include <bench/wallet_receipts.h>
#include <bench/wallet_store.h>

#include <chainparams.h>
#include <chainparams_globals.h>
#include <common/args.h>
#include <primitives/chainmode.h>
#include <test/util/temp_dir.h>
#include <test/util/wallet/node_fixture.h>
#include <wallet/coincontrol.h>
#include <wallet/spend.h>
#include <wallet/wallet.h>
#include <wallet/walletdb.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using wallet::CWallet;

// Names the failed step on stderr before aborting, and works in each build type, unlike assert.
void Require(bool ok, const char* what)
{
    if (ok) return;
    std::fprintf(stderr, "SendAfterLoad50kCoins: %s\n", what);
    std::abort();
}

} // namespace

// Fills a wallet file once, closes it, then reopens it for each iteration with the clock paused,
// so that the send meets a wallet object that has done no earlier send.
void SendAfterLoad50kCoins(benchmark::State& state)
{
    const int coins = BenchSmokeRun() ? 500 : 50'000;
    EnsureEcc();
    g_args.ForceSetArg("-keypool", "1000");
    // Set before the store is opened, and put back to 0 at the end because g_args is shared by the
    // whole process.
    g_args.ForceSetArg("-unsafesqlitesync", "1");
    wallet_test::InProcessNode node{wallet_test::NodeChain::CONFIDENTIAL};
    Require(node.Ok(), "node");
    const std::vector<uint256> blocks = node.Mine(walletbench::ForeignScript(), 20);
    Require(blocks.size() == 20, "blocks");
    testutil::TempDir dir("korvane_bench_sendafterload");
    const fs::path path = dir.path() / "w";
    {
        // This filling wallet lives only in this block: its file must be closed before the loop
        // opens the same path. The lock and batch are declared after it, so they are released
        // first.
        auto wallet = std::make_unique<CWallet>(&node.Chain(), "bench", g_args, walletbench::OpenSqliteStore(path, true));
        Require(wallet->LoadFromDatabase() == wallet::WalletLoadStatus::Loaded, "new store");
        std::lock_guard lock(wallet->m_wallet_mutex);
        walletbench::SetUpDescriptorWallet(*wallet);
        wallet->SetLastBlockProcessed(node.Height(), node.TipHash());
        const std::vector<CScript> scripts = walletbench::NewReceiveScripts(*wallet, size_t(coins));
        // Height of blocks[0]: with 20 blocks and a tip at 120 it is 101. Coin 25 then goes to
        // blocks[5] at height 106.
        const int first_height = node.Height() - int(blocks.size()) + 1;
        wallet::WalletBatch batch(wallet->GetDatabase());
        // One database transaction holds the coin records and the next order position, so they are
        // committed together and not one by one.
        Require(batch.TxnBegin(), "begin");
        for (int i = 0; i < coins; ++i) {
            const SharedTransaction tx = MakeTransactionRef(walletbench::Receipt(scripts[size_t(i)], COIN + i, CPubKey()));
            const size_t block = size_t(i) % blocks.size();
            walletbench::LoadConfirmed(*wallet, tx, blocks[block], first_height + int(block), 1'700'000'000 + unsigned(i));
            // LoadConfirmed has put the coin into the map; this writes its record to the file,
            // which is what the later loads read.
            Require(batch.WriteTx(wallet->mapWallet.at(tx->GetHash())), "write");
        }
        Require(batch.WriteOrderPosNext(coins) && batch.TxnCommit(), "commit");
    }

    const CAsset pegged = Params().GetConsensus().pegged_asset;
    CKey key;
    key.MakeNewKey(true);
    const CScript payee = GetScriptForDestination(WitnessV0KeyHash(PKHash(key.GetPubKey())));
    // Half a coin is less than the smallest receipt, COIN + 0, so the amount never needs more than
    // one of them.
    const std::vector<wallet::WalletRecipient> recipients{{payee, COIN / 2, pegged, CPubKey(), false}};
    wallet::CCoinControl coin_control;
    if (g_con_any_asset_fees) coin_control.m_fee_asset = pegged;

    // Declared outside the loop so that a wallet is not destroyed at the end of a timed iteration,
    // but in the next one's paused part.
    std::unique_ptr<CWallet> wallet;
    size_t inputs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Must come before the assignment below, which would otherwise open the file again while
        // the old wallet still held it.
        wallet.reset();
        wallet = std::make_unique<CWallet>(&node.Chain(), "bench", g_args, walletbench::OpenSqliteStore(path, false));
        Require(wallet->LoadFromDatabase() == wallet::WalletLoadStatus::Loaded, "load");
        Require(wallet->mapWallet.size() == size_t(coins), "the loaded coins");
        {
            std::lock_guard lock(wallet->m_wallet_mutex);
            // Each new wallet object is given the node's tip, as the filling wallet was, before
            // the clock restarts.
            wallet->SetLastBlockProcessed(node.Height(), node.TipHash());
        }
        state.ResumeTiming();
        // Taken inside the loop body, so it is released before the next iteration destroys the
        // wallet that owns the mutex.
        std::lock_guard lock(wallet->m_wallet_mutex);
        SharedTransaction tx;
        CAmount fee = 0;
        int position = -1;
        bilingual_str error;
        SmartFeeDetail info;
        wallet::BlindDetails blinding;
        const bool created =
            wallet::CreateTransaction(*wallet, recipients, tx, fee, position, error, coin_control, info, true, g_con_quillonmode ? &blinding : nullptr);
        Require(created, error.untranslated.c_str());
        inputs += tx->vin.size();
    }
    benchmark::DoNotOptimize(inputs);
    // Releases the last wallet, and with it the file, before the directory is removed at the end
    // of the scope.
    wallet.reset();
    g_args.ForceSetArg("-unsafesqlitesync", "0");
}
BENCHMARK(SendAfterLoad50kCoins)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(5));
