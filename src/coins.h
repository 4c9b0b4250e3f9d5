// Views of the unspent-output set and the in-memory coins cache.
//
// A view answers: is there an unspent Coin at an outpoint, has a peg-in (a
// claim on a parent-chain output) been spent on this chain, and up to which
// block is the view current. Views stack: the coin database at the bottom,
// the error catcher above it (a failed coin read ends the process, it is
// never taken for a missing coin), then caches. A cache keeps coins and
// peg-in claims in one map under CoinsCacheKey and writes only its
// differences to its base when flushed:
//   DIRTY  the entry differs from the base;
//   FRESH  the base has no unspent coin (no claimed peg-in) under the key, so
//          a spent (unclaimed) entry never needs to be written down;
//   PEGIN  the entry is a peg-in record (its coin stays empty).
// Nothing here locks: the chain state's views are used under g_chain_lock,
// other caches by the thread that made them.
#ifndef KORVANE_COINS_H
#define KORVANE_COINS_H

#include <primitives/coin.h>
#include <primitives/transaction.h>
#include <uint256.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

/** The key of every cache entry: a null `first` and the coin's outpoint for a
 *  coin; the parent chain's genesis hash and the claimed parent-chain
 *  outpoint for a peg-in. The two kinds never collide. */
struct CoinsCacheKey {
    uint256 first;
    COutPoint second;

    CoinsCacheKey() = default;
    explicit CoinsCacheKey(const COutPoint& outpoint) : second(outpoint) {}
    CoinsCacheKey(const uint256& parent_genesis, const COutPoint& parent_outpoint) : first(parent_genesis), second(parent_outpoint) {}

    friend bool operator==(const CoinsCacheKey& a, const CoinsCacheKey& b)
    {
        return a.first == b.first && a.second.hash == b.second.hash && a.second.n == b.second.n;
    }
};

struct CoinsCacheEntry {
    Coin coin;
    uint8_t flags{0};
    /** For a peg-in entry: whether the peg-in is claimed on this chain. */
    bool peginSpent{false};

    enum Flags : uint8_t {
        DIRTY = 1,
        FRESH = 2,
        PEGIN = 4,
    };

    CoinsCacheEntry() = default;
    explicit CoinsCacheEntry(Coin&& coin_in) : coin(std::move(coin_in)) {}
};

/** SipHash of the key under two random keys drawn per map. */
class CoinsCacheKeyHasher
{
public:
    CoinsCacheKeyHasher();
    // Deliberately not noexcept: the standard library then keeps each
    // entry's hash in its node, so growing the map, erasing and bucket walks
    // never recompute the SipHash.
    size_t operator()(const CoinsCacheKey& key) const;

private:
    uint64_t m_k0, m_k1;
    /** The hash of the null first half, which every coin key has. */
    uint64_t m_null_first;
};

using CCoinsMap = std::unordered_map<CoinsCacheKey, CoinsCacheEntry, CoinsCacheKeyHasher>;

/** Iteration over a view's coins; made by the coin database. It must not
 *  outlive the view it came from. */
class CCoinsViewCursor
{
public:
    explicit CCoinsViewCursor(const uint256& hashBlockIn) : hashBlock(hashBlockIn) {}
    virtual ~CCoinsViewCursor() = default;

    /** False when the cursor is not on a coin entry. */
    virtual bool GetKey(COutPoint& key) const = 0;
    /** False when the stored value cannot be read. */
    virtual bool GetValue(Coin& coin) const = 0;
    virtual unsigned int GetValueSize() const = 0;
    virtual bool Valid() const = 0;
    virtual void Next() = 0;

    /** The view's best block when the cursor was made. */
    const uint256& GetBestBlock() const { return hashBlock; }

private:
    uint256 hashBlock;
};

/** The abstract view; its defaults answer that nothing is there. */
class CCoinsView
{
public:
    /** Fills coin and returns true for an unspent coin. */
    virtual bool GetCoin(const COutPoint& outpoint, Coin& coin) const;
    virtual bool HaveCoin(const COutPoint& outpoint) const;
    virtual bool IsPeginSpent(const CoinsCacheKey& key) const;
    virtual uint256 GetBestBlock() const;
    /** The head-blocks record of an interrupted flush: empty when the view
     *  is consistent, else {new best block, old best block}. */
    virtual std::vector<uint256> GetHeadBlocks() const;
    /** Writes a cache's entries down; entries written are removed from the map. */
    virtual bool BatchWrite(CCoinsMap& mapCoins, const uint256& hashBlock);
    virtual std::unique_ptr<CCoinsViewCursor> Cursor() const;
    virtual ~CCoinsView() = default;
    virtual size_t EstimateSize() const { return 0; }
};

/** Forwards every operation to another view. */
class CCoinsViewBacked : public CCoinsView
{
protected:
    CCoinsView* base;

public:
    explicit CCoinsViewBacked(CCoinsView* viewIn) : base(viewIn) {}
    bool GetCoin(const COutPoint& outpoint, Coin& coin) const override;
    bool HaveCoin(const COutPoint& outpoint) const override;
    bool IsPeginSpent(const CoinsCacheKey& key) const override;
    uint256 GetBestBlock() const override;
    std::vector<uint256> GetHeadBlocks() const override;
    void ReplaceBase(CCoinsView* viewIn) { base = viewIn; }
    bool BatchWrite(CCoinsMap& mapCoins, const uint256& hashBlock) override;
    std::unique_ptr<CCoinsViewCursor> Cursor() const override;
    size_t EstimateSize() const override;
};

