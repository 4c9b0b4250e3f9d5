// Creating and loading wallets by name without a chain, on both stores
// (descriptor wallets in SQLite, legacy ones in Berkeley DB): a new wallet's
// keys survive the reload, the creation refusals, a damaged or newer file
// refused with its text, and the wallet options with their errors and
// warnings.
#include <test/util/wallet/life.h>
#include <test/wallet/load_fixture.h>

#include <util/fs_helpers.h>
#include <wallet/crypter.h>
#include <wallet/newwallet.h>
#include <wallet/walletdb.h>
#include <wallet/walletdb_load.h>

#include <gtest/gtest.h>

#include <fstream>

using namespace wallet;
using namespace wallet_test;

namespace {

// One store to run the tests on. The name becomes the suffix of the test's name, where gtest takes
// letters, digits and underscores, and must differ between rows.
struct Kind {
    const char* name;
    bool descriptors;
};

// gtest builds a new fixture for each test and store, so wallets made through m_env in one test
// are not there in the next, and names such as "plain" can be used again.
class CreateTest : public ::testing::TestWithParam<Kind>
{
protected:
    LifeEnv m_env;
    bool Descriptors() const { return GetParam().descriptors; }
};

std::string KindName(const ::testing::TestParamInfo<Kind>& info) { return info.param.name; }

/** A new receiving script of the wallet's default type. */
CScript NewReceiveScript(CWallet& wallet)
{
    std::lock_guard lock(wallet.m_wallet_mutex);
    CTxDestination dest;
    bilingual_str error;
    // An EXPECT because ASSERT returns without a value, which a function returning a script cannot
    // do. After a failure the caller goes on with the script of whatever destination was left.
    EXPECT_TRUE(wallet.GetNewDestination(OutputType::BECH32, "", dest, error)) << error.untranslated;
    return GetScriptForDestination(dest);
}

// Copies the ids out under the wallet's mutex. The tests take the set before an unload and compare
// it with the set of the reloaded wallet: equal sets mean that no manager was lost, added or made
// again under another id.
std::set<uint256> ManagerIds(const CWallet& wallet)
{
    std::lock_guard lock(wallet.m_wallet_mutex);
    std::set<uint256> ids;
    for (const auto& [id, spkm] : wallet.m_managers_by_id) ids.insert(id);
    return ids;
}

// Compares with ISMINE_SPENDABLE exactly, so a script the wallet merely watches does not count.
// After a reload this shows that the private key came back and not just the script.
bool Owns(const CWallet& wallet, const CScript& script)
{
    std::lock_guard lock(wallet.m_wallet_mutex);
    return wallet.IsMine(script) == ISMINE_SPENDABLE;
}

} // namespace

TEST_P(CreateTest, NewWalletKeepsItsKeysAcrossAReload)
{
    // Set up before the creation so that it also sees the lines logged while the new wallet is
    // being loaded.
    LogCapture log;
    LifeResult made = m_env.Create("w1", LifeEnv::NewWalletOptions(Descriptors()));
    ASSERT_TRUE(made.wallet) << made.error.untranslated;
    EXPECT_EQ(made.status, DatabaseStatus::SUCCESS);
    EXPECT_TRUE(made.warnings.empty());
    EXPECT_EQ(GetWallets(m_env.Context()).size(), 1u);
    EXPECT_EQ(made.wallet->IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS), Descriptors());
    EXPECT_EQ(made.wallet->GetDatabase().Format(), Descriptors() ? "sqlite" : "bdb");
    EXPECT_EQ(made.wallet->GetVersion(), FEATURE_NEWEST);
    EXPECT_GT(made.wallet->GetKeyPoolSize(), 0u);
    EXPECT_TRUE(log.Has("[w1] Wallet completed loading in"));
    EXPECT_TRUE(log.Has("[w1] setKeyPool.size() = "));
    EXPECT_TRUE(log.Has("[w1] mapWallet.size() = 0"));
    // Read before an address is taken. The reloaded wallet must show the same size, so the key
    // handed out below has to be replaced by then.
    const unsigned pool = made.wallet->GetKeyPoolSize();
    const CScript script = NewReceiveScript(*made.wallet);
    ASSERT_TRUE(Owns(*made.wallet, script));
    // Script and ids are taken while the wallet is loaded; they are what the second life of the
    // wallet is measured against.
    const std::set<uint256> ids = ManagerIds(*made.wallet);
    m_env.Unload(made.wallet);
    EXPECT_TRUE(GetWallets(m_env.Context()).empty());
    EXPECT_TRUE(log.Has("[w1] Releasing wallet"));

    LifeResult loaded = m_env.Load("w1");
    ASSERT_TRUE(loaded.wallet) << loaded.error.untranslated;
    EXPECT_EQ(loaded.status, DatabaseStatus::SUCCESS);
    EXPECT_TRUE(loaded.warnings.empty());
    EXPECT_TRUE(Owns(*loaded.wallet, script));
    EXPECT_EQ(ManagerIds(*loaded.wallet), ids);
    EXPECT_EQ(loaded.wallet->GetKeyPoolSize(), pool);
    EXPECT_EQ(loaded.wallet->GetVersion(), FEATURE_NEWEST);

    // A loaded wallet is not made again, nor loaded twice.
    LifeResult again = m_env.Create("w1", LifeEnv::NewWalletOptions(Descriptors()));
    EXPECT_FALSE(again.wallet);
    EXPECT_EQ(again.status, DatabaseStatus::FAILED_VERIFY);
    // rfind with position 0 can match at the start alone, so a result of 0 means "begins with".
    // The rest of the text is left open here and in the similar checks below.
    EXPECT_EQ(again.error.untranslated.rfind("Wallet file verification failed. ", 0), 0u) << again.error.untranslated;
    LifeResult twice = m_env.Load("w1");
    EXPECT_FALSE(twice.wallet);
    EXPECT_EQ(twice.error.untranslated.rfind("Wallet file verification failed. ", 0), 0u) << twice.error.untranslated;
}

