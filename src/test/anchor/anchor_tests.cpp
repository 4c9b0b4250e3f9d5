// Anchor verdicts against the parent-daemon stand-in: reading header
// replies, the canonical and bad caches, believing "no such block" only from
// a caught-up daemon, the pending and progress windows on a mock clock,
// batched prefetch and the cache trims.
#include <test/anchor/parent_daemon_fixture.h>

#include <anchor.h>
#include <chainparamsbase.h>
#include <common/args.h>
#include <logging.h>
#include <mainchainrpc.h>
#include <util/time.h>

#include <gtest/gtest.h>

#include <string>

namespace {

uint256 HashOf(uint32_t n)
{
    // The number goes in lowest byte first, and the fixed last byte keeps HashOf(0) from being the
    // null hash.
    uint256 h;
    for (int i = 0; i < 4; ++i) h.begin()[i] = uint8_t(n >> (8 * i));
    h.begin()[31] = 0xa0;
    return h;
}

class AnchorTest : public ParentDaemonTest
{
protected:
    /** What the stand-in says of each block hash (display hex): the
     *  getblockheader "result" or, when absent, error -5. */
    std::map<std::string, UniValue> headers;
    // By default the daemon is caught up at height 1000, so its "not found" is believed for
    // anchors up to that height. A test may assign another value, which the handler returns from
    // the next request on.
    UniValue chain_info = ParseJson(R"({"initialblockdownload":false,"blocks":1000})");

