// The wallet's record layer against the bare store: 10,000 derived
// descriptor-cache records written through WalletBatch in one transaction,
// next to the same key and value bytes put into the same kind of file in
// one transaction with the library alone. "ratio" is WalletBatch's time
// over the bare one. Each side writes into a fresh file made untimed
// before its run.
#include <bench/ecc_env.h>
#include <bench/interleaved.h>
#include <bench/run_limits.h>

#include <chainparams.h>
#include <fs.h>
#include <key.h>
#include <wallet/bdb.h>
#include <wallet/records.h>
#include <wallet/sqlite.h>
#include <wallet/walletdb.h>

#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

// Measures how much time the wallet's batch layer adds on SQLite and on Berkeley DB, by writing
// identical records through it and through the library's own calls. The records are built once and
// shared by both benchmarks. Each benchmark passes a preparation and a timed run per side; the
// preparation replaces the store that its run then fills, so it has to come first. A failed open,
// insert or commit aborts the process, so no time is reported for incomplete work.
constexpr uint32_t RECORDS = 10000;

// Inputs for both sides: desc_id and xpub feed WriteThroughWalletBatch, raw feeds the bare
// inserts. If the batch's serialization changes, raw must change with it, or the ratio compares
// different bytes.
struct CacheRecords {
    uint256 desc_id;
    CExtendedPubKey xpub;
    std::vector<std::pair<std::vector<std::byte>, std::vector<std::byte>>> raw; // the bytes WalletBatch writes
};

// Built on the first call and kept for the life of the process. The benchmarks call it once before
// timing so that this work stays out of the first timed run.
const CacheRecords& Records()
{
    static const CacheRecords records = [] {
        EnsureEcc();
        CacheRecords r;
        r.desc_id = uint256(uint8_t{7});
        CExtendedKey master;
        const std::vector<std::byte> seed(32, std::byte{0x42});
        master.SetSeed(seed);
        r.xpub = master.Neuter();
        for (uint32_t i = 0; i < RECORDS; ++i) {
            CDataStream key = wallet::MakeWalletStream();
            // The pair (0, i) mirrors the last two arguments given to WriteDescriptorDerivedCache,
            // so record 7 ends in (0, 7) on both sides. Only i varies, which keeps the keys
            // distinct as the raw table's PRIMARY KEY demands.
            key << std::make_pair(std::make_pair(wallet::DBKeys::WALLETDESCRIPTORCACHE, r.desc_id), std::make_pair(uint32_t{0}, i));
            CDataStream value = wallet::MakeWalletStream();
            value << wallet::ExtPubKeyOut{r.xpub};
            r.raw.emplace_back(std::vector<std::byte>(key.begin(), key.end()), std::vector<std::byte>(value.begin(), value.end()));
        }
        return r;
    }();
    return records;
}

/** A directory of its own for each run, removed when the next is made. */
class RunDir
{
    fs::path m_root;
    int m_count{0};
    fs::path m_current;

public:
    // The process id keeps two runs of the program at the same time out of each other's files.
    explicit RunDir(const std::string& name)
        : m_root(fs::temp_directory_path() / ("korvane_bench_" + name + "_" + std::to_string(::getpid()))) {}
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    ~RunDir()
    {
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }
    // Deletes the previous directory, so whatever store was open in it has to be closed by the
    // caller first. The counter only rises: the first call gives "0" and removes nothing, the
    // second removes "0" and gives "1".
    fs::path Next()
    {
        std::error_code ec;
        if (!m_current.empty()) fs::remove_all(m_current, ec);
        m_current = m_root / std::to_string(m_count++);
        fs::create_directories(m_current);
        return m_current;
    }
};

/** The timed side of WalletBatch: the batch is made without flush on close,
 *  since the bare side's transaction ends at its commit too (no checkpoint
 *  of the store after it). */
void WriteThroughWalletBatch(wallet::WalletDatabase& db)
{
    const CacheRecords& r = Records();
    wallet::WalletBatch batch(db, /*flush_on_close=*/false);
    if (!batch.TxnBegin()) std::abort();
    for (uint32_t i = 0; i < RECORDS; ++i) {
        if (!batch.WriteDescriptorDerivedCache(r.xpub, r.desc_id, 0, i)) std::abort();
    }
    if (!batch.TxnCommit()) std::abort();
}

