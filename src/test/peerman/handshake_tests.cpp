// The handshake, the gates of the message loop, misbehaviour with
// discouragement, and the floods whose bounds cost points or the link.
#include <test/peerman/peerman_fixture.h>

#include <policy/policy.h>
#include <test/keys/ecc_env.h>

namespace {
// googletest takes ownership of the environment, so nothing here deletes it. The initialiser runs
// before main, so the environment is registered before the tests start.
const ::testing::Environment* const g_ecc_env = ::testing::AddGlobalTestEnvironment(new EccEnvironment);
} // namespace

namespace peerman_test {
namespace {

using HandshakeTest = PeerManFixture;

TEST_F(HandshakeTest, InboundVersionIsAnsweredInOrderAndTheShortFormTakesItsDefaults)
{
    TestPeer& peer = Connect();
    // 46 bytes: nothing after the receiver's address.
    const auto version = VersionPayloadOf(NET_PROTOCOL_VERSION, NODE_NETWORK | NODE_WITNESS, GetTimeSeconds(), 0, "", 0, true, true);
    // 4 bytes of version, 8 of services, 8 of time and 26 for the receiver's address make 46.
    ASSERT_EQ(version.size(), 46u);
    Send(peer, "version", version);
    std::vector<Frame> sent = Received(peer);
    // The order matters: wtxidrelay and sendaddrv2 are negotiated between version and verack, so
    // both have to leave before our verack.
    EXPECT_EQ(Types(sent), (std::vector<std::string>{"version", "wtxidrelay", "sendaddrv2", "verack"}));
    ASSERT_FALSE(sent.empty());
    // Our version: 70016, written with the legacy address forms of 209.
    CDataStream ours = sent[0].Stream(INIT_PROTO_VERSION);
    int32_t their_version;
    uint64_t services;
    ours >> their_version >> services;
    EXPECT_EQ(their_version, 70016);
    EXPECT_EQ(services, uint64_t(NODE_NETWORK | NODE_WITNESS));
    // In order: version, services, time, two addresses, nonce, the length of the user agent, the
    // agent itself, start height and relay flag. An agent of 20 characters gives 106 bytes. The
    // single length byte holds for agents shorter than 253 characters.
    EXPECT_EQ(sent[0].payload.size(), 4u + 8 + 8 + 26 + 26 + 8 + 1 + g_user_agent.size() + 4 + 1);

    PeerStateStats stats;
    ASSERT_TRUE(m_peerman->GetPeerStateStats(peer.Id(), stats));
    // The short form carries no height, agent or relay flag, so these checks read the defaults:
    // -1, an empty string and relaying switched on.
    EXPECT_EQ(stats.m_peer_start_height, -1);
    {
        // The agent is guarded by its own mutex; the inner scope releases it before the test goes
        // on to drive the node.
        std::lock_guard lock(peer.node->m_user_agent_mutex);
        EXPECT_EQ(peer.node->m_user_agent, "");
    }
    EXPECT_TRUE(peer.node->m_tx_relay->m_relay_txs);
    // The two colons in a row come from the empty user agent printed between them.
    EXPECT_TRUE(m_log->Logged("receive version message: : version 70016, blocks=-1"));

    Send(peer, "verack");
    sent = Received(peer);
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0].type, "sendheaders");
    // Both variables start with values the first sendcmpct must not contain, so a read that
    // changed nothing would fail the checks. Version 2 is offered before version 1.
    bool announce = true;
    uint64_t cmpct_version = 0;
    sent[1].Stream() >> announce >> cmpct_version;
    EXPECT_EQ(sent[1].type, "sendcmpct");
    EXPECT_FALSE(announce);
    EXPECT_EQ(cmpct_version, 2u);
    sent[2].Stream() >> announce >> cmpct_version;
    EXPECT_EQ(sent[2].type, "sendcmpct");
    EXPECT_EQ(cmpct_version, 1u);
    EXPECT_TRUE(peer.node->m_handshake_done);
}

