// The wallet-wide script index and the expansions descriptor managers keep
// per index: the index answers what asking every manager in turn answers
// (after set-up, top-up, handing out, import, update and removal of a
// manager, and after a reload from the file), and a kept expansion, input
// size and solvability equal a fresh expansion of the descriptor.
#include <wallet/script_owners.h>

#include <chainparams.h>
#include <common/args.h>
#include <key_io.h>
#include <script/sign.h>
#include <test/util/wallet/wallet_test_util.h>
#include <wallet/context.h>
#include <wallet/descriptor_spkm.h>
#include <wallet/spend_size.h>
#include <wallet/transaction.h>
#include <wallet/wallet.h>
#include <wallet/walletdb.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace wallet;

namespace {

// Shared fixture: each test gets its own temporary directory, builds a descriptor wallet in it
// and, after each change, compares the index with a slow answer worked out manager by manager.
class ScriptIndex : public ::testing::Test
{
protected:
    // Wallet files live in here under the wallet's name, so a test can drop a wallet and open the
    // same file again by using the same name.
    wallet_test::TempDir m_dir{"korvane_scriptidx"};

    void SetUp() override
    {
        SelectParams("regtest");
        // Must be set before a wallet is built, because NewWallet hands g_args to the constructor.
        // A small pool keeps the ranges short, since the tests walk them index by index.
        g_args.ForceSetArg("-keypool", "6");
    }

    // Builds a wallet with no chain attached (the nullptr) on a SQLite file. The reload tests
    // depend on the name, since they open the same path once this wallet is gone.
    std::unique_ptr<CWallet> NewWallet(const std::string& name)
    {
        auto wallet = std::make_unique<CWallet>(nullptr, name, g_args, wallet_test::OpenStore(m_dir.path() / name, DatabaseFormat::SQLITE));
        // Set ahead of the set-up call, so that the wallet already counts as a descriptor wallet
        // when its managers are made.
        wallet->m_wallet_flags = WALLET_FLAG_DESCRIPTORS;
        // Held for set-up only: the guard ends on return, so each test locks the mutex again
        // before it touches the managers.
        std::lock_guard lock(wallet->m_wallet_mutex);
        wallet->SetupDescriptorScriptPubKeyMans();
        return wallet;
    }

    // Walks the id-keyed map, so the result is in id order. ExpectIndexMatchesManagers relies on
    // that order when it compares vectors. A manager of another kind fails the test and is left
    // out, so callers never get a null pointer.
    static std::vector<DescriptorScriptPubKeyMan*> Managers(const CWallet& wallet)
    {
        std::vector<DescriptorScriptPubKeyMan*> result;
        for (const auto& [id, spk_man] : wallet.m_managers_by_id) {
            auto* desc = dynamic_cast<DescriptorScriptPubKeyMan*>(spk_man.get());
            EXPECT_NE(desc, nullptr);
            if (desc) result.push_back(desc);
        }
        return result;
    }

