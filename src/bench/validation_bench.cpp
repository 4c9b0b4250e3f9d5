// Input script checks of a block-sized set of key-hash witness spends (2,000
// inputs, 1,000 transactions of two inputs): inline on the calling thread
// against the deferred-check queue with 8 workers and the caller as master,
// timed in alternation. Neither side stores anything in the signature cache
// or the script execution cache, and each pass starts from fresh sighash
// data, so every signature is verified in full every time.
#include <bench/ecc_env.h>
#include <bench/interleaved.h>
#include <bench/run_limits.h>

#include <checkqueue.h>
#include <test/validation/p2wpkh_spends.h>
#include <validation_scripts.h>

#include <chainparams.h>
#include <coins.h>
#include <script/sigcache.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int TXS = 1000;
constexpr int INPUTS_PER_TX = 2;
constexpr int WORKERS = 8;

/** Sizes the caches empty with fresh salts; nothing is added to them below. */
void ColdCaches()
{
    std::string error;
    if (!InitSignatureCache(error) || !InitScriptExecutionCache(error)) std::abort();
}

} // namespace

static void CheckInputScripts2000P2WPKH(benchmark::State& state)
{
    EnsureEcc();
    ColdCaches();
    SelectParams("regtest");
    const Consensus::Params& consensus = Params().GetConsensus();
    const uint256 genesis = consensus.hashGenesisBlock;
    CCoinsView base;
    CCoinsViewCache coins(&base);
    std::vector<CTransaction> txs;
    txs.reserve(TXS);
    for (int t = 0; t < TXS; ++t) {
        // Each transaction spends two outputs of its own funding transaction.
        std::vector<p2wpkh_spends::Funded> funded;
        uint256 txid;
        txid.data()[0] = uint8_t(t);
        txid.data()[1] = uint8_t(t >> 8);
        txid.data()[31] = 0xf1;
        for (uint32_t n = 0; n < INPUTS_PER_TX; ++n) {
            p2wpkh_spends::Funded f{COutPoint(txid, n), CTxOut(), p2wpkh_spends::KeyOf(uint32_t(INPUTS_PER_TX * t) + n)};
            f.out = p2wpkh_spends::Output(consensus.pegged_asset, 100'000, p2wpkh_spends::P2WPKH(f.key.GetPubKey()));
            coins.InsertCoin(f.outpoint, Coin(f.out, 1, false), false);
            funded.push_back(std::move(f));
        }
        txs.emplace_back(p2wpkh_spends::SignedSpend(funded, p2wpkh_spends::Output(consensus.pegged_asset, 150'000, CScript() << OP_TRUE),
                                                    genesis, STANDARD_SCRIPT_VERIFY_FLAGS));
    }
    const uint32_t flags = STANDARD_SCRIPT_VERIFY_FLAGS;

    CCheckQueue<CCheck> queue;
    queue.StartWorkerThreads(WORKERS);
    bool all_ok = true;

    const auto inline_pass = [&] {
        std::vector<PrecomputedSighashData> datas;
        datas.reserve(txs.size());
        for (const CTransaction& tx : txs) {
            PrecomputedSighashData& txdata = datas.emplace_back(genesis);
            TxValidationState tx_state;
            all_ok &= CheckInputScripts(tx, tx_state, coins, flags, false, false, txdata);
        }
    };
    const auto queued_pass = [&] {
        std::vector<PrecomputedSighashData> datas;
        datas.reserve(txs.size());
        ScriptCheckBatchControl control(&queue);
        for (const CTransaction& tx : txs) {
            PrecomputedSighashData& txdata = datas.emplace_back(genesis);
            TxValidationState tx_state;
            CCheckList checks;
            all_ok &= CheckInputScripts(tx, tx_state, coins, flags, false, false, txdata, &checks);
            control.Add(checks);
        }
        all_ok &= control.Wait();
    };
    const bench_pair::CPairTimes times = bench_pair::Interleaved(state, inline_pass, queued_pass);
    queue.StopWorkers();
    if (!all_ok) state.SkipWithError("a valid spend failed its script check");

    state.counters["inline_us"] = times.first_us;
    state.counters["queued_us"] = times.second_us;
    state.counters["speedup"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
}
BENCHMARK(CheckInputScripts2000P2WPKH)->UseRealTime()->MinTime(BenchMinTime(2.0));