TEST_F(HandshakeTest, GatesDropMessagesBeforeTheHandshakeWithoutPenalty)
{
    TestPeer& peer = Connect();
    Send(peer, "ping", Payload(NET_PROTOCOL_VERSION, uint64_t{7}));
    EXPECT_TRUE(m_log->Logged("non-version message before version handshake. Message \"ping\" from peer=" + std::to_string(peer.Id())));
    Send(peer, "version", VersionPayloadOf(NET_PROTOCOL_VERSION, NODE_NETWORK | NODE_WITNESS, GetTimeSeconds(), 9));
    Received(peer);
    // The version has now arrived but the verack has not, so this ping meets the second gate,
    // which logs a different line from the first.
    Send(peer, "ping", Payload(NET_PROTOCOL_VERSION, uint64_t{7}));
    EXPECT_TRUE(m_log->Logged("Unsupported message \"ping\" prior to verack from peer=" + std::to_string(peer.Id())));
    // A "sendheaders" before verack is handled.
    Send(peer, "sendheaders");
    // Covers both earlier pings: they were dropped, not queued for an answer after the handshake.
    EXPECT_TRUE(OfType(Received(peer), "pong").empty());
    Send(peer, "verack");
    Received(peer);
    Send(peer, "alert", std::vector<unsigned char>(10, 1));
    EXPECT_TRUE(m_log->Logged("Unknown command \"alert\" from peer=" + std::to_string(peer.Id())));
    Send(peer, "ping", Payload(NET_PROTOCOL_VERSION, uint64_t{7}));
    const auto pongs = OfType(Received(peer), "pong");
    // Received returns only what came since its last call, so this single pong belongs to the ping
    // sent after the verack.
    ASSERT_EQ(pongs.size(), 1u);
    uint64_t nonce = 0;
    pongs[0].Stream() >> nonce;
    EXPECT_EQ(nonce, 7u);
    EXPECT_EQ(Points(peer.Id()), 0);
    EXPECT_FALSE(peer.node->m_disconnect_requested);
}

TEST_F(HandshakeTest, OurOwnVersionArrivingInboundIsASelfConnectionAndCut)
{
    // The node dials a loopback listener of the test; the version it sends
    // there is what its own listening port would read on a connection to
    // itself.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port lets the system pick a free one. getsockname below reads it back, and ntohs
    // turns it into host order for the target address.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)), 0);
    // The backlog lets the kernel complete the connection before accept is called, so the node can
    // dial and the test can accept afterwards on the same thread.
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t len = sizeof(sa);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len), 0);
    const CService target(CNetAddr(NETWORK_IPV4, std::vector<uint8_t>{127, 0, 0, 1}), ntohs(sa.sin_port));
    m_connman->OpenOutboundConnection(CAddress(target, NODE_NONE), false, SlotGrant{}, nullptr, ConnectionType::OUTBOUND_MANUAL);
    const int accepted = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    ASSERT_GE(accepted, 0);
    auto dialled = std::make_unique<TestPeer>();
    // The accepted socket is separate from the listener, so closing the listener above leaves this
    // link open.
    dialled->wire = std::make_unique<Sock>(accepted);
    dialled->node = m_connman->LocateNode(target);
    ASSERT_NE(dialled->node, nullptr);
    ASSERT_FALSE(dialled->node->IsInbound());
    // The move empties dialled, so the checks on its node come before it and later steps reach the
    // peer through m_peers.back().
    m_peers.push_back(std::move(dialled));
    Pass(*m_peers.back()); // the first send cycle of an outbound link sends our version
    const auto versions = OfType(Received(*m_peers.back()), "version");
    ASSERT_EQ(versions.size(), 1u);

    TestPeer& self = Connect();
    // Replaying the payload byte for byte brings back the nonce the node chose for its own
    // outbound link, and that nonce is what reveals the connection to self.
    Send(self, "version", versions[0].payload);
    EXPECT_TRUE(self.node->m_disconnect_requested);
    EXPECT_TRUE(Received(self).empty()) << "a connection to self is not answered";
    EXPECT_TRUE(m_log->Logged("connected to self at " + self.node->m_peer_addr.ToString() + ", disconnecting")) << m_log->Text();
    EXPECT_EQ(Points(self.Id()), 0);
    // Any other nonce is a peer's.
    TestPeer& other = Connect();
    Handshake(other);
    EXPECT_FALSE(other.node->m_disconnect_requested);
}

