// getnetworkinfo and getnettotals through the command table: a node without
// networking, then a real connection manager listening on 127.0.0.1 with a
// plain-socket peer; per-network reachability and proxies, fee rates, the
// local address table and the upload-target view.
#include <rpc/net.h>

#include <addrman.h>
#include <chainparams.h>
#include <net.h>
#include <net_local.h>
#include <netbase.h>
#include <netproxy.h>
#include <policy/policy.h>
#include <rpc/server.h>
#include <test/rpcnet/net_fixture.h>
#include <test/util/net/loopback_connman.h>
#include <test/util/rpc/rpc_test_setup.h>
#include <util/time.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using rpcnet_test::WaitUntil;

// Calls getnetworkinfo and getnettotals and compares the whole key list of each answer, so a
// missing, extra or reordered key fails as surely as a wrong value. The fixture builds the node in
// steps: StartConnman installs an address manager and a listening connection manager, ConnectPeer
// then opens a raw socket to it, and the base TearDown closes the sockets before it destroys the
// managers. A test that skips StartConnman sees the node without networking. Several inputs
// (sub-version, relay fee, reachability, local addresses) are process-wide globals, which the
// tests save or undo around the call. The help test at the end needs no node.
std::vector<std::string> Keys(const UniValue& obj)
{
    return obj.getKeys();
}

/** The shared fixture with a connection manager that offers services and
 *  may have an upload target, and no peer manager in the node. */
class NetworkCommands : public rpcnet_test::NetCommandsTest
{
protected:
    //! Message processing only: not the node's peer manager.
    testnet::ScriptedPeerManager m_events;

    // Must run before ConnectPeer, which reads the listening port from the manager made here. The
    // node's peer manager stays unset, so getnetworkinfo answers without "localrelay"; m_events
    // only serves the connection manager as its message handler.
    CConnman& StartConnman(uint64_t upload_target = 0)
    {
        node::NodeContext& node = m_setup->Node();
        // The connection manager is constructed on *node.addrman, so the address manager has to
        // exist first and, in TearDown, go last.
        node.addrman = std::make_unique<AddrMan>(std::vector<bool>{}, /*deterministic=*/true, /*check_ratio=*/0);
        node.connman = std::make_unique<CConnman>(0x6e6574, 0x727063, *node.addrman);
        CConnman::Options options = testnet::ListeningConnmanOptions(&m_events);
        // These two bits are 1 and 8, which the view test reads back as "0000000000000009" and as
        // the names NETWORK and WITNESS.
        options.m_local_services = NodeServices(NODE_NETWORK | NODE_WITNESS);
        options.m_upload_target = upload_target;
        // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and cannot be
        // used in a function that returns a reference.
        EXPECT_TRUE(node.connman->Start(nullptr, options));
        return *node.connman;
    }

    // Hides the base version and, unlike it, does not wait for the node to list the peer: a caller
    // that needs the connection counted must poll for it. A negative descriptor is returned but
    // not stored, so TearDown closes only real sockets.
    int ConnectPeer()
    {
        const int fd = testnet::ConnectLoopbackPeer(testnet::ListeningPort(*m_setup->Node().connman));
        if (fd >= 0) m_sockets.push_back(fd);
        return fd;
    }
};

// StartConnman is not called, so the node has no connection manager. getnetworkinfo still answers
// but drops the six keys that come from one (localservices, localservicesnames, networkactive and
// the three connection counts), while getnettotals has nothing to report and refuses.
TEST_F(NetworkCommands, WithoutNetworking)
{
    const UniValue info = m_setup->CallOk("getnetworkinfo");
    EXPECT_EQ(Keys(info), (std::vector<std::string>{"version", "subversion", "protocolversion", "timeoffset", "networks", "relayfee",
                                                    "incrementalfee", "localaddresses", "warnings"}));
    EXPECT_EQ(info["version"].getInt<int>(), 250207);
    EXPECT_EQ(info["protocolversion"].getInt<int>(), 70016);
    EXPECT_EQ(info["warnings"].get_str(), "");

    const RpcOutcome totals = m_setup->Call("getnettotals");
    EXPECT_EQ(totals.code(), -31);
    EXPECT_EQ(totals.message(), "Error: Peer-to-peer functionality missing or disabled");

    // A request without a node context.
    JSONRPCRequest bare;
    // The request goes straight to the table instead of through the set-up's Call, so its context
    // stays empty and the error arrives as a thrown UniValue rather than as an RpcOutcome.
    bare.m_method = "getnetworkinfo";
    bare.m_params = UniValue(UniValue::VARR);
    try {
        g_rpc_table.execute(bare);
        // Without this line an execute that throws nothing would let the test pass.
        ADD_FAILURE() << "no error";
    } catch (const UniValue& error) {
        EXPECT_EQ(error["code"].getInt<int>(), -32603);
        EXPECT_EQ(error["message"].get_str(), "Node context not found");
    }
}

