/*
 * Keeps wallet records in Berkeley DB files. The databases of one directory share an environment,
 * found through a map of weak references. A batch raises its database's use count, opens
 * environment and file if needed, and works under the database's gate, which also tells it the
 * transaction to join. A global mutex guards environments, registrations and use counts. Rewriting
 * and backup wait until no batch is left, while flushing skips files in use. Before a file is
 * copied or replaced, its handle is closed and the log checkpointed, so that the file stands
 * without the log.
 */
#include <wallet/bdb.h>

#include <common/args.h>
#include <compat/file.h>
#include <compat/memory.h>
#include <compat/private_file.h>
#include <logging.h>
#include <support/cleanse.h>
#include <tinyformat.h>
#include <util/fs_helpers.h>
#include <util/strencodings.h>
#include <util/time.h>
#include <util/translation.h>
#include <wallet/store_points.h>
#include <wallet/walletutil.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace wallet {

// It is recursive because the functions below call each other with it held: Flush calls
// CloseDatabase and Close, and dropping the last reference to an environment runs a destructor
// that locks it again.
std::recursive_mutex g_bdb_mutex;

namespace {

//! Environment directory text -> its environment; guarded by g_bdb_mutex.
std::map<std::string, std::weak_ptr<BerkeleyEnvironment>> g_berkeley_environments;

/** A key or value buffer handed to or received from the library, wiped
 *  (and, when the library allocated it, freed) when released. */
class SecureDbt
{
    Dbt m_dbt;

public:
    // For results: the library allocates the buffer and the destructor frees it.
    SecureDbt() { m_dbt.set_flags(DB_DBT_MALLOC); }
    // For input: the Dbt points into the caller's memory, which must outlive it. Without the
    // malloc flag the destructor wipes that memory but does not free it.
    SecureDbt(void* data, size_t size) : m_dbt(data, static_cast<u_int32_t>(size)) {}
    SecureDbt(const SecureDbt&) = delete;
    SecureDbt& operator=(const SecureDbt&) = delete;
    ~SecureDbt()
    {
        if (m_dbt.get_data() != nullptr) {
            CleanseMemory(m_dbt.get_data(), m_dbt.get_size());
            if (m_dbt.get_flags() & DB_DBT_MALLOC) std::free(m_dbt.get_data());
        }
    }
    const void* get_data() const { return m_dbt.get_data(); }
    u_int32_t get_size() const { return m_dbt.get_size(); }
    operator Dbt*() { return &m_dbt; }
};

// The stream's own buffer is wrapped, not copied, so the stream's contents are wiped when the
// result goes out of scope. Do not read the stream after that.
SecureDbt DbtOf(CDataStream& stream) { return SecureDbt(stream.data(), stream.size()); }

const char* BoolText(bool b) { return b ? "true" : "false"; }

// The library's own memory (its page cache and log buffer among it) holds
// record bytes, keys included. It starts zeroed and is wiped when freed:
// a page the library allocates and writes out only in part (a new page of
// a rewritten file) then never carries bytes of erased records that an
// earlier environment left in the heap.
void* ZeroedAlloc(size_t size) { return std::calloc(1, size ? size : 1); }

void WipingFree(void* ptr)
{
    if (ptr == nullptr) return;
    // The allocator's usable size is wiped, as a block can be larger than what was asked for and
    // free() is not told the size.
    CleanseMemory(ptr, compat::UsableAllocationSize(ptr));
    std::free(ptr);
}

void* WipingRealloc(void* ptr, size_t size)
{
    if (ptr == nullptr) return ZeroedAlloc(size);
    // A plain realloc could move the block and leave the old bytes behind in the heap. Here the
    // data goes to a zeroed block and the old one is wiped. If the allocation fails, the old block
    // stays valid, as callers of realloc expect.
    void* grown = ZeroedAlloc(size);
    if (grown == nullptr) return nullptr;
    std::memcpy(grown, ptr, std::min(size, compat::UsableAllocationSize(ptr)));
    WipingFree(ptr);
    return grown;
}

/** Installed once, before the first environment or handle is made. */
void UseWipingAllocator()
{
    static std::once_flag once;
    // The library must not free with one allocator what it got from another, so the three
    // functions are set together. Both environment constructors call this before Reset() makes the
    // first handle.
    std::call_once(once, [] {
        db_env_set_func_malloc(ZeroedAlloc);
        db_env_set_func_realloc(WipingRealloc);
        db_env_set_func_free(WipingFree);
    });
}

} // namespace

bool DatabaseFileId::operator==(const DatabaseFileId& other) const
{
    return std::memcmp(value, other.value, sizeof(value)) == 0;
}

std::shared_ptr<BerkeleyEnvironment> GetBerkeleyEnvironment(const fs::path& env_directory)
{
    // The lookup and the insertion happen under one lock, so two threads asking for the same
    // directory get the same environment.
    std::lock_guard<std::recursive_mutex> lock(g_bdb_mutex);
    const std::string key = PathToUtf8String(env_directory);
    auto it = g_berkeley_environments.find(key);
    if (it != g_berkeley_environments.end()) {
        // References are released under the mutex, so a registered
        // environment is alive here.
        if (auto env = it->second.lock()) return env;
        g_berkeley_environments.erase(it);
    }
    auto env = std::make_shared<BerkeleyEnvironment>(env_directory);
    g_berkeley_environments.emplace(key, env);
    return env;
}

BerkeleyEnvironment::BerkeleyEnvironment(const fs::path& directory) : m_directory(PathToUtf8String(directory))
{
    // This has to come before Reset(), which creates a library handle and so makes the library
    // allocate.
    UseWipingAllocator();
    Reset();
}

