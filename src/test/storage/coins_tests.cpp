// The coins views and cache: default answers, the flag rules of a stacked
// cache, peg-in claims, memory accounting, the scan reservation and the
// read-error path of the error catcher.
#include <coins.h>
#include <consensus/tx_check.h>
#include <dbwrapper.h>
#include <logging.h>
#include <streams.h>
#include <test/primitives/mode_guard.h>
#include <util/check.h>

#include <gtest/gtest.h>

#include <map>

#include <unistd.h>

namespace {

// A fill byte other than OP_RETURN's leaves the length as the only thing that can make the script
// unspendable, which the MAX_SCRIPT_SIZE cases rely on.
CScript ScriptOfSize(size_t n, unsigned char fill = 0x51)
{
    std::vector<unsigned char> bytes(n, fill);
    return CScript(bytes.begin(), bytes.end());
}

// Equal arguments give equal coins, so tests compare a returned coin with a fresh MakeCoin call.
// The default 25-byte script is stored inline and adds no heap usage, which is why tests using it
// can expect a usage of 0.
Coin MakeCoin(CAmount value, size_t script_size = 25, int height = 7, bool coinbase = false)
{
    CTxOut out(CBlindableAsset(CAsset(uint256::ONE)), CBlindableValue(value), ScriptOfSize(script_size));
    return Coin(out, height, coinbase);
}

// The tag fills one byte of an otherwise zero hash, so different tags never collide. Tag 0 would
// give a null hash.
COutPoint Op(uint8_t tag, uint32_t n = 0)
{
    uint256 h;
    h.begin()[0] = tag;
    return COutPoint(h, n);
}

// The non-null first half is what marks a key as a peg-in; a key built from a bare outpoint has it
// null. The outpoint index is 1, so PeginKey(4).second equals Op(4, 1), not Op(4).
CoinsCacheKey PeginKey(uint8_t tag)
{
    uint256 genesis;
    genesis.begin()[31] = 0xaa;
    return CoinsCacheKey(genesis, Op(tag, 1));
}

/** A view with a fixed coin set and peg-in claims; records what reaches it. */
class RecordingView : public CCoinsView
{
public:
    std::map<std::pair<uint256, uint32_t>, Coin> coins;
    std::map<std::pair<uint256, uint32_t>, bool> pegins;
    uint256 best;
    // Counts coin and peg-in lookups alike, so an unchanged count proves that a cache above
    // answered from memory. It is mutable because the lookups are const.
    mutable int lookups{0};
    // Grows over successive flushes and is never cleared; a test that flushes twice sees both
    // results added up.
    std::vector<std::pair<CoinsCacheKey, CoinsCacheEntry>> written;

    // A stored coin that is spent is still copied out, but the call reports false.
    bool GetCoin(const COutPoint& op, Coin& coin) const override
    {
        ++lookups;
        auto it = coins.find({op.hash, op.n});
        if (it == coins.end()) return false;
        coin = it->second;
        return !coin.IsSpent();
    }
    // Matches on the outpoint alone; the first half of the key plays no part here.
    bool IsPeginSpent(const CoinsCacheKey& key) const override
    {
        ++lookups;
        auto it = pegins.find({key.second.hash, key.second.n});
        return it != pegins.end() && it->second;
    }
    uint256 GetBestBlock() const override { return best; }
    // Consumes the caller's map and records copies of the DIRTY entries only. The coins and pegins
    // maps are not updated, so lookups after a flush still give the original answers.
    bool BatchWrite(CCoinsMap& map, const uint256& hash) override
    {
        // Each entry is copied before it is erased, and erase supplies the next iterator, since
        // the old one is invalid by then.
        for (auto it = map.begin(); it != map.end(); it = map.erase(it)) {
            if (it->second.flags & CoinsCacheEntry::DIRTY) written.emplace_back(it->first, it->second);
        }
        best = hash;
        return true;
    }
};

/** Exposes the entry flags of a cache. */
class InspectableCache : public CCoinsViewCache
{
public:
    using CCoinsViewCache::CCoinsViewCache;
    // Searches the map directly, so asking never pulls an entry in from the base. No value means
    // no entry, while a value of 0 means a clean entry; tests depend on that difference.
    std::optional<uint8_t> Flags(const CoinsCacheKey& key) const
    {
        auto it = cacheCoins.find(key);
        if (it == cacheCoins.end()) return std::nullopt;
        return it->second.flags;
    }
    std::optional<uint8_t> Flags(const COutPoint& op) const { return Flags(CoinsCacheKey(op)); }
    // The heap memory of the cached coins only, without map nodes or buckets; DynamicMemoryUsage
    // adds those.
    size_t Usage() const { return cachedUsage; }
    size_t Buckets() const { return cacheCoins.bucket_count(); }
};

constexpr uint8_t D = CoinsCacheEntry::DIRTY, F = CoinsCacheEntry::FRESH, P = CoinsCacheEntry::PEGIN;

} // namespace

