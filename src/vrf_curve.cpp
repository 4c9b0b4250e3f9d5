// The curve work of the VRF: hashing to the curve, the challenge, proving
// from raw secret bytes and verifying. Uses no key-layer code, so the
// constant-time check can build this file against the checking copy of the
// curve library.
#include <vrf.h>

#include <crypto/sha256.h>
#include <random.h>
#include <support/cleanse.h>

#include <secp256k1_ecdh.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#ifdef KORVANE_VRF_CTCHECK
#include <valgrind/memcheck.h>
// Values derived from the secret that are public by construction (points
// that the proof reveals or that anyone recomputes from it, and validity
// results that are true except with negligible probability).
#define VRF_DECLASSIFY(p, n) VALGRIND_MAKE_MEM_DEFINED((p), (n))
#else
// Without the checker the macro only evaluates its arguments, so call sites need no conditional
// code of their own. In neither build does it change the bytes: it only tells the memory checker
// that later branches may depend on them. Call it on a value before the first branch that tests
// it.
#define VRF_DECLASSIFY(p, n) ((void)(p), (void)(n))
#endif

namespace {

// Used where no error can be returned, such as while the shared context is being made. It ends the
// process, so the code after a VRF_REQUIRE may rely on the condition.
[[noreturn]] void VrfFatal(const char* condition, int line)
{
    std::fprintf(stderr, "vrf:%d: internal check failed: %s\n", line, condition);
    std::abort();
}

// The do-while makes the macro one statement, so it can stand as the unbraced body of an if that
// has an else. Unlike assert, it stays active when NDEBUG is defined.
#define VRF_REQUIRE(condition) \
    do { \
        if (!(condition)) VrfFatal(#condition, __LINE__); \
    } while (0)

/** Secret bytes on the stack, wiped whichever way the scope is left. */
template <size_t N>
struct WipedBytes {
    unsigned char data[N]{};
    WipedBytes() = default;
    // Copying is forbidden so that a secret has one place in memory and one destructor that wipes
    // it.
    WipedBytes(const WipedBytes&) = delete;
    WipedBytes& operator=(const WipedBytes&) = delete;
    ~WipedBytes() { CleanseMemory(data, N); }
};

/** A hasher that may have seen secrets; its state is wiped on every exit. */
struct WipedHasher {
    // The object holds the running state and the input not yet hashed, so bytes of the secret can
    // remain in it after Finalize.
    CSHA256 hasher;
    WipedHasher() = default;
    WipedHasher(const WipedHasher&) = delete;
    WipedHasher& operator=(const WipedHasher&) = delete;
    ~WipedHasher() { CleanseMemory(&hasher, sizeof(hasher)); }
};

/** ECDH "hash" that hands back the product point itself as 65 bytes. */
int VrfPointCallback(unsigned char* output, const unsigned char* x32, const unsigned char* y32, void*)
{
    // The layout is that of an uncompressed point: the header 0x04 at 0, x at 1 to 32 and y at 33
    // to 64. The return value of 1 matters, because secp256k1_ecdh reports failure when its
    // callback returns 0.
    output[0] = 0x04;
    std::memcpy(output + 1, x32, 32);
    std::memcpy(output + 33, y32, 32);
    return 1;
}

bool ParsePoint(std::span<const unsigned char> bytes, secp256k1_pubkey& point)
{
    // Only the 33-byte compressed form passes, so a point has one accepted encoding. The size is
    // tested first, which keeps bytes[0] from being read in an empty span. The library's parse
    // then checks that x belongs to a point on the curve.
    if (bytes.size() != VRF_POINT_SIZE || (bytes[0] != 0x02 && bytes[0] != 0x03)) return false;
    return secp256k1_ec_pubkey_parse(GetVrfContext(), &point, bytes.data(), bytes.size()) == 1;
}

/** scalar·point + (−c·base) for public values; false on any failure, the
 *  point at infinity included. */
bool CombineWithNegated(const secp256k1_pubkey& positive, const secp256k1_pubkey& base, const unsigned char* c32,
                        secp256k1_pubkey& out)
{
    const secp256k1_context* ctx = GetVrfContext();
    // The multiplication and negation work in place, hence the copy. The multiplication fails for
    // a zero c or one not below the group order, and the final sum fails when positive equals
    // c·base, since infinity has no pubkey form.
    secp256k1_pubkey negated = base;
    if (!secp256k1_ec_pubkey_tweak_mul(ctx, &negated, c32)) return false;
    if (!secp256k1_ec_pubkey_negate(ctx, &negated)) return false;
    const secp256k1_pubkey* parts[2] = {&positive, &negated};
    return secp256k1_ec_pubkey_combine(ctx, &out, parts, 2) == 1;
}

} // namespace

const secp256k1_context* GetVrfContext()
{
    // The static local is initialised once even when several threads arrive together, and later
    // callers get it as const. The random seed blinds the library's work with secret scalars. The
    // context lives until the process ends, so the pointer never goes stale.
    static secp256k1_context* const context = [] {
        secp256k1_context* c = secp256k1_context_create(SECP256K1_CONTEXT_SIGN | SECP256K1_CONTEXT_VERIFY);
        VRF_REQUIRE(c != nullptr);
        unsigned char seed[32];
        GetStrongRandBytes(seed, sizeof(seed));
        const bool ok = secp256k1_context_randomize(c, seed) == 1;
        // The seed is wiped before the result is checked, because a failed check aborts and would
        // skip any later wipe.
        CleanseMemory(seed, sizeof(seed));
        VRF_REQUIRE(ok);
        return c;
    }();
    return context;
}

bool VrfPointMultiply(const secp256k1_pubkey& point, const unsigned char* scalar32, secp256k1_pubkey& product)
{
    unsigned char uncompressed[65];
    // The scalar may be secret, so the product is taken with the ECDH routine, which runs in
    // constant time, and not with the public key tweak, which does not. A scalar that is zero or
    // not below the group order gives 0. The callback returns the whole point where ECDH would
    // normally hash it.
    int ok = secp256k1_ecdh(GetVrfContext(), uncompressed, &point, scalar32, VrfPointCallback, nullptr);
    VRF_DECLASSIFY(&ok, sizeof(ok));
    if (!ok) return false;
    VRF_DECLASSIFY(uncompressed, sizeof(uncompressed));
    return secp256k1_ec_pubkey_parse(GetVrfContext(), &product, uncompressed, sizeof(uncompressed)) == 1;
}

bool VrfSerializePoint(const secp256k1_pubkey& point, VrfPointBytes& out)
{
    // len goes in as the buffer's capacity and comes back as the number of bytes written.
    size_t len = out.size();
    if (!secp256k1_ec_pubkey_serialize(GetVrfContext(), out.data(), &len, &point, SECP256K1_EC_COMPRESSED)) return false;
    return len == VRF_POINT_SIZE;
}

bool VrfHashToCurve(std::span<const unsigned char> pk_string, std::span<const unsigned char> alpha, secp256k1_pubkey& point)
{
    static constexpr unsigned char prefix[2] = {VRF_SUITE, 0x01};
    static constexpr unsigned char zero = 0x00;
    unsigned char candidate[VRF_POINT_SIZE];
    candidate[0] = 0x02;
    // Each round hashes the same input with the next counter and tries the digest as the x of a
    // point with even y. About half of all x values are on the curve, so a few rounds are normally
    // enough: if counter 0 gives no point, counter 1 is tried. The counter is wider than a byte
    // because a byte would wrap from 255 to 0 and the loop would not end.
    for (unsigned int ctr = 0; ctr < 256; ++ctr) {
        const unsigned char ctr_byte = static_cast<unsigned char>(ctr);
        CSHA256()
            .Write(prefix, sizeof(prefix))
            .Write(pk_string.data(), pk_string.size())
            .Write(alpha.data(), alpha.size())
            .Write(&ctr_byte, 1)
            .Write(&zero, 1)
            .Finalize(candidate + 1);
        if (secp256k1_ec_pubkey_parse(GetVrfContext(), &point, candidate, sizeof(candidate))) return true;
    }
    return false;
}

std::array<unsigned char, 32> VrfChallenge(std::span<const unsigned char> p1, std::span<const unsigned char> p2,
                                           std::span<const unsigned char> p3, std::span<const unsigned char> p4,
                                           std::span<const unsigned char> p5)
{
    static constexpr unsigned char prefix[2] = {VRF_SUITE, 0x02};
    static constexpr unsigned char zero = 0x00;
    unsigned char digest[32];
    CSHA256 hasher;
    hasher.Write(prefix, sizeof(prefix));
    for (const auto& p : {p1, p2, p3, p4, p5}) hasher.Write(p.data(), p.size());
    hasher.Write(&zero, 1).Finalize(digest);
    std::array<unsigned char, 32> c{};
    // The 16 digest bytes fill the low half of a big-endian scalar, so c is below 2^128 and thus
    // below the group order. Zero is the one value the library can refuse.
    std::memcpy(c.data() + 16, digest, 16);
    return c;
}

std::vector<unsigned char> VrfProofToHash(std::span<const unsigned char> proof)
{
    // The output depends on Gamma alone: the challenge and scalar in the proof are neither read
    // nor checked here. A result therefore means something only for a proof that VrfVerify
    // accepts.
    if (proof.size() != VRF_PROOF_SIZE) return {};
    secp256k1_pubkey gamma;
    if (!ParsePoint(proof.first(VRF_POINT_SIZE), gamma)) return {};
    VrfPointBytes gamma_string;
    if (!VrfSerializePoint(gamma, gamma_string)) return {};
    static constexpr unsigned char prefix[2] = {VRF_SUITE, 0x03};
    static constexpr unsigned char zero = 0x00;
    std::vector<unsigned char> beta(VRF_OUTPUT_SIZE);
    CSHA256()
        .Write(prefix, sizeof(prefix))
        .Write(gamma_string.data(), gamma_string.size())
        .Write(&zero, 1)
        .Finalize(beta.data());
    return beta;
}

std::vector<unsigned char> vrf_detail::ProveWithSecret(const unsigned char* secret32, std::span<const unsigned char> pk_string,
                                                       std::span<const unsigned char> alpha)
{
    const secp256k1_context* ctx = GetVrfContext();
    // The key text is hashed as given and not compared with the secret. The caller must pass the
    // key that belongs to secret32, or the finished proof will not verify.
    if (pk_string.size() != VRF_POINT_SIZE || (pk_string[0] != 0x02 && pk_string[0] != 0x03)) return {};

    WipedBytes<32> x;
    std::memcpy(x.data, secret32, 32);

    secp256k1_pubkey h;
    if (!VrfHashToCurve(pk_string, alpha, h)) return {};
    VrfPointBytes h_string;
    if (!VrfSerializePoint(h, h_string)) return {};

    secp256k1_pubkey gamma;
    if (!VrfPointMultiply(h, x.data, gamma)) return {};
    VRF_DECLASSIFY(&gamma, sizeof(gamma));
    VrfPointBytes gamma_string;
    if (!VrfSerializePoint(gamma, gamma_string)) return {};

    // Nonce: a hash of the secret and H, rehashed with a retry number in the
    // (negligible) case that it is not a valid scalar.
    WipedBytes<32> first_hash;
    WipedBytes<32> k;
    {
        static constexpr unsigned char prefix[2] = {VRF_SUITE, 0x81};
        WipedHasher h0;
        // The nonce depends on H, so different inputs get different nonces. That is essential: two
        // proofs with one nonce and different challenges would let anyone solve for the secret.
        h0.hasher.Write(prefix, sizeof(prefix)).Write(x.data, 32).Write(h_string.data(), h_string.size()).Finalize(first_hash.data);
    }
    std::memcpy(k.data, first_hash.data, 32);
    bool found = false;
    for (unsigned int i = 0; i < 256; ++i) {
        int valid = secp256k1_ec_seckey_verify(ctx, k.data);
        VRF_DECLASSIFY(&valid, sizeof(valid));
        if (valid) {
            found = true;
            break;
        }
        if (i == 255) break;
        // After a refused k at i = 0, k becomes the hash of the old k and the byte 0, and is
        // tested at i = 1. Write has consumed the old k before Finalize overwrites it.
        const unsigned char retry = static_cast<unsigned char>(i);
        WipedHasher next;
        next.hasher.Write(k.data, 32).Write(&retry, 1).Finalize(k.data);
    }
    if (!found) return {};

    secp256k1_pubkey u, v;
    int ok = secp256k1_ec_pubkey_create(ctx, &u, k.data);
    VRF_DECLASSIFY(&ok, sizeof(ok));
    if (!ok) return {};
    VRF_DECLASSIFY(&u, sizeof(u));
    if (!VrfPointMultiply(h, k.data, v)) return {};
    VRF_DECLASSIFY(&v, sizeof(v));
    VrfPointBytes u_string, v_string;
    if (!VrfSerializePoint(u, u_string) || !VrfSerializePoint(v, v_string)) return {};

    const std::array<unsigned char, 32> c = VrfChallenge(pk_string, h_string, gamma_string, u_string, v_string);

    WipedBytes<32> s;
    // s is built in place as c·x + k modulo the group order. With x = 3, k = 5 and c = 2, s is 11,
    // and the verifier's s·G − c·Y is 11·G − 6·G = 5·G, which is k·G again.
    std::memcpy(s.data, c.data(), 32);
    ok = secp256k1_ec_seckey_tweak_mul(ctx, s.data, x.data);
    VRF_DECLASSIFY(&ok, sizeof(ok));
    if (!ok) return {};
    ok = secp256k1_ec_seckey_tweak_add(ctx, s.data, k.data);
    VRF_DECLASSIFY(&ok, sizeof(ok));
    if (!ok) return {};

    std::vector<unsigned char> proof;
    proof.reserve(VRF_PROOF_SIZE);
    // The proof is Gamma in 33 bytes, the low 16 bytes of c and s in 32 bytes, 81 in all.
    // VrfVerify reads it by the same offsets.
    proof.insert(proof.end(), gamma_string.begin(), gamma_string.end());
    proof.insert(proof.end(), c.begin() + 16, c.end());
    proof.insert(proof.end(), s.data, s.data + 32);
    VRF_DECLASSIFY(proof.data(), proof.size());
    return proof;
}

bool VrfVerify(const CPubKey& pubkey, std::span<const unsigned char> alpha, std::span<const unsigned char> proof,
               std::vector<unsigned char>& output)
{
    // Clearing first keeps a result from an earlier call from surviving a failed verification.
    output.clear();
    const secp256k1_context* ctx = GetVrfContext();
    // An uncompressed or invalid key, or a proof of the wrong size, fails at once.
    if (!pubkey.IsCompressed() || proof.size() != VRF_PROOF_SIZE) return false;
    const std::span<const unsigned char> pk_string(pubkey.data(), VRF_POINT_SIZE);
    secp256k1_pubkey y;
    if (!ParsePoint(pk_string, y)) return false;

    secp256k1_pubkey gamma;
    if (!ParsePoint(proof.first(VRF_POINT_SIZE), gamma)) return false;

    unsigned char c[32]{};
    std::memcpy(c + 16, proof.data() + VRF_POINT_SIZE, VRF_CHALLENGE_SIZE);
    if (!secp256k1_ec_seckey_verify(ctx, c)) return false; // a zero challenge is rejected
    const unsigned char* s = proof.data() + VRF_POINT_SIZE + VRF_CHALLENGE_SIZE;
    // A zero s or one not below the group order is refused, so adding the order to a valid s does
    // not give a second accepted proof.
    if (!secp256k1_ec_seckey_verify(ctx, s)) return false;

    secp256k1_pubkey h;
    if (!VrfHashToCurve(pk_string, alpha, h)) return false;
    VrfPointBytes h_string, gamma_string, u_string, v_string;
    if (!VrfSerializePoint(h, h_string) || !VrfSerializePoint(gamma, gamma_string)) return false;

    // U = s·G − c·Y
    secp256k1_pubkey s_g, u;
    if (!secp256k1_ec_pubkey_create(ctx, &s_g, s)) return false;
    if (!CombineWithNegated(s_g, y, c, u) || !VrfSerializePoint(u, u_string)) return false;

    // V = s·H − c·Gamma
    secp256k1_pubkey s_h = h, v;
    if (!secp256k1_ec_pubkey_tweak_mul(ctx, &s_h, s)) return false;
    if (!CombineWithNegated(s_h, gamma, c, v) || !VrfSerializePoint(v, v_string)) return false;

    const std::array<unsigned char, 32> expected = VrfChallenge(pk_string, h_string, gamma_string, u_string, v_string);
    // The upper 16 bytes are zero on both sides, so comparing all 32 compares the challenge
    // itself. The values are public, so an early exit of memcmp reveals nothing.
    if (std::memcmp(expected.data(), c, 32) != 0) return false;

    output = VrfProofToHash(proof);
    return output.size() == VRF_OUTPUT_SIZE;
}
