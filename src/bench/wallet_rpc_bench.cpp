// Wallet commands next to the wallet work they wrap, each a pair timed in
// alternation ("ratio" = the command's time over the bare work's), each
// command called through its table row with the wallet's path and context:
//   WalletInfo10k        getwalletinfo on a wallet of 10,000 confirmed
//                        receipts, half of them blinded to the wallet, over
//                        GetBalance at depth 0 on the same wallet (caches
//                        warm on both sides);
//   AddressesByLabel10k  getaddressesbylabel of one label on 10,000
//                        addresses, over a bare walk of the address book
//                        encoding the addresses of that label.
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
#include <rpc/server.h>
#include <script/destination_io.h>
#include <test/util/wallet/node_fixture.h>
#include <wallet/context.h>
#include <wallet/db.h>
#include <wallet/receive.h>
#include <wallet/rpc/wallet.h>
#include <wallet/wallet.h>
#include <wallet/wallet_list.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using wallet::CWallet;

void Require(bool ok)
{
    if (!ok) std::abort();
}

const CRPCCommand& Row(const std::string& name)
{
    for (const CRPCCommand& row : wallet::GetWalletCommandTable()) {
        if (row.m_name == name) return row;
    }
    std::abort();
}

UniValue CallRow(const CRPCCommand& row, wallet::WalletContext& context, const std::string& wallet_name, const UniValue& params)
{
    JSONRPCRequest request;
    request.m_method = row.m_name;
    request.m_params = params;
    request.m_mode = JSONRPCRequest::Execute;
    request.m_uri = "/wallet/" + wallet_name;
    request.m_context = &context;
    UniValue result;
    Require(row.m_actor(request, result, true));
    return result;
}

/** A descriptor wallet (eight managers, a master blinding key) on chain
 *  over a dummy store. */
std::shared_ptr<CWallet> DescriptorWallet(interfaces::Chain* chain, const std::string& name)
{
    std::shared_ptr<CWallet> wallet(new CWallet(chain, name, g_args, std::make_unique<wallet::DummyDatabase>()), wallet::ReleaseWallet);
    std::lock_guard lock(wallet->m_wallet_mutex);
    walletbench::SetUpDescriptorWallet(*wallet);
    return wallet;
}

std::vector<CTxDestination> ReceiveDestinations(CWallet& wallet, size_t n)
{
    std::lock_guard lock(wallet.m_wallet_mutex);
    return walletbench::NewReceiveDestinations(wallet, n);
}

using walletbench::ForeignScript;
using walletbench::Receipt;