void WalletBatchWrite10kSqlite(benchmark::State& state)
{
    SelectParams("regtest");
    (void)Records();
    RunDir dirs("walletbatch_sqlite");
    std::unique_ptr<wallet::WalletDatabase> store;
    sqlite3* raw = nullptr;
    sqlite3_stmt* insert = nullptr;
    // The statement is finalized first because sqlite3_close refuses a connection that still has
    // one. Nulling both pointers lets this be called again with nothing open.
    const auto close_raw = [&] {
        if (insert) sqlite3_finalize(insert);
        insert = nullptr;
        if (raw) sqlite3_close(raw);
        raw = nullptr;
    };
    const auto times = bench_pair::InterleavedPrepared(
        state,
        [&] {
            // Both sides are closed here, since Next() is about to delete the directory of
            // whichever ran last.
            store.reset();
            close_raw();
            wallet::DatabaseOptions options;
            options.required_format = wallet::DatabaseFormat::SQLITE;
            wallet::DatabaseStatus status;
            bilingual_str error;
            store = wallet::MakeDatabase(dirs.Next() / "w", options, status, error);
            if (!store) std::abort();
        },
        [&] { WriteThroughWalletBatch(*store); },
        [&] {
            // Only the wallet store is closed here; the raw handles are released by the other
            // preparation, which has to run in between.
            store.reset();
            const fs::path file = dirs.Next() / "raw.dat";
            if (sqlite3_open(PathToUtf8String(file).c_str(), &raw) != SQLITE_OK) std::abort();
            // Same table name and columns as the wallet's own SQLite file.
            if (sqlite3_exec(raw, "CREATE TABLE main(key BLOB PRIMARY KEY NOT NULL, value BLOB NOT NULL)", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
            if (sqlite3_prepare_v2(raw, "INSERT INTO main VALUES(?, ?)", -1, &insert, nullptr) != SQLITE_OK) std::abort();
        },
        [&] {
            const CacheRecords& r = Records();
            // Without an explicit transaction SQLite would commit after each insert, and the
            // commits would dominate the time.
            if (sqlite3_exec(raw, "BEGIN TRANSACTION", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
            for (const auto& [key, value] : r.raw) {
                // Parameters count from 1. SQLITE_STATIC makes SQLite use the bytes in place,
                // which holds because the records outlive the statement.
                sqlite3_bind_blob(insert, 1, key.data(), int(key.size()), SQLITE_STATIC);
                sqlite3_bind_blob(insert, 2, value.data(), int(value.size()), SQLITE_STATIC);
                if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
                sqlite3_clear_bindings(insert);
                // A stepped statement must be reset before it accepts new bindings for the next
                // record.
                sqlite3_reset(insert);
            }
            if (sqlite3_exec(raw, "COMMIT TRANSACTION", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
        });
    // Everything is closed before dirs goes out of scope and deletes the files.
    store.reset();
    close_raw();
    state.counters["walletbatch_us"] = times.first_us;
    state.counters["raw_us"] = times.second_us;
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
}
BENCHMARK(WalletBatchWrite10kSqlite)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(20));

void WalletBatchWrite10kBdb(benchmark::State& state)
{
    SelectParams("regtest");
    (void)Records();
    RunDir dirs("walletbatch_bdb");
    std::unique_ptr<wallet::BerkeleyDatabase> store;
    // Serves as the preparation of both sides, so the bare run writes into a store opened exactly
    // like the batch's.
    const auto open_store = [&] {
        store.reset();
        wallet::DatabaseOptions options;
        wallet::DatabaseStatus status;
        bilingual_str error;
        store = wallet::MakeBerkeleyDatabase(dirs.Next() / "w", options, status, error);
        if (!store) std::abort();
        // The data file and its handle exist before the timed run.
        (void)store->MakeBatch();
    };
    const auto times = bench_pair::InterleavedPrepared(
        state, open_store, [&] { WriteThroughWalletBatch(*store); }, open_store,
        [&] {
            const CacheRecords& r = Records();
            DbTxn* txn = store->m_env->TxnBegin();
            if (!txn) std::abort();
            for (const auto& [key, value] : r.raw) {
                // Dbt takes a non-const pointer even for input; put only reads these bytes.
                Dbt k(const_cast<std::byte*>(key.data()), u_int32_t(key.size()));
                Dbt v(const_cast<std::byte*>(value.data()), u_int32_t(value.size()));
                if (store->m_db->put(txn, &k, &v, 0) != 0) std::abort();
            }
            // The handle is finished after commit, whatever it returns, and must not be used
            // again.
            if (txn->commit(0) != 0) std::abort();
        });
    store.reset();
    state.counters["walletbatch_us"] = times.first_us;
    state.counters["raw_us"] = times.second_us;
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
}
BENCHMARK(WalletBatchWrite10kBdb)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(20));

} // namespace
