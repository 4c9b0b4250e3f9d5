// Filters: the Bloom filters of light clients ("filterload", "filteradd",
// "filterclear"), accepted only where the node offers the Bloom-filter
// service, and the compact block filters served from the filter index
// ("getcfilters", "getcfheaders", "getcfcheckpt") where it offers that one.
#include <net_processing_impl.h>

#include <blockfilter.h>
#include <index/blockfilterindex.h>

#include <limits>

namespace {
// Returns true when the message was refused, so callers stop at once. The check comes before any
// payload is read, and the disconnect is only requested here, not carried out.
bool RefuseWithoutBloomService(CNode& node, const char* type)
{
    if (node.GetOfferedServices() & NODE_BLOOM) return false;
    LogPrint(BCLog::NET, "%s received despite not offering bloom services from peer=%d; disconnecting\n", type, node.GetId());
    node.m_disconnect_requested = true;
    return true;
}
} // namespace

// Installs the peer's filter in place of any earlier one; the two are not merged. An oversized
// filter earns 100 points, which alone reaches the disconnect threshold.
void PeerManagerImpl::HandleFilterLoad(CNode& node, CDataStream& recv)
{
    if (RefuseWithoutBloomService(node, "filterload")) return;
    BloomFilter filter;
    recv >> filter;
    if (!filter.IsWithinLimits()) {
        Misbehaving(node.GetId(), 100, "too-large bloom filter");
        return;
    }
    // Connections without transaction relay have no place for a filter, so a well-formed one is
    // ignored without penalty.
    if (!node.m_tx_relay) return;
    std::lock_guard lock(node.m_tx_relay->m_bloom_filter_mutex);
    node.m_tx_relay->m_bloom_filter = std::make_shared<BloomFilter>(std::move(filter));
    // Loading a filter also switches transaction relay on, even for a peer that had it off until
    // now.
    node.m_tx_relay->m_relay_txs = true;
}

void PeerManagerImpl::HandleFilterAdd(CNode& node, CDataStream& recv)
{
    if (RefuseWithoutBloomService(node, "filteradd")) return;
    std::vector<unsigned char> data;
    recv >> data;
    // An item of exactly the maximum size is still accepted. The payload is read whole before its
    // length is judged.
    bool bad = data.size() > MAX_FILTERADD_ITEM_SIZE;
    if (!bad && node.m_tx_relay) {
        std::lock_guard lock(node.m_tx_relay->m_bloom_filter_mutex);
        if (node.m_tx_relay->m_bloom_filter) {
            node.m_tx_relay->m_bloom_filter->Insert(data);
        } else {
            // Adding to a filter that was never loaded, or was cleared since, counts as an offence
            // just like an oversized item. A peer without transaction relay does not get this far
            // and is not punished.
            bad = true;
        }
    }
    if (bad) Misbehaving(node.GetId(), 100, "bad filteradd message");
}

void PeerManagerImpl::HandleFilterClear(CNode& node)
{
    if (RefuseWithoutBloomService(node, "filterclear")) return;
    if (!node.m_tx_relay) return;
    std::lock_guard lock(node.m_tx_relay->m_bloom_filter_mutex);
    // Without a filter but with relay on, the peer is back to unfiltered announcements. A
    // "filteradd" sent after this is punished until a new filter is loaded.
    node.m_tx_relay->m_bloom_filter.reset();
    node.m_tx_relay->m_relay_txs = true;
}

// ---- Compact block filters -------------------------------------------------

namespace {
constexpr uint32_t MAX_GETCFILTERS_SIZE = 1000;
constexpr uint32_t MAX_GETCFHEADERS_SIZE = 2000;
} // namespace

// Common gate of the three filter requests. On true, stop_index and filter_index are both set and
// start_height is not above the stop block; on false the caller must return without using either.
// Requests that break the rules also get the peer disconnected.
bool PeerManagerImpl::PrepareBlockFilterRequest(CNode& node, uint8_t filter_type, uint32_t start_height, const uint256& stop_hash,
                                                uint32_t max_span, const CBlockIndex*& stop_index, BlockFilterIndex*& filter_index)
{
    if (filter_type != uint8_t(BlockFilterType::BASIC) || !(node.GetOfferedServices() & NODE_COMPACT_FILTERS)) {
        LogPrint(BCLog::NET, "peer %d requested unsupported block filter type: %d\n", node.GetId(), int(filter_type));
        node.m_disconnect_requested = true;
        return false;
    }
    {
        ChainLock lock(g_chain_lock);
        stop_index = LookupBlock(stop_hash);
        if (!stop_index || !IsBlockServable(stop_index)) {
            LogPrint(BCLog::NET, "peer %d requested invalid block hash: %s\n", node.GetId(), stop_hash.ToString());
            node.m_disconnect_requested = true;
            return false;
        }
    }
    const uint32_t stop_height = uint32_t(stop_index->nHeight);
    // This test must precede the subtraction below, which is unsigned and would wrap to a huge
    // number if start were the larger.
    if (start_height > stop_height) {
        LogPrint(BCLog::NET, "peer %d sent invalid getcfilters/getcfheaders with start height %d and stop height %d\n", node.GetId(),
                 start_height, stop_height);
        node.m_disconnect_requested = true;
        return false;
    }
    // The difference is one less than the number of blocks, hence the >=. With a span of 1000,
    // heights 100 to 1099 differ by 999 and pass, while 100 to 1100 differ by 1000 and are
    // refused.
    if (stop_height - start_height >= max_span) {
        LogPrint(BCLog::NET, "peer %d requested too many cfilters/cfheaders: %d / %d\n", node.GetId(), stop_height - start_height + 1,
                 max_span);
        node.m_disconnect_requested = true;
        return false;
    }
    filter_index = FindBlockFilterIndex(BlockFilterType(filter_type));
    // A missing index is this node's own condition and not the peer's fault, so the request goes
    // unanswered but the connection stays.
    if (!filter_index) {
        LogPrint(BCLog::NET, "Filter index for supported type %s not found\n", BlockFilterTypeName(BlockFilterType(filter_type)));
        return false;
    }
    return true;
}

