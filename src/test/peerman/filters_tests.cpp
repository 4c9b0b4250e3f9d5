// Bloom filters and compact block filter requests: the service each needs,
// the limits that cost points or the link, and what happens without the
// filter index.
#include <test/peerman/peerman_fixture.h>

namespace peerman_test {
namespace {

using NoFilterServicesTest = PeerManFixture;

// The override makes the node advertise bloom and compact filter service, which the plain fixture
// does not. Without it the requests below would stop at the service check and not reach the limits
// under test.
class FilterServicesTest : public PeerManFixture
{
protected:
    NodeServices LocalServices() const override { return NodeServices(NODE_NETWORK | NODE_WITNESS | NODE_BLOOM | NODE_COMPACT_FILTERS); }
};

TEST_F(NoFilterServicesTest, FilterMessagesWithoutTheServiceCutTheLinkWithoutPoints)
{
    // A new peer is connected for each message type because the link of the previous one has
    // already been marked for disconnection.
    for (const std::string type : {"filterload", "filteradd", "filterclear"}) {
        TestPeer& peer = Connect();
        Handshake(peer);
        const auto payload = type == "filterload" ? Payload(NET_PROTOCOL_VERSION, BloomFilterLoad{{1}, 1, 0, 0})
                                                  : type == "filteradd" ? Payload(NET_PROTOCOL_VERSION, std::vector<unsigned char>{1})
                                                                        : std::vector<unsigned char>{};
        Send(peer, type, payload);
        EXPECT_TRUE(peer.node->m_disconnect_requested) << type;
        EXPECT_TRUE(m_log->Logged(type + " received despite not offering bloom services")) << type;
        EXPECT_EQ(Points(peer.Id()), 0) << type;
    }
    TestPeer& peer = Connect();
    Handshake(peer);
    // Type 0 is refused here only because the service is missing: the tests with
    // FilterServicesTest send the same type and get as far as the index lookup.
    Send(peer, "getcfilters", Payload(NET_PROTOCOL_VERSION, uint8_t{0}, uint32_t{0}, Tip()->GetBlockHash()));
    EXPECT_TRUE(peer.node->m_disconnect_requested);
    EXPECT_TRUE(m_log->Logged("requested unsupported block filter type: 0"));
}

TEST_F(FilterServicesTest, BloomLimitsCostAHundredPoints)
{
    struct Case {
        const char* name;
        std::string type;
        std::vector<unsigned char> payload;
        int points;
    };
    // The first case sits on both limits at once, 36000 bytes and 50 hash functions, and costs
    // nothing. The next two step over one limit each and keep the other value small, so the 100
    // points can have only one cause.
    const std::vector<Case> cases = {
        {"the largest filter", "filterload", Payload(NET_PROTOCOL_VERSION, BloomFilterLoad{std::vector<unsigned char>(36000, 1), 50, 0, 0}), 0},
        {"a filter of 36001 bytes", "filterload", Payload(NET_PROTOCOL_VERSION, BloomFilterLoad{std::vector<unsigned char>(36001, 1), 1, 0, 0}), 100},
        {"51 hash functions", "filterload", Payload(NET_PROTOCOL_VERSION, BloomFilterLoad{std::vector<unsigned char>(10, 1), 51, 0, 0}), 100},
        {"filteradd before filterload", "filteradd", Payload(NET_PROTOCOL_VERSION, std::vector<unsigned char>(20, 1)), 100},
    };
    for (const Case& c : cases) {
        // Points add up per peer, so a fresh one is needed for the exact comparison. The last case
        // also relies on it: no filter may have been loaded before its filteradd.
        TestPeer& peer = Connect();
        Handshake(peer);
        Send(peer, c.type, c.payload);
        EXPECT_EQ(Points(peer.Id()), c.points) << c.name;
    }
    TestPeer& peer = Connect();
    Handshake(peer);
    // A filter has to be loaded first, since a filteradd without one costs 100 points by itself.
    // The check for 0 after the 520-byte element then ties the 100 points to the element of 521
    // bytes.
    Send(peer, "filterload", Payload(NET_PROTOCOL_VERSION, BloomFilterLoad{std::vector<unsigned char>(10, 0), 3, 0, 0}));
    Send(peer, "filteradd", Payload(NET_PROTOCOL_VERSION, std::vector<unsigned char>(520, 1)));
    EXPECT_EQ(Points(peer.Id()), 0);
    Send(peer, "filteradd", Payload(NET_PROTOCOL_VERSION, std::vector<unsigned char>(521, 1)));
    EXPECT_EQ(Points(peer.Id()), 100);
}

TEST_F(FilterServicesTest, CompactFilterRequestsAreCheckedBeforeTheIndexIsAsked)
{
    struct Case {
        const char* name;
        std::string type;
        std::vector<unsigned char> payload;
        // False means that the request passed the checks and failed only at the index lookup,
        // which leaves the link open.
        bool disconnect;
        const char* line;
    };
    const uint256 tip = Tip()->GetBlockHash();
    // The "1001 filters" case depends on the chain length. A request from 0 to the tip covers
    // height + 1 filters: at height 1000 that is 1001, too many, and the link is cut; at height
    // 200 it is 201, so the request goes on to the missing index.
    const uint32_t height = uint32_t(Tip()->nHeight);
    const std::vector<Case> cases = {
        {"type 1", "getcfilters", Payload(NET_PROTOCOL_VERSION, uint8_t{1}, uint32_t{0}, tip), true, "requested unsupported block filter type: 1"},
        {"unknown stop", "getcfheaders", Payload(NET_PROTOCOL_VERSION, uint8_t{0}, uint32_t{0}, uint256::ONE), true, "requested invalid block hash"},
        {"start after stop", "getcfilters", Payload(NET_PROTOCOL_VERSION, uint8_t{0}, height + 1, tip), true, "with start height"},
        {"1001 filters", "getcfilters", Payload(NET_PROTOCOL_VERSION, uint8_t{0}, uint32_t{0}, tip), height + 1 > 1000,
         height + 1 > 1000 ? "requested too many cfilters/cfheaders" : "Filter index for supported type basic not found"},
        {"no index", "getcfcheckpt", Payload(NET_PROTOCOL_VERSION, uint8_t{0}, tip), false, "Filter index for supported type basic not found"},
    };
    for (const Case& c : cases) {
        TestPeer& peer = Connect();
        Handshake(peer);
        Send(peer, c.type, c.payload);
        EXPECT_EQ(peer.node->m_disconnect_requested.load(), c.disconnect) << c.name;
        EXPECT_TRUE(m_log->Logged(c.line)) << c.name;
        EXPECT_EQ(Points(peer.Id()), 0) << c.name;
        EXPECT_TRUE(OfType(Received(peer), "cfilter").empty()) << c.name;
    }
}

} // namespace
} // namespace peerman_test
