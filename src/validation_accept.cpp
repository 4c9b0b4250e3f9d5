/*
 * Takes headers and blocks into the block index and onto disk, and judges candidates without
 * keeping them. ProcessNewBlock checks a block and hands it to AcceptBlock, which gets its index
 * entry from AcceptBlockHeader, checks the body, notes its stake proof and saves it; activation of
 * the best chain follows outside the g_chain_lock scope. ProcessNewBlockHeaders sends headers
 * through the same AcceptBlockHeader. The failure bits in nStatus tie the calls together: a
 * refused body can mark its entry, and later headers that build on it are refused.
 */
#include <validation_accept.h>

#include <chain.h>
#include <chainparams_globals.h>
#include <coins.h>
#include <logging.h>
#include <pos/block_challenge.h>
#include <pos/next_height_seed.h>
#include <pos/params.h>
#include <pos/stake_registry.h>
#include <primitives/chainmode.h>
#include <script/script.h>
#include <timedata.h>
#include <util/time.h>
#include <validation.h>
#include <validation_checks.h>
#include <validation_pos.h>
#include <validationinterface.h>
#include <vrf.h>

#include <atomic>
#include <set>
#include <stdexcept>

namespace {

/** When a new header last passed the contextual checks (seconds), 0 when
 *  none has since start. Written under g_chain_lock, read without it. */
std::atomic<int64_t> g_last_good_header_time{0};

/** The committee countersignatures a block carries: distinct coinbase
 *  commitments for a listed committee, 65-byte signatures of the plain
 *  forms, the certificate's seats or signer bits under a public committee,
 *  else the distinct members of its block proof; 0 when nothing parses. */
uint32_t CountCountersignatures(const CBlock& block, const PosChallenge& challenge)
{
    if (!challenge.committee_keys.empty()) {
        // A set, so a member with several commitments counts once.
        std::set<CPubKey> members;
        for (const CommitteeCommitment& c : ExtractCommitteeCommitments(block)) members.insert(c.member_key);
        return uint32_t(members.size());
    }
    if (!challenge.certificate_form) {
        uint32_t count = 0;
        CScript::const_iterator pc = block.proof.solution.begin();
        ScriptOpcode op;
        std::vector<unsigned char> push;
        while (block.proof.solution.GetOp(pc, op, push)) count += push.size() == 65;
        return count;
    }
    if (g_pos_public_committee) {
        const std::optional<CommitteeCertificate> certificate = ParseCommitteeCertificate(block.proof.solution);
        if (!certificate) return 0;
        // When seat_count is negative the set bits of signer_bitmap are counted instead, so three
        // set bits give 3.
        return certificate->seat_count >= 0 ? uint32_t(certificate->seat_count) : uint32_t(CountSetBits(certificate->signer_bitmap));
    }
    const std::optional<PosBlockProof> proof = ParsePosBlockProof(block.proof.solution);
    if (!proof) return 0;
    std::set<std::vector<unsigned char>> members;
    for (const CommitteeMemberProof& m : proof->members) members.insert(m.member_key);
    return uint32_t(members.size());
}

/** Proof-of-stake bookkeeping of an accepted block's entry: its
 *  countersignature count, certificate verdict and VRF tie-break. */
void NotePosBlockProof(CChainState& chainstate, const CBlock& block, CBlockIndex* pindex)
{
    const std::optional<PosChallenge> challenge = ParsePosChallenge(block.proof.challenge);
    if (!challenge) return;
    // The maximum with 0 comes before the cast, since a negative size would become a huge unsigned
    // limit. With an expected size of 5, seven countersignatures count as 5.
    const uint32_t count = std::min<uint32_t>(CountCountersignatures(block, *challenge), uint32_t(std::max(0, ExpectedCommitteeSize())));
    // Capped to the 16-bit field, as 65536 would otherwise wrap to 0.
    pindex->m_pos_countersigs = uint16_t(std::min<uint32_t>(count, 0xffff));
    // Under a public committee the parent's entry supplies the quorum; otherwise it comes from the
    // current stake registry. The parent must exist, which AcceptBlock checks before calling.
    const int32_t quorum = g_pos_public_committee ? pindex->pprev->m_next_quorum : CommitteeQuorumSize(GetStakeRegistry());
    if (chainstate.m_chainman.RecordCertificateVerdict(pindex, quorum)) chainstate.m_blockman.m_dirty_blockindex.insert(pindex);
    if (g_pos_vrf) {
        const std::optional<std::vector<unsigned char>> proof = ExtractCoinbaseVrfProof(block);
        if (!proof) return;
        const uint256 seed = NextHeightSeed(pindex->pprev);
        std::vector<unsigned char> output;
        // A proof that fails against the leader key and the parent's seed leaves m_vrf_priority as
        // it was. The length test must precede the loop below, which reads up to output[31].
        if (!VrfVerify(challenge->leader_key, std::span<const unsigned char>(seed.begin(), 32), *proof, output) || output.size() != 32) return;
        uint64_t priority = 0;
        // Reads bytes 24 to 31 as a little-endian number, starting with output[31] as the highest
        // byte: 1 in output[24], 2 in output[25] and zeros elsewhere give 513.
        for (int i = 7; i >= 0; --i) priority = (priority << 8) | output[24 + size_t(i)];
        pindex->m_vrf_priority = priority;
    }
}

/** Refuses a header whose parent failed: a branch the anchor watcher is
 *  invalidating may come back, so its headers are asked for later. */
bool RejectParent(const ChainstateManager& chainman, const CBlockIndex* pindexPrev, BlockValidationState& state)
{
    if (chainman.IsAnchorOrphaned(pindexPrev)) {
        return state.Invalid(BlockValidationResult::BLOCK_TRY_LATER, "bad-prevblk-anchor-orphaned");
    }
    return state.Invalid(BlockValidationResult::BLOCK_INVALID_PREV, "bad-prevblk");
}

/** Marks the entry failed for the next index write. */
void MarkFailed(node::BlockManager& blockman, CBlockIndex* pindex)
{
    pindex->nStatus |= BLOCK_FAILED_VALID;
    blockman.m_dirty_blockindex.insert(pindex);
}

} // namespace

