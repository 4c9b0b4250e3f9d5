/*
 * Walks, compares and orders the entries of a block tree, and maintains the active chain as a
 * vector indexed by height. BuildSkip finds its target through the parent's GetAncestor, so
 * entries need their skip pointers built parents first; LastCommonAncestor, FindFork and
 * GetLocator then use GetAncestor for their long jumps. trim drops three header fields and untrim
 * brings them back through a BlockIndexStore; in between, GetBlockHeader and the accessors of
 * those fields stop the program. Chain work is read here from nChainWork, both to turn differences
 * into time and to rank tips.
 */
#include <chain.h>

#include <consensus/params.h>
#include <tinyformat.h>
#include <util/time.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <limits>

void ChainInvariantFailed(const char* condition, const char* file, int line, const char* func)
{
    std::fprintf(stderr, "%s:%d: %s: Internal error: %s\n", file, line, func, condition);
    std::fflush(stderr);
    std::abort();
}

namespace {

/** n with its lowest set bit cleared. */
int InvertLowestOne(int n) { return n & (n - 1); }

} // namespace

// Clears low bits of the height. Height 14 (binary 1110) gives 12; height 13 starts from 12,
// clears to 8 and then 0, and adds one to give 1.
int GetSkipHeight(int height)
{
    if (height < 2) return 0;
    // Odd heights jump further back than their even neighbours; the mix keeps
    // every walk to O(log n) steps while still reaching any target height.
    return (height & 1) ? InvertLowestOne(InvertLowestOne(height - 1)) + 1 : InvertLowestOne(height);
}

// Takes only header fields: hash pointer, parent, height and chain work keep their defaults until
// set separately.
CBlockIndex::CBlockIndex(const CBlockHeader& block)
    : nVersion(block.nVersion), hashMerkleRoot(block.hashMerkleRoot), nTime(block.nTime), nBits(block.nBits), nNonce(block.nNonce),
      m_anchor_height(block.nAnchorHeight), m_anchor_hash(block.hashAnchorBlock), proof(block.proof),
      m_dynafed_params(block.m_dynafed_params), m_signblock_witness(block.m_signblock_witness)
{
}

CBlockHeader CBlockIndex::GetBlockHeader() const
{
    KORVANE_CHAIN_CHECK(!m_trimmed);
    CBlockHeader block;
    block.nVersion = nVersion;
    // The entry stores no previous hash, so it is read through the parent; without a parent the
    // header keeps its default value.
    if (pprev) block.hashPrevBlock = pprev->GetBlockHash();
    block.hashMerkleRoot = hashMerkleRoot;
    block.nTime = nTime;
    if (g_con_blockheightinheader) block.nHeight = uint32_t(nHeight);
    if (g_con_rudezu_anchor) {
        block.nAnchorHeight = m_anchor_height;
        block.hashAnchorBlock = m_anchor_hash;
    }
    block.nBits = nBits;
    block.nNonce = nNonce;
    if (proof) block.proof = *proof;
    if (m_dynafed_params) block.m_dynafed_params = *m_dynafed_params;
    if (m_signblock_witness) block.m_signblock_witness = *m_signblock_witness;
    return block;
}

std::string CBlockIndex::ToString() const
{
    return tinyformat::format("CBlockIndex(pprev=%p, nHeight=%d, merkle=%s, hashBlock=%s)", static_cast<const void*>(pprev), nHeight,
                              hashMerkleRoot.ToString(), phashBlock ? GetBlockHash().ToString() : std::string("null"));
}

bool CBlockIndex::trim()
{
    KORVANE_CHAIN_CHECK(!m_trimmed);
    // Without a stored record the dropped fields could not be read back, so such an entry stays
    // whole.
    if (!m_stored) return false;
    m_trimmed = true;
    // Must run before the resets below, which destroy the pair it inspects.
    m_trimmed_dynafed_block = m_dynafed_params.has_value() && !m_dynafed_params->IsNull();
    proof.reset();
    m_dynafed_params.reset();
    m_signblock_witness.reset();
    return true;
}

