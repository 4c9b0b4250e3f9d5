// The chain state and its manager on real storage: creation and its text
// form, the chain queries, the tip candidates as block data arrives in any
// order, the initial-download latch, the best-header signal, and unloading.
#include <test/util/log_capture.h>
#include <test/util/process_state.h>
#include <test/validation/chainstate_fixture.h>

#include <logging.h>
#include <util/time.h>

#include <algorithm>
#include <util/ui_signals.h>

#include <stdexcept>

// The clock is mocked, so the entry's age alone decides the estimate: height / (height + age /
// spacing), rounded up to a thousandth. For height 1000 and an age of 60000 seconds at 600 per
// block, 100 blocks are presumed missing, and 1000 / 1100 = 0.9091 becomes 0.910.
TEST(SyncProgress, KnownAnswersAndDegenerateSpacings)
{
    const int64_t now = 1'700'000'000;
    MockTimeGuard mock(now);
    CBlockIndex entry;
    struct Case {
        int height;
        int64_t age;
        int64_t spacing;
        double expected;
    };
    const Case cases[] = {
        {1000, 100 * 600, 600, 0.910},  // 1000 / 1100, rounded up
        {1000, 0, 600, 1.0},            // current tip
        {1000, 599, 600, 1.0},          // less than one spacing behind
        {1, 1000 * 600, 600, 0.001},    // 1 / 1001 rounds up to a thousandth
        {0, 100 * 600, 600, 0.0},       // genesis
        {1000, 100 * 600, 0, 1.0},      // no spacing: nothing to estimate
        {1000, 100 * 600, -600, 1.0},   // a negative custom spacing likewise
        {1000, -3600, 600, 1.0},        // a tip stamped ahead of the clock
    };
    for (const Case& c : cases) {
        entry.nHeight = c.height;
        // A negative age moves the timestamp past the mocked clock: -3600 stamps the entry one
        // hour ahead of it, which must still count as fully synced.
        entry.nTime = uint32_t(now - c.age);
        EXPECT_DOUBLE_EQ(EstimateSyncProgress(&entry, c.spacing), c.expected) << c.height << " " << c.age << " " << c.spacing;
    }
    // Without any entry there is no height to measure, so the result is 0 rather than a
    // dereference of the null pointer.
    EXPECT_EQ(EstimateSyncProgress(nullptr, 600), 0.0);
}

using ChainstateTest = ChainstateFixture;

TEST_F(ChainstateTest, CreationSlotsAndTextForm)
{
    // A manager of its own, separate from the fixture's m_chainman, starts with both the ordinary
    // and the snapshot slot empty, so the creation order can be tested from the beginning.
    ChainstateManager manager(BlocksDir() / "other");
    CChainState& first = manager.InitializeChainstate(nullptr);
    EXPECT_EQ(first.ToString(), "Chainstate [ibd] @ height -1 (null)");
    EXPECT_EQ(&manager.GetActiveChainstate(), &first);
    // The call without a base hash fills the ordinary slot, which is already taken, so it must
    // throw; ADD_FAILURE is reached only when it returns normally.
    try {
        manager.InitializeChainstate(nullptr);
        ADD_FAILURE() << "a second ordinary chain state was created";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "should not be overwriting a chainstate");
    }
    const uint256 base = m_chainstate->m_chain.Tip()->GetBlockHash();
    // Passing a base block hash selects the snapshot slot instead, so this call succeeds beside
    // the existing chain state, and the new one becomes the active one.
    CChainState& snapshot = manager.InitializeChainstate(nullptr, base);
    EXPECT_EQ(&manager.GetActiveChainstate(), &snapshot);
    EXPECT_TRUE(manager.IsSnapshotActive());
    EXPECT_EQ(manager.SnapshotBlockhash(), base);
    EXPECT_EQ(manager.GetAllChainstates(), (std::vector<CChainState*>{&first, &snapshot}));
    // Once the snapshot counts as validated, the ordinary chain state drops out of the list
    // although its object still exists.
    manager.m_snapshot_validated = true;
    EXPECT_EQ(manager.GetAllChainstates(), (std::vector<CChainState*>{&snapshot}));

    // A snapshot chain state keeps its coins beside the ordinary ones.
    snapshot.OpenCoinsDB(1 << 20, false, false);
    EXPECT_TRUE(fs::is_directory(g_args.GetDataDir(true) / ("chainstate_" + base.ToString())));
    EXPECT_EQ(base.ToString().size(), 64u);

    // The tip text of a loaded chain state.
    EXPECT_EQ(m_chainstate->ToString(), "Chainstate [ibd] @ height 0 (" + Params().GenesisBlock().GetHash().ToString() + ")");
}

