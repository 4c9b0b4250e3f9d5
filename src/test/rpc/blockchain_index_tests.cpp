// Commands over the optional indexes and over pruned block files: block
// statistics, block filters with their three "Filter not found." cases,
// unspent-output statistics from the coin-statistics index, and
// pruneblockchain with its clamp on a -fastprune chain.
#include <test/rpc/blockchain_rpc_fixture.h>

#include <chain.h>
#include <chainparams.h>
#include <index/blockfilterindex.h>
#include <index/coinstatsindex.h>
#include <logging.h>
#include <node/blockstorage.h>
#include <rpc/blockchain.h>
#include <test/util/log_capture.h>
#include <util/strencodings.h>
#include <validation_chainstate.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Fixture for tests that create indexes on top of the generated chain. The base set-up starts
// none, so each test decides when an index exists and when it starts. That lets one test see the
// answers before, during and after indexing.
class IndexedChainTest : public GeneratedChainRpcTest
{
protected:
    // Takes the indexes down before the base fixture drops the chain state they were started on.
    // Stop comes before reset so that the object is idle when it is destroyed. The null check
    // covers tests that create no statistics index, and googletest runs this even after a fatal
    // assertion, so a failed test leaves no global index to the next one.
    void TearDown() override
    {
        if (g_coin_stats_index) {
            g_coin_stats_index->Stop();
            g_coin_stats_index.reset();
        }
        DestroyAllBlockFilterIndexes();
        GeneratedChainRpcTest::TearDown();
    }
    // Waits in two stages: it polls until the first catch-up is done, then drains the validation
    // queue and checks the index against the current tip. It must return void because ASSERT
    // macros return without a value, and such a failure ends this helper, not the calling test.
    static void WaitCaughtUp(const BaseIndex& index)
    {
        // A steady clock keeps the 300 second limit independent of changes to the system time.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        while (!index.GetSummary().synced) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << index.GetSummary().name << " never caught up";
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Blocks connected lately may still have callbacks queued, so the queue is emptied before
        // the index is asked whether it matches the tip.
        SyncWithValidationInterfaceQueue();
        ASSERT_TRUE(index.BlockUntilSyncedToCurrentChain());
    }
};

// Compared as a vector against the keys of the answer, so order counts as well as spelling. The
// order is by byte value: the underscore sorts before lower-case letters, which puts
// "total_weight" ahead of "totalfee". A new statistic has to be inserted at its sorted place.
const std::vector<std::string> ALL_STATS{
    "asset", "avgfee", "avgfeerate", "avgtxsize", "blockhash", "feerate_percentiles", "height", "ins", "maxfee", "maxfeerate",
    "maxtxsize", "medianfee", "mediantime", "mediantxsize", "minfee", "minfeerate", "mintxsize", "outs", "subsidy", "swtotal_size",
    "swtotal_weight", "swtxs", "time", "total_out", "total_size", "total_weight", "totalfee", "txs", "utxo_increase", "utxo_size_inc",
};

} // namespace