// The callers here hold g_chain_lock. A new entry is added only after the last check, so a refused
// new header leaves no index entry. For a refused header ppindex is written only when the entry
// already existed.
bool AcceptBlockHeader(ChainstateManager& chainman, const CBlockHeader& block, BlockValidationState& state,
                       const CChainParameters& chainparams, CBlockIndex** ppindex, bool* known)
{
    if (known) *known = false;
    node::BlockManager& blockman = chainman.m_blockman;
    const uint256 hash = block.GetHash();
    CBlockIndex* pindex = blockman.LookupBlockIndex(hash);

    if (hash != chainparams.GetConsensus().hashGenesisBlock) {
        if (pindex != nullptr) {
            // Set before the failure test, so a known header counts as known even when it is
            // refused as a duplicate.
            if (known) *known = true;
            if (ppindex) *ppindex = pindex;
            if (pindex->nStatus & BLOCK_FAILED_MASK) {
                LogPrint(BCLog::VALIDATION, "%s: block %s is marked invalid\n", "AcceptBlockHeader", hash.ToString());
                if (chainman.IsAnchorOrphaned(pindex)) {
                    return state.Invalid(BlockValidationResult::BLOCK_TRY_LATER, "duplicate-anchor-orphaned");
                }
                return state.Invalid(BlockValidationResult::BLOCK_CACHED_INVALID, "duplicate");
            }
            return true;
        }

        if (!CheckBlockHeader(block, state, chainparams.GetConsensus())) {
            LogPrint(BCLog::VALIDATION, "%s: Consensus::CheckBlockHeader: %s, %s\n", "AcceptBlockHeader", hash.ToString(),
                     state.ToString());
            return false;
        }

        CBlockIndex* pindexPrev = blockman.LookupBlockIndex(block.hashPrevBlock);
        if (pindexPrev == nullptr) {
            LogPrint(BCLog::VALIDATION, "%s: %s prev block not found\n", "AcceptBlockHeader", hash.ToString());
            return state.Invalid(BlockValidationResult::BLOCK_MISSING_PREV, "prev-blk-not-found");
        }
        if (pindexPrev->nStatus & BLOCK_FAILED_MASK) {
            LogPrint(BCLog::VALIDATION, "%s: %s prev block invalid\n", "AcceptBlockHeader", hash.ToString());
            return RejectParent(chainman, pindexPrev, state);
        }
        if (!ContextualCheckBlockHeader(block, state, blockman, chainparams, pindexPrev, GetAdjustedTime())) {
            LogPrint(BCLog::VALIDATION, "%s: Consensus::ContextualCheckBlockHeader: %s, %s\n", "AcceptBlockHeader",
                     hash.ToString(), state.ToString());
            return false;
        }
        // A parent not yet connected may descend from a block that failed
        // connection; its failure then covers the whole branch.
        if (!pindexPrev->IsValid(BLOCK_VALID_SCRIPTS)) {
            for (CBlockIndex* failed : chainman.m_failed_blocks) {
                // The ancestor at the failed block's height is that block only if the parent
                // descends from it. With the parent at height 105 and a failed block at 102, the
                // walk below marks 105, 104 and 103. The next header on this parent is then
                // refused by the earlier nStatus test.
                if (pindexPrev->GetAncestor(failed->nHeight) != failed) continue;
                KORVANE_CRYPTO_ASSERT((failed->nStatus & BLOCK_FAILED_VALID) && "failedit->nStatus & BLOCK_FAILED_VALID");
                for (CBlockIndex* walk = pindexPrev; walk != failed; walk = walk->pprev) {
                    walk->nStatus |= BLOCK_FAILED_CHILD;
                    blockman.m_dirty_blockindex.insert(walk);
                }
                LogPrint(BCLog::VALIDATION, "%s: %s prev block invalid\n", "AcceptBlockHeader", hash.ToString());
                return RejectParent(chainman, pindexPrev, state);
            }
        }
        // Read by the parent-chain status: headers that still pass while no
        // block connects mean the parent chain is settling, not out of reach.
        // Only a header every check took counts, a branch that already
        // failed included.
        g_last_good_header_time.store(GetTimeSeconds(), std::memory_order_relaxed);
    }

    // The genesis block can arrive here with an entry already present, which is then reused.
    if (pindex == nullptr) pindex = blockman.AddToBlockIndex(block);
    if (ppindex) *ppindex = pindex;
    return true;
}

