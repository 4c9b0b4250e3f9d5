/*
 * Builds small proof-of-stake chains in memory from fixed staker keys, for tests that need
 * well-formed blocks or blocks with a chosen fault. The constructor forces options, selects the
 * fixture's chain, registers the stakers and appends blocks up to the wanted height; the
 * destructor takes the process-wide changes back. BuildBlock chooses a leader, fills in coinbase
 * and header and passes the block to Sign, while Append puts a block on the tip. Options, globals
 * and the stake registry belong to the whole process, so two of these objects must not be alive at
 * once.
 */
#include <test/util/chain/generated_pos_chain.h>

#include <anchor_escape.h>
#include <bls/bls.h>
#include <chainparams.h>
#include <chainparams_globals.h>
#include <common/args.h>
#include <consensus/merkle.h>
#include <crypto/sha256.h>
#include <pos/block_challenge.h>
#include <pos/committee_certificate.h>
#include <pos/configured.h>
#include <pos/next_height_seed.h>
#include <pos/params.h>
#include <pos/payout.h>
#include <pos/sortition.h>
#include <pos/stake_registry.h>
#include <primitives/chainmode.h>
#include <tinyformat.h>
#include <util/strencodings.h>
#include <validation_checks.h>
#include <vrf.h>

#include <algorithm>
#include <limits>
#include <span>
#include <stdexcept>

namespace {

const char* const CHAIN_NAME = "korvaneposfixture";

/** The options the fixture forces; removed again by the destructor. */
const char* const FORCED[] = {"-con_pos", "-posvrf", "-posbls", "-pospubliccommittee", "-posaggcommittee", "-poscommitteesize", "-posminstake",
                              "-con_rudezu_anchor", "-validateanchor", "-poshardeningheight", "-posslotinterval", "-con_blocksubsidy",
                              "-con_max_block_sig_size"};

// SHA-256 of a text, the source of all made-up 32-byte values here: the same text gives the same
// staker secret, anchor hash or outsider key on every run.
std::vector<unsigned char> Tagged(const std::string& text)
{
    std::vector<unsigned char> out(32);
    CSHA256().Write(reinterpret_cast<const unsigned char*>(text.data()), text.size()).Finalize(out.data());
    return out;
}

CKey FixedKey(int i)
{
    const std::vector<unsigned char> secret = Tagged(tinyformat::format("korvane pos fixture staker %d", i));
    CKey key;
    key.Set(secret.begin(), secret.end(), /*fCompressedIn=*/true);
    if (!key.IsValid()) throw std::logic_error("pos fixture: invalid fixed key");
    return key;
}

/** What the node derives from a staking key for the committee. */
std::vector<unsigned char> CommitteeBlsMaterial(const CKey& key)
{
    static const std::string tag = "korvane/pos-bls/v1";
    std::vector<unsigned char> out(32);
    CSHA256().Write(reinterpret_cast<const unsigned char*>(tag.data()), tag.size()).Write(key.begin(), key.size()).Finalize(out.data());
    return out;
}

uint256 AnchorHash(uint32_t anchor_height) { return uint256(Tagged(tinyformat::format("korvane pos fixture anchor %u", anchor_height))); }

// A view, not a copy: the uint256 must live as long as the span is used.
std::span<const unsigned char> Bytes(const uint256& value) { return std::span<const unsigned char>(value.begin(), value.size()); }

} // namespace

/** Process-wide values the fixture changes, restored by the destructor. */
struct PosTestChain::Saved {
    // The initialisers read the globals, so creating this object is what takes the snapshot. The
    // constructor does so in its initialiser list, before any option is forced or chain selected.
    // A further global changed by the fixture needs a member here and a line in the destructor.
    bool con_pos = g_con_pos, anchor = g_con_rudezu_anchor, signed_blocks = g_signed_blocks;
    int64_t slot_interval = g_pos_slot_interval;
    int committee_size = g_pos_committee_size;
    bool vrf = g_pos_vrf, agg = g_pos_agg_committee, bls = g_pos_bls, pub = g_pos_public_committee;
    int64_t min_stake = g_pos_min_stake;
    int escape_height = g_pos_escape_stall_mtp_height, hardening = g_pos_hardening_height, records = g_pos_records_v2_height;
};

