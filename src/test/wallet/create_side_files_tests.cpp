// A new wallet made into a directory that exists (a named one, and the
// wallet directory itself for the unnamed wallet) next to what a store left
// of an earlier data file of that name: a rollback journal with content, a
// write-ahead log made by SQLite in WAL mode with its index, the index
// alone, and the log files of a Berkeley DB environment with no data file
// of its own there. Each takes the place: the creation is refused as an
// existing database naming the side file, and neither the side file nor
// anything else there is touched, on both stores; so does one that appears
// just before the move, or a data file of the name, or a directory at a new
// name, each refused in the same words as before the build. An empty journal (what a clean close leaves) does
// not, nor do the logs of a Berkeley DB file that shares the directory's
// environment, which is left as it was. And when the load after the move
// fails (a write-ahead log appearing at the place just then), what the
// creation moved in goes and the name can be made again.
#include <test/util/file_bytes.h>
#include <test/util/temp_dir.h>
#include <test/util/wallet/life.h>

#include <util/crash_points.h>
#include <wallet/newwallet.h>
#include <wallet/scriptpubkeyman.h>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

using namespace wallet;
using namespace wallet_test;

namespace {

using testutil::ReadAll;
using testutil::WriteAll;

/** The write-ahead log and its index of an SQLite database in WAL mode
 *  with rows written since its last checkpoint, copied while its connection
 *  is still open (a close would checkpoint and remove them): what a store
 *  stopped in WAL mode leaves beside its file. */
struct WriteAheadLog {
    std::string wal;
    std::string shm;
};

WriteAheadLog MakeWriteAheadLog()
{
    testutil::TempDir dir("korvane_wal");
    const fs::path file = dir.path() / "scratch.db";
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(PathToUtf8String(file).c_str(), &db), SQLITE_OK);
    const char* sql = "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                      "CREATE TABLE main(key BLOB PRIMARY KEY NOT NULL, value BLOB NOT NULL);"
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400)"
                      " INSERT INTO main SELECT randomblob(40), randomblob(300) FROM n;";
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    WriteAheadLog log{ReadAll(fs::path(file).concat("-wal")), ReadAll(fs::path(file).concat("-shm"))};
    sqlite3_close(db);
    EXPECT_GT(log.wal.size(), 100000u) << "the log holds the rows";
    return log;
}

/** A new receiving script of the wallet, and whether the wallet can spend
 *  what a script receives. */
CScript NewReceiveScript(CWallet& wallet)
{
    std::lock_guard lock(wallet.m_wallet_mutex);
    CTxDestination dest;
    bilingual_str error;
    EXPECT_TRUE(wallet.GetNewDestination(OutputType::BECH32, "", dest, error)) << error.untranslated;
    return GetScriptForDestination(dest);
}

bool Owns(const CWallet& wallet, const CScript& script)
{
    std::lock_guard lock(wallet.m_wallet_mutex);
    return wallet.IsMine(script) == ISMINE_SPENDABLE;
}

const WriteAheadLog& TheWriteAheadLog()
{
    static const WriteAheadLog log = MakeWriteAheadLog();
    return log;
}

struct SideFile {
    const char* name;
    // Relative to the directory of the data file, and its bytes.
    std::vector<std::pair<std::string, std::string>> files;
    bool taken;
};

std::vector<SideFile> SideFiles()
{
    const WriteAheadLog& log = TheWriteAheadLog();
    return {
        {"journal_with_content", {{"wallet.dat-journal", std::string(4096, '\x5a')}}, true},
        {"empty_journal", {{"wallet.dat-journal", ""}}, false},
        {"write_ahead_log", {{"wallet.dat-wal", log.wal}, {"wallet.dat-shm", log.shm}}, true},
        {"write_ahead_log_alone", {{"wallet.dat-wal", log.wal}}, true},
        {"log_index_alone", {{"wallet.dat-shm", log.shm}}, true},
        {"berkeley_environment_log", {{"database/log.0000000001", std::string(8192, '\x11')}}, true},
        {"berkeley_environment_log_beside_a_file_of_no_store",
         {{"database/log.0000000001", std::string(8192, '\x11')}, {"notes.dat", std::string(5000, 'n')}}, true},
    };
}

} // namespace

