// The descriptor manager: generation set-up for all output types, ids and
// records, the range and its top-up, handing out and marking used
// addresses, encryption of the root keys, loading a cache, refused writes,
// and the hash type and signing switch of its PSBT fill.
#include <wallet/descriptor_spkm.h>

#include <chainparams.h>
#include <common/args.h>
#include <key_io.h>
#include <psbt.h>
#include <script/signingprovider.h>
#include <script/standard.h>
#include <test/signing/bip32_fixture.h>
#include <test/util/log_capture.h>
#include <test/util/wallet/failing_batch.h>
#include <crypto/sha256.h>
#include <script/destination_io.h>
#include <test/signing/signing_fixture.h>
#include <test/util/wallet/wallet_test_util.h>
#include <test/wallet/reload.h>
#include <test/wallet/test_storage.h>
#include <wallet/paid_scripts.h>
#include <util/strencodings.h>
#include <util/time.h>

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <set>

using namespace wallet;

namespace {

KeyingMaterial MasterKey(unsigned char v = 0x42) { return KeyingMaterial(32, v); }

/** The record type of a stored key: its leading serialized string. */
std::string RecordType(const wallet_test::Bytes& key)
{
    if (key.empty() || key[0] >= 253 || key.size() < size_t(1 + key[0])) return {};
    return std::string(key.begin() + 1, key.begin() + 1 + key[0]);
}

std::map<std::string, int> CountTypes(WalletDatabase& db)
{
    std::map<std::string, int> counts;
    for (const auto& [k, v] : wallet_test::ReadAllRecords(db)) ++counts[RecordType(k)];
    return counts;
}

class DescriptorTest : public Bip32PrefixTest<0x01>
{
protected:
    wallet_test::TempDir m_dir{"korvane_desc"};
    wallet_test::FailingDatabase* m_failing{nullptr};
    std::unique_ptr<wallet_test::TestWalletStorage> m_storage;

    void SetUp() override
    {
        Bip32PrefixTest<0x01>::SetUp();
        SelectParams("regtest");
        g_args.ForceSetArg("-keypool", "20");
        NewWallet();
    }

    void NewWallet()
    {
        static int n = 0;
        auto failing = std::make_unique<wallet_test::FailingDatabase>(
            wallet_test::OpenStore(m_dir.path() / ("d" + std::to_string(n++)), DatabaseFormat::SQLITE));
        m_failing = failing.get();
        m_storage = std::make_unique<wallet_test::TestWalletStorage>(std::move(failing), "desctest");
        m_storage->SetFlags(WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_BLANK_WALLET);
    }

    WalletDatabase& Db() { return m_failing->Inner(); }

    std::unique_ptr<DescriptorScriptPubKeyMan> Setup(OutputType type, bool internal)
    {
        auto spkm = std::make_unique<DescriptorScriptPubKeyMan>(*m_storage);
        EXPECT_TRUE(spkm->SetupDescriptorGeneration(m_master, type, internal));
        return spkm;
    }

    std::string Text(const DescriptorScriptPubKeyMan& spkm) const
    {
        std::string text = spkm.GetWalletDescriptor().descriptor->ToString();
        return text.substr(0, text.find('#'));
    }
};

} // namespace

TEST_F(DescriptorTest, EightManagersFromOneMasterKey)
{
    const std::string x = Xpub();
    const std::map<std::pair<OutputType, bool>, std::string> expected{
        {{OutputType::LEGACY, false}, "pkh(" + x + "/44'/1'/0'/0/*)"},
        {{OutputType::P2SH_SEGWIT, false}, "sh(wpkh(" + x + "/49'/1'/0'/0/*))"},
        {{OutputType::BECH32, false}, "wpkh(" + x + "/84'/1'/0'/0/*)"},
        {{OutputType::BECH32M, false}, "tr(" + x + "/86'/1'/0'/0/*)"},
        {{OutputType::LEGACY, true}, "pkh(" + x + "/44'/1'/0'/1/*)"},
        {{OutputType::P2SH_SEGWIT, true}, "sh(wpkh(" + x + "/49'/1'/0'/1/*))"},
        {{OutputType::BECH32, true}, "wpkh(" + x + "/84'/1'/0'/1/*)"},
        {{OutputType::BECH32M, true}, "tr(" + x + "/86'/1'/0'/1/*)"},
    };
    std::set<uint256> ids;
    for (const auto& [which, text] : expected) {
        auto spkm = Setup(which.first, which.second);
        EXPECT_EQ(Text(*spkm), text);
        EXPECT_TRUE(ids.insert(spkm->GetID()).second);
        EXPECT_EQ(spkm->GetKeyPoolSize(), 20u);
        EXPECT_FALSE(spkm->SetupDescriptorGeneration(m_master, which.first, which.second)); // a second call changes nothing
        CTxDestination dest;
        bilingual_str error;
        ASSERT_TRUE(spkm->GetNewDestination(which.first, dest, error)) << error.untranslated;
        EXPECT_EQ(spkm->IsMine(GetScriptForDestination(dest)), ISMINE_SPENDABLE);
        EXPECT_THROW(spkm->GetNewDestination(which.first == OutputType::LEGACY ? OutputType::BECH32 : OutputType::LEGACY, dest, error),
                     std::runtime_error);
    }
    const auto counts = CountTypes(Db());
    EXPECT_EQ(counts.at("walletdescriptorkey"), 8);
    EXPECT_EQ(counts.count("walletdescriptorckey"), 0u);
    EXPECT_EQ(counts.at("walletdescriptor"), 8);
    EXPECT_FALSE(m_storage->IsWalletFlagSet(WALLET_FLAG_BLANK_WALLET));
}

