// Wallet encryption on real stores of both kinds: a first encryption
// stores one "mkey" record (8-byte salt, 48-byte key, a calibrated count of
// at least 25,000), leaves no plain key in the file and reloads whole and
// locked; lock, unlock and passphrase changes keep their lock state; every
// refused begin or write leaves the wallet as it was, and a failure after
// the commit still leaves it locked and rewritten. No passphrase or master
// key reaches the log, also with every log category on.
#include <test/wallet/encryption_fixture.h>

#include <test/util/forked_child.h>
#include <test/util/log_capture.h>
#include <util/strencodings.h>
#include <wallet/crypter.h>
#include <wallet/descriptor_spkm.h>
#include <wallet/encryption.h>

#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <string>

#include <sys/resource.h>

using namespace wallet;
using namespace wallet_test;

namespace {

// Copies by iterator range, so the length comes from the string and NUL bytes inside a passphrase
// survive; the nine-byte "pass\0word" case depends on it.
SecureString Secure(const std::string& s) { return SecureString(s.begin(), s.end()); }

std::string Hex(const KeyingMaterial& k) { return ToHexString(std::span<const uint8_t>(k.data(), k.size())); }

/** Counts the wallet's status notifications while alive. */
struct StatusCounter {
    // The slot connected below captures this, so the counter has to stay at the address where it
    // was built for as long as the connection lives.
    int count{0};
    boost::signals2::scoped_connection conn;
    explicit StatusCounter(CWallet& wallet) : conn(wallet.NotifyStatusChanged.connect([this](CWallet*) { ++count; })) {}
};

/** The log must hold none of the texts (passphrases, hex of keys). */
void ExpectNotInLog(const LogCapture& log, const std::vector<std::string>& secrets)
{
    // The text is a snapshot taken at the call, so a test calls this last, after the final step
    // that could log something.
    const std::string text = log.Text();
    for (const std::string& s : secrets) {
        if (s.size() < 4) continue; // too short to tell from other text
        // On a failure the compared values are positions, so the secret's own text is not printed
        // as a value.
        EXPECT_EQ(text.find(s), std::string::npos) << "secret in log";
    }
}

/** The test's log categories all on; restored afterwards. */
struct AllCategories {
    // Read by the member initializer, before the constructor body switches everything on; saved
    // later, it would hold the full mask and restore nothing.
    uint32_t saved{GetLogger().GetCategoryMask()};
    AllCategories() { GetLogger().EnableCategory(BCLog::ALL); }
    ~AllCategories()
    {
        // Enabling only adds categories, so all are cleared first; otherwise the saved mask would
        // be added to a full one and change nothing.
        GetLogger().DisableCategory(BCLog::ALL);
        GetLogger().EnableCategory(saved);
    }
};

} // namespace

// Checks the two pure steps of the calibration with fixed timings, so no result depends on the
// speed of the machine.
TEST(EncryptionRounds, CalibrationArithmetic)
{
    struct Case {
        uint32_t rounds;
        int64_t ms;
        bool from_default;
        uint32_t first;
    };
    // The estimate scales the rounds to 100 ms: rounds * 100 / ms, rounded down. 25,000 rounds in
    // 3 ms give 2,500,000 / 3 = 833,333. Zero and negative times count as 1 ms, and 4,000,000,000
    // rounds in 1 ms stop at the largest 32-bit value instead of wrapping.
    const Case first_cases[] = {
        {25000, 100, true, 25000},   {25000, 0, true, 2500000},   {25000, 1, true, 2500000}, {25000, 3, true, 833333},
        {25000, 500, true, 5000},    {30000, 50, false, 60000},   {30000, 0, false, 3000000}, {4000000000u, 1, false, 4294967295u},
        {25000, -5, true, 2500000},
    };
    for (const Case& c : first_cases) EXPECT_EQ(FirstRoundEstimate(c.rounds, c.ms, c.from_default), c.first) << c.rounds << "/" << c.ms;

    struct Combined {
        uint32_t n1;
        int64_t ms;
        uint32_t result;
    };
    // The result is the mean of n1 and n1 * 100 / ms, but at least 25,000. For 100,000 rounds in 1
    // ms that is (100,000 + 10,000,000) / 2 = 5,050,000; for 25,000 in 200 ms it is (25,000 +
    // 12,500) / 2 = 18,750, which the floor lifts to 25,000.
    const Combined combined_cases[] = {
        {100000, 100, 100000},   // both runs agree: their mean
        {100000, 0, 5050000},    // 0 ms counts as 1 ms
        {100000, 1, 5050000},
        {25000, 200, 25000},     // sum 37,500: the floor
        {5000, 100, 25000},      // a slow machine gets 25,000
        {50000, 100, 50000},     // sum exactly 100,000
        {24999, 100, 25000},     // sum 49,998
        {25000, 100, 25000},     // sum 50,000: halved
    };
    for (const Combined& c : combined_cases) EXPECT_EQ(CombinedRoundEstimate(c.n1, c.ms), c.result) << c.n1 << "/" << c.ms;
    // Never below the floor, whatever was measured.
    for (uint32_t n1 : {0u, 1u, 24999u, 1000000u, 4294967295u}) {
        // The extremes matter here: n1 = 0 makes both terms zero, and the largest n1 times 100 no
        // longer fits in 32 bits.
        for (int64_t ms : {0, 1, 99, 100, 1000, 100000}) EXPECT_GE(CombinedRoundEstimate(n1, ms), DEFAULT_DERIVE_ITERATIONS) << n1 << "/" << ms;
    }
}