    /** For every script of every manager and one foreign script, the index's
     *  holders are exactly the managers answering spendable, in id order,
     *  and the wallet's answers follow; the index holds nothing else. */
    static void ExpectIndexMatchesManagers(const CWallet& wallet)
    {
        const std::vector<DescriptorScriptPubKeyMan*> managers = Managers(wallet);
        // A failed ASSERT here leaves this helper, not the calling test, which goes on with its
        // next statement.
        ASSERT_TRUE(wallet.ScriptIndexCoversManagers());
        // A set, because two managers may hold the same script. The count check at the end needs
        // each script counted once.
        std::set<CScript> all;
        for (DescriptorScriptPubKeyMan* spk_man : managers) {
            for (const CScript& script : spk_man->AllScripts()) all.insert(script);
        }
        // A script no manager derives, so the loop also covers the empty answer: no holders,
        // ISMINE_NO, no solving provider and a null First.
        const CScript foreign = CScript() << OP_TRUE << OP_DROP;
        all.insert(foreign);
        for (const CScript& script : all) {
            // The reference answer, found by asking each manager directly. It inherits the id
            // order of managers, so comparing it with Holders checks order as well as membership.
            std::vector<DescriptorScriptPubKeyMan*> expected;
            for (DescriptorScriptPubKeyMan* spk_man : managers) {
                if (spk_man->IsMine(script) == ISMINE_SPENDABLE) expected.push_back(spk_man);
            }
            EXPECT_EQ(wallet.m_script_owners.Holders(script), expected);
            EXPECT_EQ(wallet.IsMine(script), expected.empty() ? ISMINE_NO : ISMINE_SPENDABLE);
            const std::set<ScriptPubKeyMan*> by_wallet = wallet.GetScriptPubKeyMans(script);
            EXPECT_EQ(by_wallet, std::set<ScriptPubKeyMan*>(expected.begin(), expected.end()));
            EXPECT_EQ(wallet.GetSolvingProvider(script) != nullptr, !expected.empty());
            // Starts at -1, which is not a valid range index, and is read further down only when
            // First has found a holder.
            int32_t index = -1;
            DescriptorScriptPubKeyMan* first = wallet.m_script_owners.First(script, &index);
            EXPECT_EQ(first, expected.empty() ? nullptr : expected.front());
            if (first) {
                // The index named is the one the holder's own map gives.
                std::unique_ptr<FlatSigningProvider> by_script = first->ProviderForScript(script, false);
                // ProviderForIndex is called with the manager's own mutex held by the caller. The
                // guard is taken after ProviderForScript, which is called here without it.
                std::lock_guard desc_lock(first->DescMutex());
                std::unique_ptr<FlatSigningProvider> by_index = first->ProviderForIndex(index, false);
                ASSERT_TRUE(by_script && by_index);
                // Origins carry the derivation path, so equal origins show that the index reported
                // by First is the one this script was derived at, not a neighbour's.
                EXPECT_EQ(by_script->origins, by_index->origins);
            }
        }
        // The foreign script was added to the set but must not be in the index, hence the minus
        // one. A stale entry left by a removed manager would make the count too high, even though
        // the loop above never asks for that script.
        EXPECT_EQ(wallet.m_script_owners.ScriptCount(), all.size() - 1);
    }

    /** A ranged wpkh descriptor of a fresh key, with range [0, end). */
    static WalletDescriptor ImportedDescriptor(const CExtendedKey& root, int32_t end)
    {
        FlatSigningProvider keys;
        std::string error;
        // Neuter drops the private key before encoding, so the parsed descriptor holds public keys
        // only and the import is watch-only.
        std::shared_ptr<Descriptor> desc = ParseDescriptor("wpkh(" + EncodeExtPubKey(root.Neuter()) + "/0/*)", keys, error, false);
        EXPECT_TRUE(desc) << error;
        return WalletDescriptor(desc, 0, 0, end, 0);
    }
};

} // namespace