TEST_F(IndexedChainTest, BlockStatistics)
{
    // A coinbase-only block.
    const UniValue cb = CallOk("getblockstats", JsonParams(20));
    EXPECT_EQ(cb.getKeys(), ALL_STATS);
    EXPECT_EQ(cb["txs"].getInt<int>(), 1);
    // The coinbase input spends no coin and is left out of the count, which is why the net change
    // in coins below equals the number of outputs.
    EXPECT_EQ(cb["ins"].getInt<int>(), 0);
    EXPECT_EQ(cb["utxo_increase"].write(), cb["outs"].write());
    EXPECT_EQ(cb["feerate_percentiles"].write(), "[0,0,0,0,0]");
    // Fees, sizes and weights are gathered from the transactions after the coinbase. With none of
    // those, even total_size is 0 although the block holds one transaction, and the minimums fall
    // back to 0 instead of some large starting value.
    for (const char* key : {"minfee", "maxfee", "minfeerate", "maxfeerate", "mintxsize", "maxtxsize", "avgfee", "totalfee",
                            "medianfee", "mediantxsize", "total_size", "total_weight", "swtxs"}) {
        EXPECT_EQ(cb[key].getInt<int64_t>(), 0) << key;
    }
    int64_t coinbase_bytes = 0;
    // Each coin counts as its serialized output plus a flat 41 bytes, so an output of 34 bytes
    // would add 75.
    for (const CTxOut& out : m_gen->blocks[20].vtx[0]->vout) coinbase_bytes += int64_t(GetSerializeSize(out, NET_PROTOCOL_VERSION)) + 41;
    EXPECT_EQ(cb["utxo_size_inc"].getInt<int64_t>(), coinbase_bytes);
    // Subsidy and first output agree here because the block collects no fees that could raise the
    // coinbase payment.
    EXPECT_EQ(cb["subsidy"].getInt<int64_t>(), m_gen->blocks[20].vtx[0]->vout[0].nValue.GetAmount());

    // A block with spends: fees and sizes, selections in sorted order.
    const UniValue full = CallOk("getblockstats", JsonParams(Hash(120)));
    // An empty selection means all statistics, the same as no selection. The comparison also shows
    // that height 120 and the hash of block 120 lead to the same answer.
    EXPECT_EQ(CallOk("getblockstats", JsonParams(120, UniValue(UniValue::VARR))).write(), full.write());
    EXPECT_GT(full["txs"].getInt<int>(), 1);
    EXPECT_GT(full["total_size"].getInt<int64_t>(), 0);
    EXPECT_GE(full["maxfee"].getInt<int64_t>(), full["minfee"].getInt<int64_t>());
    // Spent inputs are subtracted here: 7 outputs and 4 inputs, for instance, would give an
    // increase of 3.
    EXPECT_EQ(full["utxo_increase"].getInt<int64_t>(), full["outs"].getInt<int64_t>() - full["ins"].getInt<int64_t>());
    // The request is out of order and names "height" twice. The answer holds it once and lists its
    // keys sorted, whatever order was asked for.
    const UniValue some = CallOk("getblockstats", JsonParams(120, JsonParams("time", "height", "avgfee", "height")));
    EXPECT_EQ(some.getKeys(), (std::vector<std::string>{"avgfee", "height", "time"}));
    // A selection may skip work for statistics nobody asked for, so the value is checked against
    // the one from the full computation.
    EXPECT_EQ(some["avgfee"].write(), full["avgfee"].write());
    EXPECT_EQ(CallOk("getblockstats", JsonParams(120, JsonParams("asset")))["asset"].get_str(), full["asset"].get_str());

    ExpectRpcError(Call("getblockstats", JsonParams(120, JsonParams("x"))), -8, "Invalid selected statistic 'x'");
    // The tip itself is a valid target, so one above it is the first height to be refused.
    ExpectRpcError(Call("getblockstats", JsonParams(m_main_height + 1)), -8,
                   "Target block height " + std::to_string(m_main_height + 1) + " after current tip " + std::to_string(m_main_height));
    ExpectRpcError(Call("getblockstats", JsonParams(-1)), -8, "Target block height -1 is negative");
    // The string has the right length and digits, so it passes parsing and fails at the lookup.
    // That is why the code is -5 and not the -8 given for bad parameters.
    ExpectRpcError(Call("getblockstats", JsonParams(std::string(64, '0'))), -5, "Block not found");
    // Stored but never connected: no undo data.
    ExpectRpcError(Call("getblockstats", JsonParams(SideHash(0))), -1, "Can't read undo data from disk");
}

