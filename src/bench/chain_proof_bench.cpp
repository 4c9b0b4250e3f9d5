// Block proofs: the full check of a signed header (hash, script evaluation
// of a one-key challenge, the signature) against the bare ECDSA
// verification it is built on, timed in alternation.
#include <bench/interleaved.h>

#include <block_proof.h>
#include <primitives/block.h>
#include <pubkey.h>
#include <script/script.h>

#include <secp256k1.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

/** A header signed for a one-key challenge. The signature is made with a
 *  context of this file's own, so the program's signing context stays
 *  free for the other benchmarks. */
struct SignedHeader {
    std::unique_ptr<ECCVerifyHandle> verify = std::make_unique<ECCVerifyHandle>();
    CBlockHeader header;
    CPubKey key;
    CScript challenge;
    std::vector<unsigned char> signature;
    uint256 hash;

    SignedHeader()
    {
        secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_SIGN);
        const std::vector<unsigned char> secret(32, 0x5c);
        secp256k1_pubkey pub;
        unsigned char pub_bytes[33];
        size_t pub_len = sizeof(pub_bytes);
        if (!secp256k1_ec_pubkey_create(ctx, &pub, secret.data()) ||
            !secp256k1_ec_pubkey_serialize(ctx, pub_bytes, &pub_len, &pub, SECP256K1_EC_COMPRESSED)) {
            abort();
        }
        key = CPubKey(std::span<const unsigned char>(pub_bytes, pub_len));
        challenge = CScript() << std::vector<unsigned char>(pub_bytes, pub_bytes + pub_len) << OP_CHECKSIG;

        header.nVersion = 0x20000000;
        header.hashPrevBlock = uint256S("0badc0de");
        header.hashMerkleRoot = uint256S("feedface");
        header.nTime = 1'700'000'000;
        header.nHeight = 100;
        header.proof.challenge = challenge;
        hash = header.GetHash();

        secp256k1_ecdsa_signature sig;
        unsigned char der[72];
        size_t der_len = sizeof(der);
        if (!secp256k1_ecdsa_sign(ctx, &sig, hash.begin(), secret.data(), nullptr, nullptr) ||
            !secp256k1_ecdsa_signature_serialize_der(ctx, der, &der_len, &sig)) {
            abort();
        }
        secp256k1_context_destroy(ctx);
        signature.assign(der, der + der_len);
        header.proof.solution = CScript() << signature;
        if (!CheckProofGeneric(header, 1000, challenge, header.proof.solution, CWitnessStack()) || !key.Verify(hash, signature)) abort();
    }
};

void CheckProofSignedHeader(benchmark::State& state)
{
    static const SignedHeader fixture;
    const bench_pair::CPairTimes t = bench_pair::Interleaved(
        state,
        [&] {
            benchmark::DoNotOptimize(
                CheckProofGeneric(fixture.header, 1000, fixture.challenge, fixture.header.proof.solution, CWitnessStack()));
        },
        [&] { benchmark::DoNotOptimize(fixture.key.Verify(fixture.hash, fixture.signature)); });
    state.counters["proof_us"] = t.first_us;
    state.counters["verify_us"] = t.second_us;
    state.counters["ratio"] = t.second_us > 0 ? t.first_us / t.second_us : 0;
}
BENCHMARK(CheckProofSignedHeader)->Unit(benchmark::kMicrosecond);

} // namespace
