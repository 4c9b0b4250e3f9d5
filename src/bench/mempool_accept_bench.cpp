// Acceptance of a fresh pre-signed 1-in/2-out key-hash witness spend into a
// pool of 1,000 entries over a real chain state, against the input script
// check of a transaction of the same kind under the standard flags with
// cold caches, timed in alternation. The ratio is what acceptance costs
// beyond verifying the one signature: the pre-checks, the input checks, the
// second script step (which finds the signature cached by the first) and
// the insertion with its trim.
#include <bench/ecc_env.h>
#include <bench/interleaved.h>

#include <chainparams.h>
#include <coins.h>
#include <common/args.h>
#include <scheduler.h>
#include <script/sigcache.h>
#include <test/validation/p2wpkh_spends.h>
#include <txmempool.h>
#include <util/time.h>
#include <validation.h>
#include <validation_chainstate.h>
#include <validation_mempool_accept.h>
#include <validation_scripts.h>
#include <validationinterface.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

constexpr int POOL_ENTRIES = 1000;
constexpr int ROUNDS = 1000;

void ColdCaches()
{
    std::string error;
    if (!InitSignatureCache(error) || !InitScriptExecutionCache(error)) std::abort();
}

/** 1-in/2-out spends of fresh coins of fresh keys, funded into coins. */
std::vector<CTransaction> MakeSpends(CCoinsViewCache& coins, const uint256& genesis, const CAsset& asset, int count, uint32_t key_base,
                                     unsigned char tag_base)
{
    std::vector<CTransaction> txs;
    txs.reserve(size_t(count));
    for (int t = 0; t < count; ++t) {
        uint256 txid;
        txid.data()[0] = uint8_t(t);
        txid.data()[1] = uint8_t(t >> 8);
        txid.data()[2] = tag_base;
        txid.data()[31] = 0xf2;
        p2wpkh_spends::Funded f{COutPoint(txid, 0), CTxOut(), p2wpkh_spends::KeyOf(key_base + uint32_t(t))};
        f.out = p2wpkh_spends::Output(asset, 100'000, p2wpkh_spends::P2WPKH(f.key.GetPubKey()));
        coins.InsertCoin(f.outpoint, Coin(f.out, 1, false), false);
        CMutableTransaction mtx;
        mtx.vin.emplace_back(f.outpoint, CScript(), 0xfffffffd);
        const CScript to = p2wpkh_spends::P2WPKH(p2wpkh_spends::KeyOf(key_base + 500'000 + uint32_t(t)).GetPubKey());
        mtx.vout.push_back(p2wpkh_spends::Output(asset, 60'000, to));
        mtx.vout.push_back(p2wpkh_spends::Output(asset, 39'000, to));
        p2wpkh_spends::SignInput(mtx, 0, {f}, genesis, STANDARD_SCRIPT_VERIFY_FLAGS);
        txs.emplace_back(mtx);
    }
    return txs;
}

} // namespace

static void MempoolAcceptP2WPKH(benchmark::State& state)
{
    EnsureEcc();
    ColdCaches();
    SelectParams("regtest");
    const fs::path dir = fs::temp_directory_path() / ("korvane_bench_accept_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    g_args.ForceSetArg("-datadir", PathToUtf8String(dir));
    g_args.ClearPathCache();

    CScheduler scheduler;
    scheduler.serviceThread = std::thread([&] { scheduler.serviceQueue(); });
    MainSignalsInstance().AttachScheduler(scheduler);

    bool ok = true;
    {
        auto chainman = std::make_unique<ChainstateManager>(g_args.GetBlocksDirPath());
        CTxMemPool pool(nullptr, 0);
        ChainLock lock(g_chain_lock);
        CChainState& chainstate = chainman->InitializeChainstate(&pool);
        chainman->m_blockman.m_block_tree_db = std::make_unique<CBlockTreeDatabase>(DBOptions{.path = g_args.GetBlocksDirPath() / "index"});
        if (!chainman->LoadBlockIndex() || !chainstate.LoadGenesisBlock()) std::abort();
        chainstate.OpenCoinsDB(1 << 20, false, false);
        chainstate.InitCoinsCache(64 << 20);
        CBlockIndex* genesis_index = chainman->m_blockman.LookupBlockIndex(Params().GenesisBlock().GetHash());
        chainstate.m_chain.SetTip(genesis_index);
        chainstate.CoinsTip().SetBestBlock(genesis_index->GetBlockHash());

        const Consensus::Params& consensus = Params().GetConsensus();
        const uint256 genesis = consensus.hashGenesisBlock;
        CCoinsViewCache& coins = chainstate.CoinsTip();
        const std::vector<CTransaction> fill = MakeSpends(coins, genesis, consensus.pegged_asset, POOL_ENTRIES, 1, 1);
        const std::vector<CTransaction> fresh = MakeSpends(coins, genesis, consensus.pegged_asset, ROUNDS, 100'000, 2);
        // The script side reads its coins from a view of its own.
        CCoinsView empty;
        CCoinsViewCache script_coins(&empty);
        const std::vector<CTransaction> checked = MakeSpends(script_coins, genesis, consensus.pegged_asset, ROUNDS, 200'000, 3);

        for (const CTransaction& tx : fill) {
            ok &= AcceptToMemoryPool(chainstate, MakeTransactionRef(tx), GetTimeSecondsMockable(), false, false).m_result_type ==
                  MempoolAcceptResult::ResultType::ACCEPTED;
        }
        if (pool.size() != size_t(POOL_ENTRIES)) ok = false;

        size_t next_accept = 0;
        size_t next_check = 0;
        const auto accept = [&] {
            const CTransaction& tx = fresh[next_accept++ % fresh.size()];
            ok &= AcceptToMemoryPool(chainstate, MakeTransactionRef(tx), GetTimeSecondsMockable(), false, false).m_result_type ==
                  MempoolAcceptResult::ResultType::ACCEPTED;
        };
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
        chainstate.m_mempool = nullptr;
    }
    SyncWithValidationInterfaceQueue();
    scheduler.stop();
    MainSignalsInstance().RunQueuedCallbacksNow();
    MainSignalsInstance().DetachScheduler();
    g_args.ClearArgs();
    g_args.ClearPathCache();
    fs::remove_all(dir);
}
BENCHMARK(MempoolAcceptP2WPKH)->UseRealTime()->Iterations(ROUNDS);
