/*
 * Decides whether a block header, and then the block's body, may join the chain, and answers a few
 * questions about the next block: its subsidy, whether a transaction is final in it, and whether
 * it breaks the unbonding rule. Rules that need just the block sit in CheckBlockHeader and
 * CheckBlock; rules that need the parent entry sit in ContextualCheckBlockHeader and
 * ContextualCheckBlock. A refusal is written into the caller's BlockValidationState, and its
 * result kind matters as much as the reason, since it separates a lasting failure from an altered
 * body or an answer that may change later. The contextual header check passes through the
 * proof-of-stake finality rules, the parent chain anchor and the dynamic federation rules.
 * Finality data is shared with other code under g_anchor_state_mutex.
 */
#include <validation_checks.h>

#include <anchor.h>
#include <anchor_checkpoints.h>
#include <block_proof.h>
#include <chain.h>
#include <chainparams.h>
#include <coins.h>
#include <common/args.h>
#include <consensus/merkle.h>
#include <consensus/params.h>
#include <consensus/tx_check.h>
#include <consensus/tx_verify.h>
#include <crypto/sha256.h>
#include <dynafed.h>
#include <hash.h>
#include <logging.h>
#include <node/blockstorage.h>
#include <pak.h>
#include <pos/configured.h>
#include <pos/unbonding.h>
#include <primitives/chainmode.h>
#include <script/script.h>
#include <serialize.h>
#include <signet.h>
#include <timedata.h>
#include <tinyformat.h>
#include <validation_finality.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

VersionBitsCache g_versionbitscache;
// Switches off just the chain parameter checkpoints in ContextualCheckBlockHeader. The configured
// checkpoints read by CheckPosFinalityRules do not look at this flag.
bool g_checkpoints_enabled = true;

namespace {

/** The highest checkpoint of the chain whose block the index holds. */
const CBlockIndex* LastKnownCheckpoint(const node::BlockManager& blockman, const std::map<int, uint256>& checkpoints)
{
    // The map is ordered by height, so walking it backwards makes the first hit the highest one.
    // Checkpoints not yet in the index are passed over, which lets a node that is still syncing
    // use a lower one.
    for (auto it = checkpoints.rbegin(); it != checkpoints.rend(); ++it) {
        if (const CBlockIndex* entry = blockman.LookupBlockIndex(it->second)) return entry;
    }
    return nullptr;
}

// Asks for the deployment state of the block that would follow pindexPrev, not of pindexPrev
// itself, so the first block of the active period is already held to the new rules.
bool DynaFedActiveAfter(const CBlockIndex* pindexPrev, const Consensus::Params& params)
{
    return g_versionbitscache.State(pindexPrev, params, Consensus::DEPLOYMENT_DYNA_FED) == ThresholdState::ACTIVE;
}

/** The entries compared as a header carries them; the extra root is derived. */
bool SameCarriedEntry(const ConsensusParamEntry& a, const ConsensusParamEntry& b)
{
    return a.m_type == b.m_type && a.m_signblockscript == b.m_signblockscript && a.m_max_block_witness == b.m_max_block_witness &&
           a.m_fedpeg_program == b.m_fedpeg_program && a.m_fedpegscript == b.m_fedpegscript && a.m_extension_space == b.m_extension_space;
}

// This is the part of a block that counts four times in its weight; witness bytes count once.
uint64_t StrippedSize(const CBlock& block) { return GetSerializeSize(block, NET_PROTOCOL_VERSION | VERSION_NO_WITNESS); }

} // namespace

// A configured limit of 0 stands for the default, not for a limit of zero. CheckBlock and
// ContextualCheckBlock both take their limit from here, so the two cannot drift apart.
uint32_t MaxBlockWeight(const Consensus::Params& params)
{
    return params.max_block_weight == 0 ? DEFAULT_MAX_BLOCK_WEIGHT : params.max_block_weight;
}

// Returns the index of the coinbase output holding the witness commitment, or -1 if there is none
// or the block is empty. It does not check that the first transaction really is a coinbase.
int GetWitnessCommitmentIndex(const CBlock& block)
{
    static constexpr unsigned char COMMITMENT_HEADER[6] = {0x6a, 0x24, 0xaa, 0x21, 0xa9, 0xed};
    int index = -1;
    if (block.vtx.empty()) return index;
    const auto& outputs = block.vtx[0]->vout;
    for (size_t i = 0; i < outputs.size(); ++i) {
        const CScript& script = outputs[i].scriptPubKey;
        // The minimum of 38 bytes is the 6-byte header plus a 32-byte hash; ContextualCheckBlock
        // relies on it when it reads 32 bytes from offset 6. The loop does not stop at a match, so
        // with several matching outputs the last one counts.
        if (script.size() >= 38 && std::memcmp(script.data(), COMMITMENT_HEADER, sizeof(COMMITMENT_HEADER)) == 0) index = int(i);
    }
    return index;
}

