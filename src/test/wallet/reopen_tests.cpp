// Both kinds of manager on both file stores, end to end: 2,000 addresses,
// encryption in one transaction, lock and unlock, signing; the store
// closed and its records read back through the managers' load calls:
// every address is known and the next one is new.
#include <test/wallet/reload.h>
#include <test/wallet/test_storage.h>

#include <common/args.h>

#include <gtest/gtest.h>

#include <set>

using namespace wallet;

namespace {

// Runs each wallet test against a real file store in two phases. In the first, managers built over
// a storage hand out addresses, encrypt their keys through one batch and sign; then the scope ends
// and destroys them. In the second, the same name is opened again, fresh managers are filled from
// the records, and the results are compared with the scripts kept outside that scope. Managers
// hold on to the storage they were built with, so it must be declared before them and outlive
// them.
class ReopenTest : public ::testing::TestWithParam<DatabaseFormat>
{
protected:
    wallet_test::TempDir m_dir{"korvane_reopen"};
    const KeyingMaterial m_master{KeyingMaterial(32, 0x61)};
    void SetUp() override { g_args.ForceSetArg("-keypool", "1000"); }

    // The path depends only on the name within this test's directory, so a second call with the
    // same name reaches the store the first one left. Flags are set before the caller can build a
    // manager on the storage.
    std::unique_ptr<wallet_test::TestWalletStorage> Open(const std::string& name, uint64_t flags)
    {
        auto storage = std::make_unique<wallet_test::TestWalletStorage>(wallet_test::OpenStore(m_dir.path() / name, GetParam()), name);
        storage->SetFlags(flags);
        return storage;
    }
};

// An empty string stands for both a destination that is not a PKHash and a refused signature, so
// callers must pass a key-hash address for an empty result to say anything about locking.
std::string Sign(const ScriptPubKeyMan& spkm, const CTxDestination& dest)
{
    std::string sig;
    const auto* pkh = std::get_if<PKHash>(&dest);
    if (!pkh || spkm.SignMessage("reopen", *pkh, sig) != SigningOutcome::SIGNING_OK) return {};
    return sig;
}

} // namespace

TEST_P(ReopenTest, LegacyWalletComesBackWhole)
{
    std::set<CScript> scripts;
    CTxDestination legacy_dest;
    {
        auto storage = Open("legacy", 0);
        LegacyScriptPubKeyMan spkm(*storage);
        ASSERT_TRUE(spkm.SetupGeneration(true));
        for (int i = 0; i < 2000; ++i) {
            CTxDestination dest;
            bilingual_str error;
            ASSERT_TRUE(spkm.GetNewDestination(i % 3 == 0 ? OutputType::LEGACY : OutputType::BECH32, dest, error)) << i;
            // Ends as the address made at i = 1998, the last multiple of three below 2,000.
            if (i % 3 == 0) legacy_dest = dest;
            scripts.insert(GetScriptForDestination(dest));
        }
        WalletBatch batch(storage->GetDatabase());
        ASSERT_TRUE(batch.TxnBegin());
        ASSERT_TRUE(spkm.Encrypt(m_master, &batch));
        ASSERT_TRUE(batch.TxnCommit());
        storage->SetMasterKey(m_master);
        storage->Lock();
        EXPECT_TRUE(Sign(spkm, legacy_dest).empty());
        // The key is passed in directly while the storage is still locked; signing works again
        // only after the next line gives it to the storage.
        ASSERT_TRUE(spkm.CheckDecryptionKey(m_master));
        storage->SetMasterKey(m_master);
        EXPECT_FALSE(Sign(spkm, legacy_dest).empty());
    }
    auto storage = Open("legacy", 0);
    storage->SetMasterKey(m_master);
    LegacyScriptPubKeyMan spkm(*storage);
    wallet_test::ReloadLegacy(storage->GetDatabase(), spkm);
    // Must come before the key check below: loading alone is not expected to mark the encrypted
    // keys as verified.
    EXPECT_FALSE(spkm.KeysVerified());
    ASSERT_TRUE(spkm.CheckDecryptionKey(m_master));
    for (const CScript& s : scripts) ASSERT_EQ(spkm.IsMine(s), ISMINE_SPENDABLE);
    EXPECT_FALSE(Sign(spkm, legacy_dest).empty());
    CTxDestination next;
    bilingual_str error;
    ASSERT_TRUE(spkm.GetNewDestination(OutputType::BECH32, next, error));
    EXPECT_EQ(scripts.count(GetScriptForDestination(next)), 0u);
}

