// Bloom filters of light clients: "filterload", "filteradd" and
// "filterclear", accepted only on connections where the node offers the
// Bloom-filter service.
#include <net_processing_impl.h>

namespace {
bool RefuseWithoutBloomService(CNode& node, const char* type)
{
    if (node.GetOfferedServices() & NODE_BLOOM) return false;
    LogPrint(BCLog::NET, "%s received despite not offering bloom services from peer=%d; disconnecting\n", type, node.GetId());
    node.m_disconnect_requested = true;
    return true;
}
} // namespace

void PeerManagerImpl::HandleFilterLoad(CNode& node, CDataStream& recv)
{
    if (RefuseWithoutBloomService(node, "filterload")) return;
    BloomFilter filter;
    recv >> filter;
    if (!filter.IsWithinLimits()) {
        Misbehaving(node.GetId(), 100, "too-large bloom filter");
        return;
    }
    if (!node.m_tx_relay) return;
    std::lock_guard lock(node.m_tx_relay->m_bloom_filter_mutex);
    node.m_tx_relay->m_bloom_filter = std::make_shared<BloomFilter>(std::move(filter));
    node.m_tx_relay->m_relay_txs = true;
}

void PeerManagerImpl::HandleFilterAdd(CNode& node, CDataStream& recv)
{
    if (RefuseWithoutBloomService(node, "filteradd")) return;
    std::vector<unsigned char> data;
    recv >> data;
    bool bad = data.size() > MAX_FILTERADD_ITEM_SIZE;
    if (!bad && node.m_tx_relay) {
        std::lock_guard lock(node.m_tx_relay->m_bloom_filter_mutex);
        if (node.m_tx_relay->m_bloom_filter) {
            node.m_tx_relay->m_bloom_filter->Insert(data);
        } else {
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
    node.m_tx_relay->m_bloom_filter.reset();
    node.m_tx_relay->m_relay_txs = true;
}
