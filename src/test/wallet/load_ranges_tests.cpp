// Every stored number of a descriptor record and its cache, loaded from a
// real store: the range's start and end, the next index, the position and
// the key index of a cache entry, each at 0, 1, the load's derivation
// ceiling, one past it, 2^31-1 and a negative value, for descriptors of
// one unhardened or hardened range, an unranged extended key, a fixed key,
// multisig and nested descriptors with one key's entries short, and
// taproot with a leaf. The caches are written as expansion with a write
// cache writes them: the parent key (and the key after the last hardened
// step) of an unhardened range, each position's key of a hardened one.
//
// What a load must do is worked out here from the expansion itself, index
// by index (a read through the cache that fails, a key it had to derive
// from a parent, a script met twice), never from the manager's own walk.
#include <test/wallet/load_fixture.h>

#include <test/util/forked_child.h>

#include <key.h>
#include <key_io.h>
#include <script/descriptor.h>
#include <util/strencodings.h>
#include <wallet/context.h>
#include <wallet/descriptor_spkm.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>

using namespace wallet;
using namespace wallet_test;

namespace {

/** The ceiling the table's loads run under. */
constexpr uint64_t CEILING = 24;
constexpr int32_t INT32_MAX_VALUE = std::numeric_limits<int32_t>::max();

const uint256 DESC_ID{uint8_t{0x5d}};

CExtendedKey Master(unsigned char seed)
{
    CExtendedKey master;
    master.SetSeed(std::vector<std::byte>(32, std::byte{seed}));
    return master;
}

/** One kind of descriptor: its text with private keys, and the key whose
 *  derived entries a top-up of this tree stores at every position (besides
 *  the cache an expansion writes), or -1. */
struct Kind {
    std::string name;
    std::string text;
    int stored_key;
};

std::vector<Kind> Kinds()
{
    const std::string a = EncodeExtKey(Master(1));
    const std::string b = EncodeExtKey(Master(2));
    const CPubKey fixed = Master(3).key.GetPubKey();
    const std::string fixed_hex = ToHexString(std::span<const unsigned char>(fixed.begin(), fixed.size()));
    return {
        {"unhardened range", "wpkh(" + a + "/0/*)", -1},
        {"unhardened range after hardened steps", "pkh(" + a + "/44'/1'/0'/0/*)", -1},
        {"hardened range", "wpkh(" + a + "/1/*')", -1},
        {"unranged extended key", "wpkh(" + a + "/2/3)", -1},
        {"fixed key", "wpkh(" + fixed_hex + ")", -1},
        // One key stored at every position, the other short of it (its
        // parent only): the short one decides.
        {"2-of-2, the first key short", "wsh(multi(2," + a + "/4/*," + b + "/4/*))", 1},
        {"2-of-2, the second key short", "wsh(multi(2," + a + "/5/*," + b + "/5/*))", 0},
        {"sh(wpkh())", "sh(wpkh(" + a + "/6/*))", -1},
        {"taproot with a leaf, the internal key stored", "tr(" + a + "/7/*,pk(" + b + "/7/*))", 0},
    };
}

/** What a record's load must give. */
struct Outcome {
    WalletLoadStatus status;
    std::string log; // the line the load logs
    std::set<CScript> scripts; // those loaded, when it loads
};

const std::string UNABLE = "Error: Unable to expand wallet descriptor from cache";

/** The load of record (start, end, next) over cache, index by index. */
Outcome Expected(const Descriptor& desc, const DescriptorCache& cache, int32_t start, int32_t end, int32_t next)
{
    if (start < 0 || end < start || next < start || next > end) return {WalletLoadStatus::NoncriticalErrors, "has a damaged index range", {}};
    // One script at every index: refused before any is expanded.
    if (!desc.IsRange() && int64_t(end) - start > 1) return {WalletLoadStatus::Corrupt, UNABLE, {}};
    // The keys of every position up to the first that does not expand,
    // stored or derived, count against the bound before anything loads.
    uint64_t keys = 0;
    uint64_t per_position = 0;
    for (int64_t i = start; i < end && keys <= CEILING; ++i) {
        std::vector<CScript> scripts;
        FlatSigningProvider provider;
        if (!desc.ExpandFromCache(uint32_t(i), cache, scripts, provider)) break;
        if (per_position == 0) {
            std::set<CPubKey> distinct;
            for (const auto& [id, pubkey] : provider.pubkeys) distinct.insert(pubkey);
            for (const auto& [id, origin] : provider.origins) distinct.insert(origin.first);
            per_position = std::max<uint64_t>(distinct.size(), 1);
        }
        keys += per_position;
    }
    if (keys > CEILING) return {WalletLoadStatus::OverKeyBound, UNABLE + ": the load would hold ", {}};
    Outcome out{WalletLoadStatus::Loaded, "", {}};
    for (int64_t i = start; i < end; ++i) {
        std::vector<CScript> scripts;
        FlatSigningProvider provider;
        if (!desc.ExpandFromCache(uint32_t(i), cache, scripts, provider)) return {WalletLoadStatus::Corrupt, UNABLE, {}};
        for (const CScript& script : scripts) {
            if (!out.scripts.insert(script).second) {
                return {WalletLoadStatus::Corrupt, "Error: Already loaded script at index " + std::to_string(i), {}};
            }
        }
    }
    return out;
}

/** The fields of a stored record the table sets. */
enum class Field { RANGE_END, RANGE_START, NEXT_INDEX, ENTRY_POSITION, ENTRY_KEY_INDEX };

const char* FieldName(Field f)
{
    switch (f) {
    case Field::RANGE_END: return "range end";
    case Field::RANGE_START: return "range start";
    case Field::NEXT_INDEX: return "next index";
    case Field::ENTRY_POSITION: return "position of a derived entry";
    case Field::ENTRY_KEY_INDEX: return "key index of the cache";
    }
    return "";
}

/** cache with every entry of key index 0 moved to key index `to`. */
DescriptorCache MoveKeyZero(const DescriptorCache& cache, uint32_t to)
{
    DescriptorCache moved;
    const auto index = [&](uint32_t i) { return i == 0 ? to : i; };
    for (const auto& [i, xpub] : cache.GetCachedParentXpubs()) moved.CacheParentXpub(index(i), xpub);
    for (const auto& [i, xpub] : cache.GetCachedLastHardenedXpubs()) moved.CacheLastHardenedXpub(index(i), xpub);
    for (const auto& [i, derived] : cache.DerivedXpubs()) {
        for (const auto& [position, xpub] : derived) moved.CacheDerivedXpub(index(i), position, xpub);
    }
    return moved;
}

class LoadRangesTest : public LoadTest
{
protected:
    void SetUp() override
    {
        LoadTest::SetUp();
        SetLoadDerivationCeilingForTesting(CEILING);
        SetLoadedKeyCapForTesting(CEILING);
    }
    void TearDown() override
    {
        SetLoadDerivationCeilingForTesting(0);
        SetLoadedKeyCapForTesting(0);
        SetLoadMemoryForTesting(std::nullopt);
        g_args.ForceSetArg(LOADED_KEYS_OPTION, "0");
    }

    /** A new descriptor wallet whose records are texts (ids 0x60, 0x61,
     *  ...), each over [0, end) with the parent key only, as expansion
     *  writes it. */
    fs::path StoreRecords(const std::vector<std::string>& texts, int32_t end)
    {
        const fs::path path = NewPath();
        auto db = Open(path);
        EXPECT_TRUE(db);
        if (!db) return path;
        PutRecord(*db, DBKeys::FLAGS, uint64_t(WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_LAST_HARDENED_XPUB_CACHED));
        WalletBatch batch(*db, false);
        for (size_t d = 0; d < texts.size(); ++d) {
            FlatSigningProvider keys;
            std::string error;
            std::shared_ptr<Descriptor> desc = ParseDescriptor(texts[d], keys, error);
            EXPECT_TRUE(desc) << error;
            DescriptorCache cache;
            std::vector<CScript> scripts;
            FlatSigningProvider out;
            EXPECT_TRUE(desc && desc->Expand(0, keys, scripts, out, &cache));
            const uint256 id{uint8_t(0x60 + d)};
            EXPECT_TRUE(batch.WriteDescriptor(id, WalletDescriptor(desc, 1, 0, end, 0)) && batch.WriteDescriptorCacheItems(id, cache));
        }
        return path;
    }