// Follows one wallet through its whole life: plain, encrypted, refused a second encryption,
// unlocked and locked, then reloaded from its file. The script and the secrets gathered while it
// is still plain are the yardstick for every later step.
TEST_P(EncryptionTest, EncryptsLocksRewritesAndReloadsWhole)
{
    const LogCapture log;
    const fs::path path = NewPath();
    EncryptionTestDatabase* db = nullptr;
    auto wallet = Make(path, &db);
    const CScript before = NewWalletScript(*wallet);
    ASSERT_FALSE(before.empty());
    // Read through the inner store, past the failing wrapper. The secrets must be collected now,
    // since after encryption no record yields them any more.
    const std::vector<Bytes> plain = StoredPlainSecrets(db->Inner());
    ASSERT_FALSE(plain.empty());
    {
        // The search below can see a plain key: before encryption it does.
        wallet->Flush();
        const Bytes file = FileBytes(PathFromUtf8String(db->Filename()));
        size_t seen = 0;
        for (const Bytes& secret : plain) seen += Contains(file, secret);
        // Without this positive control, a search unable to find a key in this file format would
        // make the later "no plain key" check pass for nothing. One hit is enough here, while
        // afterwards every secret has to be absent.
        ASSERT_GT(seen, 0u);
    }
    std::set<uint256> old_managers;
    for (const auto& [id, spkm] : wallet->m_managers_by_id) old_managers.insert(id);
    // Only the legacy kind has an HD seed to compare; the descriptor kind is judged by its manager
    // ids, so its seed stays a default value that is not used.
    const CKeyHash old_seed = GetParam().descriptors ? CKeyHash() : wallet->GetLegacyScriptPubKeyMan()->GetHDChain().seed_id;
    StatusCounter status(*wallet);
    bool locked_at_rewrite = false;
    // Runs inside EncryptWallet, at the moment the rewrite starts. The flag begins as false, so a
    // rewrite that does not happen fails the check just as one that starts with the wallet
    // unlocked.
    db->on_rewrite = [&] { locked_at_rewrite = wallet->IsLocked(); };

    const SecureString passphrase = Secure("correct horse battery");
    ASSERT_TRUE(wallet->EncryptWallet(passphrase));
    EXPECT_EQ(db->rewrites, 1);
    EXPECT_EQ(db->reloads, 1);
    EXPECT_TRUE(locked_at_rewrite) << "the master key left memory before the rewrite";
    EXPECT_TRUE(wallet->HasEncryptionKeys());
    EXPECT_TRUE(wallet->IsLocked());
    EXPECT_GE(status.count, 1);
    EXPECT_GE(wallet->GetVersion(), FEATURE_ENCRYPTION);
    // Fatal on failure, because the lookups of id 1 below would throw on a missing entry.
    ASSERT_EQ(wallet->master_key_max_id, 1u);

    // The record: in memory as stored, with the logged count.
    const auto stored = StoredMasterKeys(db->Inner());
    ASSERT_EQ(stored.size(), 1u);
    ASSERT_EQ(stored.begin()->first, 1u);
    const CMasterKey& mkey = stored.begin()->second;
    EXPECT_EQ(mkey.vchSalt.size(), 8u);
    // The master key has 32 bytes and its encrypted form is 16 bytes longer, 48 in all.
    EXPECT_EQ(mkey.vchCryptedKey.size(), 48u);
    EXPECT_EQ(mkey.nDerivationMethod, 0u);
    EXPECT_TRUE(mkey.vchOtherDerivationParameters.empty());
    EXPECT_GE(mkey.nDeriveIterations, 25000u);
    // Comparing the serialized forms covers every field that reaches the store, so memory and file
    // cannot differ unnoticed.
    EXPECT_EQ(Serialized(wallet->master_keys.at(1)), Serialized(mkey));
    EXPECT_TRUE(log.Has("[enc] Encrypting Wallet with an nDeriveIterations of " + std::to_string(mkey.nDeriveIterations) + "\n"))
        << log.Tail(5);

    // No plain key is left, neither as a record nor in the file's bytes.
    EXPECT_TRUE(StoredPlainSecrets(db->Inner()).empty());
    EXPECT_GT(RecordCount(db->Inner(), GetParam().descriptors ? "walletdescriptorckey" : "ckey"), 0u);
    const Bytes file = FileBytes(PathFromUtf8String(db->Filename()));
    // FileBytes returns nothing for a file it cannot read, and an empty buffer contains no key;
    // the check keeps the next loop from passing that way.
    ASSERT_FALSE(file.empty());
    for (const Bytes& secret : plain) EXPECT_FALSE(Contains(file, secret)) << "a plain key survived the rewrite";

    // New key material: a new seed or new descriptors give the addresses.
    const CScript after = NewWalletScript(*wallet);
    ASSERT_FALSE(after.empty());
    EXPECT_NE(after, before);
    if (GetParam().descriptors) {
        // The old descriptors stay, since coins paid to their scripts must remain spendable, and
        // an equal number of new ones joins them. The active managers, which hand out new
        // addresses, must all come from the new set.
        EXPECT_EQ(wallet->m_managers_by_id.size(), 2 * old_managers.size());
        for (ScriptPubKeyMan* active : wallet->GetActiveScriptPubKeyMans()) EXPECT_EQ(old_managers.count(active->GetID()), 0u);
    } else {
        EXPECT_NE(wallet->GetLegacyScriptPubKeyMan()->GetHDChain().seed_id, old_seed);
    }

    // A second encryption changes nothing.
    const RecordMap records = ReadAllRecords(db->Inner());
    EXPECT_FALSE(wallet->EncryptWallet(Secure("another")));
    EXPECT_EQ(ReadAllRecords(db->Inner()), records);
    EXPECT_EQ(wallet->master_keys.size(), 1u);
    EXPECT_EQ(db->rewrites, 1);

    // Locked: no signature; unlocked: the old and the new keys sign.
    EXPECT_FALSE(SignsSpendOf(*wallet, before));
    // The real passphrase without its last letter: close enough to catch a comparison that ignores
    // the end.
    EXPECT_FALSE(wallet->Unlock(Secure("correct horse batter")));
    EXPECT_TRUE(wallet->IsLocked());
    ASSERT_TRUE(wallet->Unlock(passphrase));
    EXPECT_TRUE(SignsSpendOf(*wallet, before));
    EXPECT_TRUE(SignsSpendOf(*wallet, after));
    EXPECT_TRUE(wallet->Lock());
    EXPECT_FALSE(SignsSpendOf(*wallet, after));
    status.conn.disconnect();
    // Releases the wallet and with it the store it owns, so that Reload opens the path afresh. The
    // raw pointer db dangles from here on and must not be used again.
    wallet.reset();

    // Reloaded: whole, locked, and the passphrase opens it.
    auto reloaded = Reload(path);
    EXPECT_TRUE(reloaded->IsLocked());
    EXPECT_EQ(reloaded->master_key_max_id, 1u);
    EXPECT_FALSE(SignsSpendOf(*reloaded, before));
    ASSERT_TRUE(reloaded->Unlock(passphrase));
    EXPECT_TRUE(SignsSpendOf(*reloaded, before));
    EXPECT_TRUE(SignsSpendOf(*reloaded, after));
    // Has to be read while unlocked, as Lock empties m_master_key.
    const std::string master_hex = Hex(reloaded->m_master_key);
    EXPECT_TRUE(reloaded->Lock());
    EXPECT_TRUE(reloaded->IsLocked());
    EXPECT_TRUE(reloaded->m_master_key.empty());
    // The shortened text also matches the near-miss passphrase tried above, so neither the right
    // nor the wrong attempt may appear in the log.
    ExpectNotInLog(log, {"correct horse", master_hex});
}

