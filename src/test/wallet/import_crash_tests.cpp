// A descriptor import killed between its writes: a forked child adds a
// ranged descriptor with its private key to a descriptor wallet and sends
// itself SIGKILL once the key is written, or once the look-ahead is topped
// up (before the descriptor record). Reloaded, the wallet loads cleanly and
// holds either none of the descriptor's records or all of them: never a key
// or cache entry naming a descriptor the file lacks.
#include <test/util/forked_child.h>
#include <test/util/wallet/wallet_fixture.h>
#include <test/wallet/load_fixture.h>
#include <test/wallet/reload.h>

#include <crypto/sha256.h>
#include <key_io.h>
#include <script/descriptor.h>
#include <wallet/descriptor_spkm.h>
#include <wallet/walletdb_load.h>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <string>

using namespace wallet;
using namespace wallet_test;

namespace {

constexpr const char* DESCRIPTOR_TYPES[] = {"walletdescriptor", "walletdescriptorkey", "walletdescriptorckey", "walletdescriptorcache",
                                            "walletdescriptorlhcache"};

/** How many records of each descriptor type name the descriptor id. */
std::map<std::string, size_t> RecordsOf(WalletDatabase& db, const uint256& id)
{
    std::map<std::string, size_t> counts;
    for (const auto& [type, kv] : RecordsByType(db)) {
        bool descriptor_type = false;
        for (const char* t : DESCRIPTOR_TYPES) descriptor_type |= type == t;
        if (!descriptor_type) continue;
        CDataStream ks = StreamOf(kv.first);
        uint256 record_id;
        ks >> record_id;
        if (record_id == id) ++counts[type];
    }
    return counts;
}

struct ImportKill {
    const char* name;
    const char* point; // null: the import completes
};

const ImportKill IMPORT_KILLS[] = {
    {"keys_written", WALLET_POINT_IMPORT_KEYS_WRITTEN},
    {"topped_up", WALLET_POINT_IMPORT_TOPPED_UP},
    {"completed", nullptr},
};

class ImportCrash : public ::testing::TestWithParam<ImportKill>
{
};

} // namespace

TEST_P(ImportCrash, AKilledImportLeavesAllOrNothingOfTheDescriptor)
{
    const ImportKill& c = GetParam();
    const fs::path dir = testutil::FreshChildDirectory("korvane_import_crash_");
    CExtendedKey master;
    {
        CKey seed;
        seed.MakeNewKey(true);
        master.SetSeed(std::vector<std::byte>(reinterpret_cast<const std::byte*>(seed.begin()), reinterpret_cast<const std::byte*>(seed.end())));
    }
    const std::string text = "wpkh(" + EncodeExtKey(master) + "/0/*)";
    FlatSigningProvider keys;
    std::string error;
    std::shared_ptr<Descriptor> parsed = ParseDescriptor(text, keys, error, false);
    ASSERT_TRUE(parsed) << error;
    const std::string public_text = parsed->ToString();
    uint256 id;
    CSHA256().Write(reinterpret_cast<const unsigned char*>(public_text.data()), public_text.size()).Finalize(id.begin());

    const testutil::ChildEnd end = testutil::RunForkedChild(300, [&] {
        g_args.ForceSetArg("-keypool", "20");
        auto wallet = MakeDescriptorWallet(nullptr, dir);
        if (!wallet) std::_Exit(3);
        WalletDescriptor desc(parsed, 1, 0, 20, 0);
        if (c.point) testutil::KillAtNthCrashPoint(c.point, 1);
        const bool added = wallet->AddDescriptorToWallet(desc, keys, "", false) != nullptr;
        if (!c.point && added) ::raise(SIGKILL);
        std::_Exit(added ? 0 : 3);
    });
    ASSERT_EQ(end.signal, SIGKILL) << "status " << end.status;

    auto wallet = NewWallet(OpenStore(dir / "w", DatabaseFormat::SQLITE), "w");
    {
        LogCapture log;
        WalletBatch batch(wallet->GetDatabase());
        EXPECT_EQ(batch.LoadWallet(wallet.get()), WalletLoadStatus::Loaded) << log.Tail(8);
    }
    const std::map<std::string, size_t> records = RecordsOf(wallet->GetDatabase(), id);
    auto* manager = dynamic_cast<DescriptorScriptPubKeyMan*>(wallet->GetScriptPubKeyMan(id));
    if (c.point) {
        EXPECT_TRUE(records.empty()) << "a record of the unfinished import survived: " << records.begin()->first;
        EXPECT_EQ(manager, nullptr);
    } else {
        EXPECT_EQ(records.count("walletdescriptor") ? records.at("walletdescriptor") : 0, 1u);
        EXPECT_EQ(records.count("walletdescriptorkey") ? records.at("walletdescriptorkey") : 0, 1u);
        EXPECT_GT(records.count("walletdescriptorcache") ? records.at("walletdescriptorcache") : 0, 0u);
        ASSERT_NE(manager, nullptr);
        std::lock_guard lock(manager->DescMutex());
        EXPECT_EQ(manager->MaxCachedIndex(), 19);
        EXPECT_TRUE(manager->HavePrivateKeys());
    }
    wallet.reset();
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Points, ImportCrash, ::testing::ValuesIn(IMPORT_KILLS), testutil::CaseName<ImportKill>);
