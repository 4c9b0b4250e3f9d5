// Anchored templates against the loopback parent daemon: a reachable
// daemon gives the new block its anchor and the signed block connects; a
// reorganised parent chain moves the anchor onto the new branch, never
// below the parent's; an unreachable daemon with nothing to reuse makes
// every template fail with the anchor error, after the leader's own errors.
#include <chain.h>
#include <chainparams.h>
#include <common/args.h>
#include <node/miner.h>
#include <pos/block_challenge.h>
#include <pos/next_height_seed.h>
#include <pos/payout.h>
#include <vrf.h>

#include <test/production/pos_node_fixture.h>
#include <test/util/http/loopback_http_server.h>

#include <univalue.h>

#include <gtest/gtest.h>

#include <span>
#include <string>

namespace {

const std::string ANCHOR_ERROR =
    "CreateNewBlock: unable to determine a parent chain anchor: either the mainchain daemon is unreachable (see -mainchainrpc* "
    "options) or no parent-chain block can follow the parent block's anchor (see debug.log)";

/** Parent block hashes of branch b (0 the first, 1 after a reorganisation). */
uint256 ParentHash(int32_t height, int branch)
{
    uint256 h;
    for (int i = 0; i < 4; ++i) h.begin()[i] = uint8_t(uint32_t(height) >> (8 * i));
    h.begin()[30] = uint8_t(branch);
    h.begin()[31] = 0x5a;
    return h;
}

class TemplateAnchorTest : public PosNodeTest
{
protected:
    LoopbackHttpServer m_daemon;
    int32_t m_tip{200};
    int m_branch{0};
    int32_t m_fork{0}; // heights at or above it are on m_branch

    PosNodeOptions NodeOptions() const override
    {
        PosNodeOptions options;
        options.chain.anchors = true;
        options.blocks = 0;
        options.coins = 0;
        return options;
    }

    void SetUp() override
    {
        PosNodeTest::SetUp();
        g_args.ForceSetArg("-mainchainrpchost", "127.0.0.1");
        g_args.ForceSetArg("-mainchainrpcport", std::to_string(m_daemon.Port()));
        g_args.ForceSetArg("-mainchainrpcuser", "alice");
        g_args.ForceSetArg("-mainchainrpcpassword", "s3cret");
        g_args.ForceSetArg("-anchorminconf", "3");
        m_daemon.SetMethod("getblockcount", [this](const UniValue&) { return UniValue(m_tip); });
        m_daemon.SetMethod("getblockhash", [this](const UniValue& p) -> UniValue {
            const int32_t h = p[0].getInt<int32_t>();
            if (h < 0 || h > m_tip) {
                UniValue err(UniValue::VOBJ);
                err.pushKV("code", -8);
                err.pushKV("message", "Block height out of range");
                throw err;
            }
            return UniValue(ParentHash(h, h >= m_fork ? m_branch : 0).GetHex());
        });
        m_daemon.SetMethod("getchaintips", [this](const UniValue&) {
            UniValue tips(UniValue::VARR);
            UniValue tip(UniValue::VOBJ);
            tip.pushKV("height", m_tip);
            tip.pushKV("branchlen", 0);
            tip.pushKV("status", "active");
            tips.push_back(tip);
            return tips;
        });
    }

    void TearDown() override
    {
        for (const char* name : {"-mainchainrpchost", "-mainchainrpcport", "-mainchainrpcuser", "-mainchainrpcpassword", "-anchorminconf"}) {
            g_args.LockSettings([&](util::Settings& s) { s.forced_values.erase(std::string(name).substr(1)); });
        }
        PosNodeTest::TearDown();
    }

    std::unique_ptr<node::BlockTemplate> Create(size_t& leader_out, bool with_proof = true)
    {
        PosTestChain& chain = m_node->Chain();
        leader_out = chain.ElectedLeader(chain.Tip());
        const PosStaker& staker = chain.Stakers()[leader_out];
        const uint256 seed = NextHeightSeed(chain.Tip());
        const std::vector<unsigned char> proof = VrfProve(staker.key, std::span<const unsigned char>(seed.begin(), seed.size()));
        node::BlockTemplateBuilder builder(m_node->Chainstate(), m_node->Pool(), Params());
        std::optional<std::vector<unsigned char>> given;
        if (with_proof) given = proof;
        return builder.CreateNewBlock(MakeP2PKHScript(staker.pubkey), std::chrono::seconds{0}, std::nullopt,
                                      std::vector<CScript>{MakeCoinbaseVrfScript(proof)}, staker.pubkey, given);
    }

    bool SignAndConnect(CBlock block, size_t leader)
    {
        m_node->BumpExtraNonce(block);
        m_node->Chain().Sign(block, m_node->Chain().Tip(), leader);
        return m_node->ProcessBlock(block);
    }
};

TEST_F(TemplateAnchorTest, ReachableDaemonGivesTheAnchorAndReorganisationMovesIt)
{
    size_t leader = 0;
    std::unique_ptr<node::BlockTemplate> tmpl = Create(leader);
    ASSERT_NE(tmpl, nullptr);
    EXPECT_EQ(tmpl->block.nAnchorHeight, 198u);
    EXPECT_EQ(tmpl->block.hashAnchorBlock, ParentHash(198, 0));
    ASSERT_TRUE(SignAndConnect(tmpl->block, leader));
    EXPECT_EQ(m_node->Tip()->m_anchor_height, 198u);

    // The parent chain grows and reorganises above 190: the new anchor is
    // the new branch's block three deep.
    m_tip = 205;
    m_fork = 190;
    m_branch = 1;
    tmpl = Create(leader);
    ASSERT_NE(tmpl, nullptr);
    EXPECT_EQ(tmpl->block.nAnchorHeight, 203u);
    EXPECT_EQ(tmpl->block.hashAnchorBlock, ParentHash(203, 1));
    ASSERT_TRUE(SignAndConnect(tmpl->block, leader));

    // The parent chain shrinks below the tip's anchor: the anchor never
    // goes back.
    m_tip = 201;
    tmpl = Create(leader);
    ASSERT_NE(tmpl, nullptr);
    EXPECT_GE(tmpl->block.nAnchorHeight, 203u);
}

TEST_F(TemplateAnchorTest, UnreachableDaemonFailsEveryTemplateAfterTheLeaderErrors)
{
    g_args.ForceSetArg("-mainchainrpcport", std::to_string(LoopbackHttpServer::UnusedPort()));
    size_t leader = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            (void)Create(leader);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), ANCHOR_ERROR);
        }
    }
    // The missing VRF proof is reported, not the anchor.
    try {
        (void)Create(leader, /*with_proof=*/false);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "CreateNewBlock: VRF sortition requires the proposer's VRF proof");
    }
    EXPECT_EQ(m_node->Height(), 0);
}

} // namespace
