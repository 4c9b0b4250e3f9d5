/*
 * Checks a proof-of-stake block against its parent and keeps the verdict on whether each indexed
 * block is certified. CheckPosStakeRules derives the seed from the parent, then either follows the
 * leader schedule or, with VRF, verifies the leader's draw and runs the committee checks that the
 * challenge's form calls for. The checks read one global stake registry, so its state at the time
 * of the call decides the result. Verdicts live in the block index, where the candidate sets sort
 * by them, and a generation counter tells when certification on an active chain may have changed.
 * First sightings of certified blocks are kept apart, under g_chain_lock.
 */
#include <validation_pos.h>

#include <anchor_escape.h>
#include <bls/bls.h>
#include <chain.h>
#include <chainparams.h>
#include <chainparams_globals.h>
#include <musig.h>
#include <pos/block_challenge.h>
#include <pos/next_height_seed.h>
#include <pos/params.h>
#include <pos/sortition.h>
#include <pos/stake_registry.h>
#include <pos/staking_script.h>
#include <primitives/block.h>
#include <primitives/chainmode.h>
#include <validation_certificate.h>
#include <validation_chainstate.h>
#include <vrf.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace {

using Result = BlockValidationResult;

// Compared with an earlier reading, it shows that certification may have changed since. It is
// atomic because neither CertificationGeneration nor BumpCertificationGeneration takes a lock.
std::atomic<uint64_t> g_certification_generation{0};

/** Guarded by g_chain_lock. */
CertifiedSightings g_certified_sightings;

/** The heights of the block and its parent differ by one; the parent height
 *  is never negative, so the block height fits. */
int BlockHeight(const CBlockIndex& parent) { return parent.nHeight + 1; }

/** parent time + delay, without overflow. */
int64_t OpensAt(const CBlockIndex& parent, int64_t delay)
{
    const int64_t base = int64_t{parent.nTime};
    // The test subtracts from the maximum instead of adding, so that it does not overflow itself.
    // A sum too large saturates; if it wrapped to a past time, the slot would count as open at
    // once.
    return delay > std::numeric_limits<int64_t>::max() - base ? std::numeric_limits<int64_t>::max() : base + delay;
}

std::span<const unsigned char> SeedBytes(const uint256& seed) { return std::span<const unsigned char>(seed.begin(), seed.size()); }

/** The VRF output of a member's or leader's proof over the seed, as the
 *  256-bit value the draws read; none when the proof does not verify. */
std::optional<uint256> VerifiedDraw(const CPubKey& key, const uint256& seed, const std::vector<unsigned char>& proof)
{
    std::vector<unsigned char> output;
    // The length is tested before uint256 is built from the output, so an output of another size
    // counts as a failed proof and does not reach the constructor.
    if (!VrfVerify(key, SeedBytes(seed), proof, output) || output.size() != VRF_OUTPUT_SIZE) return std::nullopt;
    return uint256(output);
}

/** The sub-quorum rule shared by aggregate and BLS committees: n members
 *  against quorum q. An escape block may stand below the quorum when the
 *  parent chain shows the stall; others may not. */
bool CheckCommitteeQuorum(const CBlock& block, const CBlockIndex& parent, BlockValidationState& state, uint64_t n, uint64_t q,
                          Result quorum_result, const char* quorum_reason, const char* quorum_message, Result stall_result)
{
    // Zero members fail even for an escape block, and even where q is 0. With q = 5, an escape
    // block of 3 members needs the time gap and one of 5 does not, because the gap is looked at
    // only below the quorum.
    if (IsEscapeBlock(block.nAnchorHeight, parent)) {
        if (n == 0) return state.Invalid(quorum_result, quorum_reason, quorum_message);
        if (n < q) {
            const int32_t gap = AnchorMtpGapBelowEscapeThreshold(parent.m_anchor_hash, block.hashAnchorBlock, BlockHeight(parent), true);
            if (gap == 1) {
                return state.Invalid(stall_result, "bad-pos-escape-stall-too-soon",
                                     "sub-quorum block without the escaping-stall parent-chain time gap");
            }
            // The gap cannot be judged here, which is not the same as being too short. The result
            // is therefore BLOCK_TRY_LATER whatever stall_result the caller chose.
            if (gap == 2) {
                return state.Invalid(Result::BLOCK_TRY_LATER, "pos-escape-stall-unverifiable",
                                     "cannot verify the escaping-stall parent-chain time gap");
            }
        }
        return true;
    }
    if (n < q) return state.Invalid(quorum_result, quorum_reason, quorum_message);
    return true;
}

