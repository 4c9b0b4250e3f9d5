// Acceptance of a fresh pre-signed 1-in/2-out key-hash witness spend into a
// pool of 1,000 entries over a real chain state, against the input script
// check of a transaction of the same kind under the standard flags with
// cold caches, timed in alternation. The ratio is what acceptance costs
// beyond verifying the one signature: the pre-checks, the input checks, the
// second script step (which finds the signature cached by the first) and
// the insertion with its trim.
#include <bench/accept_env.h>
#include <bench/interleaved.h>
#include <bench/run_limits.h>

#include <validation_scripts.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int POOL_ENTRIES = 1000;
constexpr int ROUNDS = 1000;

} // namespace

static void MempoolAcceptP2WPKH(benchmark::State& state)
{
    bool ok = true;
    {
        bench_accept::AcceptChain chain("accept");
        const Consensus::Params& consensus = Params().GetConsensus();
        const uint256 genesis = consensus.hashGenesisBlock;
        const std::vector<CTransaction> fill = bench_accept::MakeSpends(chain.Coins(), genesis, consensus.pegged_asset, POOL_ENTRIES, 1, 1);
        const std::vector<CTransaction> fresh = bench_accept::MakeSpends(chain.Coins(), genesis, consensus.pegged_asset, ROUNDS, 100'000, 2);
        // The script side reads its coins from a view of its own.
        CCoinsView empty;
        CCoinsViewCache script_coins(&empty);
        const std::vector<CTransaction> checked = bench_accept::MakeSpends(script_coins, genesis, consensus.pegged_asset, ROUNDS, 200'000, 3);

        for (const CTransaction& tx : fill) ok &= chain.Accept(tx);
        if (chain.Pool().size() != size_t(POOL_ENTRIES)) ok = false;

        size_t next_accept = 0;
        size_t next_check = 0;
        const auto accept = [&] { ok &= chain.Accept(fresh[next_accept++ % fresh.size()]); };
        const auto script_check = [&] {
            const CTransaction& tx = checked[next_check++ % checked.size()];
            PrecomputedSighashData txdata(genesis);
            TxValidationState tx_state;
            ok &= CheckInputScripts(tx, tx_state, script_coins, STANDARD_SCRIPT_VERIFY_FLAGS, false, false, txdata);
        };
        const bench_pair::CPairTimes times = bench_pair::Interleaved(state, accept, script_check);
        if (!ok) state.SkipWithError("a valid spend was refused");
        state.counters["accept_us"] = times.first_us;
        state.counters["script_check_us"] = times.second_us;
        state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
    }
}
BENCHMARK(MempoolAcceptP2WPKH)->UseRealTime()->Iterations(BenchIterations(ROUNDS));
