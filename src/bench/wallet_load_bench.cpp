// Loading a new descriptor wallet: its eight descriptors with 1,000 cached
// indexes each, read from an SQLite file by WalletBatch::LoadWallet into a
// fresh wallet object, next to the 8,000 bare ExpandFromCache calls of the
// same descriptors and indexes over the same caches, the work a load cannot
// avoid. "ratio" is the load's time over the bare expansion's. The wallet
// object a load fills is made again, untimed, before each run.
#include <bench/ecc_env.h>
#include <bench/interleaved.h>
#include <bench/run_limits.h>

#include <chainparams.h>
#include <common/args.h>
#include <fs.h>
#include <key.h>
#include <script/descriptor.h>
#include <wallet/descriptor_spkm.h>
#include <wallet/wallet.h>
#include <wallet/walletdb.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

constexpr int INDEXES = 1000;

std::unique_ptr<wallet::WalletDatabase> OpenSqlite(const fs::path& path)
{
    wallet::DatabaseOptions options;
    options.required_format = wallet::DatabaseFormat::SQLITE;
    wallet::DatabaseStatus status;
    bilingual_str error;
    auto db = wallet::MakeDatabase(path, options, status, error);
    if (!db) std::abort();
    return db;
}

/** Writes a new eight-descriptor wallet at path; returns its descriptors
 *  with their caches, as the managers hold them. */
std::vector<wallet::WalletDescriptor> MakeWalletFile(const fs::path& path)
{
    std::vector<wallet::WalletDescriptor> out;
    wallet::CWallet writer(nullptr, "bench", g_args, OpenSqlite(path));
    std::lock_guard lock(writer.m_wallet_mutex);
    const uint64_t flags = wallet::WALLET_FLAG_DESCRIPTORS | wallet::WALLET_FLAG_LAST_HARDENED_XPUB_CACHED;
    if (!writer.LoadWalletFlags(flags)) std::abort();
    CKey seed;
    seed.MakeNewKey(true);
    CExtendedKey master;
    master.SetSeed(std::as_bytes(std::span<const unsigned char>(seed.begin(), seed.size())));
    wallet::WalletBatch batch(writer.GetDatabase());
    if (!batch.WriteWalletFlags(flags) || !batch.WriteMinVersion(wallet::FEATURE_NEWEST)) std::abort();
    if (!batch.WriteBlindingDerivationKey(uint256(uint8_t{0x5b}))) std::abort();
    for (const bool internal : {false, true}) {
        for (const OutputType type : {OutputType::LEGACY, OutputType::P2SH_SEGWIT, OutputType::BECH32, OutputType::BECH32M}) {
            wallet::DescriptorScriptPubKeyMan spkm(writer);
            if (!spkm.SetupDescriptorGeneration(master, type, internal)) std::abort();
            if (!batch.WriteActiveScriptPubKeyMan(uint8_t(type), spkm.GetID(), internal)) std::abort();
            std::lock_guard desc_lock(spkm.DescMutex());
            out.push_back(spkm.GetWalletDescriptor());
        }
    }
    return out;
}

void WalletLoad8k(benchmark::State& state)
{
    SelectParams("regtest");
    EnsureEcc();
    g_args.ForceSetArg("-keypool", std::to_string(INDEXES));
    const fs::path dir = fs::temp_directory_path() / ("korvane_bench_walletload_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    const fs::path path = dir / "w";
    const std::vector<wallet::WalletDescriptor> descriptors = MakeWalletFile(path);
    for (const auto& desc : descriptors) {
        if (desc.range_end - desc.range_start != INDEXES) std::abort();
    }

    std::unique_ptr<wallet::CWallet> wallet;
    size_t scripts_seen = 0;
    const auto times = bench_pair::InterleavedPrepared(
        state,
        [&] {
            wallet.reset();
            wallet = std::make_unique<wallet::CWallet>(nullptr, "bench", g_args, OpenSqlite(path));
        },
        [&] {
            wallet::WalletBatch batch(wallet->GetDatabase());
            if (batch.LoadWallet(wallet.get()) != wallet::WalletLoadStatus::Loaded) std::abort();
        },
        [] {},
        [&] {
            for (const auto& desc : descriptors) {
                for (int32_t i = desc.range_start; i < desc.range_end; ++i) {
                    std::vector<CScript> scripts;
                    FlatSigningProvider provider;
                    if (!desc.descriptor->ExpandFromCache(uint32_t(i), desc.cache, scripts, provider)) std::abort();
                    scripts_seen += scripts.size();
                }
            }
        });
    if (!wallet || wallet->m_managers_by_id.size() != descriptors.size()) std::abort();
    benchmark::DoNotOptimize(scripts_seen);
    wallet.reset();
    fs::remove_all(dir);
    state.counters["load_us"] = times.first_us;
    state.counters["expand_us"] = times.second_us;
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
}
BENCHMARK(WalletLoad8k)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(10));

} // namespace
