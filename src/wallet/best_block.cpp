// The stored best block: written when the node flushes its chain state and,
// before the wallet writes a record placing a transaction in a block that
// stands more than one above it, moved up to that block's parent. After an
// unclean stop whose block index was not written either, the node has lost
// the blocks past its last flush; the stored best block then still tells
// how high any block a record names stood (the held set, m_held_for_block).
#include <wallet/best_block.h>
#include <wallet/wallet.h>

#include <cstdint>
#include <limits>
#include <mutex>

namespace wallet {

std::optional<int> LocatorHeight(interfaces::Chain& chain, const CBlockLocator& locator)
{
    // The distances CChain::GetLocator leaves between its entries: one for
    // the first eleven steps, then doubling.
    int64_t distance = 0;
    int64_t step = 1;
    for (size_t i = 0; i < locator.vHave.size(); ++i) {
        int height = 0;
        if (chain.findBlock(locator.vHave[i], interfaces::FoundBlock().height(height))) {
            const int64_t top = height + distance;
            return top > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(top);
        }
        distance += step;
        if (i + 1 > 10 && step < (int64_t{1} << 40)) step *= 2;
    }
    return std::nullopt;
}

void CWallet::NoteStoredBestBlock(const CBlockLocator& locator)
{
    m_stored_best_height = LocatorHeight(chain(), locator);
    m_stored_best_read = true;
    BoundHeldRecords();
}

void CWallet::BoundHeldRecords()
{
    if (!m_stored_best_read || m_held_for_block.empty() || m_held_height_bound >= 0) return;
    // Without a stored best block the node's tip is all there is to go by.
    const int stored = m_stored_best_height ? *m_stored_best_height : chain().getHeight().value_or(0);
    m_held_height_bound = stored + 1;
    WalletLogPrintf("%u transactions held for blocks the node does not know, which stood at most at height %d\n",
                    static_cast<unsigned int>(m_held_for_block.size()), m_held_height_bound);
}

void CWallet::RaiseStoredBestBlockFor(WalletBatch& batch, const uint256& block_hash, int height)
{
    if (!m_chain || height <= 0) return;
    if (m_stored_best_height && height - 1 <= *m_stored_best_height) return;
    // The parent, not the block: the wallet has processed every block up to
    // the parent, and a load rescans from the stored best block.
    CBlockLocator locator;
    if (!chain().findAncestorByHeight(block_hash, height - 1, interfaces::FoundBlock().locator(locator))) return;
    if (batch.WriteBestBlock(locator)) m_stored_best_height = height - 1;
}

void CWallet::chainStateFlushed(const CBlockLocator& loc)
{
    // Under the wallet lock, as every handler: a batch closed on this thread
    // while another holds an open transaction on the store (an encryption,
    // a bulk import) would end that transaction.
    std::lock_guard lock(m_wallet_mutex);
    const std::optional<int> height = m_chain ? LocatorHeight(chain(), loc) : std::nullopt;
    if (!m_held_for_block.empty() && m_held_height_bound >= 0 && (!height || *height + 1 < m_held_height_bound)) return;
    WalletBatch batch(GetDatabase());
    if (batch.WriteBestBlock(loc)) m_stored_best_height = height;
}

} // namespace wallet
