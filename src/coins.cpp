/*
 * Keeps the set of unspent coins as a stack of views in which a cache asks its base for what it
 * lacks. CCoinsViewCache holds looked-up and changed entries in a map; a flush hands that map to
 * the base's BatchWrite, which merges it when the base is a cache too. DIRTY marks a change the
 * base has not seen, and FRESH says the base holds nothing unspent under the key, so an entry
 * emptied again can be dropped without a record. Peg-in claims share the map with the coins.
 * Separately, CoinScanGuard lets one scan run at a time.
 */
#include <coins.h>

#include <consensus/tx_check.h>
#include <crypto/siphash.h>
#include <logging.h>
#include <primitives/chainmode.h>
#include <random.h>
#include <script/script.h>
#include <util/check.h>

#include <crypto/check.h>
#include <cstdlib>
#include <stdexcept>

const Coin g_empty_coin;

// An empty explicit output weighs 36 (8-byte amount and a zero script
// length, times the witness scale): no block holds more outputs than this.
const uint32_t OUTPUT_PROBE_LIMIT = MAX_BLOCK_WEIGHT / (WITNESS_SCALE_FACTOR * (8 + 1));

std::atomic<bool> g_scan_running{false};
std::atomic<int> g_scan_progress{0};

CoinsCacheKeyHasher::CoinsCacheKeyHasher()
{
    FastRandomContext rng;
    m_k0 = rng.rand64();
    m_k1 = rng.rand64();
    // Computed after the two keys it depends on; it spares one hash for every key whose first half
    // is null.
    m_null_first = SipHashUint256(m_k0, m_k1, uint256());
}

size_t CoinsCacheKeyHasher::operator()(const CoinsCacheKey& key) const
{
    const uint64_t first = key.first.IsNull() ? m_null_first : SipHashUint256(m_k0, m_k1, key.first);
    return first ^ SipHashUint256Extra(m_k0, m_k1, key.second.hash, key.second.n);
}

// The plain view acts as an empty set: no coin, no claim, a null best block, and a BatchWrite that
// reports failure.
bool CCoinsView::GetCoin(const COutPoint&, Coin&) const { return false; }
bool CCoinsView::HaveCoin(const COutPoint& outpoint) const
{
    Coin coin;
    return GetCoin(outpoint, coin);
}
bool CCoinsView::IsPeginSpent(const CoinsCacheKey&) const { return false; }
uint256 CCoinsView::GetBestBlock() const { return uint256(); }
std::vector<uint256> CCoinsView::GetHeadBlocks() const { return {}; }
bool CCoinsView::BatchWrite(CCoinsMap&, const uint256&) { return false; }
std::unique_ptr<CCoinsViewCursor> CCoinsView::Cursor() const { return nullptr; }

bool CCoinsViewBacked::GetCoin(const COutPoint& outpoint, Coin& coin) const { return base->GetCoin(outpoint, coin); }
bool CCoinsViewBacked::HaveCoin(const COutPoint& outpoint) const { return base->HaveCoin(outpoint); }
bool CCoinsViewBacked::IsPeginSpent(const CoinsCacheKey& key) const { return base->IsPeginSpent(key); }
uint256 CCoinsViewBacked::GetBestBlock() const { return base->GetBestBlock(); }
std::vector<uint256> CCoinsViewBacked::GetHeadBlocks() const { return base->GetHeadBlocks(); }
bool CCoinsViewBacked::BatchWrite(CCoinsMap& mapCoins, const uint256& hashBlock) { return base->BatchWrite(mapCoins, hashBlock); }
std::unique_ptr<CCoinsViewCursor> CCoinsViewBacked::Cursor() const { return base->Cursor(); }
size_t CCoinsViewBacked::EstimateSize() const { return base->EstimateSize(); }