    /** The scripts the wallet's record of id holds (0 without one). */
    static size_t ScriptsOfRecord(CWallet& wallet, uint8_t id)
    {
        auto* spkm = dynamic_cast<DescriptorScriptPubKeyMan*>(wallet.GetScriptPubKeyMan(uint256{id}));
        return spkm ? spkm->AllScripts().size() : 0;
    }

    /** The cache of kind as written for positions [0, CEILING + 2): by
     *  expansion with a write cache, plus the stored key's entries. */
    static DescriptorCache Written(const Descriptor& desc, const FlatSigningProvider& keys, int stored_key)
    {
        DescriptorCache cache;
        for (uint32_t i = 0; i < CEILING + 2; ++i) {
            std::vector<CScript> scripts;
            FlatSigningProvider out;
            EXPECT_TRUE(desc.Expand(i, keys, scripts, out, &cache)) << i;
        }
        if (stored_key >= 0) {
            DescriptorCache derived;
            for (uint32_t i = 0; i < CEILING + 2; ++i) {
                std::vector<CScript> scripts;
                FlatSigningProvider out;
                EXPECT_TRUE(desc.ExpandFromCache(i, cache, scripts, out, &derived)) << i;
            }
            for (const auto& [index, positions] : derived.DerivedXpubs()) {
                if (index != uint32_t(stored_key)) continue;
                for (const auto& [position, xpub] : positions) cache.CacheDerivedXpub(index, position, xpub);
            }
        }
        return cache;
    }

    /** Writes the record and its cache to a new store; returns its path. */
    fs::path Store(const std::shared_ptr<Descriptor>& desc, const DescriptorCache& cache, int32_t start, int32_t end, int32_t next)
    {
        const fs::path path = NewPath();
        auto db = Open(path);
        EXPECT_TRUE(db);
        // The flags of a descriptor wallet's file (its caches hold what the
        // key expressions need).
        PutRecord(*db, DBKeys::FLAGS, uint64_t(WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_LAST_HARDENED_XPUB_CACHED));
        WalletBatch batch(*db, false);
        EXPECT_TRUE(batch.WriteDescriptor(DESC_ID, WalletDescriptor(desc, 1, start, end, next)));
        EXPECT_TRUE(batch.WriteDescriptorCacheItems(DESC_ID, cache));
        return path;
    }

    /** Stores the record with its cache, loads it and checks the load
     *  against expected: its status, its log line and, once loaded, the
     *  very scripts. Returns the status. */
    WalletLoadStatus StoreLoadAndCheck(const std::shared_ptr<Descriptor>& desc, const DescriptorCache& cache, int32_t start,
                                       int32_t end, int32_t next, const Outcome& expected)
    {
        const fs::path path = Store(desc, cache, start, end, next);
        LogCapture log;
        WalletLoadStatus status;
        auto wallet = Load(path, status);
        EXPECT_EQ(int(status), int(expected.status)) << log.Tail(6);
        if (!expected.log.empty()) {
            EXPECT_TRUE(log.Has(expected.log)) << log.Tail(6);
        }
        if (status != WalletLoadStatus::Loaded || status != expected.status) return status;
        auto* spkm = dynamic_cast<DescriptorScriptPubKeyMan*>(wallet->GetScriptPubKeyMan(DESC_ID));
        EXPECT_TRUE(spkm);
        if (!spkm) return status;
        const std::vector<CScript> loaded = spkm->AllScripts();
        EXPECT_TRUE(std::set<CScript>(loaded.begin(), loaded.end()) == expected.scripts)
            << loaded.size() << " scripts loaded, " << expected.scripts.size() << " expected";
        return status;
    }
};

} // namespace

TEST_P(LoadRangesTest, EveryStoredNumberLoadsAsItsExpansionSays)
{
    const int32_t values[] = {0, 1, int32_t(CEILING), int32_t(CEILING) + 1, INT32_MAX_VALUE, -1};
    const Field fields[] = {Field::RANGE_END, Field::RANGE_START, Field::NEXT_INDEX, Field::ENTRY_POSITION, Field::ENTRY_KEY_INDEX};
    std::map<WalletLoadStatus, int> seen;
    for (const Kind& kind : Kinds()) {
        FlatSigningProvider keys;
        std::string error;
        std::shared_ptr<Descriptor> desc = ParseDescriptor(kind.text, keys, error);
        ASSERT_TRUE(desc) << kind.name << ": " << error;
        const DescriptorCache written = Written(*desc, keys, kind.stored_key);
        // Any valid extended key of another position, for a far entry.
        CExtendedPubKey other = Master(9).Neuter();
        for (Field field : fields) {
            for (int32_t v : values) {
                SCOPED_TRACE(kind.name + ", " + FieldName(field) + " " + std::to_string(v));
                int32_t start = 0, end = desc->IsRange() ? 4 : 1, next = 0;
                DescriptorCache cache = written;
                switch (field) {
                case Field::RANGE_END: end = v; break;
                case Field::RANGE_START:
                    start = v;
                    end = v == INT32_MAX_VALUE ? v : v + 1;
                    next = v;
                    break;
                case Field::NEXT_INDEX: next = v; break;
                case Field::ENTRY_POSITION: cache.CacheDerivedXpub(0, uint32_t(v), other); break;
                case Field::ENTRY_KEY_INDEX: cache = MoveKeyZero(written, uint32_t(v)); break;
                }
                const Outcome expected = Expected(*desc, cache, start, end, next);
                ++seen[expected.status];
                // The first mismatch ends the table: what follows it says no more.
                if (StoreLoadAndCheck(desc, cache, start, end, next, expected) != expected.status) return;
            }
        }
    }
    // The table reaches every outcome.
    EXPECT_GT(seen[WalletLoadStatus::Loaded], 0);
    EXPECT_GT(seen[WalletLoadStatus::Corrupt], 0);
    EXPECT_GT(seen[WalletLoadStatus::OverKeyBound], 0);
    EXPECT_GT(seen[WalletLoadStatus::NoncriticalErrors], 0);
}

// Random records and caches (a fixed seed): ranges and next indexes drawn
// from small and extreme numbers, entries dropped, added at random
// positions or moved to another key index; each load gives what its
// expansion says.
TEST_P(LoadRangesTest, RandomRecordsLoadAsTheirExpansionSays)
{
    std::mt19937 rng(20261231);
    const auto number = [&]() -> int32_t {
        switch (rng() % 4) {
        case 0: return int32_t(rng() % (2 * CEILING + 4));
        case 1: return int32_t(rng());
        case 2: return INT32_MAX_VALUE - int32_t(rng() % 3);
        default: return int32_t(CEILING) + int32_t(rng() % 3) - 1;
        }
    };
    const std::vector<Kind> kinds = Kinds();
    std::vector<std::pair<std::shared_ptr<Descriptor>, DescriptorCache>> written;
    for (const Kind& kind : kinds) {
        FlatSigningProvider keys;
        std::string error;
        std::shared_ptr<Descriptor> desc = ParseDescriptor(kind.text, keys, error);
        ASSERT_TRUE(desc) << error;
        written.emplace_back(desc, Written(*desc, keys, kind.stored_key));
    }
    const CExtendedPubKey other = Master(9).Neuter();
    for (int round = 0; round < 120; ++round) {
        const size_t k = rng() % kinds.size();
        const auto& [desc, stored] = written[k];
        DescriptorCache cache;
        const uint32_t moved_to = rng() % 5 == 0 ? rng() % 3 : 0;
        const auto index = [&](uint32_t i) { return i == 0 ? moved_to : i; };
        const bool drop_parent = rng() % 6 == 0;
        for (const auto& [i, xpub] : stored.GetCachedParentXpubs()) {
            if (!drop_parent) cache.CacheParentXpub(index(i), xpub);
        }
        for (const auto& [i, xpub] : stored.GetCachedLastHardenedXpubs()) cache.CacheLastHardenedXpub(index(i), xpub);
        for (const auto& [i, positions] : stored.DerivedXpubs()) {
            for (const auto& [position, xpub] : positions) {
                if (rng() % 10 != 0) cache.CacheDerivedXpub(index(i), position, xpub);
            }
        }
        for (uint32_t n = rng() % 3; n > 0; --n) cache.CacheDerivedXpub(rng() % 2, rng() % 3 ? rng() % (2 * CEILING) : rng(), other);
        int32_t start = rng() % 3 ? 0 : number();
        int32_t end = number();
        int32_t next = rng() % 2 ? start : number();
        if (rng() % 2 && end >= start && start >= 0) next = start + int32_t((uint32_t(end) - uint32_t(start)) / 2);
        SCOPED_TRACE(testing::Message() << "round " << round << ", " << kinds[k].name << ", start " << start << ", end " << end
                                        << ", next " << next);
        const Outcome expected = Expected(*desc, cache, start, end, next);
        if (StoreLoadAndCheck(desc, cache, start, end, next, expected) != expected.status) return;
    }
}

