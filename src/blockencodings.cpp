/*
 * Turns a compact block into a full one in two steps that share txn_available. InitData places the
 * prefilled transactions, gives each short id one of the slots left over, and indexes those slots
 * in a ShortIdTable that lives for that call; candidates from the pool and the extra ring are then
 * looked up in it. FillBlock merges the caller's transactions into the slots still empty and hands
 * the result to CheckBlock. HasTransactionAt and FillBlock refuse to work while header is null.
 */
#include <blockencodings.h>

#include <chainparams.h>
#include <consensus/validation.h>
#include <logging.h>
#include <txmempool.h>
#include <util/check.h>
#include <validation_checks.h>

#include <bit>

namespace {

/** Short id -> block position: a chained table in flat arrays, bucketed by
 *  the id's value modulo a power of two at least twice the number of ids,
 *  so a miss usually finds an empty bucket. */
class ShortIdTable
{
    struct Node {
        uint64_t id;
        uint32_t pos;
        int32_t next;
    };
    uint64_t m_mask;
    std::vector<int32_t> m_heads;
    std::vector<uint8_t> m_bucket_sizes;
    std::vector<Node> m_nodes;

public:
    // For n = 5 the table gets bit_ceil(10) = 16 buckets and mask 15; for n = 0 it gets one empty
    // bucket, so Find still has a head to read. m_mask must stay declared before the vectors,
    // whose sizes are computed from it.
    explicit ShortIdTable(size_t n)
        : m_mask(std::bit_ceil(std::max<uint64_t>(2 * n, 1)) - 1), m_heads(m_mask + 1, -1), m_bucket_sizes(m_mask + 1, 0)
    {
        m_nodes.reserve(n);
    }

    /** Maps id to pos (a later equal id overwrites); false once the id's
     *  bucket holds more than the bucket limit. */
    bool Insert(uint64_t id, uint32_t pos)
    {
        const uint64_t bucket = id & m_mask;
        for (int32_t k = m_heads[bucket]; k >= 0; k = m_nodes[k].next) {
            if (m_nodes[k].id == id) {
                // No node is added for a repeated id, so size() falls short of the number of
                // inserts, which is how InitData notices equal short ids.
                m_nodes[k].pos = pos;
                return true;
            }
        }
        m_nodes.push_back({id, pos, m_heads[bucket]});
        m_heads[bucket] = int32_t(m_nodes.size() - 1);
        // The 13th distinct id in a bucket is stored but reported as false. InitData stops there,
        // so the 8-bit counter cannot wrap.
        return ++m_bucket_sizes[bucket] <= MAX_SHORT_ID_BUCKET_ENTRIES;
    }

    const uint32_t* Find(uint64_t id) const
    {
        for (int32_t k = m_heads[id & m_mask]; k >= 0; k = m_nodes[k].next) {
            if (m_nodes[k].id == id) return &m_nodes[k].pos;
        }
        return nullptr;
    }

    size_t size() const { return m_nodes.size(); }
};

} // namespace

