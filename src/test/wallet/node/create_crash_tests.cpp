// A wallet creation killed halfway: a forked child runs createwallet's
// entry point offline and sends itself SIGKILL at a named point (the new
// wallet loaded with its keys, a passphrase wallet encrypted while still
// blank, or the whole wallet not yet moved into place), for a new name, a
// name whose directory exists (empty) and the unnamed wallet in the wallet
// directory itself. Afterwards there is no wallet of the name (nothing loads
// or lists it), the next start of a node removes what was left, and the name
// can be created again whole. And the removal of the unfinished directory
// killed after each of its steps (a creation's own, once the data file went
// into an existing directory; the start's clean-up of what a cut creation
// left): what is left is still what the next start removes, and the wallet
// is whole in its place or the name free.
#include <test/util/forked_child.h>
#include <test/util/wallet/life.h>
#include <test/util/wallet/node_fixture.h>
#include <test/util/wallet/unfinished_restart.h>

#include <wallet/load.h>
#include <wallet/newwallet.h>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>

using namespace wallet;
using namespace wallet_test;

namespace {

/** Where the wallet goes: a new directory, an existing empty one, or the
 *  wallet directory itself (the unnamed wallet). */
enum class Place { NEW, EXISTING, UNNAMED };

struct CreateKill {
    const char* name;
    Place place;
    bool descriptors;
    bool passphrase;
    const char* point;
};

const CreateKill CREATE_KILLS[] = {
    {"descriptor_keys_set_up", Place::NEW, true, false, WALLET_POINT_CREATE_LOADED},
    {"descriptor_encrypted_while_blank", Place::NEW, true, true, WALLET_POINT_ENCRYPTION_COMMITTED},
    {"descriptor_whole_not_in_place", Place::NEW, true, true, WALLET_POINT_CREATE_COMPLETE},
    {"legacy_encrypted_while_blank", Place::NEW, false, true, WALLET_POINT_ENCRYPTION_COMMITTED},
    {"legacy_whole_not_in_place", Place::NEW, false, false, WALLET_POINT_CREATE_COMPLETE},
    {"existing_dir_descriptor_keys_set_up", Place::EXISTING, true, false, WALLET_POINT_CREATE_LOADED},
    {"existing_dir_descriptor_encrypted_while_blank", Place::EXISTING, true, true, WALLET_POINT_ENCRYPTION_COMMITTED},
    {"existing_dir_legacy_encrypted_while_blank", Place::EXISTING, false, true, WALLET_POINT_ENCRYPTION_COMMITTED},
    {"existing_dir_legacy_whole_not_in_place", Place::EXISTING, false, false, WALLET_POINT_CREATE_COMPLETE},
    {"unnamed_descriptor_encrypted_while_blank", Place::UNNAMED, true, true, WALLET_POINT_ENCRYPTION_COMMITTED},
    {"unnamed_descriptor_whole_not_in_place", Place::UNNAMED, true, true, WALLET_POINT_CREATE_COMPLETE},
    {"unnamed_legacy_keys_set_up", Place::UNNAMED, false, false, WALLET_POINT_CREATE_LOADED},
    {"unnamed_legacy_encrypted_while_blank", Place::UNNAMED, false, true, WALLET_POINT_ENCRYPTION_COMMITTED},
};

class CreateCrash : public ::testing::TestWithParam<CreateKill>
{
};

const std::string PASSPHRASE = "create crash pass";

} // namespace

