// The running connection manager end to end: inbound scripted peers and an
// added node exchange echoes, disconnection by id, name and subnet, both
// start refusals, anchors at a clean stop, the producer's peer view and
// I2P peers through the SAM bridge.
#include <addrdb.h>
#include <netproxy.h>
#include <test/connman/connman_fixture.h>
#include <test/util/net/loopback_tcp_server.h>
#include <test/util/net/sam_double.h>

#include <gtest/gtest.h>

using namespace connman_test;

namespace {

// Runs a CConnman on its own threads and judges it by what its peers, counters, log and files
// show. A test sets options, and any proxy or starting mock time, before StartManager, then
// connects ScriptedPeer clients or lets the manager reach an EchoListener or the SAM double.
// Receiving "hello" completes a peer's handshake, and WithNode and VisitPeers pass over a node
// until then. Since the manager acts on other threads, effects are mostly awaited through WaitFor,
// WaitClosed or WaitLogged instead of being read at once.
class ConnmanEndToEnd : public ConnmanFixture
{
};

// Three peers are connected before the first one speaks, so each echo must come back on the right
// connection while the others are open.
TEST_F(ConnmanEndToEnd, InboundPeersExchangeEchoes)
{
    ASSERT_TRUE(StartManager(DefaultOptions()));
    std::vector<std::unique_ptr<ScriptedPeer>> peers;
    for (int i = 0; i < 3; ++i) peers.push_back(std::make_unique<ScriptedPeer>(ListenPort()));
    for (auto& peer : peers) {
        ASSERT_TRUE(peer->Connected());
        EXPECT_TRUE(peer->RoundTrip("hello", "abc"));
        EXPECT_TRUE(peer->RoundTrip("ping", std::string(8, 'x')));
        EXPECT_TRUE(peer->RoundTrip("empty"));
    }
    EXPECT_EQ(m_connman->GetNodeCountByDirection(DIRECTION_IN), 3u);
    EXPECT_EQ(m_connman->GetNodeCountByDirection(DIRECTION_OUT), 0u);
    // A push counts its bytes after the send lock is released, so the peer
    // may hold its echo before the counters move: wait for them.
    const uint64_t total = 3u * (27 + 32 + 24);
    EXPECT_TRUE(WaitFor([&] { return m_connman->GetBytesSentTotal() >= total && m_connman->GetBytesReceivedTotal() >= total; }))
        << "sent " << m_connman->GetBytesSentTotal() << ", received " << m_connman->GetBytesReceivedTotal();
    std::vector<CPeerStats> stats;
    m_connman->CollectNodeStats(stats);
    ASSERT_EQ(stats.size(), 3u);
    // A "ping" frame is a 24-byte header plus 8 payload bytes, so 32. The same sum gives 27 for
    // "hello" with "abc" and 24 for "empty", hence 3 * 83 = 249 bytes each way.
    for (const CPeerStats& s : stats) EXPECT_EQ(s.mapSentBytesPerMsgCmd.at("ping"), 32u);
}

// Each overload of DisconnectNode removes one peer, and a lookup that must miss comes before each
// match, so a match that is too broad would show as an early disconnect.
TEST_F(ConnmanEndToEnd, DisconnectByIdNameAndSubnet)
{
    ASSERT_TRUE(StartManager(DefaultOptions()));
    ScriptedPeer a(ListenPort()), b(ListenPort()), c(ListenPort());
    for (ScriptedPeer* p : {&a, &b, &c}) ASSERT_TRUE(p->RoundTrip("hello"));
    // The ids are read while both connections are open, because a peer that has gone can no longer
    // be looked up.
    const auto id_a = IdOfPeer(a), id_b = IdOfPeer(b);
    ASSERT_TRUE(id_a && id_b);

    EXPECT_FALSE(m_connman->DisconnectNode(NodeId{1000000}));
    EXPECT_TRUE(m_connman->DisconnectNode(*id_a));
    EXPECT_TRUE(a.WaitClosed());
    EXPECT_TRUE(m_log->WaitLogged(tinyformat::format("disconnect by id peer=%d; disconnecting", *id_a)));

    // The name of an inbound connection is its address and port, exactly.
    EXPECT_FALSE(m_connman->DisconnectNode(std::string("127.0.0.1")));
    // The node sees b under b's local port, so that port, and not the listening one, makes up the
    // name.
    EXPECT_TRUE(m_connman->DisconnectNode(Loopback(b.LocalPort()).FormatAddrPort()));
    EXPECT_TRUE(b.WaitClosed());

    // Peer c must have survived both earlier disconnections, otherwise the subnet checks below
    // would have nothing left to match.
    EXPECT_TRUE(c.RoundTrip("still"));
    CNetSubnet other;
    ASSERT_TRUE(ParseSubnet("10.0.0.0/8", other));
    EXPECT_FALSE(m_connman->DisconnectNode(other));
    CNetSubnet loopback;
    ASSERT_TRUE(ParseSubnet("127.0.0.0/8", loopback));
    EXPECT_TRUE(m_connman->DisconnectNode(loopback));
    EXPECT_TRUE(c.WaitClosed());
    // Closing the socket and finalizing the node are separate steps, so the peer can see the close
    // first. Both the node list and the finalize count have to settle.
    EXPECT_TRUE(WaitFor([&] { return NodeCount() == 0 && m_events.m_finalized == 3; }));
    EXPECT_FALSE(m_log->Logged("=127.0.0.0/8")) << "subnets stay out of the log without -logips";
}

// Both refusals must make Start return false and show the user a message. The shown list is shared
// by the two halves, so its size tells how many messages each start added.
TEST_F(ConnmanEndToEnd, StartRefusesBindFailureAndConnectWithAutomaticOutbound)
{
    CUISignalTable ui;
    std::vector<std::string> shown;
    // The handler captures shown by reference. The scoped connection is declared after both ui and
    // shown, so it is cut before either is destroyed.
    const boost::signals2::scoped_connection shown_connection = ui.ConnectThreadSafeMessageBox([&](const bilingual_str& message, const std::string&, unsigned int) {
        shown.push_back(message.untranslated);
        return false;
    });
    // This server keeps its port occupied for the rest of the test, which is what makes the
    // manager's bind fail.
    testnet::LoopbackTcpServer taken([](int) {});
    CConnman::Options options = DefaultOptions();
    options.m_ui = &ui;
    options.m_binds = {Loopback(taken.Port())};
    EXPECT_FALSE(StartManager(options));
    // The bind's own error, then the refusal.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_NE(shown[0].find("Unable to bind to 127.0.0.1:"), std::string::npos);
    EXPECT_EQ(shown[1], "Failed to listen on any port. Use -listen=0 if you want this.");

    // A fresh manager for the second refusal (Start runs once per manager).
    m_connman = std::make_unique<CConnman>(1, 2, *m_addrman);
    // Replacing m_connman destroyed the old manager, so the plain pointer held by m_events must be
    // moved to the new one before Start can lead to any event.
    m_events.m_connman = m_connman.get();
    // Options are rebuilt from the defaults so that the occupied port does not carry over and
    // cause a bind error ahead of the refusal wanted here.
    options = DefaultOptions();
    options.m_ui = &ui;
    options.m_auto_outbound = true;
    options.m_connect_only = {"127.0.0.1:1"};
    EXPECT_FALSE(StartManager(options));
    // One more message, not two: the conflict between the options is reported without a bind error
    // before it.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[2], "Cannot provide specific connections and have addrman find outgoing connections at the same time.");
    // Interrupting and stopping must also work on a manager whose start was refused.
    m_connman->InterruptAll();
    m_connman->StopAll();
}

// A name in m_manual_nodes is dialled by the manager without further calls. The test then checks
// the added-node list, the connection type and the echo on that connection.
TEST_F(ConnmanEndToEnd, AddedNodeIsConnectedAndEchoes)
{
    EchoListener listener;
    // The listener already echoes. If the node echoed as well, a single frame would bounce between
    // them without end.
    m_events.m_echo = false;
    CConnman::Options options = DefaultOptions();
    const std::string name = Loopback(listener.Port()).FormatAddrPort();
    options.m_manual_nodes = {name};
    ASSERT_TRUE(StartManager(options));
    ASSERT_TRUE(listener.WaitAccepted(1));
    ASSERT_TRUE(WaitFor([&] { return m_connman->GetNodeCountByDirection(DIRECTION_OUT) == 1; }));
    std::vector<CConnman::AddedNodeInfo> added;
    // The lambda refills added on each poll, so the checks after it use the same snapshot that
    // satisfied the wait.
    ASSERT_TRUE(WaitFor([&] {
        added = m_connman->ListAddedNodes();
        return added.size() == 1 && added[0].m_connected;
    }));
    EXPECT_FALSE(added[0].m_inbound);
    // Adding a name already in the list and erasing one that is not there both report false.
    EXPECT_FALSE(m_connman->InsertAddedNode(name));
    EXPECT_FALSE(m_connman->EraseAddedNode("127.0.0.1:1"));

    CNode* node = m_connman->LocateNode(name);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetConnectionType(), ConnectionType::OUTBOUND_MANUAL);
    const NodeId id = node->GetId();
    // No "hello" has arrived on this connection, so WithNode refuses the node although LocateNode
    // finds it. The "ping" pushed next does not need the handshake.
    EXPECT_FALSE(m_connman->WithNode(id, [](CNode*) { return true; })) << "not ready before the handshake";
    // The node speaks first; the listener echoes the frame back to it.
    m_connman->PushMessage(node, OutgoingMessage{"ping", std::vector<unsigned char>(8, 7)});
    // The whole list is compared, so a second "ping" or any other message received by then would
    // fail the check.
    EXPECT_TRUE(WaitFor([&] { return m_events.Received(id) == std::vector<std::string>{"ping"}; }));
    EXPECT_TRUE(m_connman->DisconnectNode(name));
    EXPECT_TRUE(WaitFor([&] { return NodeCount() == 0; }));
}

