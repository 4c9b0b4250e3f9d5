// The wallet tool's opening of wallet files: the texts of refused stores and
// failed loads on standard error (load texts without a line end), the store
// left closed and unharmed, and a new wallet's set-up in either format.
#include <common/args.h>
#include <test/util/temp_dir.h>
#include <wallet/records.h>
#include <wallet/wallet.h>
#include <wallet/wallettool.h>
#include <wallet/walletdb.h>

#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <string>
#include <vector>

using namespace wallet;

namespace {

// Drives the tool's opening of wallets against stores in a temporary directory and compares the
// exact text it prints. StoreWith makes a store and closes it, so that Open can then load the same
// file, capture both streams and let go of the wallet before it returns. The refusal test plants
// one unacceptable record per store; the set-up test lets the tool create the wallet itself, then
// reopens it to print its information. Both open a path more than once, so each step has to leave
// the file closed for the next.
class WalletToolTest : public ::testing::Test
{
protected:
    testutil::TempDir m_dir{"korvane_wallettool"};
    // Handed to the tool with nothing set in it; the pool size goes into g_args instead.
    ArgsManager m_args;

    // The key pool's size is process-wide: the counts below are of a full pool.
    void SetUp() override { g_args.ForceSetArg("-keypool", "1000"); }

    /** An SQLite store at path holding what write puts through a batch. */
    fs::path StoreWith(const std::string& name, const std::function<void(WalletBatch&)>& write)
    {
        const fs::path path = m_dir.path() / name;
        DatabaseOptions options;
        options.must_create = true;
        options.required_format = DatabaseFormat::SQLITE;
        DatabaseStatus status;
        bilingual_str error;
        std::unique_ptr<WalletDatabase> db = MakeDatabase(path, options, status, error);
        EXPECT_TRUE(db) << error.untranslated;
        {
            // The batch refers to the database, so this inner scope ends it before Close is
            // called.
            WalletBatch batch(*db);
            write(batch);
        }
        db->Close();
        return path;
    }

    /** Opens name at path; (wallet opened, standard output, standard error). */
    std::tuple<bool, std::string, std::string> Open(const std::string& name, const fs::path& path, const DatabaseOptions& options)
    {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        std::shared_ptr<CWallet> wallet = OpenToolWallet(m_args, name, path, options);
        const bool opened = wallet != nullptr;
        // Dropping the wallet while the capture still runs puts anything printed on closing into
        // the compared text, and frees the file for the caller's next open.
        wallet.reset();
        std::string out = ::testing::internal::GetCapturedStdout();
        std::string err = ::testing::internal::GetCapturedStderr();
        return {opened, out, err};
    }
};

TEST_F(WalletToolTest, RefusedLoadsPrintTheirText)
{
    struct Case {
        const char* name;
        std::function<void(WalletBatch&)> write;
        std::string text;
    };
    // Each text is the whole of standard error, compared exactly, so an added line end would fail.
    // The flag is built from a uint64_t because shifting a plain int by 36 would be undefined. The
    // signer's text stops after the name, with no reason given.
    const std::vector<Case> cases{
        {"newer", [](WalletBatch& b) { EXPECT_TRUE(b.WriteMinVersion(169901)); },
         "Error loading newer: Wallet requires newer version of Korvane Raze"},
        {"unknown_flag", [](WalletBatch& b) { EXPECT_TRUE(b.WriteWalletFlags(WALLET_FLAG_DESCRIPTORS | (uint64_t{1} << 36))); },
         "Error loading unknown_flag: Wallet corrupted"},
        {"signer", [](WalletBatch& b) { EXPECT_TRUE(b.WriteWalletFlags(WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_EXTERNAL_SIGNER)); },
         "Error loading signer"},
    };
    DatabaseOptions options;
    options.must_exist = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = StoreWith(c.name, c.write);
        const auto [opened, out, err] = Open(c.name, path, options);
        EXPECT_FALSE(opened);
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, c.text);
        // The store was released: it opens again.
        const auto [again, out2, err2] = Open(c.name, path, options);
        // The same text on the second load shows that the first refusal neither altered the store
        // nor kept it locked.
        EXPECT_EQ(err2, c.text);
    }

    // A path that is not there fails before any load, and this text does end its line. With
    // must_exist set, the attempt must not leave a new file or directory behind either.
    const fs::path missing = m_dir.path() / "missing";
    const auto [opened, out, err] = Open("missing", missing, options);
    EXPECT_FALSE(opened);
    EXPECT_EQ(err, "Failed to load database path '" + PathToUtf8String(missing) + "'. Path does not exist.\n");
    EXPECT_FALSE(fs::exists(missing));
}

TEST_F(WalletToolTest, NewWalletsAreSetUpInTheirFormat)
{
    struct Case {
        const char* name;
        bool descriptors;
        const char* format;
        unsigned keypool;
    };
    // The expected pool is a multiple of the 1000 set in SetUp: 8 × 1000 = 8000 for the descriptor
    // wallet and 2 × 1000 = 2000 for the legacy one.
    for (const Case& c : {Case{"d", true, "sqlite", 8000}, Case{"l", false, "bdb", 2000}}) {
        SCOPED_TRACE(c.name);
        const fs::path path = m_dir.path() / c.name;
        DatabaseOptions options;
        options.must_create = true;
        // The legacy case sets neither format nor flags, so it also pins what the defaults
        // produce: a "bdb" store without descriptors.
        if (c.descriptors) {
            options.required_format = DatabaseFormat::SQLITE;
            options.new_wallet_flags = WALLET_FLAG_DESCRIPTORS;
        }
        const auto [created, out, err] = Open(c.name, path, options);
        ASSERT_TRUE(created) << err;
        EXPECT_EQ(out, "Topping up keypool...\n");
        EXPECT_EQ(err, "");

        // Fresh options are needed: must_create in the first set would refuse the path that now
        // exists, as the end of the loop shows.
        DatabaseOptions existing;
        existing.must_exist = true;
        ::testing::internal::CaptureStdout();
        // Called directly, not through Open, because the wallet has to stay alive for
        // PrintWalletInfo.
        std::shared_ptr<CWallet> wallet = OpenToolWallet(m_args, c.name, path, existing);
        ASSERT_TRUE(wallet);
        PrintWalletInfo(*wallet);
        wallet.reset();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  std::string("Wallet info\n===========\nName: ") + c.name + "\nFormat: " + c.format +
                      "\nDescriptors: " + (c.descriptors ? "yes" : "no") + "\nEncrypted: no\nHD (hd seed available): yes\nKeypool Size: " +
                      std::to_string(c.keypool) + "\nTransactions: 0\nAddress Book: 0\n");

        // Creating over an existing wallet is refused with the path named.
        const auto [again, out2, err2] = Open(c.name, path, options);
        EXPECT_FALSE(again);
        EXPECT_EQ(err2, "Failed to create database path '" + PathToUtf8String(path) + "'. Database already exists.\n");
    }
}

} // namespace
