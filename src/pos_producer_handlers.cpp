// The producer's handlers of the committee messages: proposals (full or
// rebuilt from their compact form), BLS shares and certificates. Each
// handler checks the cheap things first (duplicate filters, shapes), then
// the signatures and VRF proofs, and reports whether the message is to be
// relayed (1), ignored (0) or held against the sender (2).
//
// They run on the message-handler thread while the "posproducer" thread
// drives the round: every look at the round state is a short section under
// m_round_mutex, g_chain_lock is taken in sections of its own, and
// signature checks, stake-registry calls and block submission run with
// neither held. State may change between sections, so every write re-checks
// what it depends on.

#include <pos_producer.h>

#include <block_proof.h>
#include <bls/bls.h>
#include <chain.h>
#include <chainparams.h>
#include <chainparams_globals.h>
#include <consensus/merkle.h>
#include <crypto/sha256.h>
#include <hash.h>
#include <logging.h>
#include <pos/block_challenge.h>
#include <pos/next_height_seed.h>
#include <pos/params.h>
#include <pos/sortition.h>
#include <pos/stake_registry.h>
#include <pos_producer_handlers.h>
#include <script/script.h>
#include <timedata.h>
#include <txmempool.h>
#include <util/strencodings.h>
#include <util/time.h>
#include <validation_certificate.h>
#include <validation_chainstate.h>
#include <validation_checks.h>
#include <validation_pos.h>
#include <vrf.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

namespace {

using RoundLock = std::lock_guard<std::mutex>;

/** Whether a block's transactions are the ones its header commits to: the
 *  merkle root matches without a duplicated tail, and the witness data
 *  matches the coinbase's witness commitment (no witness at all without
 *  one). A peer could otherwise relay a copy of an honest proposal with
 *  the same hash and signature but a broken body; filed first, it would
 *  take the honest copy's place and get its leader excluded. */
bool BodyMatchesHeader(const CBlock& block)
{
    if (block.vtx.empty()) return false;
    bool mutated = false;
    if (BlockMerkleRoot(block, &mutated) != block.hashMerkleRoot || mutated) return false;
    const int commitment_index = GetWitnessCommitmentIndex(block);
    if (commitment_index < 0) {
        return std::none_of(block.vtx.begin(), block.vtx.end(), [](const SharedTransaction& tx) { return tx->HasWitness(); });
    }
    const CTransaction& coinbase = *block.vtx[0];
    const auto& inwit = coinbase.witness.vtxinwit;
    if (inwit.empty() || inwit[0].scriptWitness.stack.size() != 1 || inwit[0].scriptWitness.stack[0].size() != 32) return false;
    const uint256 root = BlockWitnessMerkleRoot(block);
    const uint256 commitment = Hash256(std::span<const unsigned char>(root.begin(), root.end()), inwit[0].scriptWitness.stack[0]);
    const CScript& script = coinbase.vout[commitment_index].scriptPubKey;
    return std::memcmp(commitment.begin(), script.data() + 6, 32) == 0;
}

/** Single SHA-256 of the 48-byte key and the 96-byte proof. */
uint256 PossessionKey(const PosShare& share)
{
    uint256 key;
    CSHA256().Write(share.bls_pubkey.data(), share.bls_pubkey.size()).Write(share.bls_pop.data(), share.bls_pop.size()).Finalize(key.begin());
    return key;
}

std::string LeaderText(const CPubKey& leader)
{
    return ToHexString(std::span<const unsigned char>(leader.begin(), leader.size())).substr(0, 16);
}

/** The tip's facts a handler needs, read in one g_chain_lock section.
 *  Block-index entries live as long as the chain state. */
struct TipView {
    const CBlockIndex* tip{nullptr};
    uint256 hash;
    int32_t height{0};
    int64_t time{0};
    int64_t median_time{0};
};

TipView ReadTip(ChainstateManager& chainman)
{
    TipView view;
    ChainLock lock(g_chain_lock);
    view.tip = chainman.ActiveTip();
    if (view.tip) {
        view.hash = view.tip->GetBlockHash();
        view.height = view.tip->nHeight;
        view.time = view.tip->GetBlockTime();
        view.median_time = view.tip->GetMedianTimePast();
    }
    return view;
}

struct RelayFilter {
    std::mutex mutex;
    std::set<uint256> keys;
};

/** The relay filter of nodes without a producer, created on first use. */
RelayFilter& RelaySeenCertificates()
{
    static RelayFilter filter;
    return filter;
}

} // namespace