PosTestChain::PosTestChain(const PosChainOptions& options) : m_options(options), m_saved(std::make_unique<Saved>())
{
    const PosChainMode mode = options.mode;
    const bool vrf = mode != PosChainMode::SCHEDULED;
    const bool bls = mode == PosChainMode::VRF_PUBLIC_BLS || mode == PosChainMode::VRF_BLS;
    g_args.ForceSetArg("-con_pos", "1");
    g_args.ForceSetArg("-posvrf", vrf ? "1" : "0");
    g_args.ForceSetArg("-posbls", bls ? "1" : "0");
    g_args.ForceSetArg("-pospubliccommittee", mode == PosChainMode::VRF_PUBLIC_BLS ? "1" : "0");
    g_args.ForceSetArg("-posaggcommittee", mode == PosChainMode::VRF_MUSIG ? "1" : "0");
    g_args.ForceSetArg("-poscommitteesize", std::to_string(options.committee_size));
    g_args.ForceSetArg("-posminstake", std::to_string(options.min_stake));
    g_args.ForceSetArg("-con_rudezu_anchor", options.anchors ? "1" : "0");
    g_args.ForceSetArg("-validateanchor", "0");
    g_args.ForceSetArg("-poshardeningheight", std::to_string(options.hardening_height));
    g_args.ForceSetArg("-posslotinterval", "30");
    g_args.ForceSetArg("-con_blocksubsidy", "5000000000"); // so that every coinbase has a payout to check
    // A block proof that carries its members' records needs room for them.
    if (mode == PosChainMode::VRF_BLS) g_args.ForceSetArg("-con_max_block_sig_size", "30000");
    // Comes after the forced options, so that they are in place when the chain's parameters are
    // selected.
    SelectParams(CHAIN_NAME);

    for (int i = 0; i < options.stakers; ++i) {
        PosStaker staker;
        staker.key = FixedKey(i);
        staker.pubkey = staker.key.GetPubKey();
        staker.bls_material = CommitteeBlsMaterial(staker.key);
        staker.bls_pubkey = BlsPublicKeyFromSecret(staker.bls_material);
        staker.bls_pop = BlsProvePossession(staker.bls_material);
        // Entries in weights apply to the first stakers, the common weight to the rest: with
        // weights {5, 3} and weight 1, four stakers get 5, 3, 1 and 1.
        staker.weight = size_t(i) < options.weights.size() ? options.weights[size_t(i)] : options.weight;
        staker.spec = ToHexString(std::span<const uint8_t>(staker.pubkey.begin(), staker.pubkey.size())) + ":" +
                      std::to_string(staker.weight) + ":" + ToHexString(staker.bls_pubkey) + ":" + ToHexString(staker.bls_pop);
        m_stakers.push_back(std::move(staker));
    }
    // Must come before the first block, because leader election and committee selection read the
    // registry.
    RegisterStakers();

    const CBlock& genesis = Params().GenesisBlock();
    m_blocks.push_back(genesis);
    // The index entry keeps a bare pointer to its hash. Each hash has its own allocation, so that
    // address stays good when m_hashes grows.
    m_hashes.push_back(std::make_unique<uint256>(genesis.GetHash()));
    auto entry = std::make_unique<CBlockIndex>(genesis);
    entry->phashBlock = m_hashes.back().get();
    entry->nHeight = 0;
    entry->nTimeMax = entry->nTime;
    m_entries.push_back(std::move(entry));
    for (int h = 1; h <= options.height; ++h) Append(BuildBlock());
}

PosTestChain::~PosTestChain()
{
    g_args.LockSettings([](util::Settings& s) {
        // The settings map is keyed without the leading dash. An option forced in the constructor
        // but not listed in FORCED would stay in force for the tests that follow.
        for (const char* name : FORCED) s.forced_values.erase(std::string(name).substr(1));
    });
    SelectParams("regtest");
    StakeRegistry::Instance().Clear();
    const Saved& saved = *m_saved;
    // The globals are written back last, so that nothing the call to SelectParams may set in them
    // remains.
    g_con_pos = saved.con_pos;
    g_con_rudezu_anchor = saved.anchor;
    g_signed_blocks = saved.signed_blocks;
    g_pos_slot_interval = saved.slot_interval;
    g_pos_committee_size = saved.committee_size;
    g_pos_vrf = saved.vrf;
    g_pos_agg_committee = saved.agg;
    g_pos_bls = saved.bls;
    g_pos_public_committee = saved.pub;
    g_pos_min_stake = saved.min_stake;
    g_pos_escape_stall_mtp_height = saved.escape_height;
    g_pos_hardening_height = saved.hardening;
    g_pos_records_v2_height = saved.records;
}