// Walks one command through the life of its index: absent, created but idle, synced, and finally
// synced with a block it has no filter for. The order matters, since each expected error depends
// on the state the earlier steps left.
TEST_F(IndexedChainTest, BlockFilters)
{
    // The filter name is matched with case and checked before the index is looked for, so "Basic"
    // gives an unknown type while the default type reports a missing index.
    ExpectRpcError(Call("getblockfilter", JsonParams(Hash(5), "Basic")), -5, "Unknown filtertype");
    ExpectRpcError(Call("getblockfilter", JsonParams(Hash(5))), -1, "Index is not enabled for filtertype basic");
    // The hash is parsed first: with no index present, the complaint is still about the 2
    // characters.
    ExpectRpcError(Call("getblockfilter", JsonParams("zz")), -8, "blockhash must be of length 64 (not 2, for 'zz')");

    // Creating the index does not start it. The gap up to Start below is what makes the "still in
    // the process" answer repeatable, with no race against a background sync.
    ASSERT_TRUE(InitBlockFilterIndex(BlockFilterType::BASIC, 1 << 20, /*memory_only=*/true));
    // The pointer is borrowed. The index belongs to the global registry, which the fixture empties
    // in TearDown.
    BlockFilterIndex* index = FindBlockFilterIndex(BlockFilterType::BASIC);
    ASSERT_NE(index, nullptr);
    // Before the index starts: not yet synced.
    ExpectRpcError(Call("getblockfilter", JsonParams(Hash(5))), -1,
                   "Filter not found. Block filters are still in the process of being indexed.");
    // A stale block that was never connected, whatever the index's state.
    ExpectRpcError(Call("getblockfilter", JsonParams(SideHash(0))), -5, "Filter not found. Block was not connected to active chain.");
    ASSERT_TRUE(index->Start(*m_chainstate));
    WaitCaughtUp(*index);
    const UniValue filter = CallOk("getblockfilter", JsonParams(Hash(5)));
    EXPECT_EQ(filter.getKeys(), (std::vector<std::string>{"filter", "header"}));
    BlockFilter expected;
    {
        // The block lookup needs the chain lock, and the inner scope gives it back before the next
        // command is called.
        ChainLock lock(g_chain_lock);
        ASSERT_TRUE(index->LookupFilter(m_chainman->m_blockman.LookupBlockIndex(m_gen->blocks[5].GetHash()), expected));
    }
    // The command must return exactly the encoded bytes that the index hands out when asked
    // directly.
    EXPECT_EQ(filter["filter"].get_str(), ToHexString(expected.GetEncodedFilter()));
    ExpectRpcError(Call("getblockfilter", JsonParams(SideHash(0))), -5, "Filter not found. Block was not connected to active chain.");
    ExpectRpcError(Call("getblockfilter", JsonParams(std::string(64, '5'))), -5, "Block not found");
    // A connected block the synced index does not know: corruption.
    CBlockIndex* entry;
    {
        ChainLock lock(g_chain_lock);
        // Only an index entry is made for this side block, and it is not connected to the chain,
        // so the running index gets no filter for it.
        entry = m_chainman->m_blockman.AddToBlockIndex(m_gen->side_branch[2]);
        // Swaps the validity level for the one a fully connected block carries and leaves the
        // other status bits alone. The command then takes the block for a connected one, and with
        // the index synced, a missing filter can only be reported as corruption.
        entry->nStatus = (entry->nStatus & ~uint32_t{BLOCK_VALID_MASK}) | BLOCK_VALID_SCRIPTS;
    }
    ExpectRpcError(Call("getblockfilter", JsonParams(SideHash(2))), -32603,
                   "Filter not found. This error is unexpected and indicates index corruption.");
    ChainLock lock(g_chain_lock);
    // RaiseValidity only moves upwards, so the forged level has to be cleared before the entry can
    // go back to the header-only level.
    entry->nStatus = entry->nStatus & ~uint32_t{BLOCK_VALID_MASK};
    entry->RaiseValidity(BLOCK_VALID_TREE);
}