// The inactive chains' ceiling follows a key-pool target above the room it
// leaves. Without -walletloadkeys only memory bounds a load: a record of
// the parent key only whose range no memory holds is refused before
// anything is expanded, with its whole count and the memory it would
// need; with only a little memory left, a range a key-pool refill writes
// is refused the same way, and loads once the memory is there.
TEST_P(LoadRangesTest, WithoutTheOptionMemoryBoundsALoad)
{
    SetLoadDerivationCeilingForTesting(0);
    SetLoadedKeyCapForTesting(0);
    g_args.ForceSetArg("-keypool", "1000");
    EXPECT_EQ(LoadDerivationCeiling(), 1'100'000u);
    g_args.ForceSetArg("-keypool", "250000");
    EXPECT_EQ(LoadDerivationCeiling(), 1'250'000u);
    g_args.ForceSetArg("-keypool", "3");
    EXPECT_FALSE(LoadedKeyCap());

    FlatSigningProvider keys;
    std::string error;
    std::shared_ptr<Descriptor> desc = ParseDescriptor("wpkh(" + EncodeExtKey(Master(1)) + "/0/*)", keys, error);
    ASSERT_TRUE(desc) << error;
    DescriptorCache cache;
    std::vector<CScript> scripts;
    FlatSigningProvider out;
    ASSERT_TRUE(desc->Expand(0, keys, scripts, out, &cache));
    constexpr int32_t REFILLED = 5000;
    struct Case {
        int32_t end;
        std::optional<uint64_t> memory; // the memory the process can get (nullopt: the system's)
        bool loads;
    };
    const Case cases[] = {
        {INT32_MAX_VALUE, std::nullopt, false},
        {REFILLED, LoadMemoryNeeded({REFILLED, REFILLED}) - 1, false},
        {REFILLED, LoadMemoryNeeded({REFILLED, REFILLED}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "end " << c.end << ", memory " << (c.memory ? std::to_string(*c.memory) : "the system's"));
        SetLoadMemoryForTesting(c.memory);
        LogCapture log;
        WalletLoadStatus status;
        auto wallet = Load(Store(desc, cache, 0, c.end, 0), status);
        auto* spkm = dynamic_cast<DescriptorScriptPubKeyMan*>(wallet->GetScriptPubKeyMan(DESC_ID));
        ASSERT_TRUE(spkm);
        if (c.loads) {
            EXPECT_EQ(int(status), int(WalletLoadStatus::Loaded)) << log.Tail(6);
            EXPECT_EQ(spkm->AllScripts().size(), size_t(c.end));
            EXPECT_EQ(LoadedKeysHeld(), uint64_t(c.end));
        } else {
            EXPECT_EQ(int(status), int(WalletLoadStatus::OverKeyBound));
            const std::string expected = UNABLE + ": the load would hold " + std::to_string(c.end) +
                                         " more keys beside the 0 the loaded wallets hold, needing about ";
            EXPECT_EQ(wallet->LoadRefusal().rfind(expected, 0), 0u) << wallet->LoadRefusal();
            EXPECT_NE(wallet->LoadRefusal().find(" MiB of memory where this process can get "), std::string::npos) << wallet->LoadRefusal();
            EXPECT_TRUE(log.Has(wallet->LoadRefusal())) << log.Tail(6);
            EXPECT_TRUE(spkm->AllScripts().empty());
            EXPECT_EQ(LoadedKeysHeld(), 0u);
        }
        EXPECT_EQ(LoadedKeysInFlight(), 0u);
    }
}

// A range past the bound as a key-pool refill writes it over the parent key
// only is refused with the bound and the option that raises it; with the
// option raised the same file loads, with the same next address.
TEST_P(LoadRangesTest, TheOptionRaisesTheBound)
{
    SetLoadDerivationCeilingForTesting(0);
    FlatSigningProvider keys;
    std::string error;
    std::shared_ptr<Descriptor> desc = ParseDescriptor("wpkh(" + EncodeExtKey(Master(1)) + "/0/*)", keys, error);
    ASSERT_TRUE(desc) << error;
    DescriptorCache cache;
    std::vector<CScript> scripts;
    FlatSigningProvider out;
    ASSERT_TRUE(desc->Expand(0, keys, scripts, out, &cache));
    constexpr int32_t POSITIONS = 1200;
    constexpr int32_t NEXT = 700;
    const fs::path path = Store(desc, cache, 0, POSITIONS, NEXT);
    CTxDestination expected;
    ASSERT_TRUE(desc->Expand(NEXT, keys, scripts, out));
    ASSERT_TRUE(ExtractDestination(scripts.back(), expected));
    SetLoadedKeyCapForTesting(0);
    for (const int64_t bound : {int64_t(1), int64_t(POSITIONS) / 2, int64_t(POSITIONS) - 1, int64_t(POSITIONS)}) {
        SCOPED_TRACE(bound);
        g_args.ForceSetArg(LOADED_KEYS_OPTION, std::to_string(bound));
        EXPECT_EQ(LoadedKeyCap(), uint64_t(bound));
        LogCapture log;
        WalletLoadStatus status;
        auto wallet = Load(path, status);
        auto* spkm = dynamic_cast<DescriptorScriptPubKeyMan*>(wallet->GetScriptPubKeyMan(DESC_ID));
        ASSERT_TRUE(spkm);
        if (bound < POSITIONS) {
            EXPECT_EQ(int(status), int(WalletLoadStatus::OverKeyBound));
            // The whole count the wallet asks, wherever the bound is.
            EXPECT_EQ(wallet->LoadRefusal(), UNABLE + ": the load would hold " + std::to_string(POSITIONS) +
                                                 " more keys beside the 0 the loaded wallets hold, past the bound of " + std::to_string(bound) +
                                                 " keys for loaded wallets (-walletloadkeys=<n> raises it)");
            EXPECT_TRUE(log.Has(wallet->LoadRefusal())) << log.Tail(4);
            EXPECT_TRUE(spkm->AllScripts().empty());
            EXPECT_EQ(LoadedKeysHeld(), 0u);
            EXPECT_EQ(LoadedKeysInFlight(), 0u);
            continue;
        }
        EXPECT_EQ(int(status), int(WalletLoadStatus::Loaded)) << log.Tail(4);
        EXPECT_EQ(spkm->AllScripts().size(), size_t(POSITIONS));
        EXPECT_EQ(LoadedKeysHeld(), uint64_t(POSITIONS));
        CTxDestination got;
        bilingual_str why;
        ASSERT_TRUE(spkm->GetNewDestination(OutputType::BECH32, got, why)) << why.untranslated;
        EXPECT_EQ(got, expected);
    }
    g_args.ForceSetArg(LOADED_KEYS_OPTION, "0");
    EXPECT_FALSE(LoadedKeyCap());
    EXPECT_EQ(LoadedKeysHeld(), 0u);
}

// A wallet the bound refuses expands none of its records: the keys of all
// its records are counted together, beside those the loaded wallets hold,
// before any record is expanded, and the refusal names that whole count.
TEST_P(LoadRangesTest, AWalletTheBoundRefusesExpandsNoneOfItsRecords)
{
    SetLoadedKeyCapForTesting(1000);
    const std::string a = EncodeExtKey(Master(1));
    // Alone: two records of 600, each within the bound.
    {
        LogCapture log;
        WalletLoadStatus status;
        auto wallet = Load(StoreRecords({"wpkh(" + a + "/30/*)", "wpkh(" + a + "/31/*)"}, 600), status);
        EXPECT_EQ(int(status), int(WalletLoadStatus::OverKeyBound)) << log.Tail(4);
        EXPECT_EQ(wallet->LoadRefusal(), UNABLE + ": the load would hold 1200 more keys beside the 0 the loaded wallets hold, past the "
                                                  "bound of 1000 keys for loaded wallets (-walletloadkeys=<n> raises it)");
        EXPECT_EQ(ScriptsOfRecord(*wallet, 0x60) + ScriptsOfRecord(*wallet, 0x61), 0u);
        EXPECT_EQ(LoadedKeysHeld(), 0u);
    }
    // Beside a loaded wallet of 600: two records of 300, the wallet alone
    // within the bound.
    WalletLoadStatus status;
    auto first = Load(StoreRecords({"wpkh(" + a + "/32/*)"}, 600), status);
    ASSERT_EQ(int(status), int(WalletLoadStatus::Loaded));
    EXPECT_EQ(LoadedKeysHeld(), 600u);
    auto second = Load(StoreRecords({"wpkh(" + a + "/33/*)", "wpkh(" + a + "/34/*)"}, 300), status);
    EXPECT_EQ(int(status), int(WalletLoadStatus::OverKeyBound));
    EXPECT_EQ(second->LoadRefusal().rfind(UNABLE + ": the load would hold 600 more keys beside the 600 the loaded wallets hold", 0), 0u)
        << second->LoadRefusal();
    EXPECT_EQ(ScriptsOfRecord(*second, 0x60) + ScriptsOfRecord(*second, 0x61), 0u);
    EXPECT_EQ(LoadedKeysHeld(), 600u);
    EXPECT_EQ(LoadedKeysInFlight(), 0u);
    first.reset();
    second.reset();
    EXPECT_EQ(LoadedKeysHeld(), 0u);
}

// A top-up is never refused by the count, and can carry the loaded wallets
// past it: every load after that is refused, whatever its size, until the
// keys held are back within the bound.
TEST_P(LoadRangesTest, ALoadAfterATopUpPastTheBoundIsRefused)
{
    SetLoadedKeyCapForTesting(1000);
    const std::string a = EncodeExtKey(Master(1));
    WalletLoadStatus status;
    auto first = Load(StoreRecords({"wpkh(" + a + "/37/*)"}, 600), status);
    ASSERT_EQ(int(status), int(WalletLoadStatus::Loaded));
    auto* spkm = dynamic_cast<DescriptorScriptPubKeyMan*>(first->GetScriptPubKeyMan(uint256{uint8_t{0x60}}));
    ASSERT_TRUE(spkm);
    ASSERT_TRUE(spkm->TopUp(1200));
    EXPECT_EQ(LoadedKeysHeld(), 1200u);
    LogCapture log;
    auto second = Load(StoreRecords({"wpkh(" + a + "/38/*)"}, 10), status);
    EXPECT_EQ(int(status), int(WalletLoadStatus::OverKeyBound)) << log.Tail(4);
    EXPECT_EQ(second->LoadRefusal(), UNABLE + ": the load would hold 10 more keys beside the 1200 the loaded wallets hold, past the bound "
                                              "of 1000 keys for loaded wallets (-walletloadkeys=<n> raises it)");
    EXPECT_EQ(ScriptsOfRecord(*second, 0x60), 0u);
    EXPECT_EQ(LoadedKeysHeld(), 1200u);
    EXPECT_EQ(LoadedKeysInFlight(), 0u);
    first.reset();
    second.reset();
    EXPECT_EQ(LoadedKeysHeld(), 0u);
}

// A wallet's load looks at each record's cache once to count it: the
// count that reserves the whole wallet is the one each record's load
// takes (a second look cost as much again over a big wallet's caches).
// What loads and what is held is the same as ever, for loads the bound
// takes and refuses alike.
TEST_P(LoadRangesTest, AWalletLoadLooksAtEachRecordOnce)
{
    SetLoadedKeyCapForTesting(1000);
    const std::string a = EncodeExtKey(Master(1));
    struct Case {
        const char* what;
        std::vector<std::string> texts;
        int32_t end;
        WalletLoadStatus status;
        uint64_t held;
    };
    const Case cases[] = {
        {"one record", {"wpkh(" + a + "/40/*)"}, 50, WalletLoadStatus::Loaded, 50},
        {"three records", {"wpkh(" + a + "/41/*)", "pkh(" + a + "/41/*)", "tr(" + a + "/41/*)"}, 300, WalletLoadStatus::Loaded, 900},
        {"two records past the bound", {"wpkh(" + a + "/42/*)", "pkh(" + a + "/42/*)"}, 600, WalletLoadStatus::OverKeyBound, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = StoreRecords(c.texts, c.end);
        const uint64_t walks_before = LoadWalksForTesting();
        WalletLoadStatus status;
        auto wallet = Load(path, status);
        EXPECT_EQ(int(status), int(c.status));
        EXPECT_EQ(LoadWalksForTesting() - walks_before, c.texts.size());
        EXPECT_EQ(LoadedKeysHeld(), c.held);
        EXPECT_EQ(LoadedKeysInFlight(), 0u);
        size_t scripts = 0;
        for (size_t d = 0; d < c.texts.size(); ++d) scripts += ScriptsOfRecord(*wallet, uint8_t(0x60 + d));
        EXPECT_EQ(scripts, c.held);
    }
}

// A record that stores every position's key (as an import or a refill
// writes it) too large for the bound is found so once its record and its
// parent key are met: its stored keys read after are not kept, and the
// wallet is refused by the reservation after the walk with its whole
// count, the same status and text as ever. A range whose size the parent
// key does not tell (a hardened one, each position its own row) keeps its
// rows and is refused by that reservation alone. At the very memory the
// reservation takes, the check before it keeps the rows too: it counts no
// more than the load holds.
TEST_P(LoadRangesTest, AWalletTooLargeKeepsNoneOfItsStoredKeysPastItsParent)
{
    constexpr int32_t POSITIONS = 800;
    const std::string a = EncodeExtKey(Master(1));
    const LoadSize whole{POSITIONS, POSITIONS, 0};
    struct Case {
        const char* what;
        std::string text;
        uint64_t cap;
        std::optional<uint64_t> memory;
        WalletLoadStatus status;
        bool kept_whole; // every stored key's row kept
    };
    const Case cases[] = {
        {"room for it", "wpkh(" + a + "/50/*)", 0, LoadMemoryNeeded(whole), WalletLoadStatus::Loaded, true},
        {"memory a byte short", "wpkh(" + a + "/51/*)", 0, LoadMemoryNeeded(whole) - 1, WalletLoadStatus::OverKeyBound, false},
        {"the count a key short", "wpkh(" + a + "/52/*)", POSITIONS - 1, std::nullopt, WalletLoadStatus::OverKeyBound, false},
        {"a hardened range, the count a key short", "wpkh(" + a + "/53/*')", POSITIONS - 1, std::nullopt, WalletLoadStatus::OverKeyBound, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FlatSigningProvider keys;
        std::string error;
        std::shared_ptr<Descriptor> desc = ParseDescriptor(c.text, keys, error);
        ASSERT_TRUE(desc) << error;
        // Expanded as a refill writes it: the parent key (of an
        // unhardened range) first, then each position's key.
        DescriptorCache cache;
        for (int32_t i = 0; i < POSITIONS; ++i) {
            std::vector<CScript> scripts;
            FlatSigningProvider out;
            DescriptorCache written;
            ASSERT_TRUE(desc->Expand(uint32_t(i), keys, scripts, out, &written));
            for (const auto& [index, xpub] : written.GetCachedParentXpubs()) cache.CacheParentXpub(index, xpub);
            for (const auto& [index, derived] : written.GetCachedDerivedXpubs()) {
                for (const auto& [position, xpub] : derived) cache.CacheDerivedXpub(index, position, xpub);
            }
            if (written.DerivedXpubs().empty()) {
                DescriptorCache derived;
                ASSERT_TRUE(desc->ExpandFromCache(uint32_t(i), cache, scripts, out, &derived));
                for (const auto& [index, positions] : derived.GetCachedDerivedXpubs()) {
                    for (const auto& [position, xpub] : positions) cache.CacheDerivedXpub(index, position, xpub);
                }
            }
        }
        size_t stored = 0;
        for (const auto& [index, positions] : cache.DerivedXpubs()) stored += positions.size();
        ASSERT_EQ(stored, size_t(POSITIONS));
        const fs::path path = Store(desc, cache, 0, POSITIONS, 0);
        SetLoadedKeyCapForTesting(c.cap);
        SetLoadMemoryForTesting(c.memory);
        // What the reservation of the whole count says under these limits.
        std::string reserved;
        try {
            LoadReservation r = ReserveLoadedKeys(whole);
        } catch (const LoadBoundError& e) {
            reserved = e.what();
        }
        LogCapture log;
        const uint64_t kept_before = LoadCacheEntriesKeptForTesting();
        WalletLoadStatus status;
        auto wallet = Load(path, status);
        const uint64_t kept = LoadCacheEntriesKeptForTesting() - kept_before;
        EXPECT_EQ(int(status), int(c.status)) << log.Tail(4);
        EXPECT_EQ(wallet->LoadRefusal(), reserved);
        if (!reserved.empty()) {
            EXPECT_TRUE(log.Has(reserved)) << log.Tail(4);
        }
        if (c.kept_whole) {
            EXPECT_GE(kept, uint64_t(POSITIONS));
        } else {
            // The parent key and the first position's stored key.
            EXPECT_LE(kept, 2u);
        }
        EXPECT_EQ(LoadedKeysHeld(), c.status == WalletLoadStatus::Loaded ? uint64_t(POSITIONS) : 0u);
        EXPECT_EQ(LoadedKeysInFlight(), 0u);
    }
    SetLoadedKeyCapForTesting(0);
    SetLoadMemoryForTesting(std::nullopt);
}

// Two loads at once, each within the bound alone and not both: one loads,
// the other is refused and leaves nothing counted, round after round.
TEST_P(LoadRangesTest, TwoLoadsAtOnceNeverHoldMoreThanTheBound)
{
    SetLoadedKeyCapForTesting(1000);
    const std::string a = EncodeExtKey(Master(1));
    const fs::path paths[2] = {StoreRecords({"wpkh(" + a + "/35/*)"}, 600), StoreRecords({"wpkh(" + a + "/36/*)", "pkh(" + a + "/36/*)"}, 300)};
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        std::atomic<int> ready{0};
        std::unique_ptr<CWallet> wallets[2];
        WalletLoadStatus statuses[2];
        std::vector<std::thread> threads;
        for (int k = 0; k < 2; ++k) {
            threads.emplace_back([&, k] {
                auto db = Open(paths[k]);
                auto wallet = NewWallet(std::move(db));
                WalletBatch batch(wallet->GetDatabase());
                ready.fetch_add(1);
                while (ready.load() < 2) std::this_thread::yield();
                statuses[k] = batch.LoadWallet(wallet.get());
                wallets[k] = std::move(wallet);
            });
        }
        for (std::thread& t : threads) t.join();
        const int loaded = int(statuses[0] == WalletLoadStatus::Loaded) + int(statuses[1] == WalletLoadStatus::Loaded);
        const int refused = int(statuses[0] == WalletLoadStatus::OverKeyBound) + int(statuses[1] == WalletLoadStatus::OverKeyBound);
        EXPECT_EQ(loaded, 1);
        EXPECT_EQ(refused, 1);
        EXPECT_EQ(LoadedKeysHeld(), 600u);
        EXPECT_EQ(LoadedKeysInFlight(), 0u);
        for (int k = 0; k < 2; ++k) {
            if (statuses[k] == WalletLoadStatus::OverKeyBound) {
                EXPECT_EQ(ScriptsOfRecord(*wallets[k], 0x60) + ScriptsOfRecord(*wallets[k], 0x61), 0u);
            }
        }
        wallets[0].reset();
        wallets[1].reset();
        EXPECT_EQ(LoadedKeysHeld(), 0u);
    }
}

// Reservations are decided one at a time: many at once never pass the
// bound together, and what a reservation does not take goes back.
TEST(LoadBoundTest, ReservationsAtOnceNeverPassTheBound)
{
    ASSERT_EQ(LoadedKeysHeld() + LoadedKeysInFlight(), 0u);
    constexpr uint64_t GRANTED = 1000;
    // By the count, then by the memory, each with plenty of the other.
    for (const bool by_count : {true, false}) {
        SCOPED_TRACE(by_count ? "by the count" : "by the memory");
        SetLoadedKeyCapForTesting(by_count ? GRANTED : 0);
        SetLoadMemoryForTesting(by_count ? uint64_t{1} << 60 : GRANTED * LoadMemoryNeeded({1, 1}));
        constexpr int THREADS = 8;
        std::vector<std::vector<LoadReservation>> kept(THREADS);
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; ++t) {
            threads.emplace_back([&, t] {
                ready.fetch_add(1);
                while (ready.load() < THREADS) std::this_thread::yield();
                for (int i = 0; i < 400; ++i) {
                    try {
                        kept[t].push_back(ReserveLoadedKeys({1, 1}));
                    } catch (const LoadBoundError&) {
                    }
                }
            });
        }
        for (std::thread& t : threads) t.join();
        size_t granted = 0;
        for (const auto& k : kept) granted += k.size();
        EXPECT_EQ(granted, GRANTED);
        EXPECT_EQ(LoadedKeysInFlight(), GRANTED);
        // Half taken (held), half given back.
        uint64_t taken = 0;
        for (auto& k : kept) {
            for (size_t i = 0; i < k.size(); i += 2, ++taken) k[i].Take({1, 1});
        }
        EXPECT_EQ(LoadedKeysHeld(), taken);
        kept.clear();
        EXPECT_EQ(LoadedKeysInFlight(), 0u);
        EXPECT_EQ(LoadedKeysHeld(), taken);
        ReleaseLoadedKeys(taken);
    }
    // A load of no keys is never refused, whatever the memory.
    SetLoadedKeyCapForTesting(0);
    SetLoadMemoryForTesting(0);
    EXPECT_NO_THROW(ReserveLoadedKeys({0, 0}));
    EXPECT_THROW(ReserveLoadedKeys({1, 1}), LoadBoundError);
    SetLoadMemoryForTesting(std::nullopt);
    EXPECT_EQ(LoadedKeysHeld() + LoadedKeysInFlight(), 0u);
}

// The room for a load: the smallest of the limits that are set, the
// machine's whole memory and swap less what the loaded wallets are
// counted at, less what the loads in flight still need; none without any.
TEST(LoadBoundTest, TheRoomIsTheSmallestLimitLessWhatIsHeldAndInFlight)
{
    constexpr uint64_t GIB = uint64_t{1} << 30;
    using L = compat::MemoryLimits;
    struct Case {
        const char* name;
        L limits;
        uint64_t held;
        uint64_t pending;
        std::optional<uint64_t> room;
    };
    const Case cases[] = {
        {"nothing known", L{}, 5, 5, std::nullopt},
        {"the machine alone", L{std::nullopt, std::nullopt, 6 * GIB}, GIB, 0, 5 * GIB},
        {"the machine, held past it", L{std::nullopt, std::nullopt, GIB}, 2 * GIB, 0, 0},
        {"an address-space limit below the machine", L{2 * GIB, std::nullopt, 6 * GIB}, GIB, 0, 2 * GIB},
        {"a cgroup below the address-space limit", L{3 * GIB, GIB, 6 * GIB}, 0, 0, GIB},
        {"the machine less what is held below both", L{5 * GIB, 5 * GIB, 6 * GIB}, 2 * GIB, 0, 4 * GIB},
        {"loads in flight", L{2 * GIB, std::nullopt, std::nullopt}, 0, GIB / 2, 3 * GIB / 2},
        {"loads in flight past the room", L{GIB, std::nullopt, std::nullopt}, 0, 2 * GIB, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LoadRoom(c.limits, c.held, c.pending), c.room);
    }
}

// The check a loader makes from a record's range before its cache is read
// refuses as the reservation would, with its text, and reserves nothing.
TEST(LoadBoundTest, TheCheckBeforeTheCacheIsReadRefusesAsTheReservationWould)
{
    constexpr uint64_t POSITIONS = 10'000;
    const LoadSize least{POSITIONS, POSITIONS, 0};
    SetLoadedKeyCapForTesting(0);
    struct Case {
        std::optional<uint64_t> room;
        uint64_t cap;
        bool refused;
    };
    const Case cases[] = {
        {LoadMemoryNeeded(least), 0, false},
        {LoadMemoryNeeded(least) - 1, 0, true},
        {std::nullopt, POSITIONS, false},
        {std::nullopt, POSITIONS - 1, true},
        {std::nullopt, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.room ? std::to_string(*c.room) : "the system's") << ", cap " << c.cap);
        SetLoadMemoryForTesting(c.room);
        SetLoadedKeyCapForTesting(c.cap);
        std::string refusal;
        try {
            CheckLoadCanFit(least);
        } catch (const LoadBoundError& e) {
            refusal = e.what();
        }
        std::string reserved;
        try {
            LoadReservation r = ReserveLoadedKeys(least);
        } catch (const LoadBoundError& e) {
            reserved = e.what();
        }
        EXPECT_EQ(!refusal.empty(), c.refused) << refusal;
        EXPECT_EQ(refusal, reserved);
        EXPECT_EQ(LoadedKeysInFlight(), 0u);
    }
    SetLoadedKeyCapForTesting(0);
    SetLoadMemoryForTesting(std::nullopt);
    // No machine's memory and swap hold a range of 2^31-1 positions.
    EXPECT_THROW(CheckLoadCanFit({uint64_t(INT32_MAX_VALUE), uint64_t(INT32_MAX_VALUE), 0}), LoadBoundError);
}

