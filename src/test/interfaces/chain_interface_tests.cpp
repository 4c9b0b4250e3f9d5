// Block queries of the chain interface over the generated chain on real
// storage: every FoundBlock field, the stale side branch, the next block at
// the tip, a block whose data cannot be read, block availability, common
// ancestors, and the broken invariants of a missing chainstate manager or a
// height the chain lacks.
#include <test/util/chain/generated_chain.h>
#include <test/validation/activation_fixture.h>

#include <interfaces/chain.h>
#include <node/context.h>
#include <node/interfaces.h>
#include <util/check.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

class ChainInterfaceTest : public ActivationFixture
{
protected:
    node::NodeContext m_node;
    std::unique_ptr<interfaces::Chain> m_chain;
    // The generated chain reads the selected chain's parameters, which the
    // base fixture's SetUp selects: bound there, not at construction.
    const GeneratedChain* m_gen_chain{nullptr};
    int m_fork{0};
    const GeneratedChain& Gen() const { return *m_gen_chain; }

    void SetUp() override
    {
        ActivationFixture::SetUp();
        m_gen_chain = &SharedGeneratedChain();
        m_fork = m_gen_chain->options.fork_height;
        // The main branch three past the fork; two side blocks stay stale.
        StoreAll(Gen().blocks, 1, size_t(m_fork + 4));
        Activate();
        StoreAll(Gen().side_branch, 0, 2);
        m_node.chainman.reset(m_chainman.get());
        m_chain = node::CreateChainInterface(m_node);
    }
    void TearDown() override
    {
        m_chain.reset();
        (void)m_node.chainman.release();
        ActivationFixture::TearDown();
    }
    uint256 Hash(int height) const { return Gen().blocks[size_t(height)].GetHash(); }
};

} // namespace

TEST_F(ChainInterfaceTest, FoundBlockFieldsOnTheActiveChain)
{
    const int tip = m_fork + 3;
    EXPECT_EQ(m_chain->getHeight(), tip);
    EXPECT_EQ(m_chain->getBlockHash(3), Hash(3));
    EXPECT_TRUE(m_chain->haveBlockOnDisk(tip));
    EXPECT_FALSE(m_chain->haveBlockOnDisk(tip + 1));

    uint256 hash;
    int height = -1;
    int64_t time = 0, max_time = 0, mtp = 0;
    bool active = false;
    CBlock data;
    ASSERT_TRUE(m_chain->findBlock(Hash(3), interfaces::FoundBlock().hash(hash).height(height).time(time).maxTime(max_time).mtpTime(mtp).inActiveChain(active).data(data)));
    EXPECT_EQ(hash, Hash(3));
    EXPECT_EQ(height, 3);
    EXPECT_EQ(time, Gen().blocks[3].GetBlockTime());
    EXPECT_TRUE(active);
    EXPECT_EQ(data.GetHash(), Hash(3));
    EXPECT_EQ(data.vtx.size(), Gen().blocks[3].vtx.size());
    // Median of the four times of heights 0..3: index 2 of the sorted list.
    std::vector<int64_t> times;
    for (int h = 0; h <= 3; ++h) times.push_back(Gen().blocks[size_t(h)].GetBlockTime());
    std::sort(times.begin(), times.end());
    EXPECT_EQ(mtp, times[2]);
    EXPECT_EQ(max_time, *std::max_element(times.begin(), times.end()));

    // The next block in the middle, none at the tip.
    int next_height = -1;
    EXPECT_TRUE(m_chain->findBlock(Hash(3), interfaces::FoundBlock().nextBlock(interfaces::FoundBlock().height(next_height))));
    EXPECT_EQ(next_height, 4);
    const interfaces::FoundBlock after_tip;
    EXPECT_TRUE(m_chain->findBlock(Hash(tip), interfaces::FoundBlock().nextBlock(after_tip)));
    EXPECT_FALSE(after_tip.found);

    // Unknown: false, nothing written.
    height = -7;
    EXPECT_FALSE(m_chain->findBlock(uint256::ONE, interfaces::FoundBlock().height(height).data(data)));
    EXPECT_EQ(height, -7);

    // Ancestors.
    EXPECT_TRUE(m_chain->findAncestorByHeight(Hash(tip), 10, interfaces::FoundBlock().hash(hash)));
    EXPECT_EQ(hash, Hash(10));
    EXPECT_FALSE(m_chain->findAncestorByHeight(Hash(10), 11));
    EXPECT_TRUE(m_chain->findAncestorByHash(Hash(tip), Hash(5)));
    EXPECT_FALSE(m_chain->findAncestorByHash(Hash(5), Hash(tip)));
    EXPECT_EQ(m_chain->findLocatorFork(m_chain->getTipLocator()), tip);

    int first = -1;
    EXPECT_TRUE(m_chain->findFirstBlockWithTimeAndHeight(0, 7, interfaces::FoundBlock().height(first)));
    EXPECT_EQ(first, 7);
    EXPECT_FALSE(m_chain->findFirstBlockWithTimeAndHeight(0, tip + 1));
}