/** Staking outputs that register a BLS key: the proof of possession must
 *  verify, and one staker keeps one key. */
bool CheckBlsRegistrations(const CBlock& block, BlockValidationState& state, const StakeRegistry& registry)
{
    // The registry is only read here, so it does not learn of keys registered by earlier outputs
    // of this block; in_block carries those from one output to the next. Repeating the same key
    // for a staker passes both comparisons.
    std::map<CPubKey, std::vector<unsigned char>> in_block;
    for (const auto& tx : block.vtx) {
        for (const CTxOut& out : tx->vout) {
            if (!ParseStakingOutput(out)) continue;
            const std::optional<StakingScript> script = ParseStakingScript(out.scriptPubKey);
            // An output without a BLS key registers nothing and is passed over, even when its
            // staker already has a registered key.
            if (!script || script->bls_pubkey.empty()) continue;
            if (!BlsVerify(script->bls_pubkey, script->bls_pop)) {
                return state.Invalid(Result::BLOCK_CONSENSUS, "bad-stake-bls-pop",
                                     "staking output BLS proof-of-possession does not verify");
            }
            const std::vector<unsigned char> registered = registry.GetBlsPubKey(script->staker_key);
            if (!registered.empty() && registered != script->bls_pubkey) {
                return state.Invalid(Result::BLOCK_CONSENSUS, "bad-stake-bls-conflict",
                                     "staking output BLS key conflicts with the staker's registered key");
            }
            const auto [it, inserted] = in_block.emplace(script->staker_key, script->bls_pubkey);
            if (!inserted && it->second != script->bls_pubkey) {
                return state.Invalid(Result::BLOCK_CONSENSUS, "bad-stake-bls-conflict",
                                     "two staking outputs register different BLS keys for one staker");
            }
        }
    }
    return true;
}

/** Scheduled leaders: the leader's slot in the schedule, the time its slot
 *  opens, and the committee the challenge names. */
bool CheckScheduledLeader(const CBlock& block, BlockValidationState& state, const CBlockIndex& parent, const PosChallenge& challenge,
                          const StakeRegistry& registry, const uint256& seed)
{
    const std::optional<uint64_t> slot = ComputeLeaderSlot(registry, seed, challenge.leader_key);
    if (!slot) {
        return state.Invalid(Result::BLOCK_CONSENSUS, "bad-pos-leader-not-staker", "block leader is not a registered staker for this slot");
    }
    const uint64_t slot_seconds = static_cast<uint64_t>(PosSlotSeconds());
    // Dividing first shows whether the product would exceed the int64 maximum, and clamping there
    // keeps the cast below from turning negative. If slots last 30 seconds, slot 0 opens at the
    // parent's own time and slot 4 opens 120 seconds after it.
    const uint64_t delay = *slot > uint64_t(std::numeric_limits<int64_t>::max()) / slot_seconds ? uint64_t(std::numeric_limits<int64_t>::max())
                                                                                                 : *slot * slot_seconds;
    if (int64_t{block.nTime} < OpensAt(parent, static_cast<int64_t>(delay))) {
        return state.Invalid(Result::BLOCK_CONSENSUS, "bad-pos-early", "block produced before the leader's slot opened");
    }
    const std::vector<CPubKey> committee = SelectCommittee(registry, seed);
    // A selected committee of one or none means that the leader stands alone, and the challenge
    // must then list no keys at all.
    if (committee.size() > 1) {
        // The vectors are compared whole, so the challenge must list the keys in the order
        // SelectCommittee returns them, not merely name the same members.
        if (challenge.committee_keys != committee) {
            return state.Invalid(Result::BLOCK_CONSENSUS, "bad-pos-committee", "challenge committee is not the elected committee for this slot");
        }
        if (challenge.quorum != CommitteeQuorum(committee.size())) {
            return state.Invalid(Result::BLOCK_CONSENSUS, "bad-pos-quorum", "challenge quorum is not a strict majority of the committee");
        }
    } else if (!challenge.committee_keys.empty()) {
        return state.Invalid(Result::BLOCK_CONSENSUS, "bad-pos-committee", "committee certification is not enabled for this chain");
    }
    return true;
}

