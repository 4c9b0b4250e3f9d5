// Queries beside the indexes' main roads: the genesis coin-statistics
// entry; GetUTXOStats answered by the coin statistics index (and when it is
// not); filter headers at a checkpoint height and beside it; a filter record
// ending exactly at the file limit and the roll-over one byte later; undo
// data short of the block's spending transactions; and node::FindCoins over
// a real mempool and chain state.
#include <test/index/index_fixture.h>

#include <node/coin.h>
#include <txmempool.h>
#include <validation_checks.h>

namespace {

using IndexQueryTest = IndexFixture;

// Holds g_chain_lock only for the lookup, so callers use the returned entry without it. They pass
// heights they have already connected.
const CBlockIndex* EntryAt(CChainState& chainstate, int height)
{
    ChainLock lock(g_chain_lock);
    return chainstate.m_chain[height];
}

} // namespace

TEST_F(IndexQueryTest, GenesisEntryAndTheIndexAnswerOfGetUTXOStats)
{
    ConnectMainTo(120);
    MakeIndexes();
    StartIndexes();
    WaitSynced(120);

    // Block 0 has an entry of its own although none of its outputs ever enters the coin set. The
    // MuHash is therefore the digest of an empty set, and the output count, bogo size and total
    // amount are 0.
    node::UtxoSetStats genesis(node::UtxoHashType::MUHASH);
    ASSERT_TRUE(m_coinstats->LookUpStats(EntryAt(*m_chainstate, 0), genesis));
    MuHash3072 empty;
    EXPECT_EQ(genesis.hash_serialized, node::MuHashDigest(empty));
    EXPECT_EQ(genesis.transaction_output_count, 0u);
    EXPECT_EQ(genesis.bogo_size, 0u);
    EXPECT_EQ(genesis.total_amount, CAmount{0});
    // The whole genesis subsidy counts as issued and as unspendable at once, so the same amount
    // must appear in the total, in the unspendable sum and in the genesis share of that sum.
    const CAmount subsidy = BlockSubsidyAtHeight(0, Params().GetConsensus());
    EXPECT_EQ(genesis.total_subsidy, subsidy);
    EXPECT_EQ(genesis.total_unspendable_amount, subsidy);
    EXPECT_EQ(genesis.total_unspendables_genesis_block, subsidy);
    for (CAmount field : {genesis.total_prevout_spent_amount, genesis.total_new_outputs_ex_coinbase_amount, genesis.total_coinbase_amount,
                          genesis.total_unspendables_bip30, genesis.total_unspendables_scripts, genesis.total_unspendables_unclaimed_rewards}) {
        EXPECT_EQ(field, 0);
    }

    // GetUTXOStats is handed the coin database, not the cache above it. Without this flush the
    // cases answered by a walk would miss coins that are still only in memory and would not match
    // height 120.
    m_chainstate->ForceFlushStateToDisk();
    // While the node runs a coin statistics index it answers MUHASH and
    // NONE; the walk's own fields stay 0.
    g_coin_stats_index = std::move(m_coinstats);
    struct Case {
        node::UtxoHashType type;
        bool requested;
        bool used;
    };
    // The index answers only when it is requested and the hash type is one it keeps. MUHASH
    // without the request and HASH_SERIALIZED with it must both fall back to the walk.
    for (const Case c : {Case{node::UtxoHashType::MUHASH, true, true}, Case{node::UtxoHashType::NONE, true, true},
                         Case{node::UtxoHashType::MUHASH, false, false}, Case{node::UtxoHashType::HASH_SERIALIZED, true, false}}) {
        SCOPED_TRACE(int(c.type) * 10 + c.requested);
        node::UtxoSetStats stats(c.type);
        stats.index_requested = c.requested;
        ASSERT_TRUE(node::GetUTXOStats(&m_chainstate->CoinsDB(), m_chainman->m_blockman, stats, [] {}));
        EXPECT_EQ(stats.index_used, c.used);
        EXPECT_EQ(stats.height, 120);
        // These two fields tell the roads apart: only the walk counts coins and only the index
        // knows the subsidy. The height and the output count have to agree on both.
        EXPECT_EQ(stats.coins_count == 0, c.used);
        EXPECT_EQ(stats.total_subsidy != 0, c.used);
        EXPECT_EQ(stats.transaction_output_count, Gen().CoinsAt(120).size());
    }
    // An index without the block's entry answers false.
    {
        // A made-up header, hash and height 5000 give an entry no index record can match, as only
        // blocks 0 to 120 were indexed. The entry keeps just a pointer to its hash, so the local
        // hash must stay in scope for the call.
        CBlockHeader unknown;
        unknown.nTime = 99;
        CBlockIndex entry(unknown);
        uint256 hash = uint256::ONE;
        entry.phashBlock = &hash;
        entry.nHeight = 5000;
        node::UtxoSetStats stats(node::UtxoHashType::MUHASH);
        EXPECT_FALSE(node::GetUTXOStats(&m_chainstate->CoinsDB(), m_chainman->m_blockman, stats, [] {}, &entry));
        // index_used is set even though the call failed: the request went to the index and was not
        // quietly answered by a walk instead.
        EXPECT_TRUE(stats.index_used);
    }
    // The global only borrowed the index. It goes back to the fixture's member, so that the
    // fixture stops and frees it and no later test finds a global index set.
    m_coinstats = std::move(g_coin_stats_index);
}

