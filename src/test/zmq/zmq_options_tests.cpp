// Building the interface from the options, and what the status command
// reports: no options no interface; notifiers in key order then option
// order with their own hwm (negative keeps 1000, only the low 32 bits
// count); any unbindable address discards the whole interface; a notifier
// dropped at run time leaves the list.
#include <test/zmq/zmq_test_util.h>

#include <chain.h>
#include <common/args.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <univalue.h>
#include <zmq/zmqnotificationinterface.h>
#include <zmq/zmqrpc.h>

#include <zmq.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class ZmqOptionsTest : public ::testing::Test
{
protected:
    EndpointDir m_dir;
    std::unique_ptr<ArgsManager> m_args;

    void SetUp() override { Parse({}); }
    void TearDown() override { g_zmq_interface.reset(); }

    /** A fresh argument manager that knows the ten options, given words. */
    void Parse(const std::vector<std::string>& words)
    {
        m_args = std::make_unique<ArgsManager>();
        for (const char* topic : {"hashblock", "hashtx", "rawblock", "rawtx", "sequence"}) {
            m_args->AddArg(std::string("-zmqpub") + topic + "=<address>", "", ArgsManager::ANY_VALUE, ArgCategory::ZMQ);
            m_args->AddArg(std::string("-zmqpub") + topic + "hwm=<n>", "", ArgsManager::ANY_VALUE, ArgCategory::ZMQ);
        }
        std::vector<const char*> argv{"korvaned"};
        for (const auto& w : words) argv.push_back(w.c_str());
        std::string error;
        ASSERT_TRUE(m_args->ParseCommandLine(int(argv.size()), argv.data(), error)) << error;
    }
    std::unique_ptr<CZMQNotificationInterface> Build(ZmqBlockReader reader = {})
    {
        return CZMQNotificationInterface::BuildFromOptions(*m_args, std::move(reader));
    }
    static UniValue Status(UniValue params = UniValue(UniValue::VARR))
    {
        JSONRPCRequest request;
        request.m_method = "getzmqnotifications";
        request.m_params = std::move(params);
        return getzmqnotifications().HandleRequest(request);
    }
};

} // namespace

TEST_F(ZmqOptionsTest, NoAddressNoInterface)
{
    Parse({"-zmqpubrawtxhwm=5"});
    EXPECT_EQ(Build(), nullptr);
    EXPECT_EQ(Status().write(), "[]");
}

TEST_F(ZmqOptionsTest, StatusListsNotifiersInKeyThenOptionOrderWithTheirOwnHwm)
{
    const std::string a = m_dir.Ipc("a"), b = m_dir.Ipc("b"), c = m_dir.Ipc("c");
    Parse(
        {"-zmqpubrawtx=" + b, "-zmqpubrawtx=" + c, "-zmqpubhashblock=" + a, "-zmqpubsequence=" + a, "-zmqpubrawtxhwm=-1",
         "-zmqpubhashblockhwm=0", "-zmqpubsequencehwm=4294967301"});
    g_zmq_interface = Build();
    ASSERT_NE(g_zmq_interface, nullptr);
    const UniValue status = Status();
    const std::string want = "[{\"type\":\"pubhashblock\",\"address\":\"" + a + "\",\"hwm\":0},"
                             "{\"type\":\"pubrawtx\",\"address\":\"" + b + "\",\"hwm\":1000},"
                             "{\"type\":\"pubrawtx\",\"address\":\"" + c + "\",\"hwm\":1000},"
                             "{\"type\":\"pubsequence\",\"address\":\"" + a + "\",\"hwm\":5}]";
    EXPECT_EQ(status.write(), want);
    // Any positional argument gets the help text as an error.
    UniValue params(UniValue::VARR);
    params.push_back(1);
    EXPECT_ANY_THROW(Status(params));
}

TEST_F(ZmqOptionsTest, AnUnbindableAddressDiscardsEveryNotifier)
{
    // A loopback port already in use, and addresses that cannot be bound.
    void* context = zmq_ctx_new();
    void* holder = zmq_socket(context, ZMQ_PUB);
    ASSERT_EQ(zmq_bind(holder, "tcp://127.0.0.1:*"), 0);
    char endpoint[256];
    size_t size = sizeof(endpoint);
    ASSERT_EQ(zmq_getsockopt(holder, ZMQ_LAST_ENDPOINT, endpoint, &size), 0);

    for (const std::string& bad : {std::string(endpoint), std::string("nonsense"), std::string("ipc:///korvane-no-such-dir/x/y"),
                                   std::string("tcp://256.0.0.1:1")}) {
        Parse({"-zmqpubhashblock=" + m_dir.Ipc("good"), "-zmqpubhashtx=" + bad});
        EXPECT_EQ(Build(), nullptr) << bad;
        EXPECT_EQ(Status().write(), "[]");
    }
    // The good address was released with the rest: it binds again.
    Parse({"-zmqpubhashblock=" + m_dir.Ipc("good")});
    EXPECT_NE(Build(), nullptr);

    zmq_close(holder);
    zmq_ctx_term(context);
}

TEST_F(ZmqOptionsTest, AFailedNotifierIsDroppedWhileItsSocketNeighbourGoesOn)
{
    const std::string shared = m_dir.Ipc("shared");
    Parse({"-zmqpubhashblock=" + shared, "-zmqpubrawblock=" + shared});
    // Block storage cannot serve the raw block notifier.
    g_zmq_interface = Build([](CBlock&, const CBlockIndex&) { return false; });
    ASSERT_NE(g_zmq_interface, nullptr);
    ZmqSubscriber sub(shared);

    uint256 hash = uint256::ONE;
    CBlockIndex index;
    index.phashBlock = &hash;
    int rounds = ProbeAll(
        {&sub}, [&](int) { g_zmq_interface->UpdatedBlockTip(&index, nullptr, false); },
        [](const ZmqMessage& m) { return m.Topic() == "hashblock" ? m.Counter() : -1; });
    EXPECT_EQ(Status().size(), 1u);
    EXPECT_EQ(Status()[0]["type"].get_str(), "pubhashblock");
    g_zmq_interface->UpdatedBlockTip(&index, nullptr, false);
    std::vector<ZmqMessage> got;
    ASSERT_TRUE(sub.ReceiveN(1, got));
    EXPECT_EQ(got[0].Topic(), "hashblock");
    EXPECT_EQ(got[0].Counter(), rounds);
    // A tip that is only a disconnection, or in initial download, sends nothing.
    g_zmq_interface->UpdatedBlockTip(&index, &index, false);
    g_zmq_interface->UpdatedBlockTip(&index, nullptr, true);
    g_zmq_interface->UpdatedBlockTip(&index, nullptr, false);
    got.clear();
    ASSERT_TRUE(sub.ReceiveN(1, got));
    EXPECT_EQ(got[0].Counter(), rounds + 1);
}