// Opens one block-relay peer more than can be kept as an anchor, then checks which of them the
// stop writes to disk.
TEST_F(ConnmanEndToEnd, CleanStopWritesTwoAnchorsOfThreeBlockRelayPeers)
{
    EchoListener l1, l2, l3;
    CConnman::Options options = DefaultOptions();
    options.m_auto_outbound = true;
    // With no binds and listening switched off, the nodes counted below are the three outgoing
    // ones.
    options.m_binds.clear();
    g_listen_enabled = false;
    ASSERT_TRUE(StartManager(options));
    // By name: the three share an address, which address-only opening
    // would refuse as already connected.
    for (EchoListener* l : {&l1, &l2, &l3}) {
        // An empty grant holds no semaphore unit. That lets the test open three block-relay
        // connections where the default limits give two slots.
        SlotGrant none;
        const std::string name = Loopback(l->Port()).FormatAddrPort();
        m_connman->OpenOutboundConnection(CAddress(), false, std::move(none), name.c_str(), ConnectionType::OUTBOUND_BLOCKS_ONLY);
    }
    // There is no wait here: OpenOutboundConnection has to have added its node by the time it
    // returns.
    ASSERT_EQ(m_connman->ListBlockRelayPeerAddrs().size(), 3u);
    m_connman->InterruptAll();
    m_connman->StopAll();
    // StopAll must have released the nodes before returning, so the count and the finalize total
    // are read directly.
    EXPECT_EQ(NodeCount(), 0u);
    EXPECT_EQ(m_events.m_finalized, 3);
    const std::vector<CAddress> anchors = ReadAnchors(g_args.GetDataDir(true) / "anchors.dat");
    ASSERT_EQ(anchors.size(), 2u);
    // The anchors follow the order of opening: l1 and l2 are kept, and l3 is the one left out.
    EXPECT_EQ(anchors[0].GetPort(), l1.Port());
    EXPECT_EQ(anchors[1].GetPort(), l2.Port());
    EXPECT_TRUE(fs::exists(g_args.GetDataDir(true) / "peers.dat"));
}