TEST_P(CreateCrash, AKilledCreationLeavesNoWalletAndTheNameCanBeMadeAgain)
{
    const CreateKill& c = GetParam();
    const std::string name = c.place == Place::UNNAMED ? "" : "made";
    // The node starts only after the fork (the child must not inherit its
    // threads); it is declared first so that it outlives the wallets.
    std::unique_ptr<InProcessNode> node;
    LifeEnv env;
    const fs::path final_path = c.place == Place::UNNAMED ? env.WalletDir() : env.WalletDir() / name;
    if (c.place == Place::EXISTING) fs::create_directories(final_path);
    // A new wallet is built beside its place; one whose directory exists,
    // inside that directory.
    const fs::path unfinished = UnfinishedWalletPath(c.place == Place::NEW ? final_path : final_path / "wallet.dat");
    DatabaseOptions options = LifeEnv::NewWalletOptions(c.descriptors);
    if (c.passphrase) options.new_wallet_passphrase = PASSPHRASE;

    const testutil::ChildEnd end = testutil::RunForkedChild(300, [&] {
        testutil::KillAtNthCrashPoint(c.point, 1);
        (void)env.Create(name, options);
        std::_Exit(3);
    });
    ASSERT_EQ(end.signal, SIGKILL) << "the point was not reached; status " << end.status;

    if (c.place == Place::NEW) {
        EXPECT_FALSE(fs::exists(final_path));
    } else {
        EXPECT_FALSE(fs::exists(final_path / "wallet.dat")) << "a half-made wallet was left in place";
    }
    EXPECT_TRUE(IsUnfinishedWallet(unfinished));
    EXPECT_TRUE(ListDatabases(env.WalletDir()).empty()) << "an unfinished wallet is listed";
    {
        // A directory without a data file holds no wallet either.
        LifeResult loaded = env.Load(name);
        EXPECT_FALSE(loaded.wallet);
        EXPECT_EQ(loaded.status, c.place == Place::NEW ? DatabaseStatus::FAILED_NOT_FOUND : DatabaseStatus::FAILED_BAD_FORMAT)
            << loaded.error.untranslated;
        if (loaded.wallet) env.Unload(loaded.wallet); // loaded offline: it goes before the node comes
    }

    // The next start removes what the creation left.
    ExpectTheNextStartRemoves(env, node, unfinished);
    if (::testing::Test::HasFatalFailure()) return;

    // The name is free: made again, the wallet is whole and gives addresses.
    LifeResult made = env.Create(name, options);
    ASSERT_TRUE(made.wallet) << made.error.untranslated;
    EXPECT_EQ(made.status, DatabaseStatus::SUCCESS);
    EXPECT_TRUE(made.warnings.empty());
    EXPECT_FALSE(fs::exists(unfinished));
    EXPECT_FALSE(fs::exists(final_path / UNFINISHED_WALLET_MARK));
    EXPECT_EQ(PathFromUtf8String(made.wallet->GetDatabase().Filename()), final_path / "wallet.dat");
    EXPECT_EQ(made.wallet->HasEncryptionKeys(), c.passphrase);
    if (c.passphrase) {
        EXPECT_TRUE(made.wallet->IsLocked());
        ASSERT_TRUE(made.wallet->Unlock(SecureString(PASSPHRASE)));
    }
    {
        std::lock_guard lock(made.wallet->m_wallet_mutex);
        CTxDestination dest;
        bilingual_str error;
        EXPECT_TRUE(made.wallet->GetNewDestination(OutputType::BECH32, "", dest, error)) << error.untranslated;
    }
    env.Unload(made.wallet);
    {
        // Whole in its place: loaded again, it is what was made.
        LifeResult loaded = env.Load(name);
        ASSERT_TRUE(loaded.wallet) << loaded.error.untranslated;
        EXPECT_EQ(loaded.wallet->HasEncryptionKeys(), c.passphrase);
        env.Unload(loaded.wallet);
    }
    env.Context().chain = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Points, CreateCrash, ::testing::ValuesIn(CREATE_KILLS), testutil::CaseName<CreateKill>);

namespace {

/** A removal of an unfinished directory cut after its nth step, for each n
 *  until it runs whole: the creation's own removal, once the data file is
 *  in its existing directory (NEW has none: its directory is renamed in
 *  whole), or the start's clean-up of what a creation cut before the move
 *  left (at_start). */
struct RemovalCut {
    const char* name;
    Place place;
    bool descriptors;
    bool passphrase;
    bool at_start;
};

const RemovalCut REMOVAL_CUTS[] = {
    {"unnamed_legacy", Place::UNNAMED, false, false, false},
    {"unnamed_descriptor", Place::UNNAMED, true, false, false},
    {"existing_dir_legacy_with_passphrase", Place::EXISTING, false, true, false},
    {"start_unnamed_legacy", Place::UNNAMED, false, false, true},
    {"start_new_descriptor", Place::NEW, true, false, true},
};

class RemovalCrash : public ::testing::TestWithParam<RemovalCut>
{
};

/** The names in dir, for a message. */
std::string EntriesOf(const fs::path& dir)
{
    std::string names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) names += " " + PathToUtf8String(it->path().filename());
    return names;
}

} // namespace

