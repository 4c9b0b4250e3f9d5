// Start-up verification over the generated chain on real storage: every
// level passes on a good chain and leaves the stored coins untouched; a
// changed block byte, a changed undo byte and a coin set that does not
// match the blocks are each caught at the first level that looks at them
// and not below; level 4 still connects when the cache budget cut the
// disconnections short.
#include <test/util/chain/generated_chain.h>
#include <test/validation/activation_fixture.h>
#include <test/validation/log_mark.h>

#include <logging.h>
#include <node/blockstorage.h>
#include <tinyformat.h>
#include <validation_verify.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

/** A chain long enough for spends (from height 101) but short, so that the
 *  many fixtures of this file stay cheap. */
const GeneratedChain& VerifyChain()
{
    static const GeneratedChain chain =
        BuildGeneratedChain(GeneratedChainOptions{.height = 120, .big_block_height = 0, .fork_height = 110, .side_branch_length = 0});
    return chain;
}

class VerifyTest : public ActivationFixture
{
protected:
    void SetUp() override
    {
        ActivationFixture::SetUp();
        const GeneratedChain& gen = VerifyChain();
        StoreAll(gen.blocks, 1, gen.blocks.size());
        Activate();
        m_chainstate->ForceFlushStateToDisk();
    }

    /** Runs one pass against the coin database (or view); returns the result and what it logged. */
    std::pair<bool, std::string> Verify(int level, int depth, CCoinsView* view = nullptr)
    {
        LogMark mark;
        ChainLock lock(g_chain_lock);
        ChainVerifier verifier;
        const bool ok = verifier.VerifyDB(*m_chainstate, Params().GetConsensus(), view ? *view : m_chainstate->CoinsDB(), level, depth);
        return {ok, mark.Text()};
    }

    CBlockIndex* At(int height)
    {
        ChainLock lock(g_chain_lock);
        return m_chainstate->m_chain[height];
    }

    static void FlipByte(const fs::path& file, uint64_t offset)
    {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        ASSERT_TRUE(f.good());
        f.seekg(std::streamoff(offset));
        char c = 0;
        f.read(&c, 1);
        c ^= 0x01;
        f.seekp(std::streamoff(offset));
        f.write(&c, 1);
    }
};

} // namespace

TEST_F(VerifyTest, EveryLevelPassesOnAGoodChain)
{
    const auto coins_before = DecodedCoins(m_chainstate->CoinsDB());
    struct Case {
        int level, depth;
        const char* start; //!< the opening line
        int checked;       //!< blocks the closing line counts
    };
    const Case cases[] = {
        {0, 6, "Verifying last 6 blocks at level 0", 6},   {1, 6, "Verifying last 6 blocks at level 1", 6},
        {2, 6, "Verifying last 6 blocks at level 2", 6},   {3, 6, "Verifying last 6 blocks at level 3", 6},
        {4, 6, "Verifying last 6 blocks at level 4", 6},   {-3, 6, "Verifying last 6 blocks at level 0", 6},
        {9, 6, "Verifying last 6 blocks at level 4", 6},   {3, 0, "Verifying last 120 blocks at level 3", 120},
        {2, 1000, "Verifying last 120 blocks at level 2", 120}, {4, 30, "Verifying last 30 blocks at level 4", 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.level) + "/" + std::to_string(c.depth));
        const auto [ok, log] = Verify(c.level, c.depth);
        EXPECT_TRUE(ok) << log;
        EXPECT_NE(log.find(c.start), std::string::npos) << log;
        EXPECT_NE(log.find(tinyformat::format("No coin database inconsistencies in last %i blocks", c.checked)), std::string::npos) << log;
    }
    EXPECT_TRUE(DecodedCoins(m_chainstate->CoinsDB()) == coins_before);
}

TEST_F(VerifyTest, ProgressPiecesFollowTheWalk)
{
    const auto level3 = Verify(3, 6);
    EXPECT_NE(level3.second.find("[0%]...[16%]...[33%]...[50%]...[66%]...[83%]...[99%]...[DONE]."), std::string::npos) << level3.second;
    const auto level4 = Verify(4, 6);
    EXPECT_NE(level4.second.find("[0%]...[16%]...[25%]...[33%]...[41%]...[50%]...[67%]...[75%]...[84%]...[92%]...[DONE]."),
              std::string::npos)
        << level4.second;
}