TEST_F(NetworkCommands, ConnectionManagerView)
{
    const std::string saved_sub_version = g_sub_version;
    g_sub_version = "/Korvane Raze:25.2.7/";
    StartConnman();
    ASSERT_GE(ConnectPeer(), 0);
    // The connect can succeed on the client side before the manager's own thread has accepted it;
    // polling for the count makes the exact numbers below stable.
    ASSERT_TRUE(WaitUntil([&] { return m_setup->Node().connman->GetNodeCountByDirection(DIRECTION_BOTH) == 1; }));

    const UniValue info = m_setup->CallOk("getnetworkinfo");
    g_sub_version = saved_sub_version;
    EXPECT_EQ(Keys(info), (std::vector<std::string>{"version", "subversion", "protocolversion", "localservices", "localservicesnames",
                                                    "timeoffset", "networkactive", "connections", "connections_in", "connections_out",
                                                    "networks", "relayfee", "incrementalfee", "localaddresses", "warnings"}));
    EXPECT_EQ(info["subversion"].get_str(), "/Korvane Raze:25.2.7/");
    EXPECT_EQ(info["localservices"].get_str(), "0000000000000009");
    EXPECT_EQ(info["localservicesnames"].write(), "[\"NETWORK\",\"WITNESS\"]");
    EXPECT_TRUE(info["networkactive"].get_bool());
    EXPECT_EQ(info["connections"].getInt<int>(), 1);
    EXPECT_EQ(info["connections_in"].getInt<int>(), 1);
    EXPECT_EQ(info["connections_out"].getInt<int>(), 0);

    // The flag is read afresh on each call, so the same node now reports false.
    m_setup->Node().connman->SetNetworkActive(false);
    EXPECT_FALSE(m_setup->CallOk("getnetworkinfo")["networkactive"].get_bool());
}