// Uses the manager through its PosPeers interface. Counting covers all three connections, while
// visiting is limited to peers past the handshake.
TEST_F(ConnmanEndToEnd, ProducerPushReachesExactlyHandshakeCompletePeers)
{
    ASSERT_TRUE(StartManager(DefaultOptions()));
    ScriptedPeer ready1(ListenPort()), ready2(ListenPort()), waiting(ListenPort());
    ASSERT_TRUE(ready1.RoundTrip("hello"));
    ASSERT_TRUE(ready2.RoundTrip("hello"));
    // This round trip proves that the peer is connected and served, yet "nothello" leaves its
    // handshake incomplete.
    ASSERT_TRUE(waiting.RoundTrip("nothello"));
    ASSERT_TRUE(IdOfPeer(waiting));

    PosPeers& peers = *m_connman;
    // The waiting peer counts here, so 3 inbound against the 2 visited below is intended.
    EXPECT_EQ(peers.GetNodeCountByDirection(PosPeerDirection::INBOUND), 3u);
    EXPECT_EQ(peers.GetNodeCountByDirection(PosPeerDirection::OUTBOUND), 0u);
    std::vector<PosPeer> visited;
    peers.VisitPeers([&](const PosPeer& peer) {
        visited.push_back(peer);
        // The push is made from inside the visit, so PushMessage has to be callable while
        // VisitPeers is running.
        peers.PushMessage(peer, "posshare", {1, 2, 3});
    });
    ASSERT_EQ(visited.size(), 2u);
    for (ScriptedPeer* p : {&ready1, &ready2}) {
        const auto got = p->Receive();
        ASSERT_TRUE(got);
        EXPECT_EQ(got->first, "posshare");
        EXPECT_EQ(got->second, std::string("\x01\x02\x03"));
    }
    // The waiting peer gets nothing but the echo of its next message.
    EXPECT_TRUE(waiting.RoundTrip("probe"));
    // A departed peer drops the push.
    const PosPeer gone = visited[0];
    // The PosPeer copy outlives its node. Waiting for the count to fall to 2 makes sure the node
    // has left before the push that must be dropped.
    ASSERT_TRUE(m_connman->DisconnectNode(gone.id));
    ASSERT_TRUE(WaitFor([&] { return NodeCount() == 2; }));
    peers.PushMessage(gone, "posshare", {4});
}

