// Script verification against the bare signature check it wraps: a
// version-0 key-hash spend against CPubKey::Verify of its signature, and a
// taproot key-path spend against CSchnorrPubKey::VerifySchnorr. Both sides
// run interleaved; the counter "ratio" is VerifyScript's time over the bare
// check's. Each VerifyScript call gets a fresh checker, so no digest state
// carries over between iterations.
#include <bench/interleaved.h>
#include <crypto/ripemd160.h>
#include <crypto/sha256.h>
#include <primitives/transaction.h>
#include <pubkey.h>
#include <script/interpreter.h>
#include <script/sighash.h>

#include <benchmark/benchmark.h>
#include <secp256k1.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_schnorrsig.h>

#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

/** The verification context for the whole program, and a signing context of
 *  this file's own (the process-wide signing context belongs to the key
 *  benchmarks, which start it). */
secp256k1_context* SignContext()
{
    // The handle is set up on the first call and kept for the life of the process. Both benchmarks
    // call this function before any verification, so the verification context exists by the time
    // CPubKey::Verify needs it.
    static const std::unique_ptr<ECCVerifyHandle> handle = std::make_unique<ECCVerifyHandle>();
    static secp256k1_context* const ctx = secp256k1_context_create(SECP256K1_CONTEXT_SIGN | SECP256K1_CONTEXT_VERIFY);
    (void)handle;
    return ctx;
}

const unsigned char kSecret[32] = {0x5e, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0x0f,
                                   0x01, 0x12, 0x23, 0x34, 0x45, 0x56, 0x67, 0x78, 0x89, 0x9a, 0xab, 0xbc, 0xcd, 0xde, 0xef, 0x01};
// The amount is part of the signed digest, so the spent output, the signing call and the checker
// must all use this one value.
constexpr CAmount kValue = 100000;
constexpr uint32_t kFlags = SCRIPT_VERIFY_P2SH | SCRIPT_VERIFY_STRICT_ENCODING | SCRIPT_VERIFY_DER_SIGNATURES |
                            SCRIPT_VERIFY_LOW_S_SIGNATURES | SCRIPT_VERIFY_MINIMAL_PUSHES | SCRIPT_VERIFY_CLEAN_STACK |
                            SCRIPT_VERIFY_WITNESS | SCRIPT_VERIFY_EMPTY_FAILED_SIGNATURES |
                            SCRIPT_VERIFY_COMPRESSED_WITNESS_KEYS | SCRIPT_VERIFY_TAPROOT_RULES;

/** One transaction spending spent_script, with its digest data. */
struct Spend {
    std::unique_ptr<CTransaction> tx;
    PrecomputedSighashData txdata;
    CScript spent_script;
    CWitnessStack witness;

    // The witness stays empty here because a signature needs the digest of the finished
    // transaction. The caller signs using tx and txdata, then fills witness before calling Verify.
    explicit Spend(const CScript& script) : spent_script(script)
    {
        CMutableTransaction mtx;
        mtx.nVersion = 2;
        uint256 prev;
        prev.data()[0] = 0x11;
        mtx.vin.emplace_back(prev, 0, CScript(), 0xfffffffe);
        // The output is 1,000 below the spent value, 99,000 against 100,000, with no separate fee
        // output. Script verification does not add up amounts, so this has no effect on the
        // result.
        mtx.vout.emplace_back(CBlindableAsset(CAsset(uint256::ONE)), CBlindableValue(kValue - 1000), CScript() << OP_TRUE);
        tx = std::make_unique<CTransaction>(mtx);
        uint256 genesis;
        genesis.data()[0] = 0x33;
        // The spent outputs are listed one per input, in input order. A taproot digest commits to
        // their amounts and scripts, so this entry must match kValue and the script being spent.
        txdata.Init(*tx, {CTxOut(CBlindableAsset(CAsset(uint256::ONE)), CBlindableValue(kValue), script)}, genesis);
    }

    // A new checker is built per call, but the digest data in txdata is computed once and shared
    // by signing and verifying.
    bool Verify() const
    {
        const TransactionSignatureChecker checker(tx.get(), 0, CBlindableValue(kValue), txdata, MissingDataBehavior::FAIL);
        // The signature script is empty because a native witness program must be spent with
        // nothing in it; the signature travels in the witness.
        return VerifyScript(CScript(), spent_script, &witness, kFlags, checker);
    }
};

// The first time must be VerifyScript's and the second the bare check's; swapping the two
// callbacks at a call site would invert the ratio.
void Report(benchmark::State& state, const bench_pair::CPairTimes& t)
{
    state.counters["verify_script_us"] = t.first_us;
    state.counters["bare_us"] = t.second_us;
    state.counters["ratio"] = t.second_us > 0 ? t.first_us / t.second_us : 0;
}