const CBlockIndex* PosTestChain::Entry(int height) const
{
    if (height < 0 || size_t(height) >= m_entries.size()) return nullptr;
    return m_entries[size_t(height)].get();
}

// Clears the registry first, so calling it again gives exactly the fixture's stakers, whatever was
// registered before.
void PosTestChain::RegisterStakers() const
{
    StakeRegistry& registry = StakeRegistry::Instance();
    registry.Clear();
    for (const PosStaker& staker : m_stakers) {
        std::string error;
        if (!AddConfiguredStaker(registry, staker.spec, error)) throw std::logic_error("pos fixture: " + error);
    }
}

std::optional<size_t> PosTestChain::StakerIndex(const CPubKey& key) const
{
    for (size_t i = 0; i < m_stakers.size(); ++i) {
        if (m_stakers[i].pubkey == key) return i;
    }
    return std::nullopt;
}

// Gives the time from which this staker may lead the block after parent. In scheduled mode that is
// the parent's time plus whole slots: with slots of 30 seconds, slot 2 opens 60 seconds after the
// parent. In the VRF modes the staker's draw on the seed, weighed by its stake, becomes a score,
// and the score becomes a delay.
int64_t PosTestChain::SlotOpenTime(const CBlockIndex* parent, size_t leader) const
{
    const StakeRegistry& registry = StakeRegistry::Instance();
    const uint256 seed = NextHeightSeed(parent);
    const int height = parent->nHeight + 1;
    const CPubKey& key = m_stakers.at(leader).pubkey;
    if (m_options.mode == PosChainMode::SCHEDULED) {
        // A key without a slot is treated as slot 0, so a time comes out even for a leader whom a
        // test names through faults.leader.
        const std::optional<uint64_t> slot = ComputeLeaderSlot(registry, seed, key);
        return int64_t{parent->nTime} + int64_t(slot.value_or(0)) * PosSlotSeconds();
    }
    std::vector<unsigned char> output;
    const std::vector<unsigned char> proof = VrfProve(m_stakers[leader].key, Bytes(seed));
    // Verification is also what yields the VRF output, which the score below is computed from.
    if (!VrfVerify(key, Bytes(seed), proof, output)) throw std::logic_error("pos fixture: VRF proof does not verify");
    const uint256 draw(output);
    const uint64_t stake = registry.GetSignerWeight(key);
    const uint64_t total = registry.TotalEligibleStake();
    const Consensus::Params& consensus = Params().GetConsensus();
    // Both the rule and the delay go by the height of the new block, not the parent's, so the
    // first block under a new rule is already timed by it.
    const uint64_t score = IsExpRaceActive(consensus, height) ? ExpRaceDrawValue(draw, stake, total) : SortitionDrawValue(draw, stake, total);
    return int64_t{parent->nTime} + PosSlotDelay(consensus, height, score);
}

// In scheduled mode the head of the schedule leads; otherwise it is the eligible staker whose slot
// opens first. The comparison is strict, so when two open at the same second the one with the
// lower index wins.
size_t PosTestChain::ElectedLeader(const CBlockIndex* parent) const
{
    const StakeRegistry& registry = StakeRegistry::Instance();
    if (m_options.mode == PosChainMode::SCHEDULED) {
        const std::vector<CPubKey> schedule = ComputeLeaderSchedule(registry, NextHeightSeed(parent));
        if (schedule.empty()) throw std::logic_error("pos fixture: no eligible leader");
        return StakerIndex(schedule.front()).value();
    }
    std::optional<size_t> best;
    int64_t best_time = std::numeric_limits<int64_t>::max();
    for (size_t i = 0; i < m_stakers.size(); ++i) {
        // Stakers below the minimum weight are left out before their time is computed, so an early
        // draw cannot make them leader.
        if (registry.GetSignerWeight(m_stakers[i].pubkey) < PosMinimumEligibleWeight()) continue;
        const int64_t open = SlotOpenTime(parent, i);
        if (open < best_time) {
            best_time = open;
            best = i;
        }
    }
    if (!best) throw std::logic_error("pos fixture: no eligible leader");
    return *best;
}