BerkeleyEnvironment::BerkeleyEnvironment()
{
    UseWipingAllocator();
    Reset();
    LogPrint(BCLog::WALLETDB, "BerkeleyEnvironment::MakeMock\n");
    m_dbenv->set_cachesize(1, 0, 1);
    m_dbenv->set_lg_bsize(10485760 * 4);
    // The log of this environment is kept in memory, where the buffer must be larger than a log
    // file: 40 MiB against 10 MiB here.
    m_dbenv->set_lg_max(10485760);
    m_dbenv->set_lk_max_locks(10000);
    m_dbenv->set_lk_max_objects(10000);
    m_dbenv->set_flags(DB_AUTO_COMMIT, 1);
    m_dbenv->log_set_config(DB_LOG_IN_MEMORY, 1);
    const int ret = m_dbenv->open(nullptr, DB_CREATE | DB_INIT_LOCK | DB_INIT_LOG | DB_INIT_MPOOL | DB_INIT_TXN | DB_THREAD | DB_PRIVATE, compat::PRIVATE_FILE_MODE);
    if (ret > 0) throw std::runtime_error(tinyformat::format("BerkeleyEnvironment::MakeMock: Error %d opening database environment.", ret));
    // These are set last, because Reset() above puts both flags to false.
    m_open = true;
    m_mock = true;
}

BerkeleyEnvironment::~BerkeleyEnvironment()
{
    std::lock_guard<std::recursive_mutex> lock(g_bdb_mutex);
    auto it = g_berkeley_environments.find(m_directory);
    // During destruction this environment's own weak reference has already expired, so its entry
    // is removed. An entry that leads to another, living environment under the same key is kept.
    if (it != g_berkeley_environments.end() && it->second.expired()) g_berkeley_environments.erase(it);
    Close();
}

void BerkeleyEnvironment::Reset()
{
    // The flag makes the library report errors by return code, which is what the calls in the code
    // below test.
    m_dbenv = std::make_unique<DbEnv>(DB_CXX_NO_EXCEPTIONS);
    m_open = false;
    m_mock = false;
}

bool BerkeleyEnvironment::Open(bilingual_str& err)
{
    // An environment that is already open is left alone, so Verify and every later database open
    // can call this freely.
    if (m_open) return true;

    const fs::path path = PathFromUtf8String(m_directory);
    compat::CreatePrivateDirectories(path);
    // The lock comes before anything else in the directory is touched, because the recovery
    // requested in the open call below must not run while another process uses the same files.
    if (!LockDirectory(path, ".walletlock")) {
        LogPrintf("Cannot obtain a lock on wallet directory %s. Another instance may be using it.\n", m_directory);
        err = tinyformat::format(Translate("Error initializing wallet database environment %s!"), QuotePath(path));
        return false;
    }

    const fs::path log_dir = path / "database";
    compat::CreatePrivateDirectories(log_dir);
    const fs::path error_file = path / "db.log";
    LogPrintf("BerkeleyEnvironment::Open: LogDir=%s ErrorFile=%s\n", PathToUtf8String(log_dir), PathToUtf8String(error_file));

    unsigned int env_flags = 0;
    // By default the environment's shared regions live in this process's memory and not in files
    // that other processes could join.
    if (g_args.GetBoolArg("-privdb", true)) env_flags |= DB_PRIVATE;

    m_dbenv->set_lg_dir(PathToUtf8String(log_dir).c_str());
    m_dbenv->set_cachesize(0, 0x100000, 1); // 1 MiB should be enough for just the wallet
    m_dbenv->set_lg_bsize(0x10000);
    m_dbenv->set_lg_max(1048576);
    m_dbenv->set_lk_max_locks(40000);
    m_dbenv->set_lk_max_objects(40000);
    // The logs hold record values (keys among them): owner only.
    m_dbenv->set_lg_filemode(compat::PRIVATE_FILE_MODE);
    // If the file cannot be opened, the environment works without an error log. The handle is
    // owned by this class and is closed after the environment is.
    if (FILE* file = compat::OpenPrivateAppend(error_file)) m_dbenv->set_errfile(file);
    m_dbenv->set_flags(DB_AUTO_COMMIT, 1);
    // A commit hands the log to the operating system without waiting for the disk. It survives the
    // end of the process, while surviving a power loss depends on later syncs.
    m_dbenv->set_flags(DB_TXN_WRITE_NOSYNC, 1);
    m_dbenv->log_set_config(DB_LOG_AUTO_REMOVE, 1);
    // DB_RECOVER replays or rolls back what the logs of an unclean end hold, before the first
    // database is opened.
    const int ret = m_dbenv->open(m_directory.c_str(),
                                  DB_CREATE | DB_INIT_LOCK | DB_INIT_LOG | DB_INIT_MPOOL | DB_INIT_TXN | DB_THREAD | DB_RECOVER | env_flags,
                                  compat::PRIVATE_FILE_MODE);
    if (ret != 0) {
        LogPrintf("BerkeleyEnvironment::Open: Error %d opening database environment: %s\n", ret, DbEnv::strerror(ret));
        FILE* errfile = nullptr;
        // The pointer is fetched before close(), since the handle cannot be used afterwards, and
        // the stream is closed last because the library may still write to it while closing.
        m_dbenv->get_errfile(&errfile);
        const int ret2 = m_dbenv->close(0);
        if (ret2 != 0) {
            LogPrintf("BerkeleyEnvironment::Open: Error %d closing failed database environment: %s\n", ret2, DbEnv::strerror(ret2));
        }
        if (errfile) std::fclose(errfile);
        // A handle whose open failed cannot be tried again. A fresh one lets a later Open() start
        // over.
        Reset();
        // The library's reason is in the log line above; callers match the
        // message as it is.
        err = tinyformat::format(Translate("Error initializing wallet database environment %s!"), QuotePath(path));
        if (ret == DB_RUNRECOVERY) {
            err += Untranslated(" ") + Translate("This error could occur if this wallet was not shutdown cleanly and was last loaded using a build with a newer version of Berkeley DB. If so, please use the software that last loaded this wallet");
        }
        return false;
    }
    m_open = true;
    m_mock = false;
    return true;
}

