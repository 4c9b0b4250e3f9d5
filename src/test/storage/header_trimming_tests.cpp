// Header trimming of the block index: the trim height and the kept count,
// trimming at an index write (the written entries and the best chain's older
// entries), untrimming from the block-tree database, trimmed loads, and the
// proof check of headers read back.
#include <chain.h>
#include <chainparams.h>
#include <consensus/params.h>
#include <dbwrapper.h>
#include <node/blockstorage.h>
#include <test/primitives/mode_guard.h>
#include <test/storage/storage_fixture.h>
#include <txdb.h>

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <vector>

namespace {

TEST(HeaderTrimHeightTest, KeptHeadersAndTrimHeight)
{
    EXPECT_EQ(HeaderTrimHeight(100000, 40320), 59680);
    EXPECT_EQ(HeaderTrimHeight(40320, 40320), 0);
    EXPECT_EQ(HeaderTrimHeight(40321, 40320), 1);
    EXPECT_EQ(HeaderTrimHeight(5, 0), 5);

    Consensus::Params params;
    params.total_valid_epochs = 2;
    EXPECT_EQ(MustKeepFullHeaders(params), 40320) << "an unset epoch length counts as 20,160";
    params.dynamic_epoch_length = 10;
    params.total_valid_epochs = 3;
    EXPECT_EQ(MustKeepFullHeaders(params), 30);
    params.dynamic_epoch_length = 4000000000u;
    params.total_valid_epochs = 4000000000;
    EXPECT_EQ(MustKeepFullHeaders(params), INT_MAX);
}

class HeaderTrimmingTest : public ::testing::Test
{
protected:
    ModeGuard m_mode{true}; // signed blocks: records carry the proof
    StorageTempDir dir{"trimming"};
    fs::path blocks = dir.path / "blocks";
    std::vector<CBlockHeader> headers;

    void SetUp() override
    {
        SelectParams("regtest");
        g_signed_blocks = true;
    }

    std::unique_ptr<node::BlockManager> Open()
    {
        auto manager = std::make_unique<node::BlockManager>(blocks);
        manager->m_block_tree_db = std::make_unique<CBlockTreeDatabase>(DBOptions{.path = blocks / "index"});
        return manager;
    }

    /** Extends the header chain to n headers, each with its own proof. */
    void Grow(int n)
    {
        if (headers.empty()) {
            CBlockHeader genesis = Params().GenesisBlock();
            genesis.m_dynafed_params.SetNull();
            genesis.proof.challenge = CScript() << OP_TRUE;
            headers.push_back(genesis);
        }
        while (int(headers.size()) < n) {
            CBlockHeader h = headers.back();
            h.hashPrevBlock = headers.back().GetHash();
            h.nTime = headers.back().nTime + 60;
            h.nHeight = uint32_t(headers.size());
            // Pre-federation headers: the record carries the proof.
            h.m_dynafed_params.SetNull();
            h.m_signblock_witness.SetNull();
            h.proof.challenge = CScript() << OP_TRUE;
            h.proof.solution = CScript() << std::vector<unsigned char>{uint8_t(headers.size()), uint8_t(headers.size() >> 8)};
            headers.push_back(h);
        }
    }

    static void AddAll(node::BlockManager& manager, const std::vector<CBlockHeader>& hs)
    {
        for (const auto& h : hs) manager.AddToBlockIndex(h);
    }

    CBlockIndex* At(node::BlockManager& manager, int height) { return manager.LookupBlockIndex(headers[height].GetHash()); }

    /** Heights [from, to) trimmed or not as expected. */
    void ExpectTrimmed(node::BlockManager& manager, int from, int to, bool trimmed)
    {
        for (int h = from; h < to; ++h) {
            const CBlockIndex* entry = At(manager, h);
            ASSERT_NE(entry, nullptr);
            ASSERT_EQ(entry->m_trimmed, trimmed) << "height " << h;
            ASSERT_EQ(entry->proof.has_value(), !trimmed) << "height " << h;
        }
    }
};

} // namespace