bool CCoinsViewErrorCatcher::GetCoin(const COutPoint& outpoint, Coin& coin) const
{
    try {
        return CCoinsViewBacked::GetCoin(outpoint, coin);
    } catch (const std::runtime_error& e) {
        for (const auto& f : m_err_callbacks) f();
        LogPrintf("Error reading from database: %s\n", e.what());
        // The coin set cannot be trusted to answer again, and a missing coin
        // would reject a valid block: stop here, without unwinding.
        std::abort();
    }
}

CCoinsViewCache::CCoinsViewCache(CCoinsView* baseIn) : CCoinsViewBacked(baseIn), cacheCoins(0, CoinsCacheKeyHasher())
{
    cacheCoins.max_load_factor(1.0f);
}

size_t CCoinsViewCache::DynamicMemoryUsage() const
{
    // An estimate from 200 bytes per entry and 8 per bucket; cachedUsage adds the coins' own
    // dynamic memory and has to be adjusted whenever a cached coin changes.
    return cacheCoins.size() * HeapBlockUsage(200) + HeapBlockUsage(8 * cacheCoins.bucket_count()) + cachedUsage;
}

// Finds the entry or copies it up from the base. A coin unknown to the base leaves no entry, so
// asking again reaches the base again. The entry found may be spent, which callers have to test.
CCoinsMap::iterator CCoinsViewCache::FetchEntry(const COutPoint& outpoint) const
{
    const CoinsCacheKey key(outpoint);
    auto it = cacheCoins.find(key);
    if (it != cacheCoins.end()) return it;
    Coin tmp;
    if (!base->GetCoin(outpoint, tmp)) return cacheCoins.end();
    auto ret = cacheCoins.emplace(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple(std::move(tmp))).first;
    if (ret->second.coin.IsSpent()) {
        // The base holds only an empty entry here: nothing needs writing back.
        ret->second.flags = CoinsCacheEntry::FRESH;
    }
    cachedUsage += ret->second.coin.DynamicMemoryUsage();
    return ret;
}

bool CCoinsViewCache::GetCoin(const COutPoint& outpoint, Coin& coin) const
{
    auto it = FetchEntry(outpoint);
    if (it == cacheCoins.end()) return false;
    coin = it->second.coin;
    return !coin.IsSpent();
}

bool CCoinsViewCache::HaveCoin(const COutPoint& outpoint) const
{
    auto it = FetchEntry(outpoint);
    return it != cacheCoins.end() && !it->second.coin.IsSpent();
}

bool CCoinsViewCache::IsCoinCached(const COutPoint& outpoint) const
{
    auto it = cacheCoins.find(CoinsCacheKey(outpoint));
    return it != cacheCoins.end() && !it->second.coin.IsSpent();
}

// The reference may point into the map and then ends with its entry, for instance at a flush or
// when a FRESH coin is spent.
const Coin& CCoinsViewCache::GetCoinOrEmpty(const COutPoint& outpoint) const
{
    auto it = FetchEntry(outpoint);
    return it == cacheCoins.end() ? g_empty_coin : it->second.coin;
}

uint256 CCoinsViewCache::GetBestBlock() const
{
    if (hashBlock.IsNull()) hashBlock = base->GetBestBlock();
    return hashBlock;
}

void CCoinsViewCache::SetBestBlock(const uint256& hashBlockIn) { hashBlock = hashBlockIn; }

bool IsUnspendableScript(const CScript& script)
{
    // Has to precede the access to script[0]; an empty script is unspendable only under
    // g_con_quillonmode.
    if (script.empty()) return g_con_quillonmode;
    return script[0] == OP_RETURN || script.size() > MAX_SCRIPT_SIZE;
}

