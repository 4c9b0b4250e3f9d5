// expand_message_xmd, simplified SWU, the 3-isogeny and hash_to_curve.
#include <bls/hash_to_curve.h>

#include <bls/constants.h>
#include <crypto/sha256.h>

#include <cstring>

namespace bls {

bool ExpandMessageXmd(unsigned char* out, size_t out_len, const unsigned char* msg, size_t msg_len,
                      const unsigned char* dst, size_t dst_len)
{
    static constexpr size_t B = 32; // SHA-256 output
    const size_t ell = (out_len + B - 1) / B;
    if (out_len == 0 || ell > 255 || out_len > 65535) return false;
    unsigned char dst_hash[B];
    if (dst_len > 255) {
        static constexpr char prefix[] = "H2C-OVERSIZE-DST-";
        CSHA256().Write(reinterpret_cast<const unsigned char*>(prefix), sizeof(prefix) - 1).Write(dst, dst_len).Finalize(dst_hash);
        dst = dst_hash;
        dst_len = B;
    }
    const unsigned char dst_len_byte = (unsigned char)dst_len;
    static constexpr unsigned char z_pad[64] = {};
    const unsigned char len_be[3] = {(unsigned char)(out_len >> 8), (unsigned char)out_len, 0};
    unsigned char b0[B];
    CSHA256()
        .Write(z_pad, sizeof(z_pad))
        .Write(msg, msg_len)
        .Write(len_be, 3)
        .Write(dst, dst_len)
        .Write(&dst_len_byte, 1)
        .Finalize(b0);
    unsigned char bi[B];
    unsigned char one = 1;
    CSHA256().Write(b0, B).Write(&one, 1).Write(dst, dst_len).Write(&dst_len_byte, 1).Finalize(bi);
    for (size_t i = 1;; ++i) {
        const size_t take = out_len - (i - 1) * B < B ? out_len - (i - 1) * B : B;
        std::memcpy(out + (i - 1) * B, bi, take);
        if (i == ell) break;
        unsigned char x[B];
        for (size_t k = 0; k < B; ++k) x[k] = b0[k] ^ bi[k];
        const unsigned char idx = (unsigned char)(i + 1);
        CSHA256().Write(x, B).Write(&idx, 1).Write(dst, dst_len).Write(&dst_len_byte, 1).Finalize(bi);
    }
    return true;
}

namespace {

/** Z u^2 and its tv = Z^2 u^4 + Z u^2, the value the map inverts. */
struct SswuStart {
    Fp2 zu2, tv;
};

SswuStart Start(const Fp2& u)
{
    const Fp2 zu2 = SSWU_Z * Sqr(u);
    return {zu2, Sqr(zu2) + zu2};
}

G2Affine Finish(const Fp2& u, const SswuStart& st, const Fp2& tv_inv)
{
    const Fp2 x1 = IsZero(st.tv) ? SSWU_B_OVER_ZA : SSWU_MINUS_B_OVER_A * (FP2_ONE + tv_inv);
    const Fp2 gx1 = (Sqr(x1) + SSWU_A) * x1 + SSWU_B;
    Fp2 x, y;
    bool have_y = false;
    if (!IsZero(gx1.c1)) {
        // One exponentiation of the norm n of gx1 decides both cases: when n
        // is not a square, s = n^((p+1)/4) has s^2 = -n, and gx2 = (Z u^2)^3
        // gx1 has the norm N(Z u^2)^3 n with root N(Z u^2) N(u) sqrt(-5) s.
        const Fp n = Norm(gx1);
        const Fp s = PowPublic(n, EXP_P_PLUS_1_DIV_4);
        if (Sqr(s) == n) {
            x = x1;
            have_y = SqrtWithNormRoot_var(y, gx1, s);
        } else {
            x = st.zu2 * x1;
            const Fp2 gx2 = (Sqr(x) + SSWU_A) * x + SSWU_B;
            const Fp s2 = Norm(st.zu2) * Norm(u) * SQRT_MINUS_5 * s;
            if (!IsZero(gx2.c1) && Sqr(s2) == Norm(gx2)) have_y = SqrtWithNormRoot_var(y, gx2, s2);
        }
    }
    if (!have_y) {
        // Values in Fp (rare): the plain route.
        if (Sqrt_var(y, gx1)) {
            x = x1;
        } else {
            x = st.zu2 * x1;
            const Fp2 gx2 = (Sqr(x) + SSWU_A) * x + SSWU_B;
            if (!Sqrt_var(y, gx2)) y = FP2_ZERO; // unreachable for a nonsquare Z
        }
    }
    if (Sgn0(u) != Sgn0(y)) y = -y;
    return {x, y, false};
}

} // namespace

G2Affine MapToCurveSswu(const Fp2& u)
{
    const SswuStart st = Start(u);
    return Finish(u, st, Inv_var(st.tv));
}

G2 IsoMap(const G2Affine& p)
{
    const Fp2 x2 = Sqr(p.x);
    const Fp2 x3 = x2 * p.x;
    const Fp2 xn = ISO_XNUM[0] + ISO_XNUM[1] * p.x + ISO_XNUM[2] * x2 + ISO_XNUM[3] * x3;
    const Fp2 xd = ISO_XDEN[0] + ISO_XDEN[1] * p.x + x2;
    const Fp2 yn = ISO_YNUM[0] + ISO_YNUM[1] * p.x + ISO_YNUM[2] * x2 + ISO_YNUM[3] * x3;
    const Fp2 yd = ISO_YDEN[0] + ISO_YDEN[1] * p.x + ISO_YDEN[2] * x2 + x3;
    // (xn/xd, y yn/yd) as (xn yd : y yn xd : xd yd).
    const G2 r{xn * yd, p.y * yn * xd, xd * yd};
    if (IsZero(r.Z)) return G2Identity(); // a root of a denominator maps to the identity
    return r;
}

G2 HashToG2(const unsigned char* msg, size_t msg_len, const unsigned char* dst, size_t dst_len)
{
    unsigned char uniform[256];
    if (!ExpandMessageXmd(uniform, sizeof(uniform), msg, msg_len, dst, dst_len)) return G2Identity();
    const Fp2 u0{FromBytesWide(uniform), FromBytesWide(uniform + 64)};
    const Fp2 u1{FromBytesWide(uniform + 128), FromBytesWide(uniform + 192)};
    // Both maps need an inverse: one inversion serves the two.
    const SswuStart s0 = Start(u0), s1 = Start(u1);
    const Fp2 prod = s0.tv * s1.tv;
    Fp2 inv0, inv1;
    if (IsZero(prod)) {
        inv0 = Inv_var(s0.tv);
        inv1 = Inv_var(s1.tv);
    } else {
        const Fp2 inv = Inv_var(prod);
        inv0 = inv * s1.tv;
        inv1 = inv * s0.tv;
    }
    const G2 q0 = IsoMap(Finish(u0, s0, inv0));
    const G2 q1 = IsoMap(Finish(u1, s1, inv1));
    return ClearCofactor_var(Add(q0, q1));
}

} // namespace bls
