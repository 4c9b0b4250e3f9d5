// Loading a descriptor wallet whose receive descriptor's range holds
// 100,000 positions, from a cache that stores each position's key and from
// one that stores the parent key only (what expansion with a write cache
// stores for an unhardened range, so the load derives every position):
//   WalletLoadStoredKeys100k  CWallet::Create without a chain over the
//                             file as a top-up of this tree writes it
//                             (a derived entry at each position).
//   WalletLoadParentKey100k   the same file with every derived entry of
//                             an unhardened range removed.
// Each is timed against the bare read of its file ("ratio"); the wallet
// of the previous run is released untimed before each run.
#include <bench/ecc_env.h>
#include <bench/run_limits.h>
#include <bench/wallet_file_read.h>
#include <bench/wallet_store.h>

#include <chainparams.h>
#include <common/args.h>
#include <fs.h>
#include <outputtype.h>
#include <wallet/context.h>
#include <wallet/descriptor_spkm.h>
#include <wallet/wallet.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

constexpr unsigned int POSITIONS = 100'000;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "WalletLoad...100k: %s failed\n", what);
    std::abort();
}

/** The wallet file at path: eight descriptors, the bech32 receive one
 *  topped up to POSITIONS. With parent_only, the derived cache entries
 *  (the keys with a derivation position, 62 bytes) are removed. */
void MakeWalletFile(const fs::path& path, bool parent_only)
{
    wallet::WalletContext context;
    context.args = &g_args;
    {
        std::shared_ptr<wallet::CWallet> wallet = walletbench::CreateDescriptorWallet(context, path);
        std::lock_guard lock(wallet->m_wallet_mutex);
        auto* receive = dynamic_cast<wallet::DescriptorScriptPubKeyMan*>(wallet->GetScriptPubKeyMan(OutputType::BECH32, false));
        if (!receive || !receive->TopUp(POSITIONS)) Fail("top-up");
    }
    if (!parent_only) return;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(PathToUtf8String(wallet::SQLiteDataFile(path)).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) Fail("open");
    const char* erase = "DELETE FROM main WHERE length(key) = 62 AND substr(key, 1, 22) = x'1577616c6c657464657363726970746f726361636865'";
    if (sqlite3_exec(db, erase, nullptr, nullptr, nullptr) != SQLITE_OK || sqlite3_changes(db) < int(POSITIONS) - 1) Fail("erase");
    sqlite3_close(db);
}

void TimeLoad(benchmark::State& state, bool parent_only, const char* name)
{
    walletbench::RunOpenAgainstRead(
        state, 1000, "korvane_bench_loadparent", [&](wallet::WalletContext&, const fs::path& path) { MakeWalletFile(path, parent_only); }, 0,
        name, "load_us");
}

} // namespace

void WalletLoadStoredKeys100k(benchmark::State& state) { TimeLoad(state, false, "WalletLoadStoredKeys100k"); }
void WalletLoadParentKey100k(benchmark::State& state) { TimeLoad(state, true, "WalletLoadParentKey100k"); }
BENCHMARK(WalletLoadStoredKeys100k)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(5));
BENCHMARK(WalletLoadParentKey100k)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(5));