TEST_F(IndexQueryTest, CheckpointHeadersAndFilterFilesRollingOverAtTheLimit)
{
    ConnectMainTo(30);
    MakeIndexes();
    // Only the filter index is started here, so the test polls that index's own synced flag. The
    // 300 second deadline turns a stalled sync thread into a failure instead of a hang.
    ASSERT_TRUE(m_filters->Start(*m_chainstate));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (!m_filters->GetSummary().synced) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    SyncWithValidationInterfaceQueue();
    uint256 at0, at1;
    ASSERT_TRUE(m_filters->LookupFilterHeader(EntryAt(*m_chainstate, 0), at0));
    ASSERT_TRUE(m_filters->LookupFilterHeader(EntryAt(*m_chainstate, 1), at1));
    // The genesis filter chains to 32 zero bytes.
    BlockFilter genesis_filter;
    ASSERT_TRUE(m_filters->LookupFilter(EntryAt(*m_chainstate, 0), genesis_filter));
    EXPECT_EQ(at0, genesis_filter.ComputeHeader(uint256()));
    // Asked again, the checkpoint's header comes from the cache.
    uint256 header;
    ASSERT_TRUE(m_filters->LookupFilterHeader(EntryAt(*m_chainstate, 0), header));
    EXPECT_EQ(header, at0);
    // The flush makes the index store its position, and draining the queue makes sure that has
    // happened before the stop. The indexes must be stopped because the test opens their database
    // itself below, and LevelDB admits one opener at a time.
    m_chainstate->ForceFlushStateToDisk();
    SyncWithValidationInterfaceQueue();
    StopIndexes();

    // The next record is placed so that it ends exactly at the file limit.
    const CBlock& next = Gen().blocks[31];
    // Empty undo data gives the right filter only for a block that spends no coins. Block 31 has
    // to be such a block, which the last comparison of this test confirms.
    const BlockFilter filter31(BlockFilterType::BASIC, next, CBlockUndo{});
    // A record is 32 bytes, the length prefix and the encoded filter. With a 20-byte filter that
    // is 32 + 1 + 20 = 53, so the write position below would be the limit minus 53.
    const size_t size31 = 32 + CompactSizeLength(filter31.GetEncodedFilter().size()) + filter31.GetEncodedFilter().size();
    {
        // The inner scope closes the database before the index opens it again. The changed
        // position is what the restarted index will take as its next place to write.
        IndexDB db(g_args.GetDataDir(true) / "indexes" / "blockfilter" / "basic" / "db", 1 << 20);
        ASSERT_TRUE(db.Write(blockfilterindex::DB_FILTER_POS, FlatFilePos(0, unsigned(MAX_FLTR_FILE_SIZE - size31))));
    }
    MakeIndexes();
    ASSERT_TRUE(m_filters->Start(*m_chainstate));
    ConnectMainTo(31);
    SyncWithValidationInterfaceQueue();
    // The limit is inclusive: a record that ends exactly on it stays in file 0. Only the record of
    // block 32, which would pass it, opens file 1.
    EXPECT_EQ(m_filters->NextFilterPos(), FlatFilePos(0, MAX_FLTR_FILE_SIZE));
    ConnectMainTo(32);
    SyncWithValidationInterfaceQueue();
    const FlatFilePos after = m_filters->NextFilterPos();
    EXPECT_EQ(after.nFile, 1);
    EXPECT_GT(after.nPos, 0u);
    EXPECT_EQ(fs::file_size(g_args.GetDataDir(true) / "indexes" / "blockfilter" / "basic" / "fltr00000.dat"), MAX_FLTR_FILE_SIZE);
    // Block 31 is read from the end of file 0 and block 32 from file 1, so the stored positions
    // must carry the right file number across the change.
    for (int h : {31, 32}) {
        BlockFilter filter;
        ASSERT_TRUE(m_filters->LookupFilter(EntryAt(*m_chainstate, h), filter)) << h;
    }
    BlockFilter filter;
    ASSERT_TRUE(m_filters->LookupFilter(EntryAt(*m_chainstate, 31), filter));
    EXPECT_EQ(filter.GetEncodedFilter(), filter31.GetEncodedFilter());
}