TEST_F(DescriptorTest, MainStyleChainsUseCoinTypeZero)
{
    g_args.ForceSetArg("-fmineblocksondemand", "0");
    SelectParams("mychain");
    const bool test_chain = Params().IsTestChain();
    auto spkm = Setup(OutputType::BECH32M, true);
    g_args.ForceSetArg("-fmineblocksondemand", "1");
    SelectParams("regtest");
    EXPECT_FALSE(test_chain);
    EXPECT_EQ(Text(*spkm), "tr(" + Xpub() + "/86'/0'/0'/1/*)");
}

TEST_F(DescriptorTest, EncryptedWalletStoresOnlyTheEncryptedMasterKey)
{
    m_storage->SetMasterKey(MasterKey());
    auto spkm = Setup(OutputType::BECH32, false);
    const auto counts = CountTypes(Db());
    EXPECT_EQ(counts.at("walletdescriptorckey"), 1);
    EXPECT_EQ(counts.count("walletdescriptorkey"), 0u);
    EXPECT_TRUE(spkm->CheckDecryptionKey(MasterKey()));
    EXPECT_FALSE(spkm->CheckDecryptionKey(MasterKey(0x43)));

    // A locked wallet cannot set up a new descriptor's key.
    m_storage->Lock();
    DescriptorScriptPubKeyMan locked(*m_storage);
    EXPECT_THROW(locked.SetupDescriptorGeneration(m_master, OutputType::LEGACY, false), std::runtime_error);
}

TEST_F(DescriptorTest, PoolSizeAndUsedIndexes)
{
    g_args.ForceSetArg("-keypool", "1000");
    auto spkm = Setup(OutputType::BECH32, false);
    EXPECT_EQ(spkm->GetKeyPoolSize(), 1000u);
    CTxDestination dest;
    bilingual_str error;
    std::vector<CTxDestination> handed;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(spkm->GetNewDestination(OutputType::BECH32, dest, error));
        handed.push_back(dest);
        EXPECT_EQ(spkm->GetKeyPoolSize(), 999u);
    }
    EXPECT_EQ(spkm->GetWalletDescriptor().next_index, 3);

    // A payment to index 7 marks 3 to 7 used, in order.
    FlatSigningProvider out;
    std::vector<CScript> scripts;
    ASSERT_TRUE(spkm->GetWalletDescriptor().descriptor->ExpandFromCache(7, spkm->GetWalletDescriptor().cache, scripts, out));
    LogCapture log;
    const auto used = spkm->MarkUnusedAddresses(scripts[0]);
    ASSERT_EQ(used.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        std::vector<CScript> at;
        FlatSigningProvider o;
        ASSERT_TRUE(spkm->GetWalletDescriptor().descriptor->ExpandFromCache(uint32_t(3 + i), spkm->GetWalletDescriptor().cache, at, o));
        EXPECT_EQ(GetScriptForDestination(used[size_t(i)].dest), at[0]) << i;
        EXPECT_FALSE(used[size_t(i)].internal.has_value());
    }
    EXPECT_EQ(spkm->GetWalletDescriptor().next_index, 8);
    EXPECT_TRUE(log.Has("desctest MarkUnusedAddresses: Detected a used keypool item at index 7"));
    EXPECT_TRUE(spkm->MarkUnusedAddresses(GetScriptForDestination(handed[0])).empty());

    // The reserved index goes back only when it is the last one handed out.
    int64_t index;
    KeyPoolEntry entry;
    ASSERT_TRUE(spkm->GetReservedDestination(OutputType::BECH32, false, dest, index, entry, error));
    EXPECT_EQ(index, 8);
    spkm->ReturnDestination(2, false, dest);
    EXPECT_EQ(spkm->GetWalletDescriptor().next_index, 9);
    spkm->ReturnDestination(8, false, dest);
    EXPECT_EQ(spkm->GetWalletDescriptor().next_index, 8);

    // A range update must include the current range.
    WalletDescriptor narrower = spkm->GetWalletDescriptor();
    narrower.range_end -= 1;
    std::string why;
    EXPECT_FALSE(spkm->CheckDescriptorUpdate(narrower, why));
    EXPECT_EQ(why, "new range must include current range = [0,1007]");
}

TEST_F(DescriptorTest, RangeUpdateMessages)
{
    auto spkm = Setup(OutputType::LEGACY, false);
    WalletDescriptor record = spkm->GetWalletDescriptor();
    record.range_end = 1000;
    DescriptorScriptPubKeyMan other(*m_storage, record);
    WalletDescriptor smaller = record;
    smaller.range_end = 999;
    std::string error;
    EXPECT_FALSE(other.CheckDescriptorUpdate(smaller, error));
    EXPECT_EQ(error, "new range must include current range = [0,999]");
    WalletDescriptor later = record;
    later.range_start = 5;
    later.range_end = 2000;
    EXPECT_FALSE(other.CheckDescriptorUpdate(later, error));
    WalletDescriptor wider = record;
    wider.range_end = 2000;
    EXPECT_TRUE(other.CheckDescriptorUpdate(wider, error));
    auto legacy_other = Setup(OutputType::BECH32, false);
    EXPECT_FALSE(other.CheckDescriptorUpdate(legacy_other->GetWalletDescriptor(), error));
    EXPECT_EQ(error, "can only update matching descriptor");
}

TEST_F(DescriptorTest, ARefusedWriteIsReportedNotSwallowed)
{
    auto spkm = Setup(OutputType::BECH32, false);
    CTxDestination dest;
    bilingual_str error;
    ASSERT_TRUE(spkm->GetNewDestination(OutputType::BECH32, dest, error));

    // The address's record write is refused: the index is not handed out,
    // so a restart cannot give it again.
    const int32_t before = spkm->GetWalletDescriptor().next_index;
    // The top-up before the hand-out writes the derived key of the one new
    // look-ahead index and then its record: refuse the write after those.
    m_failing->plan.fail_write_at = m_failing->plan.writes + 3;
    try {
        spkm->GetNewDestination(OutputType::BECH32, dest, error);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "GetNewDestination: writing descriptor failed");
    }
    EXPECT_EQ(spkm->GetWalletDescriptor().next_index, before);

    // Encryption: a refused encrypted-key record fails the whole step.
    m_failing->plan.fail_write_at = m_failing->plan.writes + 1;
    WalletBatch batch(*m_failing);
    EXPECT_FALSE(spkm->Encrypt(MasterKey(), &batch));
    m_failing->plan.fail_write_at = 0;
}

