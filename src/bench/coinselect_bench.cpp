// Coin selection next to the work it cannot avoid, timed in alternation
// ("ratio" = the attempt's time over the bare work's):
//   CoinSelect10k  one selection attempt (grouping twice, branch and bound,
//                  single random draw and knapsack, the least waste kept)
//                  over 10,000 explicit coins of one asset of a wallet on an
//                  in-process confidential node, paying a thousandth of
//                  their total, over a copy and std::sort by value of the
//                  same coin records.
#include <bench/ecc_env.h>
#include <bench/interleaved.h>
#include <bench/run_limits.h>
#include <bench/wallet_fill.h>
#include <bench/wallet_receipts.h>

#include <chainparams.h>
#include <common/args.h>
#include <key.h>
#include <random.h>
#include <test/util/wallet/node_fixture.h>
#include <wallet/coinselection.h>
#include <wallet/coutput.h>
#include <wallet/db.h>
#include <wallet/spend.h>
#include <wallet/spend_size.h>
#include <wallet/wallet.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using namespace wallet;

// Unlike assert, this check stays in builds that define NDEBUG, so calls with effects, such as
// GetNewDestination and LoadToWallet, can stand in its argument and still run.
void Require(bool ok)
{
    if (!ok) std::abort();
}

using walletbench::ForeignScript;

// Everything up to the selection parameters is set-up: a node with one mined block, then a wallet
// filled with synthetic receipts said to be confirmed in that block. The wallet lock is held in an
// inner scope and released before timing, because each attempt takes it again.
void CoinSelect10k(benchmark::State& state)
{
    EnsureEcc();
    constexpr int COUNT = 10'000;
    wallet_test::InProcessNode node(wallet_test::NodeChain::CONFIDENTIAL);
    Require(node.Ok());
    const std::vector<uint256> blocks = node.Mine(ForeignScript(), 1);
    Require(blocks.size() == 1);
    const CAsset pegged = Params().GetConsensus().pegged_asset;

    CWallet wallet(&node.Chain(), "bench", g_args, std::make_unique<DummyDatabase>());
    std::vector<COutput> coins;
    std::vector<InputCoin> records;
    CAmount total = 0;
    {
        std::lock_guard lock(wallet.m_wallet_mutex);
        walletbench::SetUpDescriptorWallet(wallet);
        wallet.SetLastBlockProcessed(node.Height(), node.TipHash());
        ScriptPubKeyMan* spkm = wallet.GetScriptPubKeyMan(OutputType::BECH32, false);
        Require(spkm != nullptr);
        std::vector<CScript> scripts;
        // The coins are dealt out over these 100 scripts in turn, so each script ends up with 100
        // of the 10,000 coins.
        for (int i = 0; i < 100; ++i) {
            CTxDestination dest;
            bilingual_str error;
            Require(spkm->GetNewDestination(OutputType::BECH32, dest, error));
            scripts.push_back(GetScriptForDestination(dest));
        }
        // Values 0.01 to 10 coins; every coin its own receipt.
        for (int i = 0; i < COUNT; ++i) {
            // 7919 shares no factor with 1000, so the products run through all 1,000 remainders
            // before repeating, and each value occurs ten times. For i = 1 the remainder is 919
            // and the value 9.20 coins; for i = 2 it is 838 and the value 8.39.
            const CAmount value = COIN / 100 * (1 + (i * 7919) % 1000);
            CMutableTransaction mtx;
            // A random previous hash gives every transaction its own id, so each one gets its own
            // entry in mapWallet.
            mtx.vin.emplace_back(COutPoint(GetRandHash(), 1));
            mtx.vout.emplace_back(CBlindableAsset(pegged), CBlindableValue(value), scripts[size_t(i) % scripts.size()]);
            const SharedTransaction tx = MakeTransactionRef(std::move(mtx));
            Require(wallet.LoadToWallet(tx->GetHash(), [&](CWalletTx& wtx, bool) {
                wtx.tx = tx;
                wtx.m_state = TxStateConfirmed(blocks[0], node.Height(), 1);
                wtx.nOrderPos = i;
                return true;
            }));
            total += value;
        }
        // Both lists come from one pass over the map, so they hold the same coins in the same
        // order. That order follows the transaction ids and not the values, which leaves the sort
        // real work to do.
        for (const auto& [txid, wtx] : wallet.mapWallet) {
            coins.emplace_back(wallet, wtx, 0, 6, true, true, true);
            records.emplace_back(wallet, &wtx, 0);
        }
    }
    Require(coins.size() == size_t(COUNT) && coins.front().input_bytes > 0);

    CoinSelectionParams params;
    params.m_fee_asset = pegged;
    params.m_effective_feerate = CFeeRate(1000);
    params.m_long_term_feerate = CFeeRate(1000);
    params.m_discard_feerate = CFeeRate(10000);
    params.m_change_output_size = 43;
    params.m_change_spend_size = 68;
    // Comes after the rates and the change sizes are filled in, since params is all it is given to
    // work from.
    ComputeChangeCosts(params);
    // The values add up to 50,050 coins, so the target is 50.05. As no coin is worth more than 10,
    // a selection needs at least six of them.
    const AssetAmountMap targets{{pegged, total / 1000}};
    const CoinEligibilityFilter filter(1, 6, 0);

    size_t selected = 0;
    std::vector<InputCoin> sorted;
    const auto times = bench_pair::InterleavedPrepared(
        state, [] {},
        [&] {
            std::lock_guard lock(wallet.m_wallet_mutex);
            const auto result = RunSelectionAlgorithms(wallet, targets, filter, coins, params);
            Require(result.has_value() && result->GetSelectedValue().at(pegged) >= total / 1000);
            selected += result->GetInputSet().size();
        },
        [&] { sorted.clear(); },
        [&] {
            // The copy is taken afresh in each round, as otherwise every round after the first
            // would sort data already in order. The clear before it keeps the vector's capacity,
            // so later copies reuse the buffer.
            sorted = records;
            std::sort(sorted.begin(), sorted.end(), [](const InputCoin& a, const InputCoin& b) { return a.m_value < b.m_value; });
        });
    benchmark::DoNotOptimize(selected);
    benchmark::DoNotOptimize(sorted.data());
    state.counters["attempt_us"] = times.first_us;
    state.counters["sort_us"] = times.second_us;
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
}
BENCHMARK(CoinSelect10k)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(20));

} // namespace
