// The wallet's stored best block (the "bestblock_nomerkle" locator) as a
// bound on the blocks its records name: the height a locator stands at when
// the node no longer knows its first blocks, counted from the first block of
// it that the node knows. A locator lists its block, the ten below it, and
// then blocks ever further apart (2, 4, 8 ... below), down to the genesis
// block; a block's distance from the first is therefore known by its place.
#ifndef KORVANE_WALLET_BEST_BLOCK_H
#define KORVANE_WALLET_BEST_BLOCK_H

#include <interfaces/chain.h>
#include <primitives/block_locator.h>

#include <optional>

namespace wallet {

/** The height of the block locator's first entry names: the height of its
 *  first entry the chain knows plus that entry's distance from the first
 *  (an upper bound when that entry is the genesis block, which a locator
 *  of a low block reaches early). None for an empty locator or one of
 *  which the chain knows no block. */
std::optional<int> LocatorHeight(interfaces::Chain& chain, const CBlockLocator& locator);

} // namespace wallet

#endif // KORVANE_WALLET_BEST_BLOCK_H
