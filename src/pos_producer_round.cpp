// The gossip round driver of the block producer: the round schedule of the
// next height, which proposal each round backs, this node's BLS shares for
// it, the share lock that keeps this node from backing two blocks of one
// height, and the quorum certificate any node assembles once it holds
// enough shares for the block it backs.
//
// Every section that reads or writes the round state holds m_round_mutex
// alone; g_chain_lock is taken in separate, short sections, and block
// checks, share building, submission and sending run with neither held.
// Because the message handler changes the same state between sections,
// each section re-checks the round height, the round's proposal or the
// share target before it writes.

#include <pos_producer.h>

#include <anchor_escape.h>
#include <arith_uint256.h>
#include <bls/bls.h>
#include <chain.h>
#include <chainparams.h>
#include <chainparams_globals.h>
#include <consensus/validation.h>
#include <logging.h>
#include <pos/block_challenge.h>
#include <pos/next_height_seed.h>
#include <pos/params.h>
#include <pos/sortition.h>
#include <pos/stake_registry.h>
#include <pos_producer_keys.h>
#include <primitives/chainmode.h>
#include <script/script.h>
#include <util/time.h>
#include <validation_accept.h>
#include <validation_chainstate.h>
#include <vrf.h>

#include <algorithm>
#include <span>

namespace {

/** The most certified headers kept to answer certificate queries. */
constexpr size_t MAX_CERTIFIED_HEADERS = 100;

std::span<const unsigned char> Bytes(const uint256& value) { return std::span<const unsigned char>(value.begin(), value.size()); }

/** Byte-wise order of two public keys' serialized forms. */
bool KeyBytesLess(const CPubKey& a, const CPubKey& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

/** A stored proposal with what ranks it. */
struct RankedProposal {
    const CPubKey* leader;
    const PosStoredProposal* stored;
    uint32_t anchor_height;
    arith_uint256 score;
};

/** The stored proposals of a collection in round order. */
std::vector<RankedProposal> RankProposals(const std::map<CPubKey, PosStoredProposal>& proposals,
                                          const Consensus::Params& consensus, int32_t height)
{
    std::vector<RankedProposal> ranked;
    ranked.reserve(proposals.size());
    const bool scored = IsExpRaceActive(consensus, height);
    const StakeRegistry& registry = GetStakeRegistry();
    const uint64_t total = scored ? registry.TotalEligibleStake() : 0;
    for (const auto& [leader, stored] : proposals) {
        RankedProposal entry{&leader, &stored, stored.block ? stored.block->nAnchorHeight : 0, {}};
        if (scored) entry.score = ExpRaceKey(stored.vrf_out, registry.GetSignerWeight(leader), total);
        ranked.push_back(entry);
    }
    // Highest anchor first; then the lowest score (or, without scores, the
    // lowest VRF output byte-wise); every node must back the same proposal
    // in a round, so what remains equal goes by the leader key's bytes.
    std::sort(ranked.begin(), ranked.end(), [scored](const RankedProposal& a, const RankedProposal& b) {
        if (a.anchor_height != b.anchor_height) return a.anchor_height > b.anchor_height;
        if (scored) {
            if (a.score != b.score) return a.score < b.score;
        } else if (a.stored->vrf_out != b.stored->vrf_out) {
            return a.stored->vrf_out < b.stored->vrf_out;
        }
        return KeyBytesLess(*a.leader, *b.leader);
    });
    return ranked;
}

} // namespace

int64_t PosProducer::ScheduleNowMs() const { return GetTimeMillis() + m_debug_round_skew_ms; }

std::shared_ptr<const CBlock> PosProducer::ProposalForRound(int32_t r) const
{
    if (r < 0 || m_proposals.empty()) return nullptr;
    const std::vector<RankedProposal> ranked = RankProposals(m_proposals, m_chainparams.GetConsensus(), m_round_height);
    return ranked[size_t(r) % ranked.size()].stored->block;
}

int64_t PosProducer::RoundScheduleEnd() const
{
    const std::shared_ptr<const CBlock> first = ProposalForRound(0);
    const int64_t t0 = first ? int64_t{first->nTime} * 1000 : 0;
    const int64_t rounds = std::max<int64_t>(PosCommitteeSize(), int64_t(m_proposals.size()));
    return t0 + WindowMs() + rounds * RoundMs();
}

std::optional<int64_t> PosProducer::RoundScheduleEndAt(int32_t height) const
{
    if (m_round_height != height || m_proposals.empty()) return std::nullopt;
    return RoundScheduleEnd();
}

std::optional<uint256> PosProducer::RestartCollection(int32_t height, int64_t now_s)
{
    const std::optional<int64_t> end = RoundScheduleEndAt(height);
    const int rounds = std::max(PosCommitteeSize(), int(m_proposals.size()));
    LogPrintf("PoS gossip: no certificate at height %d after %d round(s) — restarting collection\n", height, rounds);
    m_restart_height = height;
    m_round_height = 0;
    m_round_start_ms = CeilToSecondMs(end.value_or(now_s));
    m_proposals.clear();
    m_shares.clear();
    m_share_round = -1;
    m_share_target.SetNull();
    if (!m_share_lock_hash.IsNull() && m_share_lock_height == height) {
        m_share_lock_since_ms = now_s;
        m_cert_query_sent = false;
        return m_share_lock_hash;
    }
    return std::nullopt;
}

void PosProducer::SendCertQueryOnce(const uint256& hash)
{
    {
        std::lock_guard lock(m_round_mutex);
        if (m_cert_query_sent || m_share_lock_hash != hash) return;
        m_cert_query_sent = true;
    }
    if (m_connman == nullptr) return;
    LogPrintf("PoS gossip: share-lock at %s — querying peers for a certificate\n", hash.ToString());
    const std::vector<unsigned char> payload = WriteHashPayload(hash);
    m_connman->VisitPeers([&](const PosPeer& peer) { m_connman->PushMessage(peer, PosMsg::GET_CERTIFICATE, payload); });
}

std::vector<PosShare> PosProducer::BuildOwnShares(const CBlock& proposal)
{
    const CBlockIndex* parent;
    {
        ChainLock lock(g_chain_lock);
        parent = m_chainman.m_blockman.LookupBlockIndex(proposal.hashPrevBlock);
    }
    if (parent == nullptr) return {};
    const uint256 seed = NextHeightSeed(parent);
    const StakeRegistry& registry = GetStakeRegistry();
    const uint64_t total = registry.TotalEligibleStake();
    const uint256 hash = proposal.GetHash();
    std::set<CPubKey> members;
    if (g_pos_public_committee) members = CommitteeMemberMap(registry, seed, parent->nHeight + 1);
    const uint64_t minimum = PosMinimumEligibleWeight();

    std::vector<PosShare> shares;
    for (const CKey& key : GetKeys()) {
        const CPubKey pub = key.GetPubKey();
        const uint64_t weight = registry.GetSignerWeight(pub);
        if (weight < minimum) continue;
        if (g_pos_public_committee && members.count(pub) == 0) continue;
        std::vector<unsigned char> proof = VrfProve(key, Bytes(seed));
        if (proof.empty()) continue;
        std::vector<unsigned char> output;
        if (!VrfVerify(pub, Bytes(seed), proof, output)) continue;
        if (!g_pos_public_committee && !IsSortitionSelected(uint256(output), weight, total)) continue;
        const SecureByteVector secret = DeriveCommitteeBlsSecret(key);
        PosShare share;
        share.bls_pubkey = BlsPublicKeyFromSecret(secret);
        // A member registered with another BLS key cannot sign for it:
        // certificates count a share only under the registered key.
        if (share.bls_pubkey.empty() || registry.GetBlsPubKey(pub) != share.bls_pubkey) continue;
        share.bls_pop = BlsProvePossession(secret);
        share.bls_sig = BlsSign(secret, Bytes(hash));
        if (share.bls_pop.empty() || share.bls_sig.empty()) continue;
        share.block_hash = hash;
        share.member_key = pub;
        share.vrf_proof = std::move(proof);
        shares.push_back(std::move(share));
    }
    return shares;
}

void PosProducer::FloodShare(const PosShare& share)
{
    if (m_connman == nullptr) return;
    m_connman->VisitPeers([&](const PosPeer& peer) {
        m_connman->PushMessage(peer, PosMsg::SHARE, WriteSharePayload(share, peer.version));
    });
}

void PosProducer::BroadcastCertificate(const CBlockHeader& header)
{
    if (m_connman == nullptr) return;
    m_connman->VisitPeers([&](const PosPeer& peer) {
        m_connman->PushMessage(peer, PosMsg::CERTIFICATE, WriteCertificatePayload(header, peer.version));
    });
}

int64_t PosProducer::DriveRound()
{
    // 1. The tip and the height worked on.
    const CBlockIndex* tip;
    {
        ChainLock lock(g_chain_lock);
        tip = m_chainman.ActiveTip();
    }
    if (tip == nullptr) return 1000;
    const int32_t height = tip->nHeight + 1;
    const int64_t window = WindowMs();
    const int64_t round_ms = RoundMs();

    int32_t r;
    std::shared_ptr<const CBlock> proposal;
    {
        std::unique_lock lock(m_round_mutex);
        // 2. A certificate for the height is known: adopt its block. Once
        // the production step's hold for it has expired (its body never
        // came, or it certifies a block of a branch the chain left after a
        // parent-chain reorganisation), the round goes on as without it; a
        // certificate whose block cannot be had would otherwise keep this
        // node from backing anything at the height for good.
        if (m_certificate_heights.count(height) != 0 && !CertificateHoldExpired(height, GetTimeMillis())) {
            lock.unlock();
            (void)TryConnectCertified();
            return 150;
        }
        // 3. No collection for the next height.
        if (m_round_height != height) return 1000;
        // 4. The window of the top-ranked proposal.
        const std::shared_ptr<const CBlock> first = ProposalForRound(0);
        if (!first) return 150;
        const int64_t now_s = ScheduleNowMs();
        const int64_t elapsed = now_s - int64_t{first->nTime} * 1000;
        if (elapsed < window) return 150;
        // 5. Every round passed without a certificate: start again.
        r = int32_t((elapsed - window) / round_ms);
        const int32_t rounds = std::max(PosCommitteeSize(), int(m_proposals.size()));
        if (r >= rounds) {
            const std::optional<uint256> query = RestartCollection(height, now_s);
            lock.unlock();
            if (query) SendCertQueryOnce(*query);
            return 150;
        }
        // 6. The proposal this round backs.
        proposal = ProposalForRound(r);
    }
    if (!proposal) return 150;
    const uint256 hash = proposal->GetHash();

    // 7. A share lock on a block at the tip's height that did not become
    // the tip holds this node back before it works on the next height.
    {
        std::unique_lock lock(m_round_mutex);
        if (m_share_lock_height == tip->nHeight && !m_share_lock_hash.IsNull() && m_share_lock_hash != tip->GetBlockHash()) {
            const int64_t now_s = ScheduleNowMs();
            if (m_share_lock_since_ms == 0) m_share_lock_since_ms = now_s;
            const uint256 locked = m_share_lock_hash;
            bool hold;
            if (!g_con_rudezu_anchor) {
                hold = now_s - m_share_lock_since_ms < 2 * round_ms;
            } else {
                const CBlockIndex* prev = tip->pprev;
                if (prev == nullptr || proposal->nAnchorHeight < prev->m_anchor_height ||
                    proposal->nAnchorHeight - prev->m_anchor_height < 3) {
                    hold = true;
                } else {
                    hold = AnchorMtpGapBelowEscapeThreshold(prev->m_anchor_hash, proposal->hashAnchorBlock, height, false) != 0;
                }
            }
            if (hold) {
                lock.unlock();
                SendCertQueryOnce(locked);
                return 150;
            }
        }
    }

    // 8. Whether this pass backs the round's proposal.
    bool back = false;
    {
        std::unique_lock lock(m_round_mutex);
        const bool fresh = m_round_height == height && (m_share_round < r || hash != m_share_target);
        bool held = false;
        if (fresh) {
            const bool locked_elsewhere = !m_share_lock_hash.IsNull() && m_share_lock_height == height && m_share_lock_hash != hash;
            if (!locked_elsewhere) {
                back = true;
            } else if (m_share_lock_since_ms == 0) {
                m_share_lock_since_ms = ScheduleNowMs();
                held = true;
            } else if (ScheduleNowMs() - m_share_lock_since_ms >= round_ms) {
                back = true; // the lock yields after one round
            } else {
                held = true;
            }
        }
        if (!back && (!fresh || held)) {
            const bool query = !m_cert_query_sent && m_share_lock_since_ms != 0 && !m_share_lock_hash.IsNull();
            const uint256 locked = m_share_lock_hash;
            lock.unlock();
            if (query) SendCertQueryOnce(locked);
        }
    }

    // 9. Back it: check it against the tip, then give this node's shares.
    if (back && !m_byzantine_equivocate) {
        // The body is tested without its proof solution: a proposal carries
        // only the leader's signature (checked when the proposal arrived),
        // which a member-list chain would otherwise read as a committee
        // certificate without members and refuse every proposal.
        CBlock body = *proposal;
        body.proof.solution.clear();
        bool valid;
        {
            ChainLock lock(g_chain_lock);
            CBlockIndex* now_tip = m_chainman.ActiveTip();
            BlockValidationState state;
            valid = now_tip != nullptr && body.hashPrevBlock == now_tip->GetBlockHash() &&
                    TestBlockValidity(state, m_chainparams, m_chainman.GetActiveChainstate(), body, now_tip, false, true);
        }
        if (!valid) {
            // 10. A proposal that cannot follow the tip excludes its leader.
            const std::optional<PosChallenge> challenge = ParsePosChallenge(proposal->proof.challenge);
            std::lock_guard lock(m_round_mutex);
            if (challenge) {
                m_excluded_leaders.insert(challenge->leader_key);
                m_proposals.erase(challenge->leader_key);
            }
            return 150;
        }
        const std::vector<PosShare> shares = BuildOwnShares(*proposal);
        {
            std::unique_lock lock(m_round_mutex);
            if (m_round_height != height || ProposalForRound(r) != proposal) return 150;
            m_share_round = r;
            if (m_share_target != hash) {
                m_share_target = hash;
                m_shares.clear();
            }
            m_share_lock_hash = hash;
            m_share_lock_height = height;
            m_share_lock_since_ms = 0;
            m_cert_query_sent = false;
            const size_t cap = size_t(std::max(0, ExpectedCommitteeSize()));
            for (const PosShare& share : shares) {
                if (m_shares.size() < cap || m_shares.count(share.member_key) != 0) m_shares[share.member_key] = share;
            }
        }
        for (const PosShare& share : shares) FloodShare(share);
    }

    // 11. Certificate assembly once the backed block has a quorum of shares.
    std::shared_ptr<CBlock> certified;
    int32_t members = 0;
    {
        std::unique_lock lock(m_round_mutex);
        const StakeRegistry& registry = GetStakeRegistry();
        const uint256 seed = NextHeightSeed(tip);
        int64_t quorum = CommitteeQuorumSizeAt(registry, height);
        std::set<CPubKey> keys;
        for (const auto& [key, share] : m_shares) keys.insert(key);
        int64_t have = int64_t(m_shares.size());
        if (g_pos_public_committee) have = CountHeldSeats(registry, seed, height, keys);
        if (g_con_rudezu_anchor && tip->m_anchor_height <= proposal->nAnchorHeight &&
            proposal->nAnchorHeight - tip->m_anchor_height > 2) {
            // An anchor far ahead of the tip's: a stalled committee may be
            // escaped with a single share once the parent chain's time moved on.
            if (have >= quorum ||
                AnchorMtpGapBelowEscapeThreshold(tip->m_anchor_hash, proposal->hashAnchorBlock, height, false) == 0) {
                quorum = 1;
            }
        }
        if (m_round_height == height && m_share_target == hash && have >= quorum && !m_shares.empty()) {
            const std::vector<unsigned char> leader_signature = ProposalLeaderSignature(proposal->proof.solution).value_or(std::vector<unsigned char>{});
            std::vector<CommitteeMemberProof> entries;
            std::vector<std::vector<unsigned char>> signatures;
            for (const auto& [key, share] : m_shares) {
                entries.push_back(CommitteeMemberProof{std::vector<unsigned char>(key.begin(), key.end()), share.vrf_proof,
                                                       share.bls_pubkey, share.bls_pop});
                signatures.push_back(share.bls_sig);
            }
            const std::vector<unsigned char> aggregate =
                leader_signature.empty() ? std::vector<unsigned char>{} : BlsAggregateSignatures(signatures);
            if (!aggregate.empty()) {
                certified = std::make_shared<CBlock>(*proposal);
                certified->proof.solution =
                    g_pos_public_committee ? BuildPublicCommitteeCertificate(leader_signature, aggregate, registry, seed, height, keys)
                                           : MakePosBlockProof(leader_signature, aggregate, entries);
                members = int32_t(entries.size());
                m_shares.clear();
                m_share_target.SetNull();
            }
        }
    }
    if (certified) {
        const bool accepted = m_chainman.ProcessNewBlock(m_chainparams, certified, true, nullptr);
        if (!accepted) {
            LogPrint(BCLog::VALIDATION, "PoS gossip: assembled block %s was not accepted\n", hash.ToString());
        } else {
            LogPrintf("PoS gossip: certified block %s at height %d (round %d, %d committee member(s))\n", hash.ToString(), height,
                      r, members);
            const CBlockHeader header = certified->GetBlockHeader();
            {
                std::lock_guard lock(m_round_mutex);
                m_certified_headers[hash] = header;
                // Trimmed by the smallest hash, not by age: every node trims
                // the same entry whatever order the headers came in.
                if (m_certified_headers.size() > MAX_CERTIFIED_HEADERS) m_certified_headers.erase(m_certified_headers.begin());
            }
            BroadcastCertificate(header);
        }
    }

    // 12. Keep polling quickly while the height is being worked on.
    std::lock_guard lock(m_round_mutex);
    return m_round_height == height ? 150 : 1000;
}
