// A restore killed halfway: a forked child restores a large backup (tens of
// MB, on SQLite and on Berkeley DB) offline and sends itself SIGKILL while
// the backup is being copied (halfway through its chunks) or once the copy
// is whole but not yet in place. Afterwards there is no wallet of the name
// (nothing lists or loads it), the next start of a node removes what was
// left, and the same restore then gives the whole wallet.
#include <test/util/forked_child.h>
#include <test/util/wallet/life.h>
#include <test/util/wallet/node_fixture.h>
#include <test/util/wallet/unfinished_restart.h>

#include <wallet/load.h>
#include <wallet/newwallet.h>
#include <wallet/scriptpubkeyman.h>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>

using namespace wallet;
using namespace wallet_test;

namespace {

struct RestoreKill {
    const char* name;
    bool descriptors;
    const char* point;
    bool halfway; // at the middle chunk of the copy, else the first arrival
};

const RestoreKill RESTORE_KILLS[] = {
    {"sqlite_during_the_copy", true, WALLET_POINT_RESTORE_COPYING, true},
    {"sqlite_copied_not_in_place", true, WALLET_POINT_RESTORE_COPIED, false},
    {"bdb_during_the_copy", false, WALLET_POINT_RESTORE_COPYING, true},
    {"bdb_copied_not_in_place", false, WALLET_POINT_RESTORE_COPIED, false},
};

class RestoreCrash : public ::testing::TestWithParam<RestoreKill>
{
};

// The copy's chunk (util/fs_helpers.cpp's CopyFileDurably).
constexpr uintmax_t COPY_CHUNK = 1 << 16;
// Labels this long, this many: a backup of about 24 MB.
constexpr size_t LABEL_SIZE = 600'000;
constexpr int LABELS = 40;

std::string Label(int i) { return std::string(LABEL_SIZE, char('a' + i % 26)) + std::to_string(i); }

} // namespace

TEST_P(RestoreCrash, AKilledRestoreLeavesNoWalletAndTheRestoreCanBeMadeAgain)
{
    const RestoreKill& c = GetParam();
    std::unique_ptr<InProcessNode> node;
    LifeEnv env;
    const std::string name = "restored";
    const fs::path final_path = env.WalletDir() / name;
    const fs::path backup = env.Root() / "big.bak";
    std::vector<CTxDestination> labelled;
    {
        LifeResult source = env.Create("source", LifeEnv::NewWalletOptions(c.descriptors));
        ASSERT_TRUE(source.wallet) << source.error.untranslated;
        for (int i = 0; i < LABELS; ++i) {
            std::lock_guard lock(source.wallet->m_wallet_mutex);
            CTxDestination dest;
            bilingual_str error;
            ASSERT_TRUE(source.wallet->GetNewDestination(OutputType::BECH32, "", dest, error)) << error.untranslated;
            ASSERT_TRUE(source.wallet->SetAddressBook(dest, Label(i), "receive"));
            labelled.push_back(dest);
        }
        ASSERT_TRUE(source.wallet->BackupWallet(PathToUtf8String(backup)));
        env.Unload(source.wallet);
    }
    const uintmax_t backup_size = fs::file_size(backup);
    ASSERT_GT(backup_size, uintmax_t{20'000'000}) << "a large backup";
    const int nth = c.halfway ? int(backup_size / COPY_CHUNK / 2) : 1;

    const testutil::ChildEnd end = testutil::RunForkedChild(300, [&] {
        testutil::KillAtNthCrashPoint(c.point, nth);
        (void)env.Restore(backup, name);
        std::_Exit(3);
    });
    ASSERT_EQ(end.signal, SIGKILL) << "the point was not reached; status " << end.status;

    EXPECT_FALSE(fs::exists(final_path)) << "a cut restore was left in place";
    const fs::path unfinished = UnfinishedWalletPath(final_path);
    EXPECT_TRUE(IsUnfinishedWallet(unfinished));
    if (c.halfway) {
        // The kill came during the copy: what is there of it is cut short.
        uintmax_t copied = 0;
        std::error_code ec;
        for (fs::directory_iterator it(unfinished, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->is_regular_file(ec)) copied = std::max(copied, it->file_size(ec));
        }
        EXPECT_GT(copied, uintmax_t{0});
        EXPECT_LT(copied, backup_size);
    }
    for (const fs::path& listed : ListDatabases(env.WalletDir())) EXPECT_NE(PathToUtf8String(listed), name);
    {
        LifeResult loaded = env.Load(name);
        EXPECT_FALSE(loaded.wallet);
        EXPECT_EQ(loaded.status, DatabaseStatus::FAILED_NOT_FOUND) << loaded.error.untranslated;
        if (loaded.wallet) env.Unload(loaded.wallet);
    }

    // The next start removes what the restore left.
    ExpectTheNextStartRemoves(env, node, unfinished);
    if (::testing::Test::HasFatalFailure()) return;

    // The name is free: restored again, the wallet is whole.
    LifeResult restored = env.Restore(backup, name);
    ASSERT_TRUE(restored.wallet) << restored.error.untranslated;
    EXPECT_EQ(restored.status, DatabaseStatus::SUCCESS);
    EXPECT_FALSE(fs::exists(final_path / UNFINISHED_WALLET_MARK));
    EXPECT_EQ(PathFromUtf8String(restored.wallet->GetDatabase().Filename()), final_path / "wallet.dat");
    {
        std::lock_guard lock(restored.wallet->m_wallet_mutex);
        for (int i = 0; i < LABELS; ++i) {
            const auto it = restored.wallet->m_address_book.find(labelled[i]);
            ASSERT_NE(it, restored.wallet->m_address_book.end()) << i;
            EXPECT_EQ(it->second.GetLabel(), Label(i)) << i;
        }
    }
    env.Unload(restored.wallet);
    env.Context().chain = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Points, RestoreCrash, ::testing::ValuesIn(RESTORE_KILLS), testutil::CaseName<RestoreKill>);
