// Loading a big wallet with the default key pool offline, next to the read
// of its file that any load makes, a pair timed in alternation:
//   LoadWallet50kDefaultPool  CWallet::Create without a chain over an
//                             SQLite descriptor wallet made with the
//                             default -keypool (1000) whose receive
//                             descriptor handed out 50,000 addresses
//                             (range 51,000) and which holds 50,000
//                             transactions paying one coin each to them,
//                             over a bare SQLite cursor read of all its
//                             records with each transaction deserialized
//                             ("ratio"). The store is opened again, and the
//                             previous wallet released, untimed before
//                             each run.
#include <bench/ecc_env.h>
#include <bench/run_limits.h>
#include <bench/wallet_file_read.h>
#include <bench/wallet_store.h>

#include <chainparams.h>
#include <common/args.h>
#include <fs.h>
#include <outputtype.h>
#include <primitives/transaction.h>
#include <wallet/context.h>
#include <wallet/db.h>
#include <wallet/descriptor_spkm.h>
#include <wallet/wallet.h>
#include <wallet/walletdb.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int TRANSACTIONS = 50'000;
constexpr int POOL = 1000;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "LoadWallet50kDefaultPool: %s failed\n", what);
    std::abort();
}

/** The wallet file: eight descriptors with the default look-ahead, the
 *  bech32 receive one advanced past TRANSACTIONS handed-out addresses, and
 *  one confirmed-looking payment record to each of those addresses. */
void MakeWalletFile(wallet::WalletContext& context, const fs::path& path)
{
    std::shared_ptr<wallet::CWallet> wallet = walletbench::CreateDescriptorWallet(context, path);
    std::lock_guard lock(wallet->m_wallet_mutex);
    auto* receive = dynamic_cast<wallet::DescriptorScriptPubKeyMan*>(wallet->GetScriptPubKeyMan(OutputType::BECH32, false));
    if (!receive || !receive->TopUp(TRANSACTIONS + POOL)) Fail("top-up");
    std::vector<CScript> scripts;
    wallet::WalletBatch batch(wallet->GetDatabase());
    if (!batch.TxnBegin()) Fail("begin");
    {
        std::lock_guard desc_lock(receive->DescMutex());
        wallet::WalletDescriptor record = receive->GetWalletDescriptor();
        for (int32_t i = 0; i < TRANSACTIONS; ++i) {
            FlatSigningProvider out;
            std::vector<CScript> produced;
            if (!record.descriptor->ExpandFromCache(uint32_t(i), record.cache, produced, out) || produced.empty()) Fail("expand");
            scripts.push_back(produced[0]);
        }
        // As if each address had been handed out: the look-ahead ends
        // POOL past the next index.
        record.next_index = TRANSACTIONS;
        if (!batch.WriteDescriptor(receive->GetID(), record)) Fail("descriptor");
    }
    for (int i = 0; i < TRANSACTIONS; ++i) {
        CMutableTransaction mtx;
        mtx.vin.emplace_back(COutPoint(uint256(uint8_t(i % 251 + 1)), uint32_t(i)));
        mtx.vout.emplace_back(CBlindableAsset(Params().GetConsensus().pegged_asset), CBlindableValue(CAmount(100000 + i)), scripts[size_t(i)]);
        mtx.nLockTime = uint32_t(i);
        wallet::CWalletTx wtx(MakeTransactionRef(std::move(mtx)), wallet::TxStateInactive{});
        wtx.nTimeReceived = 1600000000u + unsigned(i);
        wtx.nOrderPos = i;
        if (!batch.WriteTx(wtx)) Fail("write");
    }
    if (!batch.WriteOrderPosNext(TRANSACTIONS) || !batch.TxnCommit()) Fail("commit");
}

} // namespace

void LoadWallet50kDefaultPool(benchmark::State& state)
{
    walletbench::RunOpenAgainstRead(state, POOL, "korvane_bench_load50k", MakeWalletFile, size_t(TRANSACTIONS), "LoadWallet50kDefaultPool",
                                    "load_us");
}
BENCHMARK(LoadWallet50kDefaultPool)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(5));
