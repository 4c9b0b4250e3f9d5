/*
 * Decides whether a transaction may enter a block by its lock time and by the relative locks in
 * its inputs' sequence numbers, and counts signature operations in its scripts. Relative locks are
 * first reduced to one height and one time, the last values at which the transaction is still
 * locked, and then compared with the block.
 */
#include <consensus/tx_verify.h>

#include <chain.h>
#include <crypto/check.h>
#include <primitives/transaction.h>

#include <algorithm>

bool IsFinalTx(const CTransaction& tx, int block_height, int64_t block_time)
{
    if (tx.nLockTime == 0) return true;
    // The comparison is strict: a lock time of 100 still holds at height 100 and has passed at
    // height 101.
    const int64_t bound = tx.nLockTime < LOCKTIME_THRESHOLD ? int64_t(block_height) : block_time;
    if (int64_t(tx.nLockTime) < bound) return true;
    // A lock that has not passed is ignored when all inputs carry the final sequence number.
    for (const CTxIn& in : tx.vin) {
        if (in.nSequence != CTxIn::SEQUENCE_FINAL) return false;
    }
    return true;
}

std::pair<int, int64_t> CalculateSequenceLocks(const CTransaction& tx, int flags, std::vector<int>& prev_heights,
                                               const CBlockIndex& block)
{
    KORVANE_CRYPTO_ASSERT(prev_heights.size() == tx.vin.size() && "prevHeights.size() == tx.vin.size()");
    int min_height = -1;
    int64_t min_time = -1;
    // The cast makes a negative version count as a large one, so it enforces the locks too.
    const bool enforce = uint32_t(tx.nVersion) >= 2 && (flags & LOCKTIME_VERIFY_SEQUENCE);
    if (!enforce) return {min_height, min_time};

    for (size_t i = 0; i < tx.vin.size(); ++i) {
        const CTxIn& in = tx.vin[i];
        if (in.m_is_pegin) continue;
        if (in.nSequence & SEQUENCE_LOCKTIME_DISABLE_FLAG) {
            prev_heights[i] = 0;
            continue;
        }
        const int coin_height = prev_heights[i];
        const int64_t value = int64_t(in.nSequence & SEQUENCE_LOCKTIME_MASK);
        if (in.nSequence & SEQUENCE_LOCKTIME_TYPE_FLAG) {
            const CBlockIndex* ancestor = block.GetAncestor(std::max(coin_height - 1, 0));
            // A coin cannot come from above the block that spends it.
            KORVANE_CRYPTO_ASSERT(ancestor != nullptr && "ancestor != nullptr");
            const int64_t coin_time = ancestor->GetMedianTimePast();
            // With a coin time of 1000 and value 2 this gives 1000 + 1024 - 1 = 2023, so a median
            // time of 2024 unlocks.
            min_time = std::max(min_time, coin_time + (value << SEQUENCE_LOCKTIME_GRANULARITY) - 1);
        } else {
            // Widened so that a height near the top of the type cannot wrap.
            const int64_t h = int64_t(coin_height) + value - 1;
            // A coin at height 100 with value 10 gives 109, so block 110 is the first allowed.
            min_height = std::max<int64_t>(min_height, std::min<int64_t>(h, INT32_MAX));
        }
    }
    return {min_height, min_time};
}

bool EvaluateSequenceLocks(const CBlockIndex& block, std::pair<int, int64_t> lock_pair)
{
    KORVANE_CRYPTO_ASSERT(block.pprev != nullptr && "block.pprev");
    const int64_t block_time = block.pprev->GetMedianTimePast();
    return !(lock_pair.first >= block.nHeight || lock_pair.second >= block_time);
}

bool SequenceLocks(const CTransaction& tx, int flags, std::vector<int>& prev_heights, const CBlockIndex& block)
{
    return EvaluateSequenceLocks(block, CalculateSequenceLocks(tx, flags, prev_heights, block));
}

unsigned int GetLegacySigOpCount(const CTransaction& tx)
{
    unsigned int n = 0;
    for (const CTxIn& in : tx.vin) n += in.scriptSig.GetSigOpCount(false);
    for (const CTxOut& out : tx.vout) n += out.scriptPubKey.GetSigOpCount(false);
    return n;
}
