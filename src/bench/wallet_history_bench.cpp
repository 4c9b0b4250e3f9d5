// The wallet's history and balance commands next to the wallet work they
// cannot avoid, each a pair timed in alternation ("ratio" = the command's
// time over the bare work's), on one wallet attached to an in-process
// confidential node holding 10,000 confirmed receipts, half of them blinded:
//   ListTransactions10k  listtransactions "*" 10000, over the walk of the
//                        wallet's order index calling CachedTxGetAmounts;
//   GetBalances10k       getbalances, over GetBalance at depth 0.
// Commands run through their descriptions with a "/wallet/<name>" path, as
// the server runs them.
#include <bench/ecc_env.h>
#include <bench/interleaved.h>
#include <bench/run_limits.h>
#include <bench/wallet_fill.h>
#include <bench/wallet_receipts.h>

#include <blind.h>
#include <chainparams.h>
#include <common/args.h>
#include <key.h>
#include <random.h>
#include <rpc/request.h>
#include <test/util/wallet/node_fixture.h>
#include <wallet/context.h>
#include <wallet/db.h>
#include <wallet/receive.h>
#include <wallet/records.h>
#include <wallet/rpc/wallet.h>
#include <wallet/wallet.h>
#include <wallet/wallet_list.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using wallet::CWallet;
using wallet::CWalletTx;

constexpr int RECEIPTS = 10'000;

void Require(bool ok)
{
    if (!ok) std::abort();
}

using walletbench::ForeignScript;
using walletbench::Receipt;

/** A node, a descriptor wallet on it holding the receipts (confirmed in the
 *  node's blocks, the wallet's last block its tip) and a wallet context
 *  listing the wallet. */
struct HistoryEnv {
    wallet_test::InProcessNode node{wallet_test::NodeChain::CONFIDENTIAL};
    std::shared_ptr<CWallet> wallet;
    wallet::WalletContext context;

    HistoryEnv()
    {
        Require(node.Ok());
        const std::vector<uint256> blocks = node.Mine(ForeignScript(), 20);
        Require(blocks.size() == 20);
        wallet = std::shared_ptr<CWallet>(new CWallet(&node.Chain(), "bench", g_args, std::make_unique<wallet::DummyDatabase>()));
        std::lock_guard lock(wallet->m_wallet_mutex);
        walletbench::SetUpDescriptorWallet(*wallet);
        wallet->SetLastBlockProcessed(node.Height(), node.TipHash());
        const std::vector<CScript> scripts =
            walletbench::NewReceiveScripts(*wallet, 500, [](size_t i) { return "label" + std::to_string(i % 7); });
        const int first_height = node.Height() - int(blocks.size()) + 1;
        std::vector<CPubKey> blinding_keys;
        for (const CScript& script : scripts) blinding_keys.push_back(wallet->GetBlindingPubKey(script));
        std::vector<CMutableTransaction> receipts = walletbench::ReceiptsInParallel(RECEIPTS, [&](int i) {
            const size_t k = size_t(i) % scripts.size();
            const bool blinded = i % 2 == 1;
            return Receipt(scripts[k], (i + 1) * 1000, blinded ? blinding_keys[k] : CPubKey());
        });
        for (int i = 0; i < RECEIPTS; ++i) {
            const SharedTransaction tx = MakeTransactionRef(std::move(receipts[size_t(i)]));
            const size_t block = size_t(i) % blocks.size();
            walletbench::LoadConfirmed(*wallet, tx, blocks[block], first_height + int(block), 1'700'000'000 + unsigned(i));
        }
        context.chain = &node.Chain();
        context.args = &g_args;
        std::lock_guard wallets(context.wallets_lock);
        context.loaded_wallets.push_back(wallet);
    }
    ~HistoryEnv()
    {
        {
            std::lock_guard wallets(context.wallets_lock);
            context.loaded_wallets.clear();
        }
        wallet.reset();
    }

    UniValue Run(const RPCHelpMan& command, const UniValue& params)
    {
        JSONRPCRequest request;
        request.m_params = params;
        request.m_mode = JSONRPCRequest::Execute;
        request.m_uri = "/wallet/bench";
        request.m_context = &context;
        return command.HandleRequest(request);
    }
};

void ListTransactions10k(benchmark::State& state)
{
    EnsureEcc();
    HistoryEnv env;
    UniValue params(UniValue::VARR);
    params.push_back("*");
    params.push_back(RECEIPTS);
    Require(env.Run(wallet::listtransactions(), params).size() == size_t(RECEIPTS));

    size_t listed = 0;
    size_t entries = 0;
    const auto times = bench_pair::Interleaved(
        state,
        [&] {
            // The factory is called anew for each request, as the table does.
            listed += env.Run(wallet::listtransactions(), params).size();
        },
        [&] {
            std::lock_guard lock(env.wallet->m_wallet_mutex);
            for (auto it = env.wallet->m_tx_ordered.rbegin(); it != env.wallet->m_tx_ordered.rend(); ++it) {
                std::list<wallet::COutputEntry> received, sent;
                CAmount fee = 0;
                CAsset fee_asset;
                wallet::CachedTxGetAmounts(*env.wallet, *it->second, received, sent, fee, fee_asset, wallet::ISMINE_SPENDABLE);
                entries += received.size() + sent.size();
            }
        });
    benchmark::DoNotOptimize(listed);
    benchmark::DoNotOptimize(entries);
    state.counters["listtransactions_us"] = times.first_us;
    state.counters["amounts_us"] = times.second_us;
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
}
BENCHMARK(ListTransactions10k)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(10));

void GetBalances10k(benchmark::State& state)
{
    EnsureEcc();
    HistoryEnv env;
    const CAsset pegged = Params().GetConsensus().pegged_asset;
    CAmount expected = 0;
    for (int i = 0; i < RECEIPTS; ++i) expected += (i + 1) * 1000;
    Require(AmountOf(wallet::GetBalance(*env.wallet, 0).m_mine_trusted, pegged) == expected);
    Require(env.Run(wallet::getbalances(), UniValue(UniValue::VARR)).exists("mine"));

    CAmount seen = 0;
    size_t keys = 0;
    const auto times = bench_pair::Interleaved(
        state, [&] { keys += env.Run(wallet::getbalances(), UniValue(UniValue::VARR))["mine"].size(); },
        [&] { seen += AmountOf(wallet::GetBalance(*env.wallet, /*min_depth=*/0).m_mine_trusted, pegged); });
    benchmark::DoNotOptimize(seen);
    benchmark::DoNotOptimize(keys);
    state.counters["getbalances_us"] = times.first_us;
    state.counters["balance_us"] = times.second_us;
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
}
BENCHMARK(GetBalances10k)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(50));

} // namespace