// Takes one wallet through the changes that touch the index, in an order where later steps build
// on earlier ones: the twin needs the widened import, and the removals need both.
TEST_F(ScriptIndex, FollowsTopUpImportUpdateAndRemoval)
{
    std::unique_ptr<CWallet> wallet = NewWallet("life");
    std::lock_guard lock(wallet->m_wallet_mutex);
    ASSERT_EQ(wallet->m_managers_by_id.size(), 8u);
    EXPECT_EQ(wallet->m_script_owners.ManagerCount(), 8u);
    ExpectIndexMatchesManagers(*wallet);

    // Handing out addresses and a larger top-up grow every range.
    CTxDestination dest;
    bilingual_str error;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(wallet->GetNewDestination(OutputType::BECH32, "", dest, error)) << error.untranslated;
    // Larger than the pool of 6 from SetUp, so the ranges have to grow and the index must take in
    // the new scripts.
    ASSERT_TRUE(wallet->TopUpKeyPool(15));
    ExpectIndexMatchesManagers(*wallet);

    // An imported watch-only descriptor, then the same one with a wider range.
    CExtendedKey root;
    // A fixed seed gives the same root key each run. All three imported descriptors below derive
    // from it, which is what makes their scripts overlap.
    const std::vector<std::byte> seed(32, std::byte{7});
    root.SetSeed(seed);
    WalletDescriptor imported = ImportedDescriptor(root, 4);
    ScriptPubKeyMan* added = wallet->AddDescriptorToWallet(imported, FlatSigningProvider(), "", false);
    ASSERT_NE(added, nullptr);
    ExpectIndexMatchesManagers(*wallet);
    // A copy taken before the update, because the same manager's range changes below.
    const std::vector<CScript> first_range = dynamic_cast<DescriptorScriptPubKeyMan*>(added)->AllScripts();
    WalletDescriptor wider = ImportedDescriptor(root, 10);
    // Getting the same pointer back shows that the existing manager was updated in place. A second
    // manager here would also spoil the holder counts further down.
    ASSERT_EQ(wallet->AddDescriptorToWallet(wider, FlatSigningProvider(), "", false), added);
    ExpectIndexMatchesManagers(*wallet);
    const std::vector<CScript> wide_range = dynamic_cast<DescriptorScriptPubKeyMan*>(added)->AllScripts();
    EXPECT_GE(wide_range.size(), first_range.size());

    // The same script held by two managers: both are named, in id order.
    WalletDescriptor same_key = ImportedDescriptor(root, 3);
    FlatSigningProvider parse_keys;
    std::string parse_error;
    // The origin prefix changes the descriptor's text, and with it the manager's id, but not the
    // keys derived from the extended key. The result is a separate manager with the same scripts,
    // index for index.
    same_key.descriptor = ParseDescriptor("wpkh([deadbeef/7]" + EncodeExtPubKey(root.Neuter()) + "/0/*)", parse_keys, parse_error, false);
    ASSERT_TRUE(same_key.descriptor) << parse_error;
    ScriptPubKeyMan* twin = wallet->AddDescriptorToWallet(same_key, FlatSigningProvider(), "", false);
    ASSERT_NE(twin, nullptr);
    ASSERT_NE(twin, added);
    // The twin was imported with range [0, 3), inside the [0, 10) of the first import, so its
    // scripts are held by both managers.
    const CScript shared = dynamic_cast<DescriptorScriptPubKeyMan*>(twin)->AllScripts().front();
    EXPECT_EQ(wallet->m_script_owners.Holders(shared).size(), 2u);
    ExpectIndexMatchesManagers(*wallet);

    // Removing a manager takes its scripts out of the wallet's answers.
    const uint256 id = added->GetID();
    // The map owns the managers, so this destroys the first import and added must not be used
    // afterwards. The index is not told separately: erasing from the map alone has to take the
    // scripts out of it.
    wallet->m_managers_by_id.erase(id);
    ExpectIndexMatchesManagers(*wallet);
    // The twin still holds the shared script, so removal must drop one holder and not the whole
    // entry.
    EXPECT_EQ(wallet->m_script_owners.Holders(shared).size(), 1u);
    wallet->m_managers_by_id.erase(twin->GetID());
    ExpectIndexMatchesManagers(*wallet);
    // Uses the copy made while the manager was alive. With both holders gone, none of these
    // scripts may still be claimed.
    for (const CScript& script : wide_range) EXPECT_EQ(wallet->IsMine(script), ISMINE_NO);
}

TEST_F(ScriptIndex, RebuiltFromTheFileOnLoad)
{
    // Declared outside the inner scope so the scripts outlive the first wallet, whose managers are
    // destroyed at its end.
    std::vector<CScript> scripts;
    {
        // The inner scope closes the first wallet before the file is opened again. The guard is
        // declared after the wallet and so is released before the wallet goes away.
        std::unique_ptr<CWallet> wallet = NewWallet("reload");
        std::lock_guard lock(wallet->m_wallet_mutex);
        CTxDestination dest;
        bilingual_str error;
        ASSERT_TRUE(wallet->GetNewDestination(OutputType::BECH32M, "", dest, error)) << error.untranslated;
        for (DescriptorScriptPubKeyMan* spk_man : Managers(*wallet)) {
            for (const CScript& script : spk_man->AllScripts()) scripts.push_back(script);
        }
    }
    bilingual_str error;
    std::vector<bilingual_str> warnings;
    WalletContext context;
    context.args = &g_args;
    std::shared_ptr<CWallet> loaded =
        CWallet::Create(context, "reload", wallet_test::OpenStore(m_dir.path() / "reload", DatabaseFormat::SQLITE, false), 0, error, warnings);
    ASSERT_TRUE(loaded) << error.untranslated;
    std::lock_guard lock(loaded->m_wallet_mutex);
    ExpectIndexMatchesManagers(*loaded);
    // ExpectIndexMatchesManagers alone would pass if the index and the managers had lost the same
    // scripts. Checking against the list saved before the reload rules that out.
    for (const CScript& script : scripts) EXPECT_EQ(loaded->IsMine(script), ISMINE_SPENDABLE);
}