/** A MuSig2 committee named by coinbase commitments. */
bool CheckAggregateCommittee(const CBlock& block, BlockValidationState& state, const CBlockIndex& parent, const PosChallenge& challenge,
                             const StakeRegistry& registry, const uint256& seed, uint64_t total)
{
    std::map<CPubKey, std::vector<unsigned char>> commitments;
    for (const CommitteeCommitment& c : ExtractCommitteeCommitments(block)) {
        // A repeated member is refused outright, so that n counts distinct keys and one member
        // cannot fill two places in the quorum.
        if (!commitments.emplace(c.member_key, c.vrf_proof).second) {
            return state.Invalid(Result::BLOCK_CONSENSUS, "bad-posvrf-member-duplicate", "duplicate committee member eligibility commitment");
        }
    }
    const uint64_t n = commitments.size();
    // The quorum follows the configured committee size and not the number of members named, so
    // naming fewer does not lower it. Flooring at zero keeps a negative size from becoming a huge
    // unsigned number.
    const uint64_t q = CommitteeQuorum(static_cast<uint64_t>(std::max(0, PosCommitteeSize())));
    if (!CheckCommitteeQuorum(block, parent, state, n, q, Result::BLOCK_CONSENSUS, "bad-posvrf-agg-quorum",
                              "fewer named committee members than the certification quorum", Result::BLOCK_CONSENSUS)) {
        return false;
    }
    // Each named member costs a VRF verification below, so the count is bounded before that work
    // begins.
    if (n > MAX_BLOCK_PROOF_MEMBERS) {
        return state.Invalid(Result::BLOCK_CONSENSUS, "bad-posvrf-member-count", "more named committee members than the aggregate committee cap");
    }
    std::vector<CPubKey> members;
    members.reserve(commitments.size());
    for (const auto& [key, proof] : commitments) {
        const uint64_t stake = registry.GetSignerWeight(key);
        if (stake == 0) {
            return state.Invalid(Result::BLOCK_CONSENSUS, "bad-posvrf-member-not-selected",
                                 "named committee member was not selected by sortition for this slot");
        }
        const std::optional<uint256> draw = VerifiedDraw(key, seed, proof);
        if (!draw) {
            return state.Invalid(Result::BLOCK_CONSENSUS, "bad-posvrf-member-invalid", "invalid committee member VRF eligibility proof");
        }
        if (!IsSortitionSelected(*draw, stake, total)) {
            return state.Invalid(Result::BLOCK_CONSENSUS, "bad-posvrf-member-not-selected",
                                 "named committee member was not selected by sortition for this slot");
        }
        members.push_back(key);
    }
    // The map yields its keys in sorted order, so the order of the commitments in the coinbase has
    // no effect on the aggregate. The comparison ties the members whose draws were just checked to
    // the key in the challenge; without it the coinbase could name one set while another set's key
    // stood in the challenge.
    const std::vector<unsigned char> aggregate = MusigAggregatePubKey(members);
    if (aggregate.empty() || aggregate != challenge.aggregate_key) {
        return state.Invalid(Result::BLOCK_CONSENSUS, "bad-posvrf-agg-key", "challenge aggregate key does not match the named committee member set");
    }
    return true;
}

/** A BLS committee: its members carried in the block proof, or the
 *  registered committee's certificate. */