TEST(CoinsViewTest, BareViewAnswersNothing)
{
    CCoinsView view;
    // Starts from a real coin, so the comparison after the failed lookup shows that the output
    // argument was left untouched.
    Coin coin = MakeCoin(5);
    EXPECT_FALSE(view.GetCoin(Op(1), coin));
    EXPECT_EQ(coin, MakeCoin(5));
    EXPECT_FALSE(view.HaveCoin(Op(1)));
    EXPECT_FALSE(view.IsPeginSpent(PeginKey(1)));
    EXPECT_TRUE(view.GetBestBlock().IsNull());
    EXPECT_TRUE(view.GetHeadBlocks().empty());
    CCoinsMap map(0, CoinsCacheKeyHasher());
    // This refusal is also what makes Flush of a cache over a bare view return false.
    EXPECT_FALSE(view.BatchWrite(map, uint256::ONE));
    EXPECT_EQ(view.Cursor(), nullptr);
    EXPECT_EQ(view.EstimateSize(), 0u);
}

TEST(CoinsViewTest, CoinRecordAndMemoryCharge)
{
    ModeGuard mode(true);
    // height 5, coinbase: the first field is VarInt(11).
    CDataStream s(SER_STORAGE, DISK_CLIENT_VERSION);
    s << MakeCoin(50, 25, 5, true);
    // The field is height * 2 + the coinbase flag: 5 * 2 + 1 = 11. A VarInt below 128 takes one
    // byte, so the first byte is the whole field.
    EXPECT_EQ(std::to_integer<int>(s.data()[0]), 11);

    EXPECT_EQ(HeapBlockUsage(0), 0u);
    // The charges fit (n + 31) rounded down to a multiple of 16: 1 gives 32, and 200 gives 231, so
    // 224. Zero is a special case, as the formula would give 16.
    EXPECT_EQ(HeapBlockUsage(1), 32u);
    EXPECT_EQ(HeapBlockUsage(200), 224u);
    // Scripts of up to 28 bytes sit inside the coin; the 29th byte moves them to the heap, where
    // the capacity is charged rather than the size.
    EXPECT_EQ(MakeCoin(1, 28).DynamicMemoryUsage(), 0u);
    const Coin big = MakeCoin(1, 29);
    EXPECT_EQ(big.DynamicMemoryUsage(), HeapBlockUsage(big.out.scriptPubKey.capacity()));
    EXPECT_GT(big.DynamicMemoryUsage(), 0u);
}

// The same coin object is judged twice without being changed in between. With only its asset set
// it is spent in one mode and unspent in the other, so the answer follows the mode at the time of
// the call.
TEST(CoinsViewTest, SpentDependsOnTheConfidentialMode)
{
    Coin coin;
    {
        ModeGuard mode(false);
        coin.Clear();
        coin.out.nAsset.SetToAsset(CAsset(uint256::ONE));
        EXPECT_TRUE(coin.IsSpent());
    }
    {
        ModeGuard mode(true);
        EXPECT_FALSE(coin.IsSpent());
    }
}

