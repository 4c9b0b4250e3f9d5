// The parent-daemon start-up probe against a loopback stand-in of the
// parent daemon, and the anchor retry thread's loop.
#include <test/init/init_fixture.h>

#include <anchor_flags.h>
#include <init/background.h>
#include <test/primitives/robustness.h>
#include <test/util/http/loopback_http_server.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Plays the parent daemon for MainchainRPCCheck, ParentDaemonReachable and the retry loop. The
// fixture points the -mainchainrpc options at a loopback HTTP server, and each test installs
// handlers by RPC method: a returned value becomes the reply, a thrown RpcError the daemon's
// error. Results are judged by the return value, by the requests the server recorded and by the
// "ERROR: " lines in the log. The last test needs no server and gives AnchorRetryLoop a probe
// function of its own.
UniValue RpcError(int code)
{
    UniValue error(UniValue::VOBJ);
    error.pushKV("code", code);
    error.pushKV("message", "refused");
    return error;
}

// Takes the version as a UniValue, not an integer, so that tests can also send a string or a
// fraction.
UniValue NetworkInfo(const UniValue& version)
{
    UniValue info(UniValue::VOBJ);
    info.pushKV("version", version);
    return info;
}

class ProbeTest : public InitTest
{
protected:
    LoopbackHttpServer m_daemon;

    void SetUp() override
    {
        InitTest::SetUp();
        // A custom chain: it names a parent genesis block to ask for.
        Parse({"-chain=probenet", "-mainchainrpchost=127.0.0.1", "-mainchainrpcport=" + std::to_string(m_daemon.Port()),
               "-mainchainrpcuser=alice", "-mainchainrpcpassword=s3cret", "-mainchainrpctimeout=5"});
        ASSERT_FALSE(Params().ParentGenesisBlockHash().IsNull());
        // The right answer by default, so a test that only replaces getnetworkinfo still gets past
        // the genesis check.
        m_daemon.SetMethod("getblockhash", [](const UniValue&) { return UniValue(Params().ParentGenesisBlockHash().GetHex()); });
    }
    size_t Calls(const std::string& method) const
    {
        size_t count = 0;
        // The comparison adds 0 or 1 per request. The quotes around the name keep a longer method
        // name that contains it from being counted.
        for (const auto& r : m_daemon.Requests()) count += r.body.find("\"" + method + "\"") != std::string::npos;
        return count;
    }
};

TEST_F(ProbeTest, WaitsThroughWarmUpThenChecksVersionAndGenesis)
{
    std::atomic<int> warming{3};
    m_daemon.SetMethod("getnetworkinfo", [&](const UniValue&) -> UniValue {
        // fetch_sub returns the value before the subtraction: the first three requests see 3, 2
        // and 1 and get the warm-up error, the fourth sees 0 and gets the version. Hence the four
        // calls expected below.
        if (warming.fetch_sub(1) > 0) throw RpcError(-28);
        return NetworkInfo(UniValue(160300));
    });
    EXPECT_TRUE(MainchainRPCCheck());
    EXPECT_EQ(Calls("getnetworkinfo"), 4u);
    // Waiting repeats the version request alone; the genesis block is asked for once.
    EXPECT_EQ(Calls("getblockhash"), 1u);
}

TEST_F(ProbeTest, RefusesWhatItCannotTrust)
{
    struct Case {
        std::function<UniValue()> network_info;
        std::function<UniValue()> block_hash;
        std::string line;
    };
    const auto genesis = [] { return UniValue(Params().ParentGenesisBlockHash().GetHex()); };
    // 160300 is version 0.16.3, so 160299 is the highest number still too old. A string, a reply
    // that is no object and a fraction get the same refusal instead of being converted. Error -1
    // ends the check at once, unlike the warm-up's -28. The last three cases pass the version step
    // and fail on the genesis hash: a wrong hash, a number, and an error.
    const std::vector<Case> cases{
        {[] { return NetworkInfo(UniValue(160299)); }, genesis, "ERROR: Parent chain daemon too old; need Rudezu Raze version 0.16.3 or newer."},
        {[] { return NetworkInfo(UniValue("160300")); }, genesis, "ERROR: Parent chain daemon too old"},
        {[] { return UniValue(UniValue::VARR); }, genesis, "ERROR: Parent chain daemon too old"},
        {[] { return NetworkInfo(UniValue(160300.5)); }, genesis, "ERROR: Parent chain daemon too old"},
        {[]() -> UniValue { throw RpcError(-1); }, genesis, "ERROR: Mainchain daemon RPC check returned 'error' response."},
        {[] { return NetworkInfo(UniValue(160300)); }, [] { return UniValue(uint256::ONE.GetHex()); },
         "ERROR: Invalid parent genesis block hash response via RPC. Contacting wrong parent daemon?"},
        {[] { return NetworkInfo(UniValue(160300)); }, [] { return UniValue(7); }, "ERROR: Invalid parent genesis block hash response"},
        {[] { return NetworkInfo(UniValue(160300)); }, []() -> UniValue { throw RpcError(-8); }, "ERROR: Mainchain daemon RPC check returned 'error' response."},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        // Both handlers are replaced in every round, so no answer of the previous case is left
        // over.
        m_daemon.SetMethod("getnetworkinfo", [&](const UniValue&) { return cases[i].network_info(); });
        m_daemon.SetMethod("getblockhash", [&](const UniValue&) { return cases[i].block_hash(); });
        LogCapture log;
        EXPECT_FALSE(MainchainRPCCheck());
        // Exactly one line: the check stops at the first thing it refuses.
        EXPECT_EQ(log.Count("ERROR: "), 1u) << log.Text();
        EXPECT_TRUE(log.Has(cases[i].line)) << log.Text();
    }
}