// Checks flag and empty key pool twice, after the creation and after a reload, since a load that
// tops up keys could fill a wallet that was made without them.
TEST_P(CreateTest, BlankAndWatchOnlyWalletsStayWithoutKeys)
{
    for (const uint64_t flag : {uint64_t(WALLET_FLAG_BLANK_WALLET), uint64_t(WALLET_FLAG_DISABLE_PRIVATE_KEYS)}) {
        // The flag's number makes the name, so the two wallets of the loop do not meet at one
        // place.
        const std::string name = "f" + std::to_string(flag);
        LifeResult made = m_env.Create(name, LifeEnv::NewWalletOptions(Descriptors(), flag));
        ASSERT_TRUE(made.wallet) << made.error.untranslated;
        EXPECT_TRUE(made.wallet->IsWalletFlagSet(flag));
        EXPECT_EQ(made.wallet->GetKeyPoolSize(), 0u);
        m_env.Unload(made.wallet);
        LifeResult loaded = m_env.Load(name);
        ASSERT_TRUE(loaded.wallet) << loaded.error.untranslated;
        EXPECT_TRUE(loaded.wallet->IsWalletFlagSet(flag));
        EXPECT_EQ(loaded.wallet->GetKeyPoolSize(), 0u);
        m_env.Unload(loaded.wallet);
    }
}

TEST_P(CreateTest, CreationRefusals)
{
    // One refused creation. The flags are added to the store's usual ones, except in the signer
    // rows, where they replace them. The name serves as wallet name and trace text.
    struct Case {
        const char* name;
        uint64_t flags;
        const char* passphrase;
        DatabaseStatus status;
        const char* error;
    };
    const std::vector<Case> cases{
        {"signer with keys", WALLET_FLAG_EXTERNAL_SIGNER | WALLET_FLAG_DESCRIPTORS, "", DatabaseStatus::FAILED_CREATE,
         "Private keys must be disabled when using an external signer"},
        {"signer without descriptors", WALLET_FLAG_EXTERNAL_SIGNER | WALLET_FLAG_DISABLE_PRIVATE_KEYS, "", DatabaseStatus::FAILED_CREATE,
         "Descriptor support must be enabled when using an external signer"},
        {"passphrase without keys", WALLET_FLAG_DISABLE_PRIVATE_KEYS, "secret", DatabaseStatus::FAILED_CREATE,
         "Passphrase provided but private keys are disabled. A passphrase is only used to encrypt private keys, so cannot be used "
         "for wallets with private keys disabled."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DatabaseOptions options = LifeEnv::NewWalletOptions(Descriptors(), c.flags);
        // The signer cases name their flags exactly.
        if (c.flags & WALLET_FLAG_EXTERNAL_SIGNER) {
            // The usual options for a descriptor wallet bring WALLET_FLAG_DESCRIPTORS with them,
            // which would undo the row "signer without descriptors". Assigning the row's flags
            // takes it out again.
            options.new_wallet_flags = c.flags;
            // The first signer row asks for descriptors even when the test runs for the legacy
            // store. Clearing the format keeps the options from asking for a store that
            // contradicts the flags.
            options.required_format.reset();
        }
        options.new_wallet_passphrase = c.passphrase;
        LifeResult r = m_env.Create(c.name, options);
        EXPECT_FALSE(r.wallet);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.error.untranslated, c.error);
    }
    // Checked after all rows: a refused creation must not leave a wallet registered in the
    // context.
    EXPECT_TRUE(GetWallets(m_env.Context()).empty());
}

