// The read a wallet open cannot avoid, for the open benchmarks to compare
// against: every record of a wallet's SQLite file through a plain cursor,
// with the transaction of every "tx" record deserialized.
#ifndef KORVANE_BENCH_WALLET_FILE_READ_H
#define KORVANE_BENCH_WALLET_FILE_READ_H

#include <fs.h>
#include <primitives/transaction.h>
#include <serialize.h>
#include <streams.h>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <span>

namespace walletbench {

/** Reads every record of the SQLite file with a plain cursor and
 *  deserializes the transaction of every "tx" record; the count of those.
 *  Aborts when the file cannot be read. */
inline size_t BareWalletRead(const fs::path& file)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(PathToUtf8String(file).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) std::abort();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT key, value FROM main", -1, &stmt, nullptr) != SQLITE_OK) std::abort();
    size_t txs = 0;
    static const unsigned char TX_PREFIX[] = {0x02, 't', 'x'};
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        const auto* key = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, 0));
        const int key_size = sqlite3_column_bytes(stmt, 0);
        const auto* value = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, 1));
        const int value_size = sqlite3_column_bytes(stmt, 1);
        if (key_size < 3 || std::memcmp(key, TX_PREFIX, 3) != 0) continue;
        CDataStream stream(std::span<const uint8_t>(value, size_t(value_size)), SER_STORAGE, DISK_CLIENT_VERSION);
        CMutableTransaction mtx;
        stream >> mtx;
        benchmark::DoNotOptimize(mtx);
        ++txs;
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return txs;
}

} // namespace walletbench

#endif // KORVANE_BENCH_WALLET_FILE_READ_H