TEST(CoinsCacheTest, FlagRulesOverABase)
{
    ModeGuard mode(true);
    RecordingView base;
    base.coins[{Op(1).hash, 0}] = MakeCoin(10);
    InspectableCache cache(&base);

    // Pulled unspent: no flags. Spent and flushed: reaches the base DIRTY and spent.
    EXPECT_TRUE(cache.HaveCoin(Op(1)));
    EXPECT_EQ(cache.Flags(Op(1)), uint8_t{0});
    Coin old;
    EXPECT_TRUE(cache.MarkCoinSpent(Op(1), &old));
    EXPECT_EQ(old, MakeCoin(10));
    // The spent entry has to stay: the base still holds the coin, and dropping the entry would
    // leave it unspent there.
    EXPECT_EQ(cache.Flags(Op(1)), D);
    // Re-added before the flush: DIRTY without FRESH, the base still holds it.
    cache.InsertCoin(Op(1), MakeCoin(11), false);
    // FRESH here would let the next spend erase the entry, and the base would never learn that its
    // coin is gone.
    EXPECT_EQ(cache.Flags(Op(1)), D);
    EXPECT_TRUE(cache.MarkCoinSpent(Op(1)));

    // Created and spent in the cache: no entry, nothing written.
    cache.InsertCoin(Op(2), MakeCoin(20), false);
    EXPECT_EQ(cache.Flags(Op(2)), uint8_t(D | F));
    EXPECT_TRUE(cache.MarkCoinSpent(Op(2)));
    EXPECT_FALSE(cache.Flags(Op(2)));

    // Unknown to both: false, nothing cached.
    EXPECT_FALSE(cache.MarkCoinSpent(Op(3)));
    EXPECT_FALSE(cache.Flags(Op(3)));

    // Flush hands this hash to the base's BatchWrite together with the entries, so it is set
    // first.
    cache.SetBestBlock(uint256::ONE);
    EXPECT_TRUE(cache.Flush());
    // Only Op(1) is left to write: Op(2) was erased when it was spent and Op(3) was never cached.
    ASSERT_EQ(base.written.size(), 1u);
    EXPECT_EQ(base.written[0].first, CoinsCacheKey(Op(1)));
    EXPECT_TRUE(base.written[0].second.coin.IsSpent());
    EXPECT_EQ(cache.CachedEntryCount(), 0u);
    EXPECT_EQ(cache.Usage(), 0u);
    EXPECT_EQ(base.best, uint256::ONE);
}

TEST(CoinsCacheTest, InsertCoinOverwriteAndUnspendable)
{
    ModeGuard mode(true);
    CCoinsView empty;
    InspectableCache cache(&empty);
    cache.InsertCoin(Op(1), MakeCoin(1), false);
    try {
        cache.InsertCoin(Op(1), MakeCoin(2), false);
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Attempted to overwrite an unspent coin (when possible_overwrite is false)");
    }
    cache.InsertCoin(Op(4), MakeCoin(1), true);
    // With possible_overwrite the caller admits that an older coin may exist below, so the entry
    // is not marked FRESH even though this base is empty.
    EXPECT_EQ(cache.Flags(Op(4)), D);
    cache.InsertCoin(Op(4), MakeCoin(2), true);
    EXPECT_EQ(cache.GetCoinOrEmpty(Op(4)), MakeCoin(2));
    EXPECT_EQ(cache.Flags(Op(4)), D);

    struct Case {
        CScript script;
        bool quillon;
        bool kept;
    };
    // The empty script is the one that depends on the mode: dropped when it is on, kept when it is
    // off. The last two cases sit on either side of the size limit.
    const std::vector<Case> cases{
        {CScript() << OP_RETURN, true, false},
        {CScript() << OP_RETURN, false, false},
        {CScript(), true, false},
        {CScript(), false, true},
        {ScriptOfSize(MAX_SCRIPT_SIZE), true, true},
        {ScriptOfSize(MAX_SCRIPT_SIZE + 1), true, false},
    };
    // Tags 10 to 15 are unused so far, so no case runs into the overwrite error.
    uint8_t tag = 10;
    for (const Case& c : cases) {
        // Replaces the outer mode for one iteration, since the mode takes part in deciding whether
        // a script is spendable.
        ModeGuard m(c.quillon);
        Coin coin = MakeCoin(5);
        coin.out.scriptPubKey = c.script;
        cache.InsertCoin(Op(tag), std::move(coin), false);
        // An unspendable coin is skipped silently: no exception and no entry.
        EXPECT_EQ(cache.Flags(Op(tag)).has_value(), c.kept) << int(tag);
        ++tag;
    }
}

