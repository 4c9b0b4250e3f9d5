// The sortition seed of the block after an index entry: HashSeedAndHeight
// of the parent-chain anchor hash that the entry's block names and the
// entry's height + 1; 32 zero bytes without an entry. It is the VRF input of
// the next block's leader and committee and the seed of its schedule and
// seats. Header-only: the block index belongs to the layer above this one
// and only its plain fields are read here.
#ifndef KORVANE_POS_NEXT_HEIGHT_SEED_H
#define KORVANE_POS_NEXT_HEIGHT_SEED_H

#include <chain.h>
#include <pos/params.h>
#include <uint256.h>

inline uint256 NextHeightSeed(const CBlockIndex* index)
{
    if (index == nullptr) return uint256();
    return HashSeedAndHeight(index->m_anchor_hash, static_cast<uint32_t>(index->nHeight + 1));
}

#endif // KORVANE_POS_NEXT_HEIGHT_SEED_H