bool CheckBlsCommittee(const CBlock& block, BlockValidationState& state, const CBlockIndex& parent, const StakeRegistry& registry,
                       const uint256& seed, uint64_t total, bool fJustCheck)
{
    const int height = BlockHeight(parent);
    // The quorum is taken for the height of the block being checked, one above the parent. The
    // floor at zero is needed because the value is compared as unsigned from here on.
    const uint64_t q = static_cast<uint64_t>(std::max(0, CommitteeQuorumSizeAt(registry, height)));
    if (!g_pos_public_committee) {
        // A template is checked before its committee signs it: its members
        // arrive with their signatures.
        if (fJustCheck && block.proof.solution.empty()) return true;
        // A solution that does not parse leaves members empty, so it is judged by the quorum check
        // as a block with zero members and has no reject reason of its own.
        const std::optional<PosBlockProof> proof = ParsePosBlockProof(block.proof.solution);
        // The map's values point into proof->members, so proof must stay alive and unchanged while
        // the map is in use.
        std::map<CPubKey, const CommitteeMemberProof*> members;
        if (proof) {
            for (const CommitteeMemberProof& m : proof->members) {
                const CPubKey key{std::span<const unsigned char>(m.member_key)};
                if (!members.emplace(key, &m).second) {
                    return state.Invalid(Result::BLOCK_MUTATED, "bad-posbls-member-duplicate", "duplicate BLS committee member");
                }
            }
        }
        const uint64_t n = members.size();
        if (!CheckCommitteeQuorum(block, parent, state, n, q, Result::BLOCK_MUTATED, "bad-posbls-agg-quorum",
                                  "fewer BLS committee members than the certification quorum", Result::BLOCK_MUTATED)) {
            return false;
        }
        if (n > static_cast<uint64_t>(std::max(0, ExpectedCommitteeSize()))) {
            return state.Invalid(Result::BLOCK_MUTATED, "bad-posbls-member-count", "more BLS committee members than the aggregate committee cap");
        }
        for (const auto& [key, entry] : members) {
            const uint64_t stake = registry.GetSignerWeight(key);
            if (stake == 0) {
                return state.Invalid(Result::BLOCK_MUTATED, "bad-posbls-member-not-selected",
                                     "BLS committee member was not selected by sortition for this slot");
            }
            const std::optional<uint256> draw = VerifiedDraw(key, seed, entry->vrf_proof);
            if (!draw) {
                return state.Invalid(Result::BLOCK_MUTATED, "bad-posbls-member-invalid", "invalid BLS committee member VRF eligibility proof");
            }
            if (!IsSortitionSelected(*draw, stake, total)) {
                return state.Invalid(Result::BLOCK_MUTATED, "bad-posbls-member-not-selected",
                                     "BLS committee member was not selected by sortition for this slot");
            }
            // The header's proof check verifies the aggregate under the BLS
            // keys the entries carry; only the member's own registered key
            // makes its share count. Otherwise anyone holding the drawn
            // members' public VRF proofs could certify with keys of his own.
            if (entry->bls_pubkey != registry.GetBlsPubKey(key)) {
                return state.Invalid(Result::BLOCK_MUTATED, "bad-posbls-member-key", "BLS committee member key differs from its registration");
            }
        }
        return true;
    }
    // A template is checked before its committee signs it.
    if (fJustCheck || block.proof.solution.empty()) return true;
    std::string reason;
    const int32_t seats = CheckBlsBitfieldCertificate(block, &parent, registry, reason);
    // The sign must be tested before the cast to uint64_t below: a failure of -1 would become a
    // huge seat count and meet any quorum.
    if (seats < 0) return state.Invalid(Result::BLOCK_MUTATED, reason, "invalid bitfield BLS certificate");
    return CheckCommitteeQuorum(block, parent, state, static_cast<uint64_t>(seats), q, Result::BLOCK_MUTATED, "bad-posbls-agg-quorum",
                                "fewer BLS committee members than the certification quorum", Result::BLOCK_MUTATED);
}

/** A multisignature committee with VRF: every listed member shows its
 *  eligibility in the coinbase. */
bool CheckListedCommittee(const CBlock& block, BlockValidationState& state, const PosChallenge& challenge, const StakeRegistry& registry,
                          const uint256& seed, uint64_t total)
{
    std::map<CPubKey, std::vector<unsigned char>> commitments;
    // Commitments are looked up by the listed keys, so one for a key outside the challenge has no
    // effect here. CheckAggregateCommittee differs: there the commitments themselves define the
    // member set.
    for (const CommitteeCommitment& c : ExtractCommitteeCommitments(block)) commitments.emplace(c.member_key, c.vrf_proof);
    for (const CPubKey& key : challenge.committee_keys) {
        const auto it = commitments.find(key);
        if (it == commitments.end()) {
            return state.Invalid(Result::BLOCK_CONSENSUS, "bad-posvrf-member-missing", "committee member lacks a coinbase eligibility commitment");
        }
        const std::optional<uint256> draw = VerifiedDraw(key, seed, it->second);
        if (!draw) {
            return state.Invalid(Result::BLOCK_CONSENSUS, "bad-posvrf-member-invalid", "invalid committee member VRF eligibility proof");
        }
        if (!IsSortitionSelected(*draw, registry.GetSignerWeight(key), total)) {
            return state.Invalid(Result::BLOCK_CONSENSUS, "bad-posvrf-member-not-selected",
                                 "claimed committee member was not selected by sortition for this slot");
        }
    }
    return true;
}

} // namespace