void ScriptVerifyP2WPKH(benchmark::State& state)
{
    secp256k1_context* ctx = SignContext();
    secp256k1_pubkey point;
    if (!secp256k1_ec_pubkey_create(ctx, &point, kSecret)) return state.SkipWithError("key");
    Bytes pub(33);
    size_t publen = pub.size();
    secp256k1_ec_pubkey_serialize(ctx, pub.data(), &publen, &point, SECP256K1_EC_COMPRESSED);
    Bytes id(20);
    unsigned char sha[32];
    // The key hash is RIPEMD-160 over SHA-256 of the compressed key: 33 bytes become 32, then 20.
    CSHA256().Write(pub.data(), pub.size()).Finalize(sha);
    CRIPEMD160().Write(sha, 32).Finalize(id.data());

    CScript program;
    program << OP_0 << id;
    Spend spend(program);
    CScript code;
    // The digest for a version-0 key-hash spend covers this implied 25-byte key-hash script, not
    // the 22-byte program in the output. Signing over program would give a signature that
    // VerifyScript rejects.
    code << OP_DUP << OP_HASH160 << id << OP_EQUALVERIFY << OP_CHECKSIG;
    const uint256 hash = SignatureHash(code, *spend.tx, 0, SIGHASH_ALL, CBlindableValue(kValue), SigVersion::WITNESS_V0, 0, &spend.txdata);
    secp256k1_ecdsa_signature sig;
    if (!secp256k1_ecdsa_sign(ctx, &sig, hash.begin(), kSecret, nullptr, nullptr)) return state.SkipWithError("sign");
    // A DER signature takes at most 72 bytes: 6 of framing and up to 33 for each of the two
    // numbers. derlen goes in as the capacity and comes back as the length used, so the buffer is
    // then trimmed.
    Bytes der(72);
    size_t derlen = der.size();
    secp256k1_ecdsa_signature_serialize_der(ctx, der.data(), &derlen, &sig);
    der.resize(derlen);
    // The witness copy carries a trailing hash type byte, while CPubKey::Verify takes the plain
    // DER form, so both are kept.
    Bytes with_type = der;
    with_type.push_back(SIGHASH_ALL);
    // The key goes last because the last element is the top of the stack, where the implied script
    // duplicates and hashes it.
    spend.witness.stack = {with_type, pub};

    const CPubKey key(pub);
    // Both checks must succeed once before timing, since the timed callbacks discard their results
    // and a quick rejection would look like a fast verification.
    if (!spend.Verify() || !key.Verify(hash, der)) return state.SkipWithError("the spend does not verify");
    Report(state, bench_pair::Interleaved(
                      state, [&] { benchmark::DoNotOptimize(spend.Verify()); },
                      [&] { benchmark::DoNotOptimize(key.Verify(hash, der)); }));
}
BENCHMARK(ScriptVerifyP2WPKH);

void ScriptVerifyTaprootKeyPath(benchmark::State& state)
{
    secp256k1_context* ctx = SignContext();
    secp256k1_keypair keypair;
    if (!secp256k1_keypair_create(ctx, &keypair, kSecret)) return state.SkipWithError("key");
    secp256k1_xonly_pubkey internal;
    if (!secp256k1_keypair_xonly_pub(ctx, &internal, nullptr, &keypair)) return state.SkipWithError("key");
    unsigned char internal_bytes[32];
    secp256k1_xonly_pubkey_serialize(ctx, internal_bytes, &internal);
    // A null Merkle root gives the tweak for an output without a script tree, spendable by key
    // alone.
    const uint256 tweak = CSchnorrPubKey(internal_bytes).ComputeTapTweakHash(nullptr);
    // This tweaks the keypair in place, secret included. The internal key had to be read before
    // it, and the output key is read after it, so that the signature made below matches the key in
    // the program.
    if (!secp256k1_keypair_xonly_tweak_add(ctx, &keypair, tweak.begin())) return state.SkipWithError("tweak");
    secp256k1_xonly_pubkey output;
    if (!secp256k1_keypair_xonly_pub(ctx, &output, nullptr, &keypair)) return state.SkipWithError("key");
    Bytes output_bytes(32);
    secp256k1_xonly_pubkey_serialize(ctx, output_bytes.data(), &output);

    CScript program;
    program << OP_1 << output_bytes;
    Spend spend(program);
    ScriptExecutionState execdata;
    execdata.m_annex_init = true;
    uint256 hash;
    if (!SignatureHashSchnorr(hash, execdata, *spend.tx, 0, SIGHASH_DEFAULT, SigVersion::TAPROOT, spend.txdata, MissingDataBehavior::ABORT)) {
        return state.SkipWithError("digest");
    }
    // With SIGHASH_DEFAULT the signature is exactly 64 bytes with no type byte, so the same bytes
    // serve the witness and the bare check.
    Bytes sig(64);
    const unsigned char aux[32] = {7};
    if (!secp256k1_schnorrsig_sign32(ctx, sig.data(), hash.begin(), &keypair, aux)) return state.SkipWithError("sign");
    // A single witness element selects the key path.
    spend.witness.stack = {sig};

    const CSchnorrPubKey key(output_bytes);
    const std::span<const unsigned char> msg(hash.begin(), 32);
    if (!spend.Verify() || !key.VerifySchnorr(msg, sig)) return state.SkipWithError("the spend does not verify");
    Report(state, bench_pair::Interleaved(
                      state, [&] { benchmark::DoNotOptimize(spend.Verify()); },
                      [&] { benchmark::DoNotOptimize(key.VerifySchnorr(msg, sig)); }));
}
BENCHMARK(ScriptVerifyTaprootKeyPath);

} // namespace
