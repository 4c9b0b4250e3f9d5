/*
 * Stores transactions with unknown parents and finds them again by txid, witness id or spent
 * outpoint. AddTx enters a record in all four containers and EraseTx takes it out of them; the
 * removals by peer, block, expiry and random choice go through EraseTx, which keeps the containers
 * in step. The secondary indexes hold iterators into m_orphans, which a std::map keeps valid until
 * that very element is erased. When a parent arrives, AddChildrenToWorkSet names the orphans to
 * retry and GetTx fetches them.
 */
#include <txorphanage.h>

#include <logging.h>
#include <primitives/block.h>
#include <random.h>
#include <serialize.h>
#include <util/time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

std::recursive_mutex g_orphan_lock;

namespace {

[[noreturn]] void OrphanageAssertionFailed(const char* expr, int line, const char* func)
{
    std::fprintf(stderr, "txorphanage:%d: %s: Assertion `%s' failed.\n", line, func, expr);
    std::fflush(stderr);
    std::abort();
}
#define ORPHANAGE_ASSERT(cond) ((cond) ? (void)0 : OrphanageAssertionFailed(#cond, __LINE__, __func__))

/** When the next expiry sweep is due, shared by every pool. */
int64_t g_next_sweep = 0;

} // namespace

// Witness bytes count once and other bytes four times: 200 bytes without witness and 300 with it
// give 200 * 3 + 300 = 900.
uint32_t TxOrphanage::Weight(const CTransaction& tx)
{
    const uint64_t stripped = GetSerializeSize(tx, NET_PROTOCOL_VERSION | VERSION_NO_WITNESS);
    const uint64_t full = GetSerializeSize(tx, NET_PROTOCOL_VERSION);
    return static_cast<uint32_t>(stripped * 3 + full);
}

bool TxOrphanage::AddTx(const SharedTransaction& tx, NodeId peer)
{
    const uint256& hash = tx->GetHash();
    if (m_orphans.count(hash)) return false;

    // A heavy orphan could fill memory with a transaction the pool would
    // refuse anyway; the standard weight limit bounds what is kept.
    const uint32_t weight = Weight(*tx);
    if (weight > MAX_ORPHAN_WEIGHT) {
        LogPrint(BCLog::MEMPOOL, "ignoring large orphan tx (size: %u, hash: %s)\n", weight, hash.ToString());
        return false;
    }

    // The position stored is the list's size before the push_back below, which is the index that
    // push_back fills. These two steps must stay in this order.
    auto ret = m_orphans.emplace(hash, OrphanTx{tx, peer, GetTimeSeconds() + ORPHAN_TX_EXPIRE_TIME, m_orphan_list.size()});
    ORPHANAGE_ASSERT(ret.second);
    m_orphan_list.push_back(ret.first);
    m_wtxid_to_orphan.emplace(tx->GetFullHash(), ret.first);
    // An outpoint may be spent by several orphans that conflict with each other, so each one maps
    // to a set.
    for (const CTxIn& txin : tx->vin) m_outpoint_to_orphan[txin.prevout].insert(ret.first);

    LogPrint(BCLog::MEMPOOL, "stored orphan tx %s (mapsz %u outsz %u)\n", hash.ToString(), m_orphans.size(),
             m_outpoint_to_orphan.size());
    return true;
}