void PeerManagerImpl::ProcessGetCFilters(CNode& node, CDataStream& recv)
{
    uint8_t type = 0;
    uint32_t start = 0;
    uint256 stop;
    recv >> type >> start >> stop;
    const CBlockIndex* stop_index = nullptr;
    BlockFilterIndex* index = nullptr;
    if (!PrepareBlockFilterRequest(node, type, start, stop, MAX_GETCFILTERS_SIZE, stop_index, index)) return;
    std::vector<BlockFilter> filters;
    // The range is looked up as a whole before anything is sent, so a failure yields no reply at
    // all and not a partial one.
    if (!index->LookupFilterRange(int(start), stop_index, filters)) {
        LogPrint(BCLog::NET, "Failed to find block filter in index: filter_type=%s, start_height=%d, stop_hash=%s\n",
                 BlockFilterTypeName(BlockFilterType(type)), start, stop.ToString());
        return;
    }
    // Each block's filter travels in its own message, so one request can produce up to 1000 of
    // them.
    for (const BlockFilter& filter : filters) {
        Push(node, "cfilter", uint8_t(filter.GetFilterType()), filter.GetBlockHash(), filter.GetEncodedFilter());
    }
}

void PeerManagerImpl::ProcessGetCFHeaders(CNode& node, CDataStream& recv)
{
    uint8_t type = 0;
    uint32_t start = 0;
    uint256 stop;
    recv >> type >> start >> stop;
    const CBlockIndex* stop_index = nullptr;
    BlockFilterIndex* index = nullptr;
    if (!PrepareBlockFilterRequest(node, type, start, stop, MAX_GETCFHEADERS_SIZE, stop_index, index)) return;
    uint256 prev_header;
    if (start > 0) {
        // The ancestor is taken from the stop block and not from the active chain, so the header
        // belongs to the right branch. Since start is at most the stop height, it exists. A
        // request from height 0 has no predecessor and sends prev_header at its default.
        const CBlockIndex* prev = stop_index->GetAncestor(int(start) - 1);
        if (!index->LookupFilterHeader(prev, prev_header)) {
            LogPrint(BCLog::NET, "Failed to find block filter header in index: filter_type=%s, block_hash=%s\n",
                     BlockFilterTypeName(BlockFilterType(type)), prev->GetBlockHash().ToString());
            return;
        }
    }
    std::vector<uint256> hashes;
    if (!index->LookupFilterHashRange(int(start), stop_index, hashes)) {
        LogPrint(BCLog::NET, "Failed to find block filter hashes in index: filter_type=%s, start_height=%d, stop_hash=%s\n",
                 BlockFilterTypeName(BlockFilterType(type)), start, stop.ToString());
        return;
    }
    // Filter headers form a chain, so the receiver can compute every header of the range from
    // prev_header and the hashes.
    Push(node, "cfheaders", type, stop_index->GetBlockHash(), prev_header, hashes);
}

void PeerManagerImpl::ProcessGetCFCheckPt(CNode& node, CDataStream& recv)
{
    uint8_t type = 0;
    uint256 stop;
    recv >> type >> stop;
    const CBlockIndex* stop_index = nullptr;
    BlockFilterIndex* index = nullptr;
    // Start 0 with the largest span switches the range limits off: a checkpoint reply holds one
    // header per interval, so it stays small for a long chain.
    if (!PrepareBlockFilterRequest(node, type, 0, stop, std::numeric_limits<uint32_t>::max(), stop_index, index)) return;
    // The division rounds down. With an interval of 1000, a stop height of 3500 gives three
    // headers, for heights 1000, 2000 and 3000. A stop block below the first checkpoint gives an
    // empty list, which is still sent.
    std::vector<uint256> headers(size_t(stop_index->nHeight / CFCHECKPT_INTERVAL));
    const CBlockIndex* walk = stop_index;
    for (int i = int(headers.size()) - 1; i >= 0; --i) {
        // Filled from the highest checkpoint down, so each search starts at the previous
        // checkpoint and covers one interval instead of going back from the stop block every time.
        // The index is signed so that the loop can end below zero.
        walk = walk->GetAncestor((i + 1) * CFCHECKPT_INTERVAL);
        if (!index->LookupFilterHeader(walk, headers[size_t(i)])) {
            LogPrint(BCLog::NET, "Failed to find block filter header in index: filter_type=%s, block_hash=%s\n",
                     BlockFilterTypeName(BlockFilterType(type)), walk->GetBlockHash().ToString());
            return;
        }
    }
    Push(node, "cfcheckpt", type, stop_index->GetBlockHash(), headers);
}