// True when the block's anchor stands at least three heights above its parent's: with the parent
// at 100, 103 is an escape block and 102 is not. The >= test must come before the subtraction,
// which is unsigned: an anchor of 99 would wrap to a huge distance and count as an escape.
bool IsEscapeBlock(uint32_t block_anchor_height, const CBlockIndex& parent)
{
    return g_con_rudezu_anchor && block_anchor_height >= parent.m_anchor_height && block_anchor_height - parent.m_anchor_height >= 3;
}

// Returns true at once when proof of stake is off or there is no parent, since the seed, the slot
// times and the anchor distance are all measured from the parent. On failure, state holds the
// reason and later checks do not run.
bool CheckPosStakeRules(const CBlock& block, BlockValidationState& state, const CBlockIndex* pindexPrev, bool fJustCheck)
{
    if (!g_con_pos || pindexPrev == nullptr) return true;
    const CBlockIndex& parent = *pindexPrev;
    const std::optional<PosChallenge> challenge = ParsePosChallenge(block.proof.challenge);
    if (!challenge) return state.Invalid(Result::BLOCK_CONSENSUS, "bad-pos-challenge", "block challenge is not a PoS leader challenge");

    const StakeRegistry& registry = GetStakeRegistry();
    const uint256 seed = NextHeightSeed(pindexPrev);
    const int height = BlockHeight(parent);

    // This stands before the split on g_pos_vrf, so scheduled-leader blocks have their BLS
    // registrations checked too.
    if (g_pos_public_committee && !CheckBlsRegistrations(block, state, registry)) return false;

    if (!g_pos_vrf) return CheckScheduledLeader(block, state, parent, *challenge, registry, seed);

    const std::optional<std::vector<unsigned char>> proof = ExtractCoinbaseVrfProof(block);
    if (!proof) return state.Invalid(Result::BLOCK_CONSENSUS, "bad-posvrf-missing", "missing VRF sortition proof in coinbase");
    const uint64_t total = registry.TotalEligibleStake();
    const uint64_t stake = registry.GetSignerWeight(challenge->leader_key);
    if (stake == 0) return state.Invalid(Result::BLOCK_CONSENSUS, "bad-posvrf-leader-not-staker", "block leader has no registered stake");
    // A negative minimum is read as zero; cast directly it would become a huge unsigned number and
    // shut out every leader. Zero stake has already been refused above, with a reason of its own.
    if (stake < static_cast<uint64_t>(std::max<int64_t>(0, g_pos_min_stake))) {
        return state.Invalid(Result::BLOCK_CONSENSUS, "bad-posvrf-leader-below-min", "block leader's stake is below the minimum to be a blocksigner");
    }
    const std::optional<uint256> draw = VerifiedDraw(challenge->leader_key, seed, *proof);
    if (!draw) return state.Invalid(Result::BLOCK_CONSENSUS, "bad-posvrf-invalid", "invalid VRF sortition proof");

    const Consensus::Params& consensus = Params().GetConsensus();
    // The same verified draw is scored by one of two formulas, chosen by the block's height.
    // PosSlotDelay turns the score into the wait after the parent's time, so the leader's draw and
    // stake decide how early its block may be dated.
    const uint64_t score = IsExpRaceActive(consensus, height) ? ExpRaceDrawValue(*draw, stake, total) : SortitionDrawValue(*draw, stake, total);
    if (int64_t{block.nTime} < OpensAt(parent, PosSlotDelay(consensus, height, score))) {
        return state.Invalid(Result::BLOCK_CONSENSUS, "bad-posvrf-early", "block produced before its VRF sortition slot opened");
    }

    // The three forms are tested independently and not as alternatives, so a challenge that
    // carried more than one would have to pass the check for each.
    if (!challenge->aggregate_key.empty() && !CheckAggregateCommittee(block, state, parent, *challenge, registry, seed, total)) return false;
    if (challenge->certificate_form && !CheckBlsCommittee(block, state, parent, registry, seed, total, fJustCheck)) return false;
    if (!challenge->committee_keys.empty() && !CheckListedCommittee(block, state, *challenge, registry, seed, total)) return false;
    return true;
}

