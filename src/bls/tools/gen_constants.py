#!/usr/bin/env python3
"""Derives every constant of src/bls/constants.h from the BLS12-381 curve
parameter and the curve and hash-to-curve definitions, checks each one, and
prints the header. Run: python3 gen_constants.py > ../constants.h

Inputs taken as given: the curve parameter x, the generators of G1 and G2,
the simplified-SWU curve E' (A' = 240i, B' = 1012(1+i), Z = -(2+i)) and the
coefficients of the 3-isogeny E' -> E. Everything else is computed here.
"""
import sys

X = -0xd201000000010000
P = (X - 1) ** 2 * (X ** 4 - X ** 2 + 1) // 3 + X
R = X ** 4 - X ** 2 + 1
assert P == 0x1a0111ea397fe69a4b1ba7b6434bacd764774b84f38512bf6730d2a0f6b0f6241eabfffeb153ffffb9feffffffffaaab
assert R == 0x73eda753299d7d483339d80809a1d80553bda402fffe5bfeffffffff00000001
assert pow(2, P - 1, P) == 1 and P % 4 == 3

# ---- Fp2 = Fp[i]/(i^2+1) as pairs --------------------------------------
def f2(a, b=0): return (a % P, b % P)
def add2(a, b): return ((a[0] + b[0]) % P, (a[1] + b[1]) % P)
def sub2(a, b): return ((a[0] - b[0]) % P, (a[1] - b[1]) % P)
def neg2(a): return ((-a[0]) % P, (-a[1]) % P)
def mul2(a, b): return ((a[0] * b[0] - a[1] * b[1]) % P, (a[0] * b[1] + a[1] * b[0]) % P)
def conj2(a): return (a[0], (-a[1]) % P)
def inv2(a):
    n = pow(a[0] * a[0] + a[1] * a[1], P - 2, P)
    return (a[0] * n % P, (-a[1]) * n % P)
def pow2(a, e):
    r = (1, 0)
    while e:
        if e & 1: r = mul2(r, a)
        a = mul2(a, a); e >>= 1
    return r