// Returns a signed block on parent, or on the tip if none is given, and leaves the chain as it is;
// Append adds it. Faults are applied while the block is built, so the merkle root and the leader's
// signature cover an altered coinbase or time, and the fault asked for does not bring a second one
// with it.
CBlock PosTestChain::BuildBlock(const PosBlockFaults& faults, const CBlockIndex* parent) const
{
    const bool bls = m_options.mode == PosChainMode::VRF_PUBLIC_BLS || m_options.mode == PosChainMode::VRF_BLS;
    // The constructor comes through here for every height above 0, so a chain in VRF_MUSIG mode
    // has to be created with height 0.
    if (m_options.mode != PosChainMode::SCHEDULED && !bls) {
        throw std::logic_error("pos fixture: blocks of this mode are made by the node's producer");
    }
    if (parent == nullptr) parent = Tip();
    const int height = parent->nHeight + 1;
    const size_t leader = faults.leader.value_or(ElectedLeader(parent));
    const PosStaker& staker = m_stakers.at(leader);
    const Consensus::Params& consensus = Params().GetConsensus();
    const uint256 seed = NextHeightSeed(parent);

    CMutableTransaction coinbase;
    coinbase.vin.emplace_back(COutPoint(), CScript() << int64_t(height) << OP_0);
    coinbase.vout.emplace_back(CBlindableAsset(consensus.pegged_asset), CBlindableValue(BlockSubsidyAtHeight(height, consensus)),
                               MakeP2PKHScript(staker.pubkey));
    if (bls && !faults.omit_vrf_proof) {
        std::vector<unsigned char> alpha(seed.begin(), seed.end());
        // Flipping a bit of the input, not of the proof, gives a well-formed proof by the right
        // key for a different seed. It fails when checked against the seed, not when decoded.
        if (faults.corrupt_vrf_proof) alpha[0] ^= 1;
        coinbase.vout.emplace_back(CBlindableAsset(consensus.pegged_asset), CBlindableValue(0),
                                   MakeCoinbaseVrfScript(VrfProve(staker.key, alpha)));
    }
    for (const CTxOut& out : faults.extra_coinbase_outputs) coinbase.vout.push_back(out);

    CBlock block;
    block.nVersion = 0x20000000;
    block.hashPrevBlock = parent->GetBlockHash();
    block.nHeight = uint32_t(height);
    if (m_options.anchors) {
        // A gain of 0 keeps the parent's anchor height and, as AnchorHash depends on the height
        // alone, the same anchor hash for that height.
        block.nAnchorHeight = parent->m_anchor_height + faults.anchor_gain;
        block.hashAnchorBlock = AnchorHash(block.nAnchorHeight);
    }
    const int64_t open = SlotOpenTime(parent, leader);
    // The time is at least one second past the parent's, even if the slot opens at once: with
    // parent and opening both at 1000, the block gets 1001. A time from faults is used unchanged,
    // however early.
    block.nTime = faults.time.value_or(uint32_t(std::max<int64_t>(open, int64_t{parent->nTime} + 1)));
    block.vtx.push_back(MakeTransactionRef(std::move(coinbase)));
    block.hashMerkleRoot = BlockMerkleRoot(block);

    const StakeRegistry& registry = StakeRegistry::Instance();
    if (bls) {
        block.proof.challenge = MakeBlsChallenge(staker.pubkey);
    } else {
        std::vector<CPubKey> committee = SelectCommittee(registry, seed);
        // A committee of one is dropped, leaving a challenge with the leader alone. Sign takes the
        // members from the challenge, so it then adds no member signatures.
        if (committee.size() < 2) committee.clear();
        block.proof.challenge = MakePosChallengeScript(staker.pubkey, committee, 0);
    }
    // Has to be the last step: Sign hashes the block and, in scheduled mode, parses its challenge.
    // It writes only proof.solution.
    Sign(block, parent, leader, faults);
    return block;
}

