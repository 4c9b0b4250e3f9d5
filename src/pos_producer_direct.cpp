/*
 * Produces one proof-of-stake block from keys held locally and submits it to the chain.
 * ProducePosBlock fills a Plan with the seed, eligibility, proofs and committee, builds a template
 * from it, signs the block hash, checks the proof, submits the block and confirms that it joined
 * the active chain. Planning and assembly share one hold of g_chain_lock, while signing and
 * submission come after its release. Signing must follow assembly, because the template supplies
 * both the hash and the challenge that selects the signature form. Failures go through Fail, which
 * sets a message and an error code; repeated assembly failures are kept out of the log by state
 * shared between calls.
 */
#include <pos_producer_direct.h>

#include <block_proof.h>
#include <bls/bls.h>
#include <chain.h>
#include <chainparams.h>
#include <chainparams_globals.h>
#include <consensus/params.h>
#include <logging.h>
#include <musig.h>
#include <node/miner.h>
#include <pos/block_challenge.h>
#include <pos/next_height_seed.h>
#include <pos/params.h>
#include <pos/payout.h>
#include <pos/sortition.h>
#include <pos/stake_registry.h>
#include <pos_producer_keys.h>
#include <script/sign.h>
#include <script/signingprovider.h>
#include <tinyformat.h>
#include <txmempool.h>
#include <validation_chainstate.h>
#include <validation_connect.h>
#include <vrf.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>

