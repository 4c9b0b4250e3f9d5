// The cost of the blindrawtransaction command next to the blinding it does,
// a pair timed in alternation:
//   WalletBlindRaw2x2  blindrawtransaction through the wallet table (path
//                      "/wallet/blind") of a 2-input, 2-output transaction
//                      spending two confidential coins of the wallet to two
//                      confidential outputs, over BlindTransaction of the
//                      same transaction with the same input data ("ratio").
#include <bench/interleaved.h>
#include <bench/run_limits.h>
#include <bench/wallet_command_node.h>

#include <blind.h>
#include <chainparams.h>
#include <common/args.h>
#include <core_io.h>
#include <rpc/server.h>
#include <test/util/rpc/rpc_test_setup.h>
#include <test/util/temp_dir.h>
#include <test/util/wallet/node_fixture.h>
#include <test/util/wallet/tracking.h>
#include <wallet/context.h>
#include <wallet/rpc/wallet.h>
#include <wallet/transaction.h>
#include <wallet/wallet.h>
#include <wallet/wallet_list.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

using wallet::CWallet;

// Funds a wallet with two confidential coins on an in-process node, builds one unblinded
// transaction spending them, and times two ways of blinding it. One side sends the hex through the
// command table, the other calls BlindTransaction with the input data already collected and
// encodes the result. The command side therefore also bears decoding the request and finding the
// blinding data itself. Set-up runs once before timing, and a failed step aborts the run.
void WalletBlindRaw2x2(benchmark::State& state)
{
    walletbench::WalletCommandNode setup("WalletBlindRaw2x2", "korvane_bench_blind");
    auto& node = setup.Node();
    auto& context = setup.context;
    const auto Require = [&](bool ok, const char* what) { setup.Require(ok, what); };
    const auto NewScript = [&](CWallet& w) { return setup.NewScript(w); };
    const CScript& foreign = setup.foreign;
    std::shared_ptr<CWallet> wallet = wallet_test::MakeDescriptorWalletOn(&node.Chain(), setup.Dir(), "blind", true);
    Require(wallet != nullptr, "wallet");
    // Comes before the payment, because the lookup of the paid transaction further down needs the
    // wallet to have recorded it.
    wallet_test::ListenToChain(wallet);
    Require(wallet::AddWallet(context, wallet), "load");

    const CAsset pegged = Params().GetConsensus().pegged_asset;
    std::vector<CScript> scripts{NewScript(*wallet), NewScript(*wallet)};
    std::vector<wallet_test::InProcessNode::Payment> payments;
    for (const CScript& script : scripts) payments.push_back({script, 2 * COIN, wallet->GetBlindingPubKey(script), pegged});
    const auto paid = node.Pay(payments);
    // Must precede every use of paid, which is empty when the node refuses the payment.
    Require(paid.has_value(), node.LastRefusal().c_str());
    // Confirms the payment while the block's own reward goes to a script outside the wallet,
    // leaving just the two paid coins to spend.
    node.Mine(foreign);

    CMutableTransaction mtx;
    std::vector<uint256> in_value_blinders, in_asset_blinders;
    std::vector<CAsset> in_assets;
    std::vector<CAmount> in_amounts;
    {
        // The lock covers the wallet reads and is released at the end of this block, before
        // NewScript takes the same mutex.
        std::lock_guard lock(wallet->m_wallet_mutex);
        const wallet::CWalletTx* wtx = wallet->GetWalletTx(paid->GetHash());
        Require(wtx != nullptr, "payment in wallet");
        for (uint32_t n = 0; n < wtx->tx->vout.size(); ++n) {
            // The payment may carry outputs besides the two wanted, so coins are picked by script
            // rather than by position.
            if (wtx->tx->vout[n].scriptPubKey != scripts[0] && wtx->tx->vout[n].scriptPubKey != scripts[1]) continue;
            mtx.vin.emplace_back(COutPoint(wtx->tx->GetHash(), n));
            // The four vectors grow together with mtx.vin: entry i of each describes input i, the
            // order BlindTransaction relies on.
            in_value_blinders.push_back(wtx->GetOutputAmountBlindingFactor(*wallet, n));
            in_asset_blinders.push_back(wtx->GetOutputAssetBlindingFactor(*wallet, n));
            in_assets.push_back(wtx->GetOutputAsset(*wallet, n));
            in_amounts.push_back(wtx->GetOutputValueOut(*wallet, n));
        }
    }
    Require(mtx.vin.size() == 2, "two coins");
    std::vector<CPubKey> out_keys;
    // The inputs hold 2 + 2 = 4 coins. The outputs take 3 coins and 1 coin less 20000, and the fee
    // output below adds the 20000 back, so the sums balance.
    for (const CAmount amount : {CAmount(3 * COIN), CAmount(COIN - 20000)}) {
        const CScript script = NewScript(*wallet);
        CTxOut out(CBlindableAsset(pegged), CBlindableValue(amount), script);
        const CPubKey key = wallet->GetBlindingPubKey(script);
        // The nonce field of a still unblinded output carries the receiver's blinding key, which
        // is how the key travels inside the hex given to the command.
        out.nNonce.vchCommitment.assign(key.begin(), key.end());
        mtx.vout.push_back(out);
        out_keys.push_back(key);
    }
    // An output with an empty script is the explicit fee; it stays unblinded, so the transaction
    // has three outputs but two confidential ones.
    mtx.vout.emplace_back(CBlindableAsset(pegged), CBlindableValue(20000), CScript());
    // The blank key keeps out_keys aligned with vout, one entry per output, and marks the fee as
    // not to be blinded.
    out_keys.emplace_back();

    JSONRPCRequest request;
    request.m_method = "blindrawtransaction";
    request.m_mode = JSONRPCRequest::Execute;
    request.m_uri = "/wallet/blind";
    request.m_context = &context;
    request.m_params = UniValue(UniValue::VARR);
    request.m_params.push_back(TransactionToHex(CTransaction(mtx), 0));

    const auto times = bench_pair::Interleaved(
        state,
        [&] {
            const UniValue hex = setup.table.execute(request);
            benchmark::DoNotOptimize(hex);
        },
        [&] {
            // Blinding rewrites the outputs in place, so each pass works on a fresh copy and mtx
            // stays unblinded for the next.
            CMutableTransaction tx = mtx;
            std::vector<uint256> out_value(tx.vout.size()), out_asset(tx.vout.size());
            const int blinded = BlindTransaction(in_value_blinders, in_asset_blinders, in_assets, in_amounts, out_value, out_asset,
                                                 out_keys, {}, {}, tx);
            // Counts the blinded outputs: two of three, the fee being left out.
            Require(blinded == 2, "blinded");
            benchmark::DoNotOptimize(TransactionToHex(CTransaction(tx), 0));
        });
    // Unregisters the wallet while the context and node owned by setup still exist.
    wallet::RemoveWallet(context, wallet, std::nullopt);
    state.counters["rpc_us"] = times.first_us;
    state.counters["direct_us"] = times.second_us;
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
}
BENCHMARK(WalletBlindRaw2x2)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(30));