void BerkeleyEnvironment::Close()
{
    std::lock_guard<std::recursive_mutex> lock(g_bdb_mutex);
    if (!m_open) return;
    // Cleared at the start, so that a second Close() returns at once.
    m_open = false;

    // Database handles belong to the environment and have to be closed before it. The assertion
    // holds callers to having released their batches first.
    for (auto& [name, db_ref] : m_databases) {
        BerkeleyDatabase& database = db_ref.get();
        assert(database.m_refcount <= 0);
        if (database.m_db) {
            database.m_db->close(0);
            database.m_db.reset();
        }
    }

    FILE* error_file = nullptr;
    m_dbenv->get_errfile(&error_file);

    const int ret = m_dbenv->close(0);
    if (ret != 0) LogPrintf("BerkeleyEnvironment::Close: Error %d closing database environment: %s\n", ret, DbEnv::strerror(ret));
    // Removing the environment deletes its region files and needs a new handle, as the closed one
    // is spent. A mock environment has no files and no directory lock.
    if (!m_mock) DbEnv(DB_CXX_NO_EXCEPTIONS).remove(m_directory.c_str(), 0);

    if (error_file) std::fclose(error_file);

    if (!m_mock) UnlockDirectory(PathFromUtf8String(m_directory), ".walletlock");
    // A closed handle cannot be opened again.
    const bool mock = m_mock;
    // Reset() also clears the mock flag, so the flag is saved and put back around it.
    Reset();
    m_mock = mock;
}

void BerkeleyEnvironment::CloseDatabase(const std::string& file)
{
    std::lock_guard<std::recursive_mutex> lock(g_bdb_mutex);
    // The file must be registered, but its handle may be closed already, in which case nothing
    // happens. The registration stays, and the next Open() makes a new handle.
    auto it = m_databases.find(file);
    assert(it != m_databases.end());
    BerkeleyDatabase& database = it->second.get();
    if (database.m_db) {
        database.m_db->close(0);
        database.m_db.reset();
    }
}

void BerkeleyEnvironment::CheckpointAndDetach(const std::string& file)
{
    // The checkpoint brings the logged changes into the data file. lsn_reset then clears the log
    // positions stored in its pages, so the file can be read or copied without this environment's
    // log. The handle must be closed before this is called.
    m_dbenv->txn_checkpoint(0, 0, 0);
    if (m_mock) return;
    m_dbenv->lsn_reset(file.c_str(), 0);
}

DbTxn* BerkeleyEnvironment::TxnBegin(int flags)
{
    DbTxn* ptxn = nullptr;
    const int ret = m_dbenv->txn_begin(nullptr, &ptxn, flags);
    if (!ptxn || ret != 0) return nullptr;
    return ptxn;
}

void BerkeleyEnvironment::Flush(bool shutdown)
{
    const int64_t start = GetTimeMillis();
    LogPrint(BCLog::WALLETDB, "BerkeleyEnvironment::Flush: [%s] Flush(%s)%s\n", m_directory, BoolText(shutdown), m_open ? "" : " database not started");
    // Nothing is open, so there is nothing to write or close.
    if (!m_open) return;
    std::lock_guard<std::recursive_mutex> lock(g_bdb_mutex);
    bool no_db_in_use = true;
    for (auto& [name, db_ref] : m_databases) {
        const int refcount = db_ref.get().m_refcount;
        if (refcount < 0) continue; // flushed and not used since
        LogPrint(BCLog::WALLETDB, "BerkeleyEnvironment::Flush: Flushing %s (refcount = %d)...\n", name, refcount);
        // Only files without a batch are closed and detached. A single one still in use also keeps
        // a shutdown flush from closing the environment, so its batches go on working.
        if (refcount == 0) {
            CloseDatabase(name);
            LogPrint(BCLog::WALLETDB, "BerkeleyEnvironment::Flush: %s checkpoint\n", name);
            m_dbenv->txn_checkpoint(0, 0, 0);
            LogPrint(BCLog::WALLETDB, "BerkeleyEnvironment::Flush: %s detach\n", name);
            if (!m_mock) m_dbenv->lsn_reset(name.c_str(), 0);
            LogPrint(BCLog::WALLETDB, "BerkeleyEnvironment::Flush: %s closed\n", name);
        } else {
            no_db_in_use = false;
        }
    }
    LogPrint(BCLog::WALLETDB, "BerkeleyEnvironment::Flush: Flush(%s)%s took %15dms\n", BoolText(shutdown), m_open ? "" : " database not started", GetTimeMillis() - start);
    if (shutdown && no_db_in_use) {
        char** listp = nullptr;
        // With each file detached, the logs are no longer needed. Those not in use are removed
        // here, and after Close() the log directory goes as a whole.
        m_dbenv->log_archive(&listp, DB_ARCH_REMOVE);
        if (listp) std::free(listp);
        Close();
        if (!m_mock) fs::remove_all(PathFromUtf8String(m_directory) / "database");
    }
}

void BerkeleyEnvironment::Reload()
{
    std::unique_lock<std::recursive_mutex> lock(g_bdb_mutex);
    // The wait gives up the mutex so that RemoveRef can lower the counts and wake it. It releases
    // a single level of the recursive lock, so a caller that holds the mutex already, or has a
    // batch of its own open, would wait for ever.
    m_in_use.wait(lock, [this] {
        for (auto& [name, db_ref] : m_databases) {
            if (db_ref.get().m_refcount > 0) return false;
        }
        return true;
    });
    std::vector<std::string> filenames;
    for (const auto& [name, db_ref] : m_databases) filenames.push_back(name);
    for (const std::string& name : filenames) CloseDatabase(name);
    // With the counts at zero or below, this closes the environment and removes its logs. The
    // databases stay registered and get new handles when a batch next opens them.
    Flush(true);
    Reset();
    bilingual_str open_err;
    (void)Open(open_err);
}