// Each case pairs a passphrase with a near miss that would open the wallet if bytes were dropped
// or cut on the way to the key derivation.
TEST_P(EncryptionTest, PassphrasesOfAnyBytesOpenOnlyThemselves)
{
    const AllCategories all;
    const LogCapture log;
    std::string long_pass(1000, 'x');
    // Gives printable characters from '!' (33) to 'z' (122): index 1 yields 33 + 7 = 40, and index
    // 13 wraps to 33 + 91 % 90 = 34. The pattern repeats after 90 characters.
    for (size_t i = 0; i < long_pass.size(); ++i) long_pass[i] = char('!' + (i * 7) % 90);
    struct Case {
        std::string passphrase;
        std::string near_miss;
    };
    // The near miss of the long passphrase lacks only its 1000th character, so a length limit
    // would show. The explicit length 9 keeps the bytes after the NUL; handled as a C string, that
    // passphrase would shrink to "pass" and its near miss would open the wallet.
    const Case cases[] = {
        {"", "x"},
        {long_pass, long_pass.substr(0, 999)},
        {std::string("pass\0word", 9), "pass"},
        {std::string("\0\0\0\0", 4), ""},
    };
    std::vector<std::string> secrets;
    for (const Case& c : cases) {
        auto wallet = Make(NewPath());
        const CScript script = NewWalletScript(*wallet);
        ASSERT_TRUE(wallet->EncryptWallet(Secure(c.passphrase))) << c.passphrase.size();
        EXPECT_FALSE(wallet->Unlock(Secure(c.near_miss))) << c.passphrase.size();
        EXPECT_TRUE(wallet->IsLocked());
        ASSERT_TRUE(wallet->Unlock(Secure(c.passphrase))) << c.passphrase.size();
        EXPECT_TRUE(SignsSpendOf(*wallet, script));
        secrets.push_back(Hex(wallet->m_master_key));
        EXPECT_TRUE(wallet->Lock());
    }
    // A prefix of 40 characters also finds a passphrase that was logged only in part.
    secrets.push_back(long_pass.substr(0, 40));
    secrets.push_back(std::string("pass\0word", 9));
    ExpectNotInLog(log, secrets);
}