// Compares three routes to the same facts for each index in range: a fresh expansion of the
// descriptor, the manager's kept one, and the wallet-level calls that go through the index.
TEST_F(ScriptIndex, KeptExpansionEqualsFreshExpansion)
{
    std::unique_ptr<CWallet> wallet = NewWallet("kept");
    std::lock_guard lock(wallet->m_wallet_mutex);
    for (DescriptorScriptPubKeyMan* spk_man : Managers(*wallet)) {
        const WalletDescriptor record = spk_man->GetWalletDescriptor();
        for (int32_t i = record.range_start; i < record.range_end; ++i) {
            FlatSigningProvider fresh;
            std::vector<CScript> scripts;
            // Expands from the cached extended public keys, without private keys. This is the
            // reference the kept expansion is held to.
            ASSERT_TRUE(record.descriptor->ExpandFromCache(uint32_t(i), record.cache, scripts, fresh));
            for (const CScript& script : scripts) {
                // Asked twice: the second answer comes from what was kept.
                for (int round = 0; round < 2; ++round) {
                    std::unique_ptr<FlatSigningProvider> provider = spk_man->ProviderForScript(script, false);
                    ASSERT_NE(provider, nullptr);
                    EXPECT_EQ(provider->pubkeys, fresh.pubkeys);
                    EXPECT_EQ(provider->origins, fresh.origins);
                    EXPECT_EQ(provider->scripts, fresh.scripts);
                    EXPECT_EQ(provider->taproot_spend_data.size(), fresh.taproot_spend_data.size());
                    // The false passed above asks for public data only, so no private key may show
                    // up in the result, including in the second round.
                    EXPECT_TRUE(provider->keys.empty());
                    const CTxOut spent(CBlindableAsset(CAsset()), CBlindableValue(1000), script);
                    // The size estimate depends on this flag, so both values are asked in each
                    // round; an answer kept for one must not be returned for the other.
                    for (const bool max_sig : {false, true}) {
                        EXPECT_EQ(spk_man->SignedInputSize(spent, max_sig), EstimateSignedInputSize(spent, &fresh, max_sig));
                        EXPECT_EQ(EstimateSignedInputSize(spent, *wallet, max_sig), EstimateSignedInputSize(spent, &fresh, max_sig));
                    }
                    EXPECT_EQ(spk_man->CanSolve(script), CanSolveScript(fresh, script));
                    EXPECT_EQ(WalletCanSolveScript(*wallet, script), CanSolveScript(fresh, script));
                    const std::unique_ptr<SigningProvider> solving = wallet->GetSolvingProvider(script);
                    ASSERT_NE(solving, nullptr);
                    for (const auto& [key_id, pubkey] : fresh.pubkeys) {
                        CPubKey got;
                        EXPECT_TRUE(solving->GetPubKey(key_id, got));
                        EXPECT_EQ(got, pubkey);
                    }
                }
                // With private keys the kept public part gains the index's key.
                std::unique_ptr<FlatSigningProvider> signing = spk_man->ProviderForScript(script, true);
                ASSERT_NE(signing, nullptr);
                EXPECT_EQ(signing->origins, fresh.origins);
                // The public parts must stay equal to the fresh expansion while private keys
                // appear, so adding keys must not disturb what is kept.
                EXPECT_FALSE(signing->keys.empty());
            }
        }
    }
    // With no holder there is nothing to estimate from: the size is -1 and the script is not
    // solvable.
    const CTxOut foreign(CBlindableAsset(CAsset()), CBlindableValue(1000), CScript() << OP_TRUE);
    EXPECT_EQ(EstimateSignedInputSize(foreign, *wallet, false), -1);
    EXPECT_FALSE(WalletCanSolveScript(*wallet, foreign.scriptPubKey));
}