    void SetUp() override
    {
        ParentDaemonTest::SetUp();
        // The clock is frozen, so the pending and progress windows move only when a test sets a
        // new time.
        SetMockTime(1700000000);
        Reset();
        daemon.SetMethod("getblockheader", [this](const UniValue& params) -> UniValue {
            auto it = headers.find(params[0].get_str());
            if (it == headers.end()) throw ParseJson(R"({"code":-5,"message":"Block not found"})");
            return it->second;
        });
        daemon.SetMethod("getblockchaininfo", [this](const UniValue&) { return chain_info; });
    }
    void TearDown() override
    {
        Reset();
        SetMockTime(0);
        ParentDaemonTest::TearDown();
    }
    static void Reset()
    {
        // Verdicts, pending entries and the progress snapshot are global and share one mutex. They
        // are cleared together because a snapshot left by another test would still look fresh at
        // the same mock time and hide this test's chain_info.
        std::lock_guard lock(g_anchor_state_mutex);
        ClearAnchorVerdicts();
        ClearPendingAnchorVerdicts();
        g_parent_progress = {};
    }
    void Header(uint32_t n, const std::string& json) { headers[HashOf(n).GetHex()] = ParseJson(json); }
};

TEST(AnchorHeaderReply, EachShapeGivesItsVerdict)
{
    // The caller expects height 100 in each row. Confirmations must be a plain integer above zero,
    // or the anchor is stale; the height must be the plain integer 100, so 1e2 and 100.0 are
    // mismatches although they are equal in value. Only the integer error code -5 means "not
    // found". Other errors and replies without a usable result count as no answer, so that a
    // confused daemon cannot condemn an anchor.
    const struct {
        const char* reply;
        AnchorVerdict verdict;
    } cases[] = {
        {R"({"result":{"confirmations":3,"height":100},"error":null})", ANCHOR_OK},
        {R"({"result":{"confirmations":0,"height":100},"error":null})", ANCHOR_STALE},
        {R"({"result":{"confirmations":-1,"height":100},"error":null})", ANCHOR_STALE},
        {R"({"result":{"height":100},"error":null})", ANCHOR_STALE},
        {R"({"result":{"confirmations":"3","height":100},"error":null})", ANCHOR_STALE},
        {R"({"result":{"confirmations":1},"error":null})", ANCHOR_HEIGHT_MISMATCH},
        {R"({"result":{"confirmations":1,"height":101},"error":null})", ANCHOR_HEIGHT_MISMATCH},
        {R"({"result":{"confirmations":1,"height":1e400},"error":null})", ANCHOR_HEIGHT_MISMATCH},
        {R"({"result":{"confirmations":1,"height":1e2},"error":null})", ANCHOR_HEIGHT_MISMATCH}, // no plain integer
        {R"({"result":{"confirmations":1,"height":100.0},"error":null})", ANCHOR_HEIGHT_MISMATCH},
        {R"({"result":{"confirmations":1.5,"height":100},"error":null})", ANCHOR_STALE},
        {R"({"result":{"confirmations":1e30,"height":100},"error":null})", ANCHOR_STALE},
        {R"({"result":null,"error":{"code":-5.0}})", ANCHOR_NO_CONNECTION},
        {R"({"result":null,"error":{"code":-5}})", ANCHOR_NOT_FOUND},
        {R"({"result":null,"error":{"code":-8}})", ANCHOR_NO_CONNECTION},
        {R"({"result":null,"error":{"code":"-5"}})", ANCHOR_NO_CONNECTION},
        {R"({"result":null,"error":"boom"})", ANCHOR_NO_CONNECTION},
        {R"({"result":[1],"error":null})", ANCHOR_NO_CONNECTION},
        {R"({"id":1})", ANCHOR_NO_CONNECTION},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseAnchorHeaderReply(ParseJson(c.reply), 100), c.verdict) << c.reply;
    EXPECT_STREQ(AnchorVerdictText(ANCHOR_HEIGHT_MISMATCH), "height_mismatch");
}

TEST(AnchorRefOrder, HeightUnsignedThenHashBytes)
{
    uint256 low, high;
    low.begin()[0] = 1;
    high.begin()[31] = 1; // numerically larger, bytewise smaller at byte 0
    // At equal height the bytes decide from index 0 up: 0 in high against 1 in low.
    EXPECT_TRUE((AnchorRef{5, high} < AnchorRef{5, low}));
    // The height is compared first. By hash alone the order would be the other way round.
    EXPECT_TRUE((AnchorRef{5, low} < AnchorRef{6, high}));
    EXPECT_TRUE((AnchorRef{0x7fffffff, low} < AnchorRef{-1, low})); // -1 is the greatest height
}

TEST_F(AnchorTest, SettledVerdictsComeFromTheCaches)
{
    Header(1, R"({"confirmations":5,"height":100})");
    Header(2, R"({"confirmations":5,"height":99})");
    EXPECT_EQ(CheckMainchainAnchor(100, HashOf(1)), ANCHOR_OK);
    EXPECT_EQ(CheckMainchainAnchor(100, HashOf(2)), ANCHOR_HEIGHT_MISMATCH);
    // Taken after both anchors were fetched once, so any later request would show in the count.
    const size_t calls = daemon.Requests().size();
    EXPECT_EQ(CheckMainchainAnchor(100, HashOf(1)), ANCHOR_OK);
    EXPECT_EQ(CheckMainchainAnchor(100, HashOf(2)), ANCHOR_STALE); // the bad cache keeps no kind
    EXPECT_EQ(daemon.Requests().size(), calls);
}

TEST_F(AnchorTest, UnknownBlockNeedsACaughtUpDaemon)
{
    // In initial download: no answer, nothing pending.
    chain_info = ParseJson(R"({"initialblockdownload":true,"blocks":1000})");
    EXPECT_EQ(CheckMainchainAnchor(500, HashOf(7)), ANCHOR_NO_CONNECTION);
    EXPECT_TRUE(g_anchor_pending.empty());

    // The progress snapshot answers for ten seconds without a call.
    chain_info = ParseJson(R"({"initialblockdownload":false,"blocks":1000})");
    SetMockTime(1700000009);
    // The header is asked for again, yet the snapshot taken nine seconds earlier still says
    // "initial download", and the verdict stays open.
    EXPECT_EQ(CheckMainchainAnchor(500, HashOf(7)), ANCHOR_NO_CONNECTION);
    EXPECT_EQ(Calls("getblockchaininfo"), 1u);

    // At ten seconds the snapshot has expired. The fresh one shows a caught-up daemon at 1000,
    // above the asked height 500, so "not found" is now accepted and becomes pending.
    SetMockTime(1700000010);
    EXPECT_EQ(CheckMainchainAnchor(500, HashOf(7)), ANCHOR_NOT_FOUND);
    EXPECT_EQ(Calls("getblockchaininfo"), 2u);
    // Pending for 59 seconds: no daemon call at all.
    const size_t calls = daemon.Requests().size();
    SetMockTime(1700000010 + 59);
    EXPECT_EQ(CheckMainchainAnchor(500, HashOf(7)), ANCHOR_NOT_FOUND);
    EXPECT_EQ(daemon.Requests().size(), calls);
    // The pending entry ends at exactly 60 seconds, after which the daemon is asked again even
    // though the verdict comes out the same.
    SetMockTime(1700000010 + 60);
    EXPECT_EQ(CheckMainchainAnchor(500, HashOf(7)), ANCHOR_NOT_FOUND);
    EXPECT_GT(daemon.Requests().size(), calls);

    // Above the daemon's height: it may simply not have the block yet.
    SetMockTime(1700001000);
    EXPECT_EQ(CheckMainchainAnchor(1001, HashOf(8)), ANCHOR_NO_CONNECTION);
}

TEST_F(AnchorTest, FailuresAreNeverCached)
{
    // This responder takes over whole exchanges in place of the method handlers. A 403 is an
    // answer that carries no verdict; the unused port below gives no answer at all. The two are
    // logged differently but return the same verdict.
    daemon.SetResponder([](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Response{403, "{}"}; });
    EXPECT_EQ(CheckMainchainAnchor(1, HashOf(1)), ANCHOR_NO_CONNECTION);
    EXPECT_NE(GetLogger().BufferedLines().back().find("WARNING: error checking anchor " + HashOf(1).GetHex() + " against mainchain daemon: server returned HTTP error 403"),
              std::string::npos);
    g_args.ForceSetArg("-mainchainrpcport", std::to_string(LoopbackHttpServer::UnusedPort()));
    EXPECT_EQ(CheckMainchainAnchor(1, HashOf(1)), ANCHOR_NO_CONNECTION);
    EXPECT_NE(GetLogger().BufferedLines().back().find("WARNING: lost connection to mainchain daemon while checking anchor"), std::string::npos);
    // With nothing stored, the next check of the same anchor asks again and can succeed once the
    // daemon is back.
    EXPECT_TRUE(g_anchor_ok_cache.empty() && g_anchor_bad_cache.empty() && g_anchor_pending.empty());
}

TEST_F(AnchorTest, FullCanonicalCacheWarnsOnce)
{
    {
        std::lock_guard lock(g_anchor_state_mutex);
        auto hint = g_anchor_ok_cache.end();
        // The keys come in ascending order, so inserting at the hint avoids a tree search for each
        // of the million entries.
        for (uint32_t i = 0; i < ANCHOR_OK_CACHE_MAX; ++i) hint = g_anchor_ok_cache.emplace_hint(hint, AnchorRef{int32_t(i), uint256()});
    }
    // These heights lie above the filler's, so neither anchor can be found in the cache
    // beforehand.
    Header(1, R"({"confirmations":5,"height":2000000})");
    Header(2, R"({"confirmations":5,"height":2000001})");
    EXPECT_EQ(CheckMainchainAnchor(2000000, HashOf(1)), ANCHOR_OK);
    // The verdict is still returned; a full cache costs later requests, not correct answers.
    EXPECT_EQ(g_anchor_ok_cache.size(), ANCHOR_OK_CACHE_MAX);
    const auto warned = GetLogger().BufferedLines();
    EXPECT_NE(warned.back().find("WARNING: the canonical-anchor cache reached its 1048576-entry ceiling"), std::string::npos);
    EXPECT_EQ(CheckMainchainAnchor(2000001, HashOf(2)), ANCHOR_OK);
    EXPECT_EQ(GetLogger().BufferedLines().back(), warned.back());
}

TEST_F(AnchorTest, PrefetchBatchesInChunksOf256)
{
    std::vector<AnchorRef> anchors;
    for (uint32_t i = 0; i < 600; ++i) {
        // Each header names the same height as its anchor, so the whole set settles as canonical.
        Header(i, R"({"confirmations":2,"height":)" + std::to_string(i) + "}");
        anchors.push_back({int32_t(i), HashOf(i)});
    }
    // A single anchor gains nothing from a batch and is left to the ordinary check.
    PrefetchAnchorVerdicts({anchors[0]});
    EXPECT_TRUE(daemon.Requests().empty());

    PrefetchAnchorVerdicts(anchors);
    // 600 anchors make chunks of 256, 256 and 88.
    EXPECT_EQ(daemon.Requests().size(), 3u);
    EXPECT_EQ(g_anchor_ok_cache.size(), 600u);
    EXPECT_NE(GetLogger().BufferedLines().back().find("Anchor watcher: fetched 600 anchor verdicts in 3 request(s)\n"), std::string::npos);
    // Everything settled: nothing more is asked.
    PrefetchAnchorVerdicts(anchors);
    EXPECT_EQ(daemon.Requests().size(), 3u);
}

TEST_F(AnchorTest, FailedPrefetchChunkFallsBackAndKeepsEarlierVerdicts)
{
    std::vector<AnchorRef> anchors;
    for (uint32_t i = 0; i < 600; ++i) {
        Header(i, R"({"confirmations":2,"height":)" + std::to_string(i) + "}");
        anchors.push_back({int32_t(i), HashOf(i)});
    }
    int exchanges = 0;
    daemon.SetResponder([&](const LoopbackHttpServer::Request& r) {
        // The second chunk gets an empty array where 256 replies are due, which fails the batch's
        // count check.
        if (++exchanges == 2) return LoopbackHttpServer::Response{200, "[]"};
        UniValue batch = ParseJson(r.body), replies(UniValue::VARR);
        for (size_t i = 0; i < batch.size(); ++i) {
            UniValue reply(UniValue::VOBJ);
            reply.pushKV("result", headers.at(batch[i]["params"][0].get_str()));
            reply.pushKV("error", UniValue());
            // The id is echoed because replies are matched to their requests by id.
            reply.pushKV("id", batch[i]["id"]);
            replies.push_back(reply);
        }
        return LoopbackHttpServer::Response{200, replies.write()};
    });
    PrefetchAnchorVerdicts(anchors);
    // The third chunk is not sent after the failure. The first chunk's 256 verdicts stay, and the
    // other anchors are left unsettled.
    EXPECT_EQ(exchanges, 2);
    EXPECT_EQ(g_anchor_ok_cache.size(), 256u);
    EXPECT_NE(GetLogger().BufferedLines().back().find("WARNING: batched anchor check failed after 256 of 600 ("), std::string::npos);
}

TEST_F(AnchorTest, DropAboveKeepsTheForkHeight)
{
    CacheAnchorVerdict(100, HashOf(1), ANCHOR_OK);
    CacheAnchorVerdict(101, HashOf(2), ANCHOR_OK);
    CacheAnchorVerdict(101, HashOf(3), ANCHOR_STALE);
    CacheAnchorVerdict(-1, HashOf(4), ANCHOR_HEIGHT_MISMATCH); // the greatest unsigned height
    CacheAnchorVerdict(102, HashOf(5), ANCHOR_NOT_FOUND);      // never stored
    {
        // The caller holds the mutex around DropAnchorVerdictsAbove. The block ends before
        // CheckMainchainAnchor, which runs without the lock held here.
        std::lock_guard lock(g_anchor_state_mutex);
        EXPECT_EQ(g_anchor_ok_cache.size() + g_anchor_bad_cache.size(), 4u);
        // Entries at 101 go from both caches, and so does height -1, which is 0xffffffff when
        // compared unsigned. The entry at 100 itself stays.
        DropAnchorVerdictsAbove(100);
        EXPECT_EQ(g_anchor_ok_cache.size(), 1u);
        EXPECT_TRUE(g_anchor_bad_cache.empty());
        DropAnchorVerdictsAbove(-1); // nothing lies above the greatest height
        EXPECT_EQ(g_anchor_ok_cache.size(), 1u);
    }
    // An answer without a request shows that the surviving entry is still usable.
    EXPECT_EQ(CheckMainchainAnchor(100, HashOf(1)), ANCHOR_OK);
    EXPECT_TRUE(daemon.Requests().empty());
}

} // namespace