// The result may point into scratch, so scratch must outlive its use.
const CBlockIndex* CBlockIndex::untrim_to(BlockIndexStore& store, CBlockIndex& scratch) const
{
    if (!m_trimmed) return this;
    return store.RegenerateFullIndex(*this, scratch);
}

void CBlockIndex::untrim(BlockIndexStore& store)
{
    if (!m_trimmed) return;
    CBlockIndex scratch;
    const CBlockIndex* pindexfull = untrim_to(store, scratch);
    // The store hands back the entry itself only when it is untrimmed; here that would mean
    // copying the emptied fields onto themselves.
    KORVANE_CHAIN_CHECK(pindexfull != this);
    m_trimmed = false;
    m_stored = true;
    // These assignments copy deeply, so nothing refers to the local scratch after return.
    proof = pindexfull->proof;
    m_dynafed_params = pindexfull->m_dynafed_params;
    m_signblock_witness = pindexfull->m_signblock_witness;
    store.MarkBlockIndexDirty(*this);
}

void EnsureUntrimmed(BlockIndexStore& store, CBlockIndex* pindex)
{
    KORVANE_CHAIN_CHECK(pindex != nullptr);
    if (pindex->m_trimmed) pindex->untrim(store);
}

int HeaderTrimHeight(int best_height, int must_keep)
{
    if (must_keep < 0 || best_height <= must_keep) return 0;
    return best_height - must_keep;
}

int MustKeepFullHeaders(const Consensus::Params& params)
{
    // The unset epoch length is the all-ones value.
    const int64_t epoch = params.dynamic_epoch_length == std::numeric_limits<uint32_t>::max() ? 20160 : int64_t(params.dynamic_epoch_length);
    // A negative epoch count is treated as zero, which keeps no full headers.
    const int64_t epochs = std::max<int64_t>(params.total_valid_epochs, 0);
    // Both factors are below 2^32 and 2^63: compare before multiplying.
    if (epoch != 0 && epochs > int64_t(std::numeric_limits<int>::max()) / epoch) return std::numeric_limits<int>::max();
    return int(epoch * epochs);
}

const CProof& CBlockIndex::get_proof() const
{
    KORVANE_CHAIN_CHECK(!m_trimmed);
    KORVANE_CHAIN_CHECK(proof.has_value());
    return *proof;
}

const DynamicFederationParams& CBlockIndex::dynafed_params() const
{
    KORVANE_CHAIN_CHECK(!m_trimmed);
    KORVANE_CHAIN_CHECK(m_dynafed_params.has_value());
    return *m_dynafed_params;
}

const CWitnessStack& CBlockIndex::signblock_witness() const
{
    KORVANE_CHAIN_CHECK(!m_trimmed);
    KORVANE_CHAIN_CHECK(m_signblock_witness.has_value());
    return *m_signblock_witness;
}

// Near the genesis block fewer than eleven times are collected. Eleven give index 5, the true
// middle; an even count gives the upper of the two middle values, so two entries yield the later
// time.
int64_t CBlockIndex::GetMedianTimePast() const
{
    constexpr int kSpan = 11;
    int64_t times[kSpan];
    int count = 0;
    for (const CBlockIndex* p = this; p != nullptr && count < kSpan; p = p->pprev) times[count++] = p->GetBlockTime();
    std::sort(times, times + count);
    return times[count / 2];
}

// nHeight and pprev must be set first. The skip height lies below nHeight, so the search can start
// at the parent.
void CBlockIndex::BuildSkip()
{
    if (pprev) pskip = pprev->GetAncestor(GetSkipHeight(nHeight));
}

