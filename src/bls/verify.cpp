// Core verification: subgroup checks, hashing to G2 and one shared pairing
// product e(pk, H(m)) * e(-g1, sig) = 1.
#include <bls/verify.h>

#include <bls/constants.h>
#include <bls/hash_to_curve.h>
#include <bls/pairing.h>

namespace bls {

// Runs the aggregate check with n = 1, so a single signature passes through the same point checks
// and pairing code.
bool CoreVerify(const G1Affine& pk, const unsigned char* msg, size_t msg_len, const G2Affine& sig,
                const unsigned char* dst, size_t dst_len)
{
    const unsigned char* messages[1] = {msg};
    const size_t lengths[1] = {msg_len};
    return CoreAggregateVerify(&pk, messages, lengths, 1, sig, dst, dst_len);
}

bool CoreAggregateVerify(const G1Affine* pks, const unsigned char* const* messages, const size_t* lengths,
                         size_t n, const G2Affine& sig, const unsigned char* dst, size_t dst_len)
{
    if (n == 0) return false;
    if (!sig.infinity && !InSubgroup_var(FromAffine(sig))) return false;
    for (size_t k = 0; k < n; ++k) {
        // An identity key is refused because its pairing with any message is 1, so that signer
        // would add nothing to the product.
        if (pks[k].infinity || !InSubgroup_var(FromAffine(pks[k]))) return false;
    }
    // Chunks of pairs share one Miller loop each; one final exponentiation.
    static constexpr size_t CHUNK = 4;
    G1Affine ps[CHUNK + 1];
    G2Affine qs[CHUNK + 1];
    ps[0] = {G1_GEN_X, G1_GEN_NEG_Y, false};
    qs[0] = sig;
    size_t m = 1;
    Fp12 f = FP12_ONE;
    bool first = true;
    for (size_t k = 0; k < n; ++k) {
        ps[m] = pks[k];
        qs[m] = ToAffine_var(HashToG2(messages[k], lengths[k], dst, dst_len));
        ++m;
        // Slot 0 of the first batch holds the signature pair, so that batch takes four signers and
        // later ones five, as m restarts at 0. With n = 10 the loop flushes after k = 3, 8 and 9,
        // for batches of 4, 5 and 1 signers.
        if (m == CHUNK + 1 || k + 1 == n) {
            const Fp12 g = MillerLoop(ps, qs, m);
            f = first ? g : f * g;
            first = false;
            m = 0;
        }
    }
    return FinalExponentiation(f) == FP12_ONE;
}

} // namespace bls
