// The wallet core's costs next to the work it cannot avoid, each a pair
// timed in alternation ("ratio" = the wallet's time over the bare work's):
//   WalletTxLoad10k      LoadToWallet of 10,000 "tx" values into a wallet
//                        attached to an in-process confidential node, over
//                        bare CTransaction deserialization of the same bytes;
//   WalletBalance10k     a warm GetBalance over 10,000 receipts, over adding
//                        their cached amount maps in a plain loop;
//   WalletBalanceCold1k  the first GetBalance over 1,000 blinded receipts,
//                        every cache dropped before each run, over the
//                        UnblindConfidentialPair calls of the same outputs.
// The state a side consumes (the filled wallet, the warmed caches) is made
// again, untimed, before each run.
#include <bench/ecc_env.h>
#include <bench/interleaved.h>
#include <bench/run_limits.h>
#include <bench/wallet_fill.h>
#include <bench/wallet_receipts.h>

#include <blind.h>
#include <chainparams.h>
#include <common/args.h>
#include <fs.h>
#include <key.h>
#include <random.h>
#include <streams.h>
#include <test/util/wallet/node_fixture.h>
#include <wallet/db.h>
#include <wallet/receive.h>
#include <wallet/records.h>
#include <wallet/wallet.h>
#include <wallet/walletdb.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using wallet::CWallet;
using wallet::CWalletTx;

void Require(bool ok)
{
    if (!ok) std::abort();
}

/** A descriptor wallet (eight managers, a master blinding key) over a
 *  dummy store: nothing the benchmarks time writes a record. */
std::unique_ptr<CWallet> DescriptorWallet(interfaces::Chain* chain)
{
    auto wallet = std::make_unique<CWallet>(chain, "bench", g_args, std::make_unique<wallet::DummyDatabase>());
    std::lock_guard lock(wallet->m_wallet_mutex);
    walletbench::SetUpDescriptorWallet(*wallet);
    return wallet;
}

std::vector<CScript> ReceiveScripts(CWallet& wallet, size_t n)
{
    std::lock_guard lock(wallet.m_wallet_mutex);
    return walletbench::NewReceiveScripts(wallet, n);
}

using walletbench::ForeignScript;
using walletbench::Receipt;

/** Selects a confidential custom chain for the benchmark and back. */
struct ChainScope {
    explicit ChainScope(const std::string& name) { SelectParams(name); }
    ~ChainScope() { SelectParams("regtest"); }
};

void WalletTxLoad10k(benchmark::State& state)
{
    EnsureEcc();
    constexpr int COUNT = 10'000;
    wallet_test::InProcessNode node(wallet_test::NodeChain::CONFIDENTIAL);
    Require(node.Ok());
    const std::vector<uint256> blocks = node.Mine(ForeignScript(), 10);
    Require(blocks.size() == 10);

    // One blinded receipt, varied by its input: 10,000 distinct records as
    // a confidential wallet stores them (confirmed in one of the blocks).
    const CMutableTransaction base = Receipt(ForeignScript(), 2 * COIN, [] {
        CKey key;
        key.MakeNewKey(true);
        return key.GetPubKey();
    }());
    std::vector<std::vector<unsigned char>> values;
    std::vector<uint256> txids;
    for (int i = 0; i < COUNT; ++i) {
        CMutableTransaction mtx = base;
        mtx.vin[0].prevout = COutPoint(GetRandHash(), uint32_t(i % 3));
        CWalletTx wtx(MakeTransactionRef(std::move(mtx)), wallet::TxStateConfirmed(blocks[size_t(i) % blocks.size()], -1, 1));
        wtx.nTimeReceived = 1'700'000'000 + unsigned(i);
        wtx.nOrderPos = i;
        wtx.mapValue["comment"] = "paid";
        CDataStream ss = wallet::MakeWalletStream();
        ss << wtx;
        const auto bytes = ss.unread();
        values.emplace_back(reinterpret_cast<const unsigned char*>(bytes.data()), reinterpret_cast<const unsigned char*>(bytes.data()) + bytes.size());
        txids.push_back(wtx.GetHash());
    }

    std::unique_ptr<CWallet> wallet;
    size_t inputs_seen = 0;
    const auto times = bench_pair::InterleavedPrepared(
        state,
        [&] {
            wallet.reset();
            wallet = std::make_unique<CWallet>(&node.Chain(), "bench", g_args, std::make_unique<wallet::DummyDatabase>());
        },
        [&] {
            std::lock_guard lock(wallet->m_wallet_mutex);
            for (int i = 0; i < COUNT; ++i) {
                CDataStream ss{std::span<const unsigned char>(values[size_t(i)]), SER_STORAGE, DISK_CLIENT_VERSION};
                Require(wallet->LoadToWallet(txids[size_t(i)], [&](CWalletTx& wtx, bool) {
                    ss >> wtx;
                    return true;
                }));
            }
        },
        [] {},
        [&] {
            for (int i = 0; i < COUNT; ++i) {
                CDataStream ss{std::span<const unsigned char>(values[size_t(i)]), SER_STORAGE, DISK_CLIENT_VERSION};
                CTransaction tx(deserialize, ss);
                inputs_seen += tx.vin.size();
            }
        });
    Require(wallet && wallet->mapWallet.size() == size_t(COUNT));
    Require(wallet->mapWallet.begin()->second.isConfirmed());
    benchmark::DoNotOptimize(inputs_seen);
    wallet.reset();
    state.counters["load_us"] = times.first_us;
    state.counters["deserialize_us"] = times.second_us;
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
}
BENCHMARK(WalletTxLoad10k)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(10));

