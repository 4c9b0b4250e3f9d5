// A wallet creation killed halfway: a forked child runs createwallet's
// entry point offline and sends itself SIGKILL at a named point (the new
// wallet loaded with its keys, a passphrase wallet encrypted while still
// blank, or the whole wallet not yet moved into place). Afterwards there is
// no wallet of the name (nothing loads or lists it), the next start of a
// node removes what was left, and the name can be created again whole.
#include <test/util/forked_child.h>
#include <test/util/log_capture.h>
#include <test/util/wallet/life.h>
#include <test/util/wallet/node_fixture.h>

#include <wallet/load.h>
#include <wallet/walletutil.h>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>

using namespace wallet;
using namespace wallet_test;

namespace {

struct CreateKill {
    const char* name;
    bool descriptors;
    bool passphrase;
    const char* point;
};

const CreateKill CREATE_KILLS[] = {
    {"descriptor_keys_set_up", true, false, WALLET_POINT_CREATE_LOADED},
    {"descriptor_encrypted_while_blank", true, true, WALLET_POINT_ENCRYPTION_COMMITTED},
    {"descriptor_whole_not_in_place", true, true, WALLET_POINT_CREATE_COMPLETE},
    {"legacy_encrypted_while_blank", false, true, WALLET_POINT_ENCRYPTION_COMMITTED},
    {"legacy_whole_not_in_place", false, false, WALLET_POINT_CREATE_COMPLETE},
};

class CreateCrash : public ::testing::TestWithParam<CreateKill>
{
};

const std::string PASSPHRASE = "create crash pass";

} // namespace

TEST_P(CreateCrash, AKilledCreationLeavesNoWalletAndTheNameCanBeMadeAgain)
{
    const CreateKill& c = GetParam();
    const std::string name = "made";
    // The node starts only after the fork (the child must not inherit its
    // threads); it is declared first so that it outlives the wallets.
    std::unique_ptr<InProcessNode> node;
    LifeEnv env;
    DatabaseOptions options = LifeEnv::NewWalletOptions(c.descriptors);
    if (c.passphrase) options.new_wallet_passphrase = PASSPHRASE;

    const testutil::ChildEnd end = testutil::RunForkedChild(300, [&] {
        testutil::KillAtNthCrashPoint(c.point, 1);
        (void)env.Create(name, options);
        std::_Exit(3);
    });
    ASSERT_EQ(end.signal, SIGKILL) << "the point was not reached; status " << end.status;

    const fs::path final_path = env.WalletDir() / name;
    const fs::path unfinished = UnfinishedWalletPath(final_path);
    EXPECT_FALSE(fs::exists(final_path));
    EXPECT_TRUE(IsUnfinishedWallet(unfinished));
    EXPECT_TRUE(ListDatabases(env.WalletDir()).empty()) << "an unfinished wallet is listed";
    {
        LifeResult loaded = env.Load(name);
        EXPECT_FALSE(loaded.wallet);
        EXPECT_EQ(loaded.status, DatabaseStatus::FAILED_NOT_FOUND) << loaded.error.untranslated;
    }

    // The next start removes what the creation left.
    node = std::make_unique<InProcessNode>(NodeChain::GENERATED);
    ASSERT_TRUE(node->Ok());
    env.Context().chain = &node->Chain();
    {
        LogCapture log;
        EXPECT_TRUE(VerifyWallets(env.Context()));
        EXPECT_FALSE(fs::exists(unfinished));
        EXPECT_TRUE(log.Has("Removed the unfinished wallet directory " + PathToUtf8String(unfinished))) << log.Tail(5);
    }

    // The name is free: made again, the wallet is whole and gives addresses.
    LifeResult made = env.Create(name, options);
    ASSERT_TRUE(made.wallet) << made.error.untranslated;
    EXPECT_EQ(made.status, DatabaseStatus::SUCCESS);
    EXPECT_TRUE(made.warnings.empty());
    EXPECT_FALSE(fs::exists(unfinished));
    EXPECT_FALSE(fs::exists(final_path / UNFINISHED_WALLET_MARK));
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
    EXPECT_EQ(ListDatabases(env.WalletDir()).size(), 1u);
    env.Unload(made.wallet);
    env.Context().chain = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Points, CreateCrash, ::testing::ValuesIn(CREATE_KILLS), testutil::CaseName<CreateKill>);
