// The peak memory of a load of a big descriptor wallet, each load in a
// process of its own: korvane-wallet info (built beside this program) over
// the file, which loads it as the node does, without a chain. The file is
// made in a process forked from this one, so that nothing of its making
// counts:
//   WalletReloadImport1M        CWallet::Create without a chain over the
//                               file of a descriptor wallet (the eight
//                               descriptors of a new wallet) after an
//                               import of wpkh(<tprv>/0/*) with range
//                               [0, 999999], as the import writes it
//                               (every derived key stored). Its peak
//                               resident memory ("peak_MiB") must stay
//                               within 1 GiB.
//   WalletLoadParentOnly1100k   the same over a blank descriptor wallet of
//                               one such record of 1,100,000 positions
//                               whose cache holds the parent key only (so
//                               the load derives every position); within
//                               600 MB.
// "load_ms" is the tool's time from start to exit. A smoke run uses a
// hundredth of the positions.
#include <bench/ecc_env.h>
#include <bench/run_limits.h>
#include <bench/wallet_store.h>

#include <chainparams.h>
#include <common/args.h>
#include <crypto/sha256.h>
#include <fs.h>
#include <key.h>
#include <key_io.h>
#include <script/descriptor.h>
#include <test/util/temp_dir.h>
#include <wallet/context.h>
#include <wallet/descriptor_spkm.h>
#include <wallet/wallet.h>
#include <wallet/walletdb.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "WalletLoad memory: %s failed\n", what);
    std::_Exit(3);
}

/** The ranged descriptor of both files, with its private key. */
std::string RangedDescriptor()
{
    CExtendedKey root;
    root.SetSeed(std::vector<std::byte>(32, std::byte{0x4d}));
    const std::string text = "wpkh(" + EncodeExtKey(root) + "/0/*)";
    return text + "#" + DescriptorChecksumOf(text);
}

/** The import file: a new descriptor wallet, then the ranged descriptor
 *  imported with range [0, positions - 1]. */
