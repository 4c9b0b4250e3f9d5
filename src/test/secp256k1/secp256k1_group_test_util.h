// Point comparison for the tests of the curve library and its modules:
// two Jacobian points are equal when both are infinity or their affine
// coordinates agree, whatever their z. Include after the library's
// internal group.h (inside extern "C").
#ifndef KORVANE_TEST_SECP256K1_GROUP_TEST_UTIL_H
#define KORVANE_TEST_SECP256K1_GROUP_TEST_UTIL_H

namespace secp_test {

inline bool GejEqual(const secp256k1_gej& a, const secp256k1_gej& b)
{
    if (a.infinity || b.infinity) return a.infinity == b.infinity;
    secp256k1_gej ca = a, cb = b;
    secp256k1_ge ga, gb;
    secp256k1_ge_set_gej_var(&ga, &ca);
    secp256k1_ge_set_gej_var(&gb, &cb);
    secp256k1_fe_normalize(&ga.x);
    secp256k1_fe_normalize(&ga.y);
    secp256k1_fe_normalize(&gb.x);
    secp256k1_fe_normalize(&gb.y);
    return secp256k1_fe_cmp_var(&ga.x, &gb.x) == 0 && secp256k1_fe_cmp_var(&ga.y, &gb.y) == 0;
}

} // namespace secp_test

#endif
