// The block manager's index: entry creation and lookup, the write-back of
// dirty entries (kept when the write fails), and the derivations of a load.
#include <chainparams.h>
#include <node/blockstorage.h>
#include <shutdown.h>
#include <test/primitives/mode_guard.h>
#include <test/storage/storage_fixture.h>
#include <txdb.h>

#include <gtest/gtest.h>

namespace {

// Each test gets its own directory, and every Open builds a new manager over the same path, so
// opening twice stands in for a restart. LevelDB locks its directory, so the previous manager must
// be destroyed before the next Open.
class BlockManagerTest : public ::testing::Test
{
protected:
    // Selects the chain before any test asks Params() for the genesis block.
    void SetUp() override { SelectParams("regtest"); }
    StorageTempDir dir{"manager"};
    fs::path blocks = dir.path / "blocks";

    std::unique_ptr<node::BlockManager> Open(leveldb::Env* env = nullptr)
    {
        auto manager = std::make_unique<node::BlockManager>(blocks);
        manager->m_block_tree_db = std::make_unique<CBlockTreeDatabase>(DBOptions{.path = blocks / "index", .test_env = env});
        return manager;
    }
};

/** Headers of a chain of n blocks over the regtest genesis block. */
std::vector<CBlockHeader> Headers(int n, uint32_t salt = 0)
{
    // The count n includes genesis: Headers(3) gives heights 0, 1 and 2.
    std::vector<CBlockHeader> headers{Params().GenesisBlock()};
    for (int i = 1; i < n; ++i) {
        CBlockHeader h = headers.back();
        // Hashes the finished parent already in the vector; changing a header after this would
        // break the link from its child.
        h.hashPrevBlock = headers.back().GetHash();
        h.nTime = headers.back().nTime + 60;
        h.nHeight = uint32_t(i);
        h.nNonce = salt;
        headers.push_back(h);
    }
    return headers;
}

// The generated headers are never mined, so loading them needs a proof check that accepts
// everything.
const auto kAnyProof = [](const CBlockHeader&) { return true; };

} // namespace

TEST_F(BlockManagerTest, EntriesAndLookups)
{
    auto manager = Open();
    // A null hash gives no entry and leaves the map empty.
    EXPECT_EQ(manager->InsertBlockIndex(uint256()), nullptr);
    EXPECT_TRUE(manager->m_block_index.empty());
    const auto headers = Headers(3);
    CBlockIndex* genesis = manager->AddToBlockIndex(headers[0]);
    EXPECT_EQ(manager->AddToBlockIndex(headers[0]), genesis);
    CBlockIndex* one = manager->AddToBlockIndex(headers[1]);
    EXPECT_EQ(one->pprev, genesis);
    EXPECT_EQ(one->nHeight, 1);
    EXPECT_EQ(one->nChainWork, genesis->nChainWork + GetBlockProof(*one));
    EXPECT_TRUE(one->IsValid(BLOCK_VALID_TREE));
    EXPECT_EQ(manager->pindexBestHeader, one);
    EXPECT_EQ(manager->LookupBlockIndex(headers[1].GetHash()), one);
    EXPECT_EQ(manager->LookupBlockIndex(uint256::ONE), nullptr);

    // An unknown parent: height 0, no parent.
    CBlockHeader orphan = headers[2];
    orphan.hashPrevBlock = uint256::ONE;
    EXPECT_EQ(manager->AddToBlockIndex(orphan)->pprev, nullptr);
    EXPECT_EQ(manager->pindexBestHeader, one);
}

