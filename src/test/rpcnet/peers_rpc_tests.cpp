// The network command table (its fifteen rows, hidden ones out of help),
// the refusals of a node lacking each service, and the peer commands over a
// real connection manager on 127.0.0.1: the connection count, pings, and
// getpeerinfo's keys, their order and their values.
#include <test/connman/connman_fixture.h>
#include <test/rpcnet/net_fixture.h>

#include <rpc/util.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <string>
#include <vector>

namespace {

using namespace rpcnet_test;

// Checks the registered network commands as a set, then what they answer as the node gains its
// parts, and last the objects getpeerinfo builds. This list is the full key order of a peer
// object; the help test walks it, and the peer tests subtract from it the keys a given peer cannot
// have. Each peer object joins two sources: the connection manager's snapshot, fed by real
// sockets, and the protocol state scripted into the peer manager. The tests therefore connect
// first, then look up the ids, then script state under those ids, and only then call the command.
const std::vector<std::string> PEER_KEYS{
    "id", "addr", "addrbind", "addrlocal", "network", "mapped_as", "services", "servicesnames", "relaytxes", "lastsend",
    "lastrecv", "last_transaction", "last_block", "bytessent", "bytesrecv", "conntime", "timeoffset", "pingtime", "minping",
    "pingwait", "version", "subver", "inbound", "bip152_hb_to", "bip152_hb_from", "startingheight", "synced_headers",
    "synced_blocks", "inflight", "addr_relay_enabled", "addr_processed", "addr_rate_limited", "permissions", "minfeefilter",
    "bytessent_per_msg", "bytesrecv_per_msg", "connection_type"};

/** PEER_KEYS without those named. */
std::vector<std::string> KeysWithout(const std::vector<std::string>& absent)
{
    // The order of PEER_KEYS is kept, so comparing with the result checks order as well as
    // presence. A name that is not in PEER_KEYS is ignored, so a misspelt one removes nothing.
    std::vector<std::string> keys;
    for (const std::string& key : PEER_KEYS) {
        if (std::find(absent.begin(), absent.end(), key) == absent.end()) keys.push_back(key);
    }
    return keys;
}

TEST(NetworkCommandTable, FifteenRowsInOrderHiddenOnesOutOfHelp)
{
    // A table of its own, since the fixture registers the same commands in the global one. The
    // names it holds before registration are the server's own and are subtracted below.
    RPCCommandTable table;
    const std::vector<std::string> server_own = table.listCommands();
    RegisterNetworkRPCCommands(table);
    std::vector<std::string> names;
    for (const std::string& name : table.listCommands()) {
        if (std::find(server_own.begin(), server_own.end(), name) == server_own.end()) names.push_back(name);
    }
    const std::vector<std::string> order{"getconnectioncount", "ping", "getpeerinfo", "addnode", "disconnectnode",
                                         "getaddednodeinfo", "getnettotals", "getnetworkinfo", "setban", "listbanned",
                                         "clearbanned", "setnetworkactive", "getnodeaddresses", "addconnection", "addpeeraddress"};
    // Both sides are sorted, so the comparison does not depend on the order listCommands returns;
    // a missing, extra or doubled name still shows.
    std::vector<std::string> sorted_names = names, sorted_order = order;
    std::sort(sorted_names.begin(), sorted_names.end());
    std::sort(sorted_order.begin(), sorted_order.end());
    EXPECT_EQ(sorted_names, sorted_order);

    JSONRPCRequest request;
    const std::string listing = table.help("", request);
    for (const std::string& name : order) {
        const bool hidden = name == "addconnection" || name == "addpeeraddress";
        // A command counts as listed when its name starts a line: either after a line break or at
        // the very beginning of the text, which has no break before it. The result must be the
        // opposite of hidden.
        EXPECT_EQ(listing.find("\n" + name) != std::string::npos || listing.rfind(name, 0) == 0, !hidden) << name;
        // A hidden command is left out of the listing only; asking for it by name still gives its
        // help.
        EXPECT_NE(table.help(name, request).find(name), std::string::npos) << name;
    }
}

TEST(NetworkCommandTable, PeerInfoHelpDeclaresTheKeysInOrder)
{
    const std::string help = getpeerinfo().ToString();
    size_t at = 0;
    for (const std::string& key : PEER_KEYS) {
        // Each search starts where the previous key was found, so a key declared too early is not
        // found and fails. The quotes keep "addr" from matching inside "addrbind".
        const size_t found = help.find("\"" + key + "\"", at);
        ASSERT_NE(found, std::string::npos) << key << " after position " << at;
        at = found;
    }
    for (const std::string text : {"Network (ipv4, ipv6, onion, i2p, cjdns, not_publicly_routable)",
                                   "manual (added via addnode RPC or -addnode/-connect configuration options),\n",
                                   "listed under '*other*'.", "denominated in rfa/vB"}) {
        EXPECT_NE(help.find(text), std::string::npos) << text;
    }
}

using NetworkServiceRefusals = NetCommandsTest;

// Runs the commands on an empty node, then on one with a connection manager but no peer manager.
// getnetworkinfo is not in the first table because it answers even on an empty node.
TEST_F(NetworkServiceRefusals, EachMissingServiceHasItsError)
{
    struct Case {
        std::string method;
        UniValue params;
        int code;
        std::string message;
    };
    const std::string p2p = "Error: Peer-to-peer functionality missing or disabled";
    const std::string bans = "Error: Ban database not loaded";
    // The arguments are well formed, so the refusal comes from the missing service. Code -31
    // stands for missing networking or address manager and -20 for the ban list; getnodeaddresses
    // asks for the connection manager, whereas addpeeraddress asks for the address manager and has
    // its own message.
    const std::vector<Case> empty_node{
        {"getconnectioncount", Positional(), -31, p2p},
        {"ping", Positional(), -31, p2p},
        {"getpeerinfo", Positional(), -31, p2p},
        {"addnode", Positional("127.0.0.1:1", "add"), -31, p2p},
        {"getaddednodeinfo", Positional(), -31, p2p},
        {"disconnectnode", Positional("127.0.0.1:1"), -31, p2p},
        {"setnetworkactive", Positional(true), -31, p2p},
        {"addconnection", Positional("127.0.0.1:1", "feeler"), -31, p2p},
        {"getnodeaddresses", Positional(), -31, p2p},
        {"addpeeraddress", Positional("1.2.3.4", 8333), -31, "Error: Address manager functionality missing or disabled"},
        {"setban", Positional("127.0.0.2", "add"), -20, bans},
        {"listbanned", Positional(), -20, bans},
        {"clearbanned", Positional(), -20, bans},
    };
    for (const Case& c : empty_node) {
        const RpcOutcome out = Call(c.method, c.params);
        EXPECT_EQ(out.code(), c.code) << c.method;
        EXPECT_EQ(out.message(), c.message) << c.method;
    }

    // A connection manager without a peer manager: the peer commands that
    // need the peer manager refuse, the others answer.
    StartNetwork();
    Node().peerman.reset();
    for (const std::string method : {"ping", "getpeerinfo"}) {
        EXPECT_EQ(Call(method).code(), -31) << method;
    }
    EXPECT_EQ(CallOk("getconnectioncount").getInt<int>(), 0);
    // "localrelay" is taken from the peer manager, so the key disappears with it instead of
    // turning false.
    EXPECT_FALSE(CallOk("getnetworkinfo").exists("localrelay"));
    Node().connman.reset(); // before the peer manager it would call
}

using PeerCommands = NetCommandsTest;

TEST_F(PeerCommands, NoPeers)
{
    StartNetwork();
    EXPECT_EQ(CallOk("getpeerinfo").write(), "[]");
    EXPECT_EQ(CallOk("getconnectioncount").getInt<int>(), 0);
    EXPECT_TRUE(CallOk("ping").isNull());
    // With no peers the request still reaches the peer manager, exactly once; the command itself
    // returns null.
    EXPECT_EQ(Peerman().m_ping_requests.load(), 1);
}

TEST_F(PeerCommands, LocalRelayFollowsThePeerManager)
{
    StartNetwork();
    EXPECT_TRUE(CallOk("getnetworkinfo")["localrelay"].get_bool());
    // The key is the negation of this flag, read anew on each call.
    Peerman().m_refuses_txs = true;
    EXPECT_FALSE(CallOk("getnetworkinfo")["localrelay"].get_bool());
}

// Gives the first peer scripted state and the second only network traffic, so one answer shows
// both the full object and the one with the optional keys left out.
TEST_F(PeerCommands, PeerObjectsFromSnapshotAndState)
{
    StartNetwork();
    // The base ConnectPeer returns only once the node counts the new peer, so the list order is
    // the connection order and ids[1] belongs to the socket kept in second.
    ASSERT_GE(ConnectPeer(), 0);
    const int second = ConnectPeer();
    ASSERT_GE(second, 0);
    EXPECT_EQ(CallOk("getconnectioncount").getInt<int>(), 2);
    const std::vector<NodeId> ids = PeerIds();
    ASSERT_EQ(ids.size(), 2u);

    // The second peer sends a message of a type the node does not know.
    const std::string frame = connman_test::Frame("nosuchmsg", "", connman_test::RegtestMagic());
    ASSERT_EQ(::send(second, frame.data(), frame.size(), MSG_NOSIGNAL), ssize_t(frame.size()));
    // The counter is filled on the manager's thread. An entry may exist with the value 0, so the
    // poll asks for more than 0, and count comes before at, which would throw on a missing key.
    ASSERT_TRUE(WaitUntil([&] {
        std::vector<CPeerStats> stats;
        Node().connman->CollectNodeStats(stats);
        return stats.size() == 2 && stats[1].mapRecvBytesPerMsgCmd.count(MSG_TYPE_OTHER) && stats[1].mapRecvBytesPerMsgCmd.at(MSG_TYPE_OTHER) > 0;
    }));

    // Measured pings on the first peer, protocol state for it only.
    CNode* first = Peerman().Node(ids[0]);
    ASSERT_NE(first, nullptr);
    // Round-trip times are kept in microseconds and reported in seconds: 1500 becomes 0.0015 and
    // 1200 becomes 0.0012.
    first->m_last_rtt = 1500;
    first->m_min_rtt = 1200;
    PeerStateStats state;
    state.m_ping_wait = 2500;
    state.m_peer_start_height = 7;
    state.m_sync_height = 5;
    state.m_common_height = 4;
    state.m_heights_in_flight = {5, 6};
    state.m_addr_relay_enabled_flag = true;
    state.m_addr_processed_count = 3;
    state.m_addr_rate_limited_count = 1;
    // State is stored for ids[0] only, so the second peer's object must lack every key that
    // depends on it.
    Peerman().SetState(ids[0], state);

    const UniValue peers = CallOk("getpeerinfo");
    ASSERT_EQ(peers.size(), 2u);
    const UniValue& a = peers[0];
    const UniValue& b = peers[1];
    // No asmap is loaded and the peers never told us our address.
    EXPECT_EQ(a.getKeys(), KeysWithout({"mapped_as", "addrlocal"}));
    // Besides the two keys both peers lack, this one has no measured ping (pingtime, minping) and
    // no scripted state (pingwait and the rest).
    EXPECT_EQ(b.getKeys(), KeysWithout({"mapped_as", "addrlocal", "pingtime", "minping", "pingwait", "startingheight", "synced_headers",
                                        "synced_blocks", "inflight", "addr_relay_enabled", "addr_processed", "addr_rate_limited"}));

    EXPECT_EQ(a["id"].getInt<int64_t>(), ids[0]);
    // The peer's own port is chosen by the system, so only the prefix is checked; addrbind is the
    // node's end of the connection and has the known listening port.
    EXPECT_EQ(a["addr"].get_str().rfind("127.0.0.1:", 0), 0u) << a["addr"].get_str();
    EXPECT_EQ(a["addrbind"].get_str(), "127.0.0.1:" + std::to_string(testnet::ListeningPort(*Node().connman)));
    EXPECT_EQ(a["network"].get_str(), "not_publicly_routable");
    // A raw socket never sends a version message, so the peer has announced no services and no
    // wish for transactions.
    EXPECT_EQ(a["services"].get_str(), "0000000000000000");
    EXPECT_EQ(a["servicesnames"].write(), "[]");
    EXPECT_FALSE(a["relaytxes"].get_bool());
    EXPECT_EQ(a["pingtime"].write(), "0.0015");
    EXPECT_EQ(a["minping"].write(), "0.0012");
    EXPECT_EQ(a["pingwait"].write(), "0.0025");
    EXPECT_TRUE(a["inbound"].get_bool());
    EXPECT_EQ(a["startingheight"].getInt<int>(), 7);
    EXPECT_EQ(a["synced_headers"].getInt<int>(), 5);
    EXPECT_EQ(a["synced_blocks"].getInt<int>(), 4);
    EXPECT_EQ(a["inflight"].write(), "[5,6]");
    EXPECT_TRUE(a["addr_relay_enabled"].get_bool());
    EXPECT_EQ(a["addr_processed"].getInt<int>(), 3);
    EXPECT_EQ(a["addr_rate_limited"].getInt<int>(), 1);
    EXPECT_EQ(a["permissions"].write(), "[]");
    EXPECT_EQ(a["minfeefilter"].write(), "0.00000000");
    EXPECT_EQ(a["bytessent_per_msg"].write(), "{}");
    EXPECT_EQ(a["bytesrecv_per_msg"].write(), "{}");
    EXPECT_EQ(a["connection_type"].get_str(), "inbound");
    EXPECT_GT(a["conntime"].getInt<int64_t>(), 0);

    // Only the non-zero counters appear, unknown types under "*other*".
    EXPECT_EQ(b["bytesrecv_per_msg"].getKeys(), std::vector<std::string>{MSG_TYPE_OTHER});
    // The frame has an empty payload, so only the message header counts: 4 bytes of magic, 12 of
    // type, 4 of length and 4 of checksum make 24.
    EXPECT_EQ(b["bytesrecv_per_msg"][MSG_TYPE_OTHER].getInt<int>(), 24);
    EXPECT_GE(b["bytesrecv"].getInt<int>(), 24);
}

// Peers coming and going while getpeerinfo runs: every answer is a whole
// snapshot, each object complete (no peer manager state: none scripted).
TEST_F(PeerCommands, ConnectionsChangingDuringCalls)
{
    StartNetwork();
    // Read once here, so that the thread below works with a plain number and leaves the fixture
    // alone.
    const uint16_t port = testnet::ListeningPort(*Node().connman);
    std::atomic<bool> done{false};
    std::thread churn([&] {
        while (!done) {
            const int fd = testnet::ConnectLoopbackPeer(port);
            // Closed at once and never added to m_sockets, which TearDown would otherwise close a
            // second time.
            if (fd >= 0) ::close(fd);
        }
    });
    for (int i = 0; i < 300; ++i) {
        const UniValue peers = CallOk("getpeerinfo");
        for (const UniValue& peer : peers.getValues()) {
            // How many peers an answer holds depends on timing and may be none, so the count is
            // not checked, only that each object has the complete key list.
            ASSERT_EQ(peer.getKeys(), KeysWithout({"mapped_as", "addrlocal", "pingtime", "minping", "pingwait", "startingheight",
                                                   "synced_headers", "synced_blocks", "inflight", "addr_relay_enabled",
                                                   "addr_processed", "addr_rate_limited"}));
        }
        CallOk("getconnectioncount");
    }
    done = true;
    // The thread uses done and port by reference, so it has to end before they go out of scope.
    churn.join();
}

TEST_F(PeerCommands, PermissionsOfAWhitelistedPeer)
{
    node::NodeContext& node = Node();
    node.addrman = std::make_unique<AddrMan>(std::vector<bool>{}, /*deterministic=*/true, /*check_ratio=*/0);
    node.peerman = std::make_unique<ScriptedPeerManager>();
    node.connman = std::make_unique<CConnman>(0x6e6574, 0x727063, *node.addrman);
    CConnman::Options options = testnet::ListeningConnmanOptions(&Peerman());
    WhitelistEntry noban;
    bilingual_str error;
    ASSERT_TRUE(WhitelistEntry::TryParse("noban@127.0.0.1", noban, error)) << error.untranslated;
    options.m_whitelist = {noban};
    ASSERT_TRUE(node.connman->Start(nullptr, options));
    ASSERT_GE(ConnectPeer(), 0);
    // The entry names only noban; download is implied by it and is listed too.
    EXPECT_EQ(CallOk("getpeerinfo")[0]["permissions"].write(), "[\"noban\",\"download\"]");
}

} // namespace
