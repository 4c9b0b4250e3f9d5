// The escaping-stall time gap against the parent-daemon stand-in: the gap
// threshold, when the test does not apply, unverifiable answers, the
// median-time cache, the note of unverified escapes, and the stand-in
// parent chain's own median times (those the functional tests escape on).
#include <test/anchor/parent_daemon_fixture.h>
#include <test/util/http/fake_parent_chain.h>

#include <anchor.h>
#include <anchor_escape.h>
#include <chainparams_globals.h>
#include <chainparamsbase.h>
#include <common/args.h>
#include <logging.h>
#include <util/time.h>

#include <gtest/gtest.h>

namespace {

uint256 Block(uint8_t tag)
{
    uint256 h;
    // The tag in byte 0 tells blocks apart, and the fixed last byte keeps the hash from being
    // null, which the gap test treats as "does not apply".
    h.begin()[0] = tag;
    h.begin()[31] = 0x33;
    return h;
}

class EscapeGapTest : public ParentDaemonTest
{
protected:
    // Median times by display hex. A block without an entry gets a header that lacks "mediantime",
    // not an error.
    std::map<std::string, int64_t> mtp;
    // Read while the fixture is constructed, before SetUp overwrites the global, so TearDown can
    // put the old height back.
    int saved_height = g_pos_escape_stall_mtp_height;