int64_t GetLastGoodHeaderTime() { return g_last_good_header_time.load(std::memory_order_relaxed); }

void ResetLastGoodHeaderTime() { g_last_good_header_time.store(0, std::memory_order_relaxed); }

// Headers must come parent first, because each needs its parent in the index. The first refusal
// ends the batch: earlier headers stay accepted and ppindex names the last of them. An empty list
// succeeds with all_known true and ppindex untouched.
bool ProcessNewBlockHeaders(ChainstateManager& chainman, const std::vector<CBlockHeader>& headers, BlockValidationState& state,
                            const CChainParameters& chainparams, const CBlockIndex** ppindex, bool* all_known)
{
    const CBlockIndex* last = nullptr;
    {
        ChainLock lock(g_chain_lock);
        if (all_known) *all_known = true;
        for (const CBlockHeader& header : headers) {
            CBlockIndex* pindex = nullptr;
            bool known = false;
            const bool accepted = AcceptBlockHeader(chainman, header, state, chainparams, &pindex, &known);
            if (all_known) *all_known = *all_known && known;
            if (!accepted) return false;
            last = pindex;
            if (ppindex) *ppindex = pindex;
        }
    }
    CChainState& active = chainman.GetActiveChainstate();
    // NotifyBestHeader stands first in the condition so that it runs for each accepted batch,
    // whatever the later operands say. It runs after the lock scope, as tip receivers expect no
    // chain-state lock to be held.
    if (NotifyBestHeader(active) && active.IsInitialBlockDownload() && last != nullptr) {
        const int64_t spacing = chainparams.GetConsensus().pow_target_spacing;
        // Estimates the blocks still to come from the age of the last header: with a spacing of 60
        // and a header 6000 seconds old, 100 are missing, so height 900 is shown as 90.00%. The
        // test on spacing avoids a division by zero.
        const int64_t behind = spacing > 0 ? (GetTimeSeconds() - int64_t(last->nTime)) / spacing : 0;
        const double denominator = double(last->nHeight) + double(behind);
        LogPrintf("Synchronizing blockheaders, height: %d (~%.2f%%)\n", last->nHeight,
                  denominator > 0 ? 100.0 * double(last->nHeight) / denominator : 100.0);
    }
    return true;
}