TEST_F(HeaderTrimmingTest, IndexWriteTrimsBelowTheKeptHeaders)
{
    auto manager = Open();
    manager->ConfigureHeaderTrimming(20);
    Grow(60); // best header at 59: trim height 39
    AddAll(*manager, headers);

    // Not yet written: nothing can be trimmed.
    EXPECT_FALSE(At(*manager, 5)->trim());
    EXPECT_FALSE(At(*manager, 5)->m_trimmed);

    ASSERT_TRUE(manager->WriteBlockIndexDB());
    EXPECT_TRUE(manager->m_dirty_blockindex.empty());
    ExpectTrimmed(*manager, 0, 39, true);
    ExpectTrimmed(*manager, 39, 60, false);
    for (int h = 0; h < 60; ++h) ASSERT_TRUE(At(*manager, h)->m_stored);

    // Untrimming restores exactly the stored fields and marks the entry.
    CBlockIndex* entry = At(*manager, 7);
    const CBlockIndex* before_untrim = entry;
    manager->EnsureUntrimmed(entry);
    EXPECT_EQ(entry, before_untrim);
    ASSERT_FALSE(entry->m_trimmed);
    EXPECT_EQ(entry->get_proof().solution, headers[7].proof.solution);
    EXPECT_EQ(entry->GetBlockHeader().GetHash(), headers[7].GetHash());
    EXPECT_EQ(manager->m_dirty_blockindex.count(entry), 1u);
    // Untrimming an untrimmed entry changes nothing and marks nothing.
    manager->m_dirty_blockindex.clear();
    manager->EnsureUntrimmed(entry);
    EXPECT_TRUE(manager->m_dirty_blockindex.empty());
    entry->untrim(*manager);
    EXPECT_TRUE(manager->m_dirty_blockindex.empty());

    // A full copy without changing the entry.
    CBlockIndex* other = At(*manager, 8);
    CBlockIndex scratch;
    const CBlockIndex* full = other->untrim_to(*manager, scratch);
    EXPECT_EQ(full, &scratch);
    EXPECT_TRUE(other->m_trimmed);
    EXPECT_EQ(full->GetBlockHeader().GetHash(), headers[8].GetHash());

    // The next write trims the untrimmed old entry again.
    manager->MarkBlockIndexDirty(*entry);
    ASSERT_TRUE(manager->WriteBlockIndexDB());
    EXPECT_TRUE(entry->m_trimmed);

    // The best header moves up by 10: the walk trims the older entries that
    // are not dirty any more.
    Grow(70);
    AddAll(*manager, headers);
    ASSERT_TRUE(manager->WriteBlockIndexDB());
    ExpectTrimmed(*manager, 0, 49, true);
    ExpectTrimmed(*manager, 49, 70, false);
}

TEST_F(HeaderTrimmingTest, NothingTrimmedWhileTheChainIsShort)
{
    auto manager = Open();
    manager->ConfigureHeaderTrimming(30);
    Grow(31); // best header at 30: not above the kept count
    AddAll(*manager, headers);
    ASSERT_TRUE(manager->WriteBlockIndexDB());
    ExpectTrimmed(*manager, 0, 31, false);

    // Without trimming configured nothing is trimmed at any length.
    StorageTempDir other{"untrimmed"};
    auto plain = std::make_unique<node::BlockManager>(other.path);
    plain->m_block_tree_db = std::make_unique<CBlockTreeDatabase>(DBOptions{.path = other.path / "index"});
    Grow(100);
    AddAll(*plain, headers);
    ASSERT_TRUE(plain->WriteBlockIndexDB());
    ExpectTrimmed(*plain, 0, 100, false);
}