TEST_F(HandshakeTest, OldPeersGetTheAlertAndNoNegotiationAndObsoleteOnesAreCut)
{
    TestPeer& old_peer = Connect();
    // 31800 is the lowest version still accepted; 31799 further down is the first one refused. A
    // peer this old gets neither wtxidrelay nor sendaddrv2 before the verack.
    Send(old_peer, "version", VersionPayloadOf(31800, NODE_NETWORK, GetTimeSeconds(), 3));
    std::vector<Frame> sent = Received(old_peer);
    EXPECT_EQ(Types(sent), (std::vector<std::string>{"version", "verack", "alert"}));
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].payload.size(), 168u);
    EXPECT_EQ(std::vector<unsigned char>(sent[2].payload.begin(), sent[2].payload.end()),
              std::vector<unsigned char>(LEGACY_ALERT_PAYLOAD.begin(), LEGACY_ALERT_PAYLOAD.end()));
    EXPECT_EQ(sent[2].payload[0], 96);
    EXPECT_EQ(sent[2].payload[97], 70);
    Send(old_peer, "verack");
    // This reads the frames sent after the verack, where a current peer would get sendheaders and
    // sendcmpct. The same frames are searched for the ping below.
    sent = Received(old_peer);
    EXPECT_TRUE(OfType(sent, "sendheaders").empty());
    EXPECT_TRUE(OfType(sent, "sendcmpct").empty());
    // Our ping to it carries no nonce.
    const auto pings = OfType(sent, "ping");
    ASSERT_EQ(pings.size(), 1u);
    EXPECT_TRUE(pings[0].payload.empty());

    TestPeer& obsolete = Connect();
    Send(obsolete, "version", VersionPayloadOf(31799, NODE_NETWORK, GetTimeSeconds(), 4));
    EXPECT_TRUE(obsolete.node->m_disconnect_requested);
    EXPECT_TRUE(m_log->Logged("using obsolete version 31799; disconnecting"));
    // An obsolete version costs the link only; the address is not discouraged.
    EXPECT_FALSE(m_banman->IsDiscouraged(obsolete.node->m_peer_addr));
}

TEST_F(HandshakeTest, MisbehaviourCrossesTheThresholdOnceAndTheNextCycleDiscourages)
{
    TestPeer& peer = Connect();
    Handshake(peer);
    // The threshold is 100. The first call stays below it at 90, the second crosses it at 110, and
    // the third moves from 110 to 120 with the threshold already behind it.
    m_peerman->Misbehaving(peer.Id(), 90, "");
    m_peerman->Misbehaving(peer.Id(), 20, "test offence");
    EXPECT_TRUE(m_log->Logged("Misbehaving: peer=" + std::to_string(peer.Id()) +
                              " (90 -> 110) DISCOURAGE THRESHOLD EXCEEDED: test offence"));
    m_peerman->Misbehaving(peer.Id(), 10, "");
    // The line break directly after the number is part of the check: it shows that the threshold
    // text is not logged a second time.
    EXPECT_TRUE(m_log->Logged("Misbehaving: peer=" + std::to_string(peer.Id()) + " (110 -> 120)\n"));
    // Misbehaving only keeps the score. The disconnection and the discouragement happen in the
    // peer's next cycle, which Pass runs.
    EXPECT_FALSE(peer.node->m_disconnect_requested);
    Pass(peer);
    EXPECT_TRUE(peer.node->m_disconnect_requested);
    EXPECT_TRUE(m_banman->IsDiscouraged(peer.node->m_peer_addr));
    EXPECT_TRUE(m_log->Logged("Disconnecting and discouraging peer " + std::to_string(peer.Id()) + "!"));
}

TEST_F(HandshakeTest, NobanPeersAreWarnedNotPunished)
{
    TestPeer& peer = Connect(PeerPermissionFlags::NoBan);
    Handshake(peer);
    // Exactly 100 points are enough to reach the threshold, as the warning below shows. The
    // permission changes the consequence, not the count.
    m_peerman->Misbehaving(peer.Id(), 100, "");
    Pass(peer);
    EXPECT_FALSE(peer.node->m_disconnect_requested);
    EXPECT_TRUE(m_log->Logged("Warning: not punishing noban peer " + std::to_string(peer.Id()) + "!"));
}

struct FloodCase {
    const char* name;
    std::string type;
    // A function rather than the bytes, so that a large payload is built only when its case runs.
    std::function<std::vector<unsigned char>()> payload;
    int points;
    bool disconnect;
};

// Writes a compact size followed by count * item_size zero bytes. CountedItems(50001, 36) gives
// the prefix and 1,800,036 bytes. With an item size of 0 only the prefix remains, so the message
// claims items it does not contain.
std::vector<unsigned char> CountedItems(size_t count, size_t item_size)
{
    CDataStream ss(SER_NETWORK, NET_PROTOCOL_VERSION);
    WriteCompactSize(ss, count);
    std::vector<std::byte> zeros(count * item_size);
    ss.write(zeros);
    const auto bytes = ss.unread();
    return std::vector<unsigned char>(reinterpret_cast<const unsigned char*>(bytes.data()),
                                      reinterpret_cast<const unsigned char*>(bytes.data()) + bytes.size());
}