TEST_P(CreateTest, MissingAndDamagedFilesAreRefusedWithTheirText)
{
    LifeResult missing = m_env.Load("nothing");
    EXPECT_FALSE(missing.wallet);
    EXPECT_EQ(missing.status, DatabaseStatus::FAILED_NOT_FOUND);
    EXPECT_EQ(missing.error.untranslated.rfind("Wallet file verification failed. Failed to load database path", 0), 0u)
        << missing.error.untranslated;

    // A wallet from a newer program, and one with an unreadable critical record.
    struct Damage {
        // The name is both the wallet's name and the trace text. write gets the open database of a
        // healthy wallet and overwrites one record in it; error is a format string whose %s takes
        // the data file's name.
        const char* name;
        std::function<void(WalletDatabase&)> write;
        const char* error; // %s: the file name
    };
    // Each row replaces a record the load cannot do without, so the wallet is refused instead of
    // loaded with a warning. In the "corrupt" row the cast to uint64_t has to come before the
    // shift, because shifting a 32-bit int by 36 is undefined.
    const std::vector<Damage> damages{
        {"newer", [](WalletDatabase& db) { PutRecord(db, DBKeys::MINVERSION, int32_t(169901)); },
         "Wallet loading failed. Error loading %s: Wallet requires newer version of Korvane Raze"},
        {"corrupt", [](WalletDatabase& db) { PutRecord(db, DBKeys::FLAGS, uint64_t(1) << 36); },
         "Wallet loading failed. Error loading %s: Wallet corrupted"},
        {"signer", [](WalletDatabase& db) { PutRecord(db, DBKeys::FLAGS, uint64_t(WALLET_FLAG_EXTERNAL_SIGNER | WALLET_FLAG_DESCRIPTORS)); },
         "Wallet loading failed. Error loading %s: External signer wallet being loaded without external signer support compiled"},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        LifeResult made = m_env.Create(d.name, LifeEnv::NewWalletOptions(Descriptors()));
        ASSERT_TRUE(made.wallet);
        // Taken before the unload, which clears the wallet pointer; the expected error text needs
        // it afterwards.
        const std::string file = made.wallet->GetDatabase().Filename();
        // Goes straight to the database, past the loaded wallet, which keeps its old values in
        // memory. The record takes effect when the file is next loaded.
        d.write(made.wallet->GetDatabase());
        m_env.Unload(made.wallet);
        // Starts after the unload above, which logs a "Releasing wallet" line of its own. The line
        // found below must therefore come from the failed load letting go of its half-loaded
        // wallet.
        LogCapture log;
        LifeResult r = m_env.Load(d.name);
        EXPECT_FALSE(r.wallet);
        EXPECT_EQ(r.status, DatabaseStatus::FAILED_LOAD);
        EXPECT_EQ(r.error.untranslated, tinyformat::format(d.error, file));
        EXPECT_TRUE(log.Has("[" + std::string(d.name) + "] Releasing wallet"));
        EXPECT_TRUE(GetWallets(m_env.Context()).empty());
    }

    // Bytes that are no store at all.
    fs::create_directories(m_env.WalletDir() / "junk");
    // The temporary stream closes at the end of this statement, so all 5000 bytes are on disk
    // before the load looks at them.
    std::ofstream(m_env.WalletDir() / "junk" / "wallet.dat", std::ios::binary) << std::string(5000, 'x');
    LifeResult junk = m_env.Load("junk");
    EXPECT_FALSE(junk.wallet);
    EXPECT_NE(junk.status, DatabaseStatus::SUCCESS);
    // The prefix tells the stage: these bytes are turned away at verification, while the damaged
    // records above passed it and failed with "Wallet loading failed.".
    EXPECT_EQ(junk.error.untranslated.rfind("Wallet file verification failed. ", 0), 0u) << junk.error.untranslated;
}

// An unreadable transaction, unlike the damaged records of the test before, does not cost the user
// the wallet: the load succeeds and says that it rescans.
TEST_P(CreateTest, UnreadableTransactionsLoadWithAWarning)
{
    LifeResult made = m_env.Create("tx", LifeEnv::NewWalletOptions(Descriptors()));
    ASSERT_TRUE(made.wallet);
    const std::string file = made.wallet->GetDatabase().Filename();
    // The key is well formed, a TX tag with a transaction id, but the value is two bytes, too few
    // for a transaction. The failure is thus in reading the value, not in recognising the record.
    PutRawRecord(made.wallet->GetDatabase(), Serialized(std::make_pair(DBKeys::TX, uint256(uint8_t{9}))), Bytes{0xfd, 0x01});
    m_env.Unload(made.wallet);
    LifeResult r = m_env.Load("tx");
    ASSERT_TRUE(r.wallet) << r.error.untranslated;
    // An ASSERT because the next check indexes the vector, which must not happen when it is empty.
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(r.warnings[0].untranslated,
              tinyformat::format("Error reading %s! Transaction data may be missing or incorrect. Rescanning wallet.", file));
}