TEST_P(ReopenTest, DescriptorWalletComesBackWhole)
{
    std::set<CScript> scripts;
    CExtendedKey master;
    const std::vector<std::byte> seed(32, std::byte{9});
    master.SetSeed(seed);
    CTxDestination pkh_dest;
    {
        auto storage = Open("desc", WALLET_FLAG_DESCRIPTORS);
        DescriptorScriptPubKeyMan legacy_type(*storage), bech32(*storage);
        ASSERT_TRUE(legacy_type.SetupDescriptorGeneration(master, OutputType::LEGACY, false));
        ASSERT_TRUE(bech32.SetupDescriptorGeneration(master, OutputType::BECH32, false));
        for (int i = 0; i < 2000; ++i) {
            CTxDestination dest;
            bilingual_str error;
            // Odd turns use the bech32 manager and even ones the legacy one, so each gives 1,000
            // addresses.
            DescriptorScriptPubKeyMan& spkm = i % 2 ? bech32 : legacy_type;
            ASSERT_TRUE(spkm.GetNewDestination(i % 2 ? OutputType::BECH32 : OutputType::LEGACY, dest, error)) << i;
            if (i % 2 == 0) pkh_dest = dest;
            scripts.insert(GetScriptForDestination(dest));
        }
        WalletBatch batch(storage->GetDatabase());
        ASSERT_TRUE(batch.TxnBegin());
        // Both managers write through the same open transaction, so the commit stores both
        // encryptions together.
        ASSERT_TRUE(legacy_type.Encrypt(m_master, &batch));
        ASSERT_TRUE(bech32.Encrypt(m_master, &batch));
        ASSERT_TRUE(batch.TxnCommit());
        storage->SetMasterKey(m_master);
        storage->Lock();
        EXPECT_TRUE(Sign(legacy_type, pkh_dest).empty());
        storage->SetMasterKey(m_master);
        EXPECT_FALSE(Sign(legacy_type, pkh_dest).empty());
    }
    auto storage = Open("desc", WALLET_FLAG_DESCRIPTORS);
    storage->SetMasterKey(m_master);
    auto spkms = wallet_test::ReloadDescriptors(storage->GetDatabase(), *storage);
    ASSERT_EQ(spkms.size(), 2u);
    for (auto& spkm : spkms) {
        ASSERT_TRUE(spkm->CheckDecryptionKey(m_master));
        EXPECT_EQ(spkm->PlainKeyCount(), 0u);
    }
    for (const CScript& s : scripts) {
        bool known = false;
        // Each script comes from just one of the two managers, so a match in either is enough.
        for (auto& spkm : spkms) known |= spkm->IsMine(s) == ISMINE_SPENDABLE;
        ASSERT_TRUE(known);
    }
    bool signed_once = false;
    for (auto& spkm : spkms) signed_once |= !Sign(*spkm, pkh_dest).empty();
    EXPECT_TRUE(signed_once);
    for (auto& spkm : spkms) {
        // The type is read from the loaded descriptor, so the test does not depend on the order in
        // which managers come back.
        const auto type = *spkm->GetWalletDescriptor().descriptor->GetOutputType();
        CTxDestination next;
        bilingual_str error;
        ASSERT_TRUE(spkm->GetNewDestination(type, next, error));
        EXPECT_EQ(scripts.count(GetScriptForDestination(next)), 0u);
    }
}

// Runs both tests once per format; the format's name becomes the suffix of the test name, which
// must be unique within the suite.
INSTANTIATE_TEST_SUITE_P(BothStores, ReopenTest, ::testing::Values(DatabaseFormat::SQLITE, DatabaseFormat::BERKELEY),
                         [](const auto& info) { return std::string(wallet_test::FormatName(info.param)); });