def is_sq2(a):
    n = (a[0] * a[0] + a[1] * a[1]) % P
    return pow(n, (P - 1) // 2, P) in (0, 1)
def sqrt2(a):
    # generic: a^((p^2+7)/16) candidates for p^2 = 9 mod 16
    c = pow2(a, (P * P + 7) // 16)
    for k in range(8):
        cand = mul2(c, pow2(ROOTS8, k))
        if mul2(cand, cand) == a: return cand
    return None
ROOTS8 = None
# primitive 8th root of unity in Fp2
for g in range(2, 50):
    c = pow2((g, 1), (P * P - 1) // 8)
    if pow2(c, 4) != (1, 0):
        ROOTS8 = c; break

XI = (1, 1)
B1 = 4
B2 = (4, 4)

G1x = 0x17f1d3a73197d7942695638c4fa9ac0fc3688c4f9774b905a14e3a3f171bac586c55e83ff97a1aeffb3af00adb22c6bb
G1y = 0x08b3f481e3aaa0f1a09e30ed741d8ae4fcf5e095d5d00af600db18cb2c04b3edd03cc744a2888ae40caa232946c5e7e1
G2x = (0x024aa2b2f08f0a91260805272dc51051c6e47ad4fa403b02b4510b647ae3d1770bac0326a805bbefd48056c8c121bdb8,
       0x13e02b6052719f607dacd3a088274f65596bd0d09920b61ab5da61bbdc7f5049334cf11213945d57e5ac7d055d042b7e)
G2y = (0x0ce5d527727d6e118cc9cdc6da2e351aadfd9baa8cbdd3a76d429a695160d12c923ac9cc3baca289e193548608b82801,
       0x0606c4a02ea734cc32acd2b02bc28b99cb3e287e85a763af267492ab572e99ab3f370d275cec1da1aaa9075ff05f79be)
assert (G1y * G1y - G1x ** 3 - B1) % P == 0
assert sub2(mul2(G2y, G2y), add2(mul2(G2x, mul2(G2x, G2x)), B2)) == (0, 0)

# ---- affine curve arithmetic over Fp (k=1) and Fp2 (k=2), None = O ------
def ec_add(Pt, Q, F):
    add, sub, mul, inv, zero = F
    if Pt is None: return Q
    if Q is None: return Pt
    if Pt[0] == Q[0]:
        if Pt[1] != Q[1] or Pt[1] == zero: return None
        lam = mul(mul(F5(3, F), mul(Pt[0], Pt[0])), inv(add(Pt[1], Pt[1])))
    else:
        lam = mul(sub(Q[1], Pt[1]), inv(sub(Q[0], Pt[0])))
    x3 = sub(sub(mul(lam, lam), Pt[0]), Q[0])
    return (x3, sub(mul(lam, sub(Pt[0], x3)), Pt[1]))
def F5(c, F):
    return c if F is FP else (c, 0)
FP = (lambda a, b: (a + b) % P, lambda a, b: (a - b) % P, lambda a, b: a * b % P, lambda a: pow(a, P - 2, P), 0)
FP2 = (add2, sub2, mul2, inv2, (0, 0))
def ec_mul(Pt, k, F):
    if k < 0:
        k = -k; Pt = (Pt[0], F[1](F[4], Pt[1]))
    acc = None
    while k:
        if k & 1: acc = ec_add(acc, Pt, F)
        Pt = ec_add(Pt, Pt, F); k >>= 1
    return acc
G1 = (G1x, G1y); G2 = (G2x, G2y)
assert ec_mul(G1, R, FP) is None
assert ec_mul(G2, R, FP2) is None

# ---- G1 endomorphism: beta with phi(P) = (beta x, y) = -x^2 P -----------
BETA = None
for g in range(2, 20):
    b = pow(g, (P - 1) // 3, P)
    if b != 1:
        for cand in (b, b * b % P):
            if ec_mul(G1, -X * X, FP) == (cand * G1x % P, G1y):
                BETA = cand
        break
assert BETA is not None

# ---- G2 endomorphism psi(x, y) = (conj(x) cx, conj(y) cy) = x P on G2 ----
PSI_X = inv2(pow2(XI, (P - 1) // 3))
PSI_Y = inv2(pow2(XI, (P - 1) // 2))
def psi(Pt): return (mul2(conj2(Pt[0]), PSI_X), mul2(conj2(Pt[1]), PSI_Y))
assert psi(G2) == ec_mul(G2, X, FP2)

# ---- Frobenius coefficients: w^(i(p^k - 1)) = xi^(i(p^k-1)/6) ------------
FROB1 = [pow2(XI, i * (P - 1) // 6) for i in range(6)]
FROB2 = [pow2(XI, i * (P * P - 1) // 6) for i in range(6)]
FROB3 = [pow2(XI, i * (P ** 3 - 1) // 6) for i in range(6)]
for c in FROB2: assert c[1] == 0

# ---- simplified SWU on E' and the 3-isogeny E' -> E ----------------------
SSWU_A = (0, 240)
SSWU_B = (1012, 1012)
SSWU_Z = f2(-2, -1)
def H(s): return int(s, 16)
ISO_XNUM = [(H('5c759507e8e333ebb5b7a9a47d7ed8532c52d39fd3a042a88b58423c50ae15d5c2638e343d9c71c6238aaaaaaaa97d6'), H('5c759507e8e333ebb5b7a9a47d7ed8532c52d39fd3a042a88b58423c50ae15d5c2638e343d9c71c6238aaaaaaaa97d6')),
            (0, H('11560bf17baa99bc32126fced787c88f984f87adf7ae0c7f9a208c6b4f20a4181472aaa9cb8d555526a9ffffffffc71a')),
            (H('11560bf17baa99bc32126fced787c88f984f87adf7ae0c7f9a208c6b4f20a4181472aaa9cb8d555526a9ffffffffc71e'), H('8ab05f8bdd54cde190937e76bc3e447cc27c3d6fbd7063fcd104635a790520c0a395554e5c6aaaa9354ffffffffe38d')),
            (H('171d6541fa38ccfaed6dea691f5fb614cb14b4e7f4e810aa22d6108f142b85757098e38d0f671c7188e2aaaaaaaa5ed1'), 0)]
ISO_XDEN = [f2(0, -0x48), f2(0xc, -0xc), (1, 0)]
ISO_YNUM = [(H('1530477c7ab4113b59a4c18b076d11930f7da5d4a07f649bf54439d87d27e500fc8c25ebf8c92f6812cfc71c71c6d706'), H('1530477c7ab4113b59a4c18b076d11930f7da5d4a07f649bf54439d87d27e500fc8c25ebf8c92f6812cfc71c71c6d706')),
            (0, H('5c759507e8e333ebb5b7a9a47d7ed8532c52d39fd3a042a88b58423c50ae15d5c2638e343d9c71c6238aaaaaaaa97be')),
            (H('11560bf17baa99bc32126fced787c88f984f87adf7ae0c7f9a208c6b4f20a4181472aaa9cb8d555526a9ffffffffc71c'), H('8ab05f8bdd54cde190937e76bc3e447cc27c3d6fbd7063fcd104635a790520c0a395554e5c6aaaa9354ffffffffe38f')),
            (H('124c9ad43b6cf79bfbf7043de3811ad0761b0f37a1e26286b0e977c69aa274524e79097a56dc4bd9e1b371c71c718b10'), 0)]
ISO_YDEN = [f2(-0x1b0, -0x1b0), f2(0, -0xd8), f2(0x12, -0x12), (1, 0)]
def poly(cs, x):
    acc = (0, 0)
    for c in reversed(cs): acc = add2(mul2(acc, x), c)
    return acc
def iso_map(Pt):
    x, y = Pt
    return (mul2(poly(ISO_XNUM, x), inv2(poly(ISO_XDEN, x))), mul2(y, mul2(poly(ISO_YNUM, x), inv2(poly(ISO_YDEN, x)))))
def on_E2(Pt):
    x, y = Pt
    return sub2(mul2(y, y), add2(mul2(x, mul2(x, x)), B2)) == (0, 0)
def on_Eiso(Pt):
    x, y = Pt
    return sub2(mul2(y, y), add2(add2(mul2(x, mul2(x, x)), mul2(SSWU_A, x)), SSWU_B)) == (0, 0)
def sgn0(a):
    return (a[0] & 1) | ((a[0] == 0) & (a[1] & 1))
def sswu(u):
    A, B, Z = SSWU_A, SSWU_B, SSWU_Z
    u2 = mul2(u, u)
    tv = add2(mul2(mul2(Z, Z), mul2(u2, u2)), mul2(Z, u2))
    if tv == (0, 0):
        x1 = mul2(B, inv2(mul2(Z, A)))
    else:
        x1 = mul2(mul2(neg2(B), inv2(A)), add2((1, 0), inv2(tv)))
    gx1 = add2(add2(mul2(x1, mul2(x1, x1)), mul2(A, x1)), B)
    x2 = mul2(mul2(Z, u2), x1)
    gx2 = add2(add2(mul2(x2, mul2(x2, x2)), mul2(A, x2)), B)
    if is_sq2(gx1): x, y = x1, sqrt2(gx1)
    else: x, y = x2, sqrt2(gx2)
    if sgn0(u) != sgn0(y): y = neg2(y)
    return (x, y)

import hashlib
def expand_xmd(msg, dst, n):
    ell = (n + 31) // 32
    dst_prime = dst + bytes([len(dst)])
    b0 = hashlib.sha256(bytes(64) + msg + n.to_bytes(2, 'big') + b'\0' + dst_prime).digest()
    b = [hashlib.sha256(b0 + b'\1' + dst_prime).digest()]
    for i in range(2, ell + 1):
        b.append(hashlib.sha256(bytes(x ^ y for x, y in zip(b0, b[-1])) + bytes([i]) + dst_prime).digest())
    return b''.join(b)[:n]
H_EFF = 0xbc69f08f2ee75b3584c6a0ea91b352888e2a8e9145ad7689986ff031508ffe1329c2f178731db956d82bf015d1212b02ec0ec69d7477c1ae954cbc06689f6a359894c0adebbf6b4e8020005aaa95551
def clear_cofactor(Pt):
    t1 = ec_mul(Pt, X, FP2)
    t2 = psi(Pt)
    t3 = psi(psi(ec_add(Pt, Pt, FP2)))
    t3 = ec_add(t3, (t2[0], neg2(t2[1])), FP2)
    t2 = ec_mul(ec_add(t1, t2, FP2), X, FP2)
    t3 = ec_add(t3, t2, FP2)
    t3 = ec_add(t3, (t1[0], neg2(t1[1])), FP2)
    return ec_add(t3, (Pt[0], neg2(Pt[1])), FP2)
def hash_to_g2(msg, dst):
    e = expand_xmd(msg, dst, 256)
    us = [(int.from_bytes(e[128 * j:128 * j + 64], 'big') % P, int.from_bytes(e[128 * j + 64:128 * j + 128], 'big') % P) for j in range(2)]
    q = [sswu(u) for u in us]
    for t in q: assert on_Eiso(t)
    q = [iso_map(t) for t in q]
    for t in q: assert on_E2(t)
    return clear_cofactor(ec_add(q[0], q[1], FP2))
def compress_g2(Pt):
    x, y = Pt
    big = (y[1] > (P - 1) // 2) if y[1] != 0 else (y[0] > (P - 1) // 2)
    b = bytearray(x[1].to_bytes(48, 'big') + x[0].to_bytes(48, 'big'))
    b[0] |= 0x80 | (0x20 if big else 0)
    return bytes(b)
if '--check-vector' in sys.argv:
    hv = hash_to_g2(b'', b'QUUX-V01-CS02-with-BLS12381G2_XMD:SHA-256_SSWU_RO_')
    assert compress_g2(hv).hex() == 'a5cb8437535e20ecffaef7752baddf98034139c38452458baeefab379ba13dff5bf5dd71b72418717047f5b0f37da03d0141ebfbdca40eb85b87142e130ab689c673cf60f1a3e98d69335266f30d9b8d4ac44c1038e9dcdd5393faf5c41fb78a', compress_g2(hv).hex()
    assert ec_mul(hv, R, FP2) is None
    print('hash_to_g2 vector ok', file=sys.stderr)

# ---- output -------------------------------------------------------------
RM = 1 << 384
def limbs(v, n=6):
    return [(v >> (64 * k)) & (2 ** 64 - 1) for k in range(n)]
def fmt_limbs(v, n=6):
    return '{' + ', '.join('0x%016x' % l for l in limbs(v, n)) + '}'
def mont(v): return v * RM % P
def fp(v): return 'Fp{' + fmt_limbs(mont(v)) + '}'
def fp2(a): return 'Fp2{' + fp(a[0]) + ', ' + fp(a[1]) + '}'
out = []
w = out.append
w('// Generated by tools/gen_constants.py; do not edit by hand. Field elements')
w('// are in Montgomery form (value * 2^384 mod p), limbs least significant first.')
w('#ifndef KORVANE_BLS_CONSTANTS_H')
w('#define KORVANE_BLS_CONSTANTS_H')
w('')
w('#include <bls/fp.h>')
w('#include <bls/fp_tower.h>')
w('')
w('namespace bls {')
w('')
w('/** |x| for the curve parameter x = -0xd201000000010000. */')
w('inline constexpr uint64_t CURVE_X_ABS = 0xd201000000010000ULL;')
w('/** The group order r, limbs least significant first. */')
w('inline constexpr uint64_t GROUP_ORDER[4] = ' + fmt_limbs(R, 4) + ';')
w('/** Plain exponents for Fp: p - 2 (inverse), (p - 3) / 4, (p + 1) / 4, (p - 1) / 2. */')
w('inline constexpr uint64_t EXP_P_MINUS_2[6] = ' + fmt_limbs(P - 2) + ';')
w('inline constexpr uint64_t EXP_P_MINUS_3_DIV_4[6] = ' + fmt_limbs((P - 3) // 4) + ';')
w('inline constexpr uint64_t EXP_P_PLUS_1_DIV_4[6] = ' + fmt_limbs((P + 1) // 4) + ';')
w('inline constexpr uint64_t EXP_P_MINUS_1_DIV_2[6] = ' + fmt_limbs((P - 1) // 2) + ';')
w('/** 2^256 in Montgomery form times 2^384 again: mont_mul(h, K) = h * 2^256 * R. */')
w('inline constexpr Fp FP_2POW256_R = Fp{' + fmt_limbs((1 << 256) * RM * RM % P) + '};')
w('')
w('inline constexpr Fp G1_GEN_X = ' + fp(G1x) + ';')
w('inline constexpr Fp G1_GEN_Y = ' + fp(G1y) + ';')
w('inline constexpr Fp G1_GEN_NEG_Y = ' + fp(P - G1y) + ';')
w('inline constexpr Fp2 G2_GEN_X = ' + fp2(G2x) + ';')
w('inline constexpr Fp2 G2_GEN_Y = ' + fp2(G2y) + ';')
w('/** Cube root of unity with (beta x, y) = [-x^2](x, y) on G1. */')
w('inline constexpr Fp G1_BETA = ' + fp(BETA) + ';')
w('/** psi(x, y) = (conj(x) PSI_X, conj(y) PSI_Y) acts as [x] on G2. */')
w('inline constexpr Fp2 PSI_X = ' + fp2(PSI_X) + ';')
w('inline constexpr Fp2 PSI_Y = ' + fp2(PSI_Y) + ';')
w('/** Frobenius on Fp12 = sum a_i w^i: a_i^(p^k) * FROBk[i], w^6 = 1 + i. */')
w('inline constexpr Fp2 FROB1[6] = {' + ', '.join(fp2(c) for c in FROB1) + '};')
w('inline constexpr Fp2 FROB2[6] = {' + ', '.join(fp2(c) for c in FROB2) + '};')
w('inline constexpr Fp2 FROB3[6] = {' + ', '.join(fp2(c) for c in FROB3) + '};')
w('')
w("/** Simplified SWU on E': y^2 = x^3 + A'x + B', A' = 240i, B' = 1012(1+i), Z = -(2+i). */")
w('inline constexpr Fp2 SSWU_A = ' + fp2(SSWU_A) + ';')
w('inline constexpr Fp2 SSWU_B = ' + fp2(SSWU_B) + ';')
w('inline constexpr Fp2 SSWU_Z = ' + fp2(SSWU_Z) + ';')
w('inline constexpr Fp2 SSWU_MINUS_B_OVER_A = ' + fp2(mul2(neg2(SSWU_B), inv2(SSWU_A))) + ';')
w('inline constexpr Fp2 SSWU_B_OVER_ZA = ' + fp2(mul2(SSWU_B, inv2(mul2(SSWU_Z, SSWU_A)))) + ';')
SQRT_M5 = pow(P - 5, (P + 1) // 4, P)
assert SQRT_M5 * SQRT_M5 % P == P - 5 and (SSWU_Z[0] ** 2 + SSWU_Z[1] ** 2) % P == 5
w('/** A square root of -5 = -N(Z) in Fp: with s^2 = -n for a non-square n,')
w(' *  (c s)^2 = 5 n is the norm of Z times n. */')
w('inline constexpr Fp SQRT_MINUS_5 = ' + fp(SQRT_M5) + ';')
w("/** The 3-isogeny E' -> E: coefficients of x^0, x^1, ... of each polynomial. */")
w('inline constexpr Fp2 ISO_XNUM[4] = {' + ', '.join(fp2(c) for c in ISO_XNUM) + '};')
w('inline constexpr Fp2 ISO_XDEN[3] = {' + ', '.join(fp2(c) for c in ISO_XDEN) + '};')
w('inline constexpr Fp2 ISO_YNUM[4] = {' + ', '.join(fp2(c) for c in ISO_YNUM) + '};')
w('inline constexpr Fp2 ISO_YDEN[4] = {' + ', '.join(fp2(c) for c in ISO_YDEN) + '};')
w('')
w('} // namespace bls')
w('')
w('#endif // KORVANE_BLS_CONSTANTS_H')
if '--header' in sys.argv:
    print('\n'.join(out))
    # field-level constants for fp.h
    print('// P =', fmt_limbs(P), file=sys.stderr)
    print('// INV =', hex((-pow(P, -1, 2 ** 64)) % 2 ** 64), file=sys.stderr)
    print('// ONE =', fmt_limbs(RM % P), file=sys.stderr)
    print('// R2 =', fmt_limbs(RM * RM % P), file=sys.stderr)