void MakeImportFile(const fs::path& path, int32_t positions)
{
    wallet::WalletContext context;
    context.args = &g_args;
    std::shared_ptr<wallet::CWallet> wallet = walletbench::CreateDescriptorWallet(context, path);
    FlatSigningProvider keys;
    std::string error;
    const std::shared_ptr<Descriptor> descriptor = ParseDescriptor(RangedDescriptor(), keys, error, /*require_checksum=*/true);
    if (!descriptor) Fail("parse");
    wallet::WalletDescriptor record(descriptor, 1'700'000'000, 0, positions, 0);
    std::lock_guard lock(wallet->m_wallet_mutex);
    if (!wallet->AddDescriptorToWallet(record, keys, "", false)) Fail("import");
}

/** The parent-only file: a blank descriptor wallet holding the ranged
 *  descriptor's record over [0, positions), its key and its parent key. */
void MakeParentOnlyFile(const fs::path& path, int32_t positions)
{
    wallet::WalletContext context;
    context.args = &g_args;
    bilingual_str error;
    std::vector<bilingual_str> warnings;
    std::shared_ptr<wallet::CWallet> wallet =
        wallet::CWallet::Create(context, "bench", walletbench::OpenSqliteStore(path, true),
                                wallet::WALLET_FLAG_DESCRIPTORS | wallet::WALLET_FLAG_BLANK_WALLET, error, warnings);
    if (!wallet) Fail("create");
    FlatSigningProvider keys;
    std::string parse_error;
    const std::shared_ptr<Descriptor> descriptor = ParseDescriptor(RangedDescriptor(), keys, parse_error, /*require_checksum=*/true);
    if (!descriptor || keys.keys.size() != 1) Fail("parse");
    DescriptorCache cache;
    std::vector<CScript> scripts;
    FlatSigningProvider out;
    if (!descriptor->Expand(0, keys, scripts, out, &cache)) Fail("expand");
    const std::string text = descriptor->ToString();
    uint256 id;
    CSHA256().Write(reinterpret_cast<const unsigned char*>(text.data()), text.size()).Finalize(id.begin());
    const CKey& key = keys.keys.begin()->second;
    wallet::WalletBatch batch(wallet->GetDatabase());
    if (!batch.WriteDescriptor(id, wallet::WalletDescriptor(descriptor, 1'700'000'000, 0, positions, 0)) ||
        !batch.WriteDescriptorCacheItems(id, cache) || !batch.WriteDescriptorKey(id, key.GetPubKey(), key.GetPrivKey())) {
        Fail("write");
    }
}

/** The peak resident memory (VmHWM, kB) of process pid while it runs the
 *  program named program, else 0. */
long ProgramPeakKb(pid_t pid, const std::string& program)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    bool named = false;
    while (std::getline(status, line)) {
        if (line.rfind("Name:", 0) == 0) named = line.find(program.substr(0, 15)) != std::string::npos;
        if (named && line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

/** Runs body in a forked process. With program, body starts that program
 *  and the result is its own peak resident memory in kB, read while it
 *  runs (the high-water mark only grows; the peak the kernel keeps for a
 *  process counts the memory of the one it was forked from too); else 0.
 *  -1 when the process did not exit with 0. */
template <typename Body>
long PeakOfChild(Body body, const std::string& program = "")
{
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        body();
        std::_Exit(0);
    }
    long peak = 0;
    int status = 0;
    while (true) {
        if (!program.empty()) peak = std::max(peak, ProgramPeakKb(pid, program));
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid) break;
        if (ended < 0) return -1;
        ::usleep(program.empty() ? 50'000 : 2'000);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return peak;
}

void MeasureLoad(benchmark::State& state, const char* prefix, int32_t positions, long limit_kb,
                 void (*make)(const fs::path&, int32_t))
{
    SelectParams("regtest");
    EnsureEcc();
    g_args.ForceSetArg("-keypool", "1000");
    g_args.ForceSetArg("-unsafesqlitesync", "1");
    const int32_t scale = BenchSmokeRun() ? 100 : 1;
    positions /= scale;
    const fs::path tool = fs::read_symlink("/proc/self/exe").parent_path() / "korvane-wallet";
    if (!fs::exists(tool)) {
        state.SkipWithError("korvane-wallet is not built beside this program");
        return;
    }
    testutil::TempDir dir(prefix);
    const fs::path path = dir.path() / "regtest" / "wallets" / "w";
    if (PeakOfChild([&] { make(path, positions); }) < 0) {
        state.SkipWithError("making the wallet file failed");
        return;
    }
    const std::string tool_text = PathToUtf8String(tool);
    const std::string datadir = "-datadir=" + PathToUtf8String(dir.path());
    long peak = 0;
    double load_ms = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const long child_peak = PeakOfChild([&] {
            // Its summary is not looked at: the exit code says the load went well.
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) ::dup2(null, STDOUT_FILENO);
            ::execl(tool_text.c_str(), tool_text.c_str(), "-regtest", datadir.c_str(), "-wallet=w", "info", static_cast<char*>(nullptr));
            std::_Exit(5);
        }, "korvane-wallet");
        load_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (child_peak <= 0) {
            state.SkipWithError("the load failed");
            return;
        }
        peak = std::max(peak, child_peak);
    }
    g_args.ForceSetArg("-unsafesqlitesync", "0");
    state.counters["peak_MiB"] = double(peak) / 1024.0;
    std::fprintf(stderr, "%s: peak memory of the load %ld kB\n", prefix, peak);
    state.counters["load_ms"] = state.iterations() > 0 ? load_ms / double(state.iterations()) : 0;
    if (!BenchSmokeRun() && peak > limit_kb) state.SkipWithError(("peak memory above " + std::to_string(limit_kb) + " kB").c_str());
}

} // namespace

void WalletReloadImport1M(benchmark::State& state)
{
    // 1 GiB.
    MeasureLoad(state, "korvane_bench_reload1m", 1'000'000, 1024 * 1024, MakeImportFile);
}
void WalletLoadParentOnly1100k(benchmark::State& state)
{
    // 600 MB (10^6 bytes each).
    MeasureLoad(state, "korvane_bench_parent1100k", 1'100'000, 600'000'000 / 1024, MakeParentOnlyFile);
}
BENCHMARK(WalletReloadImport1M)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(2));
BENCHMARK(WalletLoadParentOnly1100k)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(2));