TEST_P(RemovalCrash, ARemovalCutAtAnyStepLeavesWhatTheNextStartRemoves)
{
    const RemovalCut& c = GetParam();
    const std::string name = c.place == Place::UNNAMED ? "" : "made";
    DatabaseOptions options = LifeEnv::NewWalletOptions(c.descriptors);
    if (c.passphrase) options.new_wallet_passphrase = PASSPHRASE;
    int cuts = 0;
    for (int nth = 1; nth <= 20; ++nth) {
        SCOPED_TRACE("cut after step " + std::to_string(nth));
        std::unique_ptr<InProcessNode> node;
        LifeEnv env;
        const fs::path final_path = c.place == Place::UNNAMED ? env.WalletDir() : env.WalletDir() / name;
        if (c.place == Place::EXISTING) fs::create_directories(final_path);
        const fs::path unfinished = UnfinishedWalletPath(c.place == Place::NEW ? final_path : final_path / "wallet.dat");

        if (c.at_start) {
            const testutil::ChildEnd made = testutil::RunForkedChild(300, [&] {
                testutil::KillAtNthCrashPoint(WALLET_POINT_CREATE_COMPLETE, 1);
                (void)env.Create(name, options);
                std::_Exit(3);
            });
            ASSERT_EQ(made.signal, SIGKILL) << "the creation ran whole; status " << made.status;
            ASSERT_TRUE(IsUnfinishedWallet(unfinished));
        }
        const testutil::ChildEnd end = testutil::RunForkedChild(300, [&] {
            testutil::KillAtNthCrashPoint(WALLET_POINT_UNFINISHED_ENTRY_REMOVED, nth);
            if (c.at_start) {
                (void)RemoveUnfinishedWallets(env.WalletDir());
            } else {
                (void)env.Create(name, options);
            }
            std::_Exit(3);
        });
        if (end.signal != SIGKILL) {
            ASSERT_EQ(end.status, 3) << "the removal did not run whole";
            EXPECT_FALSE(fs::exists(unfinished)) << "the removal that ran whole left the directory";
            break;
        }
        ++cuts;
        EXPECT_TRUE(IsUnfinishedWallet(unfinished) || IsUnmarkedUnfinishedWallet(unfinished))
            << "left neither marked nor empty, holding: " << EntriesOf(unfinished);
        EXPECT_EQ(fs::exists(final_path / "wallet.dat"), !c.at_start);

        ExpectTheNextStartRemoves(env, node, unfinished);
        if (::testing::Test::HasFatalFailure()) return;
        LifeResult r = c.at_start ? env.Create(name, options) : env.Load(name);
        ASSERT_TRUE(r.wallet) << r.error.untranslated;
        EXPECT_EQ(r.wallet->HasEncryptionKeys(), c.passphrase);
        if (c.passphrase) {
            ASSERT_TRUE(r.wallet->Unlock(SecureString(PASSPHRASE)));
        }
        {
            std::lock_guard lock(r.wallet->m_wallet_mutex);
            CTxDestination dest;
            bilingual_str error;
            EXPECT_TRUE(r.wallet->GetNewDestination(OutputType::BECH32, "", dest, error)) << error.untranslated;
        }
        env.Unload(r.wallet);
        env.Context().chain = nullptr;
    }
    // The data file, the mark and the directory at least.
    EXPECT_GE(cuts, 2);
}

INSTANTIATE_TEST_SUITE_P(Steps, RemovalCrash, ::testing::ValuesIn(REMOVAL_CUTS), testutil::CaseName<RemovalCut>);
