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

G2Affine MapToCurveSswu(const Fp2& u)
{
    const Fp2 zu2 = SSWU_Z * Sqr(u);
    const Fp2 tv = Sqr(zu2) + zu2;
    Fp2 x1;
    if (IsZero(tv)) {
        x1 = SSWU_B_OVER_ZA;
    } else {
        x1 = SSWU_MINUS_B_OVER_A * (FP2_ONE + Inv(tv));
    }
    const Fp2 gx1 = (Sqr(x1) + SSWU_A) * x1 + SSWU_B;
    Fp2 x, y;
    if (Sqrt_var(y, gx1)) {
        x = x1;
    } else {
        // gx2 = (Z u^2)^3 gx1 is then a square.
        x = zu2 * x1;
        const Fp2 gx2 = (Sqr(x) + SSWU_A) * x + SSWU_B;
        if (!Sqrt_var(y, gx2)) y = FP2_ZERO; // unreachable for a nonsquare Z
    }
    if (Sgn0(u) != Sgn0(y)) y = -y;
    return {x, y, false};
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
    const G2 q0 = IsoMap(MapToCurveSswu(u0));
    const G2 q1 = IsoMap(MapToCurveSswu(u1));
    return ClearCofactor_var(Add(q0, q1));
}

} // namespace bls
