// Gossip proposals: a node whose staking key may lead the next height
// builds a block, signs its hash as leader (the signature is the single
// push of the proof solution, which the block hash does not cover, so the
// same block later carries its committee certificate under the same hash),
// files it in its own round state like any received proposal and floods it
// to every peer in compact form.
//
// The two faulty-leader options (-posbyzantineequivocate: two different
// signed blocks for one height, sent to alternate peers;
// -posbyzantineinvalid: a block no node can accept) exist to test the
// committee's defences; the producer takes them only on regtest and custom
// chains.

#include <pos_producer.h>

#include <chain.h>
#include <chainparams.h>
#include <consensus/merkle.h>
#include <consensus/params.h>
#include <logging.h>
#include <node/miner.h>
#include <pos/block_challenge.h>
#include <pos/next_height_seed.h>
#include <pos/payout.h>
#include <pos/stake_registry.h>
#include <pos_producer_direct.h>
#include <primitives/chainmode.h>
#include <script/script.h>
#include <timedata.h>
#include <util/time.h>
#include <validation_chainstate.h>
#include <validation_connect.h>
#include <vrf.h>

#include <array>
#include <limits>
#include <span>
#include <stdexcept>

namespace {

std::span<const unsigned char> Bytes(const uint256& value) { return std::span<const unsigned char>(value.begin(), value.size()); }

/** Signs the block's hash with key and makes the signature the block's
 *  whole proof solution; false (solution left empty) when signing fails. */
bool SignAsLeader(CBlock& block, const CKey& key)
{
    block.proof.solution = CScript();
    std::vector<unsigned char> signature;
    if (!key.Sign(block.GetHash(), signature, true, 0)) return false;
    block.proof.solution << signature;
    return true;
}

void LogNoProposal() { LogPrint(BCLog::VALIDATION, "PoS gossip: failed to build a proposal\n"); }

} // namespace

CompactProposal MakeCompactProposal(const CBlock& block)
{
    CompactProposal compact;
    compact.header = block.GetBlockHeader();
    if (!block.vtx.empty()) compact.coinbase = block.vtx.front();
    for (size_t i = 1; i < block.vtx.size(); ++i) compact.txids.push_back(block.vtx[i]->GetHash());
    return compact;
}

void PosProducer::FloodCompactProposal(const CBlock& block)
{
    if (m_connman == nullptr || block.vtx.empty()) return;
    const CompactProposal compact = MakeCompactProposal(block);
    m_connman->VisitPeers([&](const PosPeer& peer) {
        m_connman->PushMessage(peer, PosMsg::COMPACT_PROPOSAL, WriteCompactProposalPayload(compact, peer.version));
    });
}

void PosProducer::FloodProposalSplit(const CBlock& first, const CBlock& second)
{
    if (m_connman == nullptr) return;
    size_t visited = 0;
    m_connman->VisitPeers([&](const PosPeer& peer) {
        const CBlock& block = visited++ % 2 == 0 ? first : second;
        m_connman->PushMessage(peer, PosMsg::PROPOSAL, WriteProposalPayload(block, peer.version));
    });
}

void PosProducer::ProposeGossip(const CKey& leader_key)
{
    const CPubKey pub = leader_key.GetPubKey();
    const Consensus::Params& consensus = m_chainparams.GetConsensus();

    // 1-5. The tip, the next height, the leader's VRF proof for it and the
    // template with the proof committed in its coinbase. The chain lock is
    // held from the tip's reading to the template's end: the template is
    // built on the active tip, and a tip that moved in between (a node
    // catching up) would give it a proof for another height's seed, a
    // block its own validity test refuses.
    const CBlockIndex* tip;
    int32_t height = 0;
    std::unique_ptr<node::BlockTemplate> blocktemplate;
    {
        ChainLock lock(g_chain_lock);
        tip = m_chainman.ActiveTip();
        if (tip == nullptr) return LogNoProposal();
        const uint256 seed = NextHeightSeed(tip);
        height = tip->nHeight + 1;
        const std::vector<unsigned char> proof = VrfProve(leader_key, Bytes(seed));
        if (proof.empty()) return LogNoProposal();
        const std::vector<CScript> commitments{MakeCoinbaseVrfScript(proof)};
        const CScript payout = ProducedBlockPayout(consensus, pub, tip);
        try {
            node::BlockTemplateBuilder builder(m_chainman.GetActiveChainstate(), m_mempool, m_chainparams);
            blocktemplate = builder.CreateNewBlock(payout, std::chrono::seconds{0}, std::nullopt, commitments, pub, proof, std::nullopt);
        } catch (const std::exception& e) {
            LogAssemblyFailure("PoS gossip: skipping proposal", height, e.what());
            return LogNoProposal();
        }
    }
    if (!blocktemplate) return LogNoProposal();

    // 6. Stamped no earlier than the network-adjusted clock; a fresh extra
    // nonce against the tip of this moment.
    CBlock block = blocktemplate->block;
    const int64_t adjusted = GetTimeSecondsMockable() + GetTimeOffset();
    if (adjusted > int64_t{block.nTime} && adjusted <= int64_t{std::numeric_limits<uint32_t>::max()}) block.nTime = uint32_t(adjusted);
    {
        ChainLock lock(g_chain_lock);
        unsigned int extra_nonce = 0;
        node::BumpCoinbaseExtraNonce(block, m_chainman.ActiveTip(), extra_nonce);
    }

    // 7-8. The leader's signature is the whole proof solution.
    if (!SignAsLeader(block, leader_key)) {
        LogPrint(BCLog::VALIDATION, "PoS gossip: failed to sign proposal\n");
        return;
    }
    const uint256 hash = block.GetHash();

    // 9. The leader's own VRF output, by which the round ranks it.
    uint256 out;
    {
        const CBlockIndex* parent;
        {
            ChainLock lock(g_chain_lock);
            parent = m_chainman.m_blockman.LookupBlockIndex(block.hashPrevBlock);
        }
        if (parent != nullptr) {
            const uint256 seed2 = NextHeightSeed(parent);
            const std::vector<unsigned char> proof2 = VrfProve(leader_key, Bytes(seed2));
            std::vector<unsigned char> output;
            if (!proof2.empty() && VrfVerify(pub, Bytes(seed2), proof2, output) && output.size() == out.size()) out = uint256(output);
        }
    }

    // 10. Filed like any received proposal.
    const auto shared = std::make_shared<const CBlock>(block);
    {
        std::lock_guard lock(m_round_mutex);
        StoreProposal(shared, pub, out, height);
    }

    // 11. Sent: honestly, or as the faulty leader a test asked for.
    if (m_byzantine_equivocate) {
        CBlock second = block;
        second.nTime += 1;
        if (SignAsLeader(second, leader_key)) {
            LogPrintf("PoS gossip: BYZANTINE equivocating %s / %s at height %d\n", hash.ToString(), second.GetHash().ToString(),
                      height);
            FloodProposalSplit(block, second);
            return;
        }
    }
    if (m_byzantine_invalid) {
        CBlock third = block;
        third.vtx.push_back(third.vtx.front());
        third.hashMerkleRoot = BlockMerkleRoot(third);
        if (SignAsLeader(third, leader_key)) {
            LogPrintf("PoS gossip: BYZANTINE proposing invalid block %s at height %d\n", third.GetHash().ToString(), height);
            FloodCompactProposal(third);
            return;
        }
    }
    LogPrintf("PoS gossip: proposing block %s at height %d\n", hash.ToString(), height);
    FloodCompactProposal(block);
}
