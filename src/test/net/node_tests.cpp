// The peer connection object: names, relay state, counters, received bytes,
// disconnection and the local address the peer saw.
#include <net_node.h>
#include <test/net/net_test_util.h>

#include <gtest/gtest.h>

namespace {
// Builds CNode objects directly, without a connection manager, and checks their stats,
// received-byte accounting and disconnect behaviour. MakeNode supplies fixed constructor values
// and Frame produces wire bytes with the same start bytes as the node, so the node's parser
// accepts them. Bytes go in through AbsorbReceivedBytes, finished messages come out of
// TakeCompleteMessages, and counters can be read in between. Only the disconnect test hands the
// node a real socket.
const MessageStartBytes MAGIC{0xfa, 0xbf, 0xb5, 0xda};

CAddress Peer(uint8_t last, uint16_t port)
{
    return CAddress(CService(CNetAddr(NETWORK_IPV4, std::vector<uint8_t>{192, 0, 2, last}), port), NODE_NONE);
}

std::unique_ptr<CNode> MakeNode(ConnectionType type, const std::string& name = "", std::shared_ptr<Sock> sock = nullptr)
{
    return std::make_unique<CNode>(5, NODE_NETWORK, std::move(sock), Peer(1, 999), 42, 7, CAddress(), name, type, false, MAGIC);
}

// The header is derived from the payload, so both must come from the same bytes. A frame is 24
// header bytes plus the payload: 10 payload bytes make 34.
std::vector<uint8_t> Frame(const std::string& type, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> bytes;
    V1TransportSerializer(MAGIC).PrepareHeader(OutgoingMessage{type, payload}, bytes);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}
} // namespace

TEST(NodeTest, ConstructionAndStats)
{
    const LogCapture capture;
    auto node = MakeNode(ConnectionType::OUTBOUND_FULL);
    EXPECT_EQ(node->m_peer_name, "192.0.2.1:999");
    EXPECT_EQ(MakeNode(ConnectionType::INBOUND, "seed.example:1")->m_peer_name, "seed.example:1");
    EXPECT_FALSE(node->IsInbound());
    EXPECT_EQ(node->GetNetGroupKey(), 42u);
    CPeerStats stats;
    node->FillStats(stats);
    // The largest int64 value means no round trip was measured yet; any real sample is smaller.
    EXPECT_EQ(stats.m_min_rtt, 9223372036854775807);
    // Each known message type has its counter from construction on, plus one "*other*" entry for
    // the rest.
    EXPECT_EQ(stats.mapRecvBytesPerMsgCmd.size(), AllMessageTypes().size() + 1);
    EXPECT_EQ(stats.mapRecvBytesPerMsgCmd.count("*other*"), 1u);
    for (const auto& [type, bytes] : stats.mapRecvBytesPerMsgCmd) EXPECT_EQ(bytes, 0u) << type;
    EXPECT_EQ(stats.m_local_addr_text, "");
    EXPECT_EQ(stats.m_via_network, NETWORK_UNROUTABLE); // a documentation address is not routable

    auto blocks_only = MakeNode(ConnectionType::OUTBOUND_BLOCKS_ONLY);
    // This connection type has no transaction relay object at all, so FillStats has to cope with a
    // null pointer and report relay off and a fee filter of 0.
    EXPECT_FALSE(blocks_only->m_tx_relay);
    blocks_only->FillStats(stats);
    EXPECT_FALSE(stats.m_tx_relay_on);
    EXPECT_EQ(stats.m_min_fee_filter, 0);
    for (auto t : {ConnectionType::INBOUND, ConnectionType::OUTBOUND_MANUAL, ConnectionType::OUTBOUND_FEELER, ConnectionType::OUTBOUND_ADDR_FETCH}) {
        EXPECT_TRUE(MakeNode(t)->m_tx_relay) << ConnectionTypeText(t);
    }
    EXPECT_EQ(ConnectionTypeText(ConnectionType::OUTBOUND_BLOCKS_ONLY), "block-relay-only");
    EXPECT_EQ(ConnectionTypeDescriptions().size(), 6u);

    // Construction takes no reference by itself: the count goes from 0 to 1 and back.
    node->AcquireRef();
    EXPECT_EQ(node->CurrentRefs(), 1);
    node->ReleaseRef();
    EXPECT_EQ(node->CurrentRefs(), 0);
}