// Counts past any memory stop at the largest count instead of wrapping
// round to a small one, and are refused.
TEST(LoadBoundTest, CountsPastAnyMemoryAreRefusedNotWrapped)
{
    constexpr uint64_t MOST = std::numeric_limits<uint64_t>::max();
    LoadSize size{MOST - 1, 1};
    size += LoadSize{5, MOST};
    EXPECT_EQ(size.keys, MOST);
    EXPECT_EQ(size.scripts, MOST);
    EXPECT_EQ(LoadMemoryHeld({MOST / LOADED_KEY_COST + 1, 0}), MOST);
    EXPECT_EQ(LoadMemoryHeld({MOST / LOADED_KEY_COST, MOST / LOADED_SCRIPT_COST}), MOST);
    EXPECT_EQ(LoadMemoryNeeded({MOST / LOADED_KEY_COST, 0}), MOST);
    const uint64_t measured = 300 * LOADED_KEY_COST + 200 * LOADED_SCRIPT_COST + 100 * LONG_SCRIPT_COST;
    EXPECT_EQ(LoadMemoryHeld({300, 200, 100}), measured * (100 + LOAD_COST_MARGIN_PERCENT) / 100);
    // The working memory: at least its floor, at most its ceiling.
    EXPECT_EQ(LoadMemoryNeeded({300, 200, 100}), LoadMemoryHeld({300, 200, 100}) + LOAD_WORKING_MEMORY_LEAST);
    EXPECT_EQ(LoadMemoryNeeded({1'000'000, 1'000'000, 0}), LoadMemoryHeld({1'000'000, 1'000'000, 0}) + LOAD_WORKING_MEMORY);
    SetLoadedKeyCapForTesting(0);
    SetLoadMemoryForTesting(uint64_t{1} << 40);
    EXPECT_THROW(ReserveLoadedKeys(size), LoadBoundError);
    EXPECT_THROW(ReserveLoadedKeys({uint64_t{1} << 58, 0}), LoadBoundError);
    EXPECT_EQ(LoadedKeysInFlight(), 0u);
    SetLoadMemoryForTesting(std::nullopt);
}