TEST_F(IndexedChainTest, TxOutSetInfoFromTheIndex)
{
    // The command finds the index through this global, so it must be set before the calls below.
    // TearDown stops and frees it.
    g_coin_stats_index = std::make_unique<CoinStatsIndex>(1 << 20, /*memory_only=*/true);
    ASSERT_TRUE(g_coin_stats_index->Start(*m_chainstate));
    WaitCaughtUp(*g_coin_stats_index);

    // The default hash still walks the set.
    UniValue info = CallOk("gettxoutsetinfo");
    // "transactions" comes from walking the coin set, while "block_info" comes from the index. The
    // pair of checks therefore tells which source answered.
    EXPECT_TRUE(info.exists("transactions"));
    EXPECT_FALSE(info.exists("block_info"));

    info = CallOk("gettxoutsetinfo", JsonParams("muhash"));
    EXPECT_EQ(info.getKeys(), (std::vector<std::string>{"height", "bestblock", "txouts", "bogosize", "muhash", "total_amount",
                                                        "total_unspendable_amount", "block_info"}));
    // The last argument turns the index off and forces a walk of the coin set. Equal hashes show
    // that the index's running hash matches one computed from scratch. The null in between leaves
    // the block unspecified.
    EXPECT_EQ(info["muhash"].get_str(), CallOk("gettxoutsetinfo", JsonParams("muhash", UniValue(), false))["muhash"].get_str());

    // At a height: that block's own figures, the genesis block's its totals.
    const UniValue at = CallOk("gettxoutsetinfo", JsonParams("none", 10));
    EXPECT_EQ(at["height"].getInt<int>(), 10);
    EXPECT_EQ(AmountFromJson(at["block_info"]["coinbase"], false), m_gen->blocks[10].vtx[0]->vout[0].nValue.GetAmount());
    const UniValue genesis = CallOk("gettxoutsetinfo", JsonParams("none", 0));
    // The second figure is a running total and the first belongs to one block. At height 0 only
    // one block has been summed, so they must be equal.
    EXPECT_EQ(genesis["block_info"]["unspendable"].write(), genesis["total_unspendable_amount"].write());
    EXPECT_EQ(CallOk("gettxoutsetinfo", JsonParams("none", Hash(10))).write(), at.write());
    // Without the index only the present coin set can be read, so a past height is refused even
    // though an index is running.
    ExpectRpcError(Call("gettxoutsetinfo", JsonParams("muhash", 10, false)), -8, "Querying specific block heights requires coinstatsindex");
    // This hash needs the coins themselves and is not among the index's records, so having the
    // index does not help.
    ExpectRpcError(Call("gettxoutsetinfo", JsonParams("hash_serialized_2", 10)), -8,
                   "hash_serialized_2 hash type cannot be queried for a specific block");
    ExpectRpcError(Call("gettxoutsetinfo", JsonParams("none", m_main_height + 1)), -8,
                   "Target block height " + std::to_string(m_main_height + 1) + " after current tip " + std::to_string(m_main_height));
    // A stale block the index holds no record of.
    ExpectRpcError(Call("gettxoutsetinfo", JsonParams("muhash", SideHash(1))), -32603, "Unable to read UTXO set");
}

namespace {

// Fixture for a chain in prune mode that is shorter than the 288 blocks pruning has to keep, so
// prune requests succeed without removing anything.
class PrunedChainTest : public GeneratedChainRpcTest
{
protected:
    int MainHeight() const override { return 200; }
    void SetUp() override
    {
        // Has to be set before the base set-up, which builds the block storage that reads it. The
        // prune flag further down has to wait until after it, because the chain manager does not
        // exist earlier.
        g_args.ForceSetArg("-fastprune", "1");
        GeneratedChainRpcTest::SetUp();
        ChainLock lock(g_chain_lock);
        m_chainman->m_blockman.fPruneMode = true;
    }
    void TearDown() override
    {
        GeneratedChainRpcTest::TearDown();
    }
};

} // namespace

