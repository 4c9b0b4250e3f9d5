// The wallet's staking listings, fee coins and pool claims, each paired with
// the bare work it cannot avoid (counter "ratio" = first / second):
//   ListStakeUtxos100k  ListStakeEntries over 100,000 wallet transactions of
//                       which 1,000 hold a staking output, against a walk of
//                       the same transactions calling ParseStakingOutput.
//   PayFeeCoins1000     PayFeeFromTransparentCoins trying 1,000 coins too
//                       small to pay, against the same with 100 (linear: 10).
//   ClaimRounds50       a controller-less claim plan over 50 rounds of a
//                       pool of 8,192 delegators, against 50 bare
//                       GetDelegatorWeights calls on the same registry.
#include <bench/ecc_env.h>
#include <bench/interleaved.h>
#include <bench/run_limits.h>
#include <chainparams.h>
#include <chainparams_globals.h>
#include <common/args.h>
#include <key.h>
#include <pos/policy_asset.h>
#include <pos/stake_registry.h>
#include <pos/staking_script.h>
#include <random.h>
#include <script/standard.h>
#include <test/util/temp_dir.h>
#include <test/util/wallet/node_fixture.h>
#include <test/util/wallet/tracking.h>
#include <univalue.h>
#include <wallet/rpc/pool_claims.h>
#include <wallet/rpc/staking.h>
#include <wallet/wallet.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using wallet::CWallet;

// Aborts in all builds, where assert would vanish under NDEBUG. Callers rely on that, since the
// argument often does the work itself, such as the LoadToWallet call in Load.
void Require(bool ok)
{
    if (!ok) std::abort();
}

// Publishes both sides' times as counters. The ratio is 0 when the second time is not positive, so
// a zero time cannot cause a division by zero.
void Report(benchmark::State& state, const bench_pair::CPairTimes& times)
{
    state.counters["first_us"] = times.first_us;
    state.counters["second_us"] = times.second_us;
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
}

/** A fresh key of the wallet and its witness key-hash script. */
std::pair<CPubKey, CScript> WalletKey(CWallet& wallet)
{
    // Takes the wallet lock itself, so callers call it before they lock the wallet for their own
    // loops.
    std::lock_guard lock(wallet.m_wallet_mutex);
    CTxDestination dest;
    bilingual_str error;
    Require(wallet.GetNewDestination(OutputType::BECH32, "", dest, error));
    const CScript script = GetScriptForDestination(dest);
    const auto provider = wallet.GetSolvingProvider(script);
    CPubKey key;
    // The std::get relies on the BECH32 request above having produced a witness key-hash
    // destination; another kind would throw. The same 20 bytes serve as the key id for looking up
    // the public key.
    Require(provider && provider->GetPubKey(CKeyHash(static_cast<const Blob160&>(std::get<WitnessV0KeyHash>(dest))), key));
    return {key, script};
}

/** Puts tx into the wallet's memory as a transaction of the mempool era. */
void Load(CWallet& wallet, const CMutableTransaction& mtx)
{
    const SharedTransaction tx = MakeTransactionRef(mtx);
    // The wallet hands the callback its own entry to fill in. The inactive state means neither
    // confirmed nor in the mempool. Takes no lock, so the caller must hold the wallet's.
    Require(wallet.LoadToWallet(tx->GetHash(), [&](wallet::CWalletTx& wtx, bool) {
        wtx.tx = tx;
        wtx.m_state = wallet::TxStateInactive{};
        return true;
    }));
}

void ListStakeUtxos100k(benchmark::State& state)
{
    EnsureEcc();
    testutil::TempDir dir("korvane_bench_stake");
    // Must come before the wallet is made, which sizes its key pool from this argument; ten keys
    // keep the setup short.
    g_args.ForceSetArg("-keypool", "10");
    wallet_test::InProcessNode node(wallet_test::NodeChain::GENERATED);
    Require(node.Ok());
    const CAsset saved_policy = g_policy_asset;
    // Set before any output is built, because the loop below stamps this global on all of them.
    // The saved value goes back only after the wallet has been released.
    g_policy_asset = Params().GetConsensus().pegged_asset;
    std::shared_ptr<CWallet> wallet = wallet_test::MakeDescriptorWalletOn(&node.Chain(), dir.path(), "w", /*generation=*/true);
    Require(wallet != nullptr);
    const auto [staker, script] = WalletKey(*wallet);
    const CScript staking = MakeStakingScript(staker, 20);
    {
        std::lock_guard lock(wallet->m_wallet_mutex);
        for (int i = 0; i < 100'000; ++i) {
            CMutableTransaction mtx;
            // A random previous output for each transaction keeps them from conflicting over the
            // same coin.
            mtx.vin.emplace_back(COutPoint(GetRandHash(), 0));
            // Indexes 0, 100, ..., 99,900 get the staking script, which makes 1,000 of the
            // 100,000.
            mtx.vout.emplace_back(CBlindableAsset(g_policy_asset), CBlindableValue(1000 + i), i % 100 == 0 ? staking : script);
            mtx.vout.emplace_back(CBlindableAsset(g_policy_asset), CBlindableValue(500), CScript());
            Load(*wallet, mtx);
        }
    }
    size_t listed = 0, parsed = 0;
    const auto times = bench_pair::Interleaved(
        state,
        [&] {
            std::lock_guard lock(wallet->m_wallet_mutex);
            listed = wallet::ListStakeEntries(*wallet).size();
        },
        [&] {
            std::lock_guard lock(wallet->m_wallet_mutex);
            // Reset on each run, so the check at the end sees one walk's count and not the sum
            // over all runs. A walk parses 200,000 outputs, two per transaction.
            parsed = 0;
            for (const auto& [txid, wtx] : wallet->mapWallet) {
                for (const CTxOut& out : wtx.tx->vout) parsed += ParseStakingOutput(out).has_value();
            }
        });
    // Nothing confirmed the fundings, so the node has no coin for them.
    Require(listed == 0 && parsed == 1000);
    wallet.reset();
    g_policy_asset = saved_policy;
    Report(state, times);
}
// A fixed iteration count keeps the library from calling the function again to find one, which
// would repeat the costly wallet setup.
BENCHMARK(ListStakeUtxos100k)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(10));