// Fills in the solution in the form the mode calls for: a script of signatures for the scheduled
// mode, a list of member records for VRF_BLS, and otherwise a certificate with a signer bitmap.
// The leader signs the block hash in all three.
void PosTestChain::Sign(CBlock& block, const CBlockIndex* parent, size_t leader, const PosBlockFaults& faults) const
{
    const uint256 hash = block.GetHash();
    std::vector<unsigned char> leader_sig;
    if (!m_stakers.at(leader).key.Sign(hash, leader_sig)) throw std::logic_error("pos fixture: cannot sign");
    const StakeRegistry& registry = StakeRegistry::Instance();
    const uint256 seed = NextHeightSeed(parent);
    const int height = parent->nHeight + 1;

    if (m_options.mode == PosChainMode::SCHEDULED) {
        const std::optional<PosChallenge> challenge = ParsePosChallenge(block.proof.challenge);
        CScript solution;
        if (challenge && !challenge->committee_keys.empty()) {
            // OP_CHECKMULTISIG's extra element, then the first m members'
            // signatures in key order, then the leader's.
            solution << OP_0;
            for (size_t i = 0; i < challenge->quorum && i < challenge->committee_keys.size(); ++i) {
                // Members are looked up in the challenge's order because OP_CHECKMULTISIG goes
                // through signatures and keys in one pass; signatures in another order would not
                // match.
                const std::optional<size_t> member = StakerIndex(challenge->committee_keys[i]);
                std::vector<unsigned char> sig;
                if (!member || !m_stakers[*member].key.Sign(hash, sig)) throw std::logic_error("pos fixture: cannot sign as member");
                solution << sig;
            }
        }
        solution << leader_sig;
        block.proof.solution = solution;
        return;
    }
    if (m_options.mode == PosChainMode::VRF_BLS) {
        SignMemberList(block, parent, leader_sig, faults);
        return;
    }

    const CommitteeSeats committee = ComputeCommitteeSeats(registry, seed, height);
    std::vector<size_t> signers;
    if (faults.signers) {
        signers = *faults.signers;
    } else {
        for (size_t i = 0; i < committee.members.size(); ++i) signers.push_back(i);
    }
    std::vector<unsigned char> bitmap(1, 0);
    std::vector<std::vector<unsigned char>> sigs;
    int32_t seats = 0;
    uint256 message = hash;
    // The signers all sign this other message, so the aggregate is well formed but does not cover
    // the block. The leader's signature, made earlier from the real hash, is unaffected.
    if (faults.corrupt_aggregate) message = uint256(Tagged("korvane pos fixture other message"));
    // Positions index the committee, not the stakers. Material given in faults comes first, then
    // the member's own. A position past the end, such as 5 in a committee of 3, still sets its bit
    // and signs with a made-up key, but adds no seats.
    for (size_t position : signers) {
        SetSignerBit(bitmap, position);
        std::vector<unsigned char> material;
        if (const auto it = faults.signing_material.find(position); it != faults.signing_material.end()) {
            material = it->second;
        } else if (position < committee.members.size()) {
            material = m_stakers.at(StakerIndex(committee.members[position]).value()).bls_material;
        } else {
            material = Tagged(tinyformat::format("korvane pos fixture outsider %u", unsigned(position)));
        }
        if (position < committee.seats.size()) seats += int32_t(committee.seats[position]);
        sigs.push_back(BlsSign(material, Bytes(message)));
    }
    // Without signers there is nothing to aggregate, so a single signature by the first staker
    // fills the place. The certificate then holds a well-formed signature next to a bitmap that
    // names nobody.
    std::vector<unsigned char> aggregate = sigs.empty() ? BlsSign(m_stakers.front().bls_material, Bytes(message)) : BlsAggregateSignatures(sigs);
    // While the seat rule is inactive the count is -1, distinct from a real count of 0. A count
    // from faults replaces either value.
    int32_t seat_count = IsSeatRuleActive(height) ? seats : -1;
    if (faults.seat_count) seat_count = *faults.seat_count;
    block.proof.solution = MakeCommitteeCertificate(leader_sig, aggregate, bitmap, seat_count);
}

// Runs the sortition for every staker and returns the indexes of those selected. The map sorts by
// public key, so the result is in key order, not staker order: if stakers 0, 2 and 3 are drawn and
// their keys sort as 3, 0, 2, the result is {3, 0, 2}. Positions in faults.signers refer to this
// list, so position 0 would mean staker 3.
std::vector<size_t> PosTestChain::DrawnMembers(const CBlockIndex* parent) const
{
    const StakeRegistry& registry = StakeRegistry::Instance();
    const uint256 seed = NextHeightSeed(parent);
    const uint64_t total = registry.TotalEligibleStake();
    std::map<CPubKey, size_t> drawn;
    for (size_t i = 0; i < m_stakers.size(); ++i) {
        std::vector<unsigned char> output;
        const std::vector<unsigned char> proof = VrfProve(m_stakers[i].key, Bytes(seed));
        if (!VrfVerify(m_stakers[i].pubkey, Bytes(seed), proof, output)) throw std::logic_error("pos fixture: VRF proof does not verify");
        if (IsSortitionSelected(uint256(output), registry.GetSignerWeight(m_stakers[i].pubkey), total)) drawn.emplace(m_stakers[i].pubkey, i);
    }
    std::vector<size_t> out;
    for (const auto& [key, index] : drawn) out.push_back(index);
    return out;
}

