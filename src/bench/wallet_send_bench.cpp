// The cost of the sendtoaddress command next to the spend it makes, a pair
// timed in alternation:
//   SendToAddressRpc  sendtoaddress through the wallet table (path
//                     "/wallet/rpc") on a descriptor wallet of 2,000
//                     confirmed coins, over CreateTransaction and
//                     CommitTransaction of the same recipient on an equal
//                     copy of that wallet ("ratio"). Before each side runs,
//                     untimed, its previous send leaves the mempool and the
//                     wallet, so its coins are unspent again.
#include <bench/interleaved.h>
#include <bench/run_limits.h>
#include <bench/wallet_command_node.h>

#include <chainparams.h>
#include <chainparams_globals.h>
#include <common/args.h>
#include <rpc/server.h>
#include <script/destination_io.h>
#include <test/util/rpc/rpc_test_setup.h>
#include <test/util/temp_dir.h>
#include <test/util/wallet/node_fixture.h>
#include <test/util/wallet/tracking.h>
#include <txmempool.h>
#include <validationinterface.h>
#include <wallet/context.h>
#include <wallet/rpc/wallet.h>
#include <wallet/spend.h>
#include <wallet/wallet.h>
#include <wallet/wallet_list.h>
#include <wallet/walletdb_load.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

namespace {

using wallet::CWallet;

/** The wallet's send of txid gone from the wallet (its coins unspent). */
void Forget(CWallet& wallet, const uint256& txid)
{
    if (txid.IsNull()) return;
    std::vector<uint256> in{txid}, out;
    std::lock_guard lock(wallet.m_wallet_mutex);
    if (wallet.ZapSelectTx(in, out) != wallet::WalletLoadStatus::Loaded) {
        std::fprintf(stderr, "SendToAddressRpc: zap\n");
        std::abort();
    }
}

} // namespace

void SendToAddressRpc(benchmark::State& state)
{
    walletbench::WalletCommandNode setup("SendToAddressRpc", "korvane_bench_send");
    auto& node = setup.Node();
    auto& context = setup.context;
    const auto Require = [&](bool ok, const char* what) { setup.Require(ok, what); };
    const auto NewScript = [&](CWallet& w) { return setup.NewScript(w); };
    const CScript& foreign = setup.foreign;
    const fs::path& dir_path = setup.Dir();

    std::shared_ptr<CWallet> rpc_wallet = wallet_test::MakeDescriptorWalletOn(&node.Chain(), dir_path, "rpc", true);
    std::shared_ptr<CWallet> direct_wallet = wallet_test::MakeDescriptorWalletOn(&node.Chain(), dir_path, "direct", true);
    Require(rpc_wallet && direct_wallet, "wallets");
    for (const auto& w : {rpc_wallet, direct_wallet}) {
        {
            std::lock_guard lock(w->m_wallet_mutex);
            w->m_broadcast_transactions = true;
        }
        wallet_test::ListenToChain(w);
    }
    Require(wallet::AddWallet(context, rpc_wallet), "load");

    // 2,000 explicit coins each, in payments of 500 outputs.
    for (const auto& w : {rpc_wallet, direct_wallet}) {
        for (int batch = 0; batch < 4; ++batch) {
            std::vector<wallet_test::InProcessNode::Payment> payments;
            for (int i = 0; i < 500; ++i) payments.push_back({NewScript(*w), COIN + i});
            const bool paid = node.Pay(payments, 200'000).has_value();
            Require(paid, node.LastRefusal().c_str());
            // One payment per block: the mempool bounds a chain's size.
            node.Mine(foreign);
        }
    }

    const CAsset pegged = Params().GetConsensus().pegged_asset;
    CKey key;
    key.MakeNewKey(true);
    const CTxDestination payee = WitnessV0KeyHash(PKHash(key.GetPubKey()));
    const std::string address = EncodeDestination(payee);
    const CScript payee_script = GetScriptForDestination(payee);
    const UniValue null;

    JSONRPCRequest request;
    request.m_method = "sendtoaddress";
    request.m_mode = JSONRPCRequest::Execute;
    request.m_uri = "/wallet/rpc";
    request.m_context = &context;
    request.m_params = UniValue(UniValue::VARR);
    request.m_params.push_back(address);
    request.m_params.push_back("0.5");
    for (int i = 2; i < 12; ++i) request.m_params.push_back(null);
    request.m_params.push_back(g_con_any_asset_fees ? UniValue(pegged.GetHex()) : null);

    wallet::CCoinControl coin_control;
    if (g_con_any_asset_fees) coin_control.m_fee_asset = pegged;
    const std::vector<wallet::WalletRecipient> recipients{{payee_script, COIN / 2, pegged, CPubKey(), false}};

    uint256 rpc_sent, direct_sent;
    const auto reset = [&](CWallet& wallet, uint256& sent) {
        // The wallet hears of its send from the mempool after the commit:
        // let that arrive first, then take the send back out everywhere.
        SyncWithValidationInterfaceQueue();
        node.Mempool().Clear();
        Forget(wallet, sent);
        sent.SetNull();
    };
    const auto times = bench_pair::InterleavedPrepared(
        state, [&] { reset(*rpc_wallet, rpc_sent); },
        [&] {
            const UniValue txid = setup.table.execute(request);
            rpc_sent = uint256S(txid.get_str());
        },
        [&] { reset(*direct_wallet, direct_sent); },
        [&] {
            std::lock_guard lock(direct_wallet->m_wallet_mutex);
            SharedTransaction tx;
            CAmount fee = 0;
            int position = -1;
            bilingual_str error;
            SmartFeeDetail info;
            wallet::BlindDetails blinding;
            const bool created = wallet::CreateTransaction(*direct_wallet, recipients, tx, fee, position, error, coin_control, info,
                                                           true, g_con_quillonmode ? &blinding : nullptr);
            Require(created, error.untranslated.c_str());
            direct_wallet->CommitTransaction(tx, {}, {}, g_con_quillonmode ? &blinding : nullptr);
            direct_sent = tx->GetHash();
        });
    reset(*rpc_wallet, rpc_sent);
    reset(*direct_wallet, direct_sent);
    wallet::RemoveWallet(context, rpc_wallet, std::nullopt);
    state.counters["rpc_us"] = times.first_us;
    state.counters["direct_us"] = times.second_us;
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
}
BENCHMARK(SendToAddressRpc)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(20));
