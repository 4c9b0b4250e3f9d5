// The confidential raw-transaction commands against the bare routines they
// wrap, timed in alternation:
// DecodePsbt100x100: decodepsbt of a blinded 100-in/100-out container with
//   the spent coins and their explicit-value and asset proofs, the result
//   written compactly, against PsbtFromBase64 of the same text plus the
//   input and output proof checks the command runs; counter "ratio".
// RawBlind2x2: rawblindrawtransaction of a 2-in/2-out transaction through
//   its command entry, against BlindTransaction on a copy of the same
//   decoded transaction; counter "ratio".
#include <bench/accept_env.h>
#include <bench/confidential_tx.h>
#include <bench/ecc_env.h>
#include <bench/interleaved.h>
#include <bench/rawtx_table.h>
#include <bench/run_limits.h>

#include <benchmark/benchmark.h>

#include <blind.h>
#include <blindpsbt.h>
#include <chainparams.h>
#include <core_io.h>
#include <key.h>
#include <node/context.h>
#include <primitives/chainmode.h>
#include <psbt.h>
#include <psbt_blinder.h>
#include <random.h>
#include <rpc/rawtransaction.h>
#include <rpc/request.h>
#include <rpc/server.h>
#include <script/standard.h>

#include <string>
#include <vector>