// True does not mean stored: a block whose data is present, or an unrequested one filtered out
// below, also returns true with fNewBlock false. An accepted header's entry stays in the index
// even when the body is refused.
bool AcceptBlock(CChainState& chainstate, const std::shared_ptr<const CBlock>& pblock, BlockValidationState& state,
                 CBlockIndex** ppindex, bool fRequested, const FlatFilePos* dbp, bool* fNewBlock)
{
    const CBlock& block = *pblock;
    if (fNewBlock) *fNewBlock = false;
    const CChainParameters& chainparams = chainstate.m_params;
    node::BlockManager& blockman = chainstate.m_blockman;

    CBlockIndex* pindex = nullptr;
    if (!AcceptBlockHeader(chainstate.m_chainman, block, state, chainparams, &pindex)) return false;
    if (ppindex) *ppindex = pindex;

    const CBlockIndex* tip = chainstate.m_chain.Tip();
    const bool have_data = (pindex->nStatus & BLOCK_HAVE_DATA) != 0;
    // Equal work is enough, so a rival of the tip at the same work is kept. With no tip every
    // block qualifies.
    const bool has_more_or_same_work = tip == nullptr || pindex->nChainWork >= tip->nChainWork;
    const bool too_far_ahead = pindex->nHeight > chainstate.m_chain.Height() + MAX_UNREQUESTED_BLOCK_LEAD;

    if (have_data) return true;
    // A requested block skips these filters; they keep unrequested blocks with little work or far
    // beyond the tip from taking disk space.
    if (!fRequested) {
        if (pindex->nTx != 0) return true; // pruned once, not asked for again
        if (!has_more_or_same_work) return true;
        if (too_far_ahead) return true;
        if (pindex->nChainWork < nMinimumChainWork) return true;
    }

    if (block.GetHash() != chainparams.GetConsensus().hashGenesisBlock) {
        if (!CheckBlock(block, state, chainparams.GetConsensus()) ||
            !ContextualCheckBlock(block, state, chainparams.GetConsensus(), pindex->pprev)) {
            // The failure bit condemns the hash and what builds on it, so the verdict must belong
            // to the block itself. A mutated body may hide a valid one under the same header, a
            // try-later verdict can change, and a system error is not invalid.
            if (state.IsInvalid() && state.GetResult() != BlockValidationResult::BLOCK_MUTATED &&
                state.GetResult() != BlockValidationResult::BLOCK_TRY_LATER) {
                MarkFailed(blockman, pindex);
            }
            return error("%s: %s", "AcceptBlock", state.ToString());
        }
    }

    // The stake rules read the registry, which describes the tip: only a
    // block on the tip can be judged now; others wait for connection.
    if (g_con_pos && tip != nullptr && pindex->pprev == tip && !CheckPosStakeRules(block, state, pindex->pprev, false)) {
        if (state.IsInvalid() && state.GetResult() != BlockValidationResult::BLOCK_TRY_LATER &&
            state.GetResult() != BlockValidationResult::BLOCK_MUTATED) {
            MarkFailed(blockman, pindex);
        }
        return error("%s: %s", "AcceptBlock", state.ToString());
    }

    // Announced before the block is saved or connected, so receivers are handed the block itself
    // rather than having to read it from disk.
    if (!chainstate.IsInitialBlockDownload() && tip != nullptr && pindex->pprev == tip) {
        MainSignalsInstance().NewPoWValidBlock(pindex, pblock);
    }

    if (g_con_pos && pindex->pprev != nullptr) NotePosBlockProof(chainstate, block, pindex);

    if (fNewBlock) *fNewBlock = true;
    try {
        const FlatFilePos pos = blockman.SaveBlockToDisk(block, pindex->nHeight, chainstate.m_chain, dbp);
        if (pos.IsNull()) {
            state.Error(tinyformat::format("%s: Failed to find position to write new block to disk", "AcceptBlock"));
            return false;
        }
        RecordBlockData(chainstate, block, pindex, pos);
    } catch (const std::runtime_error& e) {
        // A runtime_error while saving takes the whole node down the fatal-error path, while a
        // null position above only puts an error in state.
        return AbortNode(state, std::string("System error: ") + e.what());
    }

    // A separate state keeps the flush outcome from changing the verdict on this block.
    BlockValidationState flush_state;
    (void)chainstate.FlushStateToDisk(flush_state, FlushStateMode::NONE);
    return true;
}