void PayFeeCoins1000(benchmark::State& state)
{
    EnsureEcc();
    testutil::TempDir dir("korvane_bench_feecoins");
    g_args.ForceSetArg("-keypool", "10");
    wallet_test::InProcessNode node(wallet_test::NodeChain::GENERATED);
    Require(node.Ok());
    std::shared_ptr<CWallet> wallet = wallet_test::MakeDescriptorWalletOn(&node.Chain(), dir.path(), "w", /*generation=*/true);
    Require(wallet != nullptr);
    const CScript script = WalletKey(*wallet).second;
    const CAsset asset = Params().GetConsensus().pegged_asset;
    std::vector<wallet::FeeCoin> coins;
    for (int i = 0; i < 1000; ++i) {
        // Each coin is worth a single atom, so even all 1,000 together bring in just 1,000.
        coins.push_back({COutPoint(GetRandHash(), 0), CTxOut(CBlindableAsset(asset), CBlindableValue(1), script)});
    }
    // The first hundred of the same coins, so the two sides differ in count alone. Linear work
    // gives a ratio near 10, quadratic work near 100.
    const std::vector<wallet::FeeCoin> hundred(coins.begin(), coins.begin() + 100);
    const auto attempt = [&](const std::vector<wallet::FeeCoin>& preferred) {
        std::lock_guard lock(wallet->m_wallet_mutex);
        // The transaction and the used list are new for each attempt, so no run starts with inputs
        // left by the one before.
        CMutableTransaction spend;
        spend.vout.emplace_back(CBlindableAsset(asset), CBlindableValue(COIN), script);
        std::vector<wallet::FeeCoin> used;
        try {
            wallet::PayFeeFromTransparentCoins(*wallet, spend, 0, asset, CFeeRate(100'000), [](int64_t) { return CAmount{0}; }, preferred, used);
            // Reached only if the fee was paid, which would make the timing meaningless; the
            // expected way out is the UniValue exception.
            std::abort();
        } catch (const UniValue&) {
        }
        // The list is filled through a reference and survives the exception. Its size shows that
        // the call went through every coin before giving up, not that it refused early.
        Require(used.size() == preferred.size());
    };
    const auto times = bench_pair::Interleaved(state, [&] { attempt(coins); }, [&] { attempt(hundred); });
    wallet.reset();
    Report(state, times);
}
BENCHMARK(PayFeeCoins1000)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(10));

void ClaimRounds50(benchmark::State& state)
{
    EnsureEcc();
    const int saved_epoch = g_pos_split_epoch;
    const int saved_v2 = g_pos_records_v2_height;
    // Both globals are process-wide and are put back at the end. They are set before the registry
    // is filled and the plan is made.
    g_pos_split_epoch = 10;
    g_pos_records_v2_height = 1;
    // PlanPoolRounds is handed no registry, so the delegators must go into the process-wide one.
    // It is cleared before use and again afterwards, so that no stakes carry over between
    // benchmarks.
    StakeRegistry& registry = GetStakeRegistry();
    registry.Clear();
    CKey pool_key;
    pool_key.MakeNewKey(true);
    const CPubKey pool = pool_key.GetPubKey();
    for (int i = 0; i < 8192; ++i) {
        CKey key;
        key.MakeNewKey(true);
        registry.AddStake(key.GetPubKey(), 1'000'000 + i, {}, 1);
        registry.SetDelegation(key.GetPubKey(), pool, 1);
    }
    std::map<COutPoint, PotEntry> pots;
    for (int epoch = 1; epoch <= 50; ++epoch) {
        PotEntry entry;
        entry.amount = 1'000'000'000'000;
        entry.asset = uint256::ONE;
        // One pot per epoch, a block past the height the bare side reads: epoch 1 gives 11 against
        // 10, epoch 50 gives 501 against 500.
        entry.height = epoch * 10 + 1;
        // emplace drops an entry whose key is already there, so the random outpoints are what keep
        // all 50 pots.
        pots.emplace(COutPoint(GetRandHash(), 0), entry);
    }
    size_t planned = 0, read = 0;
    const auto times = bench_pair::Interleaved(
        state, [&] { planned = wallet::PlanPoolRounds(pool, std::nullopt, pots, 10'000).size(); },
        [&] {
            read = 0;
            for (int epoch = 1; epoch <= 50; ++epoch) read += registry.GetDelegatorWeights(pool, epoch * 10).size();
        });
    // Each pot must yield one round, and all 8,192 delegators must show at each of the 50 heights,
    // 409,600 weights in total. A plan that skipped rounds would otherwise look fast.
    Require(planned == 50 && read == 50u * 8192u);
    registry.Clear();
    g_pos_split_epoch = saved_epoch;
    g_pos_records_v2_height = saved_v2;
    Report(state, times);
}
BENCHMARK(ClaimRounds50)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(5));

} // namespace
