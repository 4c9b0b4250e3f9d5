// The process-wide record of quorum certificates seen, by height, and the
// duplicate filter of certificates that nodes without a producer relay.

#include <pos_producer_handlers.h>

#include <pos_producer.h>
#include <validation_chainstate.h>

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace {

/** Height -> every certified block known for it, with when it was first seen.
 *  Guarded by g_chain_lock. */
std::map<int32_t, std::vector<CertifiedBlockSeen>>& CertifiedBlocks()
{
    static std::map<int32_t, std::vector<CertifiedBlockSeen>> blocks;
    return blocks;
}

struct RelayFilter {
    std::mutex mutex;
    std::set<uint256> keys;
};

RelayFilter& RelaySeenCertificates()
{
    static RelayFilter filter;
    return filter;
}

} // namespace

bool RecordPosCertificate(const uint256& hash, int32_t height)
{
    std::lock_guard<std::recursive_mutex> lock(g_chain_lock);
    auto& blocks = CertifiedBlocks();
    std::vector<CertifiedBlockSeen>& at = blocks[height];
    for (const CertifiedBlockSeen& seen : at) {
        if (seen.hash == hash) return false;
    }
    const int64_t now_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    at.push_back({hash, now_ms});
    while (blocks.size() > MAX_CERTIFIED_HEIGHTS) blocks.erase(blocks.begin());
    // A height below every kept one is dropped at once: not recorded, so
    // not new (the caller would otherwise fetch and relay it every time).
    return blocks.count(height) != 0;
}

std::vector<CertifiedBlockSeen> CertifiedBlocksAt(int32_t height)
{
    std::lock_guard<std::recursive_mutex> lock(g_chain_lock);
    const auto& blocks = CertifiedBlocks();
    const auto it = blocks.find(height);
    return it == blocks.end() ? std::vector<CertifiedBlockSeen>{} : it->second;
}

bool MarkCertificateSeen(const CBlockHeader& header)
{
    const uint256 key = HeaderGossipKey(header);
    RelayFilter& filter = RelaySeenCertificates();
    std::lock_guard<std::mutex> lock(filter.mutex);
    if (!filter.keys.insert(key).second) return true;
    if (filter.keys.size() > MAX_SEEN_CERTIFICATES) filter.keys.clear();
    return false;
}