// Changes the passphrase once while locked and once while unlocked, then reloads the store to show
// that the last change was written and the master key is still the same.
TEST_P(EncryptionTest, ChangePassphraseKeepsTheLockStateAndPersists)
{
    const AllCategories all;
    const LogCapture log;
    const fs::path path = NewPath();
    EncryptionTestDatabase* db = nullptr;
    auto wallet = Make(path, &db);
    const CScript script = NewWalletScript(*wallet);
    ASSERT_TRUE(wallet->EncryptWallet(Secure("first pass")));
    // A copy, not a reference: the change below replaces the entry in the map, and the old salt
    // and encrypted key are needed for the comparison.
    const CMasterKey original = wallet->master_keys.at(1);

    EXPECT_FALSE(wallet->ChangePassphrase(Secure("wrong pass"), Secure("second pass")));
    EXPECT_TRUE(wallet->IsLocked());
    ASSERT_TRUE(wallet->ChangePassphrase(Secure("first pass"), Secure("second pass")));
    EXPECT_TRUE(wallet->IsLocked()) << "was locked, stays locked";
    const CMasterKey changed = StoredMasterKeys(db->Inner()).at(1);
    EXPECT_EQ(Serialized(wallet->master_keys.at(1)), Serialized(changed));
    // The salt is reused, so the new passphrase and the newly calibrated count are what give a
    // different encrypted key.
    EXPECT_EQ(changed.vchSalt, original.vchSalt);
    EXPECT_EQ(changed.nDerivationMethod, original.nDerivationMethod);
    EXPECT_NE(changed.vchCryptedKey, original.vchCryptedKey);
    EXPECT_GE(changed.nDeriveIterations, 25000u);
    EXPECT_TRUE(log.Has("[enc] Wallet passphrase changed to an nDeriveIterations of " + std::to_string(changed.nDeriveIterations) + "\n"));

    EXPECT_FALSE(wallet->Unlock(Secure("first pass")));
    ASSERT_TRUE(wallet->Unlock(Secure("second pass")));
    const std::string master_hex = Hex(wallet->m_master_key);
    ASSERT_TRUE(wallet->ChangePassphrase(Secure("second pass"), Secure("third pass")));
    EXPECT_FALSE(wallet->IsLocked()) << "was unlocked, stays unlocked";
    EXPECT_TRUE(SignsSpendOf(*wallet, script));
    wallet.reset();

    auto reloaded = Reload(path);
    EXPECT_FALSE(reloaded->Unlock(Secure("second pass")));
    ASSERT_TRUE(reloaded->Unlock(Secure("third pass")));
    // Only the wrapping of the master key changes. Private keys encrypted under it therefore stay
    // readable, which the signature after the reload confirms.
    EXPECT_EQ(Hex(reloaded->m_master_key), master_hex) << "the master key itself stays";
    EXPECT_TRUE(SignsSpendOf(*reloaded, script));
    ExpectNotInLog(log, {"first pass", "second pass", "third pass", master_hex});
}

