// Best-chain activation on real storage with real block connection: the
// generated chain and its side branch are stored and activated, and the
// coin set after every reorganisation must equal the generator's own model
// of the winning branch. Listeners record the events a reorganisation
// raises; a block that breaks a rule in the middle of a long reorganisation
// shows which batch was being connected; ProcessNewBlock takes blocks from
// the outside to the tip; a peg-in the parent daemon cannot confirm stalls
// the chain until the daemon answers; the clock and invalid-chain
// warnings follow the tip.
#include <test/pegs/peg_fixture.h>
#include <test/util/chain/witness_commitment.h>
#include <test/util/chain/generated_chain.h>
#include <test/util/http/loopback_http_server.h>
#include <test/validation/activation_fixture.h>

#include <consensus/merkle.h>
#include <fedpegscript.h>
#include <hash.h>
#include <logging.h>
#include <mainchainrpc.h>
#include <pegin_witness.h>
#include <pow.h>
#include <script/sign.h>
#include <script/signingprovider.h>
#include <timedata.h>
#include <util/time.h>
#include <warnings.h>
#include <validation_accept.h>
#include <validation_activate.h>
#include <validation_disconnect.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Words(const std::string& letter, int from, int to)
{
    std::vector<std::string> out;
    for (int h = from; from <= to ? h <= to : h >= to; h += from <= to ? 1 : -1) out.push_back(letter + std::to_string(h));
    return out;
}