namespace {

/** What a wallet answers for an output: ownership, solvability, both
 *  signed input sizes and the first holder's public provider. */
struct OutputFacts {
    int mine;
    bool solvable;
    // Position 0 holds the size with max_sig false, position 1 the size with max_sig true.
    int sizes[2];
    std::map<CKeyHash, CPubKey> pubkeys;
    std::map<CKeyHash, std::pair<CPubKey, KeyOrigin>> origins;
    // Compares field by field, so a field added to the struct must be added here too or a
    // difference in it goes unnoticed.
    bool operator==(const OutputFacts& o) const
    {
        return mine == o.mine && solvable == o.solvable && sizes[0] == o.sizes[0] && sizes[1] == o.sizes[1] && pubkeys == o.pubkeys &&
               origins == o.origins;
    }
};

OutputFacts FactsOf(const CWallet& wallet, const CTxOut& out)
{
    // Filled in declaration order; the two maps start empty and stay so when no manager holds the
    // script, which makes the facts of a foreign output comparable as well.
    OutputFacts facts{int(wallet.IsMine(out.scriptPubKey)), WalletCanSolveScript(wallet, out.scriptPubKey),
                      {EstimateSignedInputSize(out, wallet, false), EstimateSignedInputSize(out, wallet, true)}, {}, {}};
    if (DescriptorScriptPubKeyMan* first = wallet.m_script_owners.First(out.scriptPubKey)) {
        std::unique_ptr<FlatSigningProvider> provider = first->ProviderForScript(out.scriptPubKey, false);
        EXPECT_NE(provider, nullptr);
        if (provider) {
            facts.pubkeys = provider->pubkeys;
            facts.origins = provider->origins;
        }
    }
    return facts;
}

} // namespace

// A reload keeps the expansions of the indexes the wallet's transactions
// pay as it makes them. For every output of those transactions (receive
// and change scripts of every type at several indexes, twice paid, and a
// foreign script), the reloaded wallet answers what it answered before.
TEST_F(ScriptIndex, AReloadAnswersForTheOutputsOfItsTransactionsAsBefore)
{
    std::vector<CTxOut> outputs;
    std::vector<OutputFacts> before;
    {
        std::unique_ptr<CWallet> wallet = NewWallet("paid");
        std::lock_guard lock(wallet->m_wallet_mutex);
        for (DescriptorScriptPubKeyMan* spk_man : Managers(*wallet)) {
            const WalletDescriptor record = spk_man->GetWalletDescriptor();
            // Index 2 comes twice, so the same script is paid by two transactions. Both outputs
            // carry the value 1002 and are identical, which covers a repeated request for one
            // index during the load.
            for (const int32_t i : {0, 2, 5, 2}) {
                std::vector<CScript> scripts;
                FlatSigningProvider out;
                ASSERT_TRUE(record.descriptor->ExpandFromCache(uint32_t(i), record.cache, scripts, out));
                for (const CScript& script : scripts) outputs.emplace_back(CBlindableAsset(CAsset()), CBlindableValue(1000 + i), script);
            }
        }
        // Added last on purpose: the check on before.back() at the end expects the foreign output
        // there.
        outputs.emplace_back(CBlindableAsset(CAsset()), CBlindableValue(1000), CScript() << OP_TRUE);
        WalletBatch batch(wallet->GetDatabase());
        for (size_t k = 0; k < outputs.size(); ++k) {
            CMutableTransaction mtx;
            // Each transaction needs its own id, or two would fall together in the wallet's map.
            // The hash byte would wrap after 255, but the output number and the lock time carry
            // the full k; the two identical outputs at index 2 rely on this.
            mtx.vin.emplace_back(COutPoint(uint256(uint8_t(k + 1)), uint32_t(k)));
            mtx.vout.push_back(outputs[k]);
            mtx.nLockTime = uint32_t(k);
            CWalletTx wtx(MakeTransactionRef(std::move(mtx)), TxStateInactive{});
            wtx.nOrderPos = int64_t(k);
            // Written straight to the file, not added to the running wallet. The facts gathered
            // below therefore come from a wallet that has not processed these transactions, while
            // the reloaded one has.
            ASSERT_TRUE(batch.WriteTx(wtx));
        }
        // Positions run from 0 to size - 1, so the next free one is the size.
        ASSERT_TRUE(batch.WriteOrderPosNext(int64_t(outputs.size())));
        for (const CTxOut& out : outputs) before.push_back(FactsOf(*wallet, out));
    }
    bilingual_str error;
    std::vector<bilingual_str> warnings;
    WalletContext context;
    context.args = &g_args;
    std::shared_ptr<CWallet> loaded =
        CWallet::Create(context, "paid", wallet_test::OpenStore(m_dir.path() / "paid", DatabaseFormat::SQLITE, false), 0, error, warnings);
    ASSERT_TRUE(loaded) << error.untranslated;
    std::lock_guard lock(loaded->m_wallet_mutex);
    // One entry per output, the twice-paid scripts included; a clash of transaction ids would make
    // this smaller.
    EXPECT_EQ(loaded->mapWallet.size(), outputs.size());
    ExpectIndexMatchesManagers(*loaded);
    for (size_t k = 0; k < outputs.size(); ++k) {
        // Twice: the second answer comes from what the first one kept.
        EXPECT_TRUE(FactsOf(*loaded, outputs[k]) == before[k]) << k;
        EXPECT_TRUE(FactsOf(*loaded, outputs[k]) == before[k]) << k;
    }
    // These two checks keep the comparison from being empty: the saved facts really include a
    // script that is not ours and one that is.
    EXPECT_EQ(before.back().mine, int(ISMINE_NO));
    EXPECT_EQ(before.front().mine, int(ISMINE_SPENDABLE));
}