namespace {

const char* const LOG_WHO = "PoS producer";

/** One selected member of a BLS committee, with its secret. */
struct BlsMember {
    // The public part, copied into a member-list certificate by SignBlock. The secret below stays
    // out of it and is used to sign the block hash.
    CommitteeMemberProof record;
    SecureByteVector secret;
};

/** What the sortition and committee steps hand to assembly and signing. */
struct Plan {
    // Read under g_chain_lock by ProducePosBlock. next is its height plus one, so a tip at height
    // 99 plans block 100.
    const CBlockIndex* tip{nullptr};
    int32_t next{0};
    // Input of the leader's VRF proof and of the committee members' proofs, so both are bound to
    // the same tip.
    uint256 seed;
    uint64_t rank{0};
    CScript payout;
    std::vector<unsigned char> vrf_proof;
    // Stays null, with vrf_slot at 0, on chains without VRF, where PlanBlock returns before
    // filling them.
    uint256 vrf_output;
    int64_t vrf_slot{0};
    // The leader's VRF script comes first. Committee scripts follow it unless BLS is on, in which
    // case members are carried in bls_members instead.
    std::vector<CScript> commitments;
    /** Public key -> key of the leader and the distinct committee keys. */
    std::map<CPubKey, CKey> keys;
    // In public key order, because selection walks the ordered map above. MuSig2 signing relies on
    // this list and its secret keys having the same order.
    std::vector<CPubKey> selected;
    // Filled only with BLS on, one entry per selected key and in the same order as selected.
    std::vector<BlsMember> bls_members;
};

/** Sets the outcome of a failed call. */
bool Fail(std::string& error, PosProduceError& code, PosProduceError value, std::string text)
{
    // Returning false lets a caller set the outcome and leave in one statement, as in return
    // Fail(...).
    code = value;
    error = std::move(text);
    return false;
}

// A view into the uint256, not a copy, so the value must outlive the span.
std::span<const unsigned char> Bytes(const uint256& value) { return std::span<const unsigned char>(value.begin(), value.size()); }

/** Too few of the given keys are selected committee members. */
std::string QuorumShortText(int64_t count, int64_t quorum)
{
    return tinyformat::format("Only %d of the provided keys are sortition-selected committee members for this slot; quorum is %d of an "
                              "expected committee of %d",
                              count, quorum, g_pos_committee_size);
}

/** Committee selection among the given keys, and the quorum test. */
bool SelectCommitteeMembers(const CKey& leader, const std::vector<CKey>& committee, Plan& plan, std::string& error,
                            PosProduceError& code)
{
    const StakeRegistry& registry = GetStakeRegistry();
    // The leader is a candidate for the committee too. emplace ignores a key that is already
    // present, so a leader repeated among the committee keys, or a duplicate there, is weighed
    // once.
    plan.keys.emplace(leader.GetPubKey(), leader);
    if (committee.size() > MAX_DIRECT_COMMITTEE_KEYS) {
        return Fail(error, code, PosProduceError::INVALID_PARAMETER,
                    tinyformat::format("At most %d committee keys may be supplied", MAX_DIRECT_COMMITTEE_KEYS));
    }
    for (const CKey& key : committee) {
        // A single invalid key fails the whole call; it is not skipped like a valid key that
        // merely was not selected.
        if (!key.IsValid()) return Fail(error, code, PosProduceError::INVALID_KEY, "Invalid committee private key");
        plan.keys.emplace(key.GetPubKey(), key);
    }

    // Upper bound on distinct keys selected. The max with 0 keeps a negative size from turning
    // into a huge size_t.
    const size_t cap = g_pos_public_committee ? size_t(std::max(0, ExpectedCommitteeSize()))
                                              : ((g_pos_agg_committee || g_pos_bls) ? size_t{100} : size_t{16});
    std::set<CPubKey> members;
    if (g_pos_public_committee) members = CommitteeMemberMap(registry, plan.seed, plan.next);
    const uint64_t minimum = PosMinimumEligibleWeight();
    const uint64_t total = registry.TotalEligibleStake();
    for (const auto& [pub, key] : plan.keys) {
        // The cap favours low public keys: with a cap of 16 and 20 qualifying keys, the first 16
        // in map order are taken and the last four are not examined.
        if (plan.selected.size() >= cap) break;
        const uint64_t weight = registry.GetSignerWeight(pub);
        if (weight < minimum) continue;
        // A public committee's membership comes from the map computed above, so the key's own VRF
        // draw decides nothing there. Other committees use the IsSortitionSelected test below.
        if (g_pos_public_committee && members.count(pub) == 0) continue;
        const std::vector<unsigned char> proof = VrfProve(key, Bytes(plan.seed));
        if (proof.empty()) continue;
        std::vector<unsigned char> output;
        // Besides checking the proof, this call yields the VRF output that the sortition test
        // needs. A key whose proof fails is passed over without ending the selection.
        if (!VrfVerify(pub, Bytes(plan.seed), proof, output)) continue;
        if (!g_pos_public_committee && !IsSortitionSelected(uint256(output), weight, total)) continue;
        if (g_pos_bls) {
            BlsMember member;
            member.secret = DeriveCommitteeBlsSecret(key);
            // The BLS secret is derived from the staking key, so callers supply no separate BLS
            // keys.
            member.record.bls_pubkey = BlsPublicKeyFromSecret(member.secret);
            member.record.bls_pop = BlsProvePossession(member.secret);
            if (member.secret.empty() || member.record.bls_pubkey.empty() || member.record.bls_pop.empty()) {
                return Fail(error, code, PosProduceError::INTERNAL, "Failed to derive committee member BLS key");
            }
            // Certificates count a member only under its registered BLS
            // key (a public committee's seat holders and a member list's
            // entries alike): a member registered with another key would
            // spoil the whole certificate.
            if (registry.GetBlsPubKey(pub) != member.record.bls_pubkey) continue;
            member.record.member_key.assign(pub.begin(), pub.end());
            member.record.vrf_proof = proof;
            plan.bls_members.push_back(std::move(member));
        } else {
            // Without BLS the member's key and proof travel as a commitment script, which
            // AssembleBlock hands to the block builder.
            plan.commitments.push_back(MakeCommitmentScript(pub, proof));
        }
        plan.selected.push_back(pub);
    }

    const int32_t quorum = CommitteeQuorumSizeAt(registry, plan.next);
    int64_t count = static_cast<int64_t>(plan.selected.size());
    if (g_pos_public_committee) {
        // For a public committee the quorum is measured in seats held by the selected keys, not in
        // the number of keys.
        count = CountHeldSeats(registry, plan.seed, plan.next, std::set<CPubKey>(plan.selected.begin(), plan.selected.end()));
    }
    if (count >= quorum) return true;
    // Aggregate and BLS committees may go on below quorum with at least one member. With a quorum
    // of 5 and a count of 3, they return true here, while a plain key-list committee fails with
    // "Only 3 of the provided keys...". The aggregate form then faces AggregateQuorumMet.
    if (g_pos_agg_committee || g_pos_bls) {
        if (count > 0) return true;
        return Fail(error, code, PosProduceError::FAILED, "No sortition-selected committee members available for this slot");
    }
    return Fail(error, code, PosProduceError::FAILED, QuorumShortText(count, quorum));
}

/** An aggregate-committee block names its members in coinbase commitments,
 *  and the block rule counts them against the certification quorum of the
 *  configured committee size. Only a block whose parent-chain anchor
 *  escapes a stall may name fewer, and only a chain whose blocks carry
 *  anchors has such blocks. Elsewhere, when too few of the given keys are
 *  selected (the other members' keys sit on other nodes), the template
 *  would fail its validity test and nothing could be made: the shortfall is
 *  named before assembly instead. */
bool AggregateQuorumMet(const Plan& plan, std::string& error, PosProduceError& code)
{
    // BLS chains, committees of at most one and chains with anchors are exempt. For the rest, 4
    // named members against a quorum of 5 end the call before any template is built.
    if (!g_pos_agg_committee || g_pos_bls || g_pos_committee_size <= 1 || g_con_rudezu_anchor) return true;
    const int64_t quorum = CommitteeQuorum(static_cast<uint64_t>(std::max(0, PosCommitteeSize())));
    const int64_t named = static_cast<int64_t>(plan.selected.size());
    if (named >= quorum) return true;
    return Fail(error, code, PosProduceError::FAILED, QuorumShortText(named, quorum));
}

/** The leader's eligibility, its VRF proof and, on committee chains, the
 *  committee. */
bool PlanBlock(const CChainParameters& chainparams, const CKey& leader, const std::vector<CKey>& committee, Plan& plan,
               std::string& error, PosProduceError& code)
{
    const StakeRegistry& registry = GetStakeRegistry();
    const CPubKey leader_pub = leader.GetPubKey();
    // The seed depends on the tip, so a plan made for one tip cannot be reused after the tip
    // changes.
    plan.seed = NextHeightSeed(plan.tip);
    const std::optional<uint64_t> slot = ComputeLeaderSlot(registry, plan.seed, leader_pub);
    // NOT_ELIGIBLE has its own code so that a caller can tell a key without a leader slot from a
    // real failure.
    if (!slot) return Fail(error, code, PosProduceError::NOT_ELIGIBLE, "This key is not a registered staker for the current slot");
    plan.rank = *slot;
    plan.payout = ProducedBlockPayout(chainparams.GetConsensus(), leader_pub, plan.tip);
    // Without VRF the plan is complete here: no proof, no commitments and no committee.
    // SelectCommitteeMembers is not reached either, so the committee keys have not been checked
    // yet.
    if (!g_pos_vrf) return true;

    plan.vrf_proof = VrfProve(leader, Bytes(plan.seed));
    if (plan.vrf_proof.empty()) return Fail(error, code, PosProduceError::FAILED, "Failed to compute VRF sortition proof");
    std::vector<unsigned char> output;
    // Verification also produces the output from which the draw value below is computed, so it
    // cannot be dropped as a mere self-check.
    if (!VrfVerify(leader_pub, Bytes(plan.seed), plan.vrf_proof, output)) {
        return Fail(error, code, PosProduceError::INTERNAL, "Produced VRF proof did not verify");
    }
    plan.vrf_output = uint256(output);
    const uint64_t total = registry.TotalEligibleStake();
    const uint64_t weight = registry.GetSignerWeight(leader_pub);
    // The formula depends on the height being produced, not on the tip's height. With activation
    // at 100 and a tip at 99, the new block already uses the exponential race.
    const uint64_t score = IsExpRaceActive(chainparams.GetConsensus(), plan.next) ? ExpRaceDrawValue(plan.vrf_output, weight, total)
                                                                                 : SortitionDrawValue(plan.vrf_output, weight, total);
    plan.vrf_slot = static_cast<int64_t>(score);
    plan.commitments.push_back(MakeCoinbaseVrfScript(plan.vrf_proof));
    // A committee size of at most 1 means the leader signs alone, so the committee keys take no
    // part in the plan.
    if (g_pos_committee_size <= 1) return true;
    return SelectCommitteeMembers(leader, committee, plan, error, code) && AggregateQuorumMet(plan, error, code);
}

/** The template of the planned block, with a fresh extra nonce. */
bool AssembleBlock(ChainstateManager& chainman, CTxMemPool& mempool, const CChainParameters& chainparams, const CKey& leader,
                   const Plan& plan, CBlock& block, std::string& error, PosProduceError& code)
{
    std::unique_ptr<node::BlockTemplate> block_template;
    // An exception from the builder becomes an ordinary failure with its reason logged, so it does
    // not escape to the caller.
    try {
        node::BlockTemplateBuilder builder(chainman.GetActiveChainstate(), mempool, chainparams);
        std::optional<std::vector<CScript>> commitments;
        std::optional<std::vector<unsigned char>> vrf_proof;
        std::optional<std::vector<CPubKey>> committee_keys;
        if (g_pos_vrf) {
            if (!plan.commitments.empty()) commitments = plan.commitments;
            vrf_proof = plan.vrf_proof;
            // With no committee selected the builder gets no value rather than an empty list.
            if (!plan.selected.empty()) committee_keys = plan.selected;
        }
        block_template = builder.CreateNewBlock(plan.payout, std::chrono::seconds{0}, std::nullopt, commitments, leader.GetPubKey(),
                                                vrf_proof, committee_keys);
    } catch (const std::exception& e) {
        LogAssemblyFailure(LOG_WHO, plan.next, e.what());
        return Fail(error, code, PosProduceError::FAILED, tinyformat::format("Block assembly failed: %s", e.what()));
    }
    if (!block_template) return Fail(error, code, PosProduceError::INTERNAL, "Could not create block template");
    block = block_template->block;
    ChainLock lock(g_chain_lock);
    unsigned int extra_nonce = 0;
    // This changes the coinbase and with it the block hash, so it has to happen before SignBlock
    // takes that hash.
    node::BumpCoinbaseExtraNonce(block, chainman.ActiveTip(), extra_nonce);
    return true;
}

/** The leader's signature and the committee's countersignature in the form
 *  of the block's challenge; sets the block's proof solution. */
bool SignBlock(CBlock& block, const CKey& leader, const std::vector<CKey>& committee, const Plan& plan, int32_t& countersignatures,
               std::string& error, PosProduceError& code)
{
    const StakeRegistry& registry = GetStakeRegistry();
    FillableSigningProvider provider;
    provider.AddKey(leader);
    // The limit and the key validity are tested again because PlanBlock skips
    // SelectCommitteeMembers on chains without VRF or with a committee size of at most 1.
    if (committee.size() > MAX_DIRECT_COMMITTEE_KEYS) {
        return Fail(error, code, PosProduceError::INVALID_PARAMETER,
                    tinyformat::format("At most %d committee keys may be supplied", MAX_DIRECT_COMMITTEE_KEYS));
    }
    for (const CKey& key : committee) {
        if (!key.IsValid()) return Fail(error, code, PosProduceError::INVALID_KEY, "Invalid committee private key");
        provider.AddKey(key);
    }
    // Taken before the solution is set, so the signatures cover the header and challenge but not
    // themselves.
    const uint256 hash = block.GetHash();
    const SimpleSignatureCreator creator(hash, /*hash_type_byte=*/false);
    // The challenge in the finished template, not the chain options, picks the signing form:
    // certificate, aggregate key, listed committee keys or, failing these, a single staker.
    const std::optional<PosChallenge> challenge = ParsePosChallenge(block.proof.challenge);
    if (!challenge) return Fail(error, code, PosProduceError::INTERNAL, "Generated block challenge is not a recognized PoS challenge");

    if (challenge->certificate_form) {
        std::vector<unsigned char> leader_sig;
        if (!leader.Sign(hash, leader_sig)) return Fail(error, code, PosProduceError::FAILED, "Failed to sign block as leader");
        std::vector<std::vector<unsigned char>> shares;
        // Shares are made in bls_members order, the same order in which the member records are
        // written below. One failed share ends the call rather than leaving a member out.
        for (const BlsMember& member : plan.bls_members) {
            std::vector<unsigned char> share = BlsSign(member.secret, Bytes(hash));
            if (share.empty()) return Fail(error, code, PosProduceError::FAILED, "Failed to produce a committee BLS signature share");
            shares.push_back(std::move(share));
        }
        // With no BLS members there are no shares, so the aggregate stays empty and the call fails
        // instead of producing a certificate without countersignatures.
        const std::vector<unsigned char> aggregate = shares.empty() ? std::vector<unsigned char>() : BlsAggregateSignatures(shares);
        if (aggregate.empty()) return Fail(error, code, PosProduceError::FAILED, "Failed to aggregate the committee BLS signatures");
        if (g_pos_public_committee) {
            const std::set<CPubKey> members(plan.selected.begin(), plan.selected.end());
            block.proof.solution = BuildPublicCommitteeCertificate(leader_sig, aggregate, registry, plan.seed, plan.next, members);
            // Seats are reported here, while the member-list form below reports members. One key
            // holding two seats therefore counts as 2 in this branch.
            countersignatures = CountHeldSeats(registry, plan.seed, plan.next, members);
        } else {
            std::vector<CommitteeMemberProof> records;
            for (const BlsMember& member : plan.bls_members) records.push_back(member.record);
            block.proof.solution = MakePosBlockProof(leader_sig, aggregate, records);
            countersignatures = static_cast<int32_t>(records.size());
        }
        return true;
    }

    if (!challenge->aggregate_key.empty()) {
        std::vector<unsigned char> leader_sig;
        if (!leader.Sign(hash, leader_sig)) return Fail(error, code, PosProduceError::FAILED, "Failed to sign block as leader");
        std::vector<CKey> member_keys;
        // Walking selected keeps secret key i paired with public key i, as the two lists are
        // passed side by side to MusigSignLocal.
        for (const CPubKey& pub : plan.selected) {
            const auto it = plan.keys.find(pub);
            if (it != plan.keys.end()) member_keys.push_back(it->second);
        }
        std::vector<unsigned char> aggregate;
        // A missing secret or an empty selection leaves the aggregate empty, which the next test
        // turns into a failure.
        if (member_keys.size() == plan.selected.size() && !member_keys.empty()) {
            aggregate = MusigSignLocal(member_keys, plan.selected, Bytes(hash));
        }
        if (aggregate.empty()) {
            return Fail(error, code, PosProduceError::FAILED, "Failed to produce the committee's MuSig2 aggregate signature");
        }
        block.proof.solution = CScript() << leader_sig << aggregate;
        countersignatures = static_cast<int32_t>(plan.selected.size());
        return true;
    }

    if (!challenge->committee_keys.empty()) {
        std::vector<unsigned char> leader_sig;
        if (!creator.CreateSig(provider, leader_sig, challenge->leader_key.GetID(), block.proof.challenge, SigVersion::BASE, 0)) {
            return Fail(error, code, PosProduceError::FAILED, "Failed to sign block as leader");
        }
        std::vector<std::vector<unsigned char>> sigs;
        // Signatures are collected in the order in which the challenge lists its keys, which
        // multisig checking requires. Members whose key the provider lacks are skipped.
        for (const CPubKey& member : challenge->committee_keys) {
            // Stops at the quorum even if more keys are at hand: for a 3-of-5 challenge with all
            // five keys, the first three sign and countersignatures is 3.
            if (sigs.size() >= challenge->quorum) break;
            std::vector<unsigned char> sig;
            if (creator.CreateSig(provider, sig, member.GetID(), block.proof.challenge, SigVersion::BASE, 0)) sigs.push_back(std::move(sig));
        }
        if (sigs.size() < challenge->quorum) {
            return Fail(error, code, PosProduceError::FAILED,
                        tinyformat::format("Insufficient committee keys: %d countersignature(s) available, quorum is %d of %d", sigs.size(),
                                           challenge->quorum, challenge->committee_keys.size()));
        }
        CScript solution;
        // The leading OP_0 is the extra element that OP_CHECKMULTISIG pops. The leader's signature
        // is pushed last and so lies on top of the stack, above the committee's.
        solution << OP_0;
        for (const std::vector<unsigned char>& sig : sigs) solution << sig;
        solution << leader_sig;
        block.proof.solution = solution;
        countersignatures = static_cast<int32_t>(sigs.size());
        return true;
    }

    // A block proof's signatures carry no hash-type byte.
    SignatureData sigdata;
    if (!ProduceScriptSignature(provider, creator, block.proof.challenge, sigdata, SCRIPT_VERIFY_NO_HASHTYPE_BYTE)) {
        return Fail(error, code, PosProduceError::FAILED, "Failed to sign block as staker");
    }
    block.proof.solution = sigdata.script_sig;
    // The staker's own signature is not a countersignature, so this form reports 0.
    countersignatures = 0;
    return true;
}

} // namespace