// Mock time stands still unless the test moves it, so the 60-second limit can be checked just
// below, at 59 s, and just above, at 61 s.
TEST_F(ConnmanEndToEnd, SilentPeerGoesAfterTheGracePeriod)
{
    SetMockTime(1700000000);
    ASSERT_TRUE(StartManager(DefaultOptions()));
    ScriptedPeer silent(ListenPort());
    // Finding the id proves the node has accepted the connection at the starting time. If the
    // clock moved first, the peer would look younger than intended.
    const auto id = IdOfPeer(silent);
    ASSERT_TRUE(id);
    SetMockTime(1700000000 + 59);
    ScriptedPeer witness(ListenPort());
    ASSERT_TRUE(witness.RoundTrip("hello")) << "one full pass of the socket thread at 59 s";
    // The second exchange gives the socket thread another turn after the first echo, so the
    // missing log line below does not merely mean that the check has not run yet.
    ASSERT_TRUE(witness.RoundTrip("hello"));
    EXPECT_FALSE(m_log->Logged(tinyformat::format("socket no message in first 60 seconds, 0 0 peer=%d", *id)));
    // The silent peer is now 61 s old and over the limit.
    SetMockTime(1700000000 + 61);
    EXPECT_TRUE(silent.WaitClosed());
    EXPECT_TRUE(m_log->WaitLogged(tinyformat::format("socket no message in first 60 seconds, 0 0 peer=%d", *id)));
}

// The last traffic in both directions was the "hello" exchange, so at 1201 s both sides are past
// 1200 s. The log line expected is the one for sending.
TEST_F(ConnmanEndToEnd, QuietPeerGoesAfterTwentyMinutes)
{
    SetMockTime(1700000000);
    ASSERT_TRUE(StartManager(DefaultOptions()));
    ScriptedPeer quiet(ListenPort());
    ASSERT_TRUE(quiet.RoundTrip("hello"));
    const auto id = IdOfPeer(quiet);
    ASSERT_TRUE(id);
    SetMockTime(1700000000 + 1201);
    EXPECT_TRUE(quiet.WaitClosed());
    EXPECT_TRUE(m_log->WaitLogged(tinyformat::format("socket sending timeout: 1201s peer=%d", *id)));
}