TEST(CoinsCacheTest, ChildIntoParentMerge)
{
    ModeGuard mode(true);
    RecordingView base;
    base.coins[{Op(1).hash, 0}] = MakeCoin(10);
    InspectableCache parent(&base);
    parent.InsertCoin(Op(2), MakeCoin(20), false); // DIRTY|FRESH here
    EXPECT_TRUE(parent.HaveCoin(Op(1)));

    {
        InspectableCache child(&parent);
        EXPECT_TRUE(child.MarkCoinSpent(Op(1)));  // DIRTY spent over a clean parent coin
        EXPECT_TRUE(child.MarkCoinSpent(Op(2)));  // DIRTY spent over a FRESH parent coin
        child.InsertCoin(Op(3), MakeCoin(30), false); // FRESH new
        child.SetBestBlock(uint256::ONE);
        EXPECT_TRUE(child.Flush());
    }
    // The parent's copy was clean, but the base below still has the coin unspent, so the spend
    // must be kept as DIRTY for the parent's own flush.
    EXPECT_EQ(parent.Flags(Op(1)), D);
    EXPECT_FALSE(parent.Flags(Op(2))); // FRESH here and empty in the child: gone
    // The parent had no entry for this coin, so the child's FRESH mark carries over. Spending it
    // in the parent could then drop it without a write.
    EXPECT_EQ(parent.Flags(Op(3)), uint8_t(D | F));
    EXPECT_EQ(parent.GetBestBlock(), uint256::ONE);
    // The remaining unspent coin has an inline script and the spent one has none, so nothing is
    // charged.
    EXPECT_EQ(parent.Usage(), 0u);

    // A FRESH child coin over an unspent parent coin is a logic error; what
    // merged before it stays in the parent, the rest in the child.
    CCoinsMap map(0, CoinsCacheKeyHasher());
    // Built by hand, because InsertCoin on a child would find the parent's coin and refuse.
    CoinsCacheEntry bad(MakeCoin(99));
    bad.flags = D | F;
    map.emplace(CoinsCacheKey(Op(3)), bad);
    try {
        parent.BatchWrite(map, uint256::ONE);
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "FRESH flag misapplied to coin that exists in parent cache");
    }
    // An entry leaves the map only after it has merged, so the one that threw is still there.
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(parent.GetCoinOrEmpty(Op(3)), MakeCoin(30));
}

TEST(CoinsCacheTest, PeginClaims)
{
    ModeGuard mode(true);
    RecordingView base;
    // Index 1 matches the outpoint that PeginKey builds.
    base.pegins[{PeginKey(2).second.hash, 1}] = true;
    InspectableCache parent(&base);
    InspectableCache cache(&parent);

    // Claimed over an unclaimed base: DIRTY|FRESH|PEGIN; released again it
    // stays, and merges into the parent as nothing.
    cache.SetPeginSpent(PeginKey(1), true);
    EXPECT_EQ(cache.Flags(PeginKey(1)), uint8_t(D | F | P));
    EXPECT_TRUE(cache.IsPeginSpent(PeginKey(1)));
    cache.SetPeginSpent(PeginKey(1), false);
    EXPECT_EQ(cache.Flags(PeginKey(1)), uint8_t(D | F | P));
    EXPECT_FALSE(cache.IsPeginSpent(PeginKey(1)));

    // Claimed in the base: cached PEGIN without FRESH, answered from memory.
    EXPECT_TRUE(cache.IsPeginSpent(PeginKey(2)));
    // No DIRTY flag either: the entry only remembers the base's answer and has nothing to write.
    EXPECT_EQ(cache.Flags(PeginKey(2)), P);
    const int before = base.lookups;
    EXPECT_TRUE(cache.IsPeginSpent(PeginKey(2)));
    EXPECT_EQ(base.lookups, before);

    // The base already agrees: no entry.
    cache.SetPeginSpent(PeginKey(3), false);
    EXPECT_FALSE(cache.Flags(PeginKey(3)));

    cache.SetBestBlock(uint256::ONE);
    EXPECT_TRUE(cache.Flush());
    // Accepts either no entry or a clean one; what matters is that the parent has nothing to write
    // for it.
    EXPECT_FALSE(parent.Flags(PeginKey(1)).value_or(0) & D);
    EXPECT_TRUE(parent.Flush());
    EXPECT_TRUE(base.written.empty());

    // A claim and a release that reach the base; a coin and a peg-in with
    // the same outpoint are different entries.
    parent.SetPeginSpent(PeginKey(4), true);
    // The base holds this claim, so unlike the release of PeginKey(1) this one is a real change
    // and must be written.
    parent.SetPeginSpent(PeginKey(2), false);
    parent.InsertCoin(PeginKey(4).second, MakeCoin(1), false);
    // The earlier flush emptied the parent, so these are the two peg-in entries and the coin that
    // shares an outpoint with one of them.
    EXPECT_EQ(parent.CachedEntryCount(), 3u);
    EXPECT_TRUE(parent.Flush());
    ASSERT_EQ(base.written.size(), 3u);

    EXPECT_DEATH((void)cache.IsPeginSpent(CoinsCacheKey(Op(1))), "first.IsNull");
}