// The genesis block is exempt from the proof check, and callers that pass fCheckProof as false
// skip it for other blocks too. The reject reason depends on whether the chain uses signed blocks.
bool CheckBlockHeader(const CBlockHeader& block, BlockValidationState& state, const Consensus::Params& params, bool fCheckProof)
{
    if (fCheckProof && block.GetHash() != params.hashGenesisBlock && !CheckProof(block, params)) {
        return state.Invalid(BlockValidationResult::BLOCK_INVALID_HEADER, g_signed_blocks ? "block-proof-invalid" : "high-hash",
                             "proof of work failed");
    }
    return true;
}

namespace {
/** The anchor rules of a header on a chain anchored to the parent chain:
 *  present, never lower than the parent's, never a second hash at one
 *  height, and (when it moved and -validateanchor is on) on the parent's
 *  best chain at its height. Answers that may change later are
 *  BLOCK_TRY_LATER and leave no trace. */
bool CheckHeaderAnchor(const CBlockHeader& block, BlockValidationState& state, const CBlockIndex& prev, int height, const Consensus::Params& params)
{
    const uint32_t a = block.nAnchorHeight;
    const uint256& A = block.hashAnchorBlock;
    const uint32_t p = prev.m_anchor_height;
    const uint256& P = prev.m_anchor_hash;
    const char* const fn = "ContextualCheckBlockHeader";
    if (A.IsNull()) {
        LogPrintf("ERROR: %s: block at height %d carries no parent chain anchor\n", fn, height);
        return state.Invalid(BlockValidationResult::BLOCK_INVALID_HEADER, "bad-anchor-missing");
    }
    // An equal height passes here, so consecutive blocks may share one anchor. With the parent at
    // 100, a header at 99 is refused and one at 100 goes on to the hash comparison below.
    if (a < p) {
        LogPrintf("ERROR: %s: anchor height decreased (got %d, prev %d)\n", fn, a, p);
        return state.Invalid(BlockValidationResult::BLOCK_INVALID_HEADER, "bad-anchor-not-monotonic");
    }
    // A parent without a recorded anchor hash has nothing to conflict with, so the comparison is
    // skipped for it.
    if (a == p && !P.IsNull() && A != P) {
        LogPrintf("ERROR: %s: anchor hash changed at unchanged anchor height %d\n", fn, a);
        return state.Invalid(BlockValidationResult::BLOCK_INVALID_HEADER, "bad-anchor-conflict");
    }
    const int hardening = params.pos_hardening_height;
    bool verify;
    // From the hardening height on, hash and height must move together. If the parent's anchor is
    // hash X at 100, a header claiming X at 101 is refused without asking the daemon; a hardening
    // height of 0 or less leaves this rule off.
    if (hardening > 0 && height >= hardening) {
        if (!P.IsNull() && A == P) {
            if (a != p) {
                LogPrintf("ERROR: %s: anchor height changed at unchanged anchor hash %s\n", fn, A.GetHex());
                return state.Invalid(BlockValidationResult::BLOCK_INVALID_HEADER, "bad-anchor-height-conflict");
            }
            // Hash and height both equal the parent's here, so there is no new claim to look up.
            verify = false;
        } else {
            // A is known not to be null at this point, so a parent with a null hash also differs
            // from it and the anchor is looked up.
            verify = A != P || (P.IsNull() && a != p);
        }
    } else {
        // Below the hardening height the hash alone decides. An unchanged hash with a higher
        // claimed height is accepted here without a lookup, and blocks of that range depend on
        // this staying so.
        verify = A != P;
    }
    if (!verify || !g_args.GetBoolArg("-validateanchor", true)) return true;
    // The answers split by whether they can change. An unknown or stale anchor, or an unreachable
    // daemon, may resolve itself, so the block can be offered again; a block hash has one height
    // for good, so a mismatch there is a lasting failure.
    switch (CheckMainchainAnchor(static_cast<int32_t>(a), A)) {
    case ANCHOR_NOT_FOUND:
        LogPrintf("WARNING: %s: anchor %s not (yet) known to the parent chain daemon; rejecting block for now\n", fn, A.GetHex());
        return state.Invalid(BlockValidationResult::BLOCK_TRY_LATER, "anchor-unknown");
    case ANCHOR_STALE:
        LogPrintf("WARNING: %s: anchor %s is not on the parent chain's best chain; rejecting block for now\n", fn, A.GetHex());
        return state.Invalid(BlockValidationResult::BLOCK_TRY_LATER, "anchor-stale");
    case ANCHOR_HEIGHT_MISMATCH:
        LogPrintf("ERROR: %s: anchor %s is not at claimed parent chain height %d\n", fn, A.GetHex(), a);
        return state.Invalid(BlockValidationResult::BLOCK_INVALID_HEADER, "bad-anchor-height-mismatch");
    case ANCHOR_NO_CONNECTION:
        LogPrintf("WARNING: %s: cannot validate anchor %s: parent chain daemon unreachable\n", fn, A.GetHex());
        return state.Invalid(BlockValidationResult::BLOCK_TRY_LATER, "anchor-unverifiable");
    default:
        return true;
    }
}

} // namespace