// Makes the proof in which each signer brings its own record: staking key, VRF proof for the seed,
// BLS key and proof of possession. All drawn stakers sign unless faults.signers picks some of
// them, and undrawn members are added to either choice.
void PosTestChain::SignMemberList(CBlock& block, const CBlockIndex* parent, const std::vector<unsigned char>& leader_sig,
                                  const PosBlockFaults& faults) const
{
    const uint256 hash = block.GetHash();
    const uint256 seed = NextHeightSeed(parent);
    const std::vector<size_t> drawn = DrawnMembers(parent);
    std::vector<std::pair<size_t, std::vector<unsigned char>>> listed; // staker index, signing material
    if (faults.signers) {
        for (size_t position : *faults.signers) {
            const auto it = faults.signing_material.find(position);
            // Throws for a position that was not drawn, unlike the bitmap form, which accepts
            // outsiders. Stakers without a winning draw come in through undrawn_members instead.
            const size_t staker = drawn.at(position);
            listed.emplace_back(staker, it != faults.signing_material.end() ? it->second : m_stakers[staker].bls_material);
        }
    } else {
        for (size_t position = 0; position < drawn.size(); ++position) {
            const auto it = faults.signing_material.find(position);
            listed.emplace_back(drawn[position], it != faults.signing_material.end() ? it->second : m_stakers[drawn[position]].bls_material);
        }
    }
    for (size_t staker : faults.undrawn_members) listed.emplace_back(staker, m_stakers.at(staker).bls_material);
    // Undrawn members were put at the end, so the list is sorted by public key again; they then
    // stand out by their draw and not by their place. A position listed twice stays as two
    // neighbouring records.
    std::sort(listed.begin(), listed.end(), [&](const auto& a, const auto& b) { return m_stakers[a.first].pubkey < m_stakers[b.first].pubkey; });

    uint256 message = hash;
    if (faults.corrupt_aggregate) message = uint256(Tagged("korvane pos fixture other message"));
    std::vector<CommitteeMemberProof> entries;
    std::vector<std::vector<unsigned char>> sigs;
    for (const auto& [staker, material] : listed) {
        const PosStaker& member = m_stakers[staker];
        // BLS key and proof of possession come from the material actually used, not from the
        // staker's registered values. With replaced material the record still agrees with itself
        // and with the signature, but no longer with the registry.
        entries.push_back(CommitteeMemberProof{std::vector<unsigned char>(member.pubkey.begin(), member.pubkey.end()),
                                               VrfProve(member.key, Bytes(seed)), BlsPublicKeyFromSecret(material),
                                               BlsProvePossession(material)});
        sigs.push_back(BlsSign(material, Bytes(message)));
    }
    const std::vector<unsigned char> aggregate =
        sigs.empty() ? BlsSign(m_stakers.front().bls_material, Bytes(message)) : BlsAggregateSignatures(sigs);
    block.proof.solution = MakePosBlockProof(leader_sig, aggregate, entries);
}

// Adds a block on the tip and returns its index entry. Only the link to the tip is checked, so
// blocks built with faults can be appended too. Entries are allocated one by one, so the returned
// pointer stays valid while the chain grows, until this object is destroyed.
const CBlockIndex* PosTestChain::Append(const CBlock& block)
{
    const CBlockIndex* parent = Tip();
    if (block.hashPrevBlock != parent->GetBlockHash()) throw std::logic_error("pos fixture: block does not build on the tip");
    m_blocks.push_back(block);
    m_hashes.push_back(std::make_unique<uint256>(block.GetHash()));
    auto entry = std::make_unique<CBlockIndex>(block);
    entry->phashBlock = m_hashes.back().get();
    entry->pprev = const_cast<CBlockIndex*>(parent);
    entry->nHeight = parent->nHeight + 1;
    // The running maximum of block times, so a block earlier than its parent does not lower it.
    entry->nTimeMax = std::max(parent->nTimeMax, entry->nTime);
    // Needs pprev and nHeight, so it can only run once both are set.
    entry->BuildSkip();
    m_entries.push_back(std::move(entry));
    return m_entries.back().get();
}