TEST_F(IndexQueryTest, UndoDataShortOfTheBlocksSpendsTakesTheFatalPath)
{
    ConnectMainTo(109);
    MakeIndexes();
    StartIndexes();
    WaitSynced(109);
    // Block 110 spends coins; its undo record is written one coin short.
    const CBlock& block = Gen().blocks[110];
    // A block with only a coinbase needs no undo entries, so the short record would be correct and
    // nothing would fail.
    ASSERT_GT(block.vtx.size(), 1u);
    CBlockIndex* entry = Store(block);
    CBlockUndo undo;
    // One entry for each transaction after the coinbase, so the number of entries is right. Each
    // is default-built and lists no spent coin, so the shortage shows only inside a transaction.
    for (size_t i = 1; i < block.vtx.size(); ++i) undo.vtxundo.emplace_back();
    {
        ChainLock lock(g_chain_lock);
        ASSERT_TRUE(m_chainman->m_blockman.WriteUndoDataForBlock(undo, *entry));
    }
    const uint64_t mark = GetLogger().BufferedLineMark();
    // Delivered as connected, as after a broken write.
    MainSignalsInstance().BlockConnected(std::make_shared<const CBlock>(block), entry);
    // The notification is handled on the scheduler's thread. The log, the warning and the summary
    // may be read only after the queue has drained.
    SyncWithValidationInterfaceQueue();
    EXPECT_TRUE(LoggedSince(mark, "ERROR: WriteBlock: undo data of block " + block.GetHash().ToString() + " does not cover its transactions"));
    EXPECT_NE(GetWarnings(false).untranslated.find("BlockConnected: Failed to write block"), std::string::npos);
    // The failed block must not move the index forward: its best block is still the last one
    // written in full.
    EXPECT_EQ(m_coinstats->GetSummary().best_block_height, 109);
}

TEST_F(IndexQueryTest, FindCoinsLooksInTheMempoolThenTheChain)
{
    ConnectMainTo(110);
    const std::map<COutPoint, Coin> chain_coins = Gen().CoinsAt(110);
    ASSERT_GE(chain_coins.size(), 2u);
    // The first two coins in map order are certain to differ. The mempool transaction spends one,
    // and the other stays untouched as the plain chain case.
    const auto spent = chain_coins.begin();
    const auto kept = std::next(spent);
    CMutableTransaction mtx;
    mtx.vin.emplace_back(spent->first);
    mtx.vout.emplace_back(spent->second.out.nAsset, CBlindableValue(1000), CScript() << OP_TRUE);
    const SharedTransaction tx = MakeTransactionRef(std::move(mtx));
    CTxMemPool pool;
    {
        std::lock_guard<std::recursive_mutex> lock(pool.m_pool_lock);
        // The entry is put into the pool directly, with no acceptance checks, so the transaction
        // needs no valid signature or fee. The pool's lock must be held for the insertion.
        pool.InsertEntry(CTxMemPoolEntry(tx, 0, Params().GetConsensus().pegged_asset, 0, 0, 110, false, 0, EntryLockPoints{}));
    }
    std::map<COutPoint, Coin> coins;
    // FindCoins fills only the keys the caller has put in the map, so an empty map must stay
    // empty.
    node::FindCoins(*m_chainman, pool, coins);
    EXPECT_TRUE(coins.empty());
    coins[COutPoint(tx->GetHash(), 0)];
    // The transaction has one output, so index 1 does not exist. The key starts with a real coin
    // to show that a failed lookup clears the old value; the unknown id below does the same.
    coins[COutPoint(tx->GetHash(), 1)] = kept->second;
    coins[kept->first];
    coins[spent->first];
    coins[COutPoint(uint256::ONE, 0)] = kept->second;
    node::FindCoins(*m_chainman, pool, coins);
    const Coin& from_pool = coins[COutPoint(tx->GetHash(), 0)];
    EXPECT_EQ(from_pool.out, tx->vout[0]);
    // A mempool coin has no block yet, so it carries this marker in place of a height.
    EXPECT_EQ(from_pool.nHeight, 0x7FFFFFFFu);
    EXPECT_FALSE(from_pool.IsCoinBase());
    EXPECT_TRUE(coins[COutPoint(tx->GetHash(), 1)].IsSpent());
    EXPECT_TRUE(coins[kept->first] == kept->second);
    // A coin the mempool spends is still returned.
    EXPECT_TRUE(coins[spent->first] == spent->second);
    EXPECT_TRUE(coins[COutPoint(uint256::ONE, 0)].IsSpent());
}