TEST(NodeTest, AbsorbReceivedBytes)
{
    const LogCapture capture;
    auto node = MakeNode(ConnectionType::INBOUND);
    const auto ping = Frame("ping", std::vector<uint8_t>(10, 1));
    // Starts as true so that the false after the first part proves the call writes it.
    bool complete = true;
    // Twenty bytes are less than the 24-byte header. They count towards the total at once, while
    // the "ping" counter is charged with all 34 only when the message is complete.
    ASSERT_TRUE(node->AbsorbReceivedBytes(std::span(ping).first(20), complete));
    EXPECT_FALSE(complete);
    EXPECT_EQ(node->BytesReceived(), 20u);
    ASSERT_TRUE(node->AbsorbReceivedBytes(std::span(ping).subspan(20), complete));
    EXPECT_TRUE(complete);
    EXPECT_EQ(node->RecvBytesPerMsgCmd().at("ping"), 34u);
    EXPECT_EQ(node->BytesReceived(), 34u);

    auto bad = Frame("pong", {1, 2});
    // Offset 21 lies in the checksum, which follows 4 start bytes, 12 command bytes and 4 size
    // bytes. The message is dropped, but the stream goes on and the call still succeeds.
    bad[21] ^= 1;
    const auto unknown = Frame("newthing", {3});
    std::vector<uint8_t> both(bad);
    both.insert(both.end(), unknown.begin(), unknown.end());
    ASSERT_TRUE(node->AbsorbReceivedBytes(both, complete));
    EXPECT_TRUE(complete);
    const auto counts = node->RecvBytesPerMsgCmd();
    // The damaged pong (24 + 2) and the unknown type (24 + 1) are both charged to "*other*". An
    // unknown type adds no key, so the map keeps its fixed set.
    EXPECT_EQ(counts.at("*other*"), 26u + 25u);
    EXPECT_EQ(counts.at("pong"), 0u);
    EXPECT_EQ(counts.count("newthing"), 0u);
    // The ping from the earlier calls is still queued. The unknown type is delivered, while the
    // damaged pong is not.
    const auto msgs = node->TakeCompleteMessages();
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs.front().m_type, "ping");
    EXPECT_EQ(msgs.back().m_type, "newthing");

    // A full header's worth of wrong start bytes makes the call fail, unlike a bad checksum.
    std::vector<uint8_t> garbage(24, 0xEE);
    EXPECT_FALSE(node->AbsorbReceivedBytes(garbage, complete));
}

TEST(NodeTest, DisconnectAndLocalAddress)
{
    const LogCapture capture(BCLog::NET);
    auto pair = MakeLoopbackPair();
    std::shared_ptr<Sock> shared(std::move(pair.client));
    auto node = MakeNode(ConnectionType::OUTBOUND_MANUAL, "", shared);
    // Drops the test's own reference so that the node is the last holder; otherwise the disconnect
    // could not close the descriptor.
    shared.reset();
    node->CloseSocketDisconnect();
    // A second disconnect must be harmless and silent, hence the single log line counted below.
    node->CloseSocketDisconnect();
    EXPECT_TRUE(node->m_disconnect_requested);
    const std::string text = capture.Text();
    size_t count = 0;
    for (size_t p = text.find("disconnecting peer=5"); p != std::string::npos; p = text.find("disconnecting peer=5", p + 1)) ++count;
    EXPECT_EQ(count, 1u);
    // The last holder dropped the socket: the peer sees the close.
    std::string reason;
    ASSERT_TRUE(WaitFor([&] { return !pair.server->IsConnected(reason); }));

    // An invalid service does not occupy the slot: the next valid address is still taken, and
    // after that a different one is refused.
    node->SetLocalAddrSeen(CService());
    const CService first(CNetAddr(NETWORK_IPV4, std::vector<uint8_t>{8, 8, 8, 8}), 1);
    node->SetLocalAddrSeen(first);
    node->SetLocalAddrSeen(CService(CNetAddr(NETWORK_IPV4, std::vector<uint8_t>{9, 9, 9, 9}), 1));
    EXPECT_TRUE(node->GetLocalAddrSeen() == first);
    EXPECT_TRUE(capture.Logged("ERROR: Addr local already set for node: 5. Refusing to change from 8.8.8.8:1 to 9.9.9.9:1"));
    CPeerStats stats;
    node->FillStats(stats);
    EXPECT_EQ(stats.m_local_addr_text, "8.8.8.8:1");
}