std::vector<std::string> Concat(std::vector<std::vector<std::string>> parts)
{
    std::vector<std::string> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

/** Lines logged since `from` (an index into the buffered lines). */
std::vector<std::string> LinesSince(uint64_t mark)
{
    return GetLogger().BufferedLinesSince(mark);
}

size_t CountContaining(const std::vector<std::string>& lines, const std::string& text)
{
    return size_t(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

using ActivationTest = ActivationFixture;

} // namespace

TEST_F(ActivationTest, ReorganisationsLeaveTheCoinsOfTheWinningBranch)
{
    const GeneratedChain& gen = SharedGeneratedChain();
    const int fork = gen.options.fork_height;
    ASSERT_GE(gen.side_branch.size(), 5u);

    // The main branch two blocks past the fork, through the 2,000-input block.
    StoreAll(gen.blocks, 1, size_t(fork + 3));
    Activate();
    ASSERT_EQ(TipHeight(), fork + 2);
    EXPECT_TRUE(CoinsAre(gen.CoinsAt(fork + 2)));
    m_listener.Clear();

    // The side branch of five blocks wins: two blocks off, five on. Each
    // block past the old tip's work ends an activation step, so the lock is
    // released between them and each gets its own tip event.
    StoreAll(gen.side_branch, 0, 5);
    Activate();
    ASSERT_EQ(TipHash(), gen.side_branch[4].GetHash());
    EXPECT_TRUE(CoinsAre(gen.SideCoinsAt(fork + 5)));
    EXPECT_EQ(m_listener.Queued(),
              Concat({{"D" + std::to_string(fork + 2), "D" + std::to_string(fork + 1)}, Words("C", fork + 1, fork + 3),
                      {"T" + std::to_string(fork + 3) + "/" + std::to_string(fork)}, {"C" + std::to_string(fork + 4)},
                      {"T" + std::to_string(fork + 4) + "/" + std::to_string(fork + 3)}, {"C" + std::to_string(fork + 5)},
                      {"T" + std::to_string(fork + 5) + "/" + std::to_string(fork + 4)}}));
    // Every block tried was checked, and checked before it was announced.
    EXPECT_EQ(m_listener.Checked(), std::vector<std::string>(5, "ok"));
    m_listener.Clear();

    // And back: the main branch grows past the side branch.
    StoreAll(gen.blocks, size_t(fork + 3), size_t(fork + 11));
    Activate();
    ASSERT_EQ(TipHeight(), fork + 10);
    ASSERT_EQ(TipHash(), gen.blocks[size_t(fork + 10)].GetHash());
    EXPECT_TRUE(CoinsAre(gen.CoinsAt(fork + 10)));
    const auto queued = m_listener.Queued();
    ASSERT_GE(queued.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(queued.begin(), queued.begin() + 5), Words("D", fork + 5, fork + 1));

    // Disconnected blocks stay stored candidates-to-be: a longer side
    // branch would come back without fetching anything.
    ChainLock lock(g_chain_lock);
    for (const CBlock& side : gen.side_branch) {
        const CBlockIndex* entry = m_chainman->m_blockman.LookupBlockIndex(side.GetHash());
        ASSERT_NE(entry, nullptr);
        EXPECT_TRUE(entry->nStatus & BLOCK_HAVE_DATA);
        EXPECT_TRUE(entry->nStatus & BLOCK_HAVE_UNDO);
        EXPECT_FALSE(entry->nStatus & BLOCK_FAILED_MASK);
    }
}

namespace {

/** A 70-block main branch above height 10 and a 71-block side branch on
 *  the same fork: the side branch gains work only with its last block. */
const GeneratedChain& LongForkChain()
{
    static const GeneratedChain chain = BuildGeneratedChain({.height = 80, .big_block_height = 0, .fork_height = 10, .side_branch_length = 71});
    return chain;
}

/** The side branch with block `bad` (index) paying its coinbase one unit
 *  too much, and every block above it rebuilt on the changed one. */
std::vector<CBlock> SideBranchBrokenAt(size_t bad)
{
    std::vector<CBlock> side = LongForkChain().side_branch;
    CMutableTransaction coinbase(*side[bad].vtx[0]);
    coinbase.vout[0].nValue = CBlindableValue(coinbase.vout[0].nValue.GetAmount() + 1);
    side[bad].vtx[0] = MakeTransactionRef(std::move(coinbase));
    side[bad].hashMerkleRoot = BlockMerkleRoot(side[bad]);
    for (size_t i = bad; i < side.size(); ++i) {
        if (i > bad) side[i].hashPrevBlock = side[i - 1].GetHash();
        side[i].fChecked = false;
        while (!CheckProofOfWork(side[i].GetHash(), side[i].nBits, Params().GetConsensus())) ++side[i].nNonce;
    }
    return side;
}

} // namespace

TEST_F(ActivationTest, LongReorganisationConnectsInBatchesOfThirtyTwo)
{
    const GeneratedChain& gen = LongForkChain();
    const int fork = gen.options.fork_height;
    StoreAll(gen.blocks, 1, gen.blocks.size());
    Activate();
    ASSERT_EQ(TipHeight(), fork + 70);
    m_listener.Clear();

    StoreAll(gen.side_branch, 0, gen.side_branch.size());
    Activate();
    ASSERT_EQ(TipHash(), gen.side_branch.back().GetHash());
    EXPECT_TRUE(CoinsAre(gen.SideCoinsAt(fork + 71)));
    // One step: every block off, every block on, one tip event.
    EXPECT_EQ(m_listener.Queued(), Concat({Words("D", fork + 70, fork + 1), Words("C", fork + 1, fork + 71),
                                            {"T" + std::to_string(fork + 71) + "/" + std::to_string(fork)}}));
}

namespace {

/** A side-branch block (by index) that breaks a rule, and the height of the
 *  last block of the batch it is connected in. */
struct BrokenAt {
    size_t bad;
    int batch_top;
};

class BrokenSideBranchTest : public ActivationFixture, public ::testing::WithParamInterface<BrokenAt>
{
};

} // namespace

TEST_P(BrokenSideBranchTest, BlockBreakingARuleEndsItsBatchAndTheOldBranchReturns)
{
    // The failure names the chain up to the top of the batch being
    // connected: fork + 32, fork + 64, then the target.
    const GeneratedChain& gen = LongForkChain();
    const int fork = gen.options.fork_height;
    const BrokenAt c = GetParam();
    StoreAll(gen.blocks, 1, gen.blocks.size());
    Activate();
    m_listener.Clear();

    const std::vector<CBlock> side = SideBranchBrokenAt(c.bad);
    StoreAll(side, 0, side.size());
    const uint64_t log_mark = GetLogger().BufferedLineMark();
    Activate();

    // The old branch is the tip again, with its own coins.
    ASSERT_EQ(TipHash(), gen.blocks.back().GetHash());
    EXPECT_TRUE(CoinsAre(gen.CoinsAt(fork + 70)));
    const auto lines = LinesSince(log_mark);
    const CBlock& top = side[size_t(c.batch_top - fork - 1)];
    // The broken block is reported when it fails, the batch top after it
    // (the same block twice when it ends its batch).
    const size_t top_reports = &top == &side[c.bad] ? 2u : 1u;
    EXPECT_EQ(CountContaining(lines, "InvalidChainFound: invalid block=" + top.GetHash().ToString() + "  height=" + std::to_string(c.batch_top)),
              top_reports);
    EXPECT_EQ(CountContaining(lines, "ConnectBlock " + side[c.bad].GetHash().ToString() + " failed, bad-cb-amount"), 1u);
    // Checked in order up to the broken block, then the old branch again.
    const auto checked = m_listener.Checked();
    ASSERT_GT(checked.size(), c.bad);
    EXPECT_EQ(checked[c.bad], "bad-cb-amount");
    EXPECT_EQ(std::count(checked.begin(), checked.end(), std::string("ok")), std::ptrdiff_t(checked.size() - 1));

    // The broken block failed, nothing below it is marked, nothing at or
    // above it is a candidate.
    ChainLock lock(g_chain_lock);
    node::BlockManager& blockman = m_chainman->m_blockman;
    for (size_t i = 0; i < side.size(); ++i) {
        CBlockIndex* entry = blockman.LookupBlockIndex(side[i].GetHash());
        ASSERT_NE(entry, nullptr);
        if (i < c.bad) {
            EXPECT_FALSE(entry->nStatus & BLOCK_FAILED_MASK) << i;
        } else if (i == c.bad) {
            EXPECT_TRUE(entry->nStatus & BLOCK_FAILED_VALID);
        }
        if (i >= c.bad) {
            EXPECT_FALSE(m_chainstate->setBlockIndexCandidates.count(entry)) << i;
        }
    }
    EXPECT_EQ(m_chainman->m_failed_blocks.size(), 1u);
    EXPECT_NE(blockman.m_best_invalid, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Batches, BrokenSideBranchTest,
                         ::testing::Values(BrokenAt{4, 42}, BrokenAt{31, 42}, BrokenAt{32, 74}, BrokenAt{50, 74}, BrokenAt{70, 81}),
                         [](const ::testing::TestParamInfo<BrokenAt>& info) { return "Index" + std::to_string(info.param.bad); });

TEST_F(ActivationTest, ProcessNewBlockTakesBlocksToTheTip)
{
    const GeneratedChain& gen = SharedGeneratedChain();
    const CChainParameters& params = Params();
    for (int h = 1; h <= 12; ++h) {
        bool new_block = false;
        ASSERT_TRUE(m_chainman->ProcessNewBlock(params, std::make_shared<const CBlock>(gen.blocks[size_t(h)]), true, &new_block)) << h;
        EXPECT_TRUE(new_block);
        EXPECT_EQ(TipHeight(), h);
    }
    // The same block again: accepted, nothing new, the tip unchanged.
    bool new_block = true;
    EXPECT_TRUE(m_chainman->ProcessNewBlock(params, std::make_shared<const CBlock>(gen.blocks[12]), true, &new_block));
    EXPECT_FALSE(new_block);

    // A block whose parent is unknown is refused; once the parent is in,
    // it connects.
    EXPECT_FALSE(m_chainman->ProcessNewBlock(params, std::make_shared<const CBlock>(gen.blocks[14]), true, &new_block));
    EXPECT_FALSE(new_block);
    EXPECT_TRUE(m_chainman->ProcessNewBlock(params, std::make_shared<const CBlock>(gen.blocks[13]), true, &new_block));
    EXPECT_TRUE(m_chainman->ProcessNewBlock(params, std::make_shared<const CBlock>(gen.blocks[14]), true, &new_block));
    EXPECT_EQ(TipHeight(), 14);
    EXPECT_TRUE(CoinsAre(gen.CoinsAt(14)));

    // A damaged body is refused before storage and reported checked.
    CBlock damaged = gen.blocks[15];
    damaged.vtx.push_back(damaged.vtx[0]);
    damaged.fChecked = false;
    m_listener.Clear();
    EXPECT_FALSE(m_chainman->ProcessNewBlock(params, std::make_shared<const CBlock>(damaged), true, &new_block));
    EXPECT_FALSE(new_block);
    EXPECT_EQ(m_listener.Checked(), std::vector<std::string>{"bad-txnmrklroot"});
    EXPECT_EQ(TipHeight(), 14);
    // The correct copy still connects.
    EXPECT_TRUE(m_chainman->ProcessNewBlock(params, std::make_shared<const CBlock>(gen.blocks[15]), true, &new_block));
    EXPECT_EQ(TipHeight(), 15);
}

namespace {

/** A chain with a parent chain whose peg-ins the parent daemon must
 *  confirm (-validatepegin, six confirmations), and a block claiming one
 *  deposit of the parent chain. The daemon is the loopback stand-in. */
class PeginActivationTest : public ActivationFixture
{
protected:
    LoopbackHttpServer m_daemon;

    void SetUp() override
    {
        ActivationFixture::SetUp();
        Close();
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        pegtest::SelectChainWith("pegtest", pegtest::ParentChainOptions());
        g_args.ForceSetArg("-datadir", PathToUtf8String(m_dir));
        g_args.ForceSetArg("-mainchainrpchost", "127.0.0.1");
        g_args.ForceSetArg("-mainchainrpcuser", "alice");
        g_args.ForceSetArg("-mainchainrpcpassword", "s3cret");
        DaemonDown();
        g_args.ClearPathCache();
        Open();
        ConnectGenesis();
        SetParentBlockConfirmation(
            [](const uint256& hash, int depth, uint32_t tx_count) { return IsConfirmedRudezuBlock(hash, depth, tx_count); });
        m_daemon.SetMethod("getblockheader", [](const UniValue&) {
            UniValue header(UniValue::VOBJ);
            header.pushKV("confirmations", 10);
            header.pushKV("nTx", 4);
            return header;
        });
    }
    void TearDown() override
    {
        SetParentBlockConfirmation({});
        ActivationFixture::TearDown();
        pegtest::SelectChainWith("regtest", {});
    }

    void DaemonDown() { g_args.ForceSetArg("-mainchainrpcport", std::to_string(LoopbackHttpServer::UnusedPort())); }
    void DaemonUp() { g_args.ForceSetArg("-mainchainrpcport", std::to_string(m_daemon.Port())); }

    /** Block 1: a coinbase and one transaction claiming the deposit. */
    CBlock PeginBlock(const pegtest::ParentDeposit& deposit, const CWitnessStack& witness)
    {
        const CAsset pegged = Params().GetConsensus().pegged_asset;
        const CBlockIndex* prev = m_chainstate->m_chain.Tip();
        const CMutableTransaction claim = pegtest::SignedClaim(deposit, witness);
        const CAmount fee = claim.vout[1].nValue.GetAmount();

        CBlock block;
        block.nVersion = 0x20000000;
        block.hashPrevBlock = prev->GetBlockHash();
        block.nTime = prev->nTime + 60;
        block.nHeight = uint32_t(prev->nHeight + 1);
        block.proof = CProof(Params().GetConsensus().signblockscript, CScript());
        CMutableTransaction coinbase;
        coinbase.vin.emplace_back(COutPoint(), CScript() << int64_t(block.nHeight) << OP_0);
        coinbase.vout.emplace_back(CBlindableAsset(pegged), CBlindableValue(fee), CScript() << OP_TRUE);
        block.vtx = {MakeTransactionRef(coinbase), MakeTransactionRef(claim)};
        AttachWitnessCommitment(block, std::move(coinbase), pegged);
        block.hashMerkleRoot = BlockMerkleRoot(block);
        return block;
    }
};

} // namespace

TEST_F(PeginActivationTest, UnconfirmedPeginStallsUntilTheDaemonAnswersAndItsClaimFollowsTheChain)
{
    const FedpegScriptList scripts = GetValidFedpegScripts(m_chainstate->m_chain.Tip(), Params().GetConsensus(), false);
    ASSERT_FALSE(scripts.empty());
    const bool wrapped = scripts[0].first == pegtest::GenesisPairs(true)[0].first;
    const pegtest::ParentDeposit deposit = pegtest::MakeParentDeposit(1, wrapped);
    const CBlock block = PeginBlock(deposit, pegtest::WitnessFor(deposit));
    const CoinsCacheKey claim(Params().ParentGenesisBlockHash(), pegtest::PrevoutFor(deposit));
    CBlockIndex* entry = Store(block);
    const CBlockIndex* genesis = m_chainstate->m_chain.Tip();

    // The daemon cannot be reached: the chain waits one block short and
    // nothing is marked; every activation asks again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const uint64_t mark = GetLogger().BufferedLineMark();
        Activate();
        EXPECT_EQ(m_chainstate->m_chain.Tip(), genesis);
        EXPECT_EQ(CountContaining(LinesSince(mark), "STALLING further progress in ConnectTip while waiting for parent chain daemon"), 1u);
        ChainLock lock(g_chain_lock);
        EXPECT_FALSE(entry->nStatus & BLOCK_FAILED_MASK);
        EXPECT_TRUE(m_chainstate->setBlockIndexCandidates.count(entry));
        EXPECT_TRUE(m_chainman->m_failed_blocks.empty());
    }

    // Once it answers, the block connects and the deposit is claimed.
    DaemonUp();
    Activate();
    ASSERT_EQ(m_chainstate->m_chain.Tip(), entry);
    EXPECT_GT(m_daemon.Requests().size(), 0u);
    {
        ChainLock lock(g_chain_lock);
        EXPECT_TRUE(m_chainstate->CoinsTip().IsPeginSpent(claim));
        // Taking the block off releases the claim; connecting it again
        // claims it again, also through the coin database.
        BlockValidationState state;
        ASSERT_TRUE(m_chainstate->DisconnectTip(state, nullptr));
        EXPECT_FALSE(m_chainstate->CoinsTip().IsPeginSpent(claim));
        m_chainstate->ForceFlushStateToDisk();
        EXPECT_FALSE(m_chainstate->CoinsDB().IsPeginSpent(claim));
    }
    Activate();
    ASSERT_EQ(m_chainstate->m_chain.Tip(), entry);
    m_chainstate->ForceFlushStateToDisk();
    EXPECT_TRUE(m_chainstate->CoinsDB().IsPeginSpent(claim));
}

namespace {

class TipWarningTest : public ActivationFixture
{
protected:
    static constexpr int64_t NOW = 1'750'000'000;
    void SetUp() override
    {
        ActivationFixture::SetUp();
        ResetTimeData();
        SetMockTime(NOW);
    }
    void TearDown() override
    {
        ResetTimeData();
        SetClockWarning({});
        SetLargeWorkInvalidChain(false);
        SetMockTime(0);
        ActivationFixture::TearDown();
    }
};

} // namespace

TEST_F(TipWarningTest, ClockWarningsFollowTheTipAndLogEachChangeOnce)
{
    const std::string peers_behind = "This computer's clock is about 2 minute(s) behind its peers'. Set the system date, time and time zone "
                                     "right: with a wrong clock this node judges block times wrongly.";
    const std::string peers_ahead = "This computer's clock is about 2 minute(s) ahead of its peers'. Set the system date, time and time zone "
                                    "right: with a wrong clock this node judges block times wrongly.";
    const auto block_ahead = [](int minutes) {
        return "The newest block is stamped about " + std::to_string(minutes) +
               " minute(s) after this computer's clock: either this clock is behind, or the block's producer has a clock running fast.";
    };
    struct Step {
        std::optional<int64_t> peer_offset; // five peers at this offset (none: no samples)
        int64_t block_ahead;                // block time minus the clock
        std::string warning;                // the warning in force afterwards
        std::string logged;                 // the line logged by this step ("" none)
    };
    const Step steps[] = {
        {std::nullopt, 60, "", ""},
        {std::nullopt, 61, block_ahead(2), "WARNING: " + block_ahead(2)},
        {std::nullopt, 119, block_ahead(2), ""},
        {std::nullopt, 0, "", "Clock warning cleared"},
        {60, 0, "", ""},
        {61, 0, peers_behind, "WARNING: " + peers_behind},
        {-61, 0, peers_ahead, "WARNING: " + peers_ahead},
        {-61, 121, peers_ahead + " " + block_ahead(3), "WARNING: " + peers_ahead + " " + block_ahead(3)},
        {std::nullopt, -3600, "", "Clock warning cleared"},
    };
    int peer = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.warning + "|" + std::to_string(step.block_ahead));
        ResetTimeData();
        if (step.peer_offset) {
            for (int i = 0; i < 5; ++i) AddTimeData(++peer, *step.peer_offset);
        }
        CBlockIndex tip;
        tip.nTime = uint32_t(NOW + step.block_ahead);
        const uint64_t mark = GetLogger().BufferedLineMark();
        UpdatePosClockWarning(&tip);
        const auto lines = LinesSince(mark);
        const size_t logged = CountContaining(lines, "WARNING: This computer") + CountContaining(lines, "WARNING: The newest block") +
                              CountContaining(lines, "Clock warning cleared");
        if (step.logged.empty()) {
            EXPECT_EQ(logged, 0u);
        } else {
            EXPECT_EQ(logged, 1u);
            EXPECT_EQ(CountContaining(lines, step.logged + "\n"), 1u);
        }
        const std::string warnings = GetWarnings(true).untranslated;
        if (step.warning.empty()) {
            EXPECT_EQ(warnings.find("minute(s)"), std::string::npos);
        } else {
            EXPECT_NE(warnings.find(step.warning), std::string::npos) << warnings;
        }
    }
}