/** Caps this (child) process's address space at 3 GiB, with a few heaps
 *  (each thread's own would reserve 64 MiB of the cap). The address
 *  sanitizer maps far more than the cap for its own bookkeeping: under it
 *  the child runs uncapped. */
static bool CapAddressSpaceAtThreeGiB()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    const rlimit limit{rlim_t{3} << 30, rlim_t{3} << 30};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) return false;
    ::mallopt(M_ARENA_MAX, 4);
    return true;
#endif
}

// Records as large as the node writes them and larger, each load in a
// process of its own within an address space of 3 GiB beside a wallet
// loaded first: two and three one-key records of 1,100,000 positions over
// the parent key only, a 2-of-2 multisig and taproot records of as many
// positions, a second wallet of 1,000,000 positions after a first, and a
// record of 2^31-1 positions. Only memory bounds them: each loads whole,
// or is refused before anything is expanded with the wallet's whole count;
// the process stays up, nothing is left counted for a refused load, and
// the wallet loaded first still knows its scripts.
/** The tests of loads of millions of keys: in one store format. */
class LoadRangesLargeTest : public LoadRangesTest
{
};

TEST_P(LoadRangesLargeTest, RecordsAtTheBoundLoadOrAreRefusedWithinThreeGiB)
{
    constexpr int32_t LARGE = 1'100'000;
    constexpr int32_t SECOND = 1'000'000;
    const std::string a = EncodeExtKey(Master(1));
    const std::string b = EncodeExtKey(Master(2));
    using S = WalletLoadStatus;
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> wallets; // each wallet's descriptors, loaded in turn
        int32_t end;
        uint64_t keys_per_position; // of each record
        std::vector<std::set<S>> expected; // per wallet
    };
    const std::set<S> either{S::Loaded, S::OverKeyBound};
    const Case cases[] = {
        {"two one-key records", {{"wpkh(" + a + "/10/*)", "wpkh(" + a + "/11/*)"}}, LARGE, 1, {either}},
        {"three one-key records", {{"wpkh(" + a + "/10/*)", "wpkh(" + a + "/11/*)", "pkh(" + a + "/12/*)"}}, LARGE, 1, {either}},
        {"a 2-of-2 multisig", {{"wsh(multi(2," + a + "/13/*," + b + "/13/*))"}}, LARGE, 2, {either}},
        {"taproot with a leaf", {{"tr(" + a + "/14/*,pk(" + b + "/14/*))"}}, LARGE, 2, {either}},
        {"taproot", {{"tr(" + a + "/15/*)"}}, LARGE, 1, {either}},
        {"a second wallet after one that loads", {{"wpkh(" + a + "/16/*)"}, {"wpkh(" + a + "/17/*)"}}, SECOND, 1, {{S::Loaded}, either}},
        // No memory holds it.
        {"a range end of 2^31-1", {{"wpkh(" + a + "/18/*)"}}, INT32_MAX_VALUE, 1, {{S::OverKeyBound}}},
    };
    // A few children at a time, each with its own stores. Under the address
    // sanitizer (no cap, and each key costs several times as much) one at
    // a time, each under a count cap of the largest case's size: what is
    // larger is refused by the count, as a node started with
    // -walletloadkeys refuses it.