// Applies three separate limits on where a new block may attach: the checkpoint-finalized block,
// the configured checkpoints, and the immediately-finalized block when reconciliation is off. The
// first two refuse with BLOCK_CHECKPOINT, the last with BLOCK_TRY_LATER. The height passed in must
// be that of prev plus one, because the ancestor lookups start from prev.
bool CheckPosFinalityRules(const CBlockHeader& block, BlockValidationState& state, const node::BlockManager& blockman, const CBlockIndex& prev,
                           int height)
{
    const char* const fn = "ContextualCheckBlockHeader";
    int32_t final_height;
    uint256 final_hash;
    {
        // Height and hash are copied under one lock so that they describe the same block, and the
        // lock is released before the index is searched. A negative height means nothing has been
        // finalized.
        std::lock_guard lock(g_anchor_state_mutex);
        final_height = g_checkpoint_finalized_height;
        final_hash = g_checkpoint_finalized_hash;
    }
    if (final_height >= 0) {
        const CBlockIndex* final_entry = blockman.LookupBlockIndex(final_hash);
        // A finalized block missing from the index still binds, while one marked failed does not;
        // otherwise the node would be tied to a block it has itself rejected and could not extend
        // another branch.
        if (final_entry == nullptr || !(final_entry->nStatus & BLOCK_FAILED_MASK)) {
            if (height <= final_height) {
                LogPrintf("ERROR: %s: rejecting block at height %d at or below the checkpoint-finalized height %d\n", fn, height, final_height);
                return state.Invalid(BlockValidationResult::BLOCK_CHECKPOINT, "bad-fork-prior-to-pos-checkpoint");
            }
            // The height test above ensures that prev is at or above final_height, so the ancestor
            // at that height shows which branch prev is on.
            const CBlockIndex* ancestor = prev.GetAncestor(final_height);
            if (ancestor == nullptr || ancestor->GetBlockHash() != final_hash) {
                LogPrintf("ERROR: %s: rejecting block that forks below the checkpoint-finalized block %s (height %d)\n", fn, final_hash.GetHex(),
                          final_height);
                return state.Invalid(BlockValidationResult::BLOCK_CHECKPOINT, "bad-fork-prior-to-pos-checkpoint");
            }
        }
    }
    const std::map<int, uint256> configured = GetStaticCheckpoints();
    if (!configured.empty()) {
        auto at = configured.find(height);
        if (at != configured.end() && block.GetHash() != at->second) {
            LogPrintf("ERROR: %s: block at height %d does not match the configured checkpoint %s\n", fn, height, at->second.GetHex());
            return state.Invalid(BlockValidationResult::BLOCK_CHECKPOINT, "bad-pos-checkpoint");
        }
        // Finds the nearest checkpoint strictly below this height. With checkpoints at 100 and
        // 200, height 150 lands on 200 and steps back to 100; height 200 also steps back to 100,
        // its own entry having been compared above. At height 50 nothing lies below and the step
        // is skipped, which also keeps the iterator from moving before the start.
        auto below = configured.lower_bound(height);
        if (below != configured.begin()) {
            --below;
            const CBlockIndex* ancestor = prev.GetAncestor(below->first);
            if (ancestor != nullptr && ancestor->GetBlockHash() != below->second) {
                LogPrintf("ERROR: %s: block forks below the configured checkpoint %s (height %d)\n", fn, below->second.GetHex(), below->first);
                return state.Invalid(BlockValidationResult::BLOCK_CHECKPOINT, "bad-fork-prior-to-pos-checkpoint");
            }
        }
    }
    // With reconciliation on, the finality gate alone keeps the chain above
    // the immediately-finalized block, so a release can still move it; with
    // it off such headers are refused for now (not marked invalid).
    int32_t immediate_height = -1;
    uint256 immediate_hash;
    // On an anchored chain this limit also needs -validateanchor, so a node that does not verify
    // anchors does not enforce it.
    if (!g_args.GetBoolArg("-posreconcile", true) && GetPosImmediateFinal(immediate_height, immediate_hash) &&
        (!g_con_rudezu_anchor || g_args.GetBoolArg("-validateanchor", true))) {
        const CBlockIndex* immediate = blockman.LookupBlockIndex(immediate_hash);
        // Unlike the checkpoint-finalized block above, an immediately-finalized block that the
        // index does not hold puts no limit on new headers.
        if (immediate != nullptr && !(immediate->nStatus & BLOCK_FAILED_MASK)) {
            const CBlockIndex* ancestor = prev.GetAncestor(immediate_height);
            if (height <= immediate_height || ancestor != immediate) {
                LogPrintf("ERROR: %s: rejecting block (height %d) that forks at/below the immediately-finalized block %s (height %d)\n", fn,
                          height, immediate_hash.GetHex(), immediate_height);
                RecordPosFinalReject();
                return state.Invalid(BlockValidationResult::BLOCK_TRY_LATER, "bad-fork-prior-to-pos-final");
            }
        }
    }
    return true;
}

