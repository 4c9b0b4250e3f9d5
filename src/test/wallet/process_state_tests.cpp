// The wallet's process-wide state and tables: the count of open SQLite
// stores (the library is configured by the first and shut down after the
// last), the registry of Berkeley DB environments by directory text (one
// environment per text while some store holds it, a new one after all let
// go), the record-type table the reader knows, and the flag-name table
// (matched byte for byte).
#include <test/util/wallet/wallet_test_util.h>

#include <wallet/bdb.h>
#include <wallet/records.h>
#include <wallet/sqlite.h>
#include <wallet/walletdb.h>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

using namespace wallet;
using namespace wallet_test;

namespace {

TEST(WalletProcessState, SQLiteStoresCountedAndTheLastClosesTheLibrary)
{
    ASSERT_EQ(SQLiteOpenCount(), 0) << "no store open between tests";
    // Configuring an uninitialised library succeeds; a running one refuses.
    // When another test initialised the library first, the stores leave it
    // running and only the count can be followed.
    const bool library_was_down = sqlite3_config(SQLITE_CONFIG_SERIALIZED) == SQLITE_OK;
    TempDir dir;
    auto first = OpenStore(dir.path() / "a", DatabaseFormat::SQLITE);
    ASSERT_TRUE(first);
    EXPECT_EQ(SQLiteOpenCount(), 1);
    auto second = OpenStore(dir.path() / "b", DatabaseFormat::SQLITE);
    ASSERT_TRUE(second);
    EXPECT_EQ(SQLiteOpenCount(), 2);
    first.reset();
    EXPECT_EQ(SQLiteOpenCount(), 1);
    if (library_was_down) {
        EXPECT_EQ(sqlite3_config(SQLITE_CONFIG_SERIALIZED), SQLITE_MISUSE) << "still running for the second";
    }
    second.reset();
    EXPECT_EQ(SQLiteOpenCount(), 0);
    if (library_was_down) {
        EXPECT_EQ(sqlite3_config(SQLITE_CONFIG_SERIALIZED), SQLITE_OK) << "shut down after the last";
    }
}

TEST(WalletProcessState, BerkeleyEnvironmentsByDirectoryText)
{
    TempDir dir;
    std::weak_ptr<BerkeleyEnvironment> gone;
    {
        std::lock_guard lock(g_bdb_mutex);
        std::shared_ptr<BerkeleyEnvironment> a = GetBerkeleyEnvironment(dir.path());
        std::shared_ptr<BerkeleyEnvironment> b = GetBerkeleyEnvironment(dir.path());
        EXPECT_EQ(a, b) << "one directory, one environment";
        // The registry compares texts: another spelling is another entry.
        std::shared_ptr<BerkeleyEnvironment> other = GetBerkeleyEnvironment(dir.path() / ".");
        EXPECT_NE(other, a);
        gone = a;
    }
    EXPECT_TRUE(gone.expired()) << "the registry holds no reference";
    std::lock_guard lock(g_bdb_mutex);
    std::shared_ptr<BerkeleyEnvironment> again = GetBerkeleyEnvironment(dir.path());
    ASSERT_TRUE(again);
    EXPECT_TRUE(gone.expired());
    std::weak_ptr<BerkeleyEnvironment> held = again;
    EXPECT_EQ(GetBerkeleyEnvironment(dir.path()), again) << "the new one is registered";
    again.reset();
    EXPECT_TRUE(held.expired());
}

TEST(WalletProcessState, RecordKeysInTheirOrder)
{
    const std::vector<std::string> expected{
        "acentry", "activeexternalspk", "activeinternalspk", "bestblock_nomerkle", "bestblock", "ckey", "cscript", "defaultkey",
        "destdata", "flags", "hdchain", "keymeta", "key", "lockedutxo", "mkey", "minversion", "name", "wkey", "orderposnext", "pool",
        "purpose", "settings", "tx", "version", "walletdescriptor", "walletdescriptorcache", "walletdescriptorlhcache",
        "walletdescriptorckey", "walletdescriptorkey", "watchmeta", "watchs"};
    EXPECT_EQ(WALLET_RECORD_KEYS, expected);
    const std::set<std::string> keys(WALLET_RECORD_KEYS.begin(), WALLET_RECORD_KEYS.end());
    for (const std::string* extra : {&DBKeys::ONLINEKEY, &DBKeys::OFFLINEXPUB, &DBKeys::OFFLINECOUNTER, &DBKeys::OFFLINEDESC,
                                     &DBKeys::BLINDINGDERIVATIONKEY, &DBKeys::SPECIFICBLINDINGKEY}) {
        EXPECT_EQ(keys.count(*extra), 0u) << *extra;
    }
}

TEST(WalletProcessState, FlagNamesInNameOrderMatchedExactly)
{
    std::vector<std::pair<std::string, uint64_t>> listed(WALLET_FLAG_NAMES.begin(), WALLET_FLAG_NAMES.end());
    const std::vector<std::pair<std::string, uint64_t>> expected{
        {"avoid_reuse", 1ULL << 0},          {"blank", 1ULL << 33},
        {"descriptor_wallet", 1ULL << 34},   {"disable_private_keys", 1ULL << 32},
        {"external_signer", 1ULL << 35},     {"key_origin_metadata", 1ULL << 1},
        {"last_hardened_xpub_cached", 1ULL << 2},
    };
    EXPECT_EQ(listed, expected);
    for (const char* near_miss : {"Avoid_reuse", "avoid_reuse ", "blank\n", ""}) {
        EXPECT_EQ(WALLET_FLAG_NAMES.count(near_miss), 0u) << near_miss;
    }
    ASSERT_EQ(WALLET_FLAG_CAVEAT_TEXTS.size(), 1u);
    EXPECT_EQ(WALLET_FLAG_CAVEAT_TEXTS.at(WALLET_FLAG_AVOID_REUSE),
              "You need to rescan the blockchain in order to correctly mark used destinations in the past. Until this is done, some "
              "destinations may be considered unused, even if the opposite is the case.");
}

} // namespace