ReconstructResult PartiallyDownloadedBlock::InitData(const CBlockHeaderAndShortTxIDs& cmpctblock, const ExtraTransactions& extra_txn)
{
    if (cmpctblock.header.IsNull()) return RECONSTRUCT_INVALID;
    if (cmpctblock.shorttxids.empty() && cmpctblock.prefilledtxn.empty()) return RECONSTRUCT_INVALID;
    if (cmpctblock.BlockTxCount() > MAX_COMPACT_BLOCK_TXS) return RECONSTRUCT_INVALID;
    // There is no retry on the same object: once header is set below, even a failed call makes the
    // next one stop here.
    CHECK_NONFATAL(header.IsNull() && txn_available.empty());

    header = cmpctblock.header;
    txn_available.resize(cmpctblock.BlockTxCount());
    const size_t n_short = cmpctblock.shorttxids.size();

    int32_t last_position = -1;
    for (size_t i = 0; i < cmpctblock.prefilledtxn.size(); ++i) {
        const PrefilledTransaction& prefilled = cmpctblock.prefilledtxn[i];
        if (!prefilled.tx || prefilled.tx->IsNull()) return RECONSTRUCT_INVALID;
        // An index counts the slots skipped since the previous prefilled transaction: 0, 0, 2 give
        // positions 0, 1, 4. The added 1 keeps positions strictly rising, so no slot is filled
        // twice.
        last_position += int32_t(prefilled.index) + 1;
        if (last_position > 0xffff) return RECONSTRUCT_INVALID;
        // Beyond n_short + i the short ids could no longer fill the slots
        // below this one.
        if (size_t(last_position) > n_short + i) return RECONSTRUCT_INVALID;
        txn_available[last_position] = prefilled.tx;
    }
    n_prefilled = cmpctblock.prefilledtxn.size();

    // Short id j names the j-th empty slot.
    ShortIdTable table(n_short);
    // Counts the filled slots passed so far: with slots 0 and 3 prefilled, short ids 0, 1, 2 get
    // positions 1, 2, 4.
    size_t offset = 0;
    for (size_t j = 0; j < n_short; ++j) {
        while (txn_available[j + offset]) ++offset;
        if (!table.Insert(cmpctblock.shorttxids[j], uint32_t(j + offset))) return RECONSTRUCT_FAILED;
    }
    if (table.size() != n_short) return RECONSTRUCT_FAILED;

    // Stays set after a slot is emptied for ambiguity, so a third candidate cannot fill it again.
    std::vector<bool> seen(txn_available.size(), false);
    if (source_pool != nullptr && n_short != 0) {
        std::lock_guard lock(source_pool->m_pool_lock);
        for (const auto& [wtxid, entry] : source_pool->GetWitnessHashList()) {
            const uint32_t* pos = table.Find(cmpctblock.ComputeShortId(wtxid));
            if (pos == nullptr) continue;
            if (!seen[*pos]) {
                txn_available[*pos] = entry->GetSharedTx();
                seen[*pos] = true;
                // Leaving early skips the rest of the pool, so a second candidate further on goes
                // unnoticed; a wrong transaction is then left to the block check in FillBlock.
                if (++n_from_mempool == n_short) break;
            } else if (txn_available[*pos]) {
                // Two candidates: request the transaction instead.
                txn_available[*pos].reset();
                --n_from_mempool;
            }
        }
    }

    for (const auto& [wtxid, tx] : extra_txn) {
        if (n_from_mempool == n_short) break;
        if (!tx) continue;
        const uint32_t* pos = table.Find(cmpctblock.ComputeShortId(wtxid));
        if (pos == nullptr) continue;
        // The ring may hold a transaction the pool already supplied; equal full hashes mean the
        // same transaction and leave the slot filled.
        if (!seen[*pos]) {
            txn_available[*pos] = tx;
            seen[*pos] = true;
            ++n_from_mempool;
            ++n_from_extra;
        } else if (txn_available[*pos] && txn_available[*pos]->GetFullHash() != tx->GetFullHash()) {
            txn_available[*pos].reset();
            --n_from_mempool;
            // The emptied transaction may have come from the pool, so this can undercount; the
            // test keeps the unsigned count from wrapping below zero.
            if (n_from_extra > 0) --n_from_extra;
        }
    }

    LogPrint(BCLog::CMPCTBLOCK, "Initialized PartiallyDownloadedBlock for block %s using a cmpctblock of size %lu\n",
             cmpctblock.header.GetHash().ToString(), GetSerializeSize(cmpctblock, NET_PROTOCOL_VERSION));
    return RECONSTRUCT_OK;
}

bool PartiallyDownloadedBlock::HasTransactionAt(size_t index) const
{
    CHECK_NONFATAL(!header.IsNull());
    CHECK_NONFATAL(index < txn_available.size());
    return txn_available[index] != nullptr;
}

std::vector<SharedTransaction> PartiallyDownloadedBlock::CollectAvailableTransactions() const
{
    std::vector<SharedTransaction> out;
    for (const SharedTransaction& tx : txn_available) {
        if (tx) out.push_back(tx);
    }
    return out;
}

ReconstructResult PartiallyDownloadedBlock::FillBlock(CBlock& block, const std::vector<SharedTransaction>& vtx_missing, bool check_proof)
{
    CHECK_NONFATAL(!header.IsNull());
    const uint256 hash = header.GetHash();
    block = CBlock(header);
    block.vtx.resize(txn_available.size());

    size_t used = 0;
    for (size_t i = 0; i < txn_available.size(); ++i) {
        if (!txn_available[i]) {
            if (used >= vtx_missing.size() || !vtx_missing[used]) return RECONSTRUCT_INVALID;
            block.vtx[i] = vtx_missing[used++];
        } else {
            block.vtx[i] = std::move(txn_available[i]);
        }
    }
    header.SetNull();
    txn_available.clear();
    if (used != vtx_missing.size()) return RECONSTRUCT_INVALID;

    BlockValidationState state;
    if (!CheckBlock(block, state, Params().GetConsensus(), check_proof, true)) {
        // A mutated list can stem from a short id that matched the wrong local transaction, so it
        // leads to a full fetch and not to blaming the peer.
        return state.GetResult() == BlockValidationResult::BLOCK_MUTATED ? RECONSTRUCT_FAILED : RECONSTRUCT_CHECK_FAILED;
    }

    LogPrint(BCLog::CMPCTBLOCK,
             "Successfully reconstructed block %s with %lu txn prefilled, %lu txn from mempool (incl at least %lu from extra pool) and %lu txn requested\n",
             hash.ToString(), n_prefilled, n_from_mempool, n_from_extra, vtx_missing.size());
    if (!vtx_missing.empty() && vtx_missing.size() <= 4) {
        for (const SharedTransaction& tx : vtx_missing) {
            LogPrint(BCLog::CMPCTBLOCK, "Reconstructed block %s required tx %s\n", hash.ToString(), tx->GetHash().ToString());
        }
    }
    return RECONSTRUCT_OK;
}