TEST_P(CreateTest, EveryKindOfNameIsMadeWholeAndLeavesNoUnfinishedDirectory)
{
    // A name whose place does not exist is made beside it and renamed in;
    // the unnamed wallet (the wallet directory itself) and an existing
    // empty directory get their data file made inside them and moved in.
    fs::create_directories(m_env.WalletDir() / "existing");
    // An absolute path used as a wallet name stands for itself and is not put under the wallet
    // directory. That is why this wallet is missing from the listing check at the end.
    const fs::path outside = m_env.Root() / "outside" / "abs";
    const std::vector<std::string> names{"plain", "sub/nested", "existing", "", PathToUtf8String(outside)};
    for (const std::string& name : names) {
        SCOPED_TRACE("name '" + name + "'");
        LifeResult made = m_env.Create(name, LifeEnv::NewWalletOptions(Descriptors()));
        ASSERT_TRUE(made.wallet) << made.error.untranslated;
        EXPECT_EQ(made.status, DatabaseStatus::SUCCESS);
        const CScript script = NewReceiveScript(*made.wallet);
        // The directory the data file must end up in. Joining an absolute name to the wallet
        // directory gives the name itself, so the outside wallet needs no branch of its own.
        const fs::path place = name.empty() ? m_env.WalletDir() : fs::path(AbsPathJoin(m_env.WalletDir(), PathFromUtf8String(name)));
        EXPECT_EQ(PathFromUtf8String(made.wallet->GetDatabase().Filename()).parent_path(), place);
        // A creation can build beside a new directory or beside the data file in an existing one,
        // so both places are looked at for each name, as is the mark inside the finished
        // directory. The wallet is still loaded here: the creation itself must have cleaned up,
        // not the unload.
        EXPECT_FALSE(fs::exists(UnfinishedWalletPath(place)));
        EXPECT_FALSE(fs::exists(UnfinishedWalletPath(place / "wallet.dat")));
        EXPECT_FALSE(fs::exists(place / UNFINISHED_WALLET_MARK));
        m_env.Unload(made.wallet);
        LifeResult loaded = m_env.Load(name);
        ASSERT_TRUE(loaded.wallet) << loaded.error.untranslated;
        EXPECT_TRUE(Owns(*loaded.wallet, script));
        m_env.Unload(loaded.wallet);
        // The wallet is unloaded by now, so the refusal has to come from what is on disk and not
        // from the list of loaded wallets.
        LifeResult again = m_env.Create(name, LifeEnv::NewWalletOptions(Descriptors()));
        EXPECT_FALSE(again.wallet);
        EXPECT_NE(again.error.untranslated.find("Database already exists."), std::string::npos) << again.error.untranslated;
    }
    // The named wallets inside the directory are listed, nothing unfinished.
    std::set<std::string> listed;
    // The paths come back relative to the wallet directory, which lets them be compared with the
    // names given at creation, such as "sub/nested".
    for (const fs::path& p : ListDatabases(m_env.WalletDir())) listed.insert(PathToUtf8String(p));
    for (const char* name : {"plain", "sub/nested", "existing"}) EXPECT_EQ(listed.count(name), 1u) << name;
    // Searches the whole name and not just its start, so an unfinished directory below "sub" would
    // be noticed too.
    for (const std::string& name : listed) EXPECT_EQ(name.find(UNFINISHED_WALLET_PREFIX), std::string::npos) << name;
}

TEST_P(CreateTest, AWalletNamedWithTheUnfinishedPrefixIsNeverTakenByACreation)
{
    // A user's wallet may be named like the directory a creation builds in
    // (the prefix and another wallet's name). Creating that other name
    // builds elsewhere and leaves the user's wallet whole, whether it is
    // loaded, unloaded, restored from a backup or nested in a directory.
    enum class Before { LOADED, UNLOADED, RESTORED };
    // user is the wallet that bears the prefix and must survive; created is the name whose
    // creation could collide with it. what is the trace text and, for the restored row, also the
    // stem of the source wallet's and the backup's names.
    struct Case {
        const char* what;
        Before before;
        std::string user;
        std::string created;
    };
    const std::string prefix = UNFINISHED_WALLET_PREFIX;
    // The prefix goes on the last part of the path, as the nested row shows: for "sub/n" the name
    // to collide with is "sub/" plus the prefix plus "n", not the prefix before "sub".
    const std::vector<Case> cases{
        {"loaded", Before::LOADED, prefix + "a", "a"},
        {"unloaded", Before::UNLOADED, prefix + "b", "b"},
        {"restored", Before::RESTORED, prefix + "c", "c"},
        {"nested", Before::UNLOADED, "sub/" + prefix + "n", "sub/n"},
    };
    // Grows over the rows and is not reset, because the first three share the wallet directory. In
    // the second row the walk below meets the prefixed wallet of the first as well, which is a
    // user's wallet and no leftover.
    std::set<fs::path> users;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LifeResult user;
        if (c.before == Before::RESTORED) {
            LifeResult source = m_env.Create(std::string(c.what) + "_source", LifeEnv::NewWalletOptions(Descriptors()));
            ASSERT_TRUE(source.wallet) << source.error.untranslated;
            (void)NewReceiveScript(*source.wallet);
            const fs::path backup = m_env.Root() / (std::string(c.what) + ".bak");
            ASSERT_TRUE(source.wallet->BackupWallet(PathToUtf8String(backup)));
            // The source is unloaded before the restore, so the wallet that stays loaded during
            // the creation is the restored one.
            m_env.Unload(source.wallet);
            user = m_env.Restore(backup, c.user);
        } else {
            user = m_env.Create(c.user, LifeEnv::NewWalletOptions(Descriptors()));
        }
        ASSERT_TRUE(user.wallet) << user.error.untranslated;
        const CScript script = NewReceiveScript(*user.wallet);
        // Read while the wallet is sure to be loaded; the next line may clear the pointer.
        const fs::path user_file = PathFromUtf8String(user.wallet->GetDatabase().Filename());
        // The loaded and the restored wallet stay open while the other name is created, so the
        // creation is tried against a wallet in use as well as one that is just files.
        if (c.before == Before::UNLOADED) m_env.Unload(user.wallet);

        LifeResult made = m_env.Create(c.created, LifeEnv::NewWalletOptions(Descriptors()));
        ASSERT_TRUE(made.wallet) << made.error.untranslated;
        EXPECT_TRUE(fs::exists(user_file)) << "the creation of '" << c.created << "' removed the wallet '" << c.user << "'";
        m_env.Unload(made.wallet);
        // The pointer is null here for the rows unloaded before the creation, hence the test.
        if (user.wallet) m_env.Unload(user.wallet);

        // Nothing the creation built in is left beside the wallets.
        const fs::path user_path = AbsPathJoin(m_env.WalletDir(), PathFromUtf8String(c.user));
        // Has to be added before the walk, or this row's own wallet would be reported as a
        // leftover.
        users.insert(user_path);
        for (const auto& entry : fs::directory_iterator(user_path.parent_path())) {
            const std::string entry_name = PathToUtf8String(entry.path().filename());
            // Whole paths are compared. The walk starts from user_path.parent_path(), so its
            // entries are spelled just like the stored ones.
            if (users.count(entry.path()) == 0) {
                // Not equal to 0 means that the name does not begin with the prefix. What else
                // lies in the directory is of no concern here.
                EXPECT_NE(entry_name.rfind(prefix, 0), 0u) << entry_name;
            }
        }
        // Both load, the user's wallet with its keys.
        LifeResult loaded = m_env.Load(c.user);
        ASSERT_TRUE(loaded.wallet) << loaded.error.untranslated;
        EXPECT_TRUE(Owns(*loaded.wallet, script));
        m_env.Unload(loaded.wallet);
        LifeResult other = m_env.Load(c.created);
        ASSERT_TRUE(other.wallet) << other.error.untranslated;
        m_env.Unload(other.wallet);
    }
}