int PosProducer::OnProposal(const std::shared_ptr<const CBlock>& block)
{
    if (!block) return POS_GOSSIP_IGNORE;
    const uint256 hash = block->GetHash();

    // A certificate for this block came first: adopt the body with the
    // certificate's solution instead of collecting it.
    std::optional<CBlockHeader> certified;
    {
        RoundLock lock(m_round_mutex);
        const auto it = m_certificates.find(hash);
        if (it != m_certificates.end()) certified = it->second;
    }
    if (certified) {
        bool have_data = false;
        {
            ChainLock lock(g_chain_lock);
            const CBlockIndex* entry = m_chainman.m_blockman.LookupBlockIndex(hash);
            have_data = entry && (entry->nStatus & BLOCK_HAVE_DATA);
        }
        if (!have_data) {
            auto adopted = std::make_shared<CBlock>(*block);
            adopted->proof.solution = certified->proof.solution;
            if (m_chainman.ProcessNewBlock(m_chainparams, adopted, /*force_processing=*/true, /*new_block=*/nullptr)) {
                LogPrintf("PoS gossip: adopted certified block %s at height %d (body fetched after certificate)\n", hash.ToString(),
                          adopted->nHeight);
            }
        }
        return POS_GOSSIP_IGNORE;
    }

    const uint256 gossip_key = HeaderGossipKey(*block);
    {
        RoundLock lock(m_round_mutex);
        if (m_seen_proposals.count(gossip_key) != 0) return POS_GOSSIP_IGNORE;
    }
    // Before the block is filed under its gossip key: a body that does not
    // match its header is no proposal anybody made, and must not keep the
    // honest copy out as a duplicate.
    if (!BodyMatchesHeader(*block)) return POS_GOSSIP_INVALID;
    {
        RoundLock lock(m_round_mutex);
        if (!m_seen_proposals.insert(gossip_key).second) return POS_GOSSIP_IGNORE;
        if (m_seen_proposals.size() > MAX_SEEN_PROPOSALS) m_seen_proposals.clear();
    }

    const std::optional<PosChallenge> challenge = ParsePosChallenge(block->proof.challenge);
    if (!challenge || !challenge->certificate_form) return POS_GOSSIP_INVALID;
    const CPubKey& leader = challenge->leader_key;

    const TipView tip = ReadTip(m_chainman);
    if (!tip.tip || block->hashPrevBlock != tip.hash) return POS_GOSSIP_IGNORE;
    const int32_t height = tip.height + 1;

    const StakeRegistry& registry = GetStakeRegistry();
    const uint64_t weight = registry.GetSignerWeight(leader);
    if (weight == 0) return POS_GOSSIP_INVALID;

    const uint256 seed = NextHeightSeed(tip.tip);
    const std::optional<std::vector<unsigned char>> proof = ExtractCoinbaseVrfProof(*block);
    if (!proof) return POS_GOSSIP_INVALID;
    std::vector<unsigned char> output;
    if (!VrfVerify(leader, std::span<const unsigned char>(seed.begin(), seed.size()), *proof, output) || output.size() != 32) {
        return POS_GOSSIP_INVALID;
    }
    uint256 vrf_out;
    std::copy(output.begin(), output.end(), vrf_out.begin());

    const std::optional<std::vector<unsigned char>> signature = ProposalLeaderSignature(block->proof.solution);
    if (!signature || !leader.Verify(hash, *signature)) return POS_GOSSIP_INVALID;

    // The leader's standing in the collection of this height.
    std::optional<uint256> query;
    bool equivocated = false;
    {
        RoundLock lock(m_round_mutex);
        if (m_round_height == height) {
            const bool excluded = m_excluded_leaders.count(leader) != 0;
            if (excluded || m_proposals.count(leader) != 0) {
                // A leader seen again late in the schedule: start the
                // height afresh rather than let it run out.
                const int64_t now_s = GetTimeMillis() + m_debug_round_skew_ms;
                const std::optional<int64_t> end = RoundScheduleEndAt(height);
                if (end && *end <= now_s + RoundMs() / 2) query = RestartCollection(height, now_s);
            }
            if (m_round_height == height) {
                if (m_excluded_leaders.count(leader) != 0) return POS_GOSSIP_IGNORE;
                const auto it = m_proposals.find(leader);
                if (it != m_proposals.end()) {
                    if (it->second.block->GetHash() == hash) return POS_GOSSIP_IGNORE;
                    m_excluded_leaders.insert(leader);
                    m_proposals.erase(it);
                    equivocated = true;
                }
            }
        }
    }
    if (query) SendCertQueryOnce(*query);
    if (equivocated) {
        LogPrintf("PoS gossip: leader %s equivocated at height %d — excluding it\n", LeaderText(leader), height);
        Wake();
        // Relayed, so that every node learns of the second block.
        return POS_GOSSIP_RELAY;
    }

    // The clock check: a proposal stamped far ahead of a trusted clock is
    // not backed (it may still become valid later, so it is no offence).
    const Consensus::Params& consensus = m_chainparams.GetConsensus();
    const uint64_t total = registry.TotalEligibleStake();
    const uint64_t draw =
        IsExpRaceActive(consensus, height) ? ExpRaceDrawValue(vrf_out, weight, total) : SortitionDrawValue(vrf_out, weight, total);
    int64_t earliest = tip.time + PosSlotDelay(consensus, height, draw);
    if (consensus.pos_block_spacing > 0) earliest = std::max(earliest, tip.time + consensus.pos_block_spacing);
    earliest = std::max(earliest, tip.median_time + 1);
    const int64_t now = GetTimeSecondsMockable();
    const bool trusted = IsClockOffsetTrusted(GetMedianTimeOffset());
    if (IsProposalTimeTooNew(int64_t(block->nTime), earliest, now, trusted)) {
        LogPrintf("PoS gossip: not backing proposal %s at height %d: stamped %d s after this node's clock\n", hash.ToString(), height,
                  int64_t(block->nTime) - now);
        return POS_GOSSIP_IGNORE;
    }

    {
        RoundLock lock(m_round_mutex);
        StoreProposal(block, leader, vrf_out, height);
    }
    Wake();
    // Relayed even when the collection was full and dropped it: other
    // nodes may have room for it.
    return POS_GOSSIP_RELAY;
}