const CBlockIndex* CBlockIndex::GetAncestor(int height) const
{
    if (height > nHeight || height < 0) return nullptr;
    const CBlockIndex* pindexWalk = this;
    int walk = nHeight;
    // From 14 to target 1, the skip to 12 is passed over because the parent at 13 skips straight
    // to 1, so the walk is 14, 13, 1. From 13 to target 8, the skip to 1 overshoots, so it steps
    // to 12 and jumps to 8.
    while (walk > height) {
        const int skip = GetSkipHeight(walk);
        const int skip_prev = GetSkipHeight(walk - 1);
        // Take the skip pointer unless it overshoots, or unless the parent's
        // skip pointer lands closer to the target without overshooting.
        if (pindexWalk->pskip != nullptr &&
            (skip == height || (skip > height && !(skip_prev < skip - 2 && skip_prev >= height)))) {
            pindexWalk = pindexWalk->pskip;
            walk = skip;
        } else {
            KORVANE_CHAIN_CHECK(pindexWalk->pprev);
            pindexWalk = pindexWalk->pprev;
            walk--;
        }
    }
    return pindexWalk;
}

CBlockIndex* CBlockIndex::GetAncestor(int height)
{
    return const_cast<CBlockIndex*>(static_cast<const CBlockIndex*>(this)->GetAncestor(height));
}

// The rewritten quotient can be checked in 8 bits: for target 63, 256 / 64 is 4, and ~63 = 192
// gives 192 / 64 + 1 = 4.
arith_uint256 GetBlockProof(const CBlockIndex& block)
{
    if (g_signed_blocks) return 1;
    bool negative = false;
    bool overflow = false;
    arith_uint256 target;
    target.SetCompact(block.nBits, &negative, &overflow);
    if (negative || overflow || target == 0) return 0;
    // 2^256 / (target + 1) does not fit 256 bits; as 2^256 − target − 1 is
    // ~target, (~target / (target + 1)) + 1 is the same quotient.
    return (~target / (target + 1)) + 1;
}

int64_t GetBlockProofEquivalentTime(const CBlockIndex& to, const CBlockIndex& from, const CBlockIndex& tip,
                                    const Consensus::Params& params)
{
    arith_uint256 r;
    int sign = 1;
    // The work values are unsigned, so the smaller is subtracted from the larger and the direction
    // is kept in sign.
    if (to.nChainWork > from.nChainWork) {
        r = to.nChainWork - from.nChainWork;
    } else {
        r = from.nChainWork - to.nChainWork;
        sign = -1;
    }
    const arith_uint256 tip_proof = GetBlockProof(tip);
    // A tip without work (an invalid compact target) gives no time scale;
    // dividing by it would fail, so no time is claimed.
    if (tip_proof == 0) return 0;
    const uint64_t spacing = params.pow_target_spacing > 0 ? uint64_t(params.pow_target_spacing) : 0;
    // Multiplying before dividing keeps fractions of a block: a difference of 1.5 tip proofs at a
    // spacing of 600 gives 900 seconds, not 600.
    r = r * arith_uint256(spacing) / tip_proof;
    if (r.bits() > 63) return sign * std::numeric_limits<int64_t>::max();
    return sign * int64_t(r.GetLow64());
}

const CBlockIndex* LastCommonAncestor(const CBlockIndex* pa, const CBlockIndex* pb)
{
    if (pa == nullptr || pb == nullptr) return nullptr;
    // Both sides must start at equal height, or the lockstep walk below could step past the shared
    // entry.
    if (pa->nHeight > pb->nHeight) {
        pa = pa->GetAncestor(pb->nHeight);
    } else if (pb->nHeight > pa->nHeight) {
        pb = pb->GetAncestor(pa->nHeight);
    }
    while (pa != pb && pa && pb) {
        pa = pa->pprev;
        pb = pb->pprev;
    }
    KORVANE_CHAIN_CHECK(pa == pb);
    return pa;
}

