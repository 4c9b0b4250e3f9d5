// Benchmarks of the confidential-transaction, MuSig2 and ElligatorSwift
// modules: the consensus-critical proof verifications and the signing paths.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

extern "C" {
#include <secp256k1/include/secp256k1.h>
#include <secp256k1/include/secp256k1_ellswift.h>
#include <secp256k1/include/secp256k1_extrakeys.h>
#include <secp256k1/include/secp256k1_musig.h>
#include <secp256k1/include/secp256k1_rangeproof.h>
#include <secp256k1/include/secp256k1_surjectionproof.h>
}

namespace {

// The context is created on the first call and then shared by the fixtures and the timed loops.
// Fixtures are function-local statics, so none of them needs it during program startup.
secp256k1_context* Ctx() {
    static secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_SIGN | SECP256K1_CONTEXT_VERIFY);
    return ctx;
}

// Writes a repeatable pattern that depends on the seed modulo 256. Seed 1 gives 132, 149, 166 and
// so on, and the mask then turns the first 132 into 4. n must be at least 1, because the first
// byte is always touched.
void Fill(unsigned char* p, size_t n, unsigned seed) {
    for (size_t i = 0; i < n; i++) p[i] = (unsigned char)(seed * 131 + i * 17 + 1);
    // Clearing the top bit keeps a 32-byte value below 2^255, and so below the group order, which
    // makes it acceptable as a secret key or blinding factor.
    p[0] &= 0x7f;
}

// A commitment to one fixed value with a range proof over it. The pieces belong together:
// verifying needs the same generator and commitment, and rewinding also needs the same nonce. A
// failed step aborts, so a finished fixture holds a proof that was produced successfully.
struct RangeproofFixture {
    secp256k1_generator gen;
    secp256k1_pedersen_commitment commit;
    unsigned char blind[32], nonce[32];
    std::vector<unsigned char> proof;
    explicit RangeproofFixture(int min_bits = 52) {
        unsigned char tag[32];
        Fill(tag, 32, 1);
        Fill(blind, 32, 2);
        Fill(nonce, 32, 3);
        if (!secp256k1_generator_generate(Ctx(), &gen, tag)) abort();
        // The signing benchmark repeats this number as a literal, because it proves the same
        // commitment; change both together.
        const uint64_t value = 123456789;
        if (!secp256k1_pedersen_commit(Ctx(), &commit, blind, value, &gen)) abort();
        // The buffer starts at the largest possible proof size. plen goes in as that capacity and
        // comes back as the actual length, to which the buffer is then cut.
        proof.resize(SECP256K1_RANGEPROOF_MAX_LENGTH);
        size_t plen = proof.size();
        unsigned char msg[64];
        Fill(msg, 64, 4);
        // The value needs only 27 bits, as 123456789 lies between 2^26 and 2^27, so min_bits sets
        // the proof's size. At two bits per ring, 52 bits make 26 rings. The minimum value and the
        // exponent are both 0, so the value is proved exactly as it stands. The 64-byte message is
        // embedded for the rewind benchmark to recover.
        if (!secp256k1_rangeproof_sign(Ctx(), proof.data(), &plen, 0, &commit, blind, nonce, 0, min_bits, value, msg,
                                       64, nullptr, 0, &gen)) abort();
        proof.resize(plen);
    }
};

// mn and mx receive the proved range and are not read. The extra commitment is null with length 0,
// as it was at signing; a difference there would make the proof fail.
void RangeproofVerifyLoop(benchmark::State& state, const RangeproofFixture& f) {
    uint64_t mn, mx;
    for (auto _ : state) {
        int ok = secp256k1_rangeproof_verify(Ctx(), &mn, &mx, &f.commit, f.proof.data(), f.proof.size(), nullptr, 0,
                                             &f.gen);
        benchmark::DoNotOptimize(ok);
    }
}

void secp256k1_proofs_RangeproofVerify52(benchmark::State& state) {
    // The library may call a benchmark function several times while settling on an iteration
    // count. The static fixture is signed once and kept across those calls.
    static RangeproofFixture f;
    RangeproofVerifyLoop(state, f);
}
BENCHMARK(secp256k1_proofs_RangeproofVerify52)->Unit(benchmark::kMicrosecond);