TEST_F(HeaderTrimmingTest, TrimmedLoadKeepsTheBestHeaderFull)
{
    Grow(40);
    {
        auto writer = Open();
        AddAll(*writer, headers);
        ASSERT_TRUE(writer->WriteBlockIndexDB());
    }
    auto manager = Open();
    manager->ConfigureHeaderTrimming(10);
    ASSERT_TRUE(manager->LoadBlockIndex(headers[0].GetHash(), [](const CBlockHeader&) { return true; }));
    ASSERT_EQ(manager->pindexBestHeader, At(*manager, 39));
    ExpectTrimmed(*manager, 0, 39, true);
    EXPECT_FALSE(manager->pindexBestHeader->m_trimmed);
    EXPECT_EQ(manager->pindexBestHeader->get_proof().solution, headers[39].proof.solution);

    // A trimmed dirty entry (a status change) is written whole.
    CBlockIndex* entry = At(*manager, 3);
    entry->nStatus |= BLOCK_FAILED_VALID;
    manager->MarkBlockIndexDirty(*entry);
    ASSERT_TRUE(manager->WriteBlockIndexDB());
    EXPECT_TRUE(entry->m_trimmed) << "trimmed again after the write";
    manager->EnsureUntrimmed(entry);
    EXPECT_EQ(entry->get_proof().solution, headers[3].proof.solution);
    EXPECT_TRUE(entry->nStatus & BLOCK_FAILED_VALID);
}

TEST_F(HeaderTrimmingTest, HeadersReadBackPassTheProofCheck)
{
    Grow(1002);
    {
        auto writer = Open();
        AddAll(*writer, headers);
        ASSERT_TRUE(writer->WriteBlockIndexDB());
    }
    auto manager = Open();
    manager->ConfigureHeaderTrimming(1);
    bool proofs_pass = true;
    std::vector<uint256> checked;
    ASSERT_TRUE(manager->LoadBlockIndex(headers[0].GetHash(), [&](const CBlockHeader& header) {
        checked.push_back(header.GetHash());
        return proofs_pass;
    }));
    EXPECT_EQ(checked, std::vector<uint256>{headers[1000].GetHash()}) << "one header in 1000 at load, not the genesis block";
    checked.clear();

    // Read back at a checked height, the header goes through the same check.
    CBlockIndex* at_1000 = At(*manager, 1000);
    ASSERT_TRUE(at_1000->m_trimmed);
    proofs_pass = false;
    EXPECT_THROW(manager->EnsureUntrimmed(at_1000), dbwrapper_error);
    EXPECT_TRUE(at_1000->m_trimmed) << "a failed read back leaves the entry trimmed";
    EXPECT_EQ(checked, std::vector<uint256>{headers[1000].GetHash()});

    // Other heights are not checked.
    checked.clear();
    CBlockIndex* at_999 = At(*manager, 999);
    manager->EnsureUntrimmed(at_999);
    EXPECT_FALSE(at_999->m_trimmed);
    EXPECT_TRUE(checked.empty());

    proofs_pass = true;
    manager->EnsureUntrimmed(at_1000);
    EXPECT_FALSE(at_1000->m_trimmed);
    EXPECT_EQ(at_1000->GetBlockHeader().GetHash(), headers[1000].GetHash());
}

TEST_F(HeaderTrimmingTest, MissingRecordIsAStorageFailure)
{
    Grow(20);
    {
        auto writer = Open();
        AddAll(*writer, headers);
        ASSERT_TRUE(writer->WriteBlockIndexDB());
    }
    auto manager = Open();
    manager->ConfigureHeaderTrimming(5);
    ASSERT_TRUE(manager->LoadBlockIndex(headers[0].GetHash(), {}));
    CBlockIndex* entry = At(*manager, 4);
    ASSERT_TRUE(entry->m_trimmed);
    CDBWriteBatch batch(manager->m_block_tree_db->Database());
    batch.Erase(std::make_pair(uint8_t('b'), headers[4].GetHash()));
    ASSERT_TRUE(manager->m_block_tree_db->Database().WriteBatch(batch, true));
    EXPECT_THROW(manager->EnsureUntrimmed(entry), dbwrapper_error);
    // An index write that must untrim it fails and keeps the entry dirty.
    manager->MarkBlockIndexDirty(*entry);
    EXPECT_FALSE(manager->WriteBlockIndexDB());
    EXPECT_EQ(manager->m_dirty_blockindex.count(entry), 1u);
}
