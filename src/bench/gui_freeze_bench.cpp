// GuiFreezeReload: the supervision page's second loadFreezes of an asset
// on a wallet of about 200 transactions, five of them freeze records,
// against the first load on a fresh page, timed interleaved; "ratio" =
// second ÷ first, "tx_fetches" = the gettransaction calls the second loads
// made (each wallet transaction is fetched once for the page's life).
#include <bench/gui_assets_node.h>
#include <bench/interleaved.h>
#include <bench/run_limits.h>

#include <chainparams.h>
#include <key.h>
#include <script/destination_io.h>
#include <script/standard.h>
#include <qt/supervisionpage.h>

#include <benchmark/benchmark.h>

namespace {

using namespace gui_assets_bench;

/** The wallet's key of a new address, x-only. */
std::string WalletXOnlyKey(Node& b)
{
    const UniValue info = b.WalletRpc("getaddressinfo", Args({b.WalletRpc("getnewaddress")}));
    return info["pubkey"].get_str().substr(2);
}

/** A freeze record of target, made and sent as the page makes it: funded
 *  once to learn the first input, signed by the wallet's key over the
 *  hash that binds that input, funded again with it. */
void SendFreeze(Node& b, const std::string& asset, const std::string& key, const std::string& target)
{
    const UniValue none(UniValue::VARR);
    const auto fund = [&](const UniValue& inputs, const std::string& script) {
        std::string raw = b.node.Rpc("createrawtransaction", Args({inputs, none})).get_str();
        raw = b.node.Rpc("addsupervisionrecordoutput", Args({raw, script, asset})).get_str();
        UniValue options(UniValue::VOBJ);
        options.pushKV("fee_asset", Params().GetConsensus().pegged_asset.GetHex());
        options.pushKV("replaceable", false);
        return b.WalletRpc("fundrawtransaction", Args({raw, options}))["hex"].get_str();
    };
    const std::string placeholder = b.node.Rpc("buildsupervisionrecord", Args({"freeze", asset, target, UniValue(), std::string(128, '0')}))["script"].get_str();
    const UniValue first = b.node.Rpc("decoderawtransaction", Args({fund(none, placeholder)}))["vin"][0];
    const std::string sighash =
        b.node.Rpc("getsupervisionrecordhash", Args({"freeze", asset, target, UniValue(), first["txid"], first["vout"]}))["sighash"].get_str();
    const std::string signature = b.WalletRpc("signsupervisionhash", Args({sighash, key}))["signature"].get_str();
    const std::string script = b.node.Rpc("buildsupervisionrecord", Args({"freeze", asset, target, UniValue(), signature}))["script"].get_str();
    UniValue input(UniValue::VOBJ);
    input.pushKV("txid", first["txid"]);
    input.pushKV("vout", first["vout"]);
    UniValue inputs(UniValue::VARR);
    inputs.push_back(input);
    const std::string hex = b.WalletRpc("signrawtransactionwithwallet", Args({fund(inputs, script)}))["hex"].get_str();
    b.node.Rpc("sendrawtransaction", Args({hex}));
}

void GuiFreezeReload(benchmark::State& state)
{
    Node* b = Get();
    if (!b) {
        state.SkipWithError("another benchmark's node ran in this process: run this one alone");
        return;
    }
    const std::string pegged = Params().GetConsensus().pegged_asset.GetHex();
    const std::string key = WalletXOnlyKey(*b);
    UniValue contract(UniValue::VOBJ);
    contract.pushKV("name", "Bench dollar");
    contract.pushKV("ticker", "BUSD");
    contract.pushKV("domain", "example.com");
    contract.pushKV("precision", 8);
    UniValue supervision(UniValue::VOBJ);
    supervision.pushKV("operationalkey", key);
    supervision.pushKV("recoverykey", WalletXOnlyKey(*b));
    supervision.pushKV("pause", false);
    const std::string asset = b->WalletRpc("issueasset", Args({1000, 1, false, UniValue(), pegged, UniValue(), contract, supervision}))["asset"].get_str();
    b->Mine(1);
    // About 200 transactions: the coinbases, payments out and the records.
    CKey outside;
    outside.MakeNewKey(true);
    const std::string away = EncodeDestination(WitnessV0KeyHash(PKHash(outside.GetPubKey().GetID())));
    const int wallet_txs = static_cast<int>(b->WalletRpc("listtransactions", Args({"*", 1000, 0, true})).size());
    for (int i = wallet_txs; i < 190; ++i) {
        b->Send(away, 0.1);
        if (i % 20 == 19) b->Mine(1);
    }
    for (int i = 0; i < 5; ++i) SendFreeze(*b, asset, key, b->WalletRpc("getnewaddress").get_str());
    b->Mine(1);

    SupervisionPage warm(b->style.get(), nullptr);
    warm.setWalletModel(b->model);
    const SupervisedAssetEntry* entry = nullptr;
    for (const SupervisedAssetEntry& e : warm.supervisedAssets()) {
        if (e.asset.toStdString() == asset) entry = &e;
    }
    Require(entry != nullptr, "the supervised asset is not listed");
    const SupervisedAssetEntry chosen = *entry;
    warm.loadFreezes(chosen);
    std::unique_ptr<SupervisionPage> fresh;
    int64_t before = 0, second_fetches = 0;
    const auto times = bench_pair::InterleavedPrepared(
        state, [&] { before = b->counting->Count("gettransaction"); }, [&] { warm.loadFreezes(chosen); },
        [&] {
            second_fetches += b->counting->Count("gettransaction") - before;
            fresh = std::make_unique<SupervisionPage>(b->style.get(), nullptr);
            fresh->setWalletModel(b->model);
        },
        [&] { fresh->loadFreezes(chosen); });
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
    state.counters["tx_fetches"] = static_cast<double>(second_fetches);
}
BENCHMARK(GuiFreezeReload)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(1.0));

} // namespace