namespace {

/** A candidate that is only checked (a block template, a proposal) and
 *  refused: the caller has the verdict in the state and reports it, so the
 *  line goes to the validation category rather than an "ERROR" of a block
 *  this node was given. Returns false. */
template <typename... Args>
bool RefuseCandidate(const char* fmt, const Args&... args)
{
    LogPrint(BCLog::VALIDATION, "%s\n", tinyformat::format(fmt, args...));
    return false;
}

} // namespace

bool TestBlockValidity(BlockValidationState& state, const CChainParameters& chainparams, CChainState& chainstate, const CBlock& block,
                       CBlockIndex* pindexPrev, bool fCheckPOW, bool fCheckMerkleRoot)
{
    // CoinsTip holds the coins as of the tip, so only a candidate built directly on the tip can be
    // connected to it.
    KORVANE_CRYPTO_ASSERT(pindexPrev && pindexPrev == chainstate.m_chain.Tip() && "pindexPrev && pindexPrev == chainstate.m_chain.Tip()");
    // ConnectBlock works on this layer over the tip's coins; it is dropped on return, so the chain
    // state keeps its coins.
    CCoinsViewCache view(&chainstate.CoinsTip());
    const uint256 block_hash = block.GetHash();
    // A stand-alone entry that is not added to the block index. It points at block_hash, which is
    // declared first and so outlives it.
    CBlockIndex entry(block);
    entry.pprev = pindexPrev;
    entry.nHeight = pindexPrev->nHeight + 1;
    entry.phashBlock = &block_hash;

    if (!ContextualCheckBlockHeader(block, state, chainstate.m_blockman, chainparams, pindexPrev, GetAdjustedTime())) {
        return RefuseCandidate("%s: Consensus::ContextualCheckBlockHeader: %s", "TestBlockValidity", state.ToString());
    }
    if (!CheckBlock(block, state, chainparams.GetConsensus(), fCheckPOW, fCheckMerkleRoot)) {
        return RefuseCandidate("%s: Consensus::CheckBlock: %s", "TestBlockValidity", state.ToString());
    }
    if (!ContextualCheckBlock(block, state, chainparams.GetConsensus(), pindexPrev)) {
        return RefuseCandidate("%s: Consensus::ContextualCheckBlock: %s", "TestBlockValidity", state.ToString());
    }
    if (!chainstate.ConnectBlock(block, state, &entry, view, nullptr, true, true)) return false;
    KORVANE_CRYPTO_ASSERT(state.IsValid() && "state.IsValid()");
    return true;
}

// True means acceptance and activation ran without error, not that this block joined the active
// chain.
bool ChainstateManager::ProcessNewBlock(const CChainParameters& chainparams, const std::shared_ptr<const CBlock>& block,
                                        bool force_processing, bool* new_block)
{
    if (new_block) *new_block = false;
    {
        ChainLock lock(g_chain_lock);
        BlockValidationState state;
        // Runs before AcceptBlock so that a block refused here gets no index entry and no failure
        // bit.
        bool ok = CheckBlock(*block, state, chainparams.GetConsensus());
        if (ok) ok = AcceptBlock(GetActiveChainstate(), block, state, nullptr, force_processing, nullptr, new_block);
        if (!ok) {
            MainSignalsInstance().BlockChecked(*block, state);
            return error("%s: AcceptBlock FAILED (%s)", "ProcessNewBlock", state.ToString());
        }
    }

    CChainState& active = GetActiveChainstate();
    (void)NotifyBestHeader(active);
    // A fresh state, so activation does not start from the acceptance verdict above.
    BlockValidationState state;
    if (!active.ActivateBestChain(state, block)) return error("%s: ActivateBestChain failed (%s)", "ProcessNewBlock", state.ToString());
    return true;
}
