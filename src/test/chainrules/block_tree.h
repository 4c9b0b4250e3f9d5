// Test helper: an in-memory block tree of real CBlockIndex entries, linked
// and skip-built as chain storage links them, with a guard for the chain
// mode flag that the work of a block depends on.
#ifndef KORVANE_TEST_CHAINRULES_BLOCK_TREE_H
#define KORVANE_TEST_CHAINRULES_BLOCK_TREE_H

#include <chain.h>
#include <primitives/chainmode.h>

#include <algorithm>
#include <cstdint>
#include <deque>

/** Owns entries and their hashes; entries never move. */
class BlockTree
{
    std::deque<CBlockIndex> m_entries;
    std::deque<uint256> m_hashes;

public:
    struct Fields {
        uint32_t time{0};
        uint32_t bits{0x207fffff};
        int32_t version{0x20000000};
    };

    /** A new entry on top of prev (null: a genesis entry). */
    CBlockIndex* Add(CBlockIndex* prev, const Fields& fields)
    {
        CBlockIndex& entry = m_entries.emplace_back();
        uint256& hash = m_hashes.emplace_back();
        const uint64_t id = m_hashes.size();
        for (int i = 0; i < 8; ++i) hash.data()[i] = static_cast<unsigned char>(id >> (8 * i));
        hash.data()[31] = 0x5a;
        entry.phashBlock = &hash;
        entry.pprev = prev;
        entry.nHeight = prev ? prev->nHeight + 1 : 0;
        entry.nTime = fields.time;
        entry.nBits = fields.bits;
        entry.nVersion = fields.version;
        entry.nTimeMax = prev ? std::max(prev->nTimeMax, fields.time) : fields.time;
        entry.proof = CProof();
        entry.m_dynafed_params = DynamicFederationParams();
        entry.m_signblock_witness = CWitnessStack();
        entry.nChainWork = (prev ? prev->nChainWork : arith_uint256()) + GetBlockProof(entry);
        entry.BuildSkip();
        return &entry;
    }

    /** count entries on top of prev; times advance by spacing from the
     *  parent's time (or from start_time for a genesis). Returns the last. */
    CBlockIndex* Extend(CBlockIndex* prev, int count, uint32_t spacing = 600, uint32_t start_time = 1'600'000'000, uint32_t bits = 0x207fffff,
                        int32_t version = 0x20000000)
    {
        for (int i = 0; i < count; ++i) {
            const uint32_t time = prev ? prev->nTime + spacing : start_time;
            prev = Add(prev, {time, bits, version});
        }
        return prev;
    }
};

/** Sets g_signed_blocks for the scope of a test and restores it after. */
struct SignedBlocksGuard {
    bool saved = g_signed_blocks;
    explicit SignedBlocksGuard(bool signed_blocks) { g_signed_blocks = signed_blocks; }
    ~SignedBlocksGuard() { g_signed_blocks = saved; }
};

#endif // KORVANE_TEST_CHAINRULES_BLOCK_TREE_H