// Refuses the one write of a passphrase change, first with the wallet locked and then unlocked.
// Memory and store must both keep the old record; if memory alone took the new one, the passphrase
// would seem changed until the next load.
TEST_P(EncryptionTest, RefusedPassphraseWriteKeepsTheOldRecord)
{
    const LogCapture log;
    const fs::path path = NewPath();
    EncryptionTestDatabase* db = nullptr;
    auto wallet = Make(path, &db);
    ASSERT_TRUE(wallet->EncryptWallet(Secure("old pass")));
    const Bytes before = Serialized(wallet->master_keys.at(1));

    for (const bool unlocked : {false, true}) {
        if (unlocked) {
            ASSERT_TRUE(wallet->Unlock(Secure("old pass")));
        }
        // The plan counts writes over the life of the store, so the next one is the current count
        // plus one. It is set anew in each pass because the count has moved on.
        db->plan.fail_write_at = db->plan.writes + 1;
        EXPECT_FALSE(wallet->ChangePassphrase(Secure("old pass"), Secure("new pass")));
        EXPECT_EQ(wallet->IsLocked(), !unlocked) << "the lock state is kept";
        EXPECT_EQ(Serialized(wallet->master_keys.at(1)), before);
        EXPECT_EQ(Serialized(StoredMasterKeys(db->Inner()).at(1)), before);
        EXPECT_TRUE(log.Has("Error: writing the changed master key record failed"));
    }
    // The second pass leaves the wallet unlocked; it is locked so that the following unlocks start
    // from a locked wallet.
    wallet->Lock();
    EXPECT_FALSE(wallet->Unlock(Secure("new pass")));
    EXPECT_TRUE(wallet->Unlock(Secure("old pass")));
    wallet.reset();
    auto reloaded = Reload(path);
    EXPECT_TRUE(reloaded->Unlock(Secure("old pass")));
}

TEST_P(EncryptionTest, RecordsThatDoNotOpenAreSkippedOneThatCannotDeriveEndsTheSearch)
{
    auto wallet = Make(NewPath());
    const CScript script = NewWalletScript(*wallet);
    ASSERT_TRUE(wallet->EncryptWallet(Secure("real")));

    // A record (id 0, walked first) holding another master key under
    // another passphrase: the real passphrase does not open it.
    CMasterKey decoy;
    decoy.vchSalt.assign(8, 0x5a);
    // One round is enough for the decoy and keeps its derivation quick; the crypter below must use
    // the same salt, count and method 0 for the record to open.
    decoy.nDeriveIterations = 1;
    {
        WalletCrypter crypter;
        ASSERT_TRUE(crypter.SetKeyFromPassphrase(Secure("decoy"), decoy.vchSalt, 1, 0));
        ASSERT_TRUE(crypter.Encrypt(KeyingMaterial(32, 0x33), decoy.vchCryptedKey));
    }
    {
        std::lock_guard lock(wallet->m_wallet_mutex);
        // Placed in memory only, which suffices because unlocking walks master_keys. The map is
        // ordered by id, so 0 comes before the real record 1.
        wallet->master_keys[0] = decoy;
    }
    EXPECT_FALSE(wallet->Unlock(Secure("decoy"))) << "opens, but no manager accepts its key";
    ASSERT_TRUE(wallet->Unlock(Secure("real")));
    EXPECT_TRUE(SignsSpendOf(*wallet, script));
    wallet->Lock();
    // The search has to pass the decoy and rewrap record 1; the next check shows that the decoy
    // was not touched.
    ASSERT_TRUE(wallet->ChangePassphrase(Secure("real"), Secure("changed")));
    EXPECT_EQ(Serialized(wallet->master_keys.at(0)), Serialized(decoy));
    EXPECT_TRUE(wallet->Unlock(Secure("changed")));
    wallet->Lock();

    // A record whose derivation cannot run ends the search at once.
    {
        std::lock_guard lock(wallet->m_wallet_mutex);
        // Zero rounds make the derivation itself fail, unlike a passphrase that merely does not
        // fit. Record 1 would still open with "changed", as just shown, but the search ends at id
        // 0 and does not reach it.
        wallet->master_keys[0].nDeriveIterations = 0;
    }
    EXPECT_FALSE(wallet->Unlock(Secure("changed")));
    EXPECT_FALSE(wallet->ChangePassphrase(Secure("changed"), Secure("again")));
    EXPECT_TRUE(wallet->IsLocked());
}