// Checks a header against its parent entry, which must exist, so the genesis block cannot be
// passed here. The helpers it calls fill in state themselves, so their false is simply handed on.
bool ContextualCheckBlockHeader(const CBlockHeader& block, BlockValidationState& state, const node::BlockManager& blockman,
                                const CChainParameters& chainparams, const CBlockIndex* pindexPrev, int64_t nAdjustedTime)
{
    assert(pindexPrev != nullptr && "pindexPrev != nullptr");
    const Consensus::Params& params = chainparams.GetConsensus();
    const int height = pindexPrev->nHeight + 1;

    // The challenge is compared with the parent's while dynamic federation is inactive; afterwards
    // CheckDynaFedHeaderRules, called at the end, checks the header's parameters instead.
    if (!DynaFedActiveAfter(pindexPrev, params) && !CheckChallenge(block, *pindexPrev, params)) {
        return state.Invalid(BlockValidationResult::BLOCK_INVALID_HEADER, "bad-diffbits", "incorrect proof of work");
    }

    if (g_con_pos && !CheckPosFinalityRules(block, state, blockman, *pindexPrev, height)) return false;

    if (g_checkpoints_enabled) {
        const CBlockIndex* checkpoint = LastKnownCheckpoint(blockman, chainparams.Checkpoints());
        // Refuses a fork that starts below the last known checkpoint. With that checkpoint at
        // 1000, a new header at height 999 is refused while one at 1000 passes this test.
        if (checkpoint && height < checkpoint->nHeight) {
            LogPrintf("ERROR: %s: forked chain older than last checkpoint (height %d)\n", "ContextualCheckBlockHeader", height);
            return state.Invalid(BlockValidationResult::BLOCK_CHECKPOINT, "bad-fork-prior-to-checkpoint");
        }
    }

    // The time must be strictly later than the median of the preceding blocks, though it may be
    // earlier than the parent's own time.
    if (int64_t(block.nTime) <= pindexPrev->GetMedianTimePast()) {
        return state.Invalid(BlockValidationResult::BLOCK_INVALID_HEADER, "time-too-old", "block's timestamp is too early");
    }

    // Both the spacing and its start height must be positive for the rule to apply. With a spacing
    // of 60 and a parent stamped 1000, a block stamped 1059 is refused and one stamped 1060
    // passes. The sum is done in 64 bits so that it cannot wrap.
    if (params.pos_block_spacing > 0 && params.pos_block_spacing_height > 0 && height >= params.pos_block_spacing_height &&
        int64_t(block.nTime) < int64_t(pindexPrev->nTime) + params.pos_block_spacing) {
        LogPrintf("ERROR: %s: bad-pos-spacing: block at height %d is stamped %d s after its parent, minimum is %d s\n",
                  "ContextualCheckBlockHeader", height, int64_t(block.nTime) - int64_t(pindexPrev->nTime), params.pos_block_spacing);
        return state.Invalid(BlockValidationResult::BLOCK_INVALID_HEADER, "bad-pos-spacing",
                             "block is closer to its parent than the minimum block spacing");
    }

    if (g_con_blockheightinheader && int64_t(block.nHeight) != int64_t(height)) {
        LogPrintf("ERROR: %s: block height in header is incorrect (got %d, expected %d)\n", "ContextualCheckBlockHeader", block.nHeight,
                  height);
        return state.Invalid(BlockValidationResult::BLOCK_INVALID_HEADER, "bad-header-height");
    }

    // This may need an answer from the parent chain daemon, so it comes after the local tests
    // above, which can refuse a bad header without one.
    if (g_con_rudezu_anchor && !CheckHeaderAnchor(block, state, *pindexPrev, height, params)) return false;

    // Has a result kind of its own because the same header becomes acceptable once the clock
    // catches up. A time exactly at the limit still passes.
    if (int64_t(block.nTime) > nAdjustedTime + MAX_FUTURE_BLOCK_TIME) {
        return state.Invalid(BlockValidationResult::BLOCK_TIME_FUTURE, "time-too-new", "block timestamp too far in the future");
    }

    // Each soft fork raises the lowest accepted version from its own height: 2 for BIP34, 3 for
    // BIP66 and 4 for BIP65.
    if ((block.nVersion < 2 && height >= params.bip34_height) || (block.nVersion < 3 && height >= params.bip66_height) ||
        (block.nVersion < 4 && height >= params.bip65_height)) {
        return state.Invalid(BlockValidationResult::BLOCK_INVALID_HEADER, tinyformat::format("bad-version(0x%08x)", block.nVersion),
                             tinyformat::format("rejected nVersion=0x%08x block", block.nVersion));
    }

    return CheckDynaFedHeaderRules(block, state, chainparams, pindexPrev);
}