bool CheckBerkeleyVersions(int header_major, int header_minor, int library_major, int library_minor)
{
    // The library must be 4.8 or later and equal to the headers in major and minor number. Headers
    // and library at 4.8 pass, 4.7 with 4.7 fails as too old, and headers 4.8 with library 5.3
    // fail as unequal.
    const bool at_least_4_8 = library_major > 4 || (library_major == 4 && library_minor >= 8);
    if (at_least_4_8 && library_major == header_major && library_minor == header_minor) return true;
    LogPrintf("BerkeleyDB database version conflict: header version is %d.%d, library version is %d.%d\n",
              header_major, header_minor, library_major, library_minor);
    return false;
}

bool BerkeleyDatabaseSanityCheck()
{
    int major = 0, minor = 0;
    DbEnv::version(&major, &minor, nullptr);
    return CheckBerkeleyVersions(DB_VERSION_MAJOR, DB_VERSION_MINOR, major, minor);
}

std::string BerkeleyDatabaseVersion() { return DbEnv::version(nullptr, nullptr, nullptr); }

BerkeleyDatabase::BerkeleyDatabase(std::shared_ptr<BerkeleyEnvironment> env, std::string file_name)
    : m_env(std::move(env)), m_file_name(std::move(file_name))
{
    std::lock_guard<std::recursive_mutex> lock(g_bdb_mutex);
    // The environment keeps a plain reference to this object, so the object must stay at its
    // address until the destructor removes the entry. The assertion refuses a second object for
    // the same file.
    [[maybe_unused]] auto inserted = m_env->m_databases.emplace(m_file_name, std::ref(*this));
    assert(inserted.second);
}

BerkeleyDatabase::~BerkeleyDatabase()
{
    if (!m_env) return;
    std::lock_guard<std::recursive_mutex> lock(g_bdb_mutex);
    // The handle is closed while the registration still exists, as CloseDatabase looks it up by
    // name. After that the entry and the file id go, so that the same file can be loaded again.
    m_env->CloseDatabase(m_file_name);
    assert(!m_db);
    [[maybe_unused]] const size_t erased = m_env->m_databases.erase(m_file_name);
    assert(erased == 1);
    m_env->m_file_ids.erase(m_file_name);
    // The last reference to the environment goes under the mutex.
    m_env.reset();
}

bool BerkeleyDatabase::Verify(bilingual_str& errorStr)
{
    const fs::path walletDir = m_env->Directory();
    const fs::path file_path = walletDir / m_file_name;

    LogPrintf("Using BerkeleyDB version %s\n", BerkeleyDatabaseVersion());
    LogPrintf("Using wallet %s\n", PathToUtf8String(file_path));

    if (!m_env->Open(errorStr)) return false;

    if (fs::exists(file_path)) {
        // Verification needs the file to itself, so it must run before the first batch is made.
        assert(m_refcount == 0);
        Db db(m_env->m_dbenv.get(), 0);
        // A Berkeley DB handle is finished once verify has been called, whatever the result, which
        // is why no close follows.
        const int result = db.verify(m_file_name.c_str(), nullptr, nullptr, 0);
        if (result > 0 && result != EINVAL) {
            // A system error (the file could not be read, the memory ran
            // out) is no verdict on the file's pages: its reason is given,
            // not a corrupt file. The library's own codes are negative.
            errorStr = Untranslated(tinyformat::format("Failed to verify database %s: %s", QuotePath(file_path), DbEnv::strerror(result)));
            return false;
        }
        if (result != 0) {
            errorStr = tinyformat::format(Translate("%s corrupt. Try using the wallet tool rudezu-wallet to salvage or restoring a backup."), QuotePath(file_path));
            return false;
        }
    }
    return true;
}

void BerkeleyDatabase::Open()
{
    const unsigned int flags = DB_THREAD | DB_CREATE;
    std::lock_guard<std::recursive_mutex> lock(g_bdb_mutex);
    bilingual_str open_err;
    // The environment logged why it could not open; its message stays there.
    if (!m_env->Open(open_err)) throw std::runtime_error("BerkeleyDatabase: Failed to open database environment.");
    // A handle left open by an earlier batch is shared. It stays open between batches until
    // something closes it.
    if (m_db) return;

    // The handle is built in a local and becomes m_db only after each check has passed, so a
    // failed open leaves the database closed. Each early exit closes the local handle first.
    auto pdb_temp = std::make_unique<Db>(m_env->m_dbenv.get(), 0);
    const auto close_temp = [&] { pdb_temp->close(0); };
    if (m_env->IsMock()) {
        // This forbids a backing file for the in-memory database, so its pages are not written out
        // to a temporary file.
        const int ret = pdb_temp->get_mpf()->set_flags(DB_MPOOL_NOFILE, 1);
        if (ret != 0) {
            close_temp();
            throw std::runtime_error(tinyformat::format("BerkeleyDatabase: Failed to configure for no temp file backing for database %s", m_file_name));
        }
    }
    // The data file holds keys: created owner-only, not with the library's
    // default mode under the umask.
    const int ret = pdb_temp->open(nullptr, m_env->IsMock() ? nullptr : m_file_name.c_str(), m_env->IsMock() ? m_file_name.c_str() : "main",
                                   DB_BTREE, flags, compat::PRIVATE_FILE_MODE);
    if (ret != 0) {
        close_temp();
        throw std::runtime_error(tinyformat::format("BerkeleyDatabase: Error %d, can't open database %s", ret, m_file_name));
    }
    if (!m_env->IsMock()) {
        const fs::path file_path = m_env->Directory() / m_file_name;
        std::error_code ec;
        fs::permissions(file_path, fs::perms(compat::PRIVATE_FILE_MODE), fs::perm_options::replace, ec);
        // Two files with one library file id (a file and its byte copy) must
        // never be open in one environment.
        DatabaseFileId& fileid = m_env->m_file_ids[m_file_name];
        // The id is stored in the file and copied along with it, so a plain file copy has the same
        // one. The library's page cache tells files apart by this id and would mix the pages of
        // two that share it.
        const int id_ret = pdb_temp->get_mpf()->get_fileid(fileid.value);
        if (id_ret != 0) {
            close_temp();
            throw std::runtime_error(tinyformat::format("BerkeleyDatabase: Can't open database %s (get_fileid failed with %d)", m_file_name, id_ret));
        }
        for (const auto& [name, other] : m_env->m_file_ids) {
            if (name != m_file_name && other == fileid) {
                close_temp();
                throw std::runtime_error(tinyformat::format("BerkeleyDatabase: Can't open database %s (duplicates fileid %s from %s)", m_file_name,
                                                   ToHexString(std::span<const uint8_t>(other.value, sizeof(other.value))), name));
            }
        }
    }
    m_db = std::move(pdb_temp);
}