int PosProducer::OnShare(const PosShare& share)
{
    {
        RoundLock lock(m_round_mutex);
        if (!m_seen_shares.insert(ShareGossipKey(share)).second) return POS_GOSSIP_IGNORE;
        if (m_seen_shares.size() > MAX_SEEN_SHARES) m_seen_shares.clear();
    }

    if (share.bls_pubkey.size() != 48 || share.bls_pop.size() != 96 || share.bls_sig.size() != 96 ||
        share.vrf_proof.size() != VRF_PROOF_SIZE || !share.member_key.IsValid()) {
        return POS_GOSSIP_INVALID;
    }

    const StakeRegistry& registry = GetStakeRegistry();
    if (g_pos_public_committee) {
        const std::vector<unsigned char> registered = registry.GetBlsPubKey(share.member_key);
        if (registered.empty() || registered != share.bls_pubkey) return POS_GOSSIP_IGNORE;
    }

    bool current = false;
    {
        RoundLock lock(m_round_mutex);
        current = !m_share_target.IsNull() && m_share_target == share.block_hash;
        if (!current) {
            const bool known = std::any_of(m_proposals.begin(), m_proposals.end(),
                                           [&](const auto& entry) { return entry.second.block->GetHash() == share.block_hash; });
            if (!known) return POS_GOSSIP_IGNORE;
        }
    }

    if (!g_pos_public_committee) {
        // One verification per (key, proof) pair: a member sends one share
        // per block with the same proof.
        const uint256 pop_key = PossessionKey(share);
        bool verified = false;
        {
            RoundLock lock(m_round_mutex);
            verified = m_verified_bls_pops.count(pop_key) != 0;
        }
        if (!verified) {
            if (!BlsVerify(share.bls_pubkey, share.bls_pop)) return POS_GOSSIP_INVALID;
            RoundLock lock(m_round_mutex);
            if (m_verified_bls_pops.size() > MAX_VERIFIED_BLS_POPS) m_verified_bls_pops.clear();
            m_verified_bls_pops.insert(pop_key);
        }
    }

    if (!BlsVerifySignature(share.bls_pubkey, std::span<const unsigned char>(share.block_hash.begin(), share.block_hash.size()),
                            share.bls_sig)) {
        return POS_GOSSIP_INVALID;
    }
    if (!current) return POS_GOSSIP_RELAY;

    const TipView tip = ReadTip(m_chainman);
    if (!tip.tip) return POS_GOSSIP_RELAY;
    const int32_t height = tip.height + 1;
    {
        RoundLock lock(m_round_mutex);
        if (m_round_height != height || m_share_target != share.block_hash) return POS_GOSSIP_RELAY;
    }

    // Membership of the committee of the next height.
    const uint256 seed = NextHeightSeed(tip.tip);
    const uint64_t weight = registry.GetSignerWeight(share.member_key);
    if (weight == 0) return POS_GOSSIP_INVALID;
    if (!g_pos_public_committee) {
        std::vector<unsigned char> output;
        if (!VrfVerify(share.member_key, std::span<const unsigned char>(seed.begin(), seed.size()), share.vrf_proof, output) ||
            output.size() != 32) {
            return POS_GOSSIP_INVALID;
        }
        uint256 out;
        std::copy(output.begin(), output.end(), out.begin());
        if (!IsSortitionSelected(out, weight, registry.TotalEligibleStake())) return POS_GOSSIP_INVALID;
        // Its certificate entry counts only under the member's registered
        // key; a share under another one is not collected.
        if (registry.GetBlsPubKey(share.member_key) != share.bls_pubkey) return POS_GOSSIP_IGNORE;
    } else {
        const std::set<CPubKey> members = CommitteeMemberMap(registry, seed, height);
        if (members.count(share.member_key) == 0) return POS_GOSSIP_INVALID;
        if (registry.GetBlsPubKey(share.member_key) != share.bls_pubkey) return POS_GOSSIP_INVALID;
    }

    {
        RoundLock lock(m_round_mutex);
        if (m_share_target == share.block_hash && m_shares.size() < size_t(std::max(ExpectedCommitteeSize(), 0))) {
            m_shares[share.member_key] = share;
        }
    }
    Wake();
    return POS_GOSSIP_RELAY;
}

