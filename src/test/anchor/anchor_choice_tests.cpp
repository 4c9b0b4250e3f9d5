// Anchor choice for new blocks against the parent-daemon stand-in: depth,
// the contest rule with its window and keep height, never going backwards,
// and reuse of the previous anchor when the daemon cannot say.
#include <test/anchor/parent_daemon_fixture.h>

#include <anchor_choice.h>
#include <chainparamsbase.h>
#include <common/args.h>
#include <logging.h>

#include <gtest/gtest.h>

#include <string>

namespace {

/** The stand-in's parent chain: block i has hash HashAt(i); tips as given. */
uint256 HashAt(int32_t height)
{
    uint256 h;
    // The height goes in lowest byte first, so 1000 (0x3e8) begins with the bytes e8, 03, 00, 00.
    for (int i = 0; i < 4; ++i) h.begin()[i] = uint8_t(uint32_t(height) >> (8 * i));
    // A fixed last byte keeps the hash of height 0 from being all zero, the value that stands for
    // "no previous anchor" further down.
    h.begin()[31] = 0x77;
    return h;
}

// The handlers read tip and tips_json through the captured fixture when a request arrives, so a
// test changes the daemon's answer by assigning a field and needs no new handler.
class AnchorChoiceTest : public ParentDaemonTest
{
protected:
    int32_t tip = 1000;
    std::string tips_json = R"([{"height":1000,"branchlen":0,"status":"active"}])";

    void SetUp() override
    {
        ParentDaemonTest::SetUp();
        daemon.SetMethod("getblockcount", [this](const UniValue&) { return UniValue(tip); });
        daemon.SetMethod("getblockhash", [this](const UniValue& p) -> UniValue {
            const int32_t h = p[0].getInt<int32_t>();
            if (h < 0 || h > tip) throw ParseJson(R"({"code":-8,"message":"Block height out of range"})");
            return UniValue(HashAt(h).GetHex());
        });
        daemon.SetMethod("getchaintips", [this](const UniValue&) { return ParseJson(tips_json); });
    }

