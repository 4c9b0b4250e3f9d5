// Building a new wallet away from its place and moving it in
// (BuildNewWallet), on plain files: what appears at the place while the
// build runs is never replaced nor joined (a store's side file in an
// existing directory, a directory at a new name), and what a cut creation
// leaves in the wallet directory is removed by the next start, while a
// user's entries that only look like it stay.
#include <test/util/file_bytes.h>
#include <test/util/temp_dir.h>

#include <tinyformat.h>
#include <wallet/newwallet.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

using namespace wallet;

namespace {

using testutil::ReadAll;
using testutil::WriteAll;

/** The entries of dir whose names begin with the unfinished prefix. */
std::vector<std::string> UnfinishedEntries(const fs::path& dir)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = PathToUtf8String(entry.path().filename());
        if (name.rfind(UNFINISHED_WALLET_PREFIX, 0) == 0) found.push_back(name);
    }
    return found;
}

/** A build that makes a data file and, while it runs, lets appear. */
bool BuildAnd(const fs::path& place, const std::function<void()>& appear, std::string& error)
{
    return BuildNewWallet(place, [&](const fs::path& build_path) {
        WriteAll(build_path / "wallet.dat", std::string(4096, '\x42'));
        appear();
        return true;
    }, error);
}

} // namespace

TEST(BuildNewWallet, ASideFileThatAppearsDuringTheBuildKeepsTheDataFileOut)
{
    struct Case {
        const char* name;
        const char* file;
        std::string bytes;
    };
    const Case cases[] = {
        {"journal_with_content", "wallet.dat-journal", std::string(4096, '\x5a')},
        {"write_ahead_log", "wallet.dat-wal", std::string(8192, '\x33')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::TempDir dir("korvane_build");
        const fs::path place = dir.path() / "wallets";
        fs::create_directories(place);
        std::string error;
        EXPECT_FALSE(BuildAnd(place, [&] { WriteAll(place / c.file, c.bytes); }, error));
        EXPECT_EQ(error, tinyformat::format("Failed to create database path '%s'. Database already exists. "
                                            "A store's file of an earlier wallet is there: '%s'.",
                                            PathToUtf8String(place), PathToUtf8String(place / c.file)));
        EXPECT_FALSE(fs::exists(place / "wallet.dat")) << "the new data file went in beside the side file";
        EXPECT_TRUE(ReadAll(place / c.file) == c.bytes) << "the side file was touched";
        EXPECT_EQ(UnfinishedEntries(place), std::vector<std::string>{});
    }
}

TEST(BuildNewWallet, ADirectoryThatAppearsAtANewPlaceDuringTheBuildIsNeverReplaced)
{
    testutil::TempDir dir("korvane_build");
    const fs::path place = dir.path() / "fresh";
    std::string error;
    EXPECT_FALSE(BuildAnd(place, [&] { fs::create_directory(place); }, error));
    EXPECT_EQ(error, tinyformat::format("Failed to create database path '%s'. Database already exists.", PathToUtf8String(place)));
    ASSERT_TRUE(fs::is_directory(place));
    EXPECT_TRUE(fs::is_empty(place)) << "the new wallet was moved over the directory that appeared";
    EXPECT_EQ(UnfinishedEntries(dir.path()), std::vector<std::string>{});
}

TEST(UnfinishedWallets, AStartRemovesWhatACutCreationLeftAndKeepsWhatOnlyLooksLikeIt)
{
    testutil::TempDir dir("korvane_unfinished");
    const fs::path wallets = dir.path() / "wallets";
    const std::string prefix = UNFINISHED_WALLET_PREFIX;
    struct Entry {
        const char* what;
        fs::path path;
        bool removed;
    };
    // Made below in this order.
    const std::vector<Entry> entries = {
        {"cut before its mark was written", wallets / (prefix + "a"), true},
        {"cut with its mark", wallets / (prefix + "b"), true},
        {"cut before its mark, in a wallet's directory", wallets / "sub" / (prefix + "wallet.dat"), true},
        {"a user's wallet named with the prefix", wallets / (prefix + "c"), false},
        {"a file named with the prefix", wallets / (prefix + "d"), false},
        {"a link named with the prefix to an empty directory", wallets / (prefix + "e"), false},
        {"an empty directory of another name", wallets / "plain", false},
    };
    fs::create_directories(entries[0].path);
    fs::create_directories(entries[1].path);
    WriteAll(entries[1].path / UNFINISHED_WALLET_MARK, "");
    fs::create_directories(entries[2].path);
    WriteAll(entries[3].path / "wallet.dat", std::string(4096, '\x11'));
    WriteAll(entries[4].path, "");
    fs::create_directories(dir.path() / "target");
    fs::create_directory_symlink(dir.path() / "target", entries[5].path);
    fs::create_directories(entries[6].path);

    EXPECT_EQ(RemoveUnfinishedWallets(wallets), 3);
    for (const Entry& entry : entries) {
        std::error_code ec;
        const bool there = fs::symlink_status(entry.path, ec).type() != fs::file_type::not_found;
        EXPECT_EQ(there, !entry.removed) << entry.what;
    }
    EXPECT_TRUE(fs::is_directory(dir.path() / "target"));
    EXPECT_EQ(ReadAll(entries[3].path / "wallet.dat"), std::string(4096, '\x11'));
    EXPECT_EQ(RemoveUnfinishedWallets(wallets), 0);
}