int PosProducer::OnCertificate(const CBlockHeader& header)
{
    const uint256 hash = header.GetHash();
    {
        RoundLock lock(m_round_mutex);
        if (!m_seen_certificates.insert(HeaderGossipKey(header)).second) return POS_GOSSIP_IGNORE;
        if (m_seen_certificates.size() > MAX_SEEN_CERTIFICATES) m_seen_certificates.clear();
    }

    int32_t height = 0;
    const int result = CheckCertificateHeader(header, m_chainman, m_chainparams.GetConsensus(), height);
    if (result != POS_GOSSIP_RELAY) return result;

    // Immediate finality watches for rival certificates among these.
    (void)NoteCertifiedBlock(hash, height);

    int64_t members = 0;
    if (const std::optional<CommitteeCertificate> cert = ParseCommitteeCertificate(header.proof.solution)) {
        members = cert->seat_count >= 0 ? cert->seat_count : int64_t(CountSetBits(cert->signer_bitmap));
    } else if (const std::optional<PosBlockProof> proof = ParsePosBlockProof(header.proof.solution)) {
        members = int64_t(proof->members.size());
    }

    {
        RoundLock lock(m_round_mutex);
        m_certificates[hash] = header;
        m_certificate_heights[height] = hash;
        m_certified_headers[hash] = header;
        while (m_certificates.size() > MAX_KEPT_CERTIFICATES) {
            if (m_certificate_heights.empty()) {
                m_certificates.erase(m_certificates.begin());
                break;
            }
            const auto lowest = m_certificate_heights.begin();
            m_certificates.erase(lowest->second);
            m_certified_headers.erase(lowest->second);
            m_certificate_heights.erase(lowest);
        }
        if (m_certificate_heights.size() > MAX_KEPT_CERTIFICATES) m_certificate_heights.erase(m_certificate_heights.begin());
        // By smallest hash, which may be the entry just added: the map
        // serves queries, it does not decide anything.
        if (m_certified_headers.size() > MAX_KEPT_CERTIFICATES) m_certified_headers.erase(m_certified_headers.begin());
    }

    LogPrintf("PoS gossip: certificate received for block %s at height %d (%d members)\n", hash.ToString(), height, members);
    (void)TryConnectCertified();
    Wake();
    return POS_GOSSIP_RELAY;
}