// Unlinks the record from the secondary indexes before erasing it from m_orphans, because they
// hold iterators to it. The txid argument may be the map's own key, so it must not be read after
// that erase.
int TxOrphanage::EraseTx(const uint256& txid)
{
    auto it = m_orphans.find(txid);
    if (it == m_orphans.end()) return 0;
    for (const CTxIn& txin : it->second.tx->vin) {
        auto it_prev = m_outpoint_to_orphan.find(txin.prevout);
        // If the orphan lists one outpoint twice, the first round may already have dropped the
        // entry.
        if (it_prev == m_outpoint_to_orphan.end()) continue;
        it_prev->second.erase(it);
        if (it_prev->second.empty()) m_outpoint_to_orphan.erase(it_prev);
    }

    // Swap-with-last keeps removal from the list O(1).
    const size_t old_pos = it->second.list_pos;
    ORPHANAGE_ASSERT(m_orphan_list[old_pos] == it);
    // Removing position 1 of 4 moves the record at position 3 into slot 1 and updates its
    // list_pos; the last slot is then popped. When the record is already last, only the pop is
    // needed.
    if (old_pos + 1 != m_orphan_list.size()) {
        auto it_last = m_orphan_list.back();
        m_orphan_list[old_pos] = it_last;
        it_last->second.list_pos = old_pos;
    }
    m_orphan_list.pop_back();

    // Remove the witness id entry only when it refers to this record: a
    // second orphan with the same witness id cannot exist (same witness id
    // means same txid), but stay exact anyway.
    auto it_w = m_wtxid_to_orphan.find(it->second.tx->GetFullHash());
    if (it_w != m_wtxid_to_orphan.end() && it_w->second == it) m_wtxid_to_orphan.erase(it_w);

    m_orphans.erase(it);
    return 1;
}

void TxOrphanage::EraseForPeer(NodeId peer)
{
    int erased = 0;
    auto iter = m_orphans.begin();
    while (iter != m_orphans.end()) {
        // The iterator advances before the erase, which invalidates only the erased element.
        auto maybe_erase = iter++;
        if (maybe_erase->second.from_peer == peer) erased += EraseTx(maybe_erase->first);
    }
    if (erased > 0) LogPrint(BCLog::MEMPOOL, "Erased %d orphan tx from peer=%d\n", erased, peer);
}

uint32_t TxOrphanage::LimitOrphans(uint32_t max_orphans)
{
    const int64_t now = GetTimeSeconds();
    if (g_next_sweep <= now) {
        // With nothing stored, no orphan added later can expire sooner than a full lifetime from
        // now.
        if (m_orphans.empty()) {
            g_next_sweep = now + ORPHAN_TX_EXPIRE_TIME;
        } else {
            int erased = 0;
            // Caps the next sweep at now + 1200 seconds once the interval is added back. At now =
            // 1000 the start value is 1900; a survivor expiring at 1100 lowers it, and the next
            // sweep is due at 1400.
            int64_t min_expire = now + ORPHAN_TX_EXPIRE_TIME - ORPHAN_TX_EXPIRE_INTERVAL;
            auto iter = m_orphans.begin();
            while (iter != m_orphans.end()) {
                auto maybe_erase = iter++;
                if (maybe_erase->second.time_expire <= now) {
                    erased += EraseTx(maybe_erase->first);
                } else {
                    min_expire = std::min(maybe_erase->second.time_expire, min_expire);
                }
            }
            // The next sweep comes five minutes after the next expiry.
            g_next_sweep = min_expire + ORPHAN_TX_EXPIRE_INTERVAL;
            if (erased > 0) LogPrint(BCLog::MEMPOOL, "Erased %d orphan tx due to expiration\n", erased);
        }
    }
    FastRandomContext rng;
    uint32_t evicted = 0;
    while (m_orphans.size() > max_orphans) {
        // The vector gives each orphan the same chance in constant time, so a peer cannot choose
        // which one goes. The list is not empty here, since its size equals that of m_orphans.
        const size_t pos = rng.randrange(m_orphan_list.size());
        EraseTx(m_orphan_list[pos]->first);
        ++evicted;
    }
    return evicted;
}

// Only adds to work_set, so a caller can gather the children of several parents; the set drops
// orphans that spend more than one output.
void TxOrphanage::AddChildrenToWorkSet(const CTransaction& tx, std::set<uint256>& work_set) const
{
    for (uint32_t i = 0; i < tx.vout.size(); ++i) {
        const auto it_by_prev = m_outpoint_to_orphan.find(COutPoint(tx.GetHash(), i));
        if (it_by_prev == m_outpoint_to_orphan.end()) continue;
        for (const auto& elem : it_by_prev->second) work_set.insert(elem->first);
    }
}