std::vector<unsigned char> Locator(size_t hashes)
{
    // The zero hash at the end is the stop hash and means that the answer has no early stop.
    return Payload(NET_PROTOCOL_VERSION, CBlockLocator(std::vector<uint256>(hashes, uint256())), uint256());
}

TEST_F(HandshakeTest, OversizedMessagesCostTheirPointsOrTheLink)
{
    // The counts lie just above their bounds. The headers message holds nothing but its count of
    // 513, so its 20 points show that the count is judged before any header is read; reading on
    // would run out of data.
    const std::vector<FloodCase> cases = {
        {"inv of 50001", "inv", [] { return CountedItems(50001, 36); }, 20, false},
        {"getdata of 50001", "getdata", [] { return CountedItems(50001, 36); }, 20, false},
        {"headers of 513", "headers", [] { return CountedItems(513, 0); }, 20, false},
        {"addr of 1001", "addr", [] { return CountedItems(1001, 30); }, 20, false},
        {"getheaders of 102 hashes", "getheaders", [] { return Locator(102); }, 0, true},
        {"getblocks of 102 hashes", "getblocks", [] { return Locator(102); }, 0, true},
    };
    for (const FloodCase& c : cases) {
        // A new peer per case keeps the points exact and gives the cases after a cut link a
        // working one.
        TestPeer& peer = Connect();
        Handshake(peer);
        Send(peer, c.type, c.payload());
        EXPECT_EQ(Points(peer.Id()), c.points) << c.name;
        EXPECT_EQ(peer.node->m_disconnect_requested.load(), c.disconnect) << c.name;
    }
    // The bounds themselves are accepted: 101 locator hashes get an answer.
    TestPeer& peer = Connect();
    Handshake(peer);
    Send(peer, "getheaders", Payload(NET_PROTOCOL_VERSION, CBlockLocator(std::vector<uint256>(101, uint256())), uint256()));
    // None of the 101 hashes belongs to a block of the chain, yet the request is answered with one
    // headers message.
    EXPECT_EQ(OfType(Received(peer), "headers").size(), 1u);
    EXPECT_FALSE(peer.node->m_disconnect_requested);
}

TEST_F(HandshakeTest, GetHeadersFromGenesisAnswersTheNext512AndStopsAtTheStopHash)
{
    TestPeer& peer = Connect();
    Handshake(peer);
    const uint256 genesis = Params().GenesisBlock().GetHash();
    Send(peer, "getheaders", Payload(NET_PROTOCOL_VERSION, CBlockLocator({genesis}), uint256()));
    auto headers = OfType(Received(peer), "headers");
    ASSERT_EQ(headers.size(), 1u);
    CDataStream ss = headers[0].Stream();
    // Genesis is the locator and is not part of the answer, so a chain of height 200 gives 200
    // headers. The equality holds only while the test chain has no more than 512 blocks above
    // genesis.
    EXPECT_EQ(ReadCompactSize(ss), uint64_t(NodeHeight()));
    CBlockHeader first;
    ss >> first;
    EXPECT_EQ(first.GetHash(), Gen().blocks[1].GetHash());

    const uint256 stop = Gen().blocks[10].GetHash();
    Send(peer, "getheaders", Payload(NET_PROTOCOL_VERSION, CBlockLocator({genesis}), stop));
    headers = OfType(Received(peer), "headers");
    ASSERT_EQ(headers.size(), 1u);
    ss = headers[0].Stream();
    // The stop block is included: blocks 1 to 10 make 10 headers.
    EXPECT_EQ(ReadCompactSize(ss), 10u);
}

TEST_F(HandshakeTest, AnUnknownFinalizedPeerHasNoStatsAndEveryCounterReturnsToZero)
{
    PeerStateStats stats;
    EXPECT_FALSE(m_peerman->GetPeerStateStats(12345, stats));
    TestPeer& a = Connect();
    TestPeer& b = Connect();
    Handshake(a);
    Handshake(b);
    ASSERT_TRUE(m_peerman->GetPeerStateStats(a.Id(), stats));
    EXPECT_TRUE(stats.m_heights_in_flight.empty());
    // The id is copied because the reference to the peer must not be used once the peers have been
    // released.
    const NodeId a_id = a.Id();
    // The result lists the counters that did not return to zero, so an empty string means that
    // nothing was left behind.
    EXPECT_EQ(ReleaseAllAndListLeftovers(), "");
    EXPECT_FALSE(m_peerman->GetPeerStateStats(a_id, stats));
}

} // namespace
} // namespace peerman_test