    // The height starts at -7, which no case expects, so a choice that leaves its output unset
    // shows as a wrong height. The pair is returned whether or not the choice succeeded.
    std::pair<int32_t, uint256> Choose(int32_t prev_height, const uint256& prev_hash, bool expect = true)
    {
        int32_t height = -7;
        uint256 hash;
        EXPECT_EQ(GetAnchorForNewBlock(prev_height, prev_hash, height, hash), expect);
        return {height, hash};
    }
};

// The tip counts as the first confirmation: depth 3 gives 1000 - 3 + 1 = 998 and depth 1 gives
// 1000. Zero and negative options act as 1. The previous anchor at height 0 lies below each
// target, so the rule against going backwards stays out of play.
TEST_F(AnchorChoiceTest, DepthComesFromMinConfAtLeastOne)
{
    const struct {
        const char* minconf;
        int32_t height;
    } cases[] = {{"3", 998}, {"1", 1000}, {"0", 1000}, {"-5", 1000}};
    for (const auto& c : cases) {
        g_args.ForceSetArg("-anchorminconf", c.minconf);
        const auto [height, hash] = Choose(0, HashAt(0));
        EXPECT_EQ(height, c.height) << c.minconf;
        EXPECT_EQ(hash, HashAt(c.height));
    }
}

TEST_F(AnchorChoiceTest, LiveForkBacksTheAnchorDown)
{
    // A fork tip at 999 with two blocks of its own leaves the active chain at 999 - 2 = 997.
    // Heights 998 and up are therefore disputed, and 997 is the last block both branches share.
    tips_json = R"([{"height":1000,"branchlen":0,"status":"active"},{"height":999,"branchlen":2,"status":"valid-fork"}])";
    // Previous anchor low enough: back down to the fork point 997.
    auto [height, hash] = Choose(900, HashAt(900));
    EXPECT_EQ(height, 997);
    // The newest log line is read, so this check must follow the choice before anything else logs.
    EXPECT_NE(GetLogger().BufferedLines().back().find("Anchor: parent chain height 1000 is contested; backing the new block's anchor down to the last uncontested height 997\n"),
              std::string::npos);
    // Previous anchor canonical at 998: the fork leaves below it, ignored.
    std::tie(height, hash) = Choose(998, HashAt(998));
    EXPECT_EQ(height, 1000);
    // The previous anchor no longer canonical: the fork counts again, and a
    // target below the previous anchor keeps it with the keeping line.
    uint256 orphaned = HashAt(998);
    orphaned.begin()[5] ^= 1;
    std::tie(height, hash) = Choose(998, orphaned);
    EXPECT_EQ(height, 998);
    // Keeping the anchor hands back the caller's own hash, not the daemon's current hash for
    // height 998.
    EXPECT_EQ(hash, orphaned);
    EXPECT_NE(GetLogger().BufferedLines().back().find("Anchor: keeping this block's parent anchor " + orphaned.GetHex() + " (height 998); the uncontested target 997 is not above it"),
              std::string::npos);

    // Off: no tips and no previous-hash query.
    g_args.ForceSetArg("-anchoravoidcontested", "0");
    const size_t tips_before = Calls("getchaintips"), hashes_before = Calls("getblockhash");
    std::tie(height, hash) = Choose(900, HashAt(900));
    EXPECT_EQ(height, 1000);
    EXPECT_EQ(Calls("getchaintips"), tips_before);
    EXPECT_EQ(Calls("getblockhash"), hashes_before + 1); // the target only
}

TEST_F(AnchorChoiceTest, UncontestedHeightFollowsTheWindowAndStatuses)
{
    // A fork counts when its tip is within the window below the asked height and it has blocks of
    // its own; the result is the lowest height minus branchlen. A tip at 990 is ten below 1000, so
    // window 2 skips it and window 10 gives 990 - 3 = 987. Missing or non-text statuses count, a
    // height given as text does not. In the last two rows the forks leave at 997 and 990: 990 wins
    // until keep height 995 drops it as too low.
    const struct {
        const char* tips;
        int32_t window;
        int32_t keep;
        int32_t expected;
    } cases[] = {
        {R"([])", 2, -1, 1000},
        {R"([{"height":990,"branchlen":3,"status":"valid-fork"}])", 2, -1, 1000},
        {R"([{"height":990,"branchlen":3,"status":"valid-fork"}])", 10, -1, 987},
        {R"([{"height":990,"branchlen":3,"status":"valid-fork"}])", -4, -1, 1000},
        {R"([{"height":999,"branchlen":2,"status":"invalid"}])", 2, -1, 1000},
        {R"([{"height":999,"branchlen":2,"status":"active"}])", 2, -1, 1000},
        {R"([{"height":999,"branchlen":0,"status":"valid-fork"}])", 2, -1, 1000},
        {R"([{"height":999,"branchlen":2}])", 2, -1, 997},
        {R"([{"height":999,"branchlen":2,"status":5}])", 2, -1, 997},
        {R"([{"height":"999","branchlen":2,"status":"headers-only"}])", 2, -1, 1000},
        {R"([{"height":999,"branchlen":2,"status":"x"},{"height":1000,"branchlen":10,"status":"x"}])", 2, -1, 990},
        {R"([{"height":999,"branchlen":2,"status":"x"},{"height":1000,"branchlen":10,"status":"x"}])", 2, 995, 997},
    };
    for (const auto& c : cases) {
        tips_json = c.tips;
        g_args.ForceSetArg("-anchorcontestwindow", std::to_string(c.window));
        int32_t height = -1;
        ASSERT_TRUE(GetMainchainUncontestedHeight(1000, height, c.keep)) << c.tips;
        EXPECT_EQ(height, c.expected) << c.tips << " window " << c.window << " keep " << c.keep;
    }
    // A reply that is no array is a failure, unlike the empty array above, which means that
    // nothing is contested.
    tips_json = R"({"not":"an array"})";
    int32_t height = -1;
    EXPECT_FALSE(GetMainchainUncontestedHeight(1000, height, -1));
}

TEST_F(AnchorChoiceTest, ATargetEqualToThePreviousHeightIsReadAgain)
{
    // Depth 11 puts the target at 1000 - 11 + 1 = 990, level with the previous anchor. Only a
    // target below the previous height keeps the old pair; at equal height the daemon's hash
    // replaces it.
    g_args.ForceSetArg("-anchorminconf", "11");
    uint256 older = HashAt(990);
    older.begin()[9] ^= 1; // the parent reorganised at 990 since
    const auto [height, hash] = Choose(990, older);
    EXPECT_EQ(height, 990);
    EXPECT_EQ(hash, HashAt(990));
}

TEST_F(AnchorChoiceTest, AnUnreachableDaemonReusesThePreviousAnchor)
{
    g_args.ForceSetArg("-mainchainrpcport", std::to_string(LoopbackHttpServer::UnusedPort()));
    EXPECT_FALSE(ProbeMainchainDaemon());
    const auto [height, hash] = Choose(500, HashAt(500));
    EXPECT_EQ(height, 500);
    EXPECT_EQ(hash, HashAt(500));
    EXPECT_NE(GetLogger().BufferedLines().back().find("WARNING: could not query mainchain daemon for a new anchor; reusing previous anchor " + HashAt(500).GetHex() + " (height 500)\n"),
              std::string::npos);
    // A null previous hash leaves nothing to fall back on, so here the choice itself fails.
    Choose(0, uint256(), /*expect=*/false);

    // The count answers but the target's hash does not: the same reuse.
    g_args.ForceSetArg("-mainchainrpcport", std::to_string(daemon.Port()));
    daemon.SetMethod("getblockhash", [](const UniValue&) -> UniValue { throw ParseJson(R"({"code":-1})"); });
    // Without the contest rule no tips are asked for, so the failing call is the one for the
    // target's hash.
    g_args.ForceSetArg("-anchoravoidcontested", "0");
    EXPECT_EQ(Choose(500, HashAt(500)).first, 500);
    EXPECT_NE(GetLogger().BufferedLines().back().find("WARNING: could not query mainchain daemon"), std::string::npos);
}

} // namespace
