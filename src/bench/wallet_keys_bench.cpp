// Wallet key benchmarks, each a pair timed in alternation:
// WalletUnlock1k: an unlock of a verified 1,000-key legacy store (passphrase
// derivation, master-key decryption, the unlock check) vs the derivation
// alone; WalletFirstUnlock1k: the first unlock check after loading 1,000
// encrypted keys from an SQLite file (each decrypted, checked and
// rewritten) vs 1,000 bare key decryptions; DescriptorSetup8: a new
// wallet's eight descriptors at -keypool=1000 into an SQLite file vs into
// the in-memory store.
#include <bench/ecc_env.h>
#include <bench/interleaved.h>
#include <bench/run_limits.h>
#include <chainparams.h>
#include <common/args.h>
#include <fs.h>
#include <random.h>
#include <test/wallet/test_storage.h>
#include <wallet/crypter.h>
#include <wallet/descriptor_spkm.h>
#include <wallet/legacy_spkm.h>
#include <wallet/sqlite.h>
#include <wallet/walletdb.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <unistd.h>

using namespace wallet;

namespace {

// Each benchmark builds its fixture untimed, then hands its two bodies as lambdas to a bench_pair
// runner, whose first_us and second_us give the "ratio" counter. The lambdas share state by
// reference with the function around them: the untimed preparation fills a manager or storage
// pointer that the timed body then uses. The two unlock benchmarks AND each result into one flag
// and look at it after timing, so that a failure turns into a skip. Storage over a file is
// released before its directory is removed.
constexpr uint32_t ROUNDS = 25000;

// The process id keeps concurrent runs apart and the counter keeps calls within one run apart. The
// removal clears what an earlier process with the same id may have left.
fs::path FreshPath(const std::string& tag)
{
    static int n = 0;
    fs::path p = fs::temp_directory_path() / ("korvane_wkbench_" + std::to_string(::getpid()) + "_" + tag + std::to_string(n++));
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

// must_create asks for a new store, so each call needs a directory that holds no "w" yet.
std::unique_ptr<WalletDatabase> SqliteStore(const fs::path& dir)
{
    DatabaseOptions options;
    options.must_create = true;
    options.required_format = DatabaseFormat::SQLITE;
    DatabaseStatus status;
    bilingual_str error;
    return MakeDatabase(dir / "w", options, status, error);
}

// spkm is built over *storage and declared after it, so the implicit destruction, in reverse
// order, releases the manager first.
struct EncryptedLegacyStore {
    std::unique_ptr<wallet_test::TestWalletStorage> storage;
    std::unique_ptr<LegacyScriptPubKeyMan> spkm;
    KeyingMaterial master;
    CMasterKey mkey;
    SecureString passphrase{"bench passphrase"};
};

/** 1,000 random keys encrypted under a master key, itself encrypted under
 *  the passphrase. */
void FillEncrypted(EncryptedLegacyStore& s, std::unique_ptr<WalletDatabase> db)
{
    s.storage = std::make_unique<wallet_test::TestWalletStorage>(std::move(db), "bench");
    s.master = KeyingMaterial(32, 0x33);
    // Set before any key is added, so that the manager has a master key to encrypt the keys under.
    s.storage->SetMasterKey(s.master);
    s.spkm = std::make_unique<LegacyScriptPubKeyMan>(*s.storage);
    for (int i = 0; i < 1000; ++i) {
        CKey key;
        key.MakeNewKey(true);
        s.spkm->AddKeyPubKey(key, key.GetPubKey());
    }
    // Salt and round count are kept in mkey because an unlock has to repeat this exact derivation
    // to decrypt vchCryptedKey.
    s.mkey.vchSalt = std::vector<unsigned char>(8, 0x07);
    s.mkey.nDeriveIterations = ROUNDS;
    WalletCrypter crypter;
    crypter.SetKeyFromPassphrase(s.passphrase, s.mkey.vchSalt, ROUNDS, 0);
    crypter.Encrypt(s.master, s.mkey.vchCryptedKey);
}

void WalletUnlock1k(benchmark::State& state)
{
    EnsureEcc();
    SelectParams("regtest");
    EncryptedLegacyStore s;
    FillEncrypted(s, MakeInMemoryStore());
    // Run once untimed, so that the timed checks below meet a store that has already been checked.
    if (!s.spkm->CheckDecryptionKey(s.master)) state.SkipWithError("store does not verify");
    bool ok = true;
    const auto times = bench_pair::Interleaved(
        state,
        [&] {
            WalletCrypter crypter;
            KeyingMaterial master;
            ok &= crypter.SetKeyFromPassphrase(s.passphrase, s.mkey.vchSalt, s.mkey.nDeriveIterations, 0);
            ok &= crypter.Decrypt(s.mkey.vchCryptedKey, master);
            // Takes the master key just decrypted, not s.master, so the result depends on the
            // whole chain from the passphrase.
            ok &= s.spkm->CheckDecryptionKey(master);
        },
        [&] {
            // The same derivation with the same rounds: a ratio of 1.05 would mean that decryption
            // and check add 5% to it.
            WalletCrypter crypter;
            ok &= crypter.SetKeyFromPassphrase(s.passphrase, s.mkey.vchSalt, s.mkey.nDeriveIterations, 0);
            // Keeps the compiler from dropping a derivation whose key is not used.
            benchmark::DoNotOptimize(crypter);
        });
    if (!ok) state.SkipWithError("unlock failed");
    state.counters["ratio"] = times.first_us / times.second_us;
}
BENCHMARK(WalletUnlock1k)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(20));

void WalletFirstUnlock1k(benchmark::State& state)
{
    EnsureEcc();
    SelectParams("regtest");
    const fs::path dir = FreshPath("first");
    EncryptedLegacyStore s;
    FillEncrypted(s, SqliteStore(dir));
    // A copy held in memory, so each run reloads the same records whatever earlier checks wrote to
    // the file.
    const LegacyScriptPubKeyMan::CryptedKeyMap records = s.spkm->CryptedKeys();
    std::unique_ptr<LegacyScriptPubKeyMan> loaded;
    bool ok = true;
    const auto times = bench_pair::InterleavedPrepared(
        state,
        [&] {
            // A freshly loaded store: every record unverified.
            loaded = std::make_unique<LegacyScriptPubKeyMan>(*s.storage);
            // The false marks the record as not yet checked, which leaves the decrypting to the
            // timed check.
            for (const auto& [id, entry] : records) ok &= loaded->LoadCryptedKey(entry.first, entry.second, false);
        },
        [&] { ok &= loaded->CheckDecryptionKey(s.master); },
        [] {},
        [&] {
            for (const auto& [id, entry] : records) {
                CKey key;
                ok &= DecryptKey(s.master, entry.second, entry.first, key);
            }
        });
    if (!ok) state.SkipWithError("decryption failed");
    state.counters["ratio"] = times.first_us / times.second_us;
    // Managers go before the storage they refer to, and the storage before the directory that
    // holds its file.
    loaded.reset();
    s.spkm.reset();
    s.storage.reset();
    fs::remove_all(dir);
}
BENCHMARK(WalletFirstUnlock1k)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(10));

