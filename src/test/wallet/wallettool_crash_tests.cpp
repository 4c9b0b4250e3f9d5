// The wallet tool's create and createfromdump killed halfway: a forked child
// runs the command and sends itself SIGKILL at a named point (create: while
// a legacy wallet's key pool is being written, or once the wallet is whole
// but not yet in place; createfromdump: with its records written but not
// committed, and once the wallet is whole but not yet in place), for a new
// name and for a directory that exists (the unnamed wallet in the wallet
// directory itself). Afterwards no wallet of the name is there, what was
// left is what a node's start removes, and the same command then makes the
// whole wallet.
#include <common/args.h>
#include <test/util/forked_child.h>
#include <test/util/wallet/wallet_test_util.h>
#include <wallet/db.h>
#include <wallet/dump.h>
#include <wallet/newwallet.h>
#include <wallet/scriptpubkeyman.h>
#include <wallet/wallettool.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>

using namespace wallet;

namespace {

struct ToolKill {
    const char* name;
    const char* command;
    bool descriptors;
    bool unnamed;
    const char* point;
    int nth;
};

const ToolKill TOOL_KILLS[] = {
    {"create_sqlite_whole", "create", true, false, WALLET_POINT_BUILT, 1},
    {"create_bdb_key_pool", "create", false, false, SPKM_POINT_POOL_KEY_WRITTEN, 5},
    {"create_bdb_whole", "create", false, false, WALLET_POINT_BUILT, 1},
    {"createfromdump_sqlite_records", "createfromdump", true, false, DUMP_POINT_RECORDS_WRITTEN, 1},
    {"createfromdump_bdb_records", "createfromdump", false, false, DUMP_POINT_RECORDS_WRITTEN, 1},
    {"createfromdump_sqlite_unnamed_records", "createfromdump", true, true, DUMP_POINT_RECORDS_WRITTEN, 1},
    {"createfromdump_sqlite", "createfromdump", true, false, WALLET_POINT_BUILT, 1},
    {"createfromdump_bdb", "createfromdump", false, false, WALLET_POINT_BUILT, 1},
    {"createfromdump_sqlite_unnamed", "createfromdump", true, true, WALLET_POINT_BUILT, 1},
    {"createfromdump_bdb_unnamed", "createfromdump", false, true, WALLET_POINT_BUILT, 1},
};

class ToolCrash : public ::testing::TestWithParam<ToolKill>
{
protected:
    wallet_test::TempDir m_dir{"korvane_toolcrash"};
    fs::path m_wallet_dir;

    void SetUp() override
    {
        g_args.ForceSetArg("-keypool", "10");
        m_wallet_dir = m_dir.path() / "wallets";
        fs::create_directories(m_wallet_dir);
    }

    /** Runs command on the wallet name with the options given, its output
     *  held back; whether it succeeded. */
    bool Run(const std::string& command, const std::string& name, const std::vector<std::pair<std::string, std::string>>& options)
    {
        ArgsManager args;
        args.ForceSetArg("-walletdir", PathToUtf8String(m_wallet_dir));
        if (command != "createfromdump" || !name.empty()) args.ForceSetArg("-wallet", name);
        for (const auto& [option, value] : options) args.ForceSetArg(option, value);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const bool ok = RunWalletToolCommand(args, command);
        (void)::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(ok) << command << ": " << err;
        return ok;
    }
};

} // namespace

TEST_P(ToolCrash, AKilledCommandLeavesNoWalletAndCanBeRunAgain)
{
    const ToolKill& c = GetParam();
    const std::string name = c.unnamed ? "" : "made";
    const fs::path place = c.unnamed ? m_wallet_dir : m_wallet_dir / name;
    const fs::path data_file = c.unnamed ? place / "wallet.dat" : place;
    std::vector<std::pair<std::string, std::string>> options;
    if (std::string(c.command) == "create") {
        options.emplace_back(c.descriptors ? "-descriptors" : "-legacy", "1");
    } else {
        // The dump of a wallet made first, under another name.
        ASSERT_TRUE(Run("create", "source", {{c.descriptors ? "-descriptors" : "-legacy", "1"}}));
        const std::string dump = PathToUtf8String(m_dir.path() / "source.dump");
        ASSERT_TRUE(Run("dump", "source", {{"-dumpfile", dump}}));
        options.emplace_back("-dumpfile", dump);
    }

    const testutil::ChildEnd end = testutil::RunForkedChild(300, [&] {
        testutil::KillAtNthCrashPoint(c.point, c.nth);
        ArgsManager args;
        args.ForceSetArg("-walletdir", PathToUtf8String(m_wallet_dir));
        if (!name.empty()) args.ForceSetArg("-wallet", name);
        for (const auto& [option, value] : options) args.ForceSetArg(option, value);
        (void)RunWalletToolCommand(args, c.command);
        std::_Exit(3);
    });
    ASSERT_EQ(end.signal, SIGKILL) << "the point was not reached; status " << end.status;

    EXPECT_FALSE(fs::exists(data_file)) << "a half-made wallet was left in place";
    for (const fs::path& listed : ListDatabases(m_wallet_dir)) EXPECT_NE(PathToUtf8String(listed), name);
    const fs::path unfinished = UnfinishedWalletPath(c.unnamed ? place / "wallet.dat" : place);
    EXPECT_TRUE(IsUnfinishedWallet(unfinished));
    // What a node's start does first.
    EXPECT_EQ(RemoveUnfinishedWallets(m_wallet_dir), 1);
    EXPECT_FALSE(fs::exists(unfinished));

    ASSERT_TRUE(Run(c.command, name, options));
    EXPECT_TRUE(fs::exists(place / "wallet.dat"));
    EXPECT_FALSE(fs::exists(place / UNFINISHED_WALLET_MARK));
    EXPECT_EQ(RemoveUnfinishedWallets(m_wallet_dir), 0);
    if (!name.empty()) {
        EXPECT_TRUE(Run("info", name, {}));
    }
}

INSTANTIATE_TEST_SUITE_P(Points, ToolCrash, ::testing::ValuesIn(TOOL_KILLS), testutil::CaseName<ToolKill>);