TEST(CoinsCacheTest, MemoryAccountingAndReset)
{
    ModeGuard mode(true);
    CCoinsView empty;
    InspectableCache cache(&empty);
    // 40 bytes is past the 28 that fit inline, so each coin has a heap charge to count.
    for (uint32_t i = 0; i < 50; ++i) cache.InsertCoin(Op(1, i), MakeCoin(1, 40), false);
    const size_t per_coin = MakeCoin(1, 40).DynamicMemoryUsage();
    EXPECT_EQ(cache.Usage(), 50 * per_coin);
    // Three parts: 224 for each map node, the bucket array at 8 bytes a bucket, and the scripts'
    // heap memory.
    EXPECT_EQ(cache.DynamicMemoryUsage(), 50 * 224 + HeapBlockUsage(8 * cache.Buckets()) + 50 * per_coin);
    const size_t buckets = cache.Buckets();

    // A dropped duplicate is not charged.
    cache.EmplaceCoinUnchecked(Op(1, 0), MakeCoin(2, 40));
    cache.EmplaceCoinUnchecked(Op(2, 0), MakeCoin(2, 40));
    EXPECT_EQ(cache.Usage(), 51 * per_coin);
    EXPECT_EQ(cache.Flags(Op(2, 0)), D);

    cache.EvictCleanCoin(Op(1, 0)); // flagged: kept
    EXPECT_EQ(cache.CachedEntryCount(), 51u);

    EXPECT_TRUE(cache.Flush() == false); // a bare base writes nothing and says so
    EXPECT_EQ(cache.Buckets(), buckets);
    // The flush removes the entries but keeps the bucket array, which is all that is still
    // charged. ResetCacheMap gives that up too.
    EXPECT_EQ(cache.DynamicMemoryUsage(), HeapBlockUsage(8 * buckets));
    cache.ResetCacheMap();
    EXPECT_EQ(cache.DynamicMemoryUsage(), 32u);

    cache.InsertCoin(Op(3), MakeCoin(1), false);
    // Resetting requires an empty map, so a flush has to come first; one cached coin is enough to
    // abort.
    EXPECT_DEATH(cache.ResetCacheMap(), "cacheCoins.size\\(\\) == 0");
    EXPECT_THROW(cache.Cursor(), std::logic_error);
}