// Judges one index entry from its countersignature count: false without a parent or
// countersignatures, otherwise whether the count reaches quorum. No value means undecided, which
// happens only when the certificate has to be counted and quorum is negative, the mark for
// unknown. from_certificate is set before that test, so it is true for an undecided result as
// well.
std::optional<bool> CertificateVerdict(const CBlockIndex& entry, int32_t quorum, bool& from_certificate)
{
    from_certificate = false;
    if (entry.pprev == nullptr || entry.m_pos_countersigs == 0) return false;
    if (!g_pos_public_committee) return int32_t{entry.m_pos_countersigs} >= quorum;
    // A VRF-elected BLS committee of more than one member certifies every
    // block it lets through, except an escape block, which may stand on fewer.
    if (g_pos_vrf && g_pos_bls && g_pos_committee_size > 1 && !IsEscapeBlock(entry.m_anchor_height, *entry.pprev)) return true;
    from_certificate = true;
    if (quorum < 0) return std::nullopt;
    return int32_t{entry.m_pos_countersigs} >= quorum;
}

uint64_t CertificationGeneration() { return g_certification_generation.load(); }

void BumpCertificationGeneration() { g_certification_generation.fetch_add(1); }

// Stores a verdict while keeping the candidate sets in order. An undecided verdict is stored as
// certified but not known, so the entry sorts like a certified one yet does not count as
// effectively certified.
void ChainstateManager::SetCertificateVerdict(CBlockIndex* pindex, std::optional<bool> verdict)
{
    const bool value = verdict.value_or(true);
    const bool known = verdict.has_value();
    const bool was_effective = pindex->m_pos_certified_known && pindex->m_pos_certified;
    if (value != pindex->m_pos_certified) {
        // The candidate order reads the verdict: take the entry out of every
        // set that holds it before the change and put it back after.
        std::vector<CChainState*> holders;
        for (CChainState* chainstate : GetAllChainstates()) {
            // Only sets that actually held the entry are remembered, so putting it back does not
            // make it a candidate where it was not one before.
            if (chainstate->setBlockIndexCandidates.erase(pindex) > 0) holders.push_back(chainstate);
        }
        pindex->m_pos_certified = value;
        pindex->m_pos_certified_known = known;
        for (CChainState* chainstate : holders) chainstate->setBlockIndexCandidates.insert(pindex);
    } else {
        pindex->m_pos_certified_known = known;
    }
    // Effective certification needs both flags. Going from undecided to a known true leaves
    // m_pos_certified alone, so no set is touched, yet it still counts as a change here; going
    // from undecided to a known false does not.
    if (was_effective == (known && value)) return;
    for (CChainState* chainstate : GetAllChainstates()) {
        // One bump is enough however many chains contain the block, and a block on none of them
        // leaves the generation as it was.
        if (chainstate->m_chain.Contains(pindex)) {
            BumpCertificationGeneration();
            return;
        }
    }
}

// Sets the verdict in memory and, when it was decided by counting the certificate, mirrors it into
// nStatus. Returns true only if nStatus changed, so recording the same verdict again returns
// false. An undecided verdict leaves the status bits untouched.
bool ChainstateManager::RecordCertificateVerdict(CBlockIndex* pindex, int32_t quorum)
{
    bool from_certificate = false;
    const std::optional<bool> verdict = CertificateVerdict(*pindex, quorum, from_certificate);
    SetCertificateVerdict(pindex, verdict);
    if (!from_certificate || !verdict) return false;
    const uint32_t before = pindex->nStatus;
    // Both bits are cleared first, so an earlier BLOCK_CERTIFIED does not survive a verdict that
    // is now false.
    pindex->nStatus = (pindex->nStatus & ~uint32_t{BLOCK_CERT_KNOWN | BLOCK_CERTIFIED}) | BLOCK_CERT_KNOWN | (*verdict ? uint32_t{BLOCK_CERTIFIED} : uint32_t{0});
    return pindex->nStatus != before;
}

