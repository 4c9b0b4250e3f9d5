// Supervision benchmarks. SupervisionRebuild: the start-up rebuild of the
// supervision registry over a coin database of 100,000 coins, 1,000 of them
// declarations and 1,000 records (freezes, pauses and chained rotations),
// against a bare walk of the same cursor that reads every key and coin,
// interleaved; the counter "ratio" is rebuild time over walk time.
#include <bench/interleaved.h>
#include <coins.h>
#include <fs.h>
#include <primitives/chainmode.h>
#include <supervision.h>
#include <supervision_registry.h>
#include <txdb.h>

#include <memory>
#include <system_error>

#include <unistd.h>

namespace {

constexpr uint32_t REBUILD_COINS = 100000;
constexpr uint32_t REBUILD_DECLARATIONS = 1000;
constexpr uint32_t REBUILD_RECORDS = 1000;

uint256 Filled(uint32_t i, uint8_t tag)
{
    uint256 out;
    for (int b = 0; b < 4; ++b) out.begin()[b] = uint8_t(i >> (8 * b));
    out.begin()[30] = tag;
    out.begin()[31] = 0x5a;
    return out;
}

CTxOut Explicit(const CAsset& asset, CAmount value, const CScript& script)
{
    CTxOut out;
    out.nAsset.SetToAsset(asset);
    out.nValue.SetToAmount(value);
    out.scriptPubKey = script;
    return out;
}

/** Record i of asset i % declarations: mostly freezes, every tenth a pause,
 *  every fifth an operational rotation away from the declared key. */
CTxOut RecordOutput(uint32_t i)
{
    const uint32_t n = i % REBUILD_DECLARATIONS;
    SupervisionRecord r;
    r.asset = CAsset(Filled(n, 0xa5));
    r.signature.assign(64, 0x33);
    if (i % 5 == 0 && i < REBUILD_DECLARATIONS * 5) {
        r.kind = SUPERVISION_ROTATE_OPERATIONAL;
        r.replaced_key = Filled(n, 0x01);
        r.target = Filled(i, 0x03);
    } else {
        r.target = i % 10 == 1 ? uint256() : Filled(i, 0x7f);
    }
    return Explicit(r.asset, 0, MakeSupervisionRecordScript(r));
}

struct RebuildDatabase {
    fs::path root;
    std::unique_ptr<CCoinsViewDB> db;

    RebuildDatabase()
    {
        root = fs::temp_directory_path() / ("korvane_bench_supervision_" + std::to_string(::getpid()));
        std::error_code ec;
        fs::remove_all(root, ec);
        db = std::make_unique<CCoinsViewDB>(DBOptions{.path = root / "chainstate", .cache_bytes = size_t{32} << 20});
        CCoinsViewCache cache(db.get());
        const CAsset plain(uint256::ONE);
        for (uint32_t i = 0; i < REBUILD_COINS; ++i) {
            CTxOut out;
            if (i < REBUILD_DECLARATIONS) {
                SupervisionPolicy policy{1, SUPERVISION_FEATURE_PAUSE, CSchnorrPubKey(std::span<const unsigned char>(Filled(i, 0x01).begin(), 32)),
                                         CSchnorrPubKey(std::span<const unsigned char>(Filled(i, 0x02).begin(), 32))};
                const CAsset asset(Filled(i, 0xa5));
                out = Explicit(asset, 0, MakeSupervisionPolicyScript(asset, policy));
            } else if (i < REBUILD_DECLARATIONS + REBUILD_RECORDS) {
                out = RecordOutput(i - REBUILD_DECLARATIONS);
            } else {
                std::vector<unsigned char> program(20, uint8_t(i));
                out = Explicit(plain, CAmount(1000 + i), CScript() << OP_0 << program);
            }
            // Spread the supervision coins through the key order.
            cache.InsertCoin(COutPoint(Filled(i * 2654435761u, 0x00), i % 3), Coin(std::move(out), 10 + int(i % 1000), false), false);
        }
        cache.SetBestBlock(uint256::ONE);
        cache.Flush();
    }
    ~RebuildDatabase()
    {
        db.reset(); // closed before its directory goes
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

void SupervisionRebuild(benchmark::State& state)
{
    const bool quillon = g_con_quillonmode;
    g_con_quillonmode = true;
    static RebuildDatabase data;
    SupervisionRegistry registry;
    size_t walked = 0;
    bool rebuilt = true;
    const auto rebuild = [&] {
        rebuilt = registry.Rebuild(*data.db, 1) && rebuilt;
        benchmark::DoNotOptimize(registry);
    };
    const auto walk = [&] {
        size_t n = 0;
        for (auto cursor = data.db->Cursor(); cursor->Valid(); cursor->Next()) {
            COutPoint key;
            Coin coin;
            if (cursor->GetKey(key) && cursor->GetValue(coin)) ++n;
            benchmark::DoNotOptimize(coin);
        }
        walked = n;
    };
    // One untimed round first, so that neither side pays for the first read
    // of the database files.
    rebuild();
    walk();
    const auto times = bench_pair::Interleaved(state, rebuild, walk);
    if (!rebuilt || walked != REBUILD_COINS || registry.SnapshotPolicies().size() != REBUILD_DECLARATIONS) {
        state.SkipWithError("the rebuild did not read the whole coin set");
    }
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
    state.counters["rebuild_us"] = times.first_us;
    state.counters["walk_us"] = times.second_us;
    g_con_quillonmode = quillon;
}

} // namespace

BENCHMARK(SupervisionRebuild)->Unit(benchmark::kMillisecond);