std::pair<SharedTransaction, TxOrphanage::NodeId> TxOrphanage::GetTx(const uint256& txid) const
{
    const auto it = m_orphans.find(txid);
    if (it == m_orphans.end()) return {nullptr, -1};
    return {it->second.tx, it->second.from_peer};
}

bool TxOrphanage::HaveTx(const GenTxid& gtxid) const
{
    std::lock_guard<std::recursive_mutex> lock(g_orphan_lock);
    if (gtxid.IsWtxid()) return m_wtxid_to_orphan.count(gtxid.GetHash()) != 0;
    return m_orphans.count(gtxid.GetHash()) != 0;
}

void TxOrphanage::EraseForBlock(const CBlock& block)
{
    std::lock_guard<std::recursive_mutex> lock(g_orphan_lock);
    // Txids are collected first because EraseTx changes the outpoint index being read here. An
    // orphan hit through two inputs is listed twice, and its second EraseTx returns 0, so the
    // count stays right.
    std::vector<uint256> to_erase;
    for (const SharedTransaction& ptx : block.vtx) {
        for (const CTxIn& txin : ptx->vin) {
            auto it_by_prev = m_outpoint_to_orphan.find(txin.prevout);
            if (it_by_prev == m_outpoint_to_orphan.end()) continue;
            for (const auto& elem : it_by_prev->second) to_erase.push_back(elem->first);
        }
    }
    if (to_erase.empty()) return;
    int erased = 0;
    for (const uint256& txid : to_erase) erased += EraseTx(txid);
    LogPrint(BCLog::MEMPOOL, "Erased %d orphan tx included or conflicted by block\n", erased);
}

void TxOrphanage::SanityCheck() const
{
    ORPHANAGE_ASSERT(m_orphan_list.size() == m_orphans.size());
    ORPHANAGE_ASSERT(m_wtxid_to_orphan.size() == m_orphans.size());
    size_t references = 0;
    for (auto it = m_orphans.begin(); it != m_orphans.end(); ++it) {
        const OrphanTx& orphan = it->second;
        ORPHANAGE_ASSERT(it->first == orphan.tx->GetHash());
        ORPHANAGE_ASSERT(orphan.list_pos < m_orphan_list.size());
        ORPHANAGE_ASSERT(m_orphan_list[orphan.list_pos]->first == it->first);
        const auto it_w = m_wtxid_to_orphan.find(orphan.tx->GetFullHash());
        ORPHANAGE_ASSERT(it_w != m_wtxid_to_orphan.end() && it_w->second->first == it->first);
        // Distinct outpoints are counted, since the index holds an orphan once per outpoint
        // however often its inputs repeat it.
        std::set<COutPoint> spent;
        for (const CTxIn& txin : orphan.tx->vin) {
            const auto it_prev = m_outpoint_to_orphan.find(txin.prevout);
            ORPHANAGE_ASSERT(it_prev != m_outpoint_to_orphan.end());
            bool found = false;
            for (const auto& elem : it_prev->second) found |= elem->first == it->first;
            ORPHANAGE_ASSERT(found);
            spent.insert(txin.prevout);
        }
        references += spent.size();
    }
    // No outpoint entry is empty or refers to an orphan that does not spend it.
    size_t listed = 0;
    for (const auto& [outpoint, orphans] : m_outpoint_to_orphan) {
        ORPHANAGE_ASSERT(!orphans.empty());
        listed += orphans.size();
    }
    // Each orphan was found under its own outpoints above, so equal totals prove that no outpoint
    // set holds a surplus reference.
    ORPHANAGE_ASSERT(listed == references);
}