void CChain::SetTip(CBlockIndex* pindex)
{
    if (pindex == nullptr) {
        vChain.clear();
        return;
    }
    vChain.resize(size_t(pindex->nHeight) + 1);
    // A slot that already holds the entry ends the walk, since everything below it is then in
    // place too. Moving to a tip at 105 that forks at 100 rewrites 105 down to 101.
    while (pindex != nullptr && vChain[pindex->nHeight] != pindex) {
        vChain[pindex->nHeight] = pindex;
        pindex = pindex->pprev;
    }
}

CBlockLocator CChain::GetLocator(const CBlockIndex* pindex) const
{
    std::vector<uint256> have;
    have.reserve(32);
    if (pindex == nullptr) pindex = Tip();
    int64_t step = 1;
    while (pindex != nullptr) {
        have.push_back(pindex->GetBlockHash());
        if (pindex->nHeight == 0) break;
        // Clamping at 0 makes the last jump land on the genesis block instead of below it.
        const int height = int(std::max<int64_t>(pindex->nHeight - step, 0));
        // On the active chain the vector gives each height at once; off it,
        // the entry's own ancestors are the chain being described.
        pindex = Contains(pindex) ? (*this)[height] : pindex->GetAncestor(height);
        // The step doubles after the next height is chosen, so the first doubled gap follows the
        // twelfth hash. From height 100 the list is 100 down to 89, then 87, 83, 75, 59, 27, 0.
        if (have.size() > 10) step *= 2;
    }
    return CBlockLocator(std::move(have));
}

const CBlockIndex* CChain::FindFork(const CBlockIndex* pindex) const
{
    if (pindex == nullptr) return nullptr;
    // Entries above the tip cannot be on the chain, so they are skipped in one jump. For an empty
    // chain Height() is -1, GetAncestor returns null and so does this method.
    if (pindex->nHeight > Height()) pindex = pindex->GetAncestor(Height());
    while (pindex != nullptr && !Contains(pindex)) pindex = pindex->pprev;
    return pindex;
}

CBlockIndex* CChain::FindEarliestAtLeast(int64_t time, int height) const
{
    // nTimeMax and nHeight never decrease along the chain, so the entries
    // failing the test form a prefix.
    auto it = std::lower_bound(vChain.begin(), vChain.end(), nullptr, [time, height](const CBlockIndex* entry, std::nullptr_t) {
        return entry->GetBlockTimeMax() < time || entry->nHeight < height;
    });
    return it == vChain.end() ? nullptr : *it;
}

std::string CBlockFileInfo::ToString() const
{
    return tinyformat::format("CBlockFileInfo(blocks=%u, size=%u, heights=%u...%u, time=%s...%s)", nBlocks, nSize, nHeightFirst,
                              nHeightLast, FormatISO8601Date(int64_t(nTimeFirst)), FormatISO8601Date(int64_t(nTimeLast)));
}

// Returns true when pa is worse, with each later test only breaking ties of the earlier ones.
// While an entry sits in a container sorted by this order, the fields compared here must not
// change.
bool CandidateWorkOrder::operator()(const CBlockIndex* pa, const CBlockIndex* pb) const
{
    if (pa->nChainWork > pb->nChainWork) return false;
    if (pa->nChainWork < pb->nChainWork) return true;
    if (g_con_pos) {
        if (pa->m_pos_certified != pb->m_pos_certified) return pb->m_pos_certified;
        if (pa->m_vrf_priority != pb->m_vrf_priority) return pa->m_vrf_priority > pb->m_vrf_priority;
        // Both hash pointers must be set, as they are dereferenced without a check.
        const int cmp = std::memcmp(pa->phashBlock->begin(), pb->phashBlock->begin(), 32);
        if (cmp != 0) return cmp > 0;
    }
    if (pa->nSequenceId < pb->nSequenceId) return false;
    if (pa->nSequenceId > pb->nSequenceId) return true;
    // std::less gives a total order even for pointers to unrelated objects, which the built-in
    // operator does not promise. Comparing an entry with itself gives false, as a strict ordering
    // requires.
    return std::less<const CBlockIndex*>()(pb, pa);
}