void CCoinsViewCache::InsertCoin(const COutPoint& outpoint, Coin&& coin, bool possible_overwrite)
{
    KORVANE_CRYPTO_ASSERT(!coin.IsSpent() && "!coin.IsSpent()");
    if (IsUnspendableScript(coin.out.scriptPubKey)) return;
    // Either finds the entry or adds an empty one; an added entry is spent and not DIRTY, so it
    // becomes FRESH below when no overwrite is allowed.
    auto [it, inserted] = cacheCoins.emplace(std::piecewise_construct, std::forward_as_tuple(CoinsCacheKey(outpoint)), std::tuple<>());
    bool fresh = false;
    if (!possible_overwrite) {
        // This can throw only for an entry that was there before, so no new empty entry is left
        // behind.
        if (!it->second.coin.IsSpent()) {
            throw std::logic_error("Attempted to overwrite an unspent coin (when possible_overwrite is false)");
        }
        // A spent entry that is not DIRTY matches the base, which therefore
        // holds nothing here; a DIRTY one may hide a spend the base has not seen.
        fresh = !(it->second.flags & CoinsCacheEntry::DIRTY);
    }
    if (!inserted) cachedUsage -= it->second.coin.DynamicMemoryUsage();
    it->second.coin = std::move(coin);
    // Flags are added, so an entry already FRESH stays so. A coin spent here, still DIRTY, and
    // then added again gets no FRESH; a later spend therefore keeps an empty record that removes
    // the base's copy.
    it->second.flags |= CoinsCacheEntry::DIRTY | (fresh ? CoinsCacheEntry::FRESH : 0);
    cachedUsage += it->second.coin.DynamicMemoryUsage();
}

void CCoinsViewCache::EmplaceCoinUnchecked(const COutPoint& outpoint, Coin&& coin)
{
    auto [it, inserted] = cacheCoins.try_emplace(CoinsCacheKey(outpoint), std::move(coin));
    if (!inserted) return; // the cached entry stays; the new coin is not counted
    // No FRESH here, since the base was not asked and may hold the coin.
    it->second.flags = CoinsCacheEntry::DIRTY;
    cachedUsage += it->second.coin.DynamicMemoryUsage();
}

bool CCoinsViewCache::MarkCoinSpent(const COutPoint& outpoint, Coin* moveout)
{
    auto it = FetchEntry(outpoint);
    if (it == cacheCoins.end()) return false;
    cachedUsage -= it->second.coin.DynamicMemoryUsage();
    if (moveout) *moveout = std::move(it->second.coin);
    // The base holds nothing for a FRESH coin, so the entry can vanish; otherwise an empty DIRTY
    // entry has to stay to carry the spend down.
    if (it->second.flags & CoinsCacheEntry::FRESH) {
        cacheCoins.erase(it);
    } else {
        it->second.flags |= CoinsCacheEntry::DIRTY;
        // Needed after the move as well, since moving out need not make the coin count as spent.
        it->second.coin.Clear();
    }
    return true;
}

bool CCoinsViewCache::IsPeginSpent(const CoinsCacheKey& key) const
{
    KORVANE_CRYPTO_ASSERT(!key.first.IsNull() && "!outpoint.first.IsNull()");
    KORVANE_CRYPTO_ASSERT(!key.second.hash.IsNull() && "!outpoint.second.hash.IsNull()");
    auto it = cacheCoins.find(key);
    if (it != cacheCoins.end()) return it->second.peginSpent;
    const bool claimed = base->IsPeginSpent(key);
    CoinsCacheEntry& entry = cacheCoins[key];
    entry.peginSpent = claimed;
    // The answer is cached without DIRTY, so BatchWrite passes over it. FRESH on an unclaimed key
    // means that a claim set and taken back before the flush leaves nothing to write.
    entry.flags |= CoinsCacheEntry::PEGIN | (claimed ? 0 : CoinsCacheEntry::FRESH);
    return claimed;
}