// The name alone must not condemn a directory: without the mark inside, the cleanup has to count
// it as a wallet. Taking the prefix as proof would delete a user's keys.
TEST_P(CreateTest, ADirectoryWithThePrefixButWithoutTheMarkIsAWalletAStartKeeps)
{
    LifeResult made = m_env.Create("plain", LifeEnv::NewWalletOptions(Descriptors()));
    ASSERT_TRUE(made.wallet) << made.error.untranslated;
    const CScript script = NewReceiveScript(*made.wallet);
    m_env.Unload(made.wallet);
    const std::string name = std::string(UNFINISHED_WALLET_PREFIX) + "plain";
    // Renaming a finished wallet gives a directory with the prefix and without the mark. The
    // unload comes first because the files must not be open when the directory moves.
    fs::rename(m_env.WalletDir() / "plain", m_env.WalletDir() / name);

    // The return value counts what was removed, so 0 says that the cleanup passed over the renamed
    // directory. The load and the key check below confirm that its content is whole.
    EXPECT_EQ(RemoveUnfinishedWallets(m_env.WalletDir()), 0);
    LifeResult loaded = m_env.Load(name);
    ASSERT_TRUE(loaded.wallet) << loaded.error.untranslated;
    EXPECT_TRUE(Owns(*loaded.wallet, script));
    m_env.Unload(loaded.wallet);
}

TEST_P(CreateTest, PrivateKeysCanOnlyBeDisabledAtCreation)
{
    LifeResult made = m_env.Create("k", LifeEnv::NewWalletOptions(Descriptors()));
    ASSERT_TRUE(made.wallet);
    const std::string file = made.wallet->GetDatabase().Filename();
    m_env.Unload(made.wallet);
    // The options are filled by hand and LoadWallet is called directly, because the load helper
    // takes a name and no options. must_exist makes this a load, so the flag meets a wallet that
    // already has its keys.
    DatabaseOptions options;
    options.must_exist = true;
    options.new_wallet_flags = WALLET_FLAG_DISABLE_PRIVATE_KEYS;
    LifeResult r;
    r.wallet = LoadWallet(m_env.Context(), "k", std::nullopt, options, r.status, r.error, r.warnings);
    EXPECT_FALSE(r.wallet);
    EXPECT_EQ(r.error.untranslated,
              tinyformat::format("Wallet loading failed. Error loading %s: Private keys can only be disabled during creation", file));
}

// Runs with and without the blank flag. A single log capture spans creation, load, both unlock
// tries and unload, so the passphrase is looked for after all the steps that handle it.
TEST_P(CreateTest, APassphraseWalletIsEncryptedBeforeItGetsKeys)
{
    // The space after \x01 also ends the escape: a "b" right behind it would be read as another
    // hex digit. The log search at the end uses the text before the control byte, so it still
    // matches if that byte is logged in another form.
    const std::string passphrase = "correct horse \x01 battery";
    for (const bool blank : {false, true}) {
        SCOPED_TRACE(blank);
        const std::string name = blank ? "eb" : "e";
        LogCapture log;
        DatabaseOptions options = LifeEnv::NewWalletOptions(Descriptors(), blank ? uint64_t(WALLET_FLAG_BLANK_WALLET) : 0);
        options.new_wallet_passphrase = passphrase;
        LifeResult made = m_env.Create(name, options);
        ASSERT_TRUE(made.wallet) << made.error.untranslated;
        EXPECT_TRUE(made.wallet->HasEncryptionKeys());
        // A creation hands the wallet back locked, even when it has just made keys in it.
        EXPECT_TRUE(made.wallet->IsLocked());
        EXPECT_EQ(made.wallet->IsWalletFlagSet(WALLET_FLAG_BLANK_WALLET), blank);
        // Empty in one of the four combinations: a blank descriptor wallet. A blank legacy wallet
        // still has its manager, just without keys, and the wallets that are not blank have
        // managers on both stores.
        EXPECT_EQ(made.wallet->GetAllScriptPubKeyMans().empty(), blank && Descriptors());
        m_env.Unload(made.wallet);

        LifeResult loaded = m_env.Load(name);
        ASSERT_TRUE(loaded.wallet) << loaded.error.untranslated;
        EXPECT_TRUE(loaded.wallet->IsLocked());
        // The wrong passphrase comes first, while the wallet is still locked, so that its refusal
        // is not hidden by an earlier unlock.
        EXPECT_FALSE(loaded.wallet->Unlock(SecureString("wrong")));
        EXPECT_TRUE(loaded.wallet->Unlock(SecureString(passphrase)));
        // A blank wallet has no keys to make an address from, so for it the right passphrase
        // unlocking is all there is to check.
        if (!blank) {
            const CScript script = NewReceiveScript(*loaded.wallet);
            EXPECT_TRUE(Owns(*loaded.wallet, script));
        }
        m_env.Unload(loaded.wallet);
        EXPECT_FALSE(log.Has("correct horse")) << "the passphrase reached the log";
    }
}