#if defined(__SANITIZE_ADDRESS__)
    constexpr size_t AT_ONCE = 1;
    constexpr uint64_t SANITIZED_CAP = uint64_t(LARGE) + 4;
#else
    constexpr size_t AT_ONCE = 3;
    constexpr uint64_t SANITIZED_CAP = 0;
#endif
    std::vector<std::pair<const Case*, pid_t>> running;
    const auto wait_one = [&] {
        auto [c, pid] = running.front();
        running.erase(running.begin());
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid) << c->name;
        EXPECT_FALSE(WIFSIGNALED(status)) << c->name << ": signal " << WTERMSIG(status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << c->name << ": exit " << WEXITSTATUS(status) << " (20 + the load's status, or the check that failed)";
    };
    for (const Case& c : cases) {
        const fs::path dir = NewPath();
        fs::create_directories(dir);
        if (running.size() == AT_ONCE) wait_one();
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid > 0) {
            running.emplace_back(&c, pid);
            continue;
        }
        ::alarm(900);
        [&] {
            if (!CapAddressSpaceAtThreeGiB()) std::_Exit(10);
            SetLoadDerivationCeilingForTesting(0);
            SetLoadedKeyCapForTesting(SANITIZED_CAP);
            // The wallet loaded first: four positions of one record.
            FlatSigningProvider first_keys;
            std::string error;
            std::shared_ptr<Descriptor> first = ParseDescriptor("wpkh(" + b + "/20/*)", first_keys, error);
            DescriptorCache first_cache;
            for (uint32_t i = 0; i < 4; ++i) {
                std::vector<CScript> scripts;
                FlatSigningProvider out;
                if (!first || !first->Expand(i, first_keys, scripts, out, &first_cache)) std::_Exit(11);
            }
            WalletLoadStatus status;
            const fs::path kept_path = dir / "kept";
            {
                auto db = Open(kept_path);
                if (!db) std::_Exit(13);
                PutRecord(*db, DBKeys::FLAGS, uint64_t(WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_LAST_HARDENED_XPUB_CACHED));
                WalletBatch batch(*db, false);
                if (!batch.WriteDescriptor(DESC_ID, WalletDescriptor(first, 1, 0, 4, 0)) || !batch.WriteDescriptorCacheItems(DESC_ID, first_cache)) {
                    std::_Exit(15);
                }
            }
            auto kept = Load(kept_path, status);
            auto* kept_spkm = dynamic_cast<DescriptorScriptPubKeyMan*>(kept->GetScriptPubKeyMan(DESC_ID));
            if (status != WalletLoadStatus::Loaded || !kept_spkm || kept_spkm->AllScripts().size() != 4) std::_Exit(12);
            const std::vector<CScript> kept_scripts = kept_spkm->AllScripts();
            std::vector<std::unique_ptr<CWallet>> loaded;
            for (size_t w = 0; w < c.wallets.size(); ++w) {
                const fs::path path = dir / ("w" + std::to_string(w));
                {
                    auto db = Open(path);
                    if (!db) std::_Exit(13);
                    PutRecord(*db, DBKeys::FLAGS, uint64_t(WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_LAST_HARDENED_XPUB_CACHED));
                    WalletBatch batch(*db, false);
                    for (size_t d = 0; d < c.wallets[w].size(); ++d) {
                        FlatSigningProvider keys;
                        std::shared_ptr<Descriptor> desc = ParseDescriptor(c.wallets[w][d], keys, error);
                        DescriptorCache cache;
                        std::vector<CScript> scripts;
                        FlatSigningProvider out;
                        // The parent key only, as expansion writes it.
                        if (!desc || !desc->Expand(0, keys, scripts, out, &cache)) std::_Exit(14);
                        const uint256 id{uint8_t(0x60 + d)};
                        if (!batch.WriteDescriptor(id, WalletDescriptor(desc, 1, 0, c.end, 0)) || !batch.WriteDescriptorCacheItems(id, cache)) {
                            std::_Exit(15);
                        }
                    }
                }
                const uint64_t held_before = LoadedKeysHeld();
                const uint64_t wanted = uint64_t(c.end) * c.keys_per_position * c.wallets[w].size();
                LogCapture log;
                loaded.push_back(Load(path, status));
                if (!c.expected[w].count(status)) {
                    std::fprintf(stderr, "%s\n", log.Tail(4).c_str());
                    std::_Exit(20 + int(status));
                }
                const std::string whole = UNABLE + ": the load would hold " + std::to_string(wanted) + " more keys beside the " +
                                          std::to_string(held_before) + " the loaded wallets hold, " +
                                          (SANITIZED_CAP ? "past the bound of " : "needing about ");
                if (status == S::OverKeyBound && (!log.Has(whole) || loaded.back()->LoadRefusal().rfind(whole, 0) != 0)) {
                    std::fprintf(stderr, "%s\n", log.Tail(4).c_str());
                    std::_Exit(40);
                }
                // A wallet loads whole or counts nothing.
                const uint64_t held_after = held_before + (status == S::Loaded ? wanted : 0);
                if (LoadedKeysHeld() != held_after || LoadedKeysInFlight() != 0) std::_Exit(41);
                std::fprintf(stderr, "%s, wallet %zu: %s\n", c.name, w, status == S::Loaded ? "loaded" : "refused");
            }
            // The wallet loaded first is as it was.
            if (kept_spkm->AllScripts() != kept_scripts) std::_Exit(42);
            for (const CScript& script : kept_scripts) {
                if (kept_spkm->IsMine(script) != ISMINE_SPENDABLE) std::_Exit(43);
            }
            std::_Exit(0);
        }();
        std::_Exit(4);
    }
    while (!running.empty()) wait_one();
}