TEST_F(ChainInterfaceTest, StaleBranchAndCommonAncestor)
{
    const uint256 side = Gen().side_branch[1].GetHash();
    bool active = true;
    const interfaces::FoundBlock next;
    ASSERT_TRUE(m_chain->findBlock(side, interfaces::FoundBlock().inActiveChain(active).nextBlock(next)));
    EXPECT_FALSE(active);
    EXPECT_FALSE(next.found);

    int ancestor = -1, h1 = -1, h2 = -1;
    EXPECT_TRUE(m_chain->findCommonAncestor(Hash(m_fork + 3), side, interfaces::FoundBlock().height(ancestor),
                                            interfaces::FoundBlock().height(h1), interfaces::FoundBlock().height(h2)));
    EXPECT_EQ(ancestor, m_fork);
    EXPECT_EQ(h1, m_fork + 3);
    EXPECT_EQ(h2, m_fork + 2);
    // One unknown hash: false, and the known block is still filled.
    h1 = h2 = -1;
    EXPECT_FALSE(m_chain->findCommonAncestor(Hash(5), uint256::ONE, {}, interfaces::FoundBlock().height(h1),
                                             interfaces::FoundBlock().height(h2)));
    EXPECT_EQ(h1, 5);
    EXPECT_EQ(h2, -1);
}

TEST_F(ChainInterfaceTest, BlockAvailabilityAndUnreadableData)
{
    const int tip = m_fork + 3;
    EXPECT_TRUE(m_chain->hasBlocks(Hash(tip), 0));
    EXPECT_TRUE(m_chain->hasBlocks(Hash(tip), 100, tip - 5));
    EXPECT_FALSE(m_chain->hasBlocks(uint256::ONE, 0));
    EXPECT_FALSE(m_chain->hasBlocks(Hash(tip), 0, -1));

    // A header whose block was never stored: known, without data.
    CBlockHeader header = Gen().blocks[size_t(tip)];
    header.hashPrevBlock = Hash(tip);
    header.nTime += 600;
    header.nHeight = uint32_t(tip + 1);
    {
        ChainLock lock(g_chain_lock);
        ASSERT_NE(m_chainman->m_blockman.AddToBlockIndex(header), nullptr);
    }
    EXPECT_FALSE(m_chain->hasBlocks(header.GetHash(), 0));
    // Its data cannot be read: an empty block, reported found.
    CBlock data = Gen().blocks[5];
    const interfaces::FoundBlock request = interfaces::FoundBlock().data(data);
    EXPECT_TRUE(m_chain->findBlock(header.GetHash(), request));
    EXPECT_TRUE(request.found);
    EXPECT_TRUE(data.vtx.empty());
    EXPECT_TRUE(data.hashPrevBlock.IsNull());
}

TEST_F(ChainInterfaceTest, BrokenInvariantsRaiseChecks)
{
    EXPECT_THROW((void)m_chain->getBlockHash(m_fork + 4), NonFatalCheckError);
    EXPECT_THROW((void)m_chain->getBlockHash(-1), NonFatalCheckError);
    node::NodeContext empty;
    auto chain = node::CreateChainInterface(empty);
    EXPECT_THROW((void)chain->getHeight(), NonFatalCheckError);
    EXPECT_THROW((void)chain->findBlock(Hash(1)), NonFatalCheckError);
    // Services that may be absent give neutral values.
    EXPECT_FALSE(chain->isInMempool(Hash(1)));
    EXPECT_EQ(chain->estimateMaxBlocks(), 0u);
    EXPECT_TRUE(chain->checkChainLimits(Gen().blocks[1].vtx[0]));
    EXPECT_FALSE(chain->checkMempoolRefusal(Gen().blocks[1].vtx[0]).has_value());
    size_t a = 9, d = 9;
    chain->getTransactionAncestry(Hash(1), a, d);
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(d, 0u);
}
