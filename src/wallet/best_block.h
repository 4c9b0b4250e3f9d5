// The wallet's stored best block (the "bestblock_nomerkle" locator) and the
// bound it gives on the blocks of records the node no longer knows.
//
// A locator lists its block, the ten below it, and then blocks ever further
// apart (2, 4, 8 ... below), down to the genesis block: its length follows
// from its height, and a block's distance from the first by its place. So
// the first entry the node knows gives the height exactly; the genesis block
// alone gives the range the length allows. A locator no chain's locator
// matches (too long for any height, or an entry where its place does not put
// it) places nothing.
//
// The pieces, all under the wallet lock (members in wallet.h):
// - CWallet::RaiseStoredBestBlockFor: before a record names a block more than
//   one above the stored best block, the stored best block moves to that
//   block's parent, so no record's block stands above it + 1; while the
//   stored one is placed by its length only, the raise waits (the highest
//   one) until it can be told, or counts as none.
// - CWallet::BoundHeldRecords: the held set (m_held_for_block) is bounded by
//   the locator read at load, placed again at each look until the node knows
//   its blocks (after a reindex, an import or the initial download), the
//   tightest bound kept; without one, the node's tip once it has caught up.
// - Once the node has caught up and is done importing (isReadyToBroadcast),
//   a locator it still cannot place exactly counts as none: its blocks are
//   not coming (or it is damaged or foreign), the tip stands in for the held
//   set, and the next flush replaces it. Before then it holds.
// - CWallet::chainStateFlushed: while something is held, a flush below the
//   bound, or before the locator read at load can be placed, keeps the
//   stored one, so a second unclean stop still finds the bound; so does a
//   stored one the node cannot place yet, until it has caught up.
// - the release by the bound: ReleaseWhatTheChainCanTell in submit.cpp.
#ifndef KORVANE_WALLET_BEST_BLOCK_H
#define KORVANE_WALLET_BEST_BLOCK_H

#include <interfaces/chain.h>
#include <primitives/block_locator.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace wallet {

/** The most entries a locator of a block at an int height has. */
constexpr size_t MAX_LOCATOR_LENGTH = 42;

/** Where a locator places its first block. */
struct LocatorPlace {
    enum class Kind {
        /** Empty, or no chain's locator: it bounds nothing. */
        NONE,
        /** A locator's shape, none of whose blocks the node knows (yet). */
        UNPLACED,
        /** Its first block stands in [low, high] (low == high: exactly). */
        PLACED,
    };
    Kind kind{Kind::NONE};
    /** The range its length allows, narrowed by the blocks the node knows. */
    int64_t low{0};
    int64_t high{0};

    bool Exact() const { return kind == Kind::PLACED && low == high; }
};

/** The distance between a locator's first entry and its entry at place. */
int64_t LocatorDistance(size_t place);
/** The number of entries of the locator of a block at height (at least 0). */
size_t LocatorLength(int64_t height);
/** Places locator among the blocks chain knows. */
LocatorPlace PlaceLocator(interfaces::Chain& chain, const CBlockLocator& locator);
/** The highest height the locator's first block can have: none for a
 *  locator PlaceLocator does not place. */
std::optional<int> LocatorHeight(interfaces::Chain& chain, const CBlockLocator& locator);

} // namespace wallet

#endif // KORVANE_WALLET_BEST_BLOCK_H
