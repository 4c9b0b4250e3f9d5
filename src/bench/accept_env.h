// Shared pieces of the acceptance benchmarks: a regtest chain state over a
// real LevelDB data directory with a pool, the event bus on its own
// scheduler thread, and pre-signed 1-in/2-out key-hash witness spends of
// fresh coins funded into a coins view. The chain lock is held from
// construction to destruction, as acceptance requires.
#ifndef KORVANE_BENCH_ACCEPT_ENV_H
#define KORVANE_BENCH_ACCEPT_ENV_H

#include <bench/chainstate_env.h>
#include <bench/ecc_env.h>

#include <chainparams.h>
#include <coins.h>
#include <common/args.h>
#include <fs.h>
#include <script/sigcache.h>
#include <test/validation/p2wpkh_spends.h>
#include <txmempool.h>
#include <util/time.h>
#include <validation.h>
#include <validation_chainstate.h>
#include <validation_mempool_accept.h>
#include <validation_scripts.h>
#include <validationinterface.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bench_accept {

/** Empties the signature and script-execution caches. */
inline void ColdCaches()
{
    std::string error;
    if (!InitSignatureCache(error) || !InitScriptExecutionCache(error)) std::abort();
}

/** 1-in/2-out spends of fresh coins of fresh keys, funded into coins. */
inline std::vector<CTransaction> MakeSpends(CCoinsViewCache& coins, const uint256& genesis, const CAsset& asset, int count,
                                            uint32_t key_base, unsigned char tag_base)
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

/** A regtest chain state at its genesis block with a pool (no consistency
 *  checks), in a data directory of its own that is removed at the end. */
class AcceptChain
{
public:
    explicit AcceptChain(const std::string& name) : m_dir(name)
    {
        ColdCaches();
        m_chainman = std::make_unique<ChainstateManager>(g_args.GetBlocksDirPath());
        m_pool = std::make_unique<CTxMemPool>(nullptr, 0);
        m_lock.emplace(g_chain_lock);
        m_chainstate = &OpenBenchChainstate(*m_chainman, {.mempool = m_pool.get()});
        CBlockIndex* genesis_index = m_chainman->m_blockman.LookupBlockIndex(Params().GenesisBlock().GetHash());
        m_chainstate->m_chain.SetTip(genesis_index);
        m_chainstate->CoinsTip().SetBestBlock(genesis_index->GetBlockHash());
    }

    ~AcceptChain()
    {
        m_chainstate->m_mempool = nullptr;
        m_chainstate = nullptr;
        m_chainman.reset();
        m_lock.reset();
        m_pool.reset();
        SyncWithValidationInterfaceQueue();
        g_args.ClearArgs();
        g_args.ClearPathCache();
    }

    AcceptChain(const AcceptChain&) = delete;
    AcceptChain& operator=(const AcceptChain&) = delete;

    CChainState& Chainstate() { return *m_chainstate; }
    ChainstateManager& Chainman() { return *m_chainman; }
    CTxMemPool& Pool() { return *m_pool; }
    CCoinsViewCache& Coins() { return m_chainstate->CoinsTip(); }

    /** Whether acceptance took tx into the pool. */
    bool Accept(const CTransaction& tx)
    {
        return AcceptToMemoryPool(*m_chainstate, MakeTransactionRef(tx), GetTimeSecondsMockable(), false, false).m_result_type ==
               MempoolAcceptResult::ResultType::ACCEPTED;
    }

private:
    BenchDataDir m_dir;
    BenchEventBus m_bus;
    std::unique_ptr<ChainstateManager> m_chainman;
    std::unique_ptr<CTxMemPool> m_pool;
    std::optional<ChainLock> m_lock;
    CChainState* m_chainstate{nullptr};
};

} // namespace bench_accept

#endif // KORVANE_BENCH_ACCEPT_ENV_H