bool PosProducer::HasSeenProposal(const CBlockHeader& header) const
{
    const uint256 key = HeaderGossipKey(header);
    RoundLock lock(m_round_mutex);
    return m_seen_proposals.count(key) != 0;
}

bool PosProducer::ShouldRequestProposal(const uint256& hash)
{
    const int64_t now = GetTimeSeconds();
    RoundLock lock(m_round_mutex);
    const auto it = m_requested_proposals.find(hash);
    if (it != m_requested_proposals.end() && now - it->second < PROPOSAL_REQUEST_INTERVAL) return false;
    if (m_requested_proposals.size() > MAX_REQUESTED_PROPOSALS) m_requested_proposals.clear();
    m_requested_proposals[hash] = now;
    return true;
}

std::optional<CBlockHeader> PosProducer::GetCertifiedHeader(const uint256& hash) const
{
    RoundLock lock(m_round_mutex);
    const auto it = m_certified_headers.find(hash);
    if (it == m_certified_headers.end()) return std::nullopt;
    return it->second;
}

std::shared_ptr<CBlock> ReconstructCompactProposal(const CompactProposal& compact, CTxMemPool& mempool)
{
    if (!compact.coinbase) return nullptr;
    auto block = std::make_shared<CBlock>(compact.header);
    block->vtx.reserve(std::min<size_t>(compact.txids.size(), COMPACT_PROPOSAL_TXID_STEP) + 1);
    block->vtx.push_back(compact.coinbase);
    {
        std::lock_guard<std::recursive_mutex> lock(mempool.m_pool_lock);
        for (const uint256& txid : compact.txids) {
            SharedTransaction tx = mempool.GetTxInfo(txid);
            if (!tx) return nullptr;
            block->vtx.push_back(std::move(tx));
        }
    }
    bool mutated = false;
    if (BlockMerkleRoot(*block, &mutated) != block->hashMerkleRoot || mutated) return nullptr;
    return block;
}