/** A wallet holding count confirmed receipts (blinded ones when blinded),
 *  its last processed block above them. */
std::unique_ptr<CWallet> FilledWallet(int count, bool blinded)
{
    auto wallet = DescriptorWallet(nullptr);
    const std::vector<CScript> scripts = ReceiveScripts(*wallet, 500);
    std::lock_guard lock(wallet->m_wallet_mutex);
    wallet->SetLastBlockProcessed(200, uint256S("c8"));
    std::vector<CPubKey> blinding_keys;
    for (const CScript& script : scripts) blinding_keys.push_back(blinded ? wallet->GetBlindingPubKey(script) : CPubKey());
    std::vector<CMutableTransaction> receipts = walletbench::ReceiptsInParallel(count, [&](int i) {
        const size_t k = size_t(i) % scripts.size();
        return Receipt(scripts[k], (i + 1) * 1000, blinding_keys[k]);
    });
    for (int i = 0; i < count; ++i) {
        const SharedTransaction tx = MakeTransactionRef(std::move(receipts[size_t(i)]));
        Require(wallet->LoadToWallet(tx->GetHash(), [&](CWalletTx& wtx, bool) {
            wtx.tx = tx;
            wtx.m_state = wallet::TxStateConfirmed(uint256S("64"), 100 + i % 50, 1);
            wtx.nOrderPos = i;
            return true;
        }));
    }
    return wallet;
}

void WalletBalance10k(benchmark::State& state)
{
    EnsureEcc();
    ChainScope chain("benchbalance");
    constexpr int COUNT = 10'000;
    auto wallet = FilledWallet(COUNT, false);
    const CAsset pegged = Params().GetConsensus().pegged_asset;
    CAmount expected = 0;
    for (int i = 0; i < COUNT; ++i) expected += (i + 1) * 1000;
    Require(AmountOf(wallet::GetBalance(*wallet).m_mine_trusted, pegged) == expected);

    AssetAmountMap plain_mine, plain_watch, plain_immature, plain_watch_immature;
    CAmount seen = 0;
    const auto times = bench_pair::InterleavedPrepared(
        state, [] {},
        [&] {
            const wallet::Balance balance = wallet::GetBalance(*wallet);
            seen += AmountOf(balance.m_mine_trusted, pegged);
        },
        [&] {
            plain_mine.clear();
            plain_watch.clear();
            plain_immature.clear();
            plain_watch_immature.clear();
        },
        [&] {
            std::lock_guard lock(wallet->m_wallet_mutex);
            for (const auto& [txid, wtx] : wallet->mapWallet) {
                const auto& available = wtx.m_amounts[CWalletTx::AVAILABLE_CREDIT];
                plain_mine += available.m_value[wallet::ISMINE_SPENDABLE];
                plain_watch += available.m_value[wallet::ISMINE_WATCH_ONLY];
                const auto& immature = wtx.m_amounts[CWalletTx::IMMATURE_CREDIT];
                plain_immature += immature.m_value[wallet::ISMINE_SPENDABLE];
                plain_watch_immature += immature.m_value[wallet::ISMINE_WATCH_ONLY];
            }
        });
    Require(AmountOf(plain_mine, pegged) == expected);
    benchmark::DoNotOptimize(seen);
    state.counters["balance_us"] = times.first_us;
    state.counters["plain_us"] = times.second_us;
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
}
BENCHMARK(WalletBalance10k)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(50));

void WalletBalanceCold1k(benchmark::State& state)
{
    EnsureEcc();
    ChainScope chain("benchbalance");
    constexpr int COUNT = 1'000;
    auto wallet = FilledWallet(COUNT, true);
    const CAsset pegged = Params().GetConsensus().pegged_asset;

    // The wallet's outputs with the keys that open them.
    struct Opening {
        const CTxOut* out;
        const std::vector<unsigned char>* proof;
        CKey key;
    };
    std::vector<Opening> openings;
    CAmount expected = 0;
    {
        std::lock_guard lock(wallet->m_wallet_mutex);
        for (const auto& [txid, wtx] : wallet->mapWallet) {
            const CTxOut& out = wtx.tx->vout[0];
            openings.push_back({&out, &wtx.tx->witness.vtxoutwit[0].vchRangeproof, wallet->GetBlindingKey(&out.scriptPubKey)});
        }
    }
    for (int i = 0; i < COUNT; ++i) expected += (i + 1) * 1000;

    const auto drop_caches = [&] {
        std::lock_guard lock(wallet->m_wallet_mutex);
        // Marking dirty reads the opened data (to forget failed slots), so
        // the opened data goes after it.
        wallet->MarkDirty();
        for (auto& [txid, wtx] : wallet->mapWallet) wtx.mapValue.erase("blindingdata");
    };
    CAmount balance_seen = 0, opened = 0;
    const auto times = bench_pair::InterleavedPrepared(
        state, drop_caches,
        [&] { balance_seen = AmountOf(wallet::GetBalance(*wallet).m_mine_trusted, pegged); },
        [] {},
        [&] {
            opened = 0;
            for (const Opening& o : openings) {
                CAmount amount;
                uint256 value_factor, asset_factor;
                CAsset asset;
                if (UnblindConfidentialPair(o.key, o.out->nValue, o.out->nAsset, o.out->nNonce, o.out->scriptPubKey, *o.proof, amount,
                                            value_factor, asset, asset_factor) == 1) {
                    opened += amount;
                }
            }
        });
    Require(balance_seen == expected && opened == expected);
    state.counters["balance_us"] = times.first_us;
    state.counters["unblind_us"] = times.second_us;
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
}
BENCHMARK(WalletBalanceCold1k)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(4));

} // namespace