void BerkeleyDatabase::AddRef()
{
    std::lock_guard<std::recursive_mutex> lock(g_bdb_mutex);
    // A count of -1 means flushed and not used since. The first new user goes straight to 1,
    // because adding to -1 would give 0 and make the file look idle.
    if (m_refcount < 0) {
        m_refcount = 1;
    } else {
        m_refcount++;
    }
}

void BerkeleyDatabase::RemoveRef()
{
    std::lock_guard<std::recursive_mutex> lock(g_bdb_mutex);
    m_refcount--;
    // Reload() waits for this signal and checks the counts again. A waiter that finds another file
    // still in use goes back to waiting.
    if (m_env) m_env->m_in_use.notify_all();
}

std::unique_lock<std::recursive_mutex> BerkeleyDatabase::WaitUntilIdle() const
{
    while (true) {
        // The lock is returned still held, so no new batch can raise the count before the caller
        // is done. While the file is busy the lock is given up for a tenth of a second at a time.
        // The calling thread must not hold the mutex or a batch itself.
        std::unique_lock<std::recursive_mutex> lock(g_bdb_mutex);
        if (m_refcount <= 0) return lock;
        lock.unlock();
        UninterruptibleSleep(100000);
    }
}

bool BerkeleyDatabase::Rewrite(const char* pszSkip)
{
    auto lock = WaitUntilIdle();
    // Closing and detaching first puts everything committed into the data file, so replacing that
    // file later cannot set log entries for the old one against the new one.
    m_env->CloseDatabase(m_file_name);
    m_env->CheckpointAndDetach(m_file_name);
    m_refcount = -1;

    LogPrintf("BerkeleyBatch::Rewrite: Rewriting %s...\n", m_file_name);
    const std::string strFileRes = m_file_name + ".rewrite";
    const fs::path dir = m_env->Directory();
    const fs::path data_path = dir / m_file_name;
    const fs::path tmp_path = dir / strFileRes;
    bool success = true;
    {
        // A file left by an earlier failed attempt is not this rewrite's copy.
        std::error_code ec;
        fs::remove(tmp_path, ec);
    }
    {
        // The batch reopens the file and raises the count from -1 to 1, while the mutex keeps
        // other threads from starting batches of their own.
        BerkeleyBatch db(*this, /*read_only=*/true, /*flush_on_close=*/true);
        // The copy is written outside the environment: a plain file that
        // depends on no log, made durable before it replaces the data file.
        // It is created exclusively (no link followed) and owner-only.
        Db pdbCopy(nullptr, DB_CXX_NO_EXCEPTIONS);
        FILE* error_file = nullptr;
        m_env->m_dbenv->get_errfile(&error_file);
        pdbCopy.set_errfile(error_file);
        int ret = pdbCopy.open(nullptr, PathToUtf8String(tmp_path).c_str(), "main", DB_BTREE, DB_CREATE | DB_EXCL, compat::PRIVATE_FILE_MODE);
        if (ret == 0) {
            std::error_code ec;
            fs::permissions(tmp_path, fs::perms(compat::PRIVATE_FILE_MODE), fs::perm_options::replace, ec);
            if (ec) ret = ec.value();
        }
        if (ret != 0) {
            LogPrintf("BerkeleyBatch::Rewrite: Can't create database file %s\n", strFileRes);
            success = false;
        }
        if (success && !db.StartCursor()) success = false;
        while (success) {
            CDataStream ssKey(SER_STORAGE, DISK_CLIENT_VERSION);
            CDataStream ssValue(SER_STORAGE, DISK_CLIENT_VERSION);
            bool complete = false;
            const bool read = db.ReadAtCursor(ssKey, ssValue, complete);
            // The end has to be tested before read, since ReadAtCursor returns false both at the
            // end and on an error.
            if (complete) break;
            if (!read) {
                success = false;
                break;
            }
            if (pszSkip) {
                // pszSkip is compared with the raw serialized key. A string key begins with its
                // length, so the text passed has to include that byte, as the version key below
                // does.
                const size_t n = std::min(std::strlen(pszSkip), ssKey.size());
                if (std::memcmp(ssKey.data(), pszSkip, n) == 0) continue;
            }
            // The eight bytes are the length 7 and the seven letters of "version".
            if (ssKey.size() >= 8 && std::memcmp(ssKey.data(), "\x07version", 8) == 0) {
                // The copy records this program's version.
                ssValue.clear();
                ssValue << int32_t{DISK_CLIENT_VERSION};
            }
            Dbt datKey(ssKey.data(), static_cast<u_int32_t>(ssKey.size()));
            Dbt datValue(ssValue.data(), static_cast<u_int32_t>(ssValue.size()));
            // The copy starts empty and keys are unique, so a key that exists already also counts
            // as an error here.
            const int put_ret = pdbCopy.put(nullptr, &datKey, &datValue, DB_NOOVERWRITE);
            // Every library error fails the rewrite: a record not copied
            // must not vanish with the old file.
            if (put_ret != 0) success = false;
        }
        // The cursor goes first, then the batch's use of the handle, then the handle itself. The
        // source file has to be closed before it can be replaced.
        db.CloseCursor();
        db.Close();
        m_env->CloseDatabase(m_file_name);
        // The copy has no environment to flush it, so this close writes its remaining pages out. A
        // failure means an incomplete copy.
        if (pdbCopy.close(0) != 0) success = false;
    }
    if (success && !compat::SyncFileAtPath(tmp_path.c_str())) success = false;
    if (success) {
        util::ReachCrashPoint(STORE_POINT_REWRITE_COPIED);
        // One atomic step: a kill before it leaves the old file, after it
        // the new one; never no file.
        if (!RenameOver(tmp_path, data_path)) success = false;
    }
    if (success) {
        // The rename is an entry in the directory, which has to reach the disk as well before the
        // rewrite is durable.
        DirectoryCommit(dir);
        util::ReachCrashPoint(STORE_POINT_REWRITE_REPLACED);
    } else {
        LogPrintf("BerkeleyBatch::Rewrite: Failed to rewrite database file %s\n", strFileRes);
        std::error_code ec;
        fs::remove(tmp_path, ec);
    }
    // This makes the file count as idle but not yet flushed, so the next flush takes it up.
    m_refcount = 0;
    return success;
}