TEST_P(EncryptionTest, LockAndUnlockWithKeyNotifyOnlyOnChange)
{
    auto wallet = Make(NewPath());
    StatusCounter status(*wallet);
    EXPECT_FALSE(wallet->Lock()) << "not encrypted";
    EXPECT_FALSE(wallet->IsLocked());
    EXPECT_FALSE(wallet->Unlock(Secure("")));
    EXPECT_EQ(status.count, 0);

    ASSERT_TRUE(wallet->EncryptWallet(Secure("pass")));
    ASSERT_TRUE(wallet->Unlock(Secure("pass")));
    // A copy, because Lock clears the wallet's own key and the copy is needed to unlock by key
    // further down.
    const KeyingMaterial master = wallet->m_master_key;
    ASSERT_EQ(master.size(), 32u);
    // Encrypting and unlocking have already notified, so counting starts again here. The two locks
    // bring it to 2, the second one included although the wallet was already locked; the two
    // refused unlocks add nothing, and the accepted key makes it 3.
    status.count = 0;
    EXPECT_TRUE(wallet->Lock());
    EXPECT_TRUE(wallet->Lock()) << "locking a locked wallet";
    EXPECT_EQ(status.count, 2);
    // The right length but the wrong bytes, so the refusal comes from checking the key against the
    // wallet's keys and not from its size.
    EXPECT_FALSE(wallet->Unlock(KeyingMaterial(32, 0x11)));
    EXPECT_FALSE(wallet->Unlock(Secure("Pass")));
    EXPECT_EQ(status.count, 2) << "a refused unlock notifies nothing";
    EXPECT_TRUE(wallet->IsLocked());
    EXPECT_TRUE(wallet->Unlock(master));
    EXPECT_EQ(status.count, 3);
    EXPECT_FALSE(wallet->IsLocked());
}

// Fails the encryption at its two earliest points, where everything can still be undone: the
// wallet must stay usable, and a retry must succeed as if nothing had happened.
TEST_P(EncryptionTest, RefusedBeginOrMasterKeyWriteLeavesTheWalletUnencrypted)
{
    const LogCapture log;
    for (const bool refuse_begin : {true, false}) {
        const fs::path path = NewPath();
        EncryptionTestDatabase* db = nullptr;
        auto wallet = Make(path, &db);
        const CScript script = NewWalletScript(*wallet);
        const RecordMap records = ReadAllRecords(db->Inner());
        if (refuse_begin) {
            // A batch copies this number when it is made, so it must be set before EncryptWallet
            // opens its own. With 5 begins so far, the 6th is refused; that attempt is counted
            // too, so the retry makes the 7th and passes without a reset.
            db->fail_begin_at = db->begins + 1;
        } else {
            db->plan.fail_write_at = db->plan.writes + 1; // the "mkey" record is the first write
        }
        EXPECT_FALSE(wallet->EncryptWallet(Secure("pass")));
        EXPECT_TRUE(wallet->master_keys.empty()) << refuse_begin;
        // The id counter has to go back along with the map, or the retry would store its record
        // under id 2.
        EXPECT_EQ(wallet->master_key_max_id, 0u);
        EXPECT_FALSE(wallet->HasEncryptionKeys());
        EXPECT_FALSE(wallet->IsLocked());
        EXPECT_EQ(ReadAllRecords(db->Inner()), records) << "nothing stored";
        EXPECT_EQ(db->rewrites, 0);
        EXPECT_TRUE(SignsSpendOf(*wallet, script));
        EXPECT_FALSE(NewWalletScript(*wallet).empty());
        if (!refuse_begin) {
            EXPECT_TRUE(log.Has("Error: writing the master key record failed; the wallet stays unencrypted."));
        }

        // A later attempt succeeds with the first id.
        ASSERT_TRUE(wallet->EncryptWallet(Secure("pass")));
        EXPECT_EQ(wallet->master_key_max_id, 1u);
        EXPECT_EQ(StoredMasterKeys(db->Inner()).count(1), 1u);
        wallet.reset();
        auto reloaded = Reload(path);
        EXPECT_TRUE(reloaded->Unlock(Secure("pass")));
        EXPECT_TRUE(SignsSpendOf(*reloaded, script));
    }
}