void CCoinsViewCache::SetPeginSpent(const CoinsCacheKey& key, bool claimed)
{
    KORVANE_CRYPTO_ASSERT(!key.first.IsNull() && "!outpoint.first.IsNull()");
    KORVANE_CRYPTO_ASSERT(!key.second.hash.IsNull() && "!outpoint.second.hash.IsNull()");
    auto it = cacheCoins.find(key);
    if (it != cacheCoins.end()) {
        if (it->second.peginSpent != claimed) {
            it->second.peginSpent = claimed;
            it->second.flags |= CoinsCacheEntry::DIRTY | CoinsCacheEntry::PEGIN;
        }
        return;
    }
    const bool base_claimed = base->IsPeginSpent(key);
    if (base_claimed == claimed) return;
    CoinsCacheEntry& entry = cacheCoins[key];
    entry.peginSpent = claimed;
    entry.flags = CoinsCacheEntry::DIRTY | CoinsCacheEntry::PEGIN | (base_claimed ? 0 : CoinsCacheEntry::FRESH);
}

// Merges a child's changes into this cache and erases each child entry once it is handled. On an
// exception the entries not yet merged remain with the child, and the best block is still the old
// one.
bool CCoinsViewCache::BatchWrite(CCoinsMap& mapCoins, const uint256& hashBlockIn)
{
    for (auto child = mapCoins.begin(); child != mapCoins.end(); child = mapCoins.erase(child)) {
        CoinsCacheEntry& centry = child->second;
        if (!(centry.flags & CoinsCacheEntry::DIRTY)) continue;
        const bool is_pegin = centry.flags & CoinsCacheEntry::PEGIN;
        const bool child_fresh = centry.flags & CoinsCacheEntry::FRESH;
        const bool child_empty = is_pegin ? !centry.peginSpent : centry.coin.IsSpent();
        auto it = cacheCoins.find(child->first);
        if (it == cacheCoins.end()) {
            // Nothing below knows a FRESH entry; an empty one needs no record.
            if (child_fresh && child_empty) continue;
            CoinsCacheEntry& entry = cacheCoins[child->first];
            entry.flags = CoinsCacheEntry::DIRTY | (child_fresh ? CoinsCacheEntry::FRESH : 0);
            if (is_pegin) {
                entry.flags |= CoinsCacheEntry::PEGIN;
                entry.peginSpent = centry.peginSpent;
            } else {
                entry.coin = std::move(centry.coin);
                cachedUsage += entry.coin.DynamicMemoryUsage();
            }
            continue;
        }
        if (child_fresh && !it->second.coin.IsSpent()) {
            // The child entry stays in the child map: this cache holds what
            // was merged before it, the child the rest.
            throw std::logic_error("FRESH flag misapplied to coin that exists in parent cache");
        }
        // Empty in the child and unknown to this cache's base, so the entry is dropped outright.
        if ((it->second.flags & CoinsCacheEntry::FRESH) && child_empty) {
            cachedUsage -= it->second.coin.DynamicMemoryUsage();
            cacheCoins.erase(it);
            continue;
        }
        cachedUsage -= it->second.coin.DynamicMemoryUsage();
        if (is_pegin) {
            it->second.peginSpent = centry.peginSpent;
        } else {
            it->second.coin = std::move(centry.coin);
        }
        cachedUsage += it->second.coin.DynamicMemoryUsage();
        // The child's FRESH is not taken over: the entry here may be a spent one whose deletion
        // the base has still to see.
        it->second.flags |= CoinsCacheEntry::DIRTY;
    }
    hashBlock = hashBlockIn;
    return true;
}

std::unique_ptr<CCoinsViewCursor> CCoinsViewCache::Cursor() const
{
    throw std::logic_error("CCoinsViewCache cursor iteration not supported.");
}

void CCoinsViewCache::RecountUsage() const
{
    cachedUsage = 0;
    for (const auto& [key, entry] : cacheCoins) cachedUsage += entry.coin.DynamicMemoryUsage();
}

