// A chain state on real storage for the chain-state tests: a temporary data
// directory on regtest, a chainstate manager with its block-tree database,
// the genesis block in real block files, a coin database, and mined blocks
// whose coin changes are applied to the coins cache as block connection
// would (spends, then outputs at the block's height).
#ifndef KORVANE_TEST_VALIDATION_CHAINSTATE_FIXTURE_H
#define KORVANE_TEST_VALIDATION_CHAINSTATE_FIXTURE_H

#include <chainparams.h>
#include <coins.h>
#include <common/args.h>
#include <consensus/merkle.h>
#include <pow.h>
#include <primitives/chainmode.h>
#include <primitives/block.h>
#include <shutdown.h>
#include <scheduler.h>
#include <validation.h>
#include <validationinterface.h>

#include <test/util/temp_dir.h>
#include <test/storage/failing_env.h>

#include <test/util/validation_state.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>


/** The decoded coin set of a coin database, by outpoint. */
inline std::map<std::pair<uint256, uint32_t>, Coin> DecodedCoins(CCoinsViewDB& db)
{
    std::map<std::pair<uint256, uint32_t>, Coin> out;
    for (auto cursor = db.Cursor(); cursor->Valid(); cursor->Next()) {
        COutPoint key;
        Coin coin;
        if (cursor->GetKey(key) && cursor->GetValue(coin)) out.emplace(std::make_pair(key.hash, key.n), std::move(coin));
    }
    return out;
}

class ChainstateFixture : public ::testing::Test
{
protected:
    fs::path m_dir;
    std::unique_ptr<ChainstateManager> m_chainman;
    CChainState* m_chainstate{nullptr};
    /** Spendable OP_TRUE outputs made by the blocks so far. */
    std::vector<COutPoint> m_spendable;
    uint32_t m_salt{0};
    /** Run the chain in the confidential transaction layout (peg-ins). */
    bool m_confidential{false};
    /** The event bus needs its queue: a flush announces itself on it. */
    CScheduler m_scheduler;

    void SetUp() override
    {
        m_scheduler.serviceThread = std::thread([this] { m_scheduler.serviceQueue(); });
        MainSignalsInstance().AttachScheduler(m_scheduler);
        m_dir = testutil::MakeTempDir("korvane_chainstate");
        g_args.ForceSetArg("-datadir", PathToUtf8String(m_dir));
        SelectParams("regtest");
        // Every chain-state test runs with the block-tree check, as regtest does.
        g_args.ForceSetArg("-checkblockindex", "1");
        if (m_confidential) g_con_quillonmode = true;
        g_args.ClearPathCache();
        Open();
    }

    void TearDown() override
    {
        SyncWithValidationInterfaceQueue();
        m_scheduler.stop();
        MainSignalsInstance().RunQueuedCallbacksNow();
        RemoveAllValidationListeners();
        MainSignalsInstance().DetachScheduler();
        Close();
        SetFlushDiskSpaceCheckForTesting(nullptr);
        AbortShutdown();
        g_args.ClearArgs();
        g_args.ClearPathCache();
        fs::remove_all(m_dir);
        if (m_confidential) SelectParams("regtest");
    }

    fs::path BlocksDir() const { return g_args.GetBlocksDirPath(); }

    /** Start-up's loading sequence; coins_env, when given, runs the coin database. */
    void Open(leveldb::Env* coins_env = nullptr, bool replay = true)
    {
        m_chainman = std::make_unique<ChainstateManager>(BlocksDir());
        ChainLock lock(g_chain_lock);
        m_chainstate = &m_chainman->InitializeChainstate(nullptr);
        UnloadBlockIndex(nullptr, *m_chainman);
        m_chainman->m_blockman.m_block_tree_db = std::make_unique<CBlockTreeDatabase>(DBOptions{.path = BlocksDir() / "index"});
        ASSERT_TRUE(m_chainman->LoadBlockIndex());
        ASSERT_TRUE(m_chainstate->LoadGenesisBlock());
        if (coins_env) {
            m_chainstate->m_coins_views = std::make_unique<CoinsViews>(
                DBOptions{.path = g_args.GetDataDir(true) / "chainstate", .cache_bytes = 1 << 20, .test_env = coins_env});
        } else {
            m_chainstate->OpenCoinsDB(1 << 20, false, false);
        }
        if (replay) {
            ASSERT_TRUE(ReplayBlocks(*m_chainstate));
        }
        m_chainstate->InitCoinsCache(8 << 20);
        if (m_chainstate->CoinsTip().GetBestBlock().IsNull()) {
            // A fresh coin set starts at the genesis block, whose outputs
            // are never spendable.
            CBlockIndex* genesis = m_chainman->m_blockman.LookupBlockIndex(Params().GenesisBlock().GetHash());
            m_chainstate->m_chain.SetTip(genesis);
            m_chainstate->PruneBlockIndexCandidates();
        } else {
            ASSERT_TRUE(m_chainstate->LoadChainTip());
        }
    }

