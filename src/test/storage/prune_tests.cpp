// Pruning choices over file records: the target with its buffer, the keep
// depth near the tip (a tip below it prunes nothing), manual heights, and
// the clean-up before a pruned reindex.
#include <node/blockstorage.h>
#include <test/storage/storage_fixture.h>

#include <gtest/gtest.h>

#include <fstream>

namespace {
constexpr uint64_t MiB = 1024 * 1024;

/** Files 0..n-1 of 10 blocks each (heights 10i .. 10i+9); the last one is
 *  the file being appended. Sizes are set so that the usage is usage_mib. */
void FillFiles(node::BlockManager& manager, int n, uint64_t usage_mib)
{
    manager.m_blockfile_info.assign(size_t(n), CBlockFileInfo());
    for (int i = 0; i < n; ++i) {
        auto& info = manager.m_blockfile_info[i];
        for (int h = 0; h < 10; ++h) info.AddBlock(unsigned(10 * i + h), 1000);
        info.nSize = unsigned(usage_mib * MiB / n);
    }
    manager.m_blockfile_info[0].nSize += unsigned(usage_mib * MiB - uint64_t(manager.m_blockfile_info[0].nSize) * n);
    manager.m_last_blockfile = n - 1;
}
} // namespace

TEST(PruneTest, TargetAndBuffer)
{
    struct Case {
        uint64_t usage_mib;
        int tip;
        size_t pruned;
    };
    const std::vector<Case> cases{
        {532, 1000, 0}, // 532 + 17 is below 550
        {533, 1000, 1}, // 533 + 17 reaches it: the oldest file goes
        {700, 1000, 3}, // files of 70 MiB go until 490 + 17 is below 550
        {700, 300, 1},  // only file 0 (heights up to 9) is 288 below the tip
        {700, 100, 0},  // a tip below the keep depth prunes nothing
    };
    for (const Case& c : cases) {
        StorageTempDir dir("prune");
        node::BlockManager manager(dir.path);
        manager.fPruneMode = true;
        manager.nPruneTarget = 550 * MiB;
        FillFiles(manager, 10, c.usage_mib);
        std::set<int> files;
        manager.FindFilesToPrune(files, 0, c.tip, c.tip, false);
        EXPECT_EQ(files.size(), c.pruned) << c.usage_mib << " " << c.tip;
        if (!files.empty()) {
            EXPECT_EQ(*files.begin(), 0);
            EXPECT_EQ(manager.m_blockfile_info[0].nSize, 0u);
            EXPECT_TRUE(manager.m_dirty_fileinfo.count(0));
        }
    }
}

TEST(PruneTest, ManualHeightAndEntries)
{
    StorageTempDir dir("prune");
    node::BlockManager manager(dir.path);
    manager.fPruneMode = true;
    FillFiles(manager, 10, 100);
    CBlockIndex* entry = manager.InsertBlockIndex(uint256::ONE);
    entry->nFile = 1;
    entry->nStatus = BLOCK_HAVE_DATA | BLOCK_HAVE_UNDO;
    entry->nDataPos = 8;
    std::set<int> files;
    // Height 1000 asked, tip 317: only up to 29 (files 0..2).
    manager.FindFilesToPruneManual(files, 1000, 317);
    EXPECT_EQ(files, (std::set<int>{0, 1, 2}));
    EXPECT_EQ(entry->nStatus & BLOCK_HAVE_MASK, 0u);
    EXPECT_TRUE(entry->GetBlockPos().IsNull());
    EXPECT_TRUE(manager.m_dirty_blockindex.count(entry));
    files.clear();
    manager.FindFilesToPruneManual(files, 1000, 100);
    EXPECT_TRUE(files.empty());
}

TEST(PruneTest, UnlinkAndCleanup)
{
    StorageTempDir dir("cleanup");
    for (const char* name : {"blk00000.dat", "blk00001.dat", "blk00003.dat", "rev00000.dat", "blk0001.dat"}) {
        std::ofstream(dir.path / name) << "x";
    }
    node::BlockManager manager(dir.path);
    manager.CleanupBlockRevFiles();
    EXPECT_TRUE(fs::exists(dir.path / "blk00000.dat"));
    EXPECT_TRUE(fs::exists(dir.path / "blk00001.dat"));
    EXPECT_FALSE(fs::exists(dir.path / "blk00003.dat"));
    EXPECT_FALSE(fs::exists(dir.path / "rev00000.dat"));
    EXPECT_TRUE(fs::exists(dir.path / "blk0001.dat"));
    manager.UnlinkPrunedFiles({0, 5});
    EXPECT_FALSE(fs::exists(dir.path / "blk00000.dat"));
    EXPECT_TRUE(fs::exists(dir.path / "blk00001.dat"));
}