    void SetUp() override
    {
        ParentDaemonTest::SetUp();
        g_pos_escape_stall_mtp_gap = 600;
        g_pos_escape_stall_mtp_height = 10;
        // The cache outlives a single test, and the tests reuse tags with different times. A
        // leftover entry would answer in place of this test's daemon.
        ClearCache();
        daemon.SetMethod("getblockheader", [this](const UniValue& p) -> UniValue {
            auto it = mtp.find(p[0].get_str());
            UniValue header(UniValue::VOBJ);
            if (it != mtp.end()) header.pushKV("mediantime", it->second);
            return header;
        });
    }
    void TearDown() override
    {
        ClearCache();
        g_pos_escape_stall_mtp_gap = DEFAULT_POS_ESCAPE_STALL_MTP_GAP;
        g_pos_escape_stall_mtp_height = saved_height;
        ParentDaemonTest::TearDown();
        SetMockTime(0);
    }
    static void ClearCache()
    {
        // g_mtp_cache is shared state under this mutex, so it is not touched without the lock
        // here.
        std::lock_guard lock(g_anchor_state_mutex);
        g_mtp_cache.clear();
    }
    void Mtp(uint8_t tag, int64_t time) { mtp[Block(tag).GetHex()] = time; }
};

TEST_F(EscapeGapTest, GapBelowTheThresholdIsTooSoon)
{
    Mtp(1, 1000);
    Mtp(2, 1599);
    Mtp(3, 1600);
    Mtp(4, 900);
    // The gap is the next anchor's median minus the parent's. 1599 - 1000 = 599 is too soon (1),
    // and exactly 600 passes (0). A median that goes back, 900 - 1000, is too soon as well. Tag 9
    // has no time, and on either side it makes the answer unverifiable (2).
    const struct {
        uint8_t parent, next;
        int32_t answer;
    } cases[] = {{1, 2, 1}, {1, 3, 0}, {1, 4, 1}, {1, 9, 2}, {9, 1, 2}};
    for (const auto& c : cases) EXPECT_EQ(AnchorMtpGapBelowEscapeThreshold(Block(c.parent), Block(c.next), 10, true), c.answer) << int(c.parent) << "->" << int(c.next);
}

TEST_F(EscapeGapTest, OutsideItsRangeTheTestAsksNothing)
{
    Mtp(1, 1000);
    // One second apart would be too soon if the test applied, so each 0 below shows that it was
    // skipped. A gap or an activation height of 0 turns it off, and so does a null hash on either
    // side.
    Mtp(2, 1001);
    EXPECT_EQ(AnchorMtpGapBelowEscapeThreshold(Block(1), Block(2), 9, true), 0); // below activation
    g_pos_escape_stall_mtp_gap = 0;
    EXPECT_EQ(AnchorMtpGapBelowEscapeThreshold(Block(1), Block(2), 10, true), 0);
    g_pos_escape_stall_mtp_gap = 600;
    g_pos_escape_stall_mtp_height = 0;
    EXPECT_EQ(AnchorMtpGapBelowEscapeThreshold(Block(1), Block(2), 10, true), 0);
    g_pos_escape_stall_mtp_height = 10;
    EXPECT_EQ(AnchorMtpGapBelowEscapeThreshold(uint256(), Block(2), 10, true), 0);
    EXPECT_EQ(AnchorMtpGapBelowEscapeThreshold(Block(1), uint256(), 10, true), 0);
    EXPECT_TRUE(daemon.Requests().empty());
}

TEST_F(EscapeGapTest, MedianTimesAreCachedAndTheCacheRestartsWhenFull)
{
    Mtp(1, 1000);
    int64_t t = 0;
    EXPECT_EQ(GetMainchainMedianTime(Block(1), t), 0);
    EXPECT_EQ(t, 1000);
    EXPECT_EQ(GetMainchainMedianTime(Block(1), t), 0);
    // One request for two calls: the second came from the cache. The two failed lookups of block 5
    // below each cost a request, which makes three.
    EXPECT_EQ(daemon.Requests().size(), 1u);
    EXPECT_EQ(GetMainchainMedianTime(Block(5), t), 1); // no "mediantime": nothing cached
    EXPECT_EQ(GetMainchainMedianTime(Block(5), t), 1);
    EXPECT_EQ(daemon.Requests().size(), 3u);

    {
        std::lock_guard lock(g_anchor_state_mutex);
        for (uint32_t i = 0; g_mtp_cache.size() < MTP_CACHE_MAX; ++i) {
            uint256 h;
            // Filler keys use bytes 4 to 7 and leave byte 31 at zero, so they cannot equal a hash
            // made by Block.
            for (int k = 0; k < 4; ++k) h.begin()[k + 4] = uint8_t(i >> (8 * k));
            g_mtp_cache.emplace(h, 1);
        }
    }
    Mtp(2, 7);
    EXPECT_EQ(GetMainchainMedianTime(Block(2), t), 0);
    // Storing into a full cache empties it first, which leaves just the new entry.
    EXPECT_EQ(g_mtp_cache.size(), 1u);

    g_args.ForceSetArg("-mainchainrpcport", std::to_string(LoopbackHttpServer::UnusedPort()));
    EXPECT_EQ(GetMainchainMedianTime(Block(3), t), 4);
    // Block 2 is still cached, but block 3 needs the unreachable daemon, and one missing time is
    // enough for "unverifiable".
    EXPECT_EQ(AnchorMtpGapBelowEscapeThreshold(Block(2), Block(3), 10, true), 2);
}

TEST_F(EscapeGapTest, WithoutTheParentWatchEscapesAreNotedOnlyWhenAsked)
{
    // The counter is not reset between tests, so the checks compare against its value at the
    // start.
    const UnverifiedEscapingStalls before = GetUnverifiedEscapingStalls();
    g_args.ForceSetArg("-validateanchor", "0");
    SetMockTime(1800000000);
    // With the parent watch off the gap passes unchecked. The warn flag decides whether that pass
    // is counted and logged.
    EXPECT_EQ(AnchorMtpGapBelowEscapeThreshold(Block(1), Block(2), 12, /*warn=*/false), 0);
    EXPECT_EQ(GetUnverifiedEscapingStalls().count, before.count);
    EXPECT_EQ(AnchorMtpGapBelowEscapeThreshold(Block(1), Block(2), 12, /*warn=*/true), 0);
    EXPECT_EQ(AnchorMtpGapBelowEscapeThreshold(Block(1), Block(2), 13, /*warn=*/true), 0);
    const UnverifiedEscapingStalls after = GetUnverifiedEscapingStalls();
    EXPECT_EQ(after.count, before.count + 2);
    EXPECT_EQ(after.last_height, 13);
    EXPECT_EQ(after.last_time, 1800000000);
    EXPECT_NE(GetLogger().BufferedLines().back().find("WARNING: accepted sub-quorum (escaping-stall) block at height 13 without checking the parent-chain evidence"), std::string::npos);
    EXPECT_TRUE(daemon.Requests().empty());
}

TEST_F(EscapeGapTest, TheStandInParentChainsMedianTimeFollowsItsBlockTimes)
{
    // Block h stamped 1000 + 100 h; block 5 out of order. The median of a
    // block's and its ten ancestors' times, fewer near the first block.
    FakeParentChain chain(0);
    for (int32_t h = 0; h <= 14; ++h) {
        // The clock is set before the block is added, because Extend stamps the block with the
        // clock's current time.
        chain.SetClock(h == 5 ? 5000 : 1000 + 100 * h);
        chain.Extend();
    }
    chain.Install(daemon);
    const struct {
        int32_t height;
        // The median is the element at index count / 2 of the sorted times. Block 5 has six times,
        // 1000 to 1400 and 5000, so index 3 gives 1300. Block 11 looks at blocks 1 to 11, where
        // index 5 is 1700, since 1500 is missing.
        int64_t median;
    } cases[] = {{0, 1000}, {1, 1100}, {3, 1200}, {5, 1300}, {6, 1300}, {10, 1600}, {11, 1700}, {14, 2000}};
    for (const auto& c : cases) {
        int64_t t = 0;
        EXPECT_EQ(chain.MedianTime(chain.At(c.height)), c.median) << c.height;
        EXPECT_EQ(GetMainchainMedianTime(chain.At(c.height), t), 0) << c.height;
        EXPECT_EQ(t, c.median) << c.height;
    }
    const UniValue header = chain.HeaderReply(chain.At(5).GetHex());
    // The header carries the block's own stamp, which may be far from its median of 1300.
    EXPECT_EQ(header["time"].getInt<int64_t>(), 5000);

    // The escape opens once the median has moved by the gap: 600 s from
    // block 3's median (1200) is first reached at block 12 (1800).
    g_pos_escape_stall_mtp_gap = 600;
    // Block 11's median is 1700, only 500 above 1200.
    EXPECT_EQ(AnchorMtpGapBelowEscapeThreshold(chain.At(3), chain.At(11), 10, true), 1);
    EXPECT_EQ(AnchorMtpGapBelowEscapeThreshold(chain.At(3), chain.At(12), 10, true), 0);

    // A test moves the clock: following the wall clock, then set, then advanced.
    chain.SetClock(0);
    // Zero returns the clock to wall time. The one second of slack covers a tick between the two
    // readings.
    EXPECT_GE(chain.Clock(), GetTimeSeconds() - 1);
    chain.SetClock(7000);
    chain.AdvanceClock(50);
    EXPECT_EQ(chain.Clock(), 7050);
    chain.Extend();
    EXPECT_EQ(chain.HeaderReply(chain.At(15).GetHex())["time"].getInt<int64_t>(), 7050);
}

} // namespace