TEST_P(CreateTest, AWrongPassphraseNeverOpensAWalletWithoutKeys)
{
    // A blank wallet has no key to try a master key on: only its record
    // tells a right passphrase from a wrong one, and the padding check of
    // the decryption passes about one wrong passphrase in 256. The record is
    // made again with one derivation round (the same passphrase, a fixed
    // salt and key), so that thousands of wrong passphrases are tried fast,
    // the same ones on every run.
    const SecureString right("right passphrase");
    DatabaseOptions options = LifeEnv::NewWalletOptions(Descriptors(), WALLET_FLAG_BLANK_WALLET);
    options.new_wallet_passphrase = right;
    LifeResult made = m_env.Create("blank-e", options);
    ASSERT_TRUE(made.wallet) << made.error.untranslated;
    CWallet& wallet = *made.wallet;
    // A copy of the record as rebuilt below. The trial decryptions use it without holding the
    // wallet's mutex, and it is what the stored record is compared with after the refused change.
    CMasterKey record;
    {
        std::lock_guard lock(wallet.m_wallet_mutex);
        ASSERT_EQ(wallet.master_keys.size(), 1u);
        // A reference into the wallet's map: the edits below change the record that Unlock reads.
        // Nothing here writes it to the database.
        CMasterKey& stored = wallet.master_keys.begin()->second;
        stored.nDeriveIterations = 1;
        stored.vchSalt.assign(CRYPTER_SALT_SIZE, 0x11);
        WalletCrypter crypter;
        // Salt, rounds and method must be those of the stored record, with 1 matching the
        // nDeriveIterations set above. Otherwise Unlock would derive another key and refuse even
        // the right passphrase.
        ASSERT_TRUE(crypter.SetKeyFromPassphrase(right, stored.vchSalt, 1, 0));
        // The master key is swapped for a fixed one. This works because the wallet is blank: no
        // private key is encrypted under the old master key, so none becomes unreadable.
        ASSERT_TRUE(crypter.Encrypt(KeyingMaterial(CRYPTER_KEY_SIZE, 0x5a), stored.vchCryptedKey));
        record = stored;
    }
    // Builds the text from the number alone, so wrong(i) gives the same passphrase each time and a
    // number kept in padding_passed is enough to get it back. The iterators are needed because
    // SecureString has an allocator of its own and is not made from a std::string directly.
    const auto wrong = [](int i) {
        const std::string text = "wrong passphrase " + std::to_string(i);
        return SecureString(text.begin(), text.end());
    };
    std::vector<int> padding_passed;
    // At about one pass in 256, 3000 tries give some 12 wrong passphrases that get through the
    // padding check, enough that the hard case practically always occurs.
    for (int i = 0; i < 3000; ++i) {
        WalletCrypter crypter;
        KeyingMaterial opened;
        ASSERT_TRUE(crypter.SetKeyFromPassphrase(wrong(i), record.vchSalt, 1, 0));
        // The same decryption done by hand, without the wallet's own check. A success under a
        // wrong key means that just the padding happened to fit; these are the passphrases a check
        // by padding alone would let in.
        if (crypter.Decrypt(record.vchCryptedKey, opened)) padding_passed.push_back(i);
        EXPECT_FALSE(wallet.Unlock(wrong(i))) << "wrong passphrase " << i << " unlocked the wallet";
    }
    // Without such a passphrase the loop would have shown nothing beyond the padding check, and
    // front() below would be called on an empty vector.
    ASSERT_FALSE(padding_passed.empty()) << "no wrong passphrase passed the padding check";
    EXPECT_TRUE(wallet.IsLocked());
    // Uses a passphrase known to pass the padding check. If it were accepted, a wrongly decrypted
    // master key would be encrypted again under the new passphrase and the real one lost.
    EXPECT_FALSE(wallet.ChangePassphrase(wrong(padding_passed.front()), SecureString("new passphrase")));
    {
        std::lock_guard lock(wallet.m_wallet_mutex);
        EXPECT_EQ(wallet.master_keys.begin()->second.vchCryptedKey, record.vchCryptedKey) << "the record is unchanged";
    }
    // Shows that the rebuilt record is a working one, so the refusals above were due to the
    // passphrases and not to a broken record, and that the refused change did no harm.
    EXPECT_TRUE(wallet.Unlock(right));
    // Ends the life of the wallet that the reference above names; neither it nor the stored record
    // may be used after this.
    m_env.Unload(made.wallet);
}