// Checks the cache contents behind the expansions: derived entries must match what the parent
// gives, and must be enough by themselves to produce the scripts.
TEST_F(ScriptIndex, TopUpStoresDerivedKeysThatALoadReadsWithoutTheParent)
{
    std::unique_ptr<CWallet> wallet = NewWallet("derived");
    std::lock_guard lock(wallet->m_wallet_mutex);
    for (DescriptorScriptPubKeyMan* spk_man : Managers(*wallet)) {
        const WalletDescriptor record = spk_man->GetWalletDescriptor();
        CExtendedPubKey parent;
        // The first argument is the position of the key expression in the descriptor; 0 is its
        // first one. The same position is used for the derived entries below.
        ASSERT_TRUE(record.cache.GetCachedParentXpub(0, parent));
        // Index 0 came from the keyed expansion (the parent and last
        // hardened keys); every later one was derived from the parent and
        // stored as a derived entry.
        DescriptorCache derived_only;
        for (int32_t i = 1; i < record.range_end; ++i) {
            CExtendedPubKey stored, expected;
            ASSERT_TRUE(record.cache.GetCachedDerivedXpub(0, uint32_t(i), stored)) << i;
            // Unhardened children can be derived from the extended public key alone, so the
            // expected value needs no private key and is independent of the stored entry.
            ASSERT_TRUE(parent.Derive(expected, uint32_t(i)));
            EXPECT_EQ(stored, expected);
            // Collects the derived entries and deliberately leaves the parent out, so a later
            // success cannot come from deriving again.
            derived_only.CacheDerivedXpub(0, uint32_t(i), stored);
        }
        // Without the parent, the derived entries alone give the scripts.
        for (int32_t i = 1; i < record.range_end; ++i) {
            std::vector<CScript> from_full, from_derived;
            FlatSigningProvider a, b;
            ASSERT_TRUE(record.descriptor->ExpandFromCache(uint32_t(i), record.cache, from_full, a));
            ASSERT_TRUE(record.descriptor->ExpandFromCache(uint32_t(i), derived_only, from_derived, b));
            EXPECT_EQ(from_full, from_derived);
            EXPECT_EQ(a.origins, b.origins);
        }
        std::vector<CScript> scripts;
        FlatSigningProvider out;
        // Index 0 has neither a derived entry nor a parent in this cache, so expansion must fail.
        // This also shows that the successes above did not draw on a parent from elsewhere.
        EXPECT_FALSE(record.descriptor->ExpandFromCache(0, derived_only, scripts, out));
    }
}