namespace {

/** The chain with a pegged asset, in quillon mode, for one benchmark. */
struct BlindingChain {
    // A default member initializer runs before the constructor body, so this holds the mode from
    // before the switch, and the destructor can put it back.
    bool quillon = g_con_quillonmode;
    BlindingChain()
    {
        // The destructor restores the mode flag but not the chain, so "blindtest" stays selected
        // after the benchmark ends.
        SelectParams("blindtest");
        g_con_quillonmode = true;
    }
    ~BlindingChain() { g_con_quillonmode = quillon; }
};

// This counts both the inputs and the outputs. The fee takes one output slot, which leaves 99
// outputs with a blinding key.
constexpr size_t kCount = 100;

/** 100 blinded coins spent with explicit-value and asset proofs; 99 outputs
 *  to blinding keys, blinded by the container's blinder, and a fee. Empty
 *  text when blinding fails. */
std::string BlindedContainer100x100()
{
    const CAsset asset = Params().GetConsensus().pegged_asset;
    CMutableTransaction tx;
    for (size_t i = 0; i < kCount; ++i) tx.vin.emplace_back(COutPoint(GetRandHash(), uint32_t(i)));
    std::vector<CPubKey> keys;
    // The condition i + 1 < kCount stops after 99 rounds, leaving the last output slot to the fee
    // added below.
    for (size_t i = 0; i + 1 < kCount; ++i) {
        CKey key;
        key.MakeNewKey(true);
        keys.push_back(key.GetPubKey());
        tx.vout.emplace_back(CBlindableAsset(asset), CBlindableValue(9'900),
                             GetScriptForDestination(WitnessV0KeyHash(PKHash(key.GetPubKey()))));
    }
    // The fee is what the inputs leave over: 100 * 10,000 = 1,000,000 in, less 99 * 9,900 =
    // 980,100 out, gives 19,900. Changing an amount here means changing the input amount below to
    // match, or the two sides no longer balance.
    tx.vout.emplace_back(CBlindableAsset(asset), CBlindableValue(kCount * 10'000 - (kCount - 1) * 9'900), CScript());

    PartiallySignedTx psbt(tx, 2);
    BlinderInputs known;
    for (size_t i = 0; i < kCount; ++i) {
        BlinderInputData data;
        data.amount = 10'000;
        data.asset = asset;
        data.asset_blinding_factor = GetRandHash();
        data.value_blinding_factor = GetRandHash();
        PSBTInput& in = psbt.inputs[i];
        secp256k1_generator gen;
        CBlindableAsset spent_asset;
        // The asset commitment comes first because it fills gen, the blinded generator that the
        // value commitment and the value proof are then built on.
        MakeAssetCommitment(spent_asset, gen, asset, data.asset_blinding_factor);
        CBlindableValue spent_value;
        secp256k1_pedersen_commitment commit;
        MakeValueCommitment(spent_value, commit, data.value_blinding_factor, gen, data.amount);
        // The first output's script stands in as the script of the spent coins; nothing here signs
        // for them.
        in.witness_utxo = CTxOut(spent_asset, spent_value, tx.vout[0].scriptPubKey);
        in.m_explicit_value = data.amount;
        in.m_explicit_asset = asset.id;
        // The proofs tie the explicit amount and asset stored above to the two commitments in the
        // spent coin, so they need the same blinding factors, commitment and generator that made
        // them.
        if (!MakeExplicitValueProof(in.m_value_proof, data.value_blinding_factor, data.amount, commit, gen) ||
            !MakeExplicitAssetProof(in.m_asset_proof, asset, spent_asset.vchCommitment, data.asset_blinding_factor)) {
            return "";
        }
        // The map is keyed by input index and hands the blinder the opening of each spent coin.
        known.emplace(uint32_t(i), data);
    }
    // keys holds 99 entries, so the fee output at index 99 gets no blinding key. Output j names
    // input j as its blinder, which is in range because there are 100 inputs, all present in
    // known.
    for (size_t j = 0; j < keys.size(); ++j) {
        psbt.outputs[j].m_blinding_pubkey = keys[j];
        psbt.outputs[j].m_blinder_index = uint32_t(j);
    }
    if (BlindPartiallySignedTx(psbt, known) != BlindingStatus::OK) return "";
    return EncodePsbtBase64(psbt);
}

void DecodePsbt100x100(benchmark::State& state)
{
    // This is a named object so that it lives until the function returns; an unnamed temporary
    // would be gone before the first command runs.
    const RawTxBenchWarmupEnded answering;
    EnsureEcc();
    BlindingChain chain;
    // The chain must be selected by now, because the builder reads the pegged asset from the
    // active parameters.
    const std::string text = BlindedContainer100x100();
    if (text.empty()) {
        state.SkipWithError("blinding failed");
        return;
    }
    JSONRPCRequest request;
    request.m_method = "decodepsbt";
    request.m_params = UniValue(UniValue::VARR);
    request.m_params.push_back(text);
    bool ok = true;
    const auto times = bench_pair::Interleaved(
        state,
        [&] {
            try {
                // Writing the JSON text is part of the timed work, as is the lookup of the command
                // in the table.
                const std::string written = RawTxBenchTable().execute(request).write();
                benchmark::DoNotOptimize(written);
            } catch (const UniValue& error) {
                state.SkipWithError(error.write().c_str());
            }
        },
        [&] {
            PartiallySignedTx psbt;
            std::string error;
            // Results are gathered in ok and looked at after the timing, so a failure neither ends
            // the loop early nor adds a branch that skips later checks.
            ok &= PsbtFromBase64(psbt, text, error);
            for (const PSBTInput& in : psbt.inputs) ok &= CheckInputBlindProofs(in) == ProofCheckStatus::OK;
            for (const PSBTOutput& out : psbt.outputs) ok &= CheckOutputBlindProofs(out) == ProofCheckStatus::OK;
            benchmark::DoNotOptimize(psbt.outputs.data());
        });
    if (!ok) state.SkipWithError("reading or a proof check failed");
    state.counters["decodepsbt_us"] = times.first_us;
    state.counters["read_us"] = times.second_us;
    // Above 1 means the command costs more than the bare reading and checking; 0 is reported when
    // the second time is not positive, to avoid dividing by it.
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
}

void RawBlind2x2(benchmark::State& state)
{
    const RawTxBenchWarmupEnded answering;
    bench_accept::AcceptChain accept("rawblind");
    node::NodeContext node;
    // The context only borrows the chain manager, which accept owns. Each return path after this
    // must call release(), or the unique_ptr would delete an object it does not own.
    node.chainman.reset(&accept.Chainman());
    BlindingChain chain;

    Unblinded2x2 data = MakeUnblinded2x2();
    // The recipients' blinding keys travel in the outputs' nonces, as a
    // confidential address puts them there.
    for (size_t j = 0; j < data.out_keys.size(); ++j) {
        data.tx.vout[j].nNonce.vchCommitment.assign(data.out_keys[j].begin(), data.out_keys[j].end());
    }
    const std::string hex = TransactionToHex(CTransaction(data.tx));
    CMutableTransaction decoded;
    // Decoding the same hex that the command receives gives both sides the same starting
    // transaction.
    if (!DecodeHexTransaction(decoded, hex, false, true)) {
        state.SkipWithError("decode failed");
        (void)node.chainman.release();
        return;
    }

    JSONRPCRequest request;
    request.m_method = "rawblindrawtransaction";
    request.m_context = &node;
    request.m_params = UniValue(UniValue::VARR);
    request.m_params.push_back(hex);
    UniValue vbf(UniValue::VARR), amounts(UniValue::VARR), assets(UniValue::VARR), abf(UniValue::VARR);
    // The four arrays run in parallel: entry i of each describes input i.
    for (size_t i = 0; i < data.tx.vin.size(); ++i) {
        vbf.push_back(data.in_vbf[i].GetHex());
        amounts.push_back(AmountToJson(data.in_amounts[i]));
        assets.push_back(data.in_assets[i].GetHex());
        abf.push_back(data.in_abf[i].GetHex());
    }
    // The command takes value factors, amounts, assets, asset factors, while BlindTransaction
    // below takes value factors, asset factors, assets, amounts. Keep the two orders apart when
    // editing either call.
    request.m_params.push_back(vbf);
    request.m_params.push_back(amounts);
    request.m_params.push_back(assets);
    request.m_params.push_back(abf);

    std::vector<CPubKey> keys(data.out_keys.begin(), data.out_keys.end());
    // The list needs one entry per output, and a default-constructed key is not valid, so the fee
    // output is left unblinded.
    keys.emplace_back(); // the fee output
    CMutableTransaction copy;
    bool ok = true;
    // BlindTransaction changes its transaction in place, so the second side's prepare step
    // restores copy from decoded before each run. The command needs no such step because it starts
    // from the hex text. A result of 2 means that both keyed outputs were blinded.
    const auto times = bench_pair::InterleavedPrepared(
        state, [] {},
        [&] {
            try {
                const UniValue result = RawTxBenchTable().execute(request);
                benchmark::DoNotOptimize(result.get_str().data());
            } catch (const UniValue& error) {
                state.SkipWithError(error.write().c_str());
            }
        },
        [&] { copy = decoded; },
        [&] {
            std::vector<uint256> out_vbf, out_abf;
            const std::vector<CKey> no_keys;
            ok &= BlindTransaction(data.in_vbf, data.in_abf, data.in_assets, data.in_amounts, out_vbf, out_abf, keys, no_keys, no_keys,
                                   copy) == 2;
            benchmark::DoNotOptimize(copy.vout.data());
        });
    if (!ok) state.SkipWithError("blinding failed");
    state.counters["command_us"] = times.first_us;
    state.counters["blind_us"] = times.second_us;
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
    (void)node.chainman.release();
}

} // namespace

// BenchMinTime is evaluated while static objects are initialized, so the smoke variable must be in
// the environment before the program starts.
BENCHMARK(DecodePsbt100x100)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(1.0));
BENCHMARK(RawBlind2x2)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(1.0));
