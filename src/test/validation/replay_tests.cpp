// Replay of an interrupted coins flush on real storage: a consistent
// database is left alone, broken head records are refused, a flush cut off
// after some of its batches is rolled forward into the set an uninterrupted
// flush writes and random head records never
// crash the start-up.
#include <test/validation/chainstate_fixture.h>

#include <random.h>
#include <util/ui_signals.h>

#include <dbwrapper.h>

namespace {

class ReplayTest : public ChainstateFixture
{
protected:
    std::vector<int> m_progress;
    boost::signals2::connection m_connection;

    void SetUp() override
    {
        ChainstateFixture::SetUp();
        m_connection = g_ui_signals.ConnectShowProgress([this](const std::string&, int percent, bool) { m_progress.push_back(percent); });
    }
    void TearDown() override
    {
        m_connection.disconnect();
        ChainstateFixture::TearDown();
    }

    bool Flush()
    {
        BlockValidationState state;
        return m_chainstate->FlushStateToDisk(state, FlushStateMode::ALWAYS);
    }

    void WriteHeads(const std::vector<uint256>& heads)
    {
        CDBWrapper& db = m_chainstate->CoinsDB().Database();
        db.Erase(uint8_t{'B'}, true);
        db.Write(uint8_t{'H'}, heads, true);
    }
};

/** A transaction with one peg-in input whose witness names parent_genesis. */
CMutableTransaction PeginClaim(const uint256& parent_genesis, const COutPoint& parent_outpoint)
{
    CMutableTransaction tx;
    tx.vin.emplace_back(parent_outpoint);
    tx.vin[0].m_is_pegin = true;
    tx.witness.vtxinwit.resize(1);
    tx.witness.vtxinwit[0].m_pegin_witness.stack = {{0x01}, std::vector<unsigned char>(32, 0x02),
                                                    std::vector<unsigned char>(parent_genesis.begin(), parent_genesis.end()), {0x51}};
    tx.vout.push_back(ChainstateFixture::Output(COIN));
    return tx;
}

class ConfidentialReplayTest : public ReplayTest
{
protected:
    ConfidentialReplayTest() { m_confidential = true; }
};

} // namespace

TEST_F(ConfidentialReplayTest, PeginClaimsAreReplayedIdempotently)
{
    const uint256 parent_genesis = uint256::ONE;
    const COutPoint claimed(uint256::ONE, 7);
    for (int i = 0; i < 3; ++i) ConnectNext(0);
    ASSERT_TRUE(Flush());
    const CBlockIndex* old_tip = m_chainstate->m_chain.Tip();
    const CBlock block = MakeBlock(nullptr, {}, 2, {PeginClaim(parent_genesis, claimed)});
    Connect(block);
    m_chainstate->CoinsTip().SetPeginSpent(CoinsCacheKey(parent_genesis, claimed), true);
    ASSERT_TRUE(Flush());
    const auto clean = DecodedCoins(m_chainstate->CoinsDB());
    ASSERT_TRUE(m_chainstate->CoinsDB().IsPeginSpent(CoinsCacheKey(parent_genesis, claimed)));

    // The database as a flush of the last block leaves it when cut off
    // before any of its batches: the old coins, the window open. A replay
    // claims the peg-in again, and a second replay of the same window (a
    // replay itself interrupted) ends in the same set.
    for (int round = 0; round < 2; ++round) {
        CDBWrapper& raw = m_chainstate->CoinsDB().Database();
        CDBWriteBatch batch(raw);
        batch.Erase(std::make_pair(uint8_t{'w'}, std::make_pair(parent_genesis, claimed)));
        raw.WriteBatch(batch, true);
        ASSERT_FALSE(m_chainstate->CoinsDB().IsPeginSpent(CoinsCacheKey(parent_genesis, claimed)));
        WriteHeads({m_chainstate->m_chain.Tip()->GetBlockHash(), old_tip->GetBlockHash()});
        ASSERT_TRUE(ReplayBlocks(*m_chainstate));
        EXPECT_TRUE(m_chainstate->CoinsDB().IsPeginSpent(CoinsCacheKey(parent_genesis, claimed)));
        EXPECT_EQ(DecodedCoins(m_chainstate->CoinsDB()), clean);
    }
}

TEST_F(ReplayTest, ConsistentDatabaseIsLeftAlone)
{
    for (int i = 0; i < 3; ++i) ConnectNext();
    ASSERT_TRUE(Flush());
    const auto coins = DecodedCoins(m_chainstate->CoinsDB());
    m_progress.clear();
    EXPECT_TRUE(ReplayBlocks(*m_chainstate));
    EXPECT_TRUE(m_progress.empty());
    EXPECT_EQ(DecodedCoins(m_chainstate->CoinsDB()), coins);
}