TEST_F(TipWarningTest, TipLineAndTheWarningForAMuchHeavierInvalidChain)
{
    const GeneratedChain& gen = SharedGeneratedChain();
    StoreAll(gen.blocks, 1, 4);
    const uint64_t mark = GetLogger().BufferedLineMark();
    Activate();
    const auto lines = LinesSince(mark);
    for (int h = 1; h <= 3; ++h) {
        EXPECT_EQ(CountContaining(lines, "UpdateTip: new best=" + gen.blocks[size_t(h)].GetHash().ToString() + " height=" + std::to_string(h) +
                                             " version=0x20000000 log2_work="),
                  1u)
            << h;
    }

    // Out of initial download (a recent tip), headers past the tip: an
    // invalid chain more than six blocks' proof ahead raises the warning,
    // exactly six does not.
    ChainLock lock(g_chain_lock);
    CBlockIndex* tip = m_chainstate->m_chain.Tip();
    SetMockTime(tip->GetBlockTime() + 60);
    ASSERT_FALSE(m_chainstate->IsInitialBlockDownload());
    std::vector<CBlockIndex*> headers{tip};
    for (int i = 0; i < 7; ++i) {
        CBlockHeader header;
        header.nVersion = 0x20000000;
        header.hashPrevBlock = headers.back()->GetBlockHash();
        header.nTime = headers.back()->nTime + 600;
        header.nBits = tip->nBits;
        while (!CheckProofOfWork(header.GetHash(), header.nBits, Params().GetConsensus())) ++header.nNonce;
        headers.push_back(m_chainman->m_blockman.AddToBlockIndex(header));
    }
    const char* warning_text = "Warning: We do not appear to fully agree with our peers!";
    m_chainman->m_blockman.m_best_invalid = headers[7];
    m_chainstate->CheckForkWarningConditions();
    EXPECT_NE(GetWarnings(true).untranslated.find(warning_text), std::string::npos);
    m_chainman->m_blockman.m_best_invalid = headers[6];
    m_chainstate->CheckForkWarningConditions();
    EXPECT_EQ(GetWarnings(true).untranslated.find(warning_text), std::string::npos);
    m_chainman->m_blockman.m_best_invalid = nullptr;
}

TEST_F(ActivationTest, StopAtHeightRequestsShutdownOnceTheTipGetsThere)
{
    const GeneratedChain& gen = SharedGeneratedChain();
    g_args.ForceSetArg("-stopatheight", "5");
    StoreAll(gen.blocks, 1, 11);
    Activate();
    EXPECT_EQ(TipHeight(), 5);
    EXPECT_TRUE(ShutdownRequested());
    // The tip notification of height 5 went out before the stop.
    EXPECT_EQ(m_listener.Queued().back(), "T5/4");
    AbortShutdown();
    g_args.ForceSetArg("-stopatheight", "0");
    Activate();
    EXPECT_EQ(TipHeight(), 10);
}