int RemoveUnfinishedRewrites(const fs::path& wallet_dir)
{
    const std::string data_name = "wallet.dat";
    const std::string copy_name = data_name + ".rewrite";
    std::error_code ec;
    const fs::path top = fs::weakly_canonical(wallet_dir, ec);
    const std::vector<fs::path> copies = FindInWalletDir(wallet_dir, [&](const fs::path& path) {
        std::error_code type_ec;
        // A copy is taken only if it is a regular file, not a link, beside a regular wallet.dat
        // that is a Berkeley DB file, and below the top wallet directory. A leftover without its
        // data file is therefore kept, as it might be the only copy of the records.
        return path.filename() == copy_name && fs::symlink_status(path, type_ec).type() == fs::file_type::regular &&
               fs::weakly_canonical(path.parent_path(), type_ec) != top &&
               fs::symlink_status(path.parent_path() / data_name, type_ec).type() == fs::file_type::regular &&
               IsBDBFile(path.parent_path() / data_name);
    });
    int removed = 0;
    for (const fs::path& copy : copies) {
        const fs::path directory = copy.parent_path();
        // The mutex is held for the whole check and removal, so no thread of this process can open
        // the environment in between. The directory lock does the same against other processes.
        std::lock_guard<std::recursive_mutex> bdb_lock(g_bdb_mutex);
        // Only the process that has the directory's environment open
        // rewrites its file, and it holds the directory's lock meanwhile.
        if (GetBerkeleyEnvironment(directory)->IsInitialized() || !LockDirectory(directory, ".walletlock")) {
            LogPrintf("Could not remove the unfinished rewrite %s: its wallet is in use\n", PathToUtf8String(copy));
            continue;
        }
        std::error_code remove_ec;
        const bool gone = fs::remove(copy, remove_ec) && !remove_ec;
        // The removal is made durable while the directory lock is still held.
        if (gone) DirectoryCommit(directory);
        UnlockDirectory(directory, ".walletlock");
        if (!gone) {
            LogPrintf("Could not remove the unfinished rewrite %s: %s\n", PathToUtf8String(copy), remove_ec.message());
            continue;
        }
        LogPrintf("Removed the unfinished rewrite %s, left by a rewrite of its wallet that did not complete\n", PathToUtf8String(copy));
        ++removed;
    }
    return removed;
}

bool BerkeleyDatabase::Backup(const std::string& strDest) const
{
    // The mutex stays locked until the copy is complete, so no batch can write to the file halfway
    // through.
    auto lock = WaitUntilIdle();
    m_env->CloseDatabase(m_file_name);
    m_env->CheckpointAndDetach(m_file_name);

    const fs::path pathSrc = m_env->Directory() / m_file_name;
    fs::path pathDest(PathFromUtf8String(strDest));
    // A directory as destination takes the data file's own name inside it.
    if (fs::is_directory(pathDest)) pathDest /= PathFromUtf8String(m_file_name);

    try {
        // The comparison is by file identity, so another spelling or a link to the source is
        // refused too. equivalent() needs existing files, hence the exists() test before it.
        if (fs::exists(pathDest) && fs::equivalent(pathSrc, pathDest)) {
            LogPrintf("cannot backup to wallet source file %s\n", PathToUtf8String(pathDest));
            return false;
        }
        std::string error_text;
        if (!CopyFileDurably(pathSrc, pathDest, error_text, [] { util::ReachCrashPoint(STORE_POINT_BACKUP_COPYING); })) {
            LogPrintf("error copying %s to %s - %s\n", m_file_name, PathToUtf8String(pathDest), error_text);
            return false;
        }
        LogPrintf("copied %s to %s\n", m_file_name, PathToUtf8String(pathDest));
        return true;
    } catch (const fs::filesystem_error& e) {
        LogPrintf("error copying %s to %s - %s\n", m_file_name, PathToUtf8String(pathDest), FilesystemErrorMessage(e));
        return false;
    }
}

void BerkeleyDatabase::Flush() { m_env->Flush(false); }

void BerkeleyDatabase::Close() { m_env->Flush(true); }