// Checks the current and proposed federation parameters in a header. The current entry must equal
// what the chain computes for this height; the proposed entry may be empty, and otherwise has its
// changed fields checked for form.
bool CheckDynaFedHeaderRules(const CBlockHeader& block, BlockValidationState& state, const CChainParameters& chainparams,
                             const CBlockIndex* pindexPrev)
{
    const Consensus::Params& params = chainparams.GetConsensus();
    if (!DynaFedActiveAfter(pindexPrev, params)) return true;
    const auto fail = [&](const char* debug) { return state.Invalid(BlockValidationResult::BLOCK_CONSENSUS, "invalid-dyna-fed", debug); };

    const ConsensusParamEntry& current = block.m_dynafed_params.m_current;
    const ConsensusParamEntry& proposed = block.m_dynafed_params.m_proposed;
    if (current.IsNull()) return fail("dynamic block headers must have non-empty current signblockscript field");
    if ((uint32_t(block.nVersion) & DYNAFED_HF_EXTENSION_BITS) != 0) return fail("dynamic block header has unknown HF extension bits set");
    // The expected entry comes from the parent's chain, so a header cannot bring in new parameters
    // by itself; it can just propose them.
    if (!SameCarriedEntry(current, ComputeNextBlockCurrentParameters(pindexPrev, params))) {
        return fail("dynamic block header's current parameters do not match expected");
    }
    if (proposed.IsNull()) return true;

    // A proposal is measured against the full parameters in force, and a field that repeats the
    // present value skips its format test. A script already in use can thus be proposed again even
    // if it is not a witness program.
    const ConsensusParamEntry full = ComputeNextBlockFullCurrentParameters(pindexPrev, params);
    int version = 0;
    std::vector<unsigned char> program;
    if (proposed.m_signblockscript != full.m_signblockscript && !proposed.m_signblockscript.IsWitnessProgram(version, program)) {
        return fail("proposed signblockscript must be native segwit scriptPubkey");
    }
    if (proposed.m_fedpeg_program != full.m_fedpeg_program || proposed.m_fedpegscript != full.m_fedpegscript) {
        // This call also sets version, which the next test reads; a value left by the
        // signblockscript test must not be used there.
        if (!proposed.m_fedpeg_program.IsWitnessProgram(version, program)) {
            return fail("proposed fedpeg program must be native segwit scriptPubkey");
        }
        if (version == 0) {
            unsigned char digest[CSHA256::OUTPUT_SIZE];
            CSHA256().Write(proposed.m_fedpegscript.data(), proposed.m_fedpegscript.size()).Finalize(digest);
            // A version 0 program has to be OP_0 followed by the SHA256 of the script, so the
            // script that is carried is the one the program commits to. For other versions the two
            // are not compared.
            const CScript expected = CScript() << OP_0 << std::vector<unsigned char>(digest, digest + sizeof(digest));
            if (proposed.m_fedpeg_program != expected) return fail("proposed v0 segwit fedpegscript must match proposed fedpeg witness program");
            if (!proposed.m_fedpegscript.empty() && proposed.m_fedpegscript[0] == OP_DEPTH) {
                return fail("Proposed fedpegscript starts with OP_DEPTH, which is illegal");
            }
        }
    }
    if (proposed.m_extension_space != full.m_extension_space && chainparams.GetEnforcePak() &&
        PAKListFromExtensionSpace(proposed.m_extension_space).IsReject()) {
        return fail("Extension space is not list of valid PAK entries");
    }
    return true;
}