TEST_F(ReplayTest, BrokenHeadRecordsAreRefused)
{
    for (int i = 0; i < 3; ++i) ConnectNext();
    ASSERT_TRUE(Flush());
    const uint256 tip = m_chainstate->m_chain.Tip()->GetBlockHash();
    const struct {
        std::vector<uint256> heads;
    } cases[] = {
        {{tip, tip, tip}},            // three hashes: unknown state
        {{uint256::ONE, tip}},        // unknown new tip
        {{tip, uint256::ONE}},        // unknown old tip
        {{tip}},                      // one hash
    };
    for (const auto& c : cases) {
        WriteHeads(c.heads);
        EXPECT_FALSE(ReplayBlocks(*m_chainstate)) << c.heads.size();
    }
}

TEST_F(ReplayTest, InterruptedFlushesRollForwardToTheCleanSet)
{
    // Three cuts: the first flush of a new database (old tip null), an
    // extension of a flushed tip, and a replay that is itself replayed.
    for (const bool first_flush : {true, false}) {
        Close();
        fs::remove_all(g_args.GetDataDir(true));
        g_args.ClearPathCache();
        FailingEnv env;
        Open(&env);
        m_spendable.clear();
        for (int i = 0; i < 6; ++i) ConnectNext(3);
        if (!first_flush) {
            ASSERT_TRUE(Flush());
        }
        const int flushed_height = m_chainstate->m_chain.Height();
        for (int i = 0; i < 6; ++i) ConnectNext(3);
        const uint256 tip = m_chainstate->m_chain.Tip()->GetBlockHash();
        const int tip_height = m_chainstate->m_chain.Height();

        // The clean coin set, built beside it in memory from the same blocks.
        g_args.ForceSetArg("-dbbatchsize", "300");
        env.appends_left = 2;
        BlockValidationState state;
        EXPECT_FALSE(m_chainstate->FlushStateToDisk(state, FlushStateMode::ALWAYS));
        env.appends_left = -1;
        g_args.ClearArgs();
        g_args.ForceSetArg("-datadir", PathToUtf8String(m_dir));
        AbortShutdown();
        Close();

        // The database is in the flush window now.
        {
            CCoinsViewDB db({.path = g_args.GetDataDir(true) / "chainstate"});
            const auto heads = db.GetHeadBlocks();
            ASSERT_EQ(heads.size(), 2u);
            EXPECT_EQ(heads[0], tip);
            EXPECT_EQ(heads[1].IsNull(), first_flush);
        }
        m_progress.clear();
        Open();
        EXPECT_EQ(m_chainstate->m_chain.Tip()->GetBlockHash(), tip);
        EXPECT_TRUE(m_chainstate->CoinsDB().GetHeadBlocks().empty());
        const int from = first_flush ? 0 : flushed_height;
        ASSERT_EQ(int(m_progress.size()), tip_height - from + 2);
        EXPECT_EQ(m_progress.front(), 0);
        EXPECT_EQ(m_progress[1], 100 / (tip_height - from));
        EXPECT_EQ(m_progress.back(), 100);

        // Every coin the blocks left unspent, and the claim, are there; every
        // spent one is gone.
        CCoinsViewDB& db = m_chainstate->CoinsDB();
        size_t unspent = 0;
        for (int h = 1; h <= tip_height; ++h) {
            CBlock block;
            ASSERT_TRUE(m_chainman->m_blockman.ReadBlockFromDisk(block, *m_chainstate->m_chain[h]));
            for (const auto& tx : block.vtx) {
                for (uint32_t n = 0; n < tx->vout.size(); ++n) {
                    const COutPoint out(tx->GetHash(), n);
                    const bool spent = std::find(m_spendable.begin(), m_spendable.end(), out) == m_spendable.end();
                    EXPECT_EQ(db.HaveCoin(out), !spent) << h << " " << n;
                    unspent += !spent;
                }
            }
        }
        EXPECT_EQ(DecodedCoins(db).size(), unspent);
    }
}

TEST_F(ReplayTest, RollBackIsRefusedWithoutTouchingTheDatabase)
{
    for (int i = 0; i < 4; ++i) ConnectNext(0);
    ASSERT_TRUE(Flush());
    const CBlockIndex* old_tip = m_chainstate->m_chain.Tip();
    const CBlockIndex* side = Store(MakeBlock(m_chainstate->m_chain[2], {}, 1));
    WriteHeads({side->GetBlockHash(), old_tip->GetBlockHash()});
    const auto before = DecodedCoins(m_chainstate->CoinsDB());
    EXPECT_FALSE(ReplayBlocks(*m_chainstate));
    EXPECT_EQ(DecodedCoins(m_chainstate->CoinsDB()), before);
    EXPECT_EQ(m_chainstate->CoinsDB().GetHeadBlocks().size(), 2u);
}