bool BerkeleyDatabase::PeriodicFlush()
{
    // The flush is only housekeeping, so it gives up when another thread has the mutex and does
    // not make it wait.
    std::unique_lock<std::recursive_mutex> lock(g_bdb_mutex, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    // A closed environment (after Close) has nothing to flush.
    if (!m_env->IsInitialized()) return false;
    for (auto& [name, db_ref] : m_env->m_databases) {
        // One busy database in the environment puts the flush off, as the checkpoint covers the
        // log that all of them share.
        if (db_ref.get().m_refcount > 0) return false;
    }
    // This file was flushed before and has had no batch since.
    if (m_refcount < 0) return false;
    LogPrint(BCLog::WALLETDB, "Flushing %s\n", m_file_name);
    const int64_t start = GetTimeMillis();
    m_env->CloseDatabase(m_file_name);
    m_env->m_dbenv->txn_checkpoint(0, 0, 0);
    util::ReachCrashPoint(STORE_POINT_PERIODIC_FLUSH);
    if (!m_env->IsMock()) m_env->m_dbenv->lsn_reset(m_file_name.c_str(), 0);
    // The mark keeps later calls from flushing again until AddRef sets the count to 1 and the last
    // RemoveRef brings it to 0.
    m_refcount = -1;
    LogPrint(BCLog::WALLETDB, "Flushed %s %dms\n", m_file_name, GetTimeMillis() - start);
    return true;
}

void BerkeleyDatabase::ReloadDbEnv() { m_env->Reload(); }

std::string BerkeleyDatabase::Filename() { return PathToUtf8String(m_env->Directory() / m_file_name); }

std::unique_ptr<DatabaseBatch> BerkeleyDatabase::MakeBatch(bool flush_on_close)
{
    return std::make_unique<BerkeleyBatch>(*this, false, flush_on_close);
}

BerkeleyBatch::BerkeleyBatch(BerkeleyDatabase& database, bool read_only, bool flush_on_close) : m_database(database)
{
    // The count goes up before the file is opened, so that no flush closes the handle between
    // opening and use. If opening throws, the destructor does not run, so the count is taken back
    // here.
    database.AddRef();
    try {
        database.Open();
    } catch (...) {
        database.RemoveRef();
        throw;
    }
    m_read_only = read_only;
    m_flush_on_close = flush_on_close;
    m_env = database.m_env.get();
    // The handle is borrowed. It stays valid because nothing closes a file while its count is
    // above zero.
    m_db_handle = database.m_db.get();
    m_file_name = database.m_file_name;

    // A new data file records the version of the program that made it.
    if (!Exists(std::string("version"))) {
        const bool saved_read_only = m_read_only;
        // A read-only batch may make this one write, and WriteKey asserts against read-only mode,
        // so the flag is lifted for the call and then restored.
        m_read_only = false;
        (void)Write(std::string("version"), int32_t{DISK_CLIENT_VERSION});
        m_read_only = saved_read_only;
    }
}

BerkeleyBatch::~BerkeleyBatch()
{
    // The transaction and cursor must be finished before the count drops, because at zero another
    // thread may close the handle they depend on.
    Close();
    m_database.RemoveRef();
}

DbTxn* BerkeleyBatch::CurrentTxn() const
{
    // A batch without a transaction of its own works inside the one the gate knows, so its changes
    // stand or fall with that one. Callers hold the gate, so the owner cannot change during the
    // operation.
    if (m_active_txn) return m_active_txn;
    return static_cast<DbTxn*>(m_database.m_gate.OwnerTxn());
}

void BerkeleyBatch::Flush()
{
    // With a transaction open, the checkpoint is left to a later flush.
    if (m_active_txn || !m_env) return;
    // A read-only batch checkpoints only after -dblogsize megabytes of log
    // or a minute.
    unsigned int nMinutes = 0;
    if (m_read_only) nMinutes = 1;
    // The size is given in kilobytes, so the default of 100 becomes 102400. Zero for both limits
    // means a checkpoint without waiting for either.
    m_env->m_dbenv->txn_checkpoint(nMinutes ? static_cast<u_int32_t>(g_args.GetIntArg("-dblogsize", 100) * 1024) : 0, nMinutes, 0);
}

void BerkeleyBatch::Close()
{
    if (!m_db_handle) return;
    {
        auto lock = m_database.m_gate.Lock();
        // A transaction still open at this point was not committed and is rolled back. Releasing
        // the gate lets other threads' batches proceed.
        if (m_active_txn) {
            m_active_txn->abort();
            m_active_txn = nullptr;
            m_database.m_gate.Release();
        }
    }
    // Clearing the handle turns later reads and writes into plain failures and a second Close()
    // into a no-op. The cursor does not belong to the transaction, so it can be closed after the
    // abort.
    m_db_handle = nullptr;
    CloseCursor();
    if (m_flush_on_close) Flush();
}

bool BerkeleyBatch::ReadKey(CDataStream&& key, CDataStream& value)
{
    if (!m_db_handle) return false;
    auto lock = m_database.m_gate.Enter();
    // The stream's buffer serves as the key and is wiped on return, which is why the stream comes
    // in as an rvalue.
    SecureDbt datKey = DbtOf(key);
    SecureDbt datValue;
    const int ret = m_db_handle->get(CurrentTxn(), datKey, datValue, 0);
    if (ret == 0 && datValue.get_data() != nullptr) {
        // The bytes are added to value before the library's buffer is wiped and freed. An empty
        // record still counts as found if the library returned a buffer for it.
        value.write(std::span<const std::byte>(static_cast<const std::byte*>(datValue.get_data()), datValue.get_size()));
        return true;
    }
    return false;
}

bool BerkeleyBatch::WriteKey(CDataStream&& key, CDataStream&& value, bool overwrite)
{
    if (!m_db_handle) return false;
    if (m_read_only) assert(!"Write called on database in read-only mode");
    auto lock = m_database.m_gate.Enter();
    SecureDbt datKey = DbtOf(key);
    SecureDbt datValue = DbtOf(value);
    // Without overwrite, an existing key makes the library refuse the record. The old value stays
    // and the call returns false.
    const int ret = m_db_handle->put(CurrentTxn(), datKey, datValue, (overwrite ? 0 : DB_NOOVERWRITE));
    return ret == 0;
}

bool BerkeleyBatch::EraseKey(CDataStream&& key)
{
    if (!m_db_handle) return false;
    if (m_read_only) assert(!"Erase called on database in read-only mode");
    auto lock = m_database.m_gate.Enter();
    SecureDbt datKey = DbtOf(key);
    const int ret = m_db_handle->del(CurrentTxn(), datKey, 0);
    // A key that is not there is as good as erased, so it counts as success.
    return ret == 0 || ret == DB_NOTFOUND;
}

bool BerkeleyBatch::HasKey(CDataStream&& key)
{
    if (!m_db_handle) return false;
    auto lock = m_database.m_gate.Enter();
    SecureDbt datKey = DbtOf(key);
    const int ret = m_db_handle->exists(CurrentTxn(), datKey, 0);
    return ret == 0;
}

bool BerkeleyBatch::StartCursor()
{
    assert(!m_cursor);
    if (!m_db_handle) return false;
    // The cursor is opened without a transaction, even when the batch has one.
    const int ret = m_db_handle->cursor(nullptr, &m_cursor, 0);
    return ret == 0;
}

bool BerkeleyBatch::ReadAtCursor(CDataStream& ssKey, CDataStream& ssValue, bool& complete)
{
    complete = false;
    if (m_cursor == nullptr) return false;
    SecureDbt datKey;
    SecureDbt datValue;
    const int ret = m_cursor->get(datKey, datValue, DB_NEXT);
    if (ret == DB_NOTFOUND) {
        // The end of the records is told apart from an error only by this flag, as both return
        // false.
        complete = true;
    }
    if (ret != 0) return false;
    if (datKey.get_data() == nullptr || datValue.get_data() == nullptr) return false;

    // The streams are cleared before writing, so the same pair can be used for record after
    // record.
    ssKey.SetType(SER_STORAGE);
    ssKey.clear();
    ssKey.write(std::span<const std::byte>(static_cast<const std::byte*>(datKey.get_data()), datKey.get_size()));
    ssValue.SetType(SER_STORAGE);
    ssValue.clear();
    ssValue.write(std::span<const std::byte>(static_cast<const std::byte*>(datValue.get_data()), datValue.get_size()));
    return true;
}

void BerkeleyBatch::CloseCursor()
{
    if (!m_cursor) return;
    m_cursor->close();
    m_cursor = nullptr;
}

bool BerkeleyBatch::TxnBegin()
{
    if (!m_db_handle || m_active_txn) return false;
    // The gate is entered before the owner is looked up, so an owner found here can only be of
    // this thread. Returning false tells the caller that the commit is not its to make.
    auto lock = m_database.m_gate.Enter();
    // Another batch of this thread has one open: this one joins it.
    if (m_database.m_gate.Owner()) return false;
    DbTxn* ptxn = m_env->TxnBegin(DB_TXN_WRITE_NOSYNC);
    if (!ptxn) return false;
    m_active_txn = ptxn;
    // From here on, other batches of this thread find the transaction through CurrentTxn().
    m_database.m_gate.Claim(this, ptxn);
    return true;
}

bool BerkeleyBatch::TxnCommit()
{
    if (!m_db_handle || !m_active_txn) return false;
    auto lock = m_database.m_gate.Enter();
    const int ret = m_active_txn->commit(0);
    // The library frees the transaction whether or not the commit succeeds, so the pointer is
    // dropped and the gate released before the result is looked at. After a failed commit there is
    // nothing left to abort.
    m_active_txn = nullptr;
    m_database.m_gate.Release();
    return ret == 0;
}

bool BerkeleyBatch::TxnAbort()
{
    // A batch that only joined a transaction has none of its own and gets false, so it cannot roll
    // back work that another batch began.
    if (!m_db_handle || !m_active_txn) return false;
    auto lock = m_database.m_gate.Enter();
    const int ret = m_active_txn->abort();
    m_active_txn = nullptr;
    m_database.m_gate.Release();
    return ret == 0;
}

std::unique_ptr<BerkeleyDatabase> MakeBerkeleyDatabase(const fs::path& path, const DatabaseOptions& options, DatabaseStatus& status, bilingual_str& error)
{
    try {
        const fs::path data_file = BDBDataFile(path);
        std::unique_ptr<BerkeleyDatabase> db;
        {
            // The check for a loaded file and the registration by the constructor share one lock,
            // so two threads cannot both load the same file.
            std::lock_guard<std::recursive_mutex> lock(g_bdb_mutex);
            const std::string data_filename = PathToUtf8String(data_file.filename());
            std::shared_ptr<BerkeleyEnvironment> env = GetBerkeleyEnvironment(data_file.parent_path());
            if (env->m_databases.count(data_filename)) {
                error = Untranslated(tinyformat::format("Refusing to load database. Data file '%s' is already loaded.", PathToUtf8String(env->Directory() / data_filename)));
                status = DatabaseStatus::FAILED_ALREADY_LOADED;
                return nullptr;
            }
            db = std::make_unique<BerkeleyDatabase>(std::move(env), data_filename);
        }
        // Verification runs after the mutex is released. If it fails, the database object is gone
        // and its registration with it, so the file can be tried again.
        return VerifiedStore(std::move(db), options, status, error);
    } catch (const std::runtime_error& e) {
        status = DatabaseStatus::FAILED_LOAD;
        error = Untranslated(e.what());
        return nullptr;
    }
}

} // namespace wallet