// Checks what can be judged from the block alone. The merkle root comes before the transaction
// tests, so a body altered in transit is reported as mutated and is not blamed on the header it
// arrived with.
bool CheckBlock(const CBlock& block, BlockValidationState& state, const Consensus::Params& params, bool fCheckProof, bool fCheckMerkleRoot)
{
    if (block.fChecked) return true;

    if (!CheckBlockHeader(block, state, params, fCheckProof)) return false;

    if (params.signet_blocks && fCheckProof && !CheckSignetBlockSolution(block, params)) {
        return state.Invalid(BlockValidationResult::BLOCK_CONSENSUS, "bad-signet-blksig", "signet block signature validation failure");
    }

    if (fCheckMerkleRoot) {
        // For example, the transactions a, b, c hash to the same root as a, b, c, c, because an
        // odd last entry is paired with itself. The root comparison cannot tell the two lists
        // apart, hence the separate flag.
        bool mutated = false;
        const uint256 root = BlockMerkleRoot(block, &mutated);
        if (block.hashMerkleRoot != root) {
            return state.Invalid(BlockValidationResult::BLOCK_MUTATED, "bad-txnmrklroot", "hashMerkleRoot mismatch");
        }
        // A duplicated last pair gives the same root to a different list.
        if (mutated) return state.Invalid(BlockValidationResult::BLOCK_MUTATED, "bad-txns-duplicate", "duplicate transaction");
    }

    // The count is bounded before the serialized size is computed.
    const uint64_t max_weight = MaxBlockWeight(params);
    // A transaction takes at least one byte, so the count is a lower bound for the stripped size:
    // with a limit of 4000, a block of 1001 transactions fails at once. Testing for an empty list
    // here also makes the access to vtx[0] below valid.
    if (block.vtx.empty() || block.vtx.size() * WITNESS_SCALE_FACTOR > max_weight || StrippedSize(block) * WITNESS_SCALE_FACTOR > max_weight) {
        return state.Invalid(BlockValidationResult::BLOCK_CONSENSUS, "bad-blk-length", "size limits failed");
    }

    if (!block.vtx[0]->IsCoinBase()) {
        return state.Invalid(BlockValidationResult::BLOCK_CONSENSUS, "bad-cb-missing", "first tx is not coinbase");
    }
    for (size_t i = 1; i < block.vtx.size(); ++i) {
        if (block.vtx[i]->IsCoinBase()) {
            return state.Invalid(BlockValidationResult::BLOCK_CONSENSUS, "bad-cb-multiple", "more than one coinbase");
        }
    }

    for (const auto& tx : block.vtx) {
        TxValidationState tx_state;
        if (!CheckTransaction(*tx, tx_state)) {
            assert(tx_state.GetResult() == TxValidationResult::TX_CONSENSUS && "tx_state.GetResult() == TxValidationResult::TX_CONSENSUS");
            return state.Invalid(BlockValidationResult::BLOCK_CONSENSUS, tx_state.GetRejectReason(),
                                 tinyformat::format("Transaction check failed (tx hash %s) %s", tx->GetHash().ToString(), tx_state.GetDebugMessage()));
        }
    }

    int64_t sigops = 0;
    for (const auto& tx : block.vtx) sigops += GetLegacySigOpCount(*tx);
    // Legacy signature operations are scaled to the same cost units as the limit, so a limit of
    // 80000 would allow 20000 of them.
    if (sigops * WITNESS_SCALE_FACTOR > MAX_BLOCK_SIGOPS_COST) {
        return state.Invalid(BlockValidationResult::BLOCK_CONSENSUS, "bad-blk-sigops", "out-of-bounds SigOpCount");
    }

    // The result is remembered just when both optional checks were asked for. Caching a partial
    // run would let a later full call return early without checking the proof or the merkle root.
    if (fCheckProof && fCheckMerkleRoot) block.fChecked = true;
    return true;
}

