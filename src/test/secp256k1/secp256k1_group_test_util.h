// Point helpers for the tests of the curve library and its modules: a
// comparison (two Jacobian points are equal when both are infinity or their
// affine coordinates agree, whatever their z), a plain double-and-add
// reference multiplication and scalars from hex. Include after the
// library's internal group.h and scalar.h (inside extern "C").
#ifndef KORVANE_TEST_SECP256K1_GROUP_TEST_UTIL_H
#define KORVANE_TEST_SECP256K1_GROUP_TEST_UTIL_H

#include <string>
#include <vector>

#include "secp256k1_test_util.h"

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

// Reference k*p by plain variable-time double-and-add, bit by bit.
inline secp256k1_gej DoubleAndAdd(const secp256k1_ge& p, const secp256k1_scalar& k)
{
    secp256k1_gej r;
    secp256k1_gej_set_infinity(&r);
    for (int i = 255; i >= 0; i--) {
        secp256k1_gej_double_var(&r, &r, nullptr);
        if (secp256k1_scalar_get_bits_var(&k, (unsigned)i, 1)) secp256k1_gej_add_ge_var(&r, &r, &p, nullptr);
    }
    return r;
}

// A scalar from up to 64 hex digits (big-endian, reduced mod n).
inline secp256k1_scalar ScalarFromHex(const std::string& hex)
{
    std::vector<unsigned char> b = FromHex(std::string(64 - hex.size(), '0') + hex);
    secp256k1_scalar s;
    secp256k1_scalar_set_b32(&s, b.data(), nullptr);
    return s;
}

} // namespace secp_test

#endif