// Runs each TEST_P once per store, under names such as
// Stores/CreateTest.CreationRefusals/LegacyBdb.
INSTANTIATE_TEST_SUITE_P(Stores, CreateTest, ::testing::Values(Kind{"DescriptorSqlite", true}, Kind{"LegacyBdb", false}), KindName);

TEST(CreateOrphanRecord, AKeyRecordOfAMissingDescriptorIsSkippedWithAWarning)
{
    // What an import stopped between its key and its descriptor record left
    // behind: a key naming a descriptor the file does not hold. The wallet
    // loads (warned), its own keys intact; only the stray key is left out.
    LifeEnv env;
    LogCapture log;
    LifeResult made = env.Create("orphan", LifeEnv::NewWalletOptions(/*descriptors=*/true));
    ASSERT_TRUE(made.wallet);
    const std::string file = made.wallet->GetDatabase().Filename();
    const CScript script = NewReceiveScript(*made.wallet);
    const std::set<uint256> ids = ManagerIds(*made.wallet);
    // A valid key pair, so that the missing descriptor is the one thing wrong with the record.
    CKey stray;
    stray.MakeNewKey(true);
    const uint256 missing(uint8_t{0x42});
    {
        // The batch has its own scope so that it is finished with the database before the unload
        // closes it.
        WalletBatch batch(made.wallet->GetDatabase());
        ASSERT_TRUE(batch.WriteDescriptorKey(missing, stray.GetPubKey(), stray.GetPrivKey()));
    }
    env.Unload(made.wallet);

    LifeResult r = env.Load("orphan");
    ASSERT_TRUE(r.wallet) << r.error.untranslated;
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(r.warnings[0].untranslated, tinyformat::format("Error reading %s! All keys read correctly, but transaction data or address "
                                                             "book entries might be missing or incorrect.",
                                                             file));
    EXPECT_TRUE(log.Has("[orphan] Warning: A descriptor key record names descriptor " + missing.ToString() +
                        ", which the wallet does not hold; skipped"))
        << log.Tail(8);
    // The same ids as before also means that no manager was made up for the descriptor the stray
    // key names.
    EXPECT_EQ(ManagerIds(*r.wallet), ids);
    EXPECT_TRUE(Owns(*r.wallet, script));
    // The wallet must not just know its old script but still be able to hand out a new one.
    EXPECT_FALSE(NewReceiveScript(*r.wallet).empty());
}

namespace {

/** One option set for a wallet and what it must give. */
struct OptionCase {
    const char* option;
    const char* value;
    const char* error;   // null: the wallet loads
    const char* warning; // null: no warning
    // May be empty, as in the rows that expect an error; the loop tests it before the call.
    std::function<void(const CWallet&)> check;
};

} // namespace