TEST_F(ChainstateTest, GenesisIsWrittenOnce)
{
    const auto blk = BlocksDir() / "blk00000.dat";
    const auto size = fs::file_size(blk);
    ASSERT_TRUE(m_chainstate->LoadGenesisBlock());
    ASSERT_TRUE(m_chainstate->LoadGenesisBlock());
    EXPECT_EQ(fs::file_size(blk), size);
    const CBlockIndex* genesis = m_chainstate->m_chain[0];
    ASSERT_NE(genesis, nullptr);
    EXPECT_TRUE(genesis->nStatus & BLOCK_HAVE_DATA);
    EXPECT_EQ(genesis->nSequenceId, 1);
    EXPECT_EQ(genesis->nChainTx, 1u);
    CBlock read;
    // Reading the block back through the index entry and comparing hashes shows that the recorded
    // file position really leads to the genesis block.
    EXPECT_TRUE(m_chainman->m_blockman.ReadBlockFromDisk(read, *genesis));
    EXPECT_EQ(read.GetHash(), genesis->GetBlockHash());
}

TEST_F(ChainstateTest, LocatorForkPrefersTheTipOverASideEntryBelowIt)
{
    // Genesis is at height 0, so five connected blocks put the tip at height 5.
    for (int i = 0; i < 5; ++i) ConnectNext(0);
    const CBlockIndex* tip = m_chainstate->m_chain.Tip();
    // A side branch from height 2, longer than the active chain.
    const CBlockIndex* side = m_chainstate->m_chain[2];
    std::vector<const CBlockIndex*> branch;
    for (int i = 0; i < 5; ++i) {
        // Each stored block becomes the parent of the next, so branch[i] is at height 3 + i and
        // branch[4] is at height 7, two above the tip.
        side = Store(MakeBlock(side, {}, 1));
        branch.push_back(side);
    }
    ChainLock lock(g_chain_lock);
    // The side branch's entry at height 5 is not the tip: its ancestor at
    // the tip height is itself, so its fork is found by the next hash.
    EXPECT_EQ(m_chainstate->FindLocatorFork(CBlockLocator({branch[4]->GetBlockHash(), tip->GetBlockHash()})), tip);
    // With branch[0] at height 3 off the active chain, the search moves on to the next locator
    // hash, which is the active block at height 1.
    EXPECT_EQ(m_chainstate->FindLocatorFork(CBlockLocator({branch[0]->GetBlockHash(), m_chainstate->m_chain[1]->GetBlockHash()})),
              m_chainstate->m_chain[1]);
    // A locator with no known hash falls back to genesis, never to null.
    EXPECT_EQ(m_chainstate->FindLocatorFork(CBlockLocator({uint256::ONE})), m_chainstate->m_chain[0]);

    // A known descendant of the tip reports the tip.
    const CBlockIndex* ahead = Store(MakeBlock(tip, {}, 1));
    EXPECT_EQ(m_chainstate->FindLocatorFork(CBlockLocator({ahead->GetBlockHash()})), tip);
}

