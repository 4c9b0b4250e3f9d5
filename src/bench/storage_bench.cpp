// Chain-storage benchmarks. CoinsFlush1M: a million coins flushed through the
// coins cache into the coin database, against a raw LevelDB WriteBatch of the
// same keys and values, interleaved; the counter "ratio" is cache-and-database
// time over raw time.
#include <bench/interleaved.h>
#include <bench/run_limits.h>
#include <coins.h>
#include <fs.h>
#include <primitives/chainmode.h>
#include <streams.h>
#include <txdb.h>

#include <leveldb/cache.h>
#include <leveldb/db.h>
#include <leveldb/filter_policy.h>
#include <leveldb/write_batch.h>

#include <memory>
#include <system_error>

#include <unistd.h>

namespace {

constexpr uint32_t FLUSH_COINS = 1000000;

COutPoint BenchOutpoint(uint32_t i)
{
    uint256 txid;
    for (int b = 0; b < 4; ++b) txid.begin()[b] = uint8_t(i >> (8 * b));
    txid.begin()[31] = 0x5a;
    return COutPoint(txid, i % 4);
}

Coin BenchCoin(uint32_t i)
{
    std::vector<unsigned char> script(25, uint8_t(i));
    return Coin(CTxOut(CBlindableAsset(CAsset(uint256::ONE)), CBlindableValue(CAmount(1000 + i)), CScript(script.begin(), script.end())),
                int(i % 100000), false);
}

void CoinsFlush1M(benchmark::State& state)
{
    const bool quillon = g_con_quillonmode;
    g_con_quillonmode = true;
    const fs::path root = fs::temp_directory_path() / ("korvane_bench_coinsflush_" + std::to_string(::getpid()));
    std::error_code ec;
    fs::remove_all(root, ec);

    // The coin database closes before the directory goes: its background
    // compaction may still be removing files.
    auto coins_db_owner = std::make_unique<CCoinsViewDB>(DBOptions{.path = root / "chainstate", .cache_bytes = size_t{64} << 20});
    CCoinsViewDB& coins_db = *coins_db_owner;
    const std::vector<unsigned char> obfuscation = dbwrapper_private::GetObfuscateKey(coins_db.Database());

    // The same records for the raw side: keys as stored, values masked.
    std::vector<std::pair<std::string, std::string>> records;
    records.reserve(FLUSH_COINS);
    for (uint32_t i = 0; i < FLUSH_COINS; ++i) {
        const COutPoint op = BenchOutpoint(i);
        CDataStream k(SER_STORAGE, DISK_CLIENT_VERSION), v(SER_STORAGE, DISK_CLIENT_VERSION);
        k << CoinRecordKey(&op);
        v << BenchCoin(i);
        v.Xor(obfuscation);
        records.emplace_back(std::string(reinterpret_cast<const char*>(k.data()), k.size()),
                             std::string(reinterpret_cast<const char*>(v.data()), v.size()));
    }

    // The raw side runs with the wrapper's options for the same cache size.
    const size_t cache_bytes = size_t{64} << 20;
    std::unique_ptr<leveldb::Cache> block_cache(leveldb::NewLRUCache(cache_bytes / 2));
    std::unique_ptr<const leveldb::FilterPolicy> filter(leveldb::NewBloomFilterPolicy(10));
    leveldb::Options options;
    options.create_if_missing = true;
    options.compression = leveldb::kNoCompression;
    options.block_cache = block_cache.get();
    options.write_buffer_size = cache_bytes / 4;
    options.filter_policy = filter.get();
    options.paranoid_checks = true;
    leveldb::DB* raw = nullptr;
    fs::create_directories(root);
    if (!leveldb::DB::Open(options, (root / "raw").string(), &raw).ok()) {
        state.SkipWithError("cannot open the raw database");
        g_con_quillonmode = quillon;
        return;
    }

    uint32_t round = 0;
    const auto times = bench_pair::Interleaved(
        state,
        [&] {
            CCoinsViewCache cache(&coins_db);
            for (uint32_t i = 0; i < FLUSH_COINS; ++i) cache.InsertCoin(BenchOutpoint(i), BenchCoin(i), true);
            uint256 best;
            best.begin()[0] = uint8_t(++round);
            cache.SetBestBlock(best);
            benchmark::DoNotOptimize(cache.Flush());
        },
        [&] {
            leveldb::WriteBatch batch;
            for (const auto& [k, v] : records) batch.Put(k, v);
            benchmark::DoNotOptimize(raw->Write(leveldb::WriteOptions(), &batch).ok());
        });
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
    state.counters["cache_db_ms"] = times.first_us / 1000;
    state.counters["raw_ms"] = times.second_us / 1000;
    delete raw;
    coins_db_owner.reset();
    g_con_quillonmode = quillon;
    fs::remove_all(root, ec);
}

} // namespace

BENCHMARK(CoinsFlush1M)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(3));
