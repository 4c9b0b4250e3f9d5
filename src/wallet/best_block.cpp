// The stored best block: written when the node flushes its chain state and,
// before the wallet writes a record placing a transaction in a block that
// stands more than one above it, moved up to that block's parent. After an
// unclean stop whose block index was not written either, the node has lost
// the blocks past its last flush; the stored best block then still tells
// how high any block a record names stood (the held set, m_held_for_block).
#include <wallet/best_block.h>
#include <wallet/wallet.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <mutex>

namespace wallet {

int64_t LocatorDistance(size_t place)
{
    // The distances CChain::GetLocator leaves between its entries: one for
    // the first eleven steps, then doubling (11, 13, 17, 25 ...).
    if (place <= 11) return int64_t(place);
    if (place - 10 >= 62) return std::numeric_limits<int64_t>::max();
    return (int64_t{1} << (place - 10)) + 9;
}

size_t LocatorLength(int64_t height)
{
    // Every entry stands above the genesis block, which ends it.
    size_t place = 0;
    while (LocatorDistance(place) < height) ++place;
    return place + 1;
}

LocatorPlace PlaceLocator(interfaces::Chain& chain, const CBlockLocator& locator)
{
    const size_t size = locator.vHave.size();
    if (size == 0 || size > MAX_LOCATOR_LENGTH) return {};
    // The genesis block is the last entry: the first block stands past the
    // distance of the entry before it, and at most at the last one's.
    LocatorPlace place;
    place.kind = LocatorPlace::Kind::UNPLACED;
    place.low = size == 1 ? 0 : LocatorDistance(size - 2) + 1;
    place.high = std::min<int64_t>(LocatorDistance(size - 1), std::numeric_limits<int>::max());
    if (place.low > place.high) return {};
    bool exact = false;
    for (size_t i = 0; i < size; ++i) {
        int height = 0;
        if (!chain.findBlock(locator.vHave[i], interfaces::FoundBlock().height(height))) continue;
        const bool last = i + 1 == size;
        if (exact) {
            // Every further known entry stands where its place puts it.
            if (height != (last ? 0 : place.low - LocatorDistance(i))) return {};
            continue;
        }
        if (last) {
            if (height != 0) return {};
            place.kind = LocatorPlace::Kind::PLACED;
            return place;
        }
        const int64_t top = int64_t{height} + LocatorDistance(i);
        // The genesis block before the end, or a height the length does
        // not allow: no chain's locator.
        if (height == 0 || top < place.low || top > place.high) return {};
        place.low = place.high = top;
        exact = true;
    }
    if (exact) place.kind = LocatorPlace::Kind::PLACED;
    return place;
}

std::optional<int> LocatorHeight(interfaces::Chain& chain, const CBlockLocator& locator)
{
    const LocatorPlace place = PlaceLocator(chain, locator);
    if (place.kind != LocatorPlace::Kind::PLACED) return std::nullopt;
    return static_cast<int>(place.high);
}

namespace {

/** A place as the wallet goes by it. One that is not exact stands while the
 *  node may still load or download its blocks (a reindex, an import, the
 *  initial download); once the node is ready to broadcast (caught up and
 *  done importing), a locator it still cannot place exactly is damaged,
 *  foreign, or of blocks that are not coming, and counts as none: kept, it
 *  would bound nothing and be kept for ever, and every load would rescan
 *  the whole chain for it. */
LocatorPlace Counted(interfaces::Chain& chain, const LocatorPlace& place)
{
    if (place.kind == LocatorPlace::Kind::NONE || place.Exact() || !chain.isReadyToBroadcast()) return place;
    return {};
}

/** The stored best block's place, placed again while it is not exact (the
 *  node may have learnt its blocks since). Wallet lock. */
const LocatorPlace& StoredPlace(CWallet& wallet)
{
    if (!wallet.m_stored_best_place.Exact() && wallet.m_stored_best_place.kind != LocatorPlace::Kind::NONE) {
        wallet.m_stored_best_place = PlaceLocator(wallet.chain(), wallet.m_stored_best_block);
    }
    return wallet.m_stored_best_place;
}

/** Moves the stored best block up to the parent of the block the wallet's
 *  pending raise names, once the stored one can be told to stand lower (or
 *  places nothing); drops the raise once it is told to stand as high. */
void SettleRaise(CWallet& wallet, WalletBatch& batch)
{
    if (wallet.m_raise_height <= 0) return;
    const LocatorPlace place = Counted(wallet.chain(), StoredPlace(wallet));
    const int64_t parent = wallet.m_raise_height - 1;
    const bool covered = place.kind == LocatorPlace::Kind::PLACED && parent <= place.low;
    if (!covered) {
        // Neither higher nor lower for sure: written once it can be told.
        if (place.kind != LocatorPlace::Kind::NONE && parent < place.high) return;
        // The parent, not the block: the wallet has processed every block up
        // to the parent, and a load rescans from the stored best block.
        CBlockLocator locator;
        if (wallet.chain().findAncestorByHeight(wallet.m_raise_block, int(parent), interfaces::FoundBlock().locator(locator)) &&
            batch.WriteBestBlock(locator)) {
            wallet.m_stored_best_block = std::move(locator);
            wallet.m_stored_best_place.kind = LocatorPlace::Kind::PLACED;
            wallet.m_stored_best_place.low = wallet.m_stored_best_place.high = parent;
        }
    }
    wallet.m_raise_block.SetNull();
    wallet.m_raise_height = 0;
}

} // namespace

void CWallet::NoteStoredBestBlock(const CBlockLocator& locator)
{
    m_stored_best_block = locator;
    m_stored_best_place = m_chain ? PlaceLocator(chain(), locator) : LocatorPlace{};
    m_held_best_block = locator;
    m_held_height_bound = -1;
    m_held_bound_final = false;
    m_held_wait_told = false;
    m_stored_best_read = true;
    BoundHeldRecords();
}

void CWallet::BoundHeldRecords()
{
    if (!m_chain || !m_stored_best_read || m_held_for_block.empty() || m_held_bound_final) return;
    const unsigned int held = static_cast<unsigned int>(m_held_for_block.size());
    const LocatorPlace place = Counted(chain(), PlaceLocator(chain(), m_held_best_block));
    int64_t bound = -1;
    if (place.kind == LocatorPlace::Kind::PLACED) {
        // Exact once a block of it above the genesis block is known; until
        // then, while the node may still bring its blocks, the highest its
        // length allows, narrowed as the node learns.
        bound = place.high + 1;
        m_held_bound_final = place.Exact();
    } else if (place.kind == LocatorPlace::Kind::NONE && chain().isReadyToBroadcast()) {
        // No stored best block, none a chain could have written, or one the
        // node still cannot place exactly now that it has caught up: the
        // node's tip is all there is to go by.
        const int tip = chain().getHeight().value_or(0);
        m_held_bound_final = true;
        if (m_held_height_bound >= 0 && m_held_height_bound <= int64_t{tip} + 1) return;
        m_held_height_bound = int64_t{tip} + 1;
        WalletLogPrintf("%u transactions held for blocks the node does not know, and no stored best block bounds where they stood: "
                        "the node's tip at height %d stands in for it, and they are released once the node knows their blocks or "
                        "its chain passes height %d (one of them whose block stood higher and comes back later is confirmed by it "
                        "again)\n",
                        held, tip, m_held_height_bound);
        return;
    } else {
        if (!m_held_wait_told) {
            m_held_wait_told = true;
            WalletLogPrintf("%u transactions held for blocks the node does not know; their height is bounded once %s\n", held,
                            place.kind == LocatorPlace::Kind::NONE ? "the node has caught up (the wallet has no stored best block that places any)"
                                                                   : "the node knows a block of the wallet's stored best block, or has caught up");
        }
        return;
    }
    if (m_held_height_bound >= 0 && m_held_height_bound <= bound) return;
    m_held_height_bound = bound;
    WalletLogPrintf("%u transactions held for blocks the node does not know, which stood at most at height %d\n", held, m_held_height_bound);
}

void CWallet::RaiseStoredBestBlockFor(WalletBatch& batch, const uint256& block_hash, int height)
{
    if (!m_chain || height <= 0) return;
    // A raise the stored best block cannot be told to need yet waits in the
    // same place: the higher one covers the lower.
    if (height > m_raise_height) {
        m_raise_block = block_hash;
        m_raise_height = height;
    }
    SettleRaise(*this, batch);
}

void CWallet::chainStateFlushed(const CBlockLocator& loc)
{
    // Under the wallet lock, as every handler: a batch closed on this thread
    // while another holds an open transaction on the store (an encryption,
    // a bulk import) would end that transaction.
    std::lock_guard lock(m_wallet_mutex);
    BoundHeldRecords();
    const LocatorPlace place = m_chain ? PlaceLocator(chain(), loc) : LocatorPlace{};
    WalletBatch batch(GetDatabase());
    const auto keep = [&] {
        if (!m_chain) return false;
        // A stored best block the node cannot place yet (its blocks still to
        // be loaded) may stand above loc; once the node has caught up, one
        // it still cannot place is replaced.
        if (Counted(chain(), StoredPlace(*this)).kind == LocatorPlace::Kind::UNPLACED) return true;
        if (m_held_for_block.empty()) return false;
        // Held records: loc must bound them as the stored one does.
        if (m_held_height_bound < 0) return Counted(chain(), PlaceLocator(chain(), m_held_best_block)).kind != LocatorPlace::Kind::NONE;
        return place.kind != LocatorPlace::Kind::PLACED || place.high + 1 < m_held_height_bound;
    };
    if (!keep() && batch.WriteBestBlock(loc)) {
        m_stored_best_block = loc;
        m_stored_best_place = place;
    }
    if (m_chain) SettleRaise(*this, batch);
}

} // namespace wallet
