// The saved transaction pool at the end of block import: a pool dumped by
// one run comes back through a real "loadblk" thread and real acceptance
// (entries, times and chained spends), or stays empty when -persistmempool
// is off or the import ends in -stopafterblockimport; the pool learns
// whether its load was tried to the end.
#include <test/mempool/accept_fixture.h>

#include <common/args.h>
#include <node/mempool_persist.h>
#include <shutdown.h>
#include <validation_import.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

class ImportMempoolTest : public AcceptFixture
{
protected:
    node::MempoolLoadAccept Acceptor()
    {
        return [this](const SharedTransaction& tx, int64_t accept_time) {
            ChainLock lock(g_chain_lock);
            return AcceptToMemoryPool(*m_chainstate, tx, accept_time, false, false).m_result_type ==
                   MempoolAcceptResult::ResultType::ACCEPTED;
        };
    }

    /** A parent and its child, and an unrelated spend, accepted. */
    std::set<uint256> Populate()
    {
        const auto coins = Fund(2);
        auto [parent, out] = Step(coins[0], 1000);
        auto [child, out2] = Step(out, 2000);
        CMutableTransaction other = Spend({coins[1]}, {Pay(100'000 - 1500)});
        std::set<uint256> txids;
        for (const auto& tx : {parent, child, other}) {
            EXPECT_EQ(Submit(tx).m_result_type, MempoolAcceptResult::ResultType::ACCEPTED);
            txids.insert(CTransaction(tx).GetHash());
        }
        return txids;
    }

    /** A restart: the same chain state, an empty pool. */
    void NewPool()
    {
        m_pool = std::make_unique<CTxMemPool>(nullptr, 1);
        m_chainstate->m_mempool = m_pool.get();
    }

    void RunImport()
    {
        std::thread loadblk([this] { ThreadImport(*m_chainman, {}, g_args, Acceptor()); });
        loadblk.join();
    }

    std::set<uint256> PoolTxids() const
    {
        std::set<uint256> out;
        for (const auto& info : m_pool->ListInfo()) out.insert(info.tx->GetHash());
        return out;
    }
};

} // namespace

TEST_F(ImportMempoolTest, SavedPoolComesBackWhenImportEnds)
{
    SetMockTime(GetTimeSeconds());
    const std::set<uint256> txids = Populate();
    std::map<uint256, int64_t> times;
    for (const auto& info : m_pool->ListInfo()) times[info.tx->GetHash()] = info.m_time;
    ASSERT_TRUE(node::DumpMempool(*m_pool));
    ASSERT_TRUE(fs::exists(g_args.GetDataDir(true) / node::MEMPOOL_FILENAME));

    struct Case {
        const char* name;
        std::string arg, value;
        bool shutdown;
        size_t loaded;
        bool finished;
    };
    const std::vector<Case> cases{
        {"persisted pool", "", "", false, 3, true},
        {"-persistmempool off", "-persistmempool", "0", false, 0, true},
        // Import ends the process: no pool to fill.
        {"-stopafterblockimport", "-stopafterblockimport", "1", false, 0, false},
        // The loader stops after the entry it is on.
        {"shutdown requested", "", "", true, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewPool();
        if (!c.arg.empty()) g_args.ForceSetArg(c.arg, c.value);
        if (c.shutdown) StartShutdown();
        SetMockTime(GetTimeSeconds() + 30);
        RunImport();
        EXPECT_FALSE(fImporting.load());
        EXPECT_EQ(m_pool->size(), c.loaded);
        EXPECT_EQ(m_pool->HasFinishedLoading(), c.finished);
        for (const auto& info : m_pool->ListInfo()) {
            EXPECT_TRUE(txids.count(info.tx->GetHash()));
            EXPECT_EQ(info.m_time, times.at(info.tx->GetHash())) << "the stored entry time is the accept time";
        }
        if (c.loaded == txids.size()) {
            EXPECT_EQ(PoolTxids(), txids);
        }
        Check();
        AbortShutdown();
        if (!c.arg.empty()) g_args.ForceSetArg(c.arg, c.arg == "-persistmempool" ? "1" : "0");
    }
    SetMockTime(0);
}