// Picks the coinbase script in order of precedence: a destination fixed by consensus wins over
// everything, a chain without proof of stake pays to OP_TRUE, which anyone can spend, and
// otherwise LeaderPayee decides from the leader key and the tip.
CScript ProducedBlockPayout(const Consensus::Params& consensus, const CPubKey& leader, const CBlockIndex* tip)
{
    if (!consensus.mandatory_coinbase_destination.empty()) return consensus.mandatory_coinbase_destination;
    if (!g_con_pos) return CScript() << OP_TRUE;
    return LeaderPayee(leader, tip, consensus);
}

// Logs an assembly failure once per run of identical height and reason; repeats appear only when
// the validation log category is on. Just the latest pair is remembered, so reasons A, A, B, A at
// one height give three lines. The pair is shared by all callers and who is not compared, so a
// second caller with the same failure counts as a repeat.
void LogAssemblyFailure(const std::string& who, int32_t height, const std::string& reason)
{
    static std::mutex mutex;
    static int32_t last_height{-1};
    static std::string last_reason;
    bool repeat;
    {
        // Covers the comparison and update together, so two threads reporting the same new failure
        // cannot both take it for the first. The log line is written after the lock is released.
        std::lock_guard<std::mutex> lock(mutex);
        repeat = height == last_height && reason == last_reason;
        if (!repeat) {
            last_height = height;
            last_reason = reason;
        }
    }
    if (repeat && !GetLogger().WillLogCategory(BCLog::VALIDATION)) return;
    LogPrintf("%s: no block at height %d, block assembly failed: %s\n", who, height, reason);
}