// The stores' own formats are loaded by every test above; the records at
// the bound (minutes of loading) in one of them.
INSTANTIATE_TEST_SUITE_P(Stores, LoadRangesLargeTest, ::testing::Values(DatabaseFormat::SQLITE), FormatParamName);

/** The peak resident memory of this process, in kB (0: not known). */
long PeakResidentKb() { return ResidentKb("VmHWM"); }

// The largest import a wallet takes, [0, 999999] of wpkh(<tprv>/0/*) in a
// new descriptor wallet, stored as the import writes it (every derived
// key), reloads in a process within an address space of 3 GiB beside
// another wallet loaded first, its peak memory within 1 GiB; both then
// hand out the next address of each of their descriptors, as the
// descriptor's own public expansion gives it.
TEST(LoadBoundTest, TheLargestImportReloadsWithinThreeGiBBesideAnotherWallet)
{
#if defined(__SANITIZE_ADDRESS__)
    // What it measures is the wallet's own peak: the sanitizer's shadow and
    // quarantine would be counted with it. The normal build runs it.
    GTEST_SKIP() << "peak memory is measured in the build without the address sanitizer";
#endif
    g_args.ForceSetArg("-keypool", "1000");
    g_args.ForceSetArg("-unsafesqlitesync", "1");
    TempDir dir("korvane_import_reload");
    const fs::path import_path = dir.path() / "import";
    const fs::path other_path = dir.path() / "other";
    const auto create = [](const fs::path& path) {
        wallet::WalletContext context;
        context.args = &g_args;
        bilingual_str error;
        std::vector<bilingual_str> warnings;
        return CWallet::Create(context, "w", OpenStore(path, DatabaseFormat::SQLITE), WALLET_FLAG_DESCRIPTORS, error, warnings);
    };
    // Made in a process of its own: the import holds what it derived.
    const testutil::ChildEnd made = testutil::RunForkedChild(1200, [&] {
        if (!create(other_path)) std::_Exit(10);
        std::shared_ptr<CWallet> wallet = create(import_path);
        if (!wallet) std::_Exit(11);
        FlatSigningProvider keys;
        std::string error;
        std::shared_ptr<Descriptor> desc = ParseDescriptor("wpkh(" + EncodeExtKey(Master(7)) + "/0/*)", keys, error);
        if (!desc) std::_Exit(12);
        WalletDescriptor record(desc, 1'700'000'000, 0, int32_t(LOAD_DERIVATION_IMPORT_MAX), 0);
        std::lock_guard lock(wallet->m_wallet_mutex);
        std::_Exit(wallet->AddDescriptorToWallet(record, keys, "", false) ? 0 : 13);
    });
    ASSERT_EQ(made.signal, 0);
    ASSERT_EQ(made.status, 0);

    const testutil::ChildEnd end = testutil::RunForkedChild(1200, [&] {
        if (!CapAddressSpaceAtThreeGiB()) std::_Exit(10);
        std::shared_ptr<CWallet> other = create(other_path);
        std::shared_ptr<CWallet> imported = create(import_path);
        if (!other || !imported) std::_Exit(11);
        uint64_t imported_scripts = 0;
        for (ScriptPubKeyMan* spkm : imported->GetAllScriptPubKeyMans()) {
            if (auto* desc = dynamic_cast<DescriptorScriptPubKeyMan*>(spkm)) imported_scripts += desc->AllScripts().size();
        }
        if (imported_scripts < LOAD_DERIVATION_IMPORT_MAX) std::_Exit(12);
        const long peak_kb = PeakResidentKb();
        std::fprintf(stderr, "peak memory of the reload: %ld kB\n", peak_kb);
        if (peak_kb <= 0 || peak_kb > 1024 * 1024) std::_Exit(17);
        for (CWallet* wallet : {other.get(), imported.get()}) {
            std::lock_guard lock(wallet->m_wallet_mutex);
            for (ScriptPubKeyMan* active : wallet->GetActiveScriptPubKeyMans()) {
                auto* spkm = dynamic_cast<DescriptorScriptPubKeyMan*>(active);
                if (!spkm) std::_Exit(13);
                std::string text;
                WalletDescriptor record;
                {
                    std::lock_guard desc_lock(spkm->DescMutex());
                    record = spkm->GetWalletDescriptor();
                    if (!spkm->GetDescriptorString(text, false)) std::_Exit(14);
                }
                // The next address from the public descriptor alone.
                FlatSigningProvider none;
                std::string error;
                std::shared_ptr<Descriptor> public_desc = ParseDescriptor(text, none, error);
                std::vector<CScript> scripts;
                FlatSigningProvider out;
                CTxDestination expected;
                if (!public_desc || !public_desc->Expand(uint32_t(record.next_index), none, scripts, out) ||
                    !ExtractDestination(scripts.at(0), expected)) {
                    std::_Exit(15);
                }
                CTxDestination got;
                bilingual_str why;
                if (!spkm->GetNewDestination(*record.descriptor->GetOutputType(), got, why) || got != expected) std::_Exit(16);
            }
        }
        std::_Exit(0);
    });
    EXPECT_EQ(end.signal, 0);
    EXPECT_EQ(end.status, 0) << "the check that failed";
    g_args.ForceSetArg("-unsafesqlitesync", "0");
}

/** Starts this process's peak resident memory again from what it holds
 *  now (a forked child's peak is its parent's until then). */
bool ResetPeakResident()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

// A refill of a key pool holds what a load of the same wallet holds: a
// top-up of 100,000 positions of a new wallet's receive descriptor (what
// keypoolrefill makes of each descriptor) peaks within the memory the load
// bound counts a loaded position at, and within a quarter more than the
// load of that wallet in a process of its own peaks at (a top-up that kept
// each position's whole expansion peaked at about 1,150 bytes a position,
// past both).
TEST(LoadBoundTest, ARefillPeaksNearALoadOfItsWallet)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "peak memory is measured in the build without the address sanitizer";
#endif
    if (!std::ofstream("/proc/self/clear_refs")) GTEST_SKIP() << "this system does not start a process's peak memory again";
    constexpr unsigned int REFILL = 100'000;
    g_args.ForceSetArg("-keypool", "1000");
    g_args.ForceSetArg("-unsafesqlitesync", "1");
    TempDir dir("korvane_refill_peak");
    const fs::path path = dir.path() / "w";
    const fs::path figures = dir.path() / "figures";
    const auto create = [&] {
        wallet::WalletContext context;
        context.args = &g_args;
        bilingual_str error;
        std::vector<bilingual_str> warnings;
        return CWallet::Create(context, "w", OpenStore(path, DatabaseFormat::SQLITE), WALLET_FLAG_DESCRIPTORS, error, warnings);
    };
    // Each child writes the growth of its peak over what it held before.
    const auto record = [&](const char* what, long grown_kb) {
        std::ofstream out(figures, std::ios::app);
        out << what << " " << grown_kb << "\n";
        std::fprintf(stderr, "%s: peak %ld kB over what the process held before\n", what, grown_kb);
        return bool(out);
    };
    const testutil::ChildEnd refilled = testutil::RunForkedChild(1200, [&] {
        std::shared_ptr<CWallet> wallet = create();
        if (!wallet) std::_Exit(10);
        std::lock_guard lock(wallet->m_wallet_mutex);
        auto* receive = dynamic_cast<DescriptorScriptPubKeyMan*>(wallet->GetScriptPubKeyMan(OutputType::BECH32, false));
        if (!receive) std::_Exit(11);
        const long before = ResidentKb("VmRSS");
        if (!ResetPeakResident()) std::_Exit(12);
        if (!receive->TopUp(REFILL)) std::_Exit(13);
        if (receive->GetKeyPoolSize() != REFILL) std::_Exit(14);
        std::_Exit(record("refill", ResidentKb("VmHWM") - before) ? 0 : 15);
    });
    ASSERT_EQ(refilled.signal, 0);
    ASSERT_EQ(refilled.status, 0);
    const testutil::ChildEnd loaded = testutil::RunForkedChild(1200, [&] {
        const long before = ResidentKb("VmRSS");
        if (!ResetPeakResident()) std::_Exit(12);
        std::shared_ptr<CWallet> wallet = create();
        if (!wallet) std::_Exit(10);
        auto* receive = dynamic_cast<DescriptorScriptPubKeyMan*>(wallet->GetScriptPubKeyMan(OutputType::BECH32, false));
        if (!receive || receive->GetKeyPoolSize() != REFILL) std::_Exit(11);
        std::_Exit(record("load", ResidentKb("VmHWM") - before) ? 0 : 15);
    });
    ASSERT_EQ(loaded.signal, 0);
    ASSERT_EQ(loaded.status, 0);
    g_args.ForceSetArg("-unsafesqlitesync", "0");

    std::map<std::string, long> grown;
    std::ifstream in(figures);
    std::string what;
    long kb;
    while (in >> what >> kb) grown[what] = kb;
    ASSERT_EQ(grown.size(), 2u);
    EXPECT_GT(grown["load"], 0);
    EXPECT_LE(uint64_t(grown["refill"]) * 1024, LoadMemoryNeeded({REFILL, REFILL, 0})) << grown["refill"] << " kB";
    EXPECT_LE(grown["refill"], grown["load"] + grown["load"] / 4) << grown["refill"] << " kB against " << grown["load"] << " kB";
}

