// getanchorstatus and getmainchainrpcstats on an anchored stake chain, with
// the parent daemon played by a loopback stand-in: the verdict words, the
// call counts, and a daemon that is down or answers badly never failing the
// command.
#include <test/rpc/pos_rpc_fixture.h>

#include <anchor.h>
#include <anchor_escape.h>
#include <anchor_flags.h>
#include <anchor_reconcile.h>
#include <anchor_watch.h>
#include <logging.h>
#include <mainchainrpc.h>
#include <test/primitives/robustness.h>
#include <test/util/http/loopback_http_server.h>

#include <atomic>

namespace {

// Puts a real node on an anchored chain and points its parent-chain RPC settings at an HTTP server
// running inside the test process. A test picks the server's answer through the atomic fields, or
// replaces the whole HTTP reply with a responder, then checks the verdict word that
// getanchorstatus returns. Verdicts, pending verdicts and the reconcile status are process-wide,
// so they are cleared around each test and again wherever a fresh parent call is wanted. The
// server settings have to be in place before the node starts.
class AnchorStatusRpcTest : public PosRpcNodeTest
{
protected:
    // Constructed with the fixture, so Port() is already usable when BeforeNode writes it into the
    // node's arguments.
    LoopbackHttpServer m_daemon;
    /** What the stand-in answers to getblockheader: confirmations and height;
     *  an error code instead when set. */
    std::atomic<int64_t> m_confirmations{1};
    // Added to the tip's own anchor height in the reply; zero means parent and node agree.
    std::atomic<int64_t> m_height_offset{0};
    // Atomic like its neighbours because the handler reads it while the test's thread waits inside
    // the RPC call.
    std::atomic<int> m_error{0};
    /** Set when a parent call arrived while another thread held g_chain_lock. */
    std::atomic<bool> m_called_under_chain_lock{false};
    // The global flag as it stood before the test, put back in TearDown so that a test's choice
    // does not leak into the next one.
    bool m_validate_before{true};