TEST_F(ProbeTest, AShutdownEndsAnEndlessWarmUp)
{
    // This daemon never finishes warming up, so only the shutdown can end the check.
    m_daemon.SetMethod("getnetworkinfo", [](const UniValue&) -> UniValue { throw RpcError(-28); });
    // Waiting for the second request makes sure the shutdown arrives while the check is already
    // polling, not before it has started.
    std::thread stopper([this] {
        while (Calls("getnetworkinfo") < 2) std::this_thread::sleep_for(std::chrono::milliseconds{10});
        StartShutdown();
    });
    LogCapture log;
    EXPECT_FALSE(MainchainRPCCheck());
    stopper.join();
    EXPECT_EQ(log.Count("ERROR: "), 1u) << log.Text();
}

TEST_F(ProbeTest, DamagedRepliesAreRefusedWithOneLine)
{
    // Raw HTTP bodies: wrong types, missing members, truncations and noise.
    std::string sample = R"({"result":{"version":160300},"error":null,"id":1})";
    std::vector<unsigned char> bytes(sample.begin(), sample.end());
    std::string body;
    // The responder holds body by reference, so each variant assigned below is what the following
    // requests receive. The status stays 200: only the JSON is damaged.
    m_daemon.SetResponder([&](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Response{200, body}; });
    robustness::ExerciseWith(bytes, [&](const std::vector<unsigned char>& variant) {
        body.assign(variant.begin(), variant.end());
        LogCapture log;
        const bool ok = MainchainRPCCheck();
        // Success is not ruled out, since a variant may still be acceptable. What must hold is
        // that a refusal logs one line, no more and no fewer.
        if (!ok) {
            EXPECT_EQ(log.Count("ERROR: "), 1u) << body << "\n" << log.Text();
        }
    }, /*mutations=*/150);
}

TEST_F(ProbeTest, NoDaemonIsAConnectionFailure)
{
    // Replaces the port set in SetUp; the fixture's server keeps running but is no longer the one
    // asked.
    g_args.ForceSetArg("-mainchainrpcport", std::to_string(LoopbackHttpServer::UnusedPort()));
    LogCapture log;
    EXPECT_FALSE(MainchainRPCCheck());
    EXPECT_TRUE(log.Has("ERROR: Failure connecting to mainchain daemon RPC: ")) << log.Text();
    EXPECT_FALSE(ParentDaemonReachable());
}

TEST_F(ProbeTest, ReachableMeansANumberForTheBlockCount)
{
    m_daemon.SetMethod("getblockcount", [](const UniValue&) { return UniValue(12); });
    EXPECT_TRUE(ParentDaemonReachable());
    // The same digits as a string do not count: an answer alone is not enough.
    m_daemon.SetMethod("getblockcount", [](const UniValue&) { return UniValue("12"); });
    EXPECT_FALSE(ParentDaemonReachable());
    // The warm-up error means unreachable here, whereas MainchainRPCCheck waits it out.
    m_daemon.SetMethod("getblockcount", [](const UniValue&) -> UniValue { throw RpcError(-28); });
    EXPECT_FALSE(ParentDaemonReachable());
}

TEST_F(ProbeTest, RetryLoopEndsOnShutdownOrTheFirstAnswer)
{
    // The flag is process-wide, so it is cleared first; a value left from before would satisfy the
    // check below.
    g_parent_back_online = false;
    std::atomic<int> probes{0};
    // The probe answers false on calls one and two and true on the third, and the loop must not
    // call it a fourth time.
    std::thread retry([&] { AnchorRetryLoop([&] { return ++probes >= 3; }, 1); });
    retry.join();
    EXPECT_EQ(probes.load(), 3);
    EXPECT_TRUE(g_parent_back_online.load());
    EXPECT_EQ(m_log.Count("Rudezu is reachable again. Anchor validation stays off until Korvane is restarted."), 1u);

    // A shutdown during the long wait ends the loop without a probe.
    g_parent_back_online = false;
    probes = 0;
    const auto start = std::chrono::steady_clock::now();
    // This probe would succeed on its first call, so a count still at 0 shows that the loop waits
    // before it probes.
    std::thread waiting([&] { AnchorRetryLoop([&] { return ++probes > 0; }, 300); });
    // Gives the thread time to enter its wait before the shutdown is raised.
    std::this_thread::sleep_for(std::chrono::milliseconds{150});
    StartShutdown();
    waiting.join();
    EXPECT_EQ(probes.load(), 0);
    EXPECT_FALSE(g_parent_back_online.load());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds{10});
}

} // namespace
