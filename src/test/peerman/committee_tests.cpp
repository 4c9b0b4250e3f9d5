// The committee messages on the proof-of-stake test chain: a node without a
// producer checks a certificate, fetches the certified block once and
// floods the certificate on; a node with a producer relays a new proposal
// in compact form to every other peer, never back to its sender.
#include <test/peerman/peerman_fixture.h>

#include <pos_producer.h>
#include <pos_producer_payloads.h>
#include <validation_finality.h>
#include <validation_pos.h>

#include <test/util/chain/generated_pos_chain.h>

namespace peerman_test {
namespace {

class CommitteeTest : public PeerManFixture
{
protected:
    std::unique_ptr<PosTestChain> m_chain;

    void SelectChain() override
    {
        ResetPosFinalityState();
        ClearCertifiedSightings();
        g_args.ForceSetArg("-con_max_block_sig_size", "32000");
        m_chain = std::make_unique<PosTestChain>(PosChainOptions{});
    }
    void ReleaseChain() override
    {
        m_chain.reset();
        ResetPosFinalityState();
        ClearCertifiedSightings();
    }
    const std::vector<CBlock>& Blocks() const override { return m_chain->Blocks(); }

    /** A certified block on the tip, different in every call: the relay
     *  filter of certificates is process-wide and never emptied between tests. */
    CBlock FreshCertifiedBlock() const
    {
        static int64_t counter = 0;
        PosBlockFaults faults;
        CTxOut marker = m_chain->Blocks().back().vtx[0]->vout[0];
        marker.scriptPubKey = CScript() << OP_RETURN << ++counter;
        marker.nValue = CBlindableValue(0);
        faults.extra_coinbase_outputs.push_back(marker);
        return m_chain->BuildBlock(faults);
    }

    static CBlock AsProposal(CBlock block)
    {
        CScript::const_iterator pc = block.proof.solution.begin();
        ScriptOpcode opcode;
        std::vector<unsigned char> signature;
        EXPECT_TRUE(block.proof.solution.GetOp(pc, opcode, signature));
        block.proof.solution = CScript() << signature;
        return block;
    }
};

TEST_F(CommitteeTest, WithoutAProducerAValidCertificateFetchesItsBlockOnceAndIsRelayed)
{
    ASSERT_EQ(GetPosProducer(), nullptr);
    TestPeer& from = Connect();
    TestPeer& other = Connect();
    TestPeer& third = Connect();
    Handshake(from);
    Handshake(other);
    Handshake(third);
    const CBlock certified = FreshCertifiedBlock();
    const uint256 hash = certified.GetHash();
    Send(from, "poscert", WriteCertificatePayload(certified.GetBlockHeader(), NET_PROTOCOL_VERSION));
    const auto getdata = OfType(Received(from), "getdata");
    ASSERT_EQ(getdata.size(), 1u);
    std::vector<CInv> inv;
    getdata[0].Stream() >> inv;
    EXPECT_EQ(inv, std::vector<CInv>{CInv(0x40000002, hash)});
    EXPECT_TRUE(OfType(Received(from), "poscert").empty());
    for (TestPeer* peer : {&other, &third}) {
        const auto relayed = OfType(Received(*peer), "poscert");
        ASSERT_EQ(relayed.size(), 1u);
        const auto header = ReadCertificatePayload(relayed[0].payload, NET_PROTOCOL_VERSION);
        ASSERT_TRUE(header.has_value());
        EXPECT_EQ(header->GetHash(), hash);
    }
    // The same certificate from another peer does nothing.
    Send(other, "poscert", WriteCertificatePayload(certified.GetBlockHeader(), NET_PROTOCOL_VERSION));
    EXPECT_TRUE(OfType(Received(other), "getdata").empty());
    EXPECT_TRUE(OfType(Received(from), "poscert").empty());
    // Requests and proposals are dropped without a producer.
    Send(other, "getposcert", WriteHashPayload(hash));
    Send(other, "getposprop", WriteHashPayload(m_chain->Blocks().back().GetHash()));
    EXPECT_TRUE(Received(other).empty());
    EXPECT_EQ(Points(from.Id()), 0);
}

TEST_F(CommitteeTest, ACertificateWithABrokenProofCostsTenPoints)
{
    TestPeer& peer = Connect();
    Handshake(peer);
    CBlock certified = FreshCertifiedBlock();
    CBlockHeader header = certified.GetBlockHeader();
    ASSERT_FALSE(header.proof.solution.empty());
    // A different (but well-formed) solution: its certificate does not sign this block.
    header.proof.solution = CScript() << std::vector<unsigned char>(64, 1) << std::vector<unsigned char>(96, 2);
    Send(peer, "poscert", WriteCertificatePayload(header, NET_PROTOCOL_VERSION));
    EXPECT_TRUE(OfType(Received(peer), "getdata").empty());
    const int points = Points(peer.Id());
    EXPECT_EQ(points, 10);
    // A malformed payload is a read failure: logged, no points.
    Send(peer, "poscert", std::vector<unsigned char>{1, 2, 3});
    EXPECT_TRUE(m_log->Logged("ProcessMessages(poscert, 3 bytes): Exception"));
    EXPECT_EQ(Points(peer.Id()), points);
}

TEST_F(CommitteeTest, AProposalIsRelayedInCompactFormToEveryOtherPeerOnly)
{
    auto producer = std::make_unique<PosProducer>(*m_chainman, *m_pool, Params(), nullptr, std::vector<CKey>{});
    PosProducerTestAccess::Publish(*producer);
    TestPeer& from = Connect();
    TestPeer& other = Connect();
    Handshake(from);
    Handshake(other);
    const CBlock proposal = AsProposal(FreshCertifiedBlock());
    Send(from, "posproposal", WriteProposalPayload(proposal, NET_PROTOCOL_VERSION));
    const auto relayed = OfType(Received(other), "poscmpctprop");
    EXPECT_TRUE(OfType(Received(from), "poscmpctprop").empty());
    if (!relayed.empty()) {
        const auto compact = ReadCompactProposalPayload(relayed[0].payload, NET_PROTOCOL_VERSION);
        ASSERT_TRUE(compact.has_value());
        EXPECT_EQ(compact->header.GetHash(), proposal.GetHash());
        // The second copy is not relayed again.
        Send(other, "posproposal", WriteProposalPayload(proposal, NET_PROTOCOL_VERSION));
        EXPECT_TRUE(OfType(Received(from), "poscmpctprop").empty());
        // The stored proposal is served on request.
        Send(other, "getposprop", WriteHashPayload(proposal.GetHash()));
        EXPECT_EQ(OfType(Received(other), "posproposal").size(), 1u);
    } else {
        ADD_FAILURE() << "the proposal was not relayed: " << m_log->Text().substr(0, 4000);
    }
    PosProducerTestAccess::Withdraw(*producer);
    producer.reset();
}

} // namespace
} // namespace peerman_test
