// The stores across processes, in forked children: a child killed with
// SIGKILL at a random moment or at a named step of a flush, rewrite or
// backup leaves a store that opens, verifies and holds every write it
// reported (transactions all or nothing); a child holding a store keeps
// another process out without harm to its records; files and directories
// are created owner-only under a permissive umask.
#include <test/util/forked_child.h>
#include <test/util/wallet/wallet_test_util.h>

#include <crypto/sha256.h>
#include <wallet/bdb.h>
#include <wallet/records.h>
#include <wallet/store_points.h>
#include <wallet/walletdb.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <random>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace wallet;
using namespace wallet_test;

namespace {

constexpr uint32_t TXN_FLAG = 0x80000000u;
constexpr int TXN_RECORDS = 100;

std::string AutoKey(uint32_t op) { return "a" + std::to_string(op); }
std::string TxnKey(uint32_t op, int j) { return "t" + std::to_string(op) + "_" + std::to_string(j); }

/** The value written under a key: 40 bytes that follow from the key. */
std::string ValueOf(const std::string& key)
{
    unsigned char hash[CSHA256::OUTPUT_SIZE];
    CSHA256().Write(reinterpret_cast<const unsigned char*>(key.data()), key.size()).Finalize(hash);
    return std::string(reinterpret_cast<const char*>(hash), 32) + key.substr(0, 8);
}

//! Writes the child has reported so far.
std::atomic<uint32_t> g_reported{0};

void Report(int fd, uint32_t value)
{
    const ssize_t n = ::write(fd, &value, sizeof(value));
    if (n != sizeof(value)) std::_Exit(3);
    ++g_reported;
}

std::vector<uint32_t> ReadReports(int fd)
{
    std::vector<uint32_t> reports;
    uint32_t value;
    while (::read(fd, &value, sizeof(value)) == sizeof(value)) reports.push_back(value);
    return reports;
}

enum class Maintenance { PERIODIC_FLUSH, REWRITE, BACKUP };

struct CrashCase {
    const char* name;
    DatabaseFormat format;
    const char* kill_point; // null: killed at a random moment
    int nth;
};

/** The child's work: autocommit writes and 100-record transactions, with
 *  a flush, rewrite or backup every few operations; each completed write
 *  or commit is reported. Ends the process. */
[[noreturn]] void CrashWorkload(const fs::path& path, DatabaseFormat format, int report_fd, uint64_t seed, bool random_kill)
{
    std::mt19937_64 rng(seed);
    if (random_kill) {
        // Killed after a random number of reported writes, a random fraction
        // of a few operations later: anywhere inside a write, a transaction,
        // a flush, a rewrite or a backup.
        const uint32_t after_reports = 1 + uint32_t(rng() % 350);
        const auto delay = std::chrono::microseconds(rng() % 3000);
        std::thread([after_reports, delay] {
            while (g_reported < after_reports) std::this_thread::sleep_for(std::chrono::microseconds(50));
            std::this_thread::sleep_for(delay);
            ::raise(SIGKILL);
        }).detach();
    }
    auto db = OpenStore(path, format);
    if (!db) std::_Exit(2);
    const fs::path backup = path.parent_path() / "backup.dat";
    for (uint32_t op = 0; op < 400; ++op) {
        {
            WalletBatch batch(*db, /*flush_on_close=*/false);
            if (op % 10 == 9) {
                if (!batch.TxnBegin()) std::_Exit(2);
                for (int j = 0; j < TXN_RECORDS; ++j) {
                    if (!batch.GetBatch().Write(TxnKey(op, j), ValueOf(TxnKey(op, j)))) std::_Exit(2);
                }
                if (!batch.TxnCommit()) std::_Exit(2);
                Report(report_fd, op | TXN_FLAG);
            } else {
                if (!batch.GetBatch().Write(AutoKey(op), ValueOf(AutoKey(op)))) std::_Exit(2);
                Report(report_fd, op);
            }
        }
        switch (static_cast<Maintenance>(op % 3)) {
        case Maintenance::PERIODIC_FLUSH:
            (void)db->PeriodicFlush();
            break;
        case Maintenance::REWRITE:
            if (op % 15 == 1 && !db->Rewrite()) std::_Exit(2);
            break;
        case Maintenance::BACKUP:
            if (op % 15 == 2 && !db->Backup(PathToUtf8String(backup))) std::_Exit(2);
            break;
        }
    }
    std::_Exit(0);
}

class StoreCrash : public ::testing::TestWithParam<CrashCase>
{
};

} // namespace

