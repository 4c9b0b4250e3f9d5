// Signing and partially signed transaction benchmarks, each a pair timed in
// alternation: signing 100 P2WPKH inputs beside 100 bare signatures with
// their verification, and reading a 100-input, 100-output confidential
// container beside reading the transaction it extracts to.
#include <bench/ecc_env.h>
#include <bench/interleaved.h>
#include <bench/run_limits.h>
#include <chainparams.h>
#include <key.h>
#include <primitives/chainmode.h>
#include <primitives/coin.h>
#include <psbt.h>
#include <script/sign.h>
#include <script/signingprovider.h>
#include <script/standard.h>
#include <streams.h>

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Builds deterministic fixtures outside the timed part and passes two lambdas per benchmark to
// bench_pair::Interleaved, whose two times become the counters and their quotient. Both benchmarks
// run EnsureEcc and construct ConfidentialRegtest before any key or transaction is made. The
// lambdas capture the fixtures by reference and work on fresh local objects, so a round does not
// inherit the previous round's result. Failures gather in a flag that is looked at after the
// timing.
constexpr size_t kCount = 100;

// Writes i + 1 big-endian into the last two bytes: i = 0 ends in 00 01, i = 255 in 01 00. The
// leading 0x01 keeps the secret non-zero and below the curve order, so it is a valid key for each
// i. The final true asks for a compressed public key, which P2WPKH requires.
CKey BenchKey(size_t i)
{
    unsigned char secret[32] = {};
    secret[0] = 0x01;
    secret[30] = static_cast<unsigned char>((i + 1) >> 8);
    secret[31] = static_cast<unsigned char>(i + 1);
    CKey key;
    key.Set(secret, secret + 32, true);
    return key;
}

/** Saves and restores the chain mode and selection around a benchmark. */
struct ConfidentialRegtest {
    // The member initializer runs before the constructor body, so this holds the flag as it was
    // before the body sets it to true.
    bool quillon = g_con_quillonmode;
    ConfidentialRegtest()
    {
        SelectParams("regtest");
        g_con_quillonmode = true;
    }
    ~ConfidentialRegtest() { g_con_quillonmode = quillon; }
};

void SignTransactionInputs100(benchmark::State& state)
{
    EnsureEcc();
    ConfidentialRegtest mode;
    FlatSigningProvider provider;
    std::vector<CKey> keys;
    CMutableTransaction unsigned_tx;
    std::map<COutPoint, Coin> coins;
    CBlindableAsset asset;
    asset.SetToAsset(CAsset(uint256(std::vector<unsigned char>(32, 0x11))));
    for (size_t i = 0; i < kCount; ++i) {
        const CKey key = BenchKey(i);
        const CPubKey pub = key.GetPubKey();
        provider.keys[pub.GetID()] = key;
        provider.pubkeys[pub.GetID()] = pub;
        keys.push_back(key);
        // With 100 inputs, i + 1 runs from 1 to 100 and fits the one-byte argument. Hash and index
        // both differ from input to input, so no coin overwrites another in the map.
        const COutPoint prevout(uint256(static_cast<uint8_t>(i + 1)), static_cast<uint32_t>(i));
        unsigned_tx.vin.emplace_back(prevout);
        CBlindableValue value;
        // Amounts run from 10000 to 10099, so the inputs differ in value as well as in key.
        value.SetToAmount(10000 + CAmount(i));
        coins.emplace(prevout, Coin(CTxOut(asset, value, GetScriptForDestination(WitnessV0KeyHash(pub.GetID()))), 1, false));
    }
    CBlindableValue out_value;
    out_value.SetToAmount(5000);
    unsigned_tx.vout.emplace_back(asset, out_value, GetScriptForDestination(WitnessV0KeyHash(keys[0].GetPubKey().GetID())));
    const uint256 genesis = Params().GetConsensus().hashGenesisBlock;

    // Public keys are derived here, ahead of the timing, so the second side pays for signing and
    // verifying alone.
    std::vector<CPubKey> pubs;
    for (const CKey& key : keys) pubs.push_back(key.GetPubKey());
    uint256 digest(std::vector<unsigned char>(32, 0x42));
    bool ok = true;
    const auto times = bench_pair::Interleaved(
        state,
        [&] {
            // Signing fills in the witnesses, so each round starts from a copy of the unsigned
            // transaction. The copy is part of the first side's time.
            CMutableTransaction tx = unsigned_tx;
            std::map<int, bilingual_str> errors;
            // The &= keeps a failure from any round, since a later success cannot turn the flag
            // back to true.
            ok &= SignTransactionInputs(tx, provider, coins, SIGHASH_ALL, genesis, errors);
            benchmark::DoNotOptimize(tx.witness.vtxinwit.data());
        },
        [&] {
            for (size_t i = 0; i < kCount; ++i) {
                std::vector<unsigned char> sig;
                ok &= keys[i].Sign(digest, sig);
                ok &= pubs[i].Verify(digest, sig);
                benchmark::DoNotOptimize(sig.data());
            }
            *digest.begin() += 1;
        });
    if (!ok) state.SkipWithError("signing failed");
    state.counters["sign_tx_us"] = times.first_us;
    state.counters["sign_verify_us"] = times.second_us;
    // The guard reports 0 instead of dividing by zero when the second side has no measured time.
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
}
BENCHMARK(SignTransactionInputs100)->MinTime(BenchMinTime(0.5));