// Two chains times four output types give eight managers. Each lives for one pass only; what
// remains is what it wrote to storage.
void SetupEight(WalletStorage& storage, const CExtendedKey& master)
{
    for (bool internal : {false, true}) {
        for (OutputType type : {OutputType::LEGACY, OutputType::P2SH_SEGWIT, OutputType::BECH32, OutputType::BECH32M}) {
            DescriptorScriptPubKeyMan spkm(storage);
            spkm.SetupDescriptorGeneration(master, type, internal);
        }
    }
}

void DescriptorSetup8(benchmark::State& state)
{
    EnsureEcc();
    SelectParams("regtest");
    // Set before any setup runs, as it sizes each descriptor's range: 8 x 1,000 positions a run.
    g_args.ForceSetArg("-keypool", "1000");
    CKey seed;
    seed.MakeNewKey(true);
    CExtendedKey master;
    master.SetSeed(std::as_bytes(std::span<const unsigned char>(seed.begin(), seed.size())));
    const fs::path dir = FreshPath("setup");
    std::unique_ptr<wallet_test::TestWalletStorage> file_storage, memory_storage;
    // Numbers the subdirectories "0", "1" and so on, since each run must create its store anew.
    int n = 0;
    const auto times = bench_pair::InterleavedPrepared(
        state,
        [&] {
            // Closes the previous run's store before the next is opened; assignment alone would
            // build the new one first.
            file_storage.reset();
            file_storage = std::make_unique<wallet_test::TestWalletStorage>(SqliteStore(dir / std::to_string(n++)), "bench");
            file_storage->SetFlags(WALLET_FLAG_DESCRIPTORS);
        },
        [&] { SetupEight(*file_storage, master); },
        [&] {
            memory_storage = std::make_unique<wallet_test::TestWalletStorage>(MakeInMemoryStore(), "bench");
            memory_storage->SetFlags(WALLET_FLAG_DESCRIPTORS);
        },
        [&] { SetupEight(*memory_storage, master); });
    state.counters["ratio"] = times.first_us / times.second_us;
    file_storage.reset();
    memory_storage.reset();
    fs::remove_all(dir);
}
BENCHMARK(DescriptorSetup8)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(3));

} // namespace