TEST_P(StoreCrash, EveryReportedWriteSurvivesAKill)
{
    const CrashCase& c = GetParam();
    const int runs = c.kill_point ? 1 : 4;
    int killed_mid_run = 0;
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        TempDir dir("korvane_walletcrash");
        const fs::path path = dir.path() / "w";
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const uint64_t seed = 0x5eed0000u + uint64_t(run) * 7919u;
        const testutil::ChildEnd end = testutil::RunForkedChild(300, [&] {
            ::close(fds[0]);
            if (c.kill_point) {
                testutil::detail::g_kill_point = c.kill_point;
                testutil::detail::g_kill_countdown = c.nth;
                util::SetCrashPointHookForTesting(testutil::detail::KillAtPoint);
            }
            CrashWorkload(path, c.format, fds[1], seed, c.kill_point == nullptr);
        });
        ::close(fds[1]);
        const std::vector<uint32_t> reports = ReadReports(fds[0]);
        ::close(fds[0]);
        if (c.kill_point) {
            ASSERT_EQ(end.signal, SIGKILL) << "the named step was not reached; exit status " << end.status;
        } else {
            ASSERT_TRUE(end.signal == SIGKILL || end.status == 0) << "signal " << end.signal << " status " << end.status;
        }

        // The store opens and verifies.
        DatabaseOptions options;
        options.must_exist = true;
        options.verify = true;
        DatabaseStatus status;
        bilingual_str error;
        auto db = MakeDatabase(path, options, status, error);
        if (!db && reports.empty()) continue; // killed before the store was made
        if (end.signal == SIGKILL && !reports.empty()) ++killed_mid_run;
        ASSERT_TRUE(db) << error.untranslated << " after " << reports.size() << " reports";
        const RecordMap records = ReadAllRecords(*db);
        auto has = [&](const std::string& key) {
            auto it = records.find(Serialized(key));
            return it != records.end() && it->second == Serialized(ValueOf(key));
        };
        auto present = [&](const std::string& key) { return records.count(Serialized(key)) > 0; };

        std::set<uint32_t> reported(reports.begin(), reports.end());
        for (uint32_t r : reports) {
            if (r & TXN_FLAG) {
                for (int j = 0; j < TXN_RECORDS; ++j) EXPECT_TRUE(has(TxnKey(r & ~TXN_FLAG, j))) << TxnKey(r & ~TXN_FLAG, j);
            } else {
                EXPECT_TRUE(has(AutoKey(r))) << AutoKey(r);
            }
        }
        // Transactions are all or nothing, reported or not.
        for (uint32_t op = 9; op < 400; op += 10) {
            int found = 0;
            for (int j = 0; j < TXN_RECORDS; ++j) found += present(TxnKey(op, j));
            EXPECT_TRUE(found == 0 || found == TXN_RECORDS) << "transaction " << op << " has " << found << " records";
        }
        // A backup that was completed opens too.
        db.reset();
        if (fs::exists(dir.path() / "backup.dat")) {
            const fs::path restored = dir.path() / "restored";
            fs::create_directories(restored);
            fs::copy_file(dir.path() / "backup.dat", restored / "wallet.dat");
            auto copy = MakeDatabase(restored, options, status, error);
            EXPECT_TRUE(copy) << error.untranslated;
        }
    }
    EXPECT_GT(killed_mid_run, 0) << "no run was killed while writing";
}

INSTANTIATE_TEST_SUITE_P(
    Kills, StoreCrash,
    ::testing::Values(CrashCase{"sqlite_at_random", DatabaseFormat::SQLITE, nullptr, 0},
                      CrashCase{"bdb_at_random", DatabaseFormat::BERKELEY, nullptr, 0},
                      CrashCase{"bdb_in_periodic_flush", DatabaseFormat::BERKELEY, STORE_POINT_PERIODIC_FLUSH, 5},
                      CrashCase{"bdb_rewrite_copied", DatabaseFormat::BERKELEY, STORE_POINT_REWRITE_COPIED, 2},
                      CrashCase{"bdb_rewrite_replaced", DatabaseFormat::BERKELEY, STORE_POINT_REWRITE_REPLACED, 2},
                      CrashCase{"bdb_backup_copying", DatabaseFormat::BERKELEY, STORE_POINT_BACKUP_COPYING, 2},
                      CrashCase{"sqlite_backup_copying", DatabaseFormat::SQLITE, STORE_POINT_BACKUP_COPYING, 2}),
    testutil::CaseName<CrashCase>);

namespace {
class StoreLock : public ::testing::TestWithParam<DatabaseFormat>
{
};
} // namespace