// Repeatable filler: byte i is seed + 31 * i modulo 256, so seed 1 gives 1, 32, 63 and so on. As
// 31 is odd, the pattern repeats only after 256 bytes.
std::vector<unsigned char> Filled(size_t size, unsigned char seed)
{
    std::vector<unsigned char> v(size);
    for (size_t i = 0; i < size; ++i) v[i] = static_cast<unsigned char>(seed + i * 31);
    return v;
}

// Gives a 33-byte value with the chosen prefix over filler. It has the size of a commitment but is
// not computed from an amount or asset, so it suits serialization and not verification.
template <typename T> T Commitment(unsigned char prefix, unsigned char seed)
{
    T c;
    c.vchCommitment = Filled(33, seed);
    c.vchCommitment[0] = prefix;
    return c;
}

/** A blinded, signed 100 x 100 container: confidential spent outputs and
 *  final witnesses on the inputs, commitments, proofs and keys on the
 *  outputs. */
PartiallySignedTx ConfidentialContainer()
{
    CMutableTransaction tx;
    const CKey key = BenchKey(0);
    const CPubKey pub = key.GetPubKey();
    const CScript script = GetScriptForDestination(WitnessV0KeyHash(pub.GetID()));
    for (size_t i = 0; i < kCount; ++i) tx.vin.emplace_back(COutPoint(uint256(static_cast<uint8_t>(i + 1)), static_cast<uint32_t>(i)));
    for (size_t i = 0; i < kCount; ++i) {
        tx.vout.emplace_back(Commitment<CBlindableAsset>(0x0a, uint8_t(i)), Commitment<CBlindableValue>(0x08, uint8_t(i + 1)), script);
    }
    // The loop below indexes inputs and outputs directly, so it relies on this constructor making
    // one entry per transaction input and output.
    PartiallySignedTx psbt(tx, 2);
    for (size_t i = 0; i < kCount; ++i) {
        PSBTInput& in = psbt.inputs[i];
        in.witness_utxo = CTxOut(Commitment<CBlindableAsset>(0x0b, uint8_t(i + 2)), Commitment<CBlindableValue>(0x09, uint8_t(i + 3)), script);
        in.witness_utxo.nNonce = Commitment<CConfidentialNonce>(0x02, uint8_t(i + 4));
        // The stack has the shape of a P2WPKH witness, a signature-sized item and then the public
        // key. The first item is filler, not a signature over this transaction.
        in.final_script_witness.stack = {Filled(72, uint8_t(i)), std::vector<unsigned char>(pub.begin(), pub.end())};
        PSBTOutput& out = psbt.outputs[i];
        // These proofs make up most of the container: 100 outputs at 4174 bytes come to 417,400
        // bytes.
        out.m_value_rangeproof = Filled(4174, uint8_t(i));
        out.m_asset_surjection_proof = Filled(67, uint8_t(i + 5));
        out.m_blinding_pubkey = pub;
        out.m_ecdh_pubkey = pub;
        out.m_blinder_index = static_cast<uint32_t>(i);
    }
    return psbt;
}

void PsbtFromBytes100x100(benchmark::State& state)
{
    EnsureEcc();
    ConfidentialRegtest mode;
    PartiallySignedTx psbt = ConfidentialContainer();
    CDataStream psbt_stream(SER_NETWORK, NET_PROTOCOL_VERSION);
    psbt_stream << psbt;
    const std::vector<unsigned char> psbt_bytes(reinterpret_cast<const unsigned char*>(psbt_stream.data()),
                                                reinterpret_cast<const unsigned char*>(psbt_stream.data()) + psbt_stream.size());
    CMutableTransaction extracted;
    // A failed extraction ends the benchmark here, before any timing, because the second side
    // would have no transaction to read.
    if (!psbt.ExtractFinalTx(extracted)) {
        state.SkipWithError("extraction failed");
        return;
    }
    CDataStream tx_stream(SER_NETWORK, NET_PROTOCOL_VERSION);
    tx_stream << extracted;
    const std::vector<unsigned char> tx_bytes(reinterpret_cast<const unsigned char*>(tx_stream.data()),
                                              reinterpret_cast<const unsigned char*>(tx_stream.data()) + tx_stream.size());

    bool ok = true;
    const auto times = bench_pair::Interleaved(
        state,
        [&] {
            // The container and error text are new each round, so building and filling them is
            // timed.
            PartiallySignedTx read;
            std::string error;
            ok &= PsbtFromBytes(read, psbt_bytes, error);
            benchmark::DoNotOptimize(read.outputs.data());
        },
        [&] {
            // Reading consumes the stream, so each round makes a new one over the same bytes; that
            // set-up counts towards the second side.
            CDataStream ss(std::span<const unsigned char>(tx_bytes), SER_NETWORK, NET_PROTOCOL_VERSION);
            CMutableTransaction read;
            ss >> read;
            benchmark::DoNotOptimize(read.vout.data());
        });
    if (!ok) state.SkipWithError("reading failed");
    // The two sizes are reported so that the ratio can be judged against how many bytes each side
    // has to read.
    state.counters["psbt_bytes"] = double(psbt_bytes.size());
    state.counters["tx_bytes"] = double(tx_bytes.size());
    state.counters["psbt_us"] = times.first_us;
    state.counters["tx_us"] = times.second_us;
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
}
BENCHMARK(PsbtFromBytes100x100)->MinTime(BenchMinTime(0.5));

} // namespace