// Produces, submits and confirms one block. It returns true only once the block is in the active
// chain; result is written at that point and is left untouched by a failure. On success code is
// NONE, but error keeps whatever text the caller passed in.
bool ProducePosBlock(ChainstateManager& chainman, CTxMemPool& mempool, const CChainParameters& chainparams, const CKey& leader,
                     const std::vector<CKey>& committee, PosBlockResult& result, std::string& error, PosProduceError& code)
{
    code = PosProduceError::NONE;
    if (!leader.IsValid()) return Fail(error, code, PosProduceError::INVALID_KEY, "Invalid leader key");

    // The plan (seed, VRF proofs, committee) is made for the tip, and the
    // template is built on the active tip: the chain lock keeps the two
    // the same block, so a tip that moves meanwhile (a node catching up)
    // cannot give the template proofs of another height.
    Plan plan;
    CBlock block;
    {
        ChainLock lock(g_chain_lock);
        plan.tip = chainman.ActiveTip();
        // A chain without a tip has no height or seed to plan from.
        if (plan.tip == nullptr) return Fail(error, code, PosProduceError::INTERNAL, "No active chain tip");
        plan.next = plan.tip->nHeight + 1;
        if (!PlanBlock(chainparams, leader, committee, plan, error, code)) return false;
        if (!AssembleBlock(chainman, mempool, chainparams, leader, plan, block, error, code)) return false;
    }
    int32_t countersignatures = 0;
    if (!SignBlock(block, leader, committee, plan, countersignatures, error, code)) return false;
    // The finished solution is tested against the challenge before submission, so an
    // unsatisfactory one is reported as a signature failure and not as a rejected block.
    if (!CheckProof(block, chainparams.GetConsensus())) {
        return Fail(error, code, PosProduceError::FAILED, "Block signature(s) did not satisfy the leader/committee challenge");
    }

    // Must be taken before the block is moved into the shared pointer below, since the lookup
    // after submission needs it.
    const uint256 hash = block.GetHash();
    if (!chainman.ProcessNewBlock(chainparams, std::make_shared<const CBlock>(std::move(block)), /*force_processing=*/true, nullptr)) {
        return Fail(error, code, PosProduceError::INTERNAL, "ProcessNewBlock, block not accepted");
    }
    {
        ChainLock lock(g_chain_lock);
        const CBlockIndex* entry = chainman.m_blockman.LookupBlockIndex(hash);
        // Acceptance by ProcessNewBlock does not prove that the block was connected. An unknown
        // entry, a failed one or one outside the active chain all count as failure, including a
        // valid block that lost to another at the same height.
        if (entry == nullptr || (entry->nStatus & BLOCK_FAILED_MASK) != 0 || !chainman.ActiveChain().Contains(entry)) {
            return Fail(error, code, PosProduceError::INTERNAL, "the block was rejected when it was connected; see debug.log for the reason");
        }
    }
    result = PosBlockResult{};
    result.hash = hash;
    result.height = plan.next;
    result.rank = static_cast<int64_t>(plan.rank);
    result.countersignatures = countersignatures;
    result.vrf = g_pos_vrf;
    result.vrf_output = plan.vrf_output;
    result.vrf_slot = plan.vrf_slot;
    return true;
}