// Here the encrypted keys are already committed, so there is no way back: a false result does not
// mean the wallet is unencrypted. It must end locked and rewritten, with its old keys still
// usable.
TEST_P(EncryptionTest, FailedSetupAfterTheCommitStillLocksAndRewrites)
{
    const LogCapture log;
    const fs::path path = NewPath();
    EncryptionTestDatabase* db = nullptr;
    auto wallet = Make(path, &db);
    const CScript script = NewWalletScript(*wallet);
    const std::vector<Bytes> plain = StoredPlainSecrets(db->Inner());
    // The second notification is the unlock right after the commit: the
    // next write, the first of the new key material, is refused.
    int notifications = 0;
    bool locked_at_rewrite = false;
    db->on_rewrite = [&] { locked_at_rewrite = wallet->IsLocked(); };
    boost::signals2::scoped_connection conn = wallet->NotifyStatusChanged.connect([&](CWallet*) {
        // Arms the plan from inside EncryptWallet, since the number of writes before this point
        // depends on how many keys the wallet holds. The exact comparison with 2 makes it act
        // once.
        if (++notifications == 2) db->plan.fail_write_at = db->plan.writes + 1;
    });
    EXPECT_FALSE(wallet->EncryptWallet(Secure("pass")));
    conn.disconnect();
    EXPECT_TRUE(log.Has("Error: new keys could not be set up after encryption"));
    EXPECT_TRUE(wallet->HasEncryptionKeys());
    EXPECT_TRUE(wallet->IsLocked()) << "the master key left memory";
    EXPECT_EQ(db->rewrites, 1) << "the file was rewritten";
    EXPECT_EQ(db->reloads, 1);
    EXPECT_TRUE(locked_at_rewrite);
    EXPECT_TRUE(wallet->m_master_key.empty());
    const Bytes file = FileBytes(PathFromUtf8String(db->Filename()));
    for (const Bytes& secret : plain) EXPECT_FALSE(Contains(file, secret)) << "a plain key in the file";
    EXPECT_TRUE(StoredPlainSecrets(db->Inner()).empty());
    wallet.reset();

    auto reloaded = Reload(path);
    EXPECT_TRUE(reloaded->IsLocked());
    ASSERT_TRUE(reloaded->Unlock(Secure("pass")));
    EXPECT_TRUE(SignsSpendOf(*reloaded, script));
    // The reloaded wallet, once unlocked, still gives out a receiving script although the key
    // setup during encryption failed.
    EXPECT_FALSE(NewWalletScript(*reloaded).empty());
}

// These failures end the process by abort, so each case runs in a forked child, and the parent
// judges it by the signal, the log and the wallet file left behind.
TEST_P(EncryptionTest, FailedKeyEncryptionOrCommitStopsTheProcessWithTheFileUnencrypted)
{
    struct Case {
        const char* name;
        bool refuse_commit;
    };
    for (const Case c : {Case{"key write", false}, Case{"commit", true}}) {
        // Chosen before the fork, so that parent and child agree on the path. The directory is
        // outside the fixture's own and is removed by hand at the end of the loop.
        const fs::path path = testutil::FreshChildDirectory("korvane_encryption_stop_") / "w";
        const testutil::ChildEnd end = testutil::RunForkedChild(300, [&] {
            const struct rlimit no_core {0, 0};
            (void)::setrlimit(RLIMIT_CORE, &no_core); // the abort is expected: no core file
            // The child's log goes to a file the parent reads after the stop.
            GetLogger().m_print_to_file = true;
            // Must be set before Start, which opens the log file.
            GetLogger().m_file_path = path.parent_path() / "debug.log";
            if (!GetLogger().Start()) std::_Exit(5);
            EncryptionTestDatabase* db = nullptr;
            auto wallet = Make(path, &db);
            if (c.refuse_commit) {
                db->plan.fail_commit_at = db->plan.commits + 1;
            } else {
                // Write 1 is the "mkey" record, so plus 2 hits the first encrypted key, when a
                // master key record is already pending in the transaction.
                db->plan.fail_write_at = db->plan.writes + 2; // the first key after the "mkey" record
            }
            (void)wallet->EncryptWallet(Secure("pass"));
            std::_Exit(0);
        });
        // The child's other exits, 5 for a log that does not start and 0 for an EncryptWallet that
        // returns, carry no signal and so fail here.
        EXPECT_EQ(end.signal, SIGABRT) << c.name;
        const Bytes child_log = FileBytes(path.parent_path() / "debug.log");
        const std::string stop_line = std::string("[enc] Error: ") + (c.refuse_commit ? "committing the encrypted keys failed" : "encrypting the keys failed") +
                                      " during wallet encryption; the wallet file stays unencrypted. Stopping.";
        EXPECT_TRUE(Contains(child_log, std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(stop_line.data()), stop_line.size())))
            << c.name << ": the stop is logged";
        auto reloaded = Reload(path);
        // The child died without closing the store, so this sees what the file really kept: the
        // "mkey" record, though written within the transaction, must be gone along with any
        // encrypted key.
        EXPECT_FALSE(reloaded->HasEncryptionKeys()) << c.name;
        EXPECT_EQ(RecordCount(reloaded->GetDatabase(), "mkey"), 0u);
        EXPECT_EQ(RecordCount(reloaded->GetDatabase(), GetParam().descriptors ? "walletdescriptorckey" : "ckey"), 0u);
        EXPECT_FALSE(StoredPlainSecrets(reloaded->GetDatabase()).empty());
        const CScript script = NewWalletScript(*reloaded);
        EXPECT_TRUE(SignsSpendOf(*reloaded, script)) << c.name;
        // Closes the store before its directory is deleted.
        reloaded.reset();
        fs::remove_all(path.parent_path());
    }
}