// Separates the receive limit from the send limit. At 1201 s the last send is 601 s old and within
// the limit, while the last receive is 1201 s old and past it.
TEST_F(ConnmanEndToEnd, PeerThatOnlyReadsGoesTwentyMinutesAfterItsLastMessage)
{
    SetMockTime(1700000000);
    ASSERT_TRUE(StartManager(DefaultOptions()));
    ScriptedPeer reader(ListenPort());
    ASSERT_TRUE(reader.RoundTrip("hello"));
    const auto id = IdOfPeer(reader);
    ASSERT_TRUE(id);
    // Ten minutes on the node still sends, and the peer reads it: the send
    // side stays fresh while the peer says nothing more.
    SetMockTime(1700000000 + 600);
    ASSERT_TRUE(m_connman->WithNode(*id, [&](CNode* node) {
        m_connman->PushMessage(node, OutgoingMessage{"posshare", {1}});
        return true;
    }));
    // Reading the frame before the clock jumps confirms that it was sent at 600 s. A send at 1201
    // s would not test the same case.
    const auto got = reader.Receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->first, "posshare");
    SetMockTime(1700000000 + 1201);
    ASSERT_TRUE(reader.WaitClosed());
    EXPECT_TRUE(m_log->WaitLogged(tinyformat::format("socket receive timeout: 1201s peer=%d", *id)));
}

// Switching the network off must close present peers and turn away new ones, and switching it on
// again must restore service without a restart.
TEST_F(ConnmanEndToEnd, NetworkSwitchedOffDropsPeersAndRefusesNewOnes)
{
    ASSERT_TRUE(StartManager(DefaultOptions()));
    ScriptedPeer a(ListenPort());
    ASSERT_TRUE(a.RoundTrip("hello"));
    m_connman->SetNetworkActive(false);
    EXPECT_TRUE(a.WaitClosed());
    ScriptedPeer b(ListenPort());
    // The listening socket stays open, so b may still connect; what counts is that the node then
    // closes the connection.
    EXPECT_TRUE(b.WaitClosed());
    EXPECT_TRUE(m_log->WaitLogged("dropped: not accepting new connections"));
    m_connman->SetNetworkActive(true);
    ScriptedPeer c(ListenPort());
    EXPECT_TRUE(c.RoundTrip("hello"));
}

// A select() descriptor set commonly ends at 1024 entries, so a socket loop built on one could not
// serve this peer.
TEST_F(ConnmanEndToEnd, PeerBeyondDescriptorNumber1024IsServed)
{
    // Fill the descriptor table so the node's next accepted socket is
    // numbered above 1024.
    std::vector<int> fillers;
    // A new descriptor gets the lowest free number, so 1100 open sockets push later ones past
    // 1024. The process limit must allow that many, or the assertion below stops the test.
    for (int i = 0; i < 1100; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        fillers.push_back(fd);
    }
    ASSERT_TRUE(StartManager(DefaultOptions()));
    ScriptedPeer peer(ListenPort());
    // The node runs in this same process, so a high number on the peer's side shows that the low
    // numbers are used up for the accepted socket too.
    ASSERT_GT(peer.Fd(), 1024);
    EXPECT_TRUE(peer.RoundTrip("hello", "beyond"));
    for (int fd : fillers) ::close(fd);
}

