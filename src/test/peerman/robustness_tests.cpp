// Every payload reader of the message set, fed valid, truncated, mutated
// and random bytes from a peer: nothing escapes the message loop, the node
// keeps answering, and once the peers are gone every counter and map of the
// peer manager is empty again.
#include <test/peerman/peerman_fixture.h>

#include <pos_producer_payloads.h>
#include <test/primitives/robustness.h>

namespace peerman_test {
namespace {

// Feeds the peer manager malformed payloads through real loopback connections and checks that it
// goes on working and keeps no state for peers that are gone. Both tests take their sender from
// one helper, which swaps in a newly handshaken peer whenever the node has marked the last one for
// disconnection. Each payload is sent, processed until the peer has no more work, and the node's
// replies are drained. The closing check releases all connections and expects the list of leftover
// records to be empty.
class RobustnessTest : public PeerManFixture
{
protected:
    // Points into an element owned by m_peers. It survives growth of that vector but dangles once
    // the vector is cleared, so it must be reset or reassigned then.
    TestPeer* m_current{nullptr};

    TestPeer& Current()
    {
        if (m_current == nullptr || m_current->node->m_disconnect_requested) {
            // Without the socket thread, marked connections stay listed
            // until released: release them all now and then.
            if (m_peers.size() >= 40) {
                // This also keeps the address labels of listed nodes distinct: the label is one
                // byte and wraps after 256 connections, while at most 40 nodes are listed at a
                // time.
                m_connman->ReleaseNodes();
                m_peers.clear();
            }
            m_current = &Connect();
            // Payloads therefore arrive after the handshake, and the "version" sample is a second
            // version message on its connection.
            Handshake(*m_current);
        }
        return *m_current;
    }
};

TEST_F(RobustnessTest, EveryPayloadReaderFailsCleanlyOnBadBytes)
{
    const CBlock& block = Gen().blocks[size_t(NodeHeight())];
    const uint256 hash = block.GetHash();
    const int v = NET_PROTOCOL_VERSION;
    BlockTransactionsRequest req;
    req.blockhash = hash;
    req.indexes = {0, 1};
    BlockTransactions txn(req);
    // Two transactions, to match the two indexes requested above.
    txn.txn = {block.vtx[0], block.vtx[0]};
    PosShare share;
    share.block_hash = hash;
    CompactProposal compact;
    compact.header = block.GetBlockHeader();
    compact.coinbase = block.vtx[0];
    std::vector<CAddress> addrs{CAddress(CService(CNetAddr(NETWORK_IPV4, std::vector<uint8_t>{8, 8, 4, 4}), 8333), NODE_NETWORK, 1700000000)};
    const std::vector<std::pair<std::string, std::vector<unsigned char>>> samples = {
        {"version", VersionPayloadOf(NET_PROTOCOL_VERSION, NODE_NETWORK, GetTimeSeconds(), 5)},
        {"sendcmpct", Payload(v, true, uint64_t{2})},
        {"addr", Payload(v, addrs)},
        {"addrv2", Payload(v | VERSION_ADDR_V2, addrs)},
        {"inv", Payload(v, std::vector<CInv>{CInv(INV_BLOCK, hash), CInv(INV_WTX, hash)})},
        {"getdata", Payload(v, std::vector<CInv>{CInv(INV_WITNESS_TX, hash), CInv(INV_CMPCT_BLOCK, hash)})},
        {"notfound", Payload(v, std::vector<CInv>{CInv(INV_TX, hash)})},
        {"getblocks", Payload(v, CBlockLocator({hash}), uint256())},
        {"getheaders", Payload(v, CBlockLocator({hash}), uint256())},
        {"headers", WriteHeaderList({block.GetBlockHeader()}, v)},
        {"block", Payload(v, block)},
        {"tx", Payload(v, block.vtx.back())},
        {"cmpctblock", Payload(v, CBlockHeaderAndShortTxIDs(block, true))},
        {"getblocktxn", Payload(v, req)},
        {"blocktxn", Payload(v, txn)},
        {"ping", Payload(v, uint64_t{1})},
        {"pong", Payload(v, uint64_t{1})},
        {"feefilter", Payload(v, CAmount{1000})},
        {"filterload", Payload(v, BloomFilterLoad{std::vector<unsigned char>(10, 1), 3, 0, 0})},
        {"filteradd", Payload(v, std::vector<unsigned char>(20, 2))},
        {"getcfilters", Payload(v, uint8_t{0}, uint32_t{0}, hash)},
        {"posproposal", WriteProposalPayload(block, v)},
        {"poscmpctprop", WriteCompactProposalPayload(compact, v)},
        {"getposprop", WriteHashPayload(hash)},
        {"posshare", WriteSharePayload(share, v)},
        {"getposcert", WriteHashPayload(hash)},
        {"poscert", WriteCertificatePayload(block.GetBlockHeader(), v)},
    };
    for (const auto& [type, sample] : samples) {
        SCOPED_TRACE(type);
        robustness::ExerciseWith(sample, [&, type = type](const std::vector<unsigned char>& bytes) {
            TestPeer& peer = Current();
            Send(peer, type, bytes);
            // Draining after each payload keeps replies from piling up in the node's send queue.
            Received(peer);
        }, /*mutations=*/120);
    }
    // The node still answers a well-behaved peer.
    m_current = nullptr;
    TestPeer& peer = Current();
    Send(peer, "ping", Payload(NET_PROTOCOL_VERSION, uint64_t{42}));
    EXPECT_EQ(OfType(Received(peer), "pong").size(), 1u);
    EXPECT_EQ(ReleaseAllAndListLeftovers(), "");
}

TEST_F(RobustnessTest, RandomMessageSequencesLeaveNothingBehind)
{
    // The fixed seed makes a failing sequence repeatable.
    robustness::Rng rng(0x5eedULL);
    const std::vector<std::string> types = {"inv", "getdata", "headers", "tx", "cmpctblock", "blocktxn", "getblocktxn",
                                            "addr", "ping", "pong", "sendcmpct", "posshare", "poscert", "notfound"};
    const CBlock& block = Gen().blocks[size_t(NodeHeight())];
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 600; ++i) {
            TestPeer& peer = Current();
            std::vector<unsigned char> bytes;
            if (rng.Below(3) == 0) {
                bytes = Payload(NET_PROTOCOL_VERSION, block);
                // The type is drawn separately below, so these near-valid block bytes arrive under
                // a type with another layout.
                for (int c = 0; c < 3; ++c) bytes[size_t(rng.Below(bytes.size()))] ^= uint8_t(rng.Next());
            } else {
                // Lengths run from 0 to 199, so empty payloads occur too.
                bytes.resize(size_t(rng.Below(200)));
                for (auto& b : bytes) b = uint8_t(rng.Next());
            }
            Send(peer, types[size_t(rng.Below(types.size()))], bytes);
            Received(peer);
        }
        // The release below destroys the peers; without this reset the next round would read a
        // freed one.
        m_current = nullptr;
        EXPECT_EQ(ReleaseAllAndListLeftovers(), "") << "round " << round;
    }
}

} // namespace
} // namespace peerman_test