void WalletInfo10k(benchmark::State& state)
{
    EnsureEcc();
    constexpr int COUNT = 10'000;
    constexpr int BLINDED_TEMPLATES = 50;
    wallet_test::InProcessNode node(wallet_test::NodeChain::CONFIDENTIAL);
    Require(node.Ok());
    const uint256 block = node.Mine(ForeignScript()).at(0);
    wallet::WalletContext context;
    context.chain = &node.Chain();
    context.args = &g_args;
    const std::shared_ptr<CWallet> wallet = DescriptorWallet(&node.Chain(), "info");
    Require(wallet::AddWallet(context, wallet));
    const std::vector<CTxDestination> dests = ReceiveDestinations(*wallet, 500);

    // Blinded receipts: a few blinded transactions, each copied with other
    // inputs (the proofs do not cover the inputs), so that every record is
    // its own transaction and every blinded output opens with the wallet's
    // key.
    std::vector<CMutableTransaction> blinded;
    for (int i = 0; i < BLINDED_TEMPLATES; ++i) {
        const CScript script = GetScriptForDestination(dests[size_t(i)]);
        CPubKey key;
        {
            std::lock_guard lock(wallet->m_wallet_mutex);
            key = wallet->GetBlindingPubKey(script);
        }
        blinded.push_back(Receipt(script, (i + 1) * 1000, key));
    }
    {
        std::lock_guard lock(wallet->m_wallet_mutex);
        wallet->SetLastBlockProcessed(node.Height(), node.TipHash());
        for (int i = 0; i < COUNT; ++i) {
            CMutableTransaction mtx = i % 2 == 0 ? Receipt(GetScriptForDestination(dests[size_t(i) % dests.size()]), (i + 1) * 1000, CPubKey())
                                                 : blinded[size_t(i / 2) % blinded.size()];
            mtx.vin[0].prevout = COutPoint(GetRandHash(), uint32_t(i % 3));
            const SharedTransaction tx = MakeTransactionRef(std::move(mtx));
            Require(wallet->LoadToWallet(tx->GetHash(), [&](wallet::CWalletTx& wtx, bool) {
                wtx.tx = tx;
                wtx.m_state = wallet::TxStateConfirmed(block, node.Height(), 1);
                wtx.nOrderPos = i;
                return true;
            }));
        }
    }
    const CRPCCommand& row = Row("getwalletinfo");
    const UniValue no_params(UniValue::VARR);
    // Warm every cache once, on both paths.
    CAmount expected = 0;
    for (int i = 0; i < COUNT; ++i) expected += i % 2 == 0 ? CAmount(i + 1) * 1000 : CAmount((i / 2) % BLINDED_TEMPLATES + 1) * 1000;
    const wallet::Balance warm = wallet::GetBalance(*wallet, 0);
    const auto warm_it = warm.m_mine_trusted.find(Params().GetConsensus().pegged_asset);
    Require(warm_it != warm.m_mine_trusted.end() && warm_it->second == expected); // the blinded half opened
    Require(CallRow(row, context, "info", no_params)["txcount"].getInt<int>() == COUNT);

    CAmount seen = 0;
    const CAsset pegged = Params().GetConsensus().pegged_asset;
    const auto times = bench_pair::Interleaved(
        state,
        [&] { benchmark::DoNotOptimize(CallRow(row, context, "info", no_params)); },
        [&] {
            const wallet::Balance balance = wallet::GetBalance(*wallet, 0);
            const auto it = balance.m_mine_trusted.find(pegged);
            seen += it == balance.m_mine_trusted.end() ? 0 : it->second;
        });
    benchmark::DoNotOptimize(seen);
    wallet::RemoveWallet(context, wallet, std::nullopt);
    state.counters["getwalletinfo_us"] = times.first_us;
    state.counters["getbalance_us"] = times.second_us;
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
}
BENCHMARK(WalletInfo10k)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(30));

void AddressesByLabel10k(benchmark::State& state)
{
    EnsureEcc();
    constexpr size_t COUNT = 10'000;
    wallet_test::InProcessNode node(wallet_test::NodeChain::GENERATED);
    Require(node.Ok());
    wallet::WalletContext context;
    context.chain = &node.Chain();
    context.args = &g_args;
    const std::shared_ptr<CWallet> wallet = DescriptorWallet(&node.Chain(), "labels");
    Require(wallet::AddWallet(context, wallet));
    for (const CTxDestination& dest : ReceiveDestinations(*wallet, COUNT)) Require(wallet->SetAddressBook(dest, "bench", "receive"));
    for (const CTxDestination& dest : ReceiveDestinations(*wallet, 100)) Require(wallet->SetAddressBook(dest, "other", "receive"));

    const CRPCCommand& row = Row("getaddressesbylabel");
    UniValue params(UniValue::VARR);
    params.push_back("bench");
    Require(CallRow(row, context, "labels", params).size() == COUNT);
    std::vector<std::string> walked;
    const auto times = bench_pair::Interleaved(
        state,
        [&] { benchmark::DoNotOptimize(CallRow(row, context, "labels", params)); },
        [&] {
            walked.clear();
            std::lock_guard lock(wallet->m_wallet_mutex);
            for (const auto& [dest, entry] : wallet->m_address_book) {
                if (!entry.IsChange() && entry.GetLabel() == "bench") walked.push_back(EncodeDestination(dest));
            }
        });
    Require(walked.size() == COUNT);
    wallet::RemoveWallet(context, wallet, std::nullopt);
    state.counters["rpc_us"] = times.first_us;
    state.counters["walk_us"] = times.second_us;
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
}
BENCHMARK(AddressesByLabel10k)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(30));

} // namespace