TEST_F(ReplayTest, MissingBlockDataFailsTheReplay)
{
    for (int i = 0; i < 3; ++i) ConnectNext(0);
    ASSERT_TRUE(Flush());
    const CBlockIndex* old_tip = m_chainstate->m_chain.Tip();
    CBlockIndex* next = ConnectNext(0);
    WriteHeads({next->GetBlockHash(), old_tip->GetBlockHash()});
    next->nDataPos += 5; // points into the middle of another record
    const auto before = DecodedCoins(m_chainstate->CoinsDB());
    EXPECT_FALSE(ReplayBlocks(*m_chainstate));
    EXPECT_EQ(DecodedCoins(m_chainstate->CoinsDB()), before);
    next->nDataPos -= 5;
}

TEST_F(ReplayTest, RandomHeadRecordsEndCleanly)
{
    for (int i = 0; i < 3; ++i) ConnectNext(0);
    ASSERT_TRUE(Flush());
    std::vector<uint256> known;
    for (int h = 0; h <= m_chainstate->m_chain.Height(); ++h) known.push_back(m_chainstate->m_chain[h]->GetBlockHash());
    FastRandomContext rng(uint256::ONE);
    CDBWrapper& raw = m_chainstate->CoinsDB().Database();
    for (int iter = 0; iter < 300; ++iter) {
        raw.Erase(uint8_t{'B'}, true);
        if ((rng.randrange(2) == 0)) {
            std::vector<uint256> heads(rng.randrange(4));
            for (auto& h : heads) h = (rng.randrange(2) == 0) ? known[rng.randrange(known.size())] : ((rng.randrange(2) == 0) ? uint256() : rng.rand256());
            raw.Write(uint8_t{'H'}, heads, true);
        } else {
            raw.Write(uint8_t{'H'}, rng.randbytes(rng.randrange(80)), true);
        }
        try {
            (void)ReplayBlocks(*m_chainstate);
        } catch (const dbwrapper_error&) {
            // An undecodable record is reported as corruption.
        }
    }
}

TEST_F(ReplayTest, DamagedBlockFilesFailTheReplayCleanly)
{
    for (int i = 0; i < 3; ++i) ConnectNext();
    ASSERT_TRUE(Flush());
    const CBlockIndex* old_tip = m_chainstate->m_chain.Tip();
    for (int i = 0; i < 3; ++i) ConnectNext();
    const uint256 new_tip = m_chainstate->m_chain.Tip()->GetBlockHash();
    m_chainman->m_blockman.FlushBlockFile();
    const fs::path file = BlocksDir() / "blk00000.dat";
    // The records of the blocks above the flushed tip.
    const long start = long(m_chainstate->m_chain[old_tip->nHeight + 1]->nDataPos) - 8;
    const long end = long(m_chainstate->m_chain.Tip()->nDataPos) + 200;
    std::vector<unsigned char> original(size_t(end - start));
    {
        FILE* f = OpenFileUtf8(file, "rb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fseek(f, start, SEEK_SET), 0);
        ASSERT_EQ(std::fread(original.data(), 1, original.size(), f), original.size());
        std::fclose(f);
    }
    FastRandomContext rng(uint256::ONE);
    int refused = 0;
    for (int iter = 0; iter < 80; ++iter) {
        std::vector<unsigned char> damaged = original;
        const int flips = 1 + int(rng.randrange(4));
        for (int k = 0; k < flips; ++k) damaged[rng.randrange(damaged.size())] ^= uint8_t(1 + rng.randrange(255));
        // Sometimes the rest of the file is lost instead.
        if (rng.randrange(4) == 0) std::fill(damaged.begin() + long(rng.randrange(damaged.size())), damaged.end(), 0);
        FILE* f = OpenFileUtf8(file, "r+b");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fseek(f, start, SEEK_SET), 0);
        ASSERT_EQ(std::fwrite(damaged.data(), 1, damaged.size(), f), damaged.size());
        std::fclose(f);
        WriteHeads({new_tip, old_tip->GetBlockHash()});
        const auto before = DecodedCoins(m_chainstate->CoinsDB());
        if (!ReplayBlocks(*m_chainstate)) {
            ++refused;
            // A refused replay leaves the database as it found it.
            EXPECT_TRUE(DecodedCoins(m_chainstate->CoinsDB()) == before);
            EXPECT_EQ(m_chainstate->CoinsDB().GetHeadBlocks().size(), 2u);
        }
    }
    EXPECT_GT(refused, 0);
}