TEST_F(DescriptorTest, LoadingACacheRebuildsTheMapsOrRefuses)
{
    auto spkm = Setup(OutputType::BECH32, false);
    const WalletDescriptor record = spkm->GetWalletDescriptor();
    DescriptorScriptPubKeyMan loaded(*m_storage, WalletDescriptor(record.descriptor, record.creation_time, record.range_start,
                                                                  record.range_end, record.next_index));
    loaded.SetCache(record.cache);
    EXPECT_EQ(loaded.AllScripts(), spkm->AllScripts());
    EXPECT_EQ(loaded.GetID(), spkm->GetID());

    // A cache that lacks the keys: an error, no address.
    DescriptorScriptPubKeyMan broken(*m_storage, WalletDescriptor(record.descriptor, record.creation_time, 0, 5, 0));
    EXPECT_THROW(broken.SetCache(DescriptorCache()), std::runtime_error);
    EXPECT_TRUE(broken.AllScripts().empty());

    // An unranged descriptor hands out nothing.
    FlatSigningProvider keys;
    std::string err;
    std::unique_ptr<Descriptor> fixed = ParseDescriptor("wpkh(" + EncodeExtPubKey(m_master.Neuter()) + ")", keys, err);
    ASSERT_TRUE(fixed);
    DescriptorScriptPubKeyMan single(*m_storage, WalletDescriptor(std::move(fixed), 0, 0, 0, 0));
    EXPECT_TRUE(single.TopUp());
    EXPECT_EQ(single.GetWalletDescriptor().range_end, 1);
    EXPECT_FALSE(single.CanGetAddresses());
    CTxDestination dest;
    bilingual_str error;
    EXPECT_FALSE(single.GetNewDestination(OutputType::BECH32, dest, error));
    EXPECT_EQ(error.untranslated, "No addresses available");
}