    PosNodeOptions NodeOptions() const override
    {
        PosNodeOptions options = PosRpcNodeTest::NodeOptions();
        options.chain.anchors = true;
        return options;
    }
    void BeforeNode() override
    {
        m_setup->SetArg("-mainchainrpchost", "127.0.0.1");
        m_setup->SetArg("-mainchainrpcport", std::to_string(m_daemon.Port()));
        m_setup->SetArg("-mainchainrpcuser", "alice");
        m_setup->SetArg("-mainchainrpcpassword", "s3cret-parent-password");
        // The probe is held until the handler returns, and TipAnchorHeight() takes g_chain_lock
        // again on the same thread, so this relies on the lock being recursive.
        m_daemon.SetMethod("getblockheader", [this](const UniValue&) -> UniValue {
            // The caller waits for this answer; it must not hold the chain lock meanwhile.
            std::unique_lock probe(g_chain_lock, std::try_to_lock);
            // Nothing resets the flag within a test, so one check at the end covers all earlier
            // calls.
            if (!probe.owns_lock()) m_called_under_chain_lock = true;
            // Comes after the lock probe so that a call answered with an error is checked for the
            // lock as well.
            if (m_error != 0) throw MakeRPCError(m_error, "refused");
            UniValue r(UniValue::VOBJ);
            r.pushKV("confirmations", m_confirmations.load());
            // Follows the current tip instead of a fixed number: with an anchor height of 100 and
            // an offset of 1 the reply says 101.
            r.pushKV("height", int64_t{TipAnchorHeight()} + m_height_offset.load());
            return r;
        });
        m_daemon.SetMethod("getblockchaininfo", [](const UniValue&) -> UniValue {
            UniValue r(UniValue::VOBJ);
            r.pushKV("blocks", 1000000);
            r.pushKV("initialblockdownload", false);
            return r;
        });
    }
    // The clearing runs after the base class has started the node, so verdicts left by an earlier
    // test or by startup are gone when the test body begins.
    void SetUp() override
    {
        PosRpcNodeTest::SetUp();
        m_validate_before = g_validate_anchor.load();
        ClearAnchorVerdicts();
        ClearPendingAnchorVerdicts();
        ResetReconcileStatusForTesting();
    }
    void TearDown() override
    {
        g_validate_anchor = m_validate_before;
        g_anchor_unvalidated_by_prompt = false;
        ClearAnchorVerdicts();
        ClearPendingAnchorVerdicts();
        ResetReconcileStatusForTesting();
        PosRpcNodeTest::TearDown();
    }
    // Takes the lock itself and returns a copy, so callers need not hold g_chain_lock.
    uint32_t TipAnchorHeight()
    {
        ChainLock lock(g_chain_lock);
        return m_node->Chainman().ActiveTip()->m_anchor_height;
    }
    // Dropping both sets of verdicts first makes the command ask the daemon again; otherwise a
    // changed reply could be hidden by the verdict of the previous call.
    std::string Status()
    {
        ClearAnchorVerdicts();
        ClearPendingAnchorVerdicts();
        return CallOk("getanchorstatus")["anchorstatus"].get_str();
    }
};

TEST_F(AnchorStatusRpcTest, ReportsTheTipAnchorAndStateInOrder)
{
    g_validate_anchor = false;
    const UniValue r = CallOk("getanchorstatus");
    // Compares the keys as an ordered list, so adding, removing or moving a field fails here.
    EXPECT_EQ(KeysOf(r), (std::vector<std::string>{"validateanchor", "tipheight", "anchorheight", "anchorhash", "anchorstatus",
                                                   "lastposfinalreject", "unvalidatedbyprompt", "parentbackonline",
                                                   "parentwatchtouches", "unverifiedescapingstalls",
                                                   "lastunverifiedescapingstall", "recoveryset", "reconcile"}));
    EXPECT_FALSE(r["validateanchor"].get_bool());
    EXPECT_EQ(r["anchorstatus"].get_str(), "not_validated");
    {
        // Scoped so that the chain lock is released before the next command runs.
        ChainLock lock(g_chain_lock);
        const CBlockIndex* tip = m_node->Chainman().ActiveTip();
        EXPECT_EQ(r["tipheight"].getInt<int>(), tip->nHeight);
        EXPECT_EQ(r["anchorheight"].getInt<int64_t>(), int64_t{tip->m_anchor_height});
        EXPECT_EQ(r["anchorhash"].get_str(), tip->m_anchor_hash.GetHex());
        // Without this, two null hashes would satisfy the comparison above.
        EXPECT_FALSE(tip->m_anchor_hash.IsNull());
    }
    EXPECT_TRUE(r["recoveryset"].isArray());
    // Nothing published yet: inactive, without the rival keys.
    EXPECT_EQ(r["reconcile"].write(), "{\"enabled\":" + std::string(g_reconcile_options.enabled ? "true" : "false") + ",\"state\":\"inactive\"}");
    EXPECT_TRUE(m_daemon.Requests().empty()) << "no parent call while validation is off";

    uint256 rival;
    rival.begin()[0] = 0x42;
    SetReconcileStatus("tracking", 17, rival, 42);
    const UniValue tracked = CallOk("getanchorstatus")["reconcile"];
    EXPECT_EQ(KeysOf(tracked), (std::vector<std::string>{"enabled", "state", "rival_cert_height", "rival_cert_hash", "patience_remaining"}));
    EXPECT_EQ(tracked["state"].get_str(), "tracking");
    EXPECT_EQ(tracked["rival_cert_height"].getInt<int>(), 17);
    EXPECT_EQ(tracked["rival_cert_hash"].get_str(), rival.GetHex());
    EXPECT_EQ(tracked["patience_remaining"].getInt<int>(), 42);
    // The same non-null hash is passed again, yet the rival keys must disappear once the state is
    // inactive and the height is -1.
    SetReconcileStatus("inactive", -1, rival, 0);
    EXPECT_EQ(KeysOf(CallOk("getanchorstatus")["reconcile"]), (std::vector<std::string>{"enabled", "state"}));
}

TEST_F(AnchorStatusRpcTest, VerdictWordsFollowTheParentDaemon)
{
    g_validate_anchor = true;
    // The fixture does not reset the call counters, so the test measures growth from this value.
    const uint64_t calls_before = CallOk("getmainchainrpcstats")["calls"].getInt<uint64_t>();
    EXPECT_EQ(Status(), "ok");
    m_confirmations = -1;
    EXPECT_EQ(Status(), "stale");
    // Confirmations go back to a positive value so that the height is the only thing wrong in the
    // next reply.
    m_confirmations = 3;
    m_height_offset = 1;
    EXPECT_EQ(Status(), "height_mismatch");
    m_height_offset = 0;
    // An error reply does not have one fixed verdict: -28 reads as no connection, while -5 below
    // reads as a missing block.
    m_error = -28;
    EXPECT_EQ(Status(), "no_connection");
    m_error = -5;
    EXPECT_EQ(Status(), "not_found");
    // Shows that an earlier failure does not stick once the verdicts are cleared.
    m_error = 0;
    EXPECT_EQ(Status(), "ok");

    EXPECT_FALSE(m_called_under_chain_lock) << "the parent daemon was asked under g_chain_lock";
    const UniValue stats = CallOk("getmainchainrpcstats");
    EXPECT_EQ(KeysOf(stats), (std::vector<std::string>{"calls", "bymethod"}));
    // Status() ran six times above, each time after a clear, so at least six calls were added;
    // more are allowed.
    EXPECT_GE(stats["calls"].getInt<uint64_t>(), calls_before + 6);
    EXPECT_GE(stats["bymethod"]["getblockheader"].getInt<uint64_t>(), 6u);
    // Method names in byte order.
    const std::vector<std::string> methods = KeysOf(stats["bymethod"]);
    EXPECT_TRUE(std::is_sorted(methods.begin(), methods.end()));
}

TEST_F(AnchorStatusRpcTest, DaemonDownOrGarbledIsNoConnectionAndStillCounts)
{
    g_validate_anchor = true;
    // Covers HTTP errors, a body that is not JSON, JSON cut off midway, and valid JSON whose
    // result has the wrong type. All must give the same word.
    const std::vector<std::pair<std::string, LoopbackHttpServer::Response>> replies = {
        {"500", {500, "{}"}},
        {"401", {401, ""}},
        {"garbage", {200, "this is not json"}},
        {"truncated", {200, "{\"result\":{\"confirmations\":1,\"hei"}},
        {"result not an object", {200, "{\"result\":[1,2],\"error\":null,\"id\":1}"}},
    };
    for (const auto& [name, reply] : replies) {
        // The reply is captured by value because the server keeps the responder after this
        // iteration and after the list is gone.
        m_daemon.SetResponder([reply](const LoopbackHttpServer::Request&) { return reply; });
        const uint64_t before = CallOk("getmainchainrpcstats")["calls"].getInt<uint64_t>();
        EXPECT_EQ(Status(), "no_connection") << name;
        // A call that fails must still be counted.
        EXPECT_GT(CallOk("getmainchainrpcstats")["calls"].getInt<uint64_t>(), before) << name;
    }
    // Nothing listens on the port at all.
    m_setup->SetArg("-mainchainrpcport", std::to_string(LoopbackHttpServer::UnusedPort()));
    EXPECT_EQ(Status(), "no_connection");
    // The password set in BeforeNode must not show up in any buffered log line, even after the
    // failures above, a 401 among them.
    for (const std::string& line : GetLogger().BufferedLines()) {
        EXPECT_EQ(line.find("s3cret-parent-password"), std::string::npos) << line;
    }
}

TEST_F(AnchorStatusRpcTest, GarbledParentRepliesNeverFailTheCommand)
{
    g_validate_anchor = true;
    // A valid reply that matches the tip, so each mutation starts one to five edits away from an
    // "ok" answer.
    const std::string good = "{\"result\":{\"confirmations\":3,\"height\":" + std::to_string(TipAnchorHeight()) + "},\"error\":null,\"id\":1}";
    // The fixed seed repeats the same sequence of edits on each run.
    robustness::Rng rng(0x616e63);
    // JSON punctuation, digits and the letters of null, true and false keep many damaged bodies
    // close to valid JSON.
    const std::string alphabet = "{}[]\",:-0123456789.eEnulltrufasx ";
    // "not_validated" is left out because validation is on in this test.
    const std::set<std::string> words{"ok", "not_found", "stale", "height_mismatch", "no_connection"};
    for (int i = 0; i < 150; ++i) {
        std::string body = good;
        const int changes = 1 + int(rng.Below(5));
        // Erasing can empty the body, and then there is no position left to pick.
        for (int c = 0; c < changes && !body.empty(); ++c) {
            const size_t pos = size_t(rng.Below(body.size()));
            switch (rng.Below(3)) {
            case 0: body[pos] = alphabet[rng.Below(alphabet.size())]; break;
            // Removes one to eight bytes; std::string::erase stops at the end, so asking for eight
            // with two left removes two.
            case 1: body.erase(pos, 1 + rng.Below(8)); break;
            // Inserts an arbitrary byte, which may be a zero byte or break UTF-8.
            default: body.insert(pos, 1, char(rng.Next())); break;
            }
        }
        m_daemon.SetResponder([body](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Response{200, body}; });
        const RpcOutcome out = Call("getanchorstatus");
        // Clears after the call so that the next iteration asks again; the first one relies on
        // SetUp.
        ClearAnchorVerdicts();
        ClearPendingAnchorVerdicts();
        // Stops before the result is read, and prints the body that caused the failure.
        ASSERT_TRUE(out.ok()) << body << " " << out.message();
        EXPECT_EQ(words.count(out.result["anchorstatus"].get_str()), 1u) << body;
    }
}

} // namespace
