// The six committee messages of proof-of-stake rounds: proposals in full
// and compact form, signature shares, certificates and the two requests.
// With a running producer, proposals, shares and certificates are judged by
// it and flooded on when new; without one, certificates are still checked
// against the chain, used to fetch the certified block and flooded on.
// Relayed messages go to every fully connected peer (block-relay-only links
// included) but the sender; proposals are relayed in compact form.
#include <net_processing_impl.h>

#include <pos_producer.h>
#include <pos_producer_payloads.h>
#include <util/check.h>
#include <validation_pos.h>

namespace {
/** The payload stream's unread bytes as the committee readers take them. */
std::span<const unsigned char> Payload(const CDataStream& recv)
{
    // The result is a view into the stream's buffer, not a copy, so the stream must stay alive and
    // unread while the span is in use.
    const auto bytes = recv.unread();
    return {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
}

/** A payload that is not exactly one record: the reading failure the
 *  message loop logs; the sender is not punished for it. */
[[noreturn]] void ThrowUnreadable(const std::string& type)
{
    throw std::ios_base::failure("unreadable " + type + " payload");
}
} // namespace

// Sends one message to every visited peer except its source. The caller serialises once for the
// newest protocol version; payload_for is called only for peers that agreed on another version,
// and when it is empty all get the first form.
void PeerManagerImpl::RelayToOthers(NodeId from, const std::string& type, const std::vector<unsigned char>& payload_v70016,
                                    const std::function<std::vector<unsigned char>(int)>& payload_for)
{
    m_conn_manager.VisitNodes([&](CNode* node) {
        if (node->GetId() == from) return;
        const int version = node->m_common_version;
        PushRaw(*node, type, version == NET_PROTOCOL_VERSION || !payload_for ? payload_v70016 : payload_for(version));
    });
}

// Shared end of both proposal paths, full and rebuilt from compact form. The producer's verdict
// decides: a new valid proposal is flooded on, an invalid one costs the sender 10 points, and any
// other result ends quietly. Ten such offences reach the threshold of 100.
void PeerManagerImpl::JudgeProposal(PosProducer& producer, NodeId from, const std::shared_ptr<const CBlock>& block,
                                    const char* offence)
{
    const int result = producer.OnProposal(block);
    if (result == POS_GOSSIP_RELAY) {
        const CompactProposal compact = MakeCompactProposal(*block);
        RelayToOthers(from, PosMsg::COMPACT_PROPOSAL, WriteCompactProposalPayload(compact, NET_PROTOCOL_VERSION),
                      [&](int v) { return WriteCompactProposalPayload(compact, v); });
    } else if (result == POS_GOSSIP_INVALID) {
        Misbehaving(from, 10, offence);
    }
}

// Dispatches on the message type; a type that matches none of the branches does nothing. Each
// branch parses its payload before it looks for a producer, so a malformed message raises the
// reading failure even on a node that runs none.
void PeerManagerImpl::HandleCommittee(CNode& node, const std::string& msg_type, CDataStream& recv)
{
    const NodeId id = node.GetId();
    const int version = node.m_common_version;
    const std::span<const unsigned char> payload = Payload(recv);

    if (msg_type == PosMsg::PROPOSAL) {
        std::optional<CBlock> read = ReadProposalPayload(payload, version);
        if (!read) ThrowUnreadable(msg_type);
        auto block = std::make_shared<const CBlock>(std::move(*read));
        std::shared_ptr<PosProducer> producer = GetPosProducer();
        if (!producer) return;
        JudgeProposal(*producer, id, block, "invalid posproposal");
        return;
    }

    if (msg_type == PosMsg::COMPACT_PROPOSAL) {
        std::optional<CompactProposal> compact = ReadCompactProposalPayload(payload, version);
        if (!compact) ThrowUnreadable(msg_type);
        std::shared_ptr<PosProducer> producer = GetPosProducer();
        // Testing the header first saves rebuilding a block from the mempool for each further peer
        // that relays the same proposal.
        if (!producer || producer->HasSeenProposal(compact->header)) return;
        std::shared_ptr<const CBlock> block = ReconstructCompactProposal(*compact, m_tx_pool);
        if (block) {
            JudgeProposal(*producer, id, block, "invalid poscmpctproposal");
            return;
        }
        const uint256 hash = compact->header.GetHash();
        // A proposal that cannot be rebuilt is not held against the sender. The full block is
        // asked from that same peer, and its answer comes back through the PROPOSAL branch above.
        if (producer->ShouldRequestProposal(hash)) PushRaw(node, PosMsg::GET_PROPOSAL, WriteHashPayload(hash));
        return;
    }

    if (msg_type == PosMsg::GET_PROPOSAL) {
        std::optional<uint256> hash = ReadHashPayload(payload);
        if (!hash) ThrowUnreadable(msg_type);
        std::shared_ptr<PosProducer> producer = GetPosProducer();
        if (!producer) return;
        // The producer's own proposals come first, since a block still being voted on need not be
        // in the block index. The stored chain is only the fallback.
        if (std::shared_ptr<const CBlock> block = producer->FindProposal(*hash)) {
            PushRaw(node, PosMsg::PROPOSAL, WriteProposalPayload(*block, version));
            return;
        }
        // A stored block goes out only under the rules that "getdata" obeys
        // for this peer: servable, within the upload target and, for a
        // limited-service node, not too deep.
        const CBlockIndex* index = nullptr;
        {
            ChainLock lock(g_chain_lock);
            const CBlockIndex* found = LookupBlock(*hash);
            if (found && MayServeBlockTo(node, found, /*filtered=*/false)) index = found;
        }
        if (!index) return;
        CBlock block;
        // The read runs after g_chain_lock is released, so slow disk access does not hold up
        // validation. If it fails, the peer gets no reply.
        if (m_chainstate_manager.m_blockman.ReadBlockFromDisk(block, *index)) {
            PushRaw(node, PosMsg::PROPOSAL, WriteProposalPayload(block, version));
        }
        return;
    }

    if (msg_type == PosMsg::SHARE) {
        std::optional<PosShare> share = ReadSharePayload(payload, version);
        if (!share) ThrowUnreadable(msg_type);
        std::shared_ptr<PosProducer> producer = GetPosProducer();
        if (!producer) return;
        // The share is passed on as it was received, only re-encoded for peers on another version,
        // and only if the producer calls for relay.
        const int result = producer->OnShare(*share);
        if (result == POS_GOSSIP_RELAY) {
            RelayToOthers(id, PosMsg::SHARE, WriteSharePayload(*share, NET_PROTOCOL_VERSION),
                          [&](int v) { return WriteSharePayload(*share, v); });
        } else if (result == POS_GOSSIP_INVALID) {
            Misbehaving(id, 10, "invalid posshare");
        }
        return;
    }

    if (msg_type == PosMsg::GET_CERTIFICATE) {
        std::optional<uint256> hash = ReadHashPayload(payload);
        if (!hash) ThrowUnreadable(msg_type);
        std::shared_ptr<PosProducer> producer = GetPosProducer();
        if (!producer) return;
        // A hash without a certified header gets no reply, and asking for it costs the peer
        // nothing.
        if (std::optional<CBlockHeader> header = producer->GetCertifiedHeader(*hash)) {
            PushRaw(node, PosMsg::CERTIFICATE, WriteCertificatePayload(*header, version));
        }
        return;
    }

    if (msg_type == PosMsg::CERTIFICATE) {
        std::optional<CBlockHeader> header = ReadCertificatePayload(payload, version);
        if (!header) ThrowUnreadable(msg_type);
        const uint256 hash = header->GetHash();
        auto relay = [&] {
            RelayToOthers(id, PosMsg::CERTIFICATE, WriteCertificatePayload(*header, NET_PROTOCOL_VERSION),
                          [&](int v) { return WriteCertificatePayload(*header, v); });
        };
        std::shared_ptr<PosProducer> producer = GetPosProducer();
        if (producer) {
            const int result = producer->OnCertificate(*header);
            if (result == POS_GOSSIP_INVALID) {
                Misbehaving(id, 10, "invalid poscert");
                return;
            }
            // Stopping at anything but a relay verdict ends the flood: a certificate that comes
            // round again is neither fetched for nor sent on.
            if (result != POS_GOSSIP_RELAY) return;
            bool have_data;
            {
                // The lock covers only the index lookup and is dropped before the producer is
                // called again, so the two are not nested here.
                ChainLock lock(g_chain_lock);
                const CBlockIndex* index = LookupBlock(hash);
                have_data = index && (index->nStatus & BLOCK_HAVE_DATA);
            }
            // ShouldRequestProposal is consulted last, only when neither the producer nor the
            // block store has the block. The request goes to the sender, which can be expected to
            // know the block it certifies.
            if (!producer->FindProposal(hash) && !have_data && producer->ShouldRequestProposal(hash)) {
                PushRaw(node, PosMsg::GET_PROPOSAL, WriteHashPayload(hash));
            }
            relay();
            return;
        }
        {
            ChainLock lock(g_chain_lock);
            // Without its parent a certificate cannot be judged. It is dropped with no penalty and
            // before MarkCertificateSeen, so the same certificate can still be handled when it
            // arrives again after the parent.
            if (!LookupBlock(header->hashPrevBlock)) return;
        }
        // Repeats stop here, ahead of the costlier check, so a certificate flooded in by many
        // peers is verified once.
        if (MarkCertificateSeen(*header)) return;
        int32_t height = 0;
        // Fills height as well as returning the verdict; NoteCertifiedBlock below needs both the
        // hash and that height.
        const int result = CheckCertificateHeader(*header, m_chainstate_manager, m_chain_params.GetConsensus(), height);
        if (result == POS_GOSSIP_INVALID) {
            Misbehaving(id, 10, "invalid poscert");
            return;
        }
        if (result != POS_GOSSIP_RELAY) return;
        // A refusal ends the matter: the block is not fetched and the certificate is not passed
        // on.
        if (!NoteCertifiedBlock(hash, height)) return;
        // With no producer to take a proposal, the block is fetched as an ordinary one through
        // "getdata", not with GET_PROPOSAL.
        Push(node, "getdata", std::vector<CInv>{CInv(INV_WITNESS_BLOCK, hash)});
        relay();
        return;
    }
}