// A key-pool refill is counted whole before any descriptor derives: one
// the room cannot hold is refused with its count and the memory it needs,
// every descriptor as it was (not some refilled and the rest not); one the
// room holds refills them all, and the wallet loads again in that room.
TEST(LoadBoundTest, ARefillIsRefusedWholeBeforeItDerivesWhenTheRoomCannotHoldIt)
{
    g_args.ForceSetArg("-keypool", "3");
    g_args.ForceSetArg("-unsafesqlitesync", "1");
    TempDir dir("korvane_refill_room");
    const fs::path path = dir.path() / "w";
    const auto open = [&] {
        wallet::WalletContext context;
        context.args = &g_args;
        bilingual_str error;
        std::vector<bilingual_str> warnings;
        return CWallet::Create(context, "w", OpenStore(path, DatabaseFormat::SQLITE), WALLET_FLAG_DESCRIPTORS, error, warnings);
    };
    const auto ends = [](CWallet& wallet) {
        std::vector<int32_t> out;
        for (ScriptPubKeyMan* spkm : wallet.GetActiveScriptPubKeyMans()) {
            if (auto* desc = dynamic_cast<DescriptorScriptPubKeyMan*>(spkm)) out.push_back(desc->GetWalletDescriptor().range_end);
        }
        return out;
    };
    constexpr unsigned int REFILL = 2000;
    {
        std::shared_ptr<CWallet> wallet = open();
        ASSERT_TRUE(wallet);
        const std::vector<int32_t> before = ends(*wallet);
        ASSERT_GE(before.size(), 2u);
        TopUpCount whole;
        uint64_t largest = 0;
        for (ScriptPubKeyMan* spkm : wallet->GetAllScriptPubKeyMans()) {
            const TopUpCount one = dynamic_cast<DescriptorScriptPubKeyMan&>(*spkm).CountTopUp(REFILL);
            largest = std::max(largest, TopUpMemoryNeeded(one));
            whole += one;
        }
        // Room for each descriptor's refill alone, not for all of them.
        const uint64_t room = TopUpMemoryNeeded(whole) - 1;
        ASSERT_LT(largest, room);
        SetLoadMemoryForTesting(room);
        try {
            wallet->CheckKeyPoolTopUp(REFILL);
            ADD_FAILURE() << "the refill was taken";
        } catch (const LoadBoundError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Error: Unable to top up the keypool: its " + std::to_string(whole.added.keys) +
                                                      " more keys (the wallet would then hold " + std::to_string(whole.after.keys) +
                                                      ") need about ",
                                                  0),
                      0u)
                << e.what();
            EXPECT_NE(std::string(e.what()).find(" MiB of memory where this process can get "), std::string::npos) << e.what();
        }
        LogCapture log;
        EXPECT_FALSE(wallet->TopUpKeyPool(REFILL));
        EXPECT_TRUE(log.Has("Error: Unable to top up the keypool: ")) << log.Tail(3);
        EXPECT_EQ(ends(*wallet), before);
        // With room for all of them, all of them.
        SetLoadMemoryForTesting(TopUpMemoryNeeded(whole));
        EXPECT_TRUE(wallet->TopUpKeyPool(REFILL));
        for (const int32_t end : ends(*wallet)) EXPECT_EQ(end, int32_t(REFILL));
    }
    // The refilled wallet loads again in the room its refill had.
    std::shared_ptr<CWallet> again = open();
    ASSERT_TRUE(again);
    for (const int32_t end : ends(*again)) EXPECT_EQ(end, int32_t(REFILL));
    SetLoadMemoryForTesting(std::nullopt);
    g_args.ForceSetArg("-unsafesqlitesync", "0");
}

INSTANTIATE_TEST_SUITE_P(Stores, LoadRangesTest, ::testing::Values(DatabaseFormat::SQLITE, DatabaseFormat::BERKELEY), FormatParamName);