bool CCoinsViewCache::Flush()
{
    bool ok;
    try {
        ok = base->BatchWrite(cacheCoins, hashBlock);
    } catch (...) {
        // The base removed only what it wrote; keep the rest for the next try.
        RecountUsage();
        throw;
    }
    cacheCoins.clear();
    cachedUsage = 0;
    return ok;
}

void CCoinsViewCache::EvictCleanCoin(const COutPoint& outpoint)
{
    auto it = cacheCoins.find(CoinsCacheKey(outpoint));
    // Only entries without flags go: DIRTY ones hold changes not yet written, and cached peg-in
    // answers carry PEGIN.
    if (it != cacheCoins.end() && it->second.flags == 0) {
        cachedUsage -= it->second.coin.DynamicMemoryUsage();
        cacheCoins.erase(it);
    }
}

unsigned int CCoinsViewCache::CachedEntryCount() const { return cacheCoins.size(); }

bool IsCoinBaseTx(const CTransaction& tx) { return tx.vin.size() == 1 && tx.vin[0].prevout.IsNull(); }

bool CCoinsViewCache::HasAllInputs(const CTransaction& tx) const
{
    if (IsCoinBaseTx(tx)) return true;
    for (const CTxIn& in : tx.vin) {
        if (in.m_is_pegin) continue;
        if (!HaveCoin(in.prevout)) return false;
    }
    return true;
}

// Destroys and rebuilds the map in place, giving back the bucket array that clear() may keep and
// drawing new hash keys. Iterators and references die with the old map, and the load factor has to
// be set again.
void CCoinsViewCache::ResetCacheMap()
{
    KORVANE_CRYPTO_ASSERT(cacheCoins.size() == 0 && "cacheCoins.size() == 0");
    cacheCoins.~CCoinsMap();
    ::new (&cacheCoins) CCoinsMap(0, CoinsCacheKeyHasher());
    cacheCoins.max_load_factor(1.0f);
}

void AddTxOutputsToCache(CCoinsViewCache& cache, const CTransaction& tx, int nHeight, bool check_for_overwrite)
{
    const bool coinbase = IsCoinBaseTx(tx);
    const uint256& txid = tx.GetHash();
    for (size_t i = 0; i < tx.vout.size(); ++i) {
        const COutPoint outpoint(txid, uint32_t(i));
        // Without the check only a coinbase may overwrite an existing coin; for another
        // transaction InsertCoin then throws if the cache holds an unspent coin at the same
        // outpoint.
        const bool overwrite = check_for_overwrite ? cache.HaveCoin(outpoint) : coinbase;
        cache.InsertCoin(outpoint, Coin(tx.vout[i], nHeight, coinbase), overwrite);
    }
}

const Coin& FindUnspentOutputOfTx(const CCoinsViewCache& cache, const uint256& txid)
{
    // Does not stop at a gap, because earlier outputs may be spent or, being unspendable, were
    // never stored. An unknown txid costs the full number of lookups.
    for (uint32_t n = 0; n < OUTPUT_PROBE_LIMIT; ++n) {
        const Coin& coin = cache.GetCoinOrEmpty(COutPoint(txid, n));
        if (!coin.IsSpent()) return coin;
    }
    return g_empty_coin;
}

// Only the guard that holds the reservation resets it. Progress is cleared before the running
// flag, so that the next holder finds 0.
CoinScanGuard::~CoinScanGuard()
{
    if (m_could_reserve) {
        g_scan_progress = 0;
        g_scan_running = false;
    }
}

bool CoinScanGuard::reserve()
{
    CHECK_NONFATAL(!m_could_reserve);
    // The exchange sets the flag and reads its old value in one atomic step, so of two guards
    // trying at once only one gets the reservation.
    if (g_scan_running.exchange(true)) return false;
    // Held from here on, so that a failed check below still releases it
    // when the guard goes away instead of blocking every later scan.
    m_could_reserve = true;
    CHECK_NONFATAL(g_scan_progress == 0);
    return true;
}