// A load given the look a wallet's reservation made at its cache takes
// that count instead of looking again; a look made for another range than
// the record's now (stale) is not taken, and the load looks for itself.
// Either way it loads and holds what a load without one does.
TEST_F(DescriptorTest, ALoadTakesTheLookItIsGivenForItsOwnRangeOnly)
{
    auto spkm = Setup(OutputType::BECH32, false);
    const WalletDescriptor record = spkm->GetWalletDescriptor();
    ASSERT_EQ(record.range_end, 20);
    const auto manager = [&](int32_t end) {
        return std::make_unique<DescriptorScriptPubKeyMan>(*m_storage, WalletDescriptor(record.descriptor, record.creation_time, 0, end, 0));
    };
    // The load without a look, for comparison.
    const uint64_t held_before = LoadedKeysHeld();
    auto plain = manager(20);
    plain->SetCache(record.cache);
    const uint64_t held_plain = LoadedKeysHeld() - held_before;
    ASSERT_EQ(held_plain, 20u);

    struct Case {
        const char* what;
        int32_t walked_end; // the range end the look was made for
        uint64_t looks;     // the looks the load makes of its own
    };
    const Case cases[] = {
        {"the record's own range", 20, 0},
        {"a shorter range", 10, 1},
        {"a longer range", 30, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LoadWalk walked = manager(c.walked_end)->WalkToLoad(record.cache);
        EXPECT_EQ(walked.size.keys, uint64_t(c.walked_end));
        auto loaded = manager(20);
        const uint64_t held = LoadedKeysHeld();
        const uint64_t looks = LoadWalksForTesting();
        loaded->SetCache(record.cache, /*reservation=*/nullptr, /*paid=*/nullptr, &walked);
        EXPECT_EQ(LoadWalksForTesting() - looks, c.looks);
        EXPECT_EQ(LoadedKeysHeld() - held, held_plain);
        EXPECT_EQ(loaded->AllScripts(), plain->AllScripts());
        EXPECT_EQ(loaded->MaxCachedIndex(), plain->MaxCachedIndex());
    }
}

namespace {

/** A copy of cache: its parent and last-hardened entries, and the derived
 *  entries keep(key index, position) accepts. */
template <typename Keep>
DescriptorCache CacheCopy(const DescriptorCache& cache, const Keep& keep)
{
    DescriptorCache copy;
    for (const auto& [index, xpub] : cache.GetCachedParentXpubs()) copy.CacheParentXpub(index, xpub);
    for (const auto& [index, xpub] : cache.GetCachedLastHardenedXpubs()) copy.CacheLastHardenedXpub(index, xpub);
    for (const auto& [index, derived] : cache.DerivedXpubs()) {
        for (const auto& [position, xpub] : derived) {
            if (keep(index, position)) copy.CacheDerivedXpub(index, position, xpub);
        }
    }
    return copy;
}

/** The scripts of indexes [0, count) of a record, from its cache. */
std::set<CScript> ScriptsOf(const WalletDescriptor& record, int32_t count)
{
    std::set<CScript> scripts;
    for (int32_t i = 0; i < count; ++i) {
        std::vector<CScript> at;
        FlatSigningProvider out;
        EXPECT_TRUE(record.descriptor->ExpandFromCache(uint32_t(i), record.cache, at, out)) << i;
        scripts.insert(at.begin(), at.end());
    }
    return scripts;
}

std::set<CScript> AsSet(const std::vector<CScript>& scripts) { return {scripts.begin(), scripts.end()}; }

} // namespace

// A record's range loads from its cache: stored keys are read, the others
// of an unhardened range derived from the cached parent, while the keys
// the process holds stay within the bound (the managers of this test hold
// some already: the bound leaves room for ceiling more). A record asking
// more keys than that, stored or derived, is refused before anything is
// expanded (a whole cache under an end of up to 2^31-1, the parent key
// only, one far entry past a gap); a hardened range stops at the first
// position whose key is not stored.
TEST_F(DescriptorTest, ALoadDerivesFromTheParentUpToItsCeiling)
{
    constexpr int32_t ceiling = 100;
    auto spkm = Setup(OutputType::BECH32, false);
    const WalletDescriptor record = spkm->GetWalletDescriptor();
    ASSERT_EQ(record.range_end, 20);
    const DescriptorCache parent_only = CacheCopy(record.cache, [](uint32_t, uint32_t) { return false; });
    DescriptorCache far_entry = record.cache;
    CExtendedPubKey some_key;
    ASSERT_TRUE(record.cache.GetCachedDerivedXpub(0, 5, some_key));
    far_entry.CacheDerivedXpub(0, 9'999'999, some_key);
    const DescriptorCache gap = CacheCopy(record.cache, [](uint32_t, uint32_t position) { return position != 7; });

    FlatSigningProvider keys;
    std::string error;
    std::shared_ptr<Descriptor> hardened = ParseDescriptor("wpkh(" + EncodeExtKey(m_master) + "/1/*')", keys, error);
    ASSERT_TRUE(hardened) << error;
    DescriptorScriptPubKeyMan hardened_spkm(*m_storage, WalletDescriptor(hardened, 0, 0, 1, 0));
    for (const auto& [id, key] : keys.keys) hardened_spkm.AddDescriptorKey(key, key.GetPubKey());
    ASSERT_TRUE(hardened_spkm.TopUp());
    const WalletDescriptor hardened_record = hardened_spkm.GetWalletDescriptor();
    const DescriptorCache hardened_gap = CacheCopy(hardened_record.cache, [](uint32_t, uint32_t position) { return position != 7; });
    SetLoadedKeyCapForTesting(LoadedKeysHeld() + ceiling);

    constexpr int32_t WHOLE = -1;
    struct Case {
        const char* what;
        const WalletDescriptor* record;
        const DescriptorCache* cache;
        int32_t end;
        int32_t loaded; // indexes loaded before the refusal, or WHOLE
    };
    const Case cases[] = {
        {"whole cache", &record, &record.cache, 21, WHOLE},
        // Stored keys count as derived ones do.
        {"whole cache", &record, &record.cache, ceiling, WHOLE},
        {"whole cache", &record, &record.cache, ceiling + 1, 0},
        {"whole cache", &record, &record.cache, 10'000'000, 0},
        {"whole cache", &record, &record.cache, std::numeric_limits<int32_t>::max(), 0},
        {"parent key only", &record, &parent_only, 20, WHOLE},
        {"parent key only", &record, &parent_only, ceiling, WHOLE},
        {"parent key only", &record, &parent_only, ceiling + 1, 0},
        {"parent key only", &record, &parent_only, 10'000'000, 0},
        {"parent key only", &record, &parent_only, std::numeric_limits<int32_t>::max(), 0},
        {"whole cache and one far entry", &record, &far_entry, 10'000'000, 0},
        {"whole cache and one far entry", &record, &far_entry, 20, WHOLE},
        {"a gap at index 7", &record, &gap, 20, WHOLE},
        {"hardened, whole cache", &hardened_record, &hardened_record.cache, 20, WHOLE},
        {"hardened, whole cache", &hardened_record, &hardened_record.cache, std::numeric_limits<int32_t>::max(), 20},
        {"hardened, a gap at index 7", &hardened_record, &hardened_gap, 20, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", end " + std::to_string(c.end));
        DescriptorScriptPubKeyMan loaded(*m_storage, WalletDescriptor(c.record->descriptor, c.record->creation_time, 0, c.end, 3));
        WalletDescriptor expanded(c.record->descriptor, 0, 0, c.end, 0);
        expanded.cache = *c.cache;
        if (c.loaded == WHOLE) {
            EXPECT_NO_THROW(loaded.SetCache(*c.cache));
            EXPECT_TRUE(AsSet(loaded.AllScripts()) == ScriptsOf(expanded, c.end)) << loaded.AllScripts().size() << " scripts loaded";
            continue;
        }
        try {
            loaded.SetCache(*c.cache);
            ADD_FAILURE() << "the whole range loaded";
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            if (c.loaded == 0) {
                EXPECT_TRUE(dynamic_cast<const LoadBoundError*>(&e)) << what;
                EXPECT_EQ(what.rfind("Error: Unable to expand wallet descriptor from cache: the load would hold " + std::to_string(c.end) + " more keys ", 0), 0u) << what;
            } else {
                EXPECT_EQ(what, "Error: Unable to expand wallet descriptor from cache");
            }
        }
        EXPECT_TRUE(AsSet(loaded.AllScripts()) == ScriptsOf(expanded, c.loaded)) << loaded.AllScripts().size() << " scripts loaded";
    }
    SetLoadedKeyCapForTesting(0);
}

// The keys a manager holds count while it holds them: a top-up counts its
// keys and is never refused by the count bound, only where the memory
// cannot hold them (before it derives any); a
// re-import over a wider range gives the old maps' keys back before the
// new range counts; the manager's end gives back the rest.
TEST_F(DescriptorTest, TheKeysAManagerHoldsCountUntilItsMapsGo)
{
    const uint64_t before = LoadedKeysHeld();
    auto spkm = Setup(OutputType::BECH32, false);
    const int32_t first_end = spkm->GetWalletDescriptor().range_end;
    ASSERT_GT(first_end, 0);
    EXPECT_EQ(LoadedKeysHeld(), before + uint64_t(first_end));

    // No memory for them: refused before any is derived, and nothing counts.
    SetLoadMemoryForTesting(0);
    {
        LogCapture log;
        EXPECT_FALSE(spkm->TopUp(unsigned(first_end) + 50));
        EXPECT_TRUE(log.Has("Error: Unable to top up the keypool: its 50 more keys would make the wallet hold " +
                            std::to_string(first_end + 50) + ", needing about "))
            << log.Tail(3);
    }
    EXPECT_EQ(spkm->GetWalletDescriptor().range_end, first_end);
    EXPECT_EQ(spkm->AllScripts().size(), size_t(first_end));
    EXPECT_EQ(LoadedKeysHeld(), before + uint64_t(first_end));
    // The count passed, the memory there: never refused by the count.
    SetLoadedKeyCapForTesting(LoadedKeysHeld());
    SetLoadMemoryForTesting(uint64_t{1} << 40);
    ASSERT_TRUE(spkm->TopUp(unsigned(first_end) + 50));
    const int32_t topped_end = spkm->GetWalletDescriptor().range_end;
    EXPECT_EQ(topped_end, first_end + 50);
    EXPECT_EQ(LoadedKeysHeld(), before + uint64_t(topped_end));
    SetLoadedKeyCapForTesting(0);
    SetLoadMemoryForTesting(std::nullopt);

    WalletDescriptor wider = spkm->GetWalletDescriptor();
    wider.range_end = topped_end + 30;
    spkm->UpdateWalletDescriptor(wider);
    EXPECT_EQ(LoadedKeysHeld(), before);
    ASSERT_TRUE(spkm->TopUp());
    const int32_t wider_end = spkm->GetWalletDescriptor().range_end;
    EXPECT_EQ(wider_end, topped_end + 30);
    EXPECT_EQ(spkm->AllScripts().size(), size_t(wider_end));
    EXPECT_EQ(LoadedKeysHeld(), before + uint64_t(wider_end));

    spkm.reset();
    EXPECT_EQ(LoadedKeysHeld(), before);
}

// Every kind of descriptor a wallet holds loads from the cache its top-ups
// wrote: single keys of each output type, combo, multisig of several ranged
// keys, hardened ranges, fixed and unranged keys beside ranged ones,
// taproot with script leaves, keys of public extended keys only, unranged
// descriptors, and an imported range that starts past 0.
TEST_F(DescriptorTest, EveryKindOfDescriptorLoadsFromTheCacheItsTopUpsWrote)
{
    const std::string m = EncodeExtKey(m_master);
    const std::string M = EncodeExtPubKey(m_master.Neuter());
    const CPubKey fixed_key = Child({1, 2, 3}).key.GetPubKey();
    const std::string fixed = ToHexString(std::span<const unsigned char>(fixed_key.begin(), fixed_key.size()));
    struct Case {
        std::string text;
        int32_t start;
    };
    const Case cases[] = {
        {"pkh(" + m + "/44'/1'/0'/0/*)", 0},
        {"sh(wpkh(" + m + "/49'/1'/0'/0/*))", 0},
        {"wpkh(" + m + "/84'/1'/0'/0/*)", 0},
        {"tr(" + m + "/86'/1'/0'/0/*)", 0},
        {"combo(" + m + "/0/*)", 0},
        {"wsh(multi(2," + m + "/1/*," + m + "/2'/3/*))", 0},
        {"wsh(sortedmulti(1," + m + "/4/*'," + fixed + "))", 0},
        {"sh(wsh(multi(1," + m + "/5/*," + m + "/6/7)))", 0},
        {"tr(" + m + "/8/*,{pk(" + m + "/9'/*'),pk(" + m + "/10/0)})", 0},
        {"wpkh([deadbeef/1h]" + M + "/11/*)", 0},
        {"sh(multi(1," + M + "/12/*," + M + "/13/*))", 0},
        {"wpkh(" + m + "/14/3)", 0},
        {"wpkh(" + fixed + ")", 0},
        {"wpkh(" + m + "/15/*)", 5},
        {"tr(" + m + "/16/*')", 3},
    };
    for (const Case& c : cases) {
        NewWallet();
        FlatSigningProvider keys;
        std::string error;
        std::shared_ptr<Descriptor> desc = ParseDescriptor(c.text, keys, error);
        ASSERT_TRUE(desc) << error;
        // The public form: the texts hold private keys.
        SCOPED_TRACE(desc->ToString());
        const int32_t start = desc->IsRange() ? c.start : 0;
        DescriptorScriptPubKeyMan spkm(*m_storage, WalletDescriptor(desc, 0, start, desc->IsRange() ? start + 1 : 1, start));
        for (const auto& [id, key] : keys.keys) spkm.AddDescriptorKey(key, key.GetPubKey());
        ASSERT_TRUE(spkm.TopUp());
        // A second top-up, from the cache the first wrote.
        if (desc->IsRange()) {
            ASSERT_TRUE(spkm.TopUp(40));
        }
        const WalletDescriptor record = spkm.GetWalletDescriptor();
        DescriptorScriptPubKeyMan loaded(*m_storage, WalletDescriptor(record.descriptor, record.creation_time, record.range_start,
                                                                      record.range_end, record.next_index));
        EXPECT_NO_THROW(loaded.SetCache(record.cache));
        std::set<CScript> expected;
        for (int32_t i = record.range_start; i < record.range_end; ++i) {
            std::vector<CScript> at;
            FlatSigningProvider out;
            ASSERT_TRUE(record.descriptor->ExpandFromCache(uint32_t(i), record.cache, at, out)) << i;
            expected.insert(at.begin(), at.end());
        }
        EXPECT_FALSE(expected.empty());
        EXPECT_TRUE(AsSet(loaded.AllScripts()) == expected) << loaded.AllScripts().size() << " of " << expected.size() << " scripts loaded";
    }
}

namespace {

/** What a loaded manager answers about index i's scripts and keys: the
 *  public provider (its keys, origins and scripts), solvability and both
 *  signed input sizes of each script, and the private key of each key. */
std::string AnswersAt(const DescriptorScriptPubKeyMan& spkm, const WalletDescriptor& record, int32_t i)
{
    std::vector<CScript> scripts;
    FlatSigningProvider fresh;
    EXPECT_TRUE(record.descriptor->ExpandFromCache(uint32_t(i), record.cache, scripts, fresh)) << i;
    std::string out;
    for (const CScript& script : scripts) {
        out += ToHexString(std::span<const unsigned char>(script.data(), script.size())) + ":";
        const std::unique_ptr<FlatSigningProvider> provider = spkm.ProviderForScript(script, false);
        if (!provider) {
            out += "none;";
            continue;
        }
        EXPECT_EQ(provider->pubkeys, fresh.pubkeys) << i;
        EXPECT_EQ(provider->origins, fresh.origins) << i;
        EXPECT_EQ(provider->scripts, fresh.scripts) << i;
        const CTxOut spent(CBlindableAsset(CAsset()), CBlindableValue(1000), script);
        out += std::to_string(spkm.SignedInputSize(spent, false)) + "," + std::to_string(spkm.SignedInputSize(spent, true)) + "," +
               std::to_string(spkm.CanSolve(script)) + "," + std::to_string(int(spkm.IsMine(script))) + ";";
    }
    for (const auto& [id, pubkey] : fresh.pubkeys) {
        CKey key;
        const CPubKey got = spkm.GetPrivKey(pubkey, key) ? key.GetPubKey() : CPubKey();
        out += got.IsValid() ? ToHexString(std::span<const unsigned char>(got.data(), got.size())) + ";" : "nokey;";
    }
    return out;
}

} // namespace

// A load keeps the expansions of the indexes the wallet's transactions may
// pay as it makes them. Every answer about every index is the one a load
// that keeps none gives (and a fresh expansion's), whichever indexes are
// paid, for every kind of descriptor: none, every third one beside scripts
// of no index, all.
TEST_F(DescriptorTest, KeptExpansionsOfPaidIndexesAnswerAsALoadWithoutThem)
{
    const std::string m = EncodeExtKey(m_master);
    const std::vector<std::string> texts = {
        "pkh(" + m + "/44'/1'/0'/0/*)",
        "sh(wpkh(" + m + "/49'/1'/0'/0/*))",
        "wpkh(" + m + "/84'/1'/0'/0/*)",
        "tr(" + m + "/86'/1'/0'/0/*)",
        "combo(" + m + "/0/*)",
        "wsh(multi(2," + m + "/1/*," + m + "/2'/3/*))",
        "tr(" + m + "/8/*,{pk(" + m + "/9'/*'),pk(" + m + "/10/0)})",
        "wpkh(" + m + "/14/3)",
    };
    for (const std::string& text : texts) {
        NewWallet();
        FlatSigningProvider keys;
        std::string error;
        std::shared_ptr<Descriptor> desc = ParseDescriptor(text, keys, error);
        ASSERT_TRUE(desc) << error;
        SCOPED_TRACE(desc->ToString());
        DescriptorScriptPubKeyMan spkm(*m_storage, WalletDescriptor(desc, 0, 0, 1, 0));
        for (const auto& [id, key] : keys.keys) spkm.AddDescriptorKey(key, key.GetPubKey());
        ASSERT_TRUE(spkm.TopUp(desc->IsRange() ? 30 : 1));
        const WalletDescriptor record = spkm.GetWalletDescriptor();

        PaidScripts some;
        some.Add(CScript() << OP_TRUE);
        some.Add(CScript());
        PaidScripts all;
        for (int32_t i = record.range_start; i < record.range_end; ++i) {
            std::vector<CScript> scripts;
            FlatSigningProvider out;
            ASSERT_TRUE(record.descriptor->ExpandFromCache(uint32_t(i), record.cache, scripts, out));
            for (const CScript& script : scripts) {
                all.Add(script);
                if (i % 3 == 1) some.Add(script);
            }
        }
        some.Seal();
        all.Seal();
        const PaidScripts none;
        std::vector<std::string> expected;
        for (const PaidScripts* paid : std::vector<const PaidScripts*>{&none, &some, &all}) {
            DescriptorScriptPubKeyMan loaded(*m_storage, WalletDescriptor(record.descriptor, record.creation_time, record.range_start,
                                                                          record.range_end, record.next_index));
            for (const auto& [id, key] : keys.keys) ASSERT_TRUE(loaded.AddKey(key.GetPubKey().GetID(), key));
            ASSERT_NO_THROW(loaded.SetCache(record.cache, /*reservation=*/nullptr, paid));
            EXPECT_TRUE(AsSet(loaded.AllScripts()) == AsSet(spkm.AllScripts()));
            for (int32_t i = record.range_start; i < record.range_end; ++i) {
                const std::string answers = AnswersAt(loaded, record, i);
                if (paid == &none) {
                    expected.push_back(answers);
                    EXPECT_EQ(answers, AnswersAt(spkm, record, i)) << i;
                } else {
                    EXPECT_EQ(answers, expected[size_t(i - record.range_start)]) << i;
                }
            }
        }
    }
}

// A record whose cache gives index 7 the key of index 3 stops its load at
// index 7's repeated script. The indexes before it stay loaded with their
// keys; no key of index 7 or past it stays in the key map, whether the
// indexes past it paid or not.
TEST_F(DescriptorTest, ARepeatedScriptLeavesNoKeyOfTheIndexesPastIt)
{
    auto spkm = Setup(OutputType::BECH32, false);
    const WalletDescriptor record = spkm->GetWalletDescriptor();
    ASSERT_EQ(record.range_end, 20);
    DescriptorCache repeated = record.cache;
    CExtendedPubKey third;
    ASSERT_TRUE(record.cache.GetCachedDerivedXpub(0, 3, third));
    repeated.CacheDerivedXpub(0, 7, third);
    std::vector<CPubKey> pubkeys;
    PaidScripts paid;
    for (int32_t i = 0; i < 20; ++i) {
        std::vector<CScript> scripts;
        FlatSigningProvider out;
        ASSERT_TRUE(record.descriptor->ExpandFromCache(uint32_t(i), record.cache, scripts, out));
        ASSERT_EQ(out.pubkeys.size(), 1u);
        pubkeys.push_back(out.pubkeys.begin()->second);
        for (const CScript& script : scripts) paid.Add(script);
    }
    paid.Seal();
    const PaidScripts none;
    for (const PaidScripts* given : std::vector<const PaidScripts*>{&none, &paid}) {
        DescriptorScriptPubKeyMan loaded(*m_storage, WalletDescriptor(record.descriptor, record.creation_time, 0, 20, 0));
        ASSERT_TRUE(loaded.AddKey(m_master.key.GetPubKey().GetID(), m_master.key));
        try {
            loaded.SetCache(repeated, /*reservation=*/nullptr, given);
            ADD_FAILURE() << "the repeated script loaded";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Error: Already loaded script at index 7 as being at index 3");
        }
        WalletDescriptor before(record.descriptor, 0, 0, 7, 0);
        before.cache = record.cache;
        EXPECT_TRUE(AsSet(loaded.AllScripts()) == ScriptsOf(before, 7));
        for (int32_t i = 0; i < 20; ++i) {
            CKey key;
            const bool found = loaded.GetPrivKey(pubkeys[size_t(i)], key);
            EXPECT_EQ(found, i < 7) << i;
            if (found) {
                EXPECT_EQ(key.GetPubKey(), pubkeys[size_t(i)]) << i;
            }
        }
    }
}

// The fill signs only what it is asked to: an input of the manager's own
// coin that asks for another hash type than the signer's is refused before
// it is signed, and without signing the key the manager reaches through a
// key's own entry (a 2-of-2 it co-signs, not one of its scripts) stays hidden.
TEST_F(DescriptorTest, PsbtFillKeepsTheAskedHashTypeAndSignsOnlyWhenAsked)
{
    auto spkm = Setup(OutputType::BECH32, false);
    CTxDestination dest;
    bilingual_str error;
    ASSERT_TRUE(spkm->GetNewDestination(OutputType::BECH32, dest, error)) << error.untranslated;
    const CScript own = GetScriptForDestination(dest);
    const std::unique_ptr<SigningProvider> solving = spkm->GetSolvingProvider(own);
    ASSERT_TRUE(solving);
    const CKeyHash id = KeyIdForDestination(*solving, dest);
    CPubKey mine;
    ASSERT_TRUE(solving->GetPubKey(id, mine));
    KeyOrigin origin;
    ASSERT_TRUE(solving->GetKeyOrigin(id, origin));
    const CAsset asset = Params().GetConsensus().pegged_asset;

    const auto spend_of = [&](const CScript& spent_script) {
        CMutableTransaction spend;
        spend.vin.emplace_back(COutPoint(uint256::ONE, 0));
        spend.vout.emplace_back(CBlindableAsset(asset), CBlindableValue(40'000), own);
        PartiallySignedTx psbt(spend, 0);
        psbt.inputs[0].witness_utxo = CTxOut(CBlindableAsset(asset), CBlindableValue(50'000), spent_script);
        return psbt;
    };

    PartiallySignedTx own_coin = spend_of(own);
    own_coin.inputs[0].sighash_type = SIGHASH_NONE;
    EXPECT_EQ(spkm->FillPSBT(own_coin, PrecomputePsbtSighashData(own_coin), SIGHASH_ALL, true), TransactionError::SIGHASH_DIFFERS);
    EXPECT_TRUE(own_coin.inputs[0].partial_sigs.empty());
    EXPECT_FALSE(own_coin.inputs[0].IsFinal());
    EXPECT_EQ(spkm->FillPSBT(own_coin, PrecomputePsbtSighashData(own_coin), SIGHASH_NONE, true), TransactionError::OK);
    EXPECT_TRUE(own_coin.inputs[0].IsFinal()) << "asked with its own hash type, the input is signed";

    CKey other;
    other.MakeNewKey(true);
    const CScript multi = GetScriptForMultisig(2, {mine, other.GetPubKey()});
    PartiallySignedTx shared = spend_of(GetScriptForDestination(WitnessV0ScriptHash(multi)));
    shared.inputs[0].witness_script = multi;
    shared.inputs[0].hd_keypaths.emplace(mine, origin);
    EXPECT_EQ(spkm->FillPSBT(shared, PrecomputePsbtSighashData(shared), SIGHASH_ALL, false), TransactionError::OK);
    EXPECT_TRUE(shared.inputs[0].partial_sigs.empty());
    EXPECT_EQ(spkm->FillPSBT(shared, PrecomputePsbtSighashData(shared), SIGHASH_ALL, true), TransactionError::OK);
    EXPECT_EQ(shared.inputs[0].partial_sigs.count(mine.GetID()), 1u);
    EXPECT_FALSE(shared.inputs[0].IsFinal());
}

namespace {

/** The SHA-256 of every record of db, each key and value with its length,
 *  in the store's order. */
std::string RecordsDigest(WalletDatabase& db)
{
    CSHA256 hasher;
    const auto write = [&](const wallet_test::Bytes& bytes) {
        const uint64_t size = bytes.size();
        unsigned char prefix[8];
        for (int b = 0; b < 8; ++b) prefix[b] = (unsigned char)(size >> (8 * b));
        hasher.Write(prefix, sizeof(prefix)).Write(bytes.data(), bytes.size());
    };
    for (const auto& [k, v] : wallet_test::ReadAllRecords(db)) {
        write(k);
        write(v);
    }
    unsigned char digest[CSHA256::OUTPUT_SIZE];
    hasher.Finalize(digest);
    return ToHexString(std::span<const uint8_t>(digest, sizeof(digest)));
}

/** Whether spkm signs a spend of a coin paying script, checked by the
 *  script engine. */
bool SignsFor(const DescriptorScriptPubKeyMan& spkm, const CScript& script)
{
    CMutableTransaction tx = SpendingTransaction(1);
    const std::vector<CTxOut> spent{Output(script, ExplicitValue(50'000))};
    std::map<int, bilingual_str> errors;
    const uint256 genesis = Params().GetConsensus().hashGenesisBlock;
    if (!spkm.SignTransaction(tx, CoinsFor(tx, spent), SIGHASH_ALL, errors) || !errors.empty()) return false;
    return VerifyInput(tx, 0, spent, nullptr, genesis);
}

} // namespace

// A refill stores what a top-up always stored, whatever of its positions it
// keeps in memory: the records of each output type's receive and change
// descriptor, set up from one master key at one time and topped up to these
// sizes (past the positions the next addresses use, or not), have these
// digests. Read back from the store, each manager holds every script of its
// range, owns its last position and signs for it as the refilled one does,
// and hands out the same next address.
TEST_F(DescriptorTest, ARefillStoresWhatItAlwaysStoredAndReadsBackWhole)
{
    SetMockTime(1'700'000'000);
    struct Case {
        OutputType type;
        bool internal;
        int handed;        // addresses handed out before the refill
        unsigned int size; // the refill's size
        const char* digest;
    };
    const Case cases[] = {
        {OutputType::LEGACY, false, 0, 20,
         "33aae03aad812d24db949a22da4c05b12bdfeb3144187be9f6f7b43861bf9eff"},
        {OutputType::LEGACY, false, 0, 1300,
         "7309d62a96118e71fd5329e7f2ce514efaf3f6bb05c60892b00d5980b20639e5"},
        {OutputType::LEGACY, true, 3, 2400,
         "b0e59868f86bd241edc65ca8127858deb01de0cf4e63d279fdd76a8c57a400df"},
        {OutputType::P2SH_SEGWIT, false, 0, 1300,
         "40528ba4e51a9ce2d1fd0b0e884a2cf639d65526c3f7c396fae77a603c6e5df2"},
        {OutputType::P2SH_SEGWIT, true, 3, 2400,
         "fa3d85ce1cd7871211e934cbc3febed2fa3033ae9aade6a1178948a351c9413c"},
        {OutputType::BECH32, false, 0, 20,
         "44fdddc6a530d3b43dc8526d53654f371728a1d82b08e2cff9091aa487443cf3"},
        {OutputType::BECH32, false, 3, 2400,
         "831b4d9e6b91522504bdcdac7ec0fae3cba937329c022b5ede0205e7f1aa76d7"},
        {OutputType::BECH32, true, 0, 1300,
         "80b6ad32a39c5e2199e93acab05bf57cfa570e7d582074b93a643794c7895a5c"},
        {OutputType::BECH32M, false, 0, 1300,
         "d6c08cb9f8843f1b95e3d0c09d222b2dfe24427541ba132d32d02e7c84facaa8"},
        {OutputType::BECH32M, true, 3, 2400,
         "5bf32fe7e3b52654143249c5400ef2e23d0caa77febb03c3a392a05e9dc3df43"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FormatOutputType(c.type) + (c.internal ? " change" : " receive") + ", " + std::to_string(c.handed) + " handed out, refill of " +
                     std::to_string(c.size));
        NewWallet();
        auto spkm = Setup(c.type, c.internal);
        CTxDestination dest;
        bilingual_str error;
        for (int i = 0; i < c.handed; ++i) ASSERT_TRUE(spkm->GetNewDestination(c.type, dest, error)) << error.untranslated;
        ASSERT_TRUE(spkm->TopUp(c.size));
        const WalletDescriptor record = spkm->GetWalletDescriptor();
        ASSERT_EQ(record.range_end, std::max(c.handed + int(c.size), 20 + c.handed));
        EXPECT_EQ(RecordsDigest(Db()), c.digest);

        auto reloaded = wallet_test::ReloadDescriptors(Db(), *m_storage);
        ASSERT_EQ(reloaded.size(), 1u);
        DescriptorScriptPubKeyMan& back = *reloaded[0];
        const std::set<CScript> all = ScriptsOf(record, record.range_end);
        EXPECT_TRUE(AsSet(spkm->AllScripts()) == all);
        EXPECT_TRUE(AsSet(back.AllScripts()) == all);
        std::vector<CScript> last;
        FlatSigningProvider out;
        ASSERT_TRUE(record.descriptor->ExpandFromCache(uint32_t(record.range_end - 1), record.cache, last, out));
        for (const DescriptorScriptPubKeyMan* manager : {spkm.get(), &back}) {
            EXPECT_EQ(manager->IsMine(last[0]), ISMINE_SPENDABLE);
            EXPECT_TRUE(SignsFor(*manager, last[0]));
        }
        CTxDestination next_back;
        ASSERT_TRUE(spkm->GetNewDestination(c.type, dest, error)) << error.untranslated;
        ASSERT_TRUE(back.GetNewDestination(c.type, next_back, error)) << error.untranslated;
        EXPECT_EQ(EncodeDestination(dest), EncodeDestination(next_back));
    }
    SetMockTime(0);
}
