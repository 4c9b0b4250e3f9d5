// Wallet flags and versions: the order of memory and record changes when a
// write fails, refused flag words from a file, the explicit upgrade's rules,
// the one-time upgrades, order-position repair and reading a wallet back.
#include <test/wallet/book_fixture.h>

#include <test/primitives/robustness.h>
#include <test/util/log_capture.h>
#include <util/check.h>
#include <wallet/legacy_spkm.h>
#include <wallet/walletdb_load.h>

#include <gtest/gtest.h>

using namespace wallet;
using namespace wallet_test;

namespace {

// An empty result means that nothing was thrown, so a write that wrongly succeeds shows up as a
// text mismatch.
template <typename F>
std::string ErrorOf(F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

TEST(WalletFlagsTest, FailedWritesLeaveMemoryAsEachOperationOrdersIt)
{
    BookWallet w(/*failing=*/true);
    CWallet& wallet = *w.wallet;
    // The mutex is recursive, so the wallet's methods can take it again while the test holds it to
    // read the flags directly.
    std::lock_guard lock(wallet.m_wallet_mutex);

    wallet.SetWalletFlag(WALLET_FLAG_AVOID_REUSE);
    EXPECT_EQ(w.Value("flags"), Serialized(uint64_t{WALLET_FLAG_AVOID_REUSE}));

    // SetWalletFlag and UnsetWalletFlag change memory first: the change
    // stays when the write fails.
    w.Plan().fail_write_at = w.Plan().writes + 1;
    EXPECT_EQ(ErrorOf([&] { wallet.SetWalletFlag(WALLET_FLAG_KEY_ORIGIN_METADATA); }), "SetWalletFlag: writing wallet flags failed");
    EXPECT_TRUE(wallet.IsWalletFlagSet(WALLET_FLAG_KEY_ORIGIN_METADATA));
    EXPECT_EQ(w.Value("flags"), Serialized(uint64_t{WALLET_FLAG_AVOID_REUSE})) << "the record keeps the old word";

    // The plan counts writes from the start, so the count so far plus one picks the very next
    // write. Later writes succeed without a reset.
    w.Plan().fail_write_at = w.Plan().writes + 1;
    EXPECT_EQ(ErrorOf([&] { wallet.UnsetWalletFlag(WALLET_FLAG_AVOID_REUSE); }), "UnsetWalletFlagWithDB: writing wallet flags failed");
    // Memory and record now disagree: memory holds only the key-origin flag, while the record
    // still holds only the avoid-reuse flag.
    EXPECT_FALSE(wallet.IsWalletFlagSet(WALLET_FLAG_AVOID_REUSE));

    // AddWalletFlags writes first: a failed write changes nothing.
    const uint64_t before = wallet.m_wallet_flags;
    w.Plan().fail_write_at = w.Plan().writes + 1;
    EXPECT_EQ(ErrorOf([&] { wallet.AddWalletFlags(WALLET_FLAG_DESCRIPTORS); }), "AddWalletFlags: writing wallet flags failed");
    EXPECT_EQ(wallet.m_wallet_flags, before);

    // It replaces the whole word, and never writes a bit from 36 up.
    EXPECT_TRUE(wallet.AddWalletFlags(WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_BLANK_WALLET));
    // The key-origin flag, still set in memory until now, is gone, because the word is replaced
    // and not merged.
    EXPECT_EQ(wallet.m_wallet_flags, WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_BLANK_WALLET);
    EXPECT_EQ(w.Value("flags"), Serialized(uint64_t{WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_BLANK_WALLET}));
    EXPECT_THROW(wallet.AddWalletFlags(uint64_t{1} << 36), NonFatalCheckError);
    // The check on the high bits comes before the write, so the record is untouched.
    EXPECT_EQ(w.Value("flags"), Serialized(uint64_t{WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_BLANK_WALLET}));

    // The blank flag through a caller's batch.
    WalletBatch batch(wallet.GetDatabase());
    wallet.UnsetWalletFlagWithDB(batch, WALLET_FLAG_BLANK_WALLET);
    EXPECT_EQ(wallet.m_wallet_flags, WALLET_FLAG_DESCRIPTORS);
}

TEST(WalletFlagsTest, StoredWordsWithABitFrom36AreRefusedOthersKeptWhole)
{
    BookWallet w;
    CWallet& wallet = *w.wallet;
    // 36 is the lowest refused bit and 63 the highest of the word.
    for (const int bit : {36, 40, 63}) {
        // A known word is loaded first, so that a refused load which still changed memory would be
        // noticed.
        ASSERT_TRUE(wallet.LoadWalletFlags(WALLET_FLAG_DESCRIPTORS));
        EXPECT_FALSE(wallet.LoadWalletFlags(WALLET_FLAG_DESCRIPTORS | (uint64_t{1} << bit))) << bit;
        EXPECT_EQ(wallet.m_wallet_flags, WALLET_FLAG_DESCRIPTORS) << bit;
    }
    const uint64_t unknown_low = (uint64_t{1} << 20) | WALLET_FLAG_EXTERNAL_SIGNER;
    EXPECT_TRUE(wallet.LoadWalletFlags(unknown_low));
    // Bit 20 is accepted because only the position counts: below 36 a flag is kept even if this
    // code does not know it.
    EXPECT_EQ(wallet.m_wallet_flags, unknown_low) << "unknown low bits stay in the word";

    robustness::Rng rng(0x666c616773ULL);
    for (int i = 0; i < 2000; ++i) {
        // About half of the words are cut to their low 36 bits. A full random word has its upper
        // 28 bits all zero only once in 2^28 draws, so without the cut the accepting branch would
        // hardly ever run.
        const uint64_t word = rng.Below(2) ? rng.Next() : rng.Next() & ((uint64_t{1} << 36) - 1);
        const uint64_t prior = wallet.m_wallet_flags;
        const bool accepted = wallet.LoadWalletFlags(word);
        EXPECT_EQ(accepted, (word >> 36) == 0);
        EXPECT_EQ(wallet.m_wallet_flags, accepted ? word : prior);
    }
}

// One upgrade: the version before, the requested target, and the result, message, version and
// record expected afterwards. A target of 0 asks for the newest version.
struct UpgradeCase {
    int prev;
    int target;
    bool ok;
    std::string error;
    int version;
    int record; // stored "minversion" afterwards, 0 for none
};

TEST(WalletUpgradeTest, TargetsAreCheckedAndRaisedToTheNearestKnownVersion)
{
    // The target 139899 lies between known versions and counts as 130000. From 60000 that is a
    // real upgrade, so the version is stored; from 130000 nothing changes, so it succeeds without
    // a record. From 130000 the target 159900 is refused, while 169900 is allowed. A wallet at
    // 169901 is already past the 169900 that 0 stands for, which makes it a downgrade.
    const std::vector<UpgradeCase> cases{
        {169900, 0, true, "", 169900, 0},
        {169901, 0, false, "Cannot downgrade wallet from version 169901 to version 169900. Wallet version unchanged.", 169901, 0},
        {130000, 159900, false,
         "Cannot upgrade a non HD split wallet from version 130000 to version 159900 without upgrading to support pre-split keypool. "
         "Please use version 169900 or no version specified.",
         130000, 0},
        {130000, 169900, true, "", 169900, 169900},
        {60000, 139899, true, "", 130000, 130000},
        {130000, 139899, true, "", 130000, 0},
    };
    for (const UpgradeCase& c : cases) {
        BookWallet w(false, WALLET_FLAG_DESCRIPTORS);
        CWallet& wallet = *w.wallet;
        {
            // The version is set in memory only, so a "minversion" record found later can only
            // come from the upgrade itself. The lock ends with this block, before UpgradeWallet is
            // called.
            std::lock_guard lock(wallet.m_wallet_mutex);
            wallet.m_wallet_version = c.prev;
        }
        LogCapture log;
        bilingual_str error;
        EXPECT_EQ(wallet.UpgradeWallet(c.target, error), c.ok) << c.prev << " -> " << c.target;
        EXPECT_EQ(error.untranslated, c.error);
        EXPECT_EQ(error.translated, c.error);
        EXPECT_EQ(wallet.GetVersion(), c.version);
        // A missing record reads as empty bytes. The cast matters because the stored form is that
        // of a 32-bit integer.
        EXPECT_EQ(w.Value("minversion"), c.record ? Serialized(int32_t(c.record)) : Bytes()) << c.prev << " -> " << c.target;
        // The line is logged for refused targets too, and it names the requested target and not
        // the version reached: 139899 is logged although the wallet ends at 130000.
        EXPECT_TRUE(log.Has(c.target == 0 ? "[book] Performing wallet upgrade to 169900"
                                          : "[book] Allowing wallet upgrade up to " + std::to_string(c.target)));
    }
}

TEST(WalletUpgradeTest, ActiveManagersAreUpgradedWithTheWallet)
{
    BookWallet w;
    CWallet& wallet = *w.wallet;
    std::lock_guard lock(wallet.m_wallet_mutex);
    wallet.SetupLegacyScriptPubKeyMan();
    // Lowered after the manager is set up, so that there is an old version to upgrade from.
    wallet.m_wallet_version = FEATURE_COMPRESSED_KEYS;
    LegacyScriptPubKeyMan* legacy = wallet.GetLegacyScriptPubKeyMan();
    ASSERT_TRUE(legacy);
    // Without this precondition the final check could pass although the upgrade did nothing to the
    // manager.
    ASSERT_FALSE(legacy->IsHDEnabled());
    bilingual_str error;
    EXPECT_TRUE(wallet.UpgradeWallet(0, error)) << error.untranslated;
    EXPECT_EQ(wallet.GetVersion(), FEATURE_NEWEST);
    EXPECT_TRUE(legacy->IsHDEnabled()) << "the manager's own upgrade ran";
}

TEST(WalletUpgradeTest, OneTimeUpgradesSetTheirFlagOnlyWhereTheyApply)
{
    {
        BookWallet w(false, WALLET_FLAG_DESCRIPTORS);
        w.wallet->UpgradeKeyMetadata();
        EXPECT_FALSE(w.wallet->IsWalletFlagSet(WALLET_FLAG_KEY_ORIGIN_METADATA)) << "no legacy manager";
        w.wallet->UpgradeDescriptorCache();
        EXPECT_TRUE(w.wallet->IsWalletFlagSet(WALLET_FLAG_LAST_HARDENED_XPUB_CACHED));
    }
    {
        BookWallet w;
        std::lock_guard lock(w.wallet->m_wallet_mutex);
        w.wallet->SetupLegacyScriptPubKeyMan();
        w.wallet->UpgradeDescriptorCache();
        EXPECT_FALSE(w.wallet->IsWalletFlagSet(WALLET_FLAG_LAST_HARDENED_XPUB_CACHED)) << "not a descriptor wallet";
        w.wallet->UpgradeKeyMetadata();
        EXPECT_TRUE(w.wallet->IsWalletFlagSet(WALLET_FLAG_KEY_ORIGIN_METADATA));
    }
    {
        // Locked: neither runs.
        BookWallet w(false, WALLET_FLAG_DESCRIPTORS);
        std::lock_guard lock(w.wallet->m_wallet_mutex);
        // One master key entry is enough to make the wallet count as encrypted, and as no key has
        // been unlocked it is locked.
        w.wallet->master_keys[1] = CMasterKey();
        ASSERT_TRUE(w.wallet->IsLocked());
        EXPECT_TRUE(w.wallet->IsMasterKeyAbsent());
        w.wallet->UpgradeDescriptorCache();
        // The flag marks the upgrade as done, so it must stay off while the wallet is locked and
        // the work has not run.
        EXPECT_FALSE(w.wallet->IsWalletFlagSet(WALLET_FLAG_LAST_HARDENED_XPUB_CACHED));
    }
}

// Starts each test with three transactions, the middle one without a position, and holds the
// wallet's mutex throughout.
class ReorderTest : public ::testing::Test
{
protected:
    BookWallet w{/*failing=*/true};
    CWallet& wallet = *w.wallet;
    // Declared after w, so it is destroyed first and releases the mutex while the wallet still
    // exists.
    std::unique_lock<std::recursive_mutex> lock{wallet.m_wallet_mutex};
    // Points at the wallet's own entries, so changes made by the repair are seen through it.
    std::vector<CWalletTx*> txs;

    void SetUp() override
    {
        // -1 marks a missing position. By receive time, 5, 7 and 9, that transaction belongs
        // between the other two.
        const int64_t positions[] = {0, -1, 1};
        const unsigned int times[] = {5, 7, 9};
        for (int i = 0; i < 3; ++i) {
            CMutableTransaction mtx;
            mtx.vin.resize(1);
            // A random previous output gives each transaction its own id; otherwise the three
            // would be the same transaction.
            mtx.vin[0].prevout = COutPoint(GetRandHash(), 0);
            txs.push_back(&w.Load(CTransaction(mtx), TxStateInactive{}, positions[i], times[i]));
        }
    }
};

TEST_F(ReorderTest, MissingPositionsAreInsertedInReceiveOrder)
{
    const int writes = w.Plan().writes;
    // The first keeps 0, the second takes 1 by its time, and the third, which held 1, moves up to
    // 2. The next free position is then 3.
    EXPECT_EQ(wallet.ReorderTransactions(), WalletLoadStatus::Loaded);
    EXPECT_EQ(txs[0]->nOrderPos, 0);
    EXPECT_EQ(txs[1]->nOrderPos, 1);
    EXPECT_EQ(txs[2]->nOrderPos, 2);
    EXPECT_EQ(wallet.m_order_pos_next, 3);
    EXPECT_EQ(w.Plan().writes - writes, 3) << "the second and third \"tx\" records and \"orderposnext\"";
    // Loading the transactions stored no records, so the first, whose position did not change, has
    // none.
    EXPECT_EQ(w.CountRecords("tx"), 2u);
    EXPECT_EQ(w.Value("orderposnext"), Serialized(int64_t{3}));
    // The order index follows.
    std::vector<int64_t> keys;
    for (const auto& [pos, wtx] : wallet.m_tx_ordered) {
        keys.push_back(pos);
        EXPECT_EQ(wtx->nOrderPos, pos);
        // Each transaction keeps an iterator to its index entry, which must point at the new entry
        // once the index has been rebuilt.
        EXPECT_EQ(wtx->m_it_wtxOrdered->second, wtx);
    }
    EXPECT_EQ(keys, (std::vector<int64_t>{0, 1, 2}));
}

TEST_F(ReorderTest, ALostRecordFailsTheRepairOrderPosNextIncluded)
{
    // Of the three writes a repair makes, 1 is the first transaction record and 3 is
    // "orderposnext", the last.
    for (const int nth : {1, 3}) {
        // The previous pass may have moved the positions in memory, so the gap is put back to make
        // each pass plan the same writes.
        txs[0]->nOrderPos = 0;
        txs[1]->nOrderPos = -1;
        txs[2]->nOrderPos = 1;
        w.Plan().fail_write_at = w.Plan().writes + nth;
        EXPECT_EQ(wallet.ReorderTransactions(), WalletLoadStatus::LoadFailed) << nth;
    }
}

TEST(WalletLoadTest, AWalletReadBackKeepsItsFlagsAndRefusesUnknownHighBits)
{
    TempDir dir;
    ArgsManager args;
    const fs::path path = dir.path() / "wallet";
    {
        CWallet wallet(nullptr, "load", args, OpenStore(path, DatabaseFormat::SQLITE));
        // The descriptor flag is set before the descriptor managers are created below.
        ASSERT_TRUE(wallet.AddWalletFlags(WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_AVOID_REUSE));
        std::lock_guard lock(wallet.m_wallet_mutex);
        wallet.SetupDescriptorScriptPubKeyMans();
    }
    {
        // The first wallet is gone at the end of its block, so this one knows only what the file
        // holds.
        CWallet wallet(nullptr, "load", args, OpenStore(path, DatabaseFormat::SQLITE));
        EXPECT_EQ(wallet.LoadFromDatabase(), WalletLoadStatus::Loaded);
        // The descriptor cache upgrade runs once after the load.
        EXPECT_EQ(wallet.m_wallet_flags, WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_AVOID_REUSE | WALLET_FLAG_LAST_HARDENED_XPUB_CACHED);
        EXPECT_EQ(wallet.m_managers_by_id.size(), 8u);
        WalletBatch batch(wallet.GetDatabase());
        // Written through the batch because AddWalletFlags would throw on bit 36 before writing.
        ASSERT_TRUE(batch.WriteWalletFlags(WALLET_FLAG_DESCRIPTORS | (uint64_t{1} << 36)));
    }
    {
        CWallet wallet(nullptr, "load", args, OpenStore(path, DatabaseFormat::SQLITE));
        EXPECT_NE(wallet.LoadFromDatabase(), WalletLoadStatus::Loaded);
        // The word is refused as a whole: the descriptor bit stored beside bit 36 is not taken
        // over either, and the flags stay at their initial 0.
        EXPECT_EQ(wallet.m_wallet_flags, 0u);
    }
}

} // namespace