TEST(CreateOptionsTest, EachOptionGivesItsValueErrorOrWarning)
{
    // Amounts are given in coins and checked in the smallest unit, 100,000,000 to the coin:
    // "0.0001" becomes 10000. Values just past a limit show where a warning starts: for -maxapsfee
    // 10000 passes silently and 10001 warns. There "-1" is kept as the plain number -1 and not
    // turned into minus one coin, while -2, and -1 for -maxtxfee, are errors.
    const std::vector<OptionCase> cases{
        {"-maxapsfee", "-1", nullptr, nullptr, [](const CWallet& w) { EXPECT_EQ(w.m_max_aps_fee, -1); }},
        {"-maxapsfee", "0.0001", nullptr, nullptr, [](const CWallet& w) { EXPECT_EQ(w.m_max_aps_fee, 10000); }},
        {"-maxapsfee", "0.00010001", nullptr,
         "-maxapsfee is set very high! This is the maximum transaction fee you pay (in addition to the normal fee) to prioritize "
         "partial spend avoidance over regular coin selection.",
         [](const CWallet& w) { EXPECT_EQ(w.m_max_aps_fee, 10001); }},
        {"-maxapsfee", "-2", "Invalid amount for -maxapsfee=<amount>: '-2'", nullptr, nullptr},
        {"-fallbackfee", "0", nullptr, nullptr,
         [](const CWallet& w) {
             EXPECT_FALSE(w.m_allow_fallback_fee);
             EXPECT_EQ(w.m_fallback_fee.GetFeePerK(), 0);
         }},
        {"-fallbackfee", "0.0002", nullptr, nullptr,
         [](const CWallet& w) {
             EXPECT_TRUE(w.m_allow_fallback_fee);
             EXPECT_EQ(w.m_fallback_fee.GetFeePerK(), 20000);
         }},
        {"-fallbackfee", "x", "Invalid amount for -fallbackfee=<amount>: 'x'", nullptr, nullptr},
        {"-fallbackfee", "0.02", nullptr,
         "-fallbackfee is set very high! This is the transaction fee you may pay when fee estimates are not available.", nullptr},
        {"-mintxfee", "abc", "Invalid amount for -mintxfee=<amount>: 'abc'", nullptr, nullptr},
        {"-mintxfee", "0.00002", nullptr, nullptr, [](const CWallet& w) { EXPECT_EQ(w.m_min_fee.GetFeePerK(), 2000); }},
        {"-mintxfee", "0.01000001", nullptr,
         "-mintxfee is set very high! This is the minimum transaction fee you pay on every transaction.", nullptr},
        {"-discardfee", "", "Invalid amount for -discardfee=<amount>: ''", nullptr, nullptr},
        {"-discardfee", "0.0003", nullptr, nullptr, [](const CWallet& w) { EXPECT_EQ(w.m_discard_rate.GetFeePerK(), 30000); }},
        {"-paytxfee", "0.0001", nullptr, nullptr, [](const CWallet& w) { EXPECT_EQ(w.m_pay_tx_fee.GetFeePerK(), 10000); }},
        {"-paytxfee", "1", nullptr, "-paytxfee is set very high! This is the transaction fee you will pay if you send a transaction.",
         nullptr},
        {"-paytxfee", "1e", "Invalid amount for -paytxfee=<amount>: '1e'", nullptr, nullptr},
        // Without a chain there is no minimum relay rate to hold a fee against.
        {"-maxtxfee", "2", nullptr, "-maxtxfee is set very high! Fees this large could be paid on a single transaction.",
         [](const CWallet& w) { EXPECT_EQ(w.m_default_max_tx_fee, 2 * COIN); }},
        {"-maxtxfee", "0.5", nullptr, nullptr, [](const CWallet& w) { EXPECT_EQ(w.m_default_max_tx_fee, COIN / 2); }},
        {"-maxtxfee", "-1", "Invalid amount for -maxtxfee=<amount>: '-1'", nullptr, nullptr},
        {"-consolidatefeerate", "0.0005", nullptr, nullptr,
         [](const CWallet& w) { EXPECT_EQ(w.m_consolidate_feerate.GetFeePerK(), 50000); }},
        {"-consolidatefeerate", "many", "Invalid amount for -consolidatefeerate=<amount>: 'many'", nullptr, nullptr},
        {"-addresstype", "bech32m", nullptr, nullptr, [](const CWallet& w) { EXPECT_EQ(w.m_default_address_type, OutputType::BECH32M); }},
        {"-addresstype", "p2pk", "Unknown address type 'p2pk'", nullptr, nullptr},
        {"-changetype", "legacy", nullptr, nullptr, [](const CWallet& w) { EXPECT_EQ(w.m_default_change_type, OutputType::LEGACY); }},
        {"-changetype", "nope", "Unknown change type 'nope'", nullptr, nullptr},
        {"-txconfirmtarget", "12", nullptr, nullptr, [](const CWallet& w) { EXPECT_EQ(w.m_confirm_target, 12u); }},
        {"-walletrbf", "0", nullptr, nullptr, [](const CWallet& w) { EXPECT_FALSE(w.m_signal_rbf); }},
        {"-spendzeroconfchange", "0", nullptr, nullptr, [](const CWallet& w) { EXPECT_FALSE(w.m_spend_zero_conf_change); }},
        {"-walletbroadcast", "0", nullptr, nullptr, [](const CWallet& w) { EXPECT_FALSE(w.m_broadcast_transactions); }},
    };
    // One environment serves all rows, so a row must leave neither a loaded wallet nor a forced
    // option to the next.
    LifeEnv env;
    int n = 0;
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(std::string(c.option) + "=" + c.value);
        // Wallets of earlier rows stay on disk, so a repeated name would be refused as existing
        // instead of testing the option.
        const std::string name = "o" + std::to_string(n++);
        // Set before the creation, since that is when the wallet reads its options, and taken back
        // at the end of the row so that one option is in force at a time.
        env.Force(c.option, c.value);
        LifeResult r = env.Create(name, LifeEnv::NewWalletOptions(true));
        if (c.error) {
            EXPECT_FALSE(r.wallet);
            EXPECT_EQ(r.error.untranslated, std::string("Wallet creation failed. ") + c.error);
        } else {
            ASSERT_TRUE(r.wallet) << r.error.untranslated;
            if (c.check) c.check(*r.wallet);
            env.Unload(r.wallet);
        }
        // Also checked for the rows that fail: an error must not come with a warning.
        if (c.warning) {
            ASSERT_EQ(r.warnings.size(), 1u);
            EXPECT_EQ(r.warnings[0].untranslated, c.warning);
        } else {
            // The streamed text is evaluated only when the check fails, so warnings[0] is not
            // reached while the vector is empty.
            EXPECT_TRUE(r.warnings.empty()) << r.warnings[0].untranslated;
        }
        env.Unforce(c.option);
    }
}

// Nothing is forced here, so these are the values a wallet gets on its own. The fallback fee is
// allowed by default, while an explicit -fallbackfee=0 in the table above switches it off.
TEST(CreateOptionsTest, DefaultsWithoutOptions)
{
    LifeEnv env;
    LifeResult r = env.Create("d", LifeEnv::NewWalletOptions(true));
    ASSERT_TRUE(r.wallet);
    EXPECT_TRUE(r.wallet->m_allow_fallback_fee);
    EXPECT_EQ(r.wallet->m_confirm_target, 6u);
    EXPECT_TRUE(r.wallet->m_signal_rbf);
    EXPECT_TRUE(r.wallet->m_spend_zero_conf_change);
    EXPECT_TRUE(r.wallet->m_broadcast_transactions);
    EXPECT_EQ(r.wallet->m_max_aps_fee, 0);
    // Confirms that the wallet was made without a chain, so none of the values above came from
    // one.
    EXPECT_FALSE(r.wallet->HaveChain());
}