// Checks the body against its place in the chain; a null parent means height 0. Apart from
// locktime and the coinbase height, most of the work concerns witness data, which transaction ids
// leave out and which can therefore change without changing the block hash.
bool ContextualCheckBlock(const CBlock& block, BlockValidationState& state, const Consensus::Params& params, const CBlockIndex* pindexPrev)
{
    const int height = pindexPrev == nullptr ? 0 : pindexPrev->nHeight + 1;

    int64_t cutoff;
    // From csv_height on, time locks are measured against the parent's median time, which the
    // block's producer cannot choose by setting its own timestamp. A block without a parent must
    // lie below csv_height, or the assertion stops the program.
    if (height >= params.csv_height) {
        assert(pindexPrev != nullptr && "pindexPrev != nullptr");
        cutoff = pindexPrev->GetMedianTimePast();
    } else {
        cutoff = block.GetBlockTime();
    }
    for (const auto& tx : block.vtx) {
        if (!IsFinalTx(*tx, height, cutoff)) {
            return state.Invalid(BlockValidationResult::BLOCK_CONSENSUS, "bad-txns-nonfinal", "non-final transaction");
        }
    }

    // The rules below read the coinbase; CheckBlock refuses a block without
    // one, but this check may be reached on its own.
    if (block.vtx.empty() || !block.vtx[0]->IsCoinBase()) {
        return state.Invalid(BlockValidationResult::BLOCK_CONSENSUS, "bad-cb-missing", "first tx is not coinbase");
    }
    const CTransaction& coinbase = *block.vtx[0];

    if (height >= params.bip34_height) {
        // The scriptSig must begin with the height as a script push; further bytes may follow.
        // Height 500 is expected as the bytes 02 f4 01, a length and then the number with its low
        // byte first. The coinbase test above guarantees that vin[0] exists.
        const CScript expected = CScript() << int64_t(height);
        const CScript& sig = coinbase.vin[0].scriptSig;
        if (sig.size() < expected.size() || !std::equal(expected.begin(), expected.end(), sig.begin())) {
            return state.Invalid(BlockValidationResult::BLOCK_CONSENSUS, "bad-cb-height", "block height mismatch in coinbase");
        }
    }

    for (const CInputWitness& witness : coinbase.witness.vtxinwit) {
        if (!witness.vchIssuanceAmountRangeproof.empty() || !witness.vchInflationKeysRangeproof.empty() || !witness.m_pegin_witness.IsNull()) {
            return state.Invalid(BlockValidationResult::BLOCK_MUTATED, "bad-cb-witness", "Coinbase has invalid input witness data.");
        }
    }

    bool have_witness_commitment = false;
    if (height >= params.segwit_height) {
        const int commitment_index = GetWitnessCommitmentIndex(block);
        if (commitment_index != -1) {
            const auto& inwit = coinbase.witness.vtxinwit;
            // The first coinbase input must carry one 32-byte stack item, the reserved value that
            // is hashed together with the witness root below.
            if (inwit.empty() || inwit[0].scriptWitness.stack.size() != 1 || inwit[0].scriptWitness.stack[0].size() != 32) {
                return state.Invalid(BlockValidationResult::BLOCK_MUTATED, "bad-witness-nonce-size",
                                     tinyformat::format("%s : invalid witness reserved value size", "ContextualCheckBlock"));
            }
            const uint256 root = BlockWitnessMerkleRoot(block);
            const std::vector<unsigned char>& reserved = inwit[0].scriptWitness.stack[0];
            const uint256 commitment = Hash256(std::span<const unsigned char>(root.begin(), root.end()), reserved);
            const CScript& script = coinbase.vout[commitment_index].scriptPubKey;
            // The committed hash starts after the 6-byte header; GetWitnessCommitmentIndex has
            // made sure that at least 38 bytes are there.
            if (std::memcmp(commitment.begin(), script.data() + 6, 32) != 0) {
                return state.Invalid(BlockValidationResult::BLOCK_MUTATED, "bad-witness-merkle-match",
                                     tinyformat::format("%s : witness merkle commitment mismatch", "ContextualCheckBlock"));
            }
            have_witness_commitment = true;
        }
    }

    // Without a verified commitment nothing ties witness data to the block, so its presence is
    // refused. This covers blocks below segwit_height as well as later ones that have no
    // commitment output.
    if (!have_witness_commitment) {
        for (const auto& tx : block.vtx) {
            if (tx->HasWitness()) {
                return state.Invalid(BlockValidationResult::BLOCK_MUTATED, "unexpected-witness",
                                     tinyformat::format("%s : unexpected witness data found", "ContextualCheckBlock"));
            }
        }
    }

    // A stripped size of 1000 and a full size of 1400 give 3 * 1000 + 1400 = 4400. This must
    // follow the witness checks: before them, extra witness bytes added by someone else could push
    // a good block over the limit and have it refused as a consensus failure.
    const uint64_t weight = StrippedSize(block) * (WITNESS_SCALE_FACTOR - 1) + GetSerializeSize(block, NET_PROTOCOL_VERSION);
    if (weight > MaxBlockWeight(params)) {
        return state.Invalid(BlockValidationResult::BLOCK_CONSENSUS, "bad-blk-weight", tinyformat::format("%s : weight limit failed", "ContextualCheckBlock"));
    }
    return true;
}