TEST_F(VerifyTest, LevelFourReconnectsFromWhereTheBudgetStoppedDisconnecting)
{
    // Room for one disconnection only: the scratch view then sits at block
    // 119 while the walk goes on down to 115.
    const size_t saved = m_chainstate->m_coinstip_cache_size;
    {
        ChainLock lock(g_chain_lock);
        m_chainstate->m_coinstip_cache_size = m_chainstate->CoinsTip().DynamicMemoryUsage() + 1;
    }
    const auto [ok, log] = Verify(4, 6);
    m_chainstate->m_coinstip_cache_size = saved;
    EXPECT_TRUE(ok) << log;
    EXPECT_NE(log.find("No coin database inconsistencies in last 6 blocks"), std::string::npos) << log;
}

using VerifyEmptyChainTest = ActivationFixture;

TEST_F(VerifyEmptyChainTest, GenesisTipPassesSilently)
{
    LogMark mark;
    {
        ChainLock lock(g_chain_lock);
        ChainVerifier verifier;
        EXPECT_TRUE(verifier.VerifyDB(*m_chainstate, Params().GetConsensus(), m_chainstate->CoinsDB(), 4, 6));
    }
    EXPECT_FALSE(mark.Logged("Verifying last"));
}

namespace {

struct CorruptionCase {
    const char* name;
    int failing_level; //!< the first level that must see the damage
    const char* error;
};

const CorruptionCase CORRUPTION_CASES[] = {
    {"BlockByte", 1, "found bad block at 118"},
    {"UndoByte", 2, "found bad undo data at 117"},
    {"CoinMissing", 3, "coin database inconsistencies found (last 1 blocks"},
};

class CorruptionTest : public VerifyTest, public ::testing::WithParamInterface<CorruptionCase>
{
};

} // namespace

TEST_P(CorruptionTest, CaughtAtTheFirstLevelThatLooks)
{
    const CorruptionCase& c = GetParam();
    const GeneratedChain& gen = VerifyChain();
    CCoinsViewCache view(&m_chainstate->CoinsDB());
    const std::string name = c.name;
    if (name == "BlockByte") {
        const CBlockIndex* pindex = At(118);
        const FlatFilePos pos = pindex->GetBlockPos();
        CDataStream header(SER_STORAGE, DISK_CLIENT_VERSION);
        header << pindex->GetBlockHeader();
        // Inside the first transaction's first input: its hash changes, the merkle root no longer matches.
        FlipByte(m_chainman->m_blockman.GetBlockPosFilename(pos), pos.nPos + header.size() + 8);
    } else if (name == "UndoByte") {
        const CBlockIndex* pindex = At(117);
        const FlatFilePos pos = pindex->GetUndoPos();
        FlipByte(UndoFileSequence(BlocksDir()).FileName(pos), pos.nPos + 2);
    } else {
        // The tip's coinbase output is missing from the coin set checked.
        const CBlock& tip = gen.blocks.back();
        const auto model = gen.CoinsAt(gen.options.height);
        bool spent = false;
        for (uint32_t n = 0; n < tip.vtx[0]->vout.size() && !spent; ++n) {
            const COutPoint out(tip.vtx[0]->GetHash(), n);
            if (model.count(out)) spent = view.MarkCoinSpent(out);
        }
        ASSERT_TRUE(spent);
    }
    for (int level = 0; level <= 4; ++level) {
        SCOPED_TRACE(level);
        const auto [ok, log] = Verify(level, 6, &view);
        if (level < c.failing_level) {
            EXPECT_TRUE(ok) << log;
        } else {
            EXPECT_FALSE(ok) << log;
            EXPECT_NE(log.find(c.error), std::string::npos) << log;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CorruptionTest, ::testing::ValuesIn(CORRUPTION_CASES),
                         [](const ::testing::TestParamInfo<CorruptionCase>& info) { return std::string(info.param.name); });