// Runs each TEST_P above once per entry of KINDS. The entry's name becomes part of the test name,
// so it must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(BothKinds, EncryptionTest, ::testing::ValuesIn(KINDS), KindName);

// Stands outside the fixture, whose Make always creates keys, and therefore builds its wallet and
// sets the log option itself. It shows that encryption does not give a blank wallet keys it was
// not asked for.
TEST(EncryptionBlankWallet, BlankDescriptorWalletGetsNoKeysUntilItIsGivenThem)
{
    GetLogger().m_ratelimit = false;
    TempDir dir("korvane_encryption_blank");
    const fs::path path = dir.path() / "blank";
    std::shared_ptr<CWallet> wallet(new CWallet(nullptr, "enc", g_args, OpenStore(path, DatabaseFormat::SQLITE)), ReleaseWallet);
    ASSERT_TRUE(wallet->AddWalletFlags(WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_BLANK_WALLET));
    ASSERT_TRUE(wallet->SetMasterBlindingKey(GetRandHash()));
    const SecureString passphrase("blank wallet pass");
    ASSERT_TRUE(wallet->EncryptWallet(passphrase));
    EXPECT_TRUE(wallet->m_managers_by_id.empty()) << "a blank wallet gets no descriptors";
    EXPECT_TRUE(wallet->IsLocked());

    // Given keys afterwards (unlocked), they are stored encrypted only.
    ASSERT_TRUE(wallet->Unlock(passphrase));
    {
        // The block frees the mutex before NewWalletScript takes it.
        std::lock_guard lock(wallet->m_wallet_mutex);
        wallet->SetupDescriptorScriptPubKeyMans();
    }
    EXPECT_EQ(wallet->m_managers_by_id.size(), 8u);
    const CScript script = NewWalletScript(*wallet);
    EXPECT_TRUE(SignsSpendOf(*wallet, script));
    EXPECT_TRUE(wallet->Lock());
    EXPECT_TRUE(StoredPlainSecrets(wallet->GetDatabase()).empty());
    // One encrypted key for each of the 8 managers; together with the empty list of plain secrets,
    // this shows that the new keys went to the store only in encrypted form.
    EXPECT_EQ(RecordCount(wallet->GetDatabase(), "walletdescriptorckey"), 8u);
    wallet.reset();

    auto reloaded = NewWallet(OpenStore(path, DatabaseFormat::SQLITE), "enc");
    // Declared after the wallet, so it is destroyed first, while the database it refers to still
    // exists.
    WalletBatch batch(reloaded->GetDatabase());
    ASSERT_EQ(batch.LoadWallet(reloaded.get()), WalletLoadStatus::Loaded);
    EXPECT_TRUE(reloaded->IsLocked());
    ASSERT_TRUE(reloaded->Unlock(passphrase));
    EXPECT_TRUE(SignsSpendOf(*reloaded, script));
}
