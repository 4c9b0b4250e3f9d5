// The SQLite wallet stores of the wallet open and load benchmarks: opened
// without the verification step, made new or found, a descriptor wallet
// created in a new one, and the measurement those benchmarks share (an open
// of the store timed against the bare read of its file). Failures stop the
// program: a benchmark without its fixture measures nothing.
#ifndef KORVANE_BENCH_WALLET_STORE_H
#define KORVANE_BENCH_WALLET_STORE_H

#include <bench/ecc_env.h>
#include <bench/interleaved.h>
#include <bench/wallet_file_read.h>

#include <chainparams.h>
#include <common/args.h>
#include <fs.h>
#include <util/translation.h>
#include <wallet/context.h>
#include <wallet/db.h>
#include <wallet/wallet.h>
#include <wallet/walletutil.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace walletbench {

/** The SQLite store at path: a new one (create) or the existing one. */
inline std::unique_ptr<wallet::WalletDatabase> OpenSqliteStore(const fs::path& path, bool create)
{
    wallet::DatabaseOptions options;
    options.required_format = wallet::DatabaseFormat::SQLITE;
    options.must_create = create;
    options.must_exist = !create;
    options.verify = false;
    wallet::DatabaseStatus status;
    bilingual_str error;
    auto db = wallet::MakeDatabase(path, options, status, error);
    if (!db) {
        std::fprintf(stderr, "%s\n", error.untranslated.c_str());
        std::abort();
    }
    return db;
}

/** A descriptor wallet "bench" in a new store at path. */
inline std::shared_ptr<wallet::CWallet> CreateDescriptorWallet(wallet::WalletContext& context, const fs::path& path)
{
    bilingual_str error;
    std::vector<bilingual_str> warnings;
    std::shared_ptr<wallet::CWallet> wallet =
        wallet::CWallet::Create(context, "bench", OpenSqliteStore(path, true), wallet::WALLET_FLAG_DESCRIPTORS, error, warnings);
    if (!wallet) {
        std::fprintf(stderr, "%s\n", error.untranslated.c_str());
        std::abort();
    }
    return wallet;
}

/** CWallet::Create without a chain over the existing store at path, next
 *  to the bare read of its file, timed in alternation (first: the open,
 *  second: the read). Before each open, untimed, the wallet of the previous
 *  run is released and the store opened again; before each read the new
 *  wallet is released, as it holds its file exclusively. An open that fails
 *  or holds another number than transactions of transactions stops the
 *  program with name in the message. */
inline bench_pair::CPairTimes TimeOpenAgainstRead(benchmark::State& state, wallet::WalletContext& context, const fs::path& path,
                                                  size_t transactions, const char* name)
{
    const fs::path file = wallet::SQLiteDataFile(path);
    std::unique_ptr<wallet::WalletDatabase> database;
    std::shared_ptr<wallet::CWallet> wallet;
    size_t read = 0;
    const auto times = bench_pair::InterleavedPrepared(
        state,
        [&] {
            wallet.reset();
            database = OpenSqliteStore(path, false);
        },
        [&] {
            bilingual_str error;
            std::vector<bilingual_str> warnings;
            wallet = wallet::CWallet::Create(context, "bench", std::move(database), 0, error, warnings);
            if (!wallet || wallet->mapWallet.size() != transactions) {
                std::fprintf(stderr, "%s: open failed\n", name);
                std::abort();
            }
        },
        [&] { wallet.reset(); },
        [&] { read += BareWalletRead(file); });
    benchmark::DoNotOptimize(read);
    return times;
}

/** The run the open benchmarks share: regtest with -keypool at keypool, a
 *  new folder named after prefix and this process, make(context, path)
 *  writing the wallet there, TimeOpenAgainstRead over it (a file whose
 *  bare read does not find transactions of them stops the program), and
 *  the folder removed. The open's time is the counter open_counter, next
 *  to "read_us" and their "ratio". */
template <typename Make>
void RunOpenAgainstRead(benchmark::State& state, int64_t keypool, const std::string& prefix, Make make, size_t transactions,
                        const char* name, const char* open_counter)
{
    SelectParams("regtest");
    EnsureEcc();
    g_args.ForceSetArg("-keypool", std::to_string(keypool));
    const fs::path dir = fs::temp_directory_path() / (prefix + "_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    const fs::path path = dir / "w";
    wallet::WalletContext context;
    context.args = &g_args;
    make(context, path);
    if (BareWalletRead(wallet::SQLiteDataFile(path)) != transactions) {
        std::fprintf(stderr, "%s: bare read failed\n", name);
        std::abort();
    }
    const auto times = TimeOpenAgainstRead(state, context, path, transactions, name);
    fs::remove_all(dir);
    state.counters[open_counter] = times.first_us;
    state.counters["read_us"] = times.second_us;
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
}

} // namespace walletbench

#endif // KORVANE_BENCH_WALLET_STORE_H