TEST_F(ChainstateTest, CandidatesFollowBlockDataInAnyOrder)
{
    const CBlockIndex* tip = m_chainstate->m_chain.Tip();
    const CBlock b1 = MakeBlock(tip, {}, 1);
    CBlockIndex fake_prev;
    const uint256 h1 = b1.GetHash();
    fake_prev.phashBlock = &h1;
    fake_prev.nHeight = 1;
    fake_prev.nTime = b1.nTime;
    const CBlock b2 = MakeBlock(&fake_prev, {}, 1);
    fake_prev.nHeight = 2;
    const uint256 h2 = b2.GetHash();
    fake_prev.phashBlock = &h2;
    const CBlock b3 = MakeBlock(&fake_prev, {}, 1);

    ChainLock lock(g_chain_lock);
    node::BlockManager& blockman = m_chainman->m_blockman;
    // The headers are added parent first so that each entry can be linked to its predecessor; only
    // the block data arrives in reverse order below.
    CBlockIndex* i1 = blockman.AddToBlockIndex(b1);
    CBlockIndex* i2 = blockman.AddToBlockIndex(b2);
    CBlockIndex* i3 = blockman.AddToBlockIndex(b3);
    // Data of 3, then 2, then 1: the first two wait for their parents.
    RecordBlockData(*m_chainstate, b3, i3, blockman.SaveBlockToDisk(b3, 3, m_chainstate->m_chain, nullptr));
    RecordBlockData(*m_chainstate, b2, i2, blockman.SaveBlockToDisk(b2, 2, m_chainstate->m_chain, nullptr));
    // Block 3 waits for 2 and block 2 waits for 1, so there are two waiting entries and no
    // complete chain down to genesis yet.
    EXPECT_EQ(blockman.m_blocks_awaiting_parent.size(), 2u);
    EXPECT_FALSE(m_chainstate->setBlockIndexCandidates.count(i3));
    // The data of block 2 is already stored, but the answer covers the whole ancestry, and block 1
    // is still missing.
    EXPECT_FALSE(i2->HaveTxsDownloaded());
    // The data of block 1 closes the gap: it releases block 2, which in turn releases block 3, all
    // within this one call.
    RecordBlockData(*m_chainstate, b1, i1, blockman.SaveBlockToDisk(b1, 1, m_chainstate->m_chain, nullptr));
    EXPECT_TRUE(blockman.m_blocks_awaiting_parent.empty());
    // Genesis and the three new blocks hold one transaction each, so the running total at block 3
    // is 4.
    EXPECT_EQ(i3->nChainTx, 4u);
    // Arrival numbers follow the order in which chains became complete.
    EXPECT_LT(i1->nSequenceId, i2->nSequenceId);
    EXPECT_LT(i2->nSequenceId, i3->nSequenceId);
    // The candidate set is ordered from worst to best, so the last element is the chain with the
    // most work.
    EXPECT_EQ(*m_chainstate->setBlockIndexCandidates.rbegin(), i3);
    EXPECT_TRUE(i3->IsValid(BLOCK_VALID_TRANSACTIONS));
    EXPECT_TRUE(blockman.m_dirty_blockindex.count(i3));

    // Pruning drops candidates worse than the current tip. With block 3 as the tip, blocks 1 and 2
    // go and the tip itself stays, which keeps the set from becoming empty.
    m_chainstate->m_chain.SetTip(i3);
    m_chainstate->PruneBlockIndexCandidates();
    EXPECT_EQ(m_chainstate->setBlockIndexCandidates.size(), 1u);
}

TEST_F(ChainstateTest, AnchorOrphanedAndBestHeader)
{
    for (int i = 0; i < 3; ++i) ConnectNext(0);
    CBlockIndex* tip = m_chainstate->m_chain.Tip();
    CBlockIndex* child = Store(MakeBlock(tip, {}, 1));
    CBlockIndex* grandchild = Store(MakeBlock(child, {}, 1));
    ChainLock lock(g_chain_lock);
    EXPECT_FALSE(m_chainman->IsAnchorOrphaned(grandchild));

    // The flags are set by hand: the child failed itself, the grandchild only through its parent.
    // Failure alone must not count as orphaned by an anchor.
    child->nStatus |= BLOCK_FAILED_VALID;
    grandchild->nStatus |= BLOCK_FAILED_CHILD;
    EXPECT_FALSE(m_chainman->IsAnchorOrphaned(grandchild));
    // Only the child is marked, and the grandchild's answer comes from its ancestry. The tip lies
    // below the marked block and is therefore unaffected.
    m_chainstate->MarkAnchorInvalidated(child);
    EXPECT_TRUE(m_chainman->m_blockman.m_dirty_blockindex.count(child));
    EXPECT_TRUE(m_chainman->IsAnchorOrphaned(grandchild));
    EXPECT_FALSE(m_chainman->IsAnchorOrphaned(tip));

    // Clearing the persistent flag leaves m_anchor_invalidation_root as the only source, so the
    // next check shows that a descendant of that root is recognised without any flag.
    child->nStatus &= ~uint32_t(BLOCK_ANCHOR_INVALIDATED);
    m_chainman->m_anchor_invalidation_root = child;
    EXPECT_TRUE(m_chainman->IsAnchorOrphaned(grandchild));
    m_chainman->m_anchor_invalidation_root = nullptr;

    // The best header skips the failed branch.
    RecomputeBestHeader(*m_chainstate);
    EXPECT_EQ(m_chainman->m_blockman.pindexBestHeader, tip);
    // The mask covers both failure bits, so one expression clears the child and the grandchild
    // alike. The grandchild, two blocks above the tip, then has the most work again.
    child->nStatus &= ~uint32_t(BLOCK_FAILED_MASK);
    grandchild->nStatus &= ~uint32_t(BLOCK_FAILED_MASK);
    RecomputeBestHeader(*m_chainstate);
    EXPECT_EQ(m_chainman->m_blockman.pindexBestHeader, grandchild);
}