// The largest proof: 32 rings of four, every ring walked side by side.
void secp256k1_proofs_RangeproofVerify64(benchmark::State& state) {
    static RangeproofFixture f(64);
    RangeproofVerifyLoop(state, f);
}
BENCHMARK(secp256k1_proofs_RangeproofVerify64)->Unit(benchmark::kMicrosecond);

void secp256k1_proofs_RangeproofRewind52(benchmark::State& state) {
    static RangeproofFixture f;
    uint64_t mn, mx, v;
    unsigned char b[32], msg[64];
    for (auto _ : state) {
        // The length is both capacity and result, so it is set again for each round before the
        // call overwrites it.
        size_t outlen = 64;
        // Rewinding works because f.nonce is the one the proof was signed with. It recovers the
        // blinding factor, the value and the message in addition to checking the proof.
        int ok = secp256k1_rangeproof_rewind(Ctx(), b, &v, msg, &outlen, f.nonce, &mn, &mx, &f.commit, f.proof.data(),
                                             f.proof.size(), nullptr, 0, &f.gen);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(secp256k1_proofs_RangeproofRewind52)->Unit(benchmark::kMicrosecond);

void secp256k1_proofs_RangeproofSign52(benchmark::State& state) {
    static RangeproofFixture f;
    std::vector<unsigned char> proof(SECP256K1_RANGEPROOF_MAX_LENGTH);
    for (auto _ : state) {
        // The call replaces plen with the length of the proof it wrote, so without this reset the
        // next round would see a smaller capacity.
        size_t plen = proof.size();
        // The value, blinding factor and generator must be those behind f.commit. Unlike the
        // fixture's proof, this one embeds no message.
        int ok = secp256k1_rangeproof_sign(Ctx(), proof.data(), &plen, 0, &f.commit, f.blind, f.nonce, 0, 52, 123456789,
                                           nullptr, 0, nullptr, 0, &f.gen);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(secp256k1_proofs_RangeproofSign52)->Unit(benchmark::kMicrosecond);

// Proves that an output's asset is among 16 blinded inputs while using 3 of them. The setup sits
// before the loop, so the timing covers verification alone.
void secp256k1_proofs_SurjectionVerify3of16(benchmark::State& state) {
    const size_t n = 16;
    std::vector<secp256k1_fixed_asset_tag> fixed(n);
    std::vector<secp256k1_generator> eph(n);
    std::vector<std::vector<unsigned char>> blinds(n, std::vector<unsigned char>(32));
    for (size_t i = 0; i < n; i++) {
        // Tags use seeds 100 to 115 and blinding factors 200 to 215, so the 16 tags differ from
        // one another and from the factors.
        Fill(fixed[i].data, 32, 100 + (unsigned)i);
        Fill(blinds[i].data(), 32, 200 + (unsigned)i);
        if (!secp256k1_generator_generate_blinded(Ctx(), &eph[i], fixed[i].data, blinds[i].data())) abort();
    }
    unsigned char out_blind[32], seed[32];
    Fill(out_blind, 32, 7);
    Fill(seed, 32, 8);
    secp256k1_generator out;
    // The output carries the same tag as input 5 under a different blinding factor, and that is
    // the relation the proof shows.
    if (!secp256k1_generator_generate_blinded(Ctx(), &out, fixed[5].data, out_blind)) abort();
    secp256k1_surjectionproof proof;
    size_t index;
    // This picks the 3 inputs from the seed, trying up to 100 times for a choice that includes a
    // tag equal to fixed[5], and sets index to the matching input, here 5. It must run before
    // generate, which needs both the choice and the index.
    if (!secp256k1_surjectionproof_initialize(Ctx(), &proof, &index, fixed.data(), n, 3, &fixed[5], 100, seed)) abort();
    // The proof rests on knowing the difference between the two blinding factors, so the input's
    // factor must be the one at index.
    if (!secp256k1_surjectionproof_generate(Ctx(), &proof, eph.data(), n, &out, index, blinds[index].data(), out_blind))
        abort();
    for (auto _ : state) {
        int ok = secp256k1_surjectionproof_verify(Ctx(), &proof, eph.data(), n, &out);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(secp256k1_proofs_SurjectionVerify3of16)->Unit(benchmark::kMicrosecond);

void secp256k1_proofs_PedersenCommit(benchmark::State& state) {
    static RangeproofFixture f;
    secp256k1_pedersen_commitment c;
    uint64_t v = 1;
    for (auto _ : state) {
        // The value goes up by one per round, so no commitment repeats the previous one.
        int ok = secp256k1_pedersen_commit(Ctx(), &c, f.blind, v++, &f.gen);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(secp256k1_proofs_PedersenCommit)->Unit(benchmark::kMicrosecond);

void secp256k1_proofs_GeneratorGenerate(benchmark::State& state) {
    unsigned char tag[32];
    Fill(tag, 32, 9);
    secp256k1_generator g;
    for (auto _ : state) {
        // The tag changes before each call, so the generator is derived afresh. The byte wraps, so
        // 256 tags are used in turn.
        tag[31]++;
        int ok = secp256k1_generator_generate(Ctx(), &g, tag);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(secp256k1_proofs_GeneratorGenerate)->Unit(benchmark::kMicrosecond);

void secp256k1_proofs_GeneratorGenerateBlinded(benchmark::State& state) {
    unsigned char tag[32], blind[32];
    Fill(tag, 32, 9);
    Fill(blind, 32, 10);
    secp256k1_generator g;
    for (auto _ : state) {
        tag[31]++;
        int ok = secp256k1_generator_generate_blinded(Ctx(), &g, tag, blind);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(secp256k1_proofs_GeneratorGenerateBlinded)->Unit(benchmark::kMicrosecond);

// A complete 10-signer MuSig2 signing session: keys, aggregated key, nonces, session and partial
// signatures. Entry i of each array belongs to signer i. The constructor follows the order the
// protocol imposes, as each phase uses the output of the one before.
struct MusigFixture {
    static const size_t n = 10;
    secp256k1_keypair kps[n];
    secp256k1_pubkey pks[n];
    secp256k1_musig_keyagg_cache cache;
    secp256k1_musig_pubnonce pubs[n];
    secp256k1_musig_secnonce secs[n];
    secp256k1_musig_aggnonce agg;
    secp256k1_musig_session session;
    secp256k1_musig_partial_sig psigs[n];
    unsigned char msg[32];
    MusigFixture() {
        const secp256k1_pubkey* pkp[n];
        for (size_t i = 0; i < n; i++) {
            unsigned char sk[32];
            Fill(sk, 32, 300 + (unsigned)i);
            if (!secp256k1_keypair_create(Ctx(), &kps[i], sk)) abort();
            if (!secp256k1_keypair_pub(Ctx(), &pks[i], &kps[i])) abort();
            pkp[i] = &pks[i];
        }
        Fill(msg, 32, 11);
        // The cache is needed by the nonce, session and signing steps below. The null argument
        // means that the aggregate public key itself is not returned.
        if (!secp256k1_musig_pubkey_agg(Ctx(), nullptr, &cache, pkp, n)) abort();
        const secp256k1_musig_pubnonce* pnp[n];
        for (size_t i = 0; i < n; i++) {
            // The counter must not repeat for a given key. The value 1 can be shared here because
            // the ten signers have different keys and each makes one nonce.
            if (!secp256k1_musig_nonce_gen_counter(Ctx(), &secs[i], &pubs[i], 1, &kps[i], msg, &cache, nullptr)) abort();
            pnp[i] = &pubs[i];
        }
        if (!secp256k1_musig_nonce_agg(Ctx(), &agg, pnp, n)) abort();
        // Every public nonce must be in the aggregate by now: the session fixes the final nonce
        // and challenge that the partial signatures are made for.
        if (!secp256k1_musig_nonce_process(Ctx(), &session, &agg, msg, &cache, nullptr)) abort();
        for (size_t i = 0; i < n; i++) {
            // Signing wipes the secret nonce it is given, so a copy is consumed and secs stays
            // usable for the signing benchmark.
            secp256k1_musig_secnonce s = secs[i];
            if (!secp256k1_musig_partial_sign(Ctx(), &psigs[i], &s, &kps[i], &cache, &session)) abort();
        }
    }
};

// One signer's partial signature in a 10-signer session.
void secp256k1_proofs_MusigPartialSign10(benchmark::State& state) {
    static MusigFixture f;
    secp256k1_musig_partial_sig ps;
    for (auto _ : state) {
        // A fresh copy is needed per round, since a wiped nonce would be refused on the next call.
        // Repeating the nonce is acceptable only because the key, message and session are
        // identical each time, which yields the same partial signature again.
        secp256k1_musig_secnonce s = f.secs[0];
        int ok = secp256k1_musig_partial_sign(Ctx(), &ps, &s, &f.kps[0], &f.cache, &f.session);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(secp256k1_proofs_MusigPartialSign10)->Unit(benchmark::kMicrosecond);

// The coordinator's work for 10 signers: key aggregation, nonce aggregation,
// nonce processing and partial-signature aggregation.
void secp256k1_proofs_MusigAggregate10(benchmark::State& state) {
    static MusigFixture f;
    // The aggregation calls take arrays of pointers, so these are laid out once, outside the
    // timing. They point into the static fixture, which outlives the loop.
    const secp256k1_pubkey* pkp[MusigFixture::n];
    const secp256k1_musig_pubnonce* pnp[MusigFixture::n];
    const secp256k1_musig_partial_sig* psp[MusigFixture::n];
    for (size_t i = 0; i < MusigFixture::n; i++) {
        pkp[i] = &f.pks[i];
        pnp[i] = &f.pubs[i];
        psp[i] = &f.psigs[i];
    }
    unsigned char sig[64];
    for (auto _ : state) {
        secp256k1_musig_keyagg_cache cache;
        secp256k1_musig_aggnonce agg;
        secp256k1_musig_session session;
        // The four calls form a chain in which the cache and the aggregate nonce feed the session,
        // and the session feeds the final aggregation. The inputs equal the fixture's, so the
        // session comes out the same and the stored partial signatures fit it.
        int ok = secp256k1_musig_pubkey_agg(Ctx(), nullptr, &cache, pkp, MusigFixture::n);
        ok &= secp256k1_musig_nonce_agg(Ctx(), &agg, pnp, MusigFixture::n);
        ok &= secp256k1_musig_nonce_process(Ctx(), &session, &agg, f.msg, &cache, nullptr);
        ok &= secp256k1_musig_partial_sig_agg(Ctx(), sig, &session, psp, MusigFixture::n);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(secp256k1_proofs_MusigAggregate10)->Unit(benchmark::kMicrosecond);

void secp256k1_proofs_MusigPartialVerify(benchmark::State& state) {
    static MusigFixture f;
    for (auto _ : state) {
        // The partial signature, public nonce and public key must come from the same signer, here
        // index 3.
        int ok = secp256k1_musig_partial_sig_verify(Ctx(), &f.psigs[3], &f.pubs[3], &f.pks[3], &f.cache, &f.session);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(secp256k1_proofs_MusigPartialVerify)->Unit(benchmark::kMicrosecond);

void secp256k1_proofs_EllswiftEncode(benchmark::State& state) {
    unsigned char sk[32], rnd[32], ell[64];
    Fill(sk, 32, 12);
    Fill(rnd, 32, 13);
    secp256k1_pubkey pk;
    if (!secp256k1_ec_pubkey_create(Ctx(), &pk, sk)) abort();
    for (auto _ : state) {
        // The encoding is chosen from this randomness, so changing it makes each round search for
        // a different encoding of the same key.
        rnd[0]++;
        int ok = secp256k1_ellswift_encode(Ctx(), ell, &pk, rnd);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(secp256k1_proofs_EllswiftEncode)->Unit(benchmark::kMicrosecond);

void secp256k1_proofs_EllswiftXdh(benchmark::State& state) {
    unsigned char ska[32], skb[32], ea[64], eb[64], out[32];
    Fill(ska, 32, 14);
    Fill(skb, 32, 15);
    if (!secp256k1_ellswift_create(Ctx(), ea, ska, nullptr)) abort();
    if (!secp256k1_ellswift_create(Ctx(), eb, skb, nullptr)) abort();
    for (auto _ : state) {
        // The 0 says that the caller is party A, so ska must be the secret behind ea, the first
        // encoding. The hash covers both encodings in A, B order, so the two sides must agree on
        // which is which to reach the same secret.
        int ok = secp256k1_ellswift_xdh(Ctx(), out, ea, eb, ska, 0, secp256k1_ellswift_xdh_hash_function_bip324,
                                        nullptr);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(secp256k1_proofs_EllswiftXdh)->Unit(benchmark::kMicrosecond);

}  // namespace