/** Ends the process when a coin read of the base fails (a runtime error such
 *  as dbwrapper_error): the callbacks run in order, the error is logged, the
 *  process aborts without unwinding. Other operations pass errors through. */
class CCoinsViewErrorCatcher final : public CCoinsViewBacked
{
public:
    explicit CCoinsViewErrorCatcher(CCoinsView* view) : CCoinsViewBacked(view) {}

    void AddReadErrorCallback(std::function<void()> f) { m_err_callbacks.emplace_back(std::move(f)); }
    bool GetCoin(const COutPoint& outpoint, Coin& coin) const override;

private:
    std::vector<std::function<void()>> m_err_callbacks;
};

/** The in-memory layer: pulls coins from its base on demand, applies spends,
 *  additions and peg-in claims, and writes its differences down on Flush. */
class CCoinsViewCache : public CCoinsViewBacked
{
protected:
    /** Best block of the cached state; null until asked of the base. */
    mutable uint256 hashBlock;
    mutable CCoinsMap cacheCoins;
    /** Sum of Coin::DynamicMemoryUsage over the cached coins. */
    mutable size_t cachedUsage{0};

public:
    explicit CCoinsViewCache(CCoinsView* baseIn);
    CCoinsViewCache(const CCoinsViewCache&) = delete;
    CCoinsViewCache& operator=(const CCoinsViewCache&) = delete;

    bool GetCoin(const COutPoint& outpoint, Coin& coin) const override;
    bool HaveCoin(const COutPoint& outpoint) const override;
    bool IsPeginSpent(const CoinsCacheKey& key) const override;
    uint256 GetBestBlock() const override;
    bool BatchWrite(CCoinsMap& mapCoins, const uint256& hashBlock) override;
    /** Not offered on a cache: throws std::logic_error. */
    std::unique_ptr<CCoinsViewCursor> Cursor() const override;

    /** The entry of an outpoint, pulled from the base when not cached; end()
     *  when neither has it. */
    CCoinsMap::iterator FetchEntry(const COutPoint& outpoint) const;
    /** True when an unspent coin is cached for the outpoint; never asks the base. */
    bool IsCoinCached(const COutPoint& outpoint) const;
    void SetBestBlock(const uint256& hashBlock);
    /** Records a peg-in as claimed or unclaimed on this chain. */
    void SetPeginSpent(const CoinsCacheKey& key, bool claimed);

    /** Adds an unspent coin; an unspendable script is dropped. Without
     *  possible_overwrite an unspent coin already there is a logic error. */
    void InsertCoin(const COutPoint& outpoint, Coin&& coin, bool possible_overwrite);
    /** Adds a coin without checks (snapshot loading); an entry already there
     *  is kept and the new coin dropped. */
    void EmplaceCoinUnchecked(const COutPoint& outpoint, Coin&& coin);
    /** Spends a coin, moving it into moveout when given; false when unknown. */
    bool MarkCoinSpent(const COutPoint& outpoint, Coin* moveout = nullptr);
    /** The coin (possibly spent), or the empty coin when unknown. */
    const Coin& GetCoinOrEmpty(const COutPoint& outpoint) const;

    /** Writes everything to the base and empties the cache; the base's result.
     *  When the base throws, the entries it did not write stay cached. */
    bool Flush();
    /** Drops an entry that has no flag set. */
    void EvictCleanCoin(const COutPoint& outpoint);

    unsigned int CachedEntryCount() const;
    size_t DynamicMemoryUsage() const;
    /** Every input that is not a peg-in spends an unspent coin of this view. */
    bool HasAllInputs(const CTransaction& tx) const;
    /** Replaces the (empty) map by a new one to give its memory back. */
    void ResetCacheMap();

private:
    /** Recounts cachedUsage from the map (after a base write failed midway). */
    void RecountUsage() const;
};

/** The process-wide empty (spent) coin. */
extern const Coin g_empty_coin;

/** Probing bound of FindUnspentOutputOfTx: the most outputs a block can
 *  hold, the block weight limit over the weight of an empty explicit output. */
extern const uint32_t OUTPUT_PROBE_LIMIT;

/** A coinbase: exactly one input, spending the null outpoint. */
bool IsCoinBaseTx(const CTransaction& tx);

/** A script nothing can spend: OP_RETURN first, over the size limit, or
 *  (confidential mode) empty. */
bool IsUnspendableScript(const CScript& script);

/** Adds every output of tx as a coin at height; with check_for_overwrite the
 *  cache is asked whether each output already exists. */
void AddTxOutputsToCache(CCoinsViewCache& cache, const CTransaction& tx, int nHeight, bool check_for_overwrite = false);

/** The first unspent output of txid, or the empty coin. */
const Coin& FindUnspentOutputOfTx(const CCoinsViewCache& cache, const uint256& txid);

/** At most one whole-set coin scan runs at a time. */
extern std::atomic<bool> g_scan_running;
/** Progress of the running scan in percent; 0 when none runs. */
extern std::atomic<int> g_scan_progress;

/** Reserves the single coin scan for its lifetime. */
class CoinScanGuard
{
public:
    CoinScanGuard() = default;
    CoinScanGuard(const CoinScanGuard&) = delete;
    CoinScanGuard& operator=(const CoinScanGuard&) = delete;
    ~CoinScanGuard();
    /** True when the reservation was free and is now held by this guard. */
    [[nodiscard]] bool reserve();

private:
    bool m_could_reserve{false};
};

#endif // KORVANE_COINS_H