TEST_F(PrunedChainTest, PruneClampsAndBlocksAnswerPruned)
{
    // The value 1 stands for manual pruning, which is also why getblockchaininfo below reports
    // automatic_pruning as false.
    m_rpc->Setup().SetArg("-prune", "1");
    ExpectRpcError(Call("pruneblockchain", JsonParams(-1)), -8, "Negative block height.");
    ExpectRpcError(Call("pruneblockchain", JsonParams(m_main_height + 1)), -8, "Blockchain is shorter than the attempted prune height.");
    // Large enough to be read as a time, and later than the blocks of this chain, so no block
    // qualifies.
    ExpectRpcError(Call("pruneblockchain", JsonParams(2000000000)), -8, "Could not find block with at least the specified timestamp.");

    // 1000000000 is a height (beyond this chain), 1000000001 a time.
    ExpectRpcError(Call("pruneblockchain", JsonParams(1000000000)), -8, "Blockchain is shorter than the attempted prune height.");

    // Under 288 blocks every prune is clamped to height 0 with its log line.
    const bool rpc_logged = GetLogger().WillLogCategory(BCLog::RPC);
    // The clamp message belongs to this log category and would not reach the capture otherwise.
    // The former setting is put back afterwards because the logger is shared by the whole process.
    GetLogger().EnableCategory(BCLog::RPC);
    LogCapture capture;
    // With the tip at 200, 200 - 288 is below zero, so the requested 150 is pulled back and no
    // file goes. The answer is the lowest block still stored, here 0.
    const int lowest = CallOk("pruneblockchain", JsonParams(150)).getInt<int>();
    EXPECT_TRUE(capture.Has("Attempt to prune blocks close to the tip.  Retaining the minimum number of blocks."));
    if (!rpc_logged) GetLogger().DisableCategory(BCLog::RPC);
    EXPECT_EQ(lowest, 0);
    // By time: the first block whose time two hours earlier is reached.
    const int64_t t = m_gen->blocks[3].GetBlockTime() + 7200;
    EXPECT_EQ(CallOk("pruneblockchain", JsonParams(t)).getInt<int>(), lowest);
    // The smallest value taken as a time. Less two hours it is 999992801.
    EXPECT_EQ(CallOk("pruneblockchain", JsonParams(1000000001)).getInt<int>(), lowest);

    const UniValue info = CallOk("getblockchaininfo");
    EXPECT_TRUE(info["pruned"].get_bool());
    EXPECT_EQ(info["pruneheight"].getInt<int>(), lowest);
    EXPECT_FALSE(info["automatic_pruning"].get_bool());
    EXPECT_FALSE(info.exists("prune_target_size"));
    // The argument decides whether pruning is reported as automatic, while the size comes from the
    // block manager's target. Both have to change together for a consistent answer.
    m_rpc->Setup().SetArg("-prune", "1000");
    {
        ChainLock lock(g_chain_lock);
        m_chainman->m_blockman.nPruneTarget = uint64_t(1000) * 1024 * 1024;
    }
    const UniValue automatic = CallOk("getblockchaininfo");
    EXPECT_TRUE(automatic["automatic_pruning"].get_bool());
    // 1000 * 1024 * 1024 bytes.
    EXPECT_EQ(automatic["prune_target_size"].getInt<int64_t>(), 1048576000);

    // A block whose data is gone: the header answers, the block does not.
    {
        ChainLock lock(g_chain_lock);
        CBlockIndex* entry = m_chainman->m_blockman.LookupBlockIndex(m_gen->blocks[2].GetHash());
        // A block counts as pruned only if this flag is set and its data bit is clear. Without the
        // flag, the missing data would be taken for a read failure and give another message.
        m_chainman->m_blockman.fHavePruned = true;
        entry->nStatus &= ~uint32_t{BLOCK_HAVE_DATA | BLOCK_HAVE_UNDO};
    }
    ExpectRpcError(Call("getblock", JsonParams(Hash(2))), -1, "Block not available (pruned data)");
    ExpectRpcError(Call("getblockstats", JsonParams(2)), -1, "Block not available (pruned data)");
    EXPECT_TRUE(CallOk("getblockheader", JsonParams(Hash(2))).isObject());
    // The search runs from the tip downwards and stops at the first gap. Block 2 is the gap, so
    // the answer is 3, although blocks 0 and 1 still have their data.
    EXPECT_EQ(CallOk("getblockchaininfo")["pruneheight"].getInt<int>(), 3);
    ChainLock lock(g_chain_lock);
    // The files were not touched, so setting the bits again makes the entry true once more before
    // the fixture is torn down.
    m_chainman->m_blockman.LookupBlockIndex(m_gen->blocks[2].GetHash())->nStatus |= BLOCK_HAVE_DATA | BLOCK_HAVE_UNDO;
    m_chainman->m_blockman.fHavePruned = false;
    m_chainman->m_blockman.fPruneMode = false;
}

namespace {

// Keeps the prune set-up of its base but uses a chain longer than 288 blocks, so pruning can
// really remove files.
class PrunedFullChainTest : public PrunedChainTest
{
protected:
    int MainHeight() const override { return 0; } // the whole main branch
};

} // namespace

TEST_F(PrunedFullChainTest, ManualPruneRemovesOldFiles)
{
    m_rpc->Setup().SetArg("-prune", "1");
    // The fixture's block files record no heights (the regtest header has
    // none), so every file but the open one counts as old enough.
    const int lowest = CallOk("pruneblockchain", JsonParams(m_main_height)).getInt<int>();
    // Only a lower bound is checked, because pruning drops whole files and the exact height
    // depends on how blocks were spread over them.
    EXPECT_GT(lowest, 0);
    EXPECT_EQ(CallOk("getblockchaininfo")["pruneheight"].getInt<int>(), lowest);
    ExpectRpcError(Call("getblock", JsonParams(Hash(1))), -1, "Block not available (pruned data)");
    // Headers are answered from the block index, which pruning leaves in place.
    EXPECT_TRUE(CallOk("getblockheader", JsonParams(Hash(1))).isObject());
    // The tip lies in the file still open for writing, which is not pruned.
    EXPECT_TRUE(CallOk("getblock", JsonParams(Hash(m_main_height))).isObject());
    ChainLock lock(g_chain_lock);
    m_chainman->m_blockman.fPruneMode = false;
}
