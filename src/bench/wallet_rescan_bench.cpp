// Rescanning the generated chain's 300 blocks next to the chain reads the
// scan cannot avoid, each a pair timed in alternation ("ratio" = the scan's
// time over the bare reads'):
//   WalletRescan300       ScanBlocksForWallet for a descriptor wallet (the
//                         eight managers of a fresh seed) owning none of
//                         the chain's outputs, over the findBlock calls it
//                         makes per block (the data, then whether the block
//                         is active and its successor);
//   WalletRescanOwned300  the same scan for a descriptor wallet holding the
//                         chain's keys on SQLite with -unsafesqlitesync, so
//                         that every transaction is stored (one record write
//                         each), over the same reads.
// The owning wallet is made again, untimed, before each of its scans.
#include <bench/ecc_env.h>
#include <bench/interleaved.h>
#include <bench/run_limits.h>

#include <chainparams.h>
#include <common/args.h>
#include <primitives/block.h>
#include <test/util/temp_dir.h>
#include <test/util/wallet/node_fixture.h>
#include <test/util/wallet/tracking.h>
#include <wallet/rescan.h>
#include <wallet/wallet.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using wallet::CWallet;

void Require(bool ok)
{
    if (!ok) std::abort();
}

/** The reads a scan of the active chain from genesis makes, bare. */
size_t ReadChain(interfaces::Chain& chain)
{
    size_t txs = 0;
    uint256 hash = chain.getBlockHash(0);
    while (true) {
        CBlock block;
        chain.findBlock(hash, interfaces::FoundBlock().data(block));
        txs += block.vtx.size();
        bool active = false;
        uint256 next_hash;
        interfaces::FoundBlock next;
        next.hash(next_hash);
        chain.findBlock(hash, interfaces::FoundBlock().inActiveChain(active).nextBlock(next));
        if (!active || !next.found) break;
        hash = next_hash;
    }
    return txs;
}

wallet::ScanResult ScanAll(CWallet& wallet)
{
    wallet::RescanReservation reserver(wallet);
    Require(reserver.reserve());
    return wallet.ScanBlocksForWallet(wallet.chain().getBlockHash(0), 0, std::nullopt, reserver, true);
}

void Report(benchmark::State& state, const bench_pair::CPairTimes& times)
{
    state.counters["scan_us"] = times.first_us;
    state.counters["reads_us"] = times.second_us;
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
}

void WalletRescan300(benchmark::State& state)
{
    EnsureEcc();
    testutil::TempDir dir("korvane_bench_rescan");
    g_args.ForceSetArg("-keypool", "10");
    wallet_test::InProcessNode node(wallet_test::NodeChain::GENERATED);
    Require(node.Ok());
    std::shared_ptr<CWallet> wallet = wallet_test::MakeDescriptorWalletOn(&node.Chain(), dir.path(), "none", /*generation=*/true);
    Require(wallet != nullptr);
    size_t txs = 0;
    const auto times = bench_pair::Interleaved(
        state,
        [&] {
            const wallet::ScanResult result = ScanAll(*wallet);
            Require(result.status == wallet::ScanResult::SUCCESS && result.last_scanned_height == 300);
        },
        [&] { txs = ReadChain(node.Chain()); });
    Require(wallet->mapWallet.empty() && txs > 300);
    wallet.reset();
    Report(state, times);
}
BENCHMARK(WalletRescan300)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(10));

void WalletRescanOwned300(benchmark::State& state)
{
    EnsureEcc();
    testutil::TempDir dir("korvane_bench_rescan");
    g_args.ForceSetArg("-keypool", "10");
    g_args.ForceSetArg("-unsafesqlitesync", "1");
    wallet_test::InProcessNode node(wallet_test::NodeChain::GENERATED);
    Require(node.Ok());
    std::shared_ptr<CWallet> wallet;
    int made = 0;
    size_t txs = 0;
    const auto times = bench_pair::InterleavedPrepared(
        state,
        [&] {
            wallet.reset();
            wallet = wallet_test::MakeDescriptorWalletOn(&node.Chain(), dir.path(), "keys" + std::to_string(made++), /*generation=*/false);
            Require(wallet != nullptr && wallet_test::ImportGeneratedDescriptors(*wallet, *node.Generated()));
        },
        [&] {
            const wallet::ScanResult result = ScanAll(*wallet);
            Require(result.status == wallet::ScanResult::SUCCESS && result.last_scanned_height == 300);
        },
        [] {}, [&] { txs = ReadChain(node.Chain()); });
    // Every transaction but the genesis block's pays the chain's keys.
    Require(wallet && wallet->mapWallet.size() == txs - Params().GenesisBlock().vtx.size());
    wallet.reset();
    g_args.ForceSetArg("-unsafesqlitesync", "0");
    Report(state, times);
}
BENCHMARK(WalletRescanOwned300)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(10));

} // namespace