// Tells whether tx could be included in the block after the tip, hence the height plus one.
// Negative flags are treated as 0, which selects the adjusted clock time in place of the median
// time.
bool IsFinalForNextBlock(const CBlockIndex* active_chain_tip, const CTransaction& tx, int flags)
{
    assert(active_chain_tip && "active_chain_tip");
    if (flags < 0) flags = 0;
    const int height = active_chain_tip->nHeight + 1;
    const int64_t cutoff = (flags & LOCKTIME_MEDIAN_TIME_PAST) ? active_chain_tip->GetMedianTimePast() : GetAdjustedTime();
    return IsFinalTx(tx, height, cutoff);
}

CAmount BlockSubsidyAtHeight(int height, const Consensus::Params& params)
{
    // A chain without halvings (interval 0) keeps its subsidy; no height
    // below 0 reaches here, but a negative count must not become a shift.
    if (params.subsidy_halving_interval <= 0) return params.block_subsidy;
    const int halvings = height / params.subsidy_halving_interval;
    // Shifting a 64-bit amount by 64 or more is undefined in C++, so the subsidy ends here. As an
    // example of the normal path, an interval of 100 and a subsidy of 50 give 2 halvings at height
    // 250, and 50 >> 2 is 12.
    if (halvings >= 64) return 0;
    if (halvings <= 0) return params.block_subsidy;
    return params.block_subsidy >> halvings;
}

// Mind the sense of the result: true means that tx breaks the unbonding rule in the next block.
// False also covers the cases where the rule does not apply: no proof of stake, no tip, or a next
// height below pos_unbond_height.
bool PosUnbondingFailsNextBlock(const CTransaction& tx, const CCoinsViewCache& view, const CBlockIndex* tip,
                                const Consensus::Params& params, std::string& reason)
{
    if (!g_con_pos || tip == nullptr) return false;
    const int next_height = tip->nHeight + 1;
    if (params.pos_unbond_height < 1 || next_height < params.pos_unbond_height) return false;
    const bool anchored = g_con_rudezu_anchor;
    // Depth is counted in parent chain heights on an anchored chain and in this chain's heights
    // otherwise. The next block's anchor is not known yet, so the tip's is used; it is the lowest
    // the next header may carry, since CheckHeaderAnchor refuses a decrease.
    const uint32_t spend_point = anchored ? tip->m_anchor_height : uint32_t(next_height);
    // Translates a height on this chain into the same unit as spend_point. If the block at height
    // 80 is anchored at 5000, the answer is 5000 on an anchored chain and 80 otherwise; a height
    // outside the tip's chain gives -1.
    const auto point_of_height = [tip, anchored](int64_t height) -> int64_t {
        if (height < 0 || height > tip->nHeight) return -1;
        const CBlockIndex* ancestor = tip->GetAncestor(int(height));
        if (ancestor == nullptr) return -1;
        return anchored ? int64_t{ancestor->m_anchor_height} : height;
    };
    const auto coins = [&view](const COutPoint& outpoint) { return view.GetCoinOrEmpty(outpoint); };
    // A negative depth is raised to 0 before the conversion, as it would otherwise turn into a
    // huge unsigned number.
    return !CheckPosUnbonding(tx, coins, spend_point, point_of_height, uint32_t(std::max(0, params.pos_unbond_depth)), reason);
}