TEST(CreateSideFiles, WhatAStoreLeftOfAnEarlierFileTakesThePlace)
{
    for (const bool descriptors : {true, false}) {
        for (const bool unnamed : {false, true}) {
            for (const SideFile& side : SideFiles()) {
                SCOPED_TRACE(std::string(side.name) + (descriptors ? " sqlite" : " bdb") + (unnamed ? " unnamed" : " named"));
                LifeEnv env;
                const std::string name = unnamed ? "" : "existing";
                const fs::path place = unnamed ? env.WalletDir() : env.WalletDir() / name;
                fs::create_directories(place);
                for (const auto& [file, bytes] : side.files) WriteAll(place / file, bytes);

                LifeResult r = env.Create(name, LifeEnv::NewWalletOptions(descriptors));
                if (!side.taken) {
                    ASSERT_TRUE(r.wallet) << r.error.untranslated;
                    EXPECT_EQ(r.status, DatabaseStatus::SUCCESS);
                    env.Unload(r.wallet);
                    continue;
                }
                EXPECT_FALSE(r.wallet);
                EXPECT_EQ(r.status, DatabaseStatus::FAILED_VERIFY) << r.error.untranslated;
                // The first side file of the row is the one named.
                EXPECT_EQ(r.error.untranslated,
                          tinyformat::format("Wallet file verification failed. Failed to create database path '%s'. Database already exists. "
                                             "A store's file of an earlier wallet is there: '%s'.",
                                             PathToUtf8String(AbsPathJoin(env.WalletDir(), PathFromUtf8String(name))),
                                             PathToUtf8String(place / side.files.front().first)));
                if (r.wallet) env.Unload(r.wallet);
                EXPECT_FALSE(fs::exists(place / "wallet.dat")) << "a wallet was moved in beside the side file";
                for (const auto& [file, bytes] : side.files) EXPECT_TRUE(ReadAll(place / file) == bytes) << file << " was touched";
                EXPECT_FALSE(fs::exists(UnfinishedWalletPath(place / "wallet.dat")));
            }
        }
    }
}

namespace {
// The hook is a plain function pointer: the place it writes to is a global.
fs::path g_log_place;
void DropLogAtThePlace(const char* point)
{
    if (std::string_view(point) != WALLET_POINT_CREATE_IN_PLACE || g_log_place.empty()) return;
    WriteAll(fs::path(g_log_place).concat("-wal"), TheWriteAheadLog().wal);
    WriteAll(fs::path(g_log_place).concat("-shm"), TheWriteAheadLog().shm);
}
} // namespace

TEST(CreateSideFiles, ALoadThatFailsAfterTheMoveTakesBackWhatWasMovedIn)
{
    (void)TheWriteAheadLog();
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "new directory");
        LifeEnv env;
        const std::string name = unnamed ? "" : "fresh";
        const fs::path place = unnamed ? env.WalletDir() : env.WalletDir() / name;
        fs::create_directories(env.WalletDir() / "other");
        WriteAll(env.WalletDir() / "other" / "keep.txt", "not the wallet's");
        g_log_place = place / "wallet.dat";
        util::SetCrashPointHookForTesting(DropLogAtThePlace);
        LifeResult r = env.Create(name, LifeEnv::NewWalletOptions(/*descriptors=*/true));
        util::SetCrashPointHookForTesting(nullptr);
        g_log_place.clear();
        EXPECT_FALSE(r.wallet) << "the log was not played onto the new file";
        if (r.wallet) env.Unload(r.wallet);
        EXPECT_FALSE(fs::exists(place / "wallet.dat")) << "the malformed wallet stays and blocks the name";
        // The new directory goes whole; in the wallet directory only the
        // data file goes (the library took the log in when it opened it).
        if (!unnamed) {
            EXPECT_FALSE(fs::exists(place)) << "the new directory goes whole";
        }
        EXPECT_TRUE(fs::is_directory(env.WalletDir()));
        EXPECT_EQ(ReadAll(env.WalletDir() / "other" / "keep.txt"), "not the wallet's");

        // Without the log the name is made again.
        std::error_code ec;
        fs::remove(place / "wallet.dat-wal", ec);
        fs::remove(place / "wallet.dat-shm", ec);
        LifeResult again = env.Create(name, LifeEnv::NewWalletOptions(/*descriptors=*/true));
        EXPECT_TRUE(again.wallet) << again.error.untranslated;
        if (again.wallet) env.Unload(again.wallet);
    }
}

namespace {
// Where and what the hook writes at the creation's last point before the
// move (a plain function pointer: globals).
fs::path g_side_file;
std::string g_side_bytes;
void DropSideFileBeforeTheMove(const char* point)
{
    if (std::string_view(point) != WALLET_POINT_CREATE_COMPLETE || g_side_file.empty()) return;
    WriteAll(g_side_file, g_side_bytes);
}
void MakeDirectoryBeforeTheMove(const char* point)
{
    if (std::string_view(point) != WALLET_POINT_CREATE_COMPLETE || g_side_file.empty()) return;
    fs::create_directories(g_side_file);
}
} // namespace