namespace peerman_test {
namespace {

TEST_F(HandshakeTest, TheFirstSendCycleSendsAFeeFilterOfAtLeastTheRelayMinimum)
{
    TestPeer& peer = Connect();
    // Version and verack are sent by hand with no Received between them, so the fee filter of the
    // first cycle is still among the frames read below.
    Send(peer, "version", VersionPayloadOf(NET_PROTOCOL_VERSION, NODE_NETWORK | NODE_WITNESS, GetTimeSeconds(), 21));
    Send(peer, "verack");
    const auto filters = OfType(Received(peer), "feefilter");
    ASSERT_EQ(filters.size(), 1u);
    CAmount rate = 0;
    filters[0].Stream() >> rate;
    EXPECT_GE(rate, g_min_relay_fee.GetFeePerK());
    // Within the next ten minutes nothing changes, so nothing more is sent.
    SetMockTime(GetMockTime() + 60);
    Pass(peer);
    EXPECT_TRUE(OfType(Received(peer), "feefilter").empty());
    // A received filter out of range is ignored, one in range is kept.
    Send(peer, "feefilter", Payload(NET_PROTOCOL_VERSION, CAmount{-1}));
    // A negative amount is outside the money range, so the stored value stays at 0. The valid 5000
    // then shows that the message is handled at all.
    EXPECT_EQ(peer.node->m_tx_relay->m_fee_filter_received.load(), 0);
    Send(peer, "feefilter", Payload(NET_PROTOCOL_VERSION, CAmount{5000}));
    EXPECT_EQ(peer.node->m_tx_relay->m_fee_filter_received.load(), 5000);
}

TEST_F(HandshakeTest, MempoolRequestsNeedTheBloomServiceOrThePermission)
{
    TestPeer& plain = Connect();
    Handshake(plain);
    Send(plain, "mempool");
    EXPECT_TRUE(plain.node->m_disconnect_requested);
    EXPECT_TRUE(m_log->Logged("mempool request with bloom filters disabled, disconnect peer=" + std::to_string(plain.Id())));
    // Of the three peers only the plain one is cut. NoBan is enough to keep the link, but whether
    // the request is served is checked only for the peer with the Mempool permission.
    TestPeer& noban = Connect(PeerPermissionFlags::NoBan);
    Handshake(noban);
    Send(noban, "mempool");
    EXPECT_FALSE(noban.node->m_disconnect_requested);
    TestPeer& allowed = Connect(PeerPermissionFlags::Mempool);
    Handshake(allowed);
    Send(allowed, "mempool");
    EXPECT_FALSE(allowed.node->m_disconnect_requested);
    // The request may still be waiting or may already have been taken up by a send cycle.
    // Accepting either mark keeps the test independent of that timing.
    EXPECT_TRUE(allowed.node->m_tx_relay->m_send_mempool || allowed.node->m_tx_relay->m_last_mempool_req != 0);
}

TEST_F(HandshakeTest, GetBlocksFromGenesisAnnouncesTheWholeChainByInventory)
{
    TestPeer& peer = Connect();
    Handshake(peer);
    Send(peer, "getblocks", Payload(NET_PROTOCOL_VERSION, CBlockLocator({Params().GenesisBlock().GetHash()}), uint256()));
    std::vector<CInv> items;
    // The announcements may be spread over several inv messages, so their parts are joined in
    // order of arrival before they are counted.
    for (const Frame& f : OfType(Received(peer), "inv")) {
        std::vector<CInv> part;
        f.Stream() >> part;
        items.insert(items.end(), part.begin(), part.end());
    }
    // Genesis is the starting point and is not announced. At height 3 the items would be blocks 1,
    // 2 and 3, so the first and last entries checked below are the two ends of the range.
    ASSERT_EQ(items.size(), size_t(NodeHeight()));
    EXPECT_EQ(items.front(), CInv(INV_BLOCK, Gen().blocks[1].GetHash()));
    EXPECT_EQ(items.back(), CInv(INV_BLOCK, Gen().blocks[size_t(NodeHeight())].GetHash()));
}

} // namespace
} // namespace peerman_test