TEST_F(ChainstateTest, InitialDownloadLatchesAndHeaderSignal)
{
    std::vector<std::pair<SynchronizationState, const CBlockIndex*>> seen;
    auto connection = g_ui_signals.ConnectNotifyHeaderTip([&](SynchronizationState s, const CBlockIndex* i) { seen.emplace_back(s, i); });
    // The regtest genesis block is far older than the tip age.
    EXPECT_TRUE(m_chainstate->IsInitialBlockDownload());
    EXPECT_TRUE(NotifyBestHeader(*m_chainstate));
    // The best header has not changed since the previous call, so nothing is signalled and seen
    // keeps a single element.
    EXPECT_FALSE(NotifyBestHeader(*m_chainstate));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, SynchronizationState::INIT_DOWNLOAD);

    {
        // The clock is set two minutes after the genesis time, so the block connected next is
        // recent enough to end initial download.
        MockTimeGuard mock(int64_t(m_chainstate->m_chain.Tip()->nTime) + 120);
        CBlockIndex* tip = ConnectNext(0);
        EXPECT_FALSE(m_chainstate->IsInitialBlockDownload());
        EXPECT_TRUE(NotifyBestHeader(*m_chainstate));
        ASSERT_EQ(seen.size(), 2u);
        // The cast gives make_pair the same pointer type as the vector's elements; with a plain
        // CBlockIndex* the two pair types would differ.
        EXPECT_EQ(seen[1], std::make_pair(SynchronizationState::POST_INIT, static_cast<const CBlockIndex*>(tip)));
    }
    // Once left, initial download never comes back, even with an old tip.
    MockTimeGuard later(int64_t(m_chainstate->m_chain.Tip()->nTime) + 10 * DEFAULT_MAX_TIP_AGE);
    EXPECT_FALSE(m_chainstate->IsInitialBlockDownload());
    // The slot refers to the local vector seen while the signal object is global, so it is
    // disconnected before the vector goes away.
    connection.disconnect();
}

TEST_F(ChainstateTest, UnloadForgetsTheTreeAndRestartsArrivalNumbers)
{
    for (int i = 0; i < 3; ++i) ConnectNext(0);
    ChainLock lock(g_chain_lock);
    // The entry is put into the failed set by hand so that the set has something to lose in the
    // unload.
    m_chainman->m_failed_blocks.insert(m_chainstate->m_chain.Tip());
    UnloadBlockIndex(nullptr, *m_chainman);
    EXPECT_EQ(m_chainstate->m_chain.Tip(), nullptr);
    EXPECT_TRUE(m_chainstate->setBlockIndexCandidates.empty());
    EXPECT_TRUE(m_chainman->m_failed_blocks.empty());
    EXPECT_TRUE(m_chainman->m_blockman.m_block_index.empty());
    EXPECT_EQ(m_chainman->m_blockman.pindexBestHeader, nullptr);
    EXPECT_EQ(m_chainstate->m_next_arrival_id, 1);

    // A block arriving after the unload is numbered from 1 again.
    const CBlock genesis = Params().GenesisBlock();
    CBlockIndex* pindex = m_chainman->m_blockman.AddToBlockIndex(genesis);
    // The block is not written here; a position is merely recorded for it, which is enough for an
    // arrival number to be assigned.
    RecordBlockData(*m_chainstate, genesis, pindex, FlatFilePos(0, 8));
    EXPECT_EQ(pindex->nSequenceId, 1);
}