// The SAM double stands in for the I2P router and echoes frames on its streams, so one session can
// be tested for both an incoming and an outgoing peer.
TEST_F(ConnmanEndToEnd, I2PPeersComeInAndGoOutThroughTheSession)
{
    testnet::SamDouble bridge;
    ASSERT_TRUE(SetNetworkProxy(NETWORK_I2P, ProxySettings(bridge.Service())));
    // The bridge does the echoing. With the node echoing too, the "ping" would never stop
    // travelling.
    m_events.m_echo = false;
    CConnman::Options options = DefaultOptions();
    options.m_i2p_accept = true;
    ASSERT_TRUE(StartManager(options));

    // "i2paccept" waits on an accept stream; the bridge announces a peer on it.
    const std::string incoming_key = testnet::SyntheticPrivateKey(77);
    // The announcement is one line: the first 387 + 7 = 394 bytes of the key in I2P's base64,
    // ended by a newline.
    ASSERT_TRUE(bridge.DeliverIncoming(testnet::I2PBase64(incoming_key.substr(0, 387 + 7)) + "\n"));
    std::optional<CPeerStats> peer;
    // The match is copied into peer, which outlives the poll, and its addresses and id serve the
    // rest of the test.
    ASSERT_TRUE(WaitFor([&] {
        std::vector<CPeerStats> stats;
        m_connman->CollectNodeStats(stats);
        for (const CPeerStats& s : stats) {
            if (s.m_peer_addr.IsI2P() && s.m_is_inbound) peer = s;
        }
        return peer.has_value();
    })) << m_log->Text();
    EXPECT_EQ(peer->m_peer_addr.FormatAddr(), testnet::B32OfKey(incoming_key));
    EXPECT_TRUE(peer->m_bind_addr.IsI2P()) << "the session's own address is the local end";
    // The stream carries frames: the bridge echoes what the node pushes.
    {
        CNode* node = m_connman->LocateNode(peer->m_peer_addr.FormatAddrPort());
        ASSERT_NE(node, nullptr);
        m_connman->PushMessage(node, OutgoingMessage{"ping", std::vector<unsigned char>(8, 1)});
    }
    EXPECT_TRUE(WaitFor([&] { return m_events.Received(peer->m_node_id) == std::vector<std::string>{"ping"}; }));

    // Outbound by name: an I2P name has no port and goes through the session.
    const std::string b32 = bridge.AddPeer(5);
    // The address is left empty, so the name alone decides where the connection goes.
    m_connman->OpenOutboundConnection(CAddress(), false, SlotGrant{}, b32.c_str(), ConnectionType::OUTBOUND_MANUAL);
    EXPECT_TRUE(bridge.WaitCommand("STREAM CONNECT"));
    ASSERT_TRUE(WaitFor([&] { return m_connman->GetNodeCountByDirection(DIRECTION_OUT) == 1; }));
    CNode* out = m_connman->LocateNode(b32);
    ASSERT_NE(out, nullptr);
    // The port is written as 0 because the name carries none.
    EXPECT_EQ(out->m_peer_addr.FormatAddrPort(), b32 + ":0");
    EXPECT_TRUE(m_dialer->Refused().empty());

    m_connman->InterruptAll();
    m_connman->StopAll();
    // The session's own address is taken off the local list after the threads have stopped, so it
    // does not stay behind for later tests in the process.
    RemoveLocal(peer->m_bind_addr);
}

// Each call gets the previous result. Nine doublings lead from 1 to 512, and the last three calls
// must return 512 again instead of 1024.
TEST(I2PAccept, ListenBackOffDoublesToFiveHundredTwelveSecondsAndStays)
{
    std::vector<int64_t> waits{1};
    for (int i = 0; i < 12; ++i) waits.push_back(NextI2PListenWait(std::chrono::seconds(waits.back())).count());
    EXPECT_EQ(waits, (std::vector<int64_t>{1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 512, 512, 512}));
}

} // namespace

// An inbound peer must still be served when all four outgoing limits are zero, and the shutdown
// must finish.
TEST_F(ConnmanEndToEnd, StopsWithNoManualOrOutboundSlots)
{
    // The added-connections thread waits on a semaphore of no units: the
    // interrupt must still wake it, or the join never returns.
    CConnman::Options options = DefaultOptions();
    options.m_max_manual = 0;
    options.m_max_full_relay_out = 0;
    options.m_max_block_relay_out = 0;
    options.m_max_feelers = 0;
    ASSERT_TRUE(StartManager(options));
    ScriptedPeer a(ListenPort());
    ASSERT_TRUE(a.RoundTrip("hello"));
    m_connman->InterruptAll();
    // The steps of a stop are called one by one here. This join is where a thread left waiting
    // would show, as a test that never ends.
    m_connman->JoinThreads();
    m_connman->ReleaseNodes();
}
