// The descriptor record and the top-up after a load: a top-up that derives
// nothing leaves the record it was loaded from alone (no write, no commit),
// a record stored in another form is rewritten as before, and an index
// moved by a used address is saved by the top-up that follows it.
#include <test/util/wallet/failing_batch.h>
#include <test/wallet/load_fixture.h>
#include <test/wallet/test_storage.h>

#include <key.h>
#include <script/standard.h>
#include <wallet/descriptor_spkm.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>

using namespace wallet;
using namespace wallet_test;

namespace {

class TopUpRecordTest : public LoadTest
{
protected:
    const uint64_t m_flags{WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_LAST_HARDENED_XPUB_CACHED};
    uint256 m_id;

    /** A store at path with one bech32 receive descriptor that handed out
     *  one address (next index 1, the range one past the pool). */
    void MakeStore(const fs::path& path)
    {
        CExtendedKey master;
        master.SetSeed(std::vector<std::byte>(32, std::byte{0x27}));
        auto storage = std::make_unique<TestWalletStorage>(Open(path), "writer");
        storage->SetFlags(m_flags);
        DescriptorScriptPubKeyMan spkm(*storage);
        ASSERT_TRUE(spkm.SetupDescriptorGeneration(master, OutputType::BECH32, /*internal=*/false));
        CTxDestination dest;
        bilingual_str error;
        ASSERT_TRUE(spkm.GetNewDestination(OutputType::BECH32, dest, error));
        // The pool reaches past the address handed out, as after any use.
        ASSERT_TRUE(spkm.TopUp());
        m_id = spkm.GetID();
        WalletBatch batch(storage->GetDatabase());
        ASSERT_TRUE(batch.WriteWalletFlags(m_flags));
        ASSERT_TRUE(batch.WriteMinVersion(FEATURE_NEWEST));
    }

    /** The store at path loaded into a wallet whose writes and commits are
     *  counted (plan out). */
    std::unique_ptr<CWallet> LoadCounted(const fs::path& path, FailurePlan*& plan)
    {
        auto counted = std::make_unique<FailingDatabase>(Open(path));
        plan = &counted->plan;
        auto wallet = NewWallet(std::move(counted));
        WalletBatch batch(wallet->GetDatabase());
        EXPECT_EQ(batch.LoadWallet(wallet.get()), WalletLoadStatus::Loaded);
        return wallet;
    }

    DescriptorScriptPubKeyMan& Manager(CWallet& wallet)
    {
        auto* spkm = dynamic_cast<DescriptorScriptPubKeyMan*>(wallet.GetScriptPubKeyMan(m_id));
        EXPECT_TRUE(spkm);
        return *spkm;
    }

    std::optional<Bytes> DescriptorRecord(WalletDatabase& db) { return GetRecord(db, std::make_pair(DBKeys::WALLETDESCRIPTOR, m_id)); }
};

TEST_P(TopUpRecordTest, ATopUpWithNothingNewWritesNothing)
{
    const fs::path path = NewPath();
    MakeStore(path);
    const std::optional<Bytes> stored = DescriptorRecord(*Open(path));
    ASSERT_TRUE(stored);

    FailurePlan* plan = nullptr;
    auto wallet = LoadCounted(path, plan);
    const int writes = plan->writes;
    const int commits = plan->commits;
    DescriptorScriptPubKeyMan& spkm = Manager(*wallet);
    EXPECT_TRUE(spkm.TopUp());
    EXPECT_TRUE(spkm.TopUp());
    EXPECT_EQ(plan->writes, writes);
    EXPECT_EQ(plan->commits, commits);
    EXPECT_EQ(DescriptorRecord(wallet->GetDatabase()), stored);

    // A larger pool derives new indexes: those and the record are written.
    g_args.ForceSetArg("-keypool", "5");
    EXPECT_TRUE(spkm.TopUp());
    EXPECT_GT(plan->writes, writes);
    EXPECT_EQ(spkm.GetWalletDescriptor().range_end, 6);
    const int after_growth = plan->writes;
    EXPECT_TRUE(spkm.TopUp());
    EXPECT_EQ(plan->writes, after_growth);
}

TEST_P(TopUpRecordTest, ARecordInAnotherFormIsRewrittenByTheTopUp)
{
    const fs::path path = NewPath();
    MakeStore(path);
    Bytes canonical;
    {
        auto db = Open(path);
        canonical = *DescriptorRecord(*db);
        // A trailing byte the reader leaves unread.
        Bytes longer = canonical;
        longer.push_back(0x00);
        PutRawRecord(*db, Serialized(std::make_pair(DBKeys::WALLETDESCRIPTOR, m_id)), longer);
    }
    FailurePlan* plan = nullptr;
    auto wallet = LoadCounted(path, plan);
    const int writes = plan->writes;
    EXPECT_TRUE(Manager(*wallet).TopUp());
    EXPECT_EQ(plan->writes, writes + 1);
    EXPECT_EQ(DescriptorRecord(wallet->GetDatabase()), canonical);
}

TEST_P(TopUpRecordTest, AnIndexMovedByAUsedAddressIsSavedAcrossAReopen)
{
    // A pool made larger than the one in force now: the top-up after the
    // move derives nothing, and only the moved index makes it write.
    g_args.ForceSetArg("-keypool", "10");
    const fs::path path = NewPath();
    MakeStore(path);
    g_args.ForceSetArg("-keypool", "3");
    {
        FailurePlan* plan = nullptr;
        auto wallet = LoadCounted(path, plan);
        DescriptorScriptPubKeyMan& spkm = Manager(*wallet);
        ASSERT_EQ(spkm.GetWalletDescriptor().next_index, 1);
        // A payment to index 2 marks 1 and 2 used.
        const WalletDescriptor desc = spkm.GetWalletDescriptor();
        FlatSigningProvider out;
        std::vector<CScript> scripts;
        ASSERT_TRUE(desc.descriptor->ExpandFromCache(2, desc.cache, scripts, out));
        const int writes = plan->writes;
        EXPECT_EQ(spkm.MarkUnusedAddresses(scripts[0]).size(), 2u);
        EXPECT_GT(plan->writes, writes);
        EXPECT_EQ(spkm.GetWalletDescriptor().next_index, 3);
        EXPECT_EQ(spkm.GetWalletDescriptor().range_end, 11);
    }
    FailurePlan* plan = nullptr;
    auto wallet = LoadCounted(path, plan);
    DescriptorScriptPubKeyMan& spkm = Manager(*wallet);
    EXPECT_EQ(spkm.GetWalletDescriptor().next_index, 3);
    EXPECT_EQ(spkm.GetWalletDescriptor().range_end, 11);
    // Saved whole: the top-up after this load has nothing to write.
    const int writes = plan->writes;
    EXPECT_TRUE(spkm.TopUp());
    EXPECT_EQ(plan->writes, writes);
}

INSTANTIATE_TEST_SUITE_P(Stores, TopUpRecordTest, ::testing::Values(DatabaseFormat::SQLITE), FormatParamName);

} // namespace
