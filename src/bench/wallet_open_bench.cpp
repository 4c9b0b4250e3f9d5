// Opening a wallet offline: CWallet::Create without a chain over an SQLite
// descriptor wallet made with -keypool=10 that holds 10,000 transactions,
// next to a bare SQLite cursor read of all its records with each
// transaction deserialized, the work an open cannot avoid. "ratio" is the
// open's time over the bare read's. The store an open takes over is opened
// again, and the wallet of the previous run released, untimed before each
// run.
#include <bench/ecc_env.h>
#include <bench/run_limits.h>
#include <bench/wallet_file_read.h>
#include <bench/wallet_store.h>

#include <chainparams.h>
#include <common/args.h>
#include <fs.h>
#include <primitives/transaction.h>
#include <serialize.h>
#include <streams.h>
#include <wallet/context.h>
#include <wallet/db.h>
#include <wallet/wallet.h>
#include <wallet/wallet_list.h>
#include <wallet/walletdb.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

constexpr int TRANSACTIONS = 10000;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "WalletOpen10k: %s failed\n", what);
    std::abort();
}

/** A new descriptor wallet at path with TRANSACTIONS transaction records. */
void MakeWalletFile(wallet::WalletContext& context, const fs::path& path)
{
    std::shared_ptr<wallet::CWallet> wallet = walletbench::CreateDescriptorWallet(context, path);
    std::lock_guard lock(wallet->m_wallet_mutex);
    wallet::WalletBatch batch(wallet->GetDatabase());
    if (!batch.TxnBegin()) Fail("begin");
    for (int i = 0; i < TRANSACTIONS; ++i) {
        CMutableTransaction mtx;
        mtx.vin.emplace_back(COutPoint(uint256(uint8_t(i % 251 + 1)), uint32_t(i)));
        mtx.vout.emplace_back(CBlindableAsset(), CBlindableValue(CAmount(1000 + i)), CScript() << OP_TRUE);
        mtx.vout.emplace_back(CBlindableAsset(), CBlindableValue(CAmount(2000 + i)), CScript() << OP_TRUE << OP_DROP);
        mtx.nLockTime = uint32_t(i);
        wallet::CWalletTx wtx(MakeTransactionRef(std::move(mtx)), wallet::TxStateInactive{});
        wtx.nTimeReceived = 1600000000u + unsigned(i);
        wtx.nOrderPos = i;
        if (!batch.WriteTx(wtx)) Fail("write");
    }
    if (!batch.WriteOrderPosNext(TRANSACTIONS) || !batch.TxnCommit()) Fail("commit");
}

void WalletOpen10k(benchmark::State& state)
{
    walletbench::RunOpenAgainstRead(state, 10, "korvane_bench_walletopen", MakeWalletFile, size_t(TRANSACTIONS), "WalletOpen10k", "open_us");
}
BENCHMARK(WalletOpen10k)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(10));

} // namespace