    void Close()
    {
        m_chainstate = nullptr;
        m_chainman.reset();
    }

public:
    static CTxOut Output(CAmount value) { return CTxOut(CBlindableAsset(Params().GetConsensus().pegged_asset), CBlindableValue(value), CScript() << OP_TRUE); }

protected:
    /** A block on prev (the tip when null) with a coinbase of `outputs`
     *  outputs and one spend of each given outpoint; mined for regtest. */
    CBlock MakeBlock(const CBlockIndex* prev, const std::vector<COutPoint>& spends, int outputs = 2,
                     std::vector<CMutableTransaction> extra = {})
    {
        if (prev == nullptr) prev = m_chainstate->m_chain.Tip();
        CBlock block;
        block.nVersion = 4;
        block.hashPrevBlock = prev->GetBlockHash();
        block.nTime = prev->nTime + 60;
        block.nHeight = uint32_t(prev->nHeight + 1);
        block.nBits = Params().GenesisBlock().nBits;
        CMutableTransaction coinbase;
        coinbase.vin.emplace_back(COutPoint(), CScript() << int64_t(prev->nHeight + 1) << int64_t(m_salt++));
        for (int i = 0; i < outputs; ++i) coinbase.vout.push_back(Output(50 * COIN / outputs));
        block.vtx.push_back(MakeTransactionRef(std::move(coinbase)));
        for (const COutPoint& spend : spends) {
            CMutableTransaction tx;
            tx.vin.emplace_back(spend);
            tx.vout.push_back(Output(COIN));
            tx.vout.push_back(Output(COIN));
            block.vtx.push_back(MakeTransactionRef(std::move(tx)));
        }
        for (auto& tx : extra) block.vtx.push_back(MakeTransactionRef(std::move(tx)));
        block.hashMerkleRoot = BlockMerkleRoot(block);
        while (!CheckProofOfWork(block.GetHash(), block.nBits, Params().GetConsensus())) ++block.nNonce;
        return block;
    }

    /** Stores the block and its entry; returns the entry. */
    CBlockIndex* Store(const CBlock& block)
    {
        ChainLock lock(g_chain_lock);
        node::BlockManager& blockman = m_chainman->m_blockman;
        const FlatFilePos pos = blockman.SaveBlockToDisk(block, int(block.nHeight), m_chainstate->m_chain, nullptr);
        EXPECT_FALSE(pos.IsNull());
        CBlockIndex* pindex = blockman.AddToBlockIndex(block);
        RecordBlockData(*m_chainstate, block, pindex, pos);
        return pindex;
    }

    /** Stores the block and applies it to the coins cache as the new tip. */
    CBlockIndex* Connect(const CBlock& block)
    {
        CBlockIndex* pindex = Store(block);
        ChainLock lock(g_chain_lock);
        CCoinsViewCache& coins = m_chainstate->CoinsTip();
        for (const auto& tx : block.vtx) {
            if (!IsCoinBaseTx(*tx)) {
                for (const CTxIn& in : tx->vin) {
                    if (!in.m_is_pegin) {
                        EXPECT_TRUE(coins.MarkCoinSpent(in.prevout));
                    }
                }
            }
            for (uint32_t n = 0; n < tx->vout.size(); ++n) {
                coins.InsertCoin(COutPoint(tx->GetHash(), n), Coin(tx->vout[n], pindex->nHeight, IsCoinBaseTx(*tx)), false);
                m_spendable.emplace_back(tx->GetHash(), n);
            }
        }
        pindex->RaiseValidity(BLOCK_VALID_SCRIPTS);
        m_chainman->m_blockman.m_dirty_blockindex.insert(pindex);
        coins.SetBestBlock(pindex->GetBlockHash());
        m_chainstate->m_chain.SetTip(pindex);
        m_chainstate->PruneBlockIndexCandidates();
        return pindex;
    }

    /** A block spending the two oldest spendable outputs, connected. */
    CBlockIndex* ConnectNext(int spends = 2)
    {
        std::vector<COutPoint> inputs;
        for (int i = 0; i < spends && !m_spendable.empty(); ++i) {
            inputs.push_back(m_spendable.front());
            m_spendable.erase(m_spendable.begin());
        }
        return Connect(MakeBlock(nullptr, inputs));
    }
};

#endif // KORVANE_TEST_VALIDATION_CHAINSTATE_FIXTURE_H