TEST_F(ChainstateTest, WitnessDataOnTheActiveChain)
{
    for (int i = 0; i < 3; ++i) ConnectNext(0);
    ChainLock lock(g_chain_lock);
    EXPECT_FALSE(m_chainstate->NeedsRedownload());
    // Dropping the witness flag at height 2 imitates a block stored without its witness data. This
    // calls for a new download only if segwit already applies at that height, hence the comparison
    // with segwit_height.
    m_chainstate->m_chain[2]->nStatus &= ~uint32_t(BLOCK_OPT_WITNESS);
    EXPECT_EQ(m_chainstate->NeedsRedownload(), Params().GetConsensus().segwit_height <= 2);
}

TEST_F(ChainstateTest, LastCheckpointIsTheHighestKnownOne)
{
    for (int i = 0; i < 4; ++i) ConnectNext(0);
    ChainLock lock(g_chain_lock);
    const CChain& chain = m_chainstate->m_chain;
    const node::BlockManager& blockman = m_chainman->m_blockman;
    EXPECT_EQ(blockman.GetLastCheckpoint({}), nullptr);
    EXPECT_EQ(blockman.GetLastCheckpoint({{7, uint256::ONE}}), nullptr);
    // Height 9 is unknown to the index and is passed over; of the known heights 1 and 3 the higher
    // one is returned.
    EXPECT_EQ(blockman.GetLastCheckpoint({{1, chain[1]->GetBlockHash()}, {3, chain[3]->GetBlockHash()}, {9, uint256::ONE}}), chain[3]);
    EXPECT_EQ(blockman.GetLastCheckpoint({{0, chain[0]->GetBlockHash()}, {2, chain[2]->GetBlockHash()}}), chain[2]);
}

TEST_F(ChainstateTest, LoadingTheTipTwiceLogsOnce)
{
    for (int i = 0; i < 2; ++i) ConnectNext(0);
    BlockValidationState state;
    // The coin database must name the block at height 2 before the restart, because the reloaded
    // tip is taken from there.
    ASSERT_TRUE(m_chainstate->FlushStateToDisk(state, FlushStateMode::ALWAYS));
    Close();
    Open();
    const auto count = [] { return TestLog().Count("Loaded best chain: "); };
    // The count is taken after reopening, so the line logged while loading there is already
    // included and only a repeated load could raise it.
    const auto before = count();
    ChainLock lock(g_chain_lock);
    EXPECT_TRUE(m_chainstate->LoadChainTip());
    EXPECT_EQ(count(), before);
    EXPECT_EQ(m_chainstate->m_chain.Height(), 2);
}

TEST_F(ChainstateTest, ATipMarkedFailedStillLoads)
{
    for (int i = 0; i < 3; ++i) ConnectNext(0);
    CBlockIndex* tip = m_chainstate->m_chain.Tip();
    // The hash is copied so that the comparison after reopening does not depend on an entry of the
    // old index.
    const uint256 hash = tip->GetBlockHash();
    BlockValidationState state;
    ASSERT_TRUE(m_chainstate->FlushStateToDisk(state, FlushStateMode::ALWAYS));
    // The index learns of an invalidation, the coins never do.
    {
        ChainLock lock(g_chain_lock);
        tip->nStatus |= BLOCK_FAILED_VALID;
        // Changing nStatus only affects memory; the entry must also be in the dirty set for
        // WriteBlockIndexDB to store the new flag.
        m_chainman->m_blockman.m_dirty_blockindex.insert(tip);
        ASSERT_TRUE(m_chainman->m_blockman.WriteBlockIndexDB());
    }
    Close();
    Open();
    // The coins were flushed at this block, so it has to be the tip again whatever its index flag
    // says; another tip would not match the coin set.
    EXPECT_EQ(m_chainstate->m_chain.Tip()->GetBlockHash(), hash);
    EXPECT_FALSE(m_chainstate->setBlockIndexCandidates.empty());
}