// No connection manager is started: reachability, proxies, fee rates and local addresses come from
// process-wide state, and the command has to report them without one.
TEST_F(NetworkCommands, NetworksFeesAndLocalAddresses)
{
    const bool saved_cjdns = IsNetworkReachable(NETWORK_CJDNS);
    // Forcing one network off gives the "limited" check below a known answer whatever the defaults
    // are.
    SetNetworkReachable(NETWORK_CJDNS, false);
    ASSERT_TRUE(SetNetworkProxy(NETWORK_IPV6, ProxySettings(ResolveNumericService("[::1]:9050", 0), /*randomize=*/true)));
    const CFeeRate saved_fee = g_min_relay_fee;
    // 1000 base units per 1000 virtual bytes, printed with eight decimals: 1000 / 100,000,000 =
    // 0.00001000.
    g_min_relay_fee = CFeeRate(1000);
    const CService local = ResolveNumericService("1.2.3.9", 8333);
    ASSERT_TRUE(AddLocal(local, SCORE_MANUAL));

    const UniValue info = m_setup->CallOk("getnetworkinfo");
    // The answer is already held in info, so the globals can be put back before the checks.
    g_min_relay_fee = saved_fee;
    RemoveLocal(local);
    SetNetworkReachable(NETWORK_CJDNS, saved_cjdns);

    const UniValue& networks = info["networks"];
    ASSERT_EQ(networks.size(), 5u);
    const std::vector<std::string> names{"ipv4", "ipv6", "onion", "i2p", "cjdns"};
    for (size_t i = 0; i < names.size(); ++i) {
        const UniValue& net = networks[i];
        EXPECT_EQ(Keys(net), (std::vector<std::string>{"name", "limited", "reachable", "proxy", "proxy_randomize_credentials"}));
        EXPECT_EQ(net["name"].get_str(), names[i]);
        // The two flags must be opposites: a network is either limited or reachable.
        EXPECT_NE(net["limited"].get_bool(), net["reachable"].get_bool());
    }
    EXPECT_TRUE(networks[4]["limited"].get_bool());
    EXPECT_EQ(networks[1]["proxy"].get_str(), "[::1]:9050");
    EXPECT_TRUE(networks[1]["proxy_randomize_credentials"].get_bool());
    // Index 3 is i2p, for which this test sets no proxy: the keys are still present, with an empty
    // string and false.
    EXPECT_EQ(networks[3]["proxy"].get_str(), "");
    EXPECT_FALSE(networks[3]["proxy_randomize_credentials"].get_bool());

    EXPECT_EQ(info["relayfee"].write(), "0.00001000");
    // The test does not set this rate, so the value checked is the one the program starts with.
    EXPECT_EQ(info["incrementalfee"].write(), "0.00001000");

    // The table may hold other local addresses, so the entry is searched for instead of taken by
    // index; the flag makes an absent entry a failure.
    bool found = false;
    for (const UniValue& rec : info["localaddresses"].getValues()) {
        EXPECT_EQ(Keys(rec), (std::vector<std::string>{"address", "port", "score"}));
        if (rec["address"].get_str() == "1.2.3.9") {
            found = true;
            EXPECT_EQ(rec["port"].getInt<int>(), 8333);
            EXPECT_EQ(rec["score"].getInt<int>(), SCORE_MANUAL);
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(NetworkCommands, TrafficAndUploadTarget)
{
    CConnman& connman = StartConnman();
    const UniValue idle = m_setup->CallOk("getnettotals");
    EXPECT_EQ(Keys(idle), (std::vector<std::string>{"totalbytesrecv", "totalbytessent", "timemillis", "uploadtarget"}));
    // A target of 0 means no limit: nothing counts as reached, historical blocks are served, and
    // both "left" values are 0 rather than a full day.
    EXPECT_EQ(idle["uploadtarget"].write(),
              "{\"timeframe\":86400,\"target\":0,\"target_reached\":false,\"serve_historical_blocks\":true,"
              "\"bytes_left_in_cycle\":0,\"time_left_in_cycle\":0}");

    // The byte counter follows the wire; the time is the wall clock even
    // under a mock time.
    const int fd = ConnectPeer();
    ASSERT_GE(fd, 0);
    const std::string junk(24, '\0');
    // MSG_NOSIGNAL turns a connection closed by the node into a failed send instead of a SIGPIPE
    // that would end the test process.
    ASSERT_EQ(::send(fd, junk.data(), junk.size(), MSG_NOSIGNAL), ssize_t(junk.size()));
    // The bytes are read on the manager's thread, so the total is polled before it is asked for
    // through the command.
    ASSERT_TRUE(WaitUntil([&] { return connman.GetBytesReceivedTotal() >= junk.size(); }));
    // If timemillis followed the mock time it would be about 1,000,000, decades away from the wall
    // clock and far outside the ten minutes (600,000 ms) allowed below.
    SetMockTime(1000);
    const UniValue totals = m_setup->CallOk("getnettotals");
    SetMockTime(0);
    EXPECT_GE(totals["totalbytesrecv"].getInt<int64_t>(), int64_t(junk.size()));
    EXPECT_NEAR(double(totals["timemillis"].getInt<int64_t>()), double(GetTimeMillis()), 600000.0);
}

TEST_F(NetworkCommands, UploadTargetBeforeTheFirstSend)
{
    StartConnman(/*upload_target=*/10'000'000);
    const UniValue target = m_setup->CallOk("getnettotals")["uploadtarget"];
    // A full cycle left reserves 144 x 4,000,000 bytes: more than the target.
    EXPECT_EQ(target["target"].getInt<int64_t>(), 10'000'000);
    // 144 x 4,000,000 = 576,000,000 is well above 10,000,000, so historical blocks are already
    // refused although the target itself is not reached and all of it is still left.
    EXPECT_FALSE(target["target_reached"].get_bool());
    EXPECT_FALSE(target["serve_historical_blocks"].get_bool());
    EXPECT_EQ(target["bytes_left_in_cycle"].getInt<int64_t>(), 10'000'000);
    // Nothing has been sent, so the cycle has not begun to run down and the full 86,400 seconds
    // are reported.
    EXPECT_EQ(target["time_left_in_cycle"].getInt<int64_t>(), 86400);
}

} // namespace

namespace {

// Reads the help straight from each command's declaration, without the table or a node.
TEST(NetworkCommandHelp, TextsFromTheDeclarations)
{
    const std::string info = getnetworkinfo().ToString();
    // rfind with position 0 can match only at the start, so this tests that the text begins with
    // the command name and a line break.
    EXPECT_EQ(info.rfind("getnetworkinfo\n", 0), 0u) << info;
    EXPECT_NE(info.find("\nReturns an object containing various state info regarding P2P networking.\n"), std::string::npos) << info;
    for (const std::string text : {"network (ipv4, ipv6, onion, i2p, cjdns)", "minimum relay fee rate for transactions in ZOR/kvB",
                                   "minimum fee rate increment for mempool limiting or BIP 125 replacement in ZOR/kvB",
                                   "(\"host:port\") the proxy that is used for this network, or empty if none",
                                   "korvane-cli getnetworkinfo"}) {
        EXPECT_NE(info.find(text), std::string::npos) << text;
    }
    const std::string totals = getnettotals().ToString();
    EXPECT_NE(totals.find("Returns information about network traffic, including bytes in, bytes out,\nand current time.\n"), std::string::npos);
    EXPECT_NE(totals.find("Current UNIX epoch time in milliseconds"), std::string::npos);
}

} // namespace
