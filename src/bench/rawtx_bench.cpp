// The raw-transaction commands against the bare routines they wrap, timed
// in alternation:
// DecodeRawTx100x100: decoderawtransaction of a blinded 100-in/100-out
//   transaction through its command entry, the result written compactly,
//   against DecodeHexTransaction of the same hex; counter "ratio".
// SignRawTxWithKey100: signrawtransactionwithkey on 100 P2WPKH inputs of
//   one key with their prevtxs, against SignTransactionInputs on the same
//   inputs and coins; counter "ratio".
#include <bench/accept_env.h>
#include <bench/ecc_env.h>
#include <bench/interleaved.h>
#include <bench/rawtx_table.h>

#include <benchmark/benchmark.h>

#include <blind.h>
#include <chainparams.h>
#include <consensus/amount.h>
#include <core_io.h>
#include <key.h>
#include <key_io.h>
#include <node/context.h>
#include <primitives/chainmode.h>
#include <primitives/coin.h>
#include <random.h>
#include <rpc/rawtransaction.h>
#include <rpc/request.h>
#include <rpc/server.h>
#include <script/sign.h>
#include <script/signingprovider.h>
#include <script/standard.h>
#include <util/strencodings.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Returns the hex of a transaction whose first 100 outputs are blinded, or an empty string if
// blinding did not cover all of them. The chain must be selected and the elliptic-curve set-up
// done before the call.
std::string BlindedHex100x100()
{
    const CAsset asset = Params().GetConsensus().pegged_asset;
    CMutableTransaction tx;
    // These four lists run parallel to the inputs: entry i holds the blinding factors, asset and
    // amount of input i.
    std::vector<uint256> in_vbf, in_abf;
    std::vector<CAsset> in_assets;
    std::vector<CAmount> in_amounts;
    for (int i = 0; i < 100; ++i) {
        tx.vin.emplace_back(COutPoint(GetRandHash(), uint32_t(i)));
        in_vbf.push_back(GetRandHash());
        in_abf.push_back(GetRandHash());
        in_assets.push_back(asset);
        in_amounts.push_back(10'000);
    }
    std::vector<CPubKey> out_keys;
    for (int i = 0; i < 100; ++i) {
        CKey key;
        key.MakeNewKey(true);
        CKey blinding;
        blinding.MakeNewKey(true);
        CTxOut out(CBlindableAsset(asset), CBlindableValue(9'900), GetScriptForDestination(WitnessV0KeyHash(PKHash(key.GetPubKey()))));
        // The output's nonce field carries the blinding public key, the same key that goes into
        // out_keys.
        out.nNonce.vchCommitment.assign(blinding.GetPubKey().begin(), blinding.GetPubKey().end());
        tx.vout.push_back(out);
        out_keys.push_back(blinding.GetPubKey());
    }
    // Balances the transaction: 100 inputs of 10,000 make 1,000,000, the outputs above take 100
    // times 9,900 or 990,000, and this explicit one takes the remaining 10,000.
    tx.vout.emplace_back(CBlindableAsset(asset), CBlindableValue(10'000), CScript());
    // The empty key keeps out_keys in step with the 101 outputs and leaves the last one unblinded,
    // hence the expected count of 100 below.
    out_keys.emplace_back();
    std::vector<uint256> out_vbf, out_abf;
    const std::vector<CKey> no_keys;
    if (BlindTransaction(in_vbf, in_abf, in_assets, in_amounts, out_vbf, out_abf, out_keys, no_keys, no_keys, tx) != 100) return "";
    return TransactionToHex(CTransaction(tx));
}

void DecodeRawTx100x100(benchmark::State& state)
{
    // Held to the end of the function, because the command is answered only while the warm-up is
    // over.
    const RawTxBenchWarmupEnded answering;
    EnsureEcc();
    // The mode is a global, so its old value is kept and put back on both ways out. It is switched
    // on before the hex is built, so encoding and both decoders work under the same mode.
    const bool quillon = g_con_quillonmode;
    SelectParams("blindtest");
    g_con_quillonmode = true;
    const std::string hex = BlindedHex100x100();
    if (hex.empty()) {
        state.SkipWithError("blinding failed");
        g_con_quillonmode = quillon;
        return;
    }
    JSONRPCRequest request;
    request.m_method = "decoderawtransaction";
    request.m_params = UniValue(UniValue::VARR);
    request.m_params.push_back(hex);
    const auto times = bench_pair::Interleaved(
        state,
        [&] {
            // A failing command throws its error as a UniValue; it is caught here and reported as
            // a skipped benchmark with the error's text.
            try {
                // Writing the result out is part of the timed work.
                const std::string text = RawTxBenchTable().execute(request).write();
                benchmark::DoNotOptimize(text);
            } catch (const UniValue& error) {
                state.SkipWithError(error.write().c_str());
            }
        },
        [&] {
            CMutableTransaction mtx;
            if (!DecodeHexTransaction(mtx, hex, false, true)) state.SkipWithError("decode failed");
            benchmark::DoNotOptimize(mtx);
        });
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
    g_con_quillonmode = quillon;
}

void SignRawTxWithKey100(benchmark::State& state)
{
    // Declared before the chain and the node, so it is destroyed after them and the warm-up state
    // is reset last.
    const RawTxBenchWarmupEnded answering;
    bench_accept::AcceptChain chain("signrawtx");
    node::NodeContext node;
    // The node only borrows the chain's objects. Both pointers are released at the end of the
    // function; otherwise the node's destructor would delete what it does not own.
    node.chainman.reset(&chain.Chainman());
    node.mempool.reset(&chain.Pool());

    CKey key;
    key.MakeNewKey(true);
    const CScript script = GetScriptForDestination(WitnessV0KeyHash(PKHash(key.GetPubKey())));
    CMutableTransaction unsigned_tx;
    std::map<COutPoint, Coin> coins;
    UniValue prevtxs(UniValue::VARR);
    // Describes each spent output twice: as a coin for the direct signer and as a prevtxs entry
    // for the command. Script and amount must agree in both, or the two sides would not sign the
    // same thing.
    for (int i = 0; i < 100; ++i) {
        const COutPoint outpoint(GetRandHash(), uint32_t(i));
        unsigned_tx.vin.emplace_back(outpoint);
        CTxOut out(CBlindableAsset(Params().GetConsensus().pegged_asset), CBlindableValue(10'000), script);
        coins[outpoint] = Coin(out, 1, false);
        UniValue entry(UniValue::VOBJ);
        entry.pushKV("txid", outpoint.hash.GetHex());
        entry.pushKV("vout", i);
        entry.pushKV("scriptPubKey", ToHexString(std::vector<unsigned char>(script.begin(), script.end())));
        entry.pushKV("amount", AmountToJson(10'000));
        prevtxs.push_back(entry);
    }
    unsigned_tx.vout.emplace_back(CBlindableAsset(Params().GetConsensus().pegged_asset), CBlindableValue(990'000), script);
    const std::string hex = TransactionToHex(CTransaction(unsigned_tx));

    JSONRPCRequest request;
    request.m_method = "signrawtransactionwithkey";
    request.m_context = &node;
    // The parameters go by position: the hex, the list of keys, then the previous outputs.
    request.m_params = UniValue(UniValue::VARR);
    request.m_params.push_back(hex);
    UniValue keys(UniValue::VARR);
    keys.push_back(EncodeSecret(key));
    request.m_params.push_back(keys);
    request.m_params.push_back(prevtxs);

    FillableSigningProvider provider;
    provider.AddKeyPubKey(key, key.GetPubKey());
    const uint256 genesis = Params().GetConsensus().hashGenesisBlock;
    const auto times = bench_pair::Interleaved(
        state,
        [&] {
            try {
                const UniValue result = RawTxBenchTable().execute(request);
                // The command can return normally with inputs still unsigned, so the flag is
                // checked; a partial signing would make the ratio meaningless.
                if (!result["complete"].get_bool()) state.SkipWithError("command left inputs unsigned");
            } catch (const UniValue& error) {
                state.SkipWithError(error.write().c_str());
            }
        },
        [&] {
            // Signing writes into the transaction, so each round signs a fresh copy of the
            // unsigned one; the copying counts towards the floor.
            CMutableTransaction mtx = unsigned_tx;
            std::map<int, bilingual_str> errors;
            if (!SignTransactionInputs(mtx, provider, coins, SIGHASH_ALL, genesis, errors)) state.SkipWithError("signer left inputs unsigned");
            benchmark::DoNotOptimize(mtx);
        });
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
    (void)node.chainman.release();
    (void)node.mempool.release();
}

} // namespace

BENCHMARK(DecodeRawTx100x100)->Unit(benchmark::kMicrosecond);
BENCHMARK(SignRawTxWithKey100)->Unit(benchmark::kMillisecond);