TEST_F(BlockManagerTest, WriteAndLoadDerivations)
{
    const auto headers = Headers(5);
    {
        auto manager = Open();
        CChain chain;
        std::vector<CBlockIndex*> entries;
        for (const auto& h : headers) entries.push_back(manager->AddToBlockIndex(h));
        // Data for 0, 1 and 3 (2 is missing); 4 failed validation.
        for (int i : {0, 1, 3}) {
            // Every position holds the genesis body, whichever entry points to it; only the index
            // fields matter to this test. The position must be copied into the entry by hand.
            const FlatFilePos pos = manager->SaveBlockToDisk(Params().GenesisBlock(), i, chain, nullptr);
            entries[i]->nFile = pos.nFile;
            entries[i]->nDataPos = pos.nPos;
            entries[i]->nTx = 1;
            entries[i]->nStatus |= BLOCK_HAVE_DATA;
            entries[i]->RaiseValidity(BLOCK_VALID_TRANSACTIONS);
        }
        // Only entry 3 is marked. Entry 4 is stored without a failure flag, so the one checked
        // after the load must have been derived from its parent.
        entries[3]->nStatus |= BLOCK_FAILED_VALID;
        manager->FlushBlockFile();
        ASSERT_TRUE(manager->WriteBlockIndexDB());
        EXPECT_TRUE(manager->m_dirty_blockindex.empty());
        EXPECT_TRUE(manager->m_dirty_fileinfo.empty());
    }
    auto manager = Open();
    ASSERT_TRUE(manager->LoadBlockIndexDB(headers[0].GetHash(), kAnyProof));
    ASSERT_EQ(manager->m_block_index.size(), 5u);
    const CBlockIndex* e1 = manager->LookupBlockIndex(headers[1].GetHash());
    const CBlockIndex* e3 = manager->LookupBlockIndex(headers[3].GetHash());
    const CBlockIndex* e4 = manager->LookupBlockIndex(headers[4].GetHash());
    // One transaction each in entries 0 and 1 makes 2. Entry 3 has data, but its parent has none,
    // so its total stays 0.
    EXPECT_EQ(e1->nChainTx, 2u);
    EXPECT_EQ(e3->nChainTx, 0u);
    // The map is keyed by the missing parent: entry 3 waits under entry 2.
    ASSERT_EQ(manager->m_blocks_awaiting_parent.count(e3->pprev), 1u);
    EXPECT_TRUE(e4->nStatus & BLOCK_FAILED_CHILD);
    // The derived flag differs from what is on disk, so the entry must be dirty for the next write
    // to store it.
    EXPECT_TRUE(manager->m_dirty_blockindex.count(const_cast<CBlockIndex*>(e4)));
    EXPECT_EQ(manager->m_best_invalid, e4);
    // Failed entries are no best header: the most work among the rest.
    EXPECT_EQ(manager->pindexBestHeader, manager->LookupBlockIndex(headers[2].GetHash()));
    EXPECT_EQ(e4->GetAncestor(1), e1);
    EXPECT_EQ(manager->m_blockfile_info[0].nBlocks, 3u);

    // A missing blk file fails the load.
    manager.reset();
    // The index still records data in file 0, which is now gone.
    fs::remove(BlockFileSequence(blocks).FileName(FlatFilePos(0, 0)));
    manager = Open();
    EXPECT_FALSE(manager->LoadBlockIndexDB(headers[0].GetHash(), kAnyProof));
}

TEST_F(BlockManagerTest, FailedIndexWriteKeepsDirtySets)
{
    // Declared before the manager so that it outlives the database using it.
    FailingEnv env;
    auto manager = Open(&env);
    CChain chain;
    for (const auto& h : Headers(3)) manager->AddToBlockIndex(h);
    (void)manager->SaveBlockToDisk(Params().GenesisBlock(), 0, chain, nullptr);
    // Set only after opening and saving, so that the index write is what fails; -1 below lifts the
    // limit.
    env.appends_left = 0;
    EXPECT_FALSE(manager->WriteBlockIndexDB());
    env.appends_left = -1;
    // Three headers and one block file remain queued, so the retry can write them all.
    EXPECT_EQ(manager->m_dirty_blockindex.size(), 3u);
    EXPECT_EQ(manager->m_dirty_fileinfo.size(), 1u);
    EXPECT_TRUE(manager->WriteBlockIndexDB());
    EXPECT_TRUE(manager->m_dirty_blockindex.empty());
}