TEST(CreateSideFiles, WhatAppearsAtThePlaceBeforeTheMoveTakesIt)
{
    // Found just before the move, a side file, a data file of the name, or
    // (for a new name) anything at the place refuses the creation as the
    // look before the build does: a failed verification, in its words.
    struct Appearing {
        const char* file; // relative to the place; empty: the place itself
        std::string bytes;
        bool new_place;
    };
    const Appearing appearing[] = {
        {"wallet.dat-journal", std::string(4096, '\x5a'), false},
        {"wallet.dat-wal", TheWriteAheadLog().wal, false},
        {"wallet.dat", std::string(8192, '\x33'), false},
        {"", "", true},
    };
    for (const bool descriptors : {true, false}) {
        for (const bool unnamed : {false, true}) {
            for (const Appearing& a : appearing) {
                if (a.new_place && unnamed) continue; // the wallet directory always exists
                const std::string file = a.file;
                SCOPED_TRACE((file.empty() ? std::string("a new place's directory") : file) + (descriptors ? " sqlite" : " bdb") +
                             (unnamed ? " unnamed" : " named"));
                LifeEnv env;
                const std::string name = unnamed ? "" : "existing";
                const fs::path place = unnamed ? env.WalletDir() : env.WalletDir() / name;
                if (!a.new_place) fs::create_directories(place);
                // An empty directory made at a new place stands for what
                // another program puts there.
                g_side_file = file.empty() ? place : place / file;
                g_side_bytes = a.bytes;
                util::SetCrashPointHookForTesting(a.new_place ? MakeDirectoryBeforeTheMove : DropSideFileBeforeTheMove);
                LifeResult r = env.Create(name, LifeEnv::NewWalletOptions(descriptors));
                util::SetCrashPointHookForTesting(nullptr);
                g_side_file.clear();
                EXPECT_FALSE(r.wallet) << "made over what appeared";
                if (r.wallet) env.Unload(r.wallet);
                EXPECT_EQ(r.status, DatabaseStatus::FAILED_VERIFY);
                std::string expected = tinyformat::format("Wallet file verification failed. Failed to create database path '%s'. Database already exists.",
                                                          PathToUtf8String(AbsPathJoin(env.WalletDir(), PathFromUtf8String(name))));
                if (!file.empty() && file != "wallet.dat") {
                    expected += tinyformat::format(" A store's file of an earlier wallet is there: '%s'.", PathToUtf8String(place / file));
                }
                EXPECT_EQ(r.error.untranslated, expected);
                if (a.new_place) {
                    EXPECT_TRUE(fs::is_directory(place) && fs::is_empty(place)) << "the directory that appeared was touched";
                } else {
                    EXPECT_TRUE(ReadAll(place / file) == a.bytes) << file << " was touched";
                    if (file != "wallet.dat") {
                        EXPECT_FALSE(fs::exists(place / "wallet.dat"));
                    }
                }
                EXPECT_FALSE(fs::exists(UnfinishedWalletPath(a.new_place ? place : place / "wallet.dat")));
            }
        }
    }
}

TEST(CreateSideFiles, TheLogsOfABerkeleyFileSharingTheDirectoryLeaveTheUnnamedWalletFree)
{
    for (const bool descriptors : {true, false}) {
        SCOPED_TRACE(descriptors ? "sqlite" : "bdb");
        LifeEnv env;
        // A legacy wallet's file put into the wallet directory beside where
        // the unnamed wallet goes, and loaded there once: the directory's
        // environment keeps its logs.
        LifeResult source = env.Create("source", LifeEnv::NewWalletOptions(/*descriptors=*/false));
        ASSERT_TRUE(source.wallet) << source.error.untranslated;
        const CScript script = NewReceiveScript(*source.wallet);
        env.Unload(source.wallet);
        fs::copy_file(env.WalletDir() / "source" / "wallet.dat", env.WalletDir() / "side.dat");
        LifeResult side = env.Load("side.dat");
        ASSERT_TRUE(side.wallet) << side.error.untranslated;
        env.Unload(side.wallet);
        std::vector<fs::path> logs;
        for (const auto& entry : fs::directory_iterator(env.WalletDir() / "database")) {
            if (PathToUtf8String(entry.path().filename()).rfind("log.", 0) == 0) logs.push_back(entry.path());
        }
        ASSERT_FALSE(logs.empty()) << "the environment kept no log";
        std::vector<std::string> kept;
        for (const fs::path& log : logs) kept.push_back(ReadAll(log));

        LifeResult made = env.Create("", LifeEnv::NewWalletOptions(descriptors));
        ASSERT_TRUE(made.wallet) << made.error.untranslated;
        (void)NewReceiveScript(*made.wallet);
        env.Unload(made.wallet);
        EXPECT_TRUE(fs::exists(env.WalletDir() / "wallet.dat"));
        if (descriptors) {
            // Nothing of another store reached the environment's logs.
            for (size_t i = 0; i < logs.size(); ++i) EXPECT_TRUE(ReadAll(logs[i]) == kept[i]) << logs[i];
        }
        // Both load, the side file with its keys.
        LifeResult again = env.Load("side.dat");
        ASSERT_TRUE(again.wallet) << again.error.untranslated;
        EXPECT_TRUE(Owns(*again.wallet, script));
        env.Unload(again.wallet);
        LifeResult unnamed = env.Load("");
        EXPECT_TRUE(unnamed.wallet) << unnamed.error.untranslated;
        if (unnamed.wallet) env.Unload(unnamed.wallet);
    }
}