int CheckCertificateHeader(const CBlockHeader& header, ChainstateManager& chainman, const Consensus::Params& consensus, int32_t& height)
{
    const uint256 hash = header.GetHash();
    if (!g_pos_bls || g_pos_committee_size < 2) return POS_GOSSIP_IGNORE;

    const std::optional<PosChallenge> challenge = ParsePosChallenge(header.proof.challenge);
    if (!challenge || !challenge->certificate_form) return POS_GOSSIP_INVALID;

    const CBlockIndex* parent = nullptr;
    bool parent_is_tip = false;
    {
        ChainLock lock(g_chain_lock);
        const CBlockIndex* own = chainman.m_blockman.LookupBlockIndex(hash);
        if (own && (own->nStatus & BLOCK_HAVE_DATA)) return POS_GOSSIP_IGNORE;
        parent = chainman.m_blockman.LookupBlockIndex(header.hashPrevBlock);
        if (!parent) return POS_GOSSIP_IGNORE;
        parent_is_tip = chainman.ActiveTip() == parent;
    }
    const int32_t next_height = parent->nHeight + 1;
    if (!CheckProof(header, consensus)) return POS_GOSSIP_INVALID;

    const StakeRegistry& registry = GetStakeRegistry();
    if (!g_pos_public_committee) {
        const std::optional<PosBlockProof> proof = ParsePosBlockProof(header.proof.solution);
        if (!proof || proof->members.empty()) return POS_GOSSIP_INVALID;
        std::set<std::vector<unsigned char>> keys;
        for (const CommitteeMemberProof& member : proof->members) {
            if (!keys.insert(member.member_key).second) return POS_GOSSIP_INVALID;
        }
        const size_t count = proof->members.size();
        if (count < size_t(std::max(CommitteeQuorumSize(registry), 0)) || count > size_t(std::max(ExpectedCommitteeSize(), 0))) {
            return POS_GOSSIP_IGNORE;
        }
        const uint256 seed = NextHeightSeed(parent);
        const uint64_t total = registry.TotalEligibleStake();
        for (const CommitteeMemberProof& member : proof->members) {
            const CPubKey key(std::span<const unsigned char>(member.member_key));
            const uint64_t weight = registry.GetSignerWeight(key);
            if (weight == 0) return POS_GOSSIP_IGNORE;
            std::vector<unsigned char> output;
            if (!VrfVerify(key, std::span<const unsigned char>(seed.begin(), seed.size()), member.vrf_proof, output) ||
                output.size() != 32) {
                return POS_GOSSIP_INVALID;
            }
            uint256 out;
            std::copy(output.begin(), output.end(), out.begin());
            if (!IsSortitionSelected(out, weight, total)) return POS_GOSSIP_IGNORE;
            // The entry counts only under the member's registered key (the
            // block is refused otherwise); like the stake, the registration
            // is read from this node's registry.
            if (registry.GetBlsPubKey(key) != member.bls_pubkey) return POS_GOSSIP_IGNORE;
        }
        height = next_height;
        return POS_GOSSIP_RELAY;
    }

    // The seat bit-field certificate of a public committee, checked against
    // the committee the registry elects for the height.
    std::string reason;
    int32_t signing = -1;
    {
        ChainLock lock(g_chain_lock);
        signing = CheckBlsBitfieldCertificate(CBlock(header), parent, registry, reason);
    }
    if (signing < 0) {
        if (reason == "bad-posbls-bitfield-malformed") return POS_GOSSIP_INVALID;
        // Other failures depend on the registry, which follows the active
        // tip: only a certificate on the tip itself is judged by it.
        if (parent_is_tip) {
            ChainLock lock(g_chain_lock);
            if (chainman.ActiveTip() == parent) return POS_GOSSIP_INVALID;
        }
        return POS_GOSSIP_IGNORE;
    }
    if (signing < CommitteeQuorumSizeAt(registry, next_height)) return POS_GOSSIP_IGNORE;
    height = next_height;
    return POS_GOSSIP_RELAY;
}

bool MarkCertificateSeen(const CBlockHeader& header)
{
    const uint256 key = HeaderGossipKey(header);
    RelayFilter& filter = RelaySeenCertificates();
    std::lock_guard<std::mutex> lock(filter.mutex);
    if (!filter.keys.insert(key).second) return true;
    if (filter.keys.size() > MAX_SEEN_CERTIFICATES) filter.keys.clear();
    return false;
}