TEST(CoinsCacheTest, InputsAndOutputs)
{
    ModeGuard mode(true);
    CCoinsView empty;
    CCoinsViewCache cache(&empty);

    CMutableTransaction cb;
    // A single input with a null prevout makes the transaction a coinbase.
    cb.vin.resize(1);
    cb.vout.assign(3, MakeCoin(5).out);
    const CTransaction cbtx(cb);
    AddTxOutputsToCache(cache, cbtx, 1);
    AddTxOutputsToCache(cache, cbtx, 1); // a coinbase may overwrite itself
    EXPECT_TRUE(cache.GetCoinOrEmpty(COutPoint(cbtx.GetHash(), 2)).IsCoinBase());
    // A coinbase spends no existing coins, so there is nothing to look up.
    EXPECT_TRUE(cache.HasAllInputs(cbtx));

    CMutableTransaction spend;
    spend.vin.resize(2);
    spend.vin[0].prevout = COutPoint(cbtx.GetHash(), 0);
    spend.vin[1].prevout = Op(9);
    // A peg-in input does not refer to a coin of this view, so the missing Op(9) is not held
    // against it until the flag is cleared.
    spend.vin[1].m_is_pegin = true;
    EXPECT_TRUE(cache.HasAllInputs(CTransaction(spend)));
    spend.vin[1].m_is_pegin = false;
    EXPECT_FALSE(cache.HasAllInputs(CTransaction(spend)));

    // Outputs 0..2 spent or unknown, 3 unspent.
    const uint256 txid = Op(7).hash;
    cache.InsertCoin(COutPoint(txid, 1), MakeCoin(1), false);
    EXPECT_TRUE(cache.MarkCoinSpent(COutPoint(txid, 1)));
    cache.InsertCoin(COutPoint(txid, 3), MakeCoin(3), false);
    // The probe must step over index 0 and 2, which never existed, and index 1, which is spent,
    // instead of stopping at the first gap.
    EXPECT_EQ(FindUnspentOutputOfTx(cache, txid), MakeCoin(3));
    EXPECT_EQ(OUTPUT_PROBE_LIMIT, 111111u);
    {
        ModeGuard clear(false);
        // An empty output takes 9 bytes in this mode, 36 after scaling by 4, and 36 * 111111 =
        // 3999996. One more output would give 4000032, past 4,000,000.
        EXPECT_EQ(GetSerializeSize(CTxOut()) * WITNESS_SCALE_FACTOR * OUTPUT_PROBE_LIMIT, 3999996u);
    }
    // When no index up to the limit has an unspent coin, the result is a spent coin, not an error.
    EXPECT_TRUE(FindUnspentOutputOfTx(cache, Op(8).hash).IsSpent());
}

TEST(CoinsViewTest, ScanReservation)
{
    {
        CoinScanGuard a;
        ASSERT_TRUE(a.reserve());
        // Reserving twice through one guard is a failed check, whereas another guard is merely
        // refused with false.
        EXPECT_THROW((void)a.reserve(), NonFatalCheckError);
        g_scan_progress = 40;
        CoinScanGuard b;
        EXPECT_FALSE(b.reserve());
        // The refused attempt must not reset the progress of the scan that holds the reservation.
        EXPECT_EQ(g_scan_progress, 40);
    }
    EXPECT_FALSE(g_scan_running);
    EXPECT_EQ(g_scan_progress, 0);

    // A stray progress value is a failed check, and the reservation is not
    // left behind by it.
    g_scan_progress = 3;
    {
        CoinScanGuard c;
        EXPECT_THROW((void)c.reserve(), NonFatalCheckError);
    }
    EXPECT_FALSE(g_scan_running);
    CoinScanGuard d;
    // Succeeds only because the progress is back at 0 by now; a leftover 3 would fail the check
    // again.
    EXPECT_TRUE(d.reserve());
}

namespace {
class ThrowingView : public CCoinsView
{
public:
    bool GetCoin(const COutPoint&, Coin&) const override { throw dbwrapper_error("disk on fire"); }
    bool HaveCoin(const COutPoint&) const override { throw dbwrapper_error("disk on fire"); }
};
} // namespace

TEST(CoinsViewDeathTest, ErrorCatcherRunsCallbacksThenAborts)
{
    ThrowingView broken;
    CCoinsViewErrorCatcher catcher(&broken);
    catcher.AddReadErrorCallback([] { fprintf(stderr, "first callback\n"); });
    catcher.AddReadErrorCallback([] { fprintf(stderr, "second callback\n"); });
    // HaveCoin lets the exception through to the caller; the callbacks and the abort belong to
    // GetCoin.
    EXPECT_THROW(catcher.HaveCoin(Op(1)), dbwrapper_error);
    Coin coin;
    // The statement runs in a child process, so redirecting stdout and starting the logger there
    // does not affect this one. The pattern also fixes the callback order.
    EXPECT_DEATH(
        {
            // The log line goes to the console, the console to stderr here.
            ::dup2(2, 1);
            GetLogger().m_print_to_console = true;
            (void)GetLogger().Start();
            catcher.GetCoin(Op(1), coin);
        },
        "first callback\nsecond callback\n(.|\n)*Error reading from database: disk on fire");
}