// While a child process holds a store open, another process opening it is
// refused with the store's lock text, and the holder's records stay.
TEST_P(StoreLock, HolderKeepsOtherProcessesOut)
{
    const DatabaseFormat format = GetParam();
    TempDir dir("korvane_walletlock");
    const fs::path path = dir.path() / "w";
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // A guard against a child that hangs, not a bound on its work.
        ::alarm(600);
        auto db = OpenStore(path, format);
        if (!db) std::_Exit(2);
        {
            WalletBatch batch(*db);
            for (int i = 0; i < 20; ++i) {
                if (!batch.WriteName("held" + std::to_string(i), "x")) std::_Exit(2);
            }
        }
        auto holding = db->MakeBatch(); // the store stays in use
        Report(ready[1], 1);
        char byte;
        (void)::read(done[0], &byte, 1);
        holding.reset();
        db.reset();
        std::_Exit(0);
    }
    ::close(ready[1]);
    ::close(done[0]);
    uint32_t signal_value = 0;
    ASSERT_EQ(::read(ready[0], &signal_value, sizeof(signal_value)), ssize_t(sizeof(signal_value)));

    DatabaseOptions options;
    options.must_exist = true;
    DatabaseStatus status;
    bilingual_str error;
    auto intruder = MakeDatabase(path, options, status, error);
    EXPECT_FALSE(intruder);
    if (format == DatabaseFormat::SQLITE) {
        EXPECT_EQ(status, DatabaseStatus::FAILED_LOAD);
        EXPECT_EQ(error.untranslated, "SQLiteDatabase: Unable to obtain an exclusive lock on the database, is it being used by another instance of Korvane Raze?\n");
    } else {
        EXPECT_EQ(status, DatabaseStatus::FAILED_VERIFY);
        EXPECT_EQ(error.untranslated, "Error initializing wallet database environment " + QuotePath(path) + "!");
    }
    intruder.reset();

    ASSERT_EQ(::write(done[1], "x", 1), 1);
    ::close(done[1]);
    ::close(ready[0]);
    int wstatus = 0;
    ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << wstatus;

    auto db = MakeDatabase(path, options, status, error);
    ASSERT_TRUE(db) << error.untranslated;
    auto batch = db->MakeBatch();
    for (int i = 0; i < 20; ++i) {
        std::string label;
        EXPECT_TRUE(batch->Read(std::make_pair(DBKeys::NAME, "held" + std::to_string(i)), label)) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(BothFormats, StoreLock, ::testing::Values(DatabaseFormat::SQLITE, DatabaseFormat::BERKELEY),
                         [](const auto& info) { return std::string(FormatName(info.param)); });

namespace {

/** Paths under root (root itself excluded) whose mode is not owner-only;
 *  the lock file holds no keys and is not looked at. */
std::vector<std::string> NotOwnerOnly(const fs::path& root)
{
    std::vector<std::string> wrong;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat st;
        if (::lstat(entry.path().c_str(), &st) != 0) continue;
        const unsigned mode = st.st_mode & 07777;
        if (entry.path().filename() == ".walletlock") continue;
        if (S_ISDIR(st.st_mode) && mode != 0700) wrong.push_back(PathToUtf8String(entry.path()) + " " + std::to_string(mode));
        if (S_ISREG(st.st_mode) && mode != 0600) wrong.push_back(PathToUtf8String(entry.path()) + " " + std::to_string(mode));
    }
    return wrong;
}

} // namespace

// Every file the stores create holds keys (the data files, journals, logs,
// the error file, copies of rewrites and backups): owner-only even under a
// umask that lets others read. (Before, the SQLite file and its backups
// followed the umask and Berkeley DB data files and "db.log" were opened
// with the library's default mode.)
TEST(StoreModes, OwnerOnlyUnderAPermissiveUmask)
{
    TempDir dir("korvane_walletmodes");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const testutil::ChildEnd end = testutil::RunForkedChild(300, [&] {
        ::close(fds[0]);
        ::umask(022);
        for (const DatabaseFormat format : {DatabaseFormat::SQLITE, DatabaseFormat::BERKELEY}) {
            const fs::path path = dir.path() / FormatName(format) / "wallets" / "w";
            auto db = OpenStore(path, format);
            if (!db) std::_Exit(2);
            {
                WalletBatch batch(*db);
                if (!batch.TxnBegin()) std::_Exit(2);
                for (int i = 0; i < 50; ++i) (void)batch.WriteName("n" + std::to_string(i), std::string(500, 'x'));
                if (!batch.TxnCommit()) std::_Exit(2);
            }
            if (!db->Backup(PathToUtf8String(dir.path() / FormatName(format) / "backup.dat"))) std::_Exit(2);
            if (!db->Rewrite()) std::_Exit(2);
            (void)db->PeriodicFlush();
        }
        std::string wrong;
        for (const std::string& p : NotOwnerOnly(dir.path())) wrong += p + "\n";
        (void)::write(fds[1], wrong.data(), wrong.size());
        std::_Exit(0);
    });
    ::close(fds[1]);
    std::string wrong;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof(buffer))) > 0) wrong.append(buffer, size_t(n));
    ::close(fds[0]);
    ASSERT_EQ(end.status, 0) << "signal " << end.signal;
    EXPECT_EQ(wrong, "");
    EXPECT_TRUE(fs::exists(dir.path() / "bdb" / "wallets" / "w" / "db.log"));
    EXPECT_TRUE(fs::exists(dir.path() / "sqlite" / "backup.dat"));
}