// Rebuilds the verdict of every index entry in one pass. It does not go through
// SetCertificateVerdict, which would erase and reinsert candidates entry by entry; here the sets
// are emptied once, before any verdict changes.
void ChainstateManager::RecomputeCertificateVerdicts(CBlockIndex* tip)
{
    if (!g_con_pos) return;
    const StakeRegistry& registry = GetStakeRegistry();
    // The quorum for a block is stored on its parent. It is set before the loop so that children
    // of tip are judged by the fresh value.
    if (tip != nullptr) tip->m_next_quorum = CommitteeQuorumSizeAt(registry, tip->nHeight + 1);

    std::vector<std::pair<CChainState*, std::set<CBlockIndex*, CandidateWorkOrder>>> taken;
    for (CChainState* chainstate : GetAllChainstates()) {
        // The sets sort by the verdicts about to change, and changing a key inside an ordered set
        // would break its lookups. Moving the contents out keeps the list of candidates; the clear
        // that follows makes the moved-from set definitely empty.
        taken.emplace_back(chainstate, std::move(chainstate->setBlockIndexCandidates));
        chainstate->setBlockIndexCandidates.clear();
    }
    // A strict majority of the configured size: 5 gives 3, 4 also gives 3, and 0 is treated as 1
    // and gives 1.
    const int32_t plain_quorum = std::max(1, g_pos_committee_size) / 2 + 1;
    for (auto& [hash, owned] : m_blockman.m_block_index) {
        CBlockIndex& entry = *owned;
        int32_t quorum = -1;
        // Without a parent the quorum stays -1, which does no harm: CertificateVerdict returns
        // false for such an entry before it reads the quorum.
        if (entry.pprev != nullptr) quorum = g_pos_public_committee ? entry.pprev->m_next_quorum : plain_quorum;
        bool from_certificate = false;
        const std::optional<bool> verdict = CertificateVerdict(entry, quorum, from_certificate);
        // A verdict already recorded in nStatus wins over the one just computed, so an entry whose
        // quorum is unknown now keeps its earlier decision. Verdicts that do not come from
        // counting a certificate are computed afresh.
        if (from_certificate && (entry.nStatus & BLOCK_CERT_KNOWN)) {
            entry.m_pos_certified = (entry.nStatus & BLOCK_CERTIFIED) != 0;
            entry.m_pos_certified_known = true;
        } else {
            entry.m_pos_certified = verdict.value_or(true);
            entry.m_pos_certified_known = verdict.has_value();
        }
    }
    BumpCertificationGeneration();
    for (auto& [chainstate, set] : taken) {
        // Walking the old set compares nothing, so its outdated order is harmless; each insert
        // places the entry by its new verdict.
        for (CBlockIndex* entry : set) chainstate->setBlockIndexCandidates.insert(entry);
    }
}

// Records when a certified block was first seen at a height. Returns true for a hash new to that
// height; for a repeat, emplace changes nothing and the first time stays.
bool NoteCertifiedBlock(const uint256& hash, int height)
{
    ChainLock lock(g_chain_lock);
    // Milliseconds on the steady clock, which does not jump when the system time is set. The
    // values can be compared with each other within this process but are not dates.
    const int64_t now_ms = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count() /
                           1'000'000;
    const bool first = g_certified_sightings[height].emplace(hash, now_ms).second;
    while (g_certified_sightings.size() > MAX_CERTIFIED_SIGHTING_HEIGHTS) g_certified_sightings.erase(g_certified_sightings.begin());
    return first;
}

// Returns a copy made under the lock, so the caller can go through it after the lock is released.
CertifiedSightings GetCertifiedSightings()
{
    ChainLock lock(g_chain_lock);
    return g_certified_sightings;
}

// Uses find and not operator[], so asking about a height without sightings returns an empty map
// and adds no entry for it.
std::map<uint256, int64_t> GetCertifiedSightingsAt(int height)
{
    ChainLock lock(g_chain_lock);
    const auto it = g_certified_sightings.find(height);
    return it == g_certified_sightings.end() ? std::map<uint256, int64_t>{} : it->second;
}

void ClearCertifiedSightings()
{
    ChainLock lock(g_chain_lock);
    g_certified_sightings.clear();
}

// Keeps the given height itself: with sightings at 5, 7 and 9, a height of 7 drops only 5.
void DropCertifiedSightingsBelow(int height)
{
    ChainLock lock(g_chain_lock);
    g_certified_sightings.erase(g_certified_sightings.begin(), g_certified_sightings.lower_bound(height));
}
