// The x86-64 assembly field multiply and square against the portable C code,
// limb for limb: the two must agree exactly (not just modulo p) on every input
// of magnitude <= 8, including aliasing r == a. Skipped when the build uses
// the C code only (no assembly chosen, unoptimised or AddressSanitizer builds).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "secp256k1_test_util.h"

extern "C" {
#include "field.h"
}

using namespace secp_test;

namespace {

#ifdef SECP256K1_FIELD_ASM_ACTIVE

struct Limbs {
    uint64_t n[5];
};

constexpr uint64_t M52 = SECP256K1_FE_M52;
constexpr uint64_t M48 = SECP256K1_FE_M48;
constexpr uint64_t P0 = 0xFFFFEFFFFFC2FULL;

// Edge inputs: small values, values around p and 2^256, and limbs at the
// largest values magnitude 8 allows (limbs 0..3 16*(2^52-1), limb 4
// 16*(2^48-1)), alone and together, where the column sums and carries peak.
std::vector<Limbs> EdgeInputs()
{
    const uint64_t X = 16 * M52, X4 = 16 * M48;
    std::vector<Limbs> v = {
        {{0, 0, 0, 0, 0}},
        {{1, 0, 0, 0, 0}},
        {{P0 - 1, M52, M52, M52, M48}},     // p - 1
        {{P0, M52, M52, M52, M48}},         // p
        {{P0 + 1, M52, M52, M52, M48}},     // p + 1
        {{M52, M52, M52, M52, M48}},        // 2^256 - 1
        {{X, X, X, X, X4}},                 // every limb at its magnitude-8 maximum
        {{X, 0, X, 0, X4}},
        {{0, X, 0, X, 0}},
        {{M52, 0, 0, 0, 0}},
        {{0, 0, 0, 0, M48 + 1}},            // 2^256
        {{2 * M52, 2 * M52, 2 * M52, 2 * M52, 2 * M48}}, // magnitude 1 maximum
    };
    for (int i = 0; i < 5; i++) {
        Limbs one_limb{{0, 0, 0, 0, 0}};
        one_limb.n[i] = i < 4 ? X : X4;
        v.push_back(one_limb);
        Limbs all_but_one{{X, X, X, X, X4}};
        all_but_one.n[i] = 0;
        v.push_back(all_but_one);
    }
    return v;
}

// A random value of magnitude m: each limb uniform below its bound, or (one
// time in four) exactly at it, so the maxima keep coming up.
Limbs RandomInput(CTestRand& rng, int m)
{
    Limbs r;
    for (int i = 0; i < 5; i++) {
        const uint64_t bound = 2 * (uint64_t)m * (i < 4 ? M52 : M48);
        const uint64_t x = rng.Next();
        r.n[i] = (x & 3) == 0 ? bound : (x >> 2) % (bound + 1);
    }
    return r;
}

::testing::AssertionResult SameLimbs(const uint64_t* asm_r, const uint64_t* c_r, const Limbs& a, const Limbs* b)
{
    if (std::memcmp(asm_r, c_r, 5 * sizeof(uint64_t)) == 0) return ::testing::AssertionSuccess();
    ::testing::AssertionResult f = ::testing::AssertionFailure();
    f << std::hex;
    for (int i = 0; i < 5; i++) f << "limb " << i << ": asm " << asm_r[i] << " C " << c_r[i] << "\n";
    f << "a = {" << a.n[0] << ", " << a.n[1] << ", " << a.n[2] << ", " << a.n[3] << ", " << a.n[4] << "}";
    if (b) f << " b = {" << b->n[0] << ", " << b->n[1] << ", " << b->n[2] << ", " << b->n[3] << ", " << b->n[4] << "}";
    return f;
}

// Multiplies and squares with both implementations, separately and in place.
void CheckMul(const Limbs& a, const Limbs& b)
{
    uint64_t c_r[5], asm_r[5];
    secp256k1_fe_mul_inner_c(c_r, a.n, b.n);
    secp256k1_fe_mul_inner_asm(asm_r, a.n, b.n);
    ASSERT_TRUE(SameLimbs(asm_r, c_r, a, &b));
    Limbs in_place = a;
    secp256k1_fe_mul_inner_asm(in_place.n, in_place.n, b.n);
    ASSERT_TRUE(SameLimbs(in_place.n, c_r, a, &b)) << " (r == a)";
}

void CheckSqr(const Limbs& a)
{
    uint64_t c_r[5], asm_r[5];
    secp256k1_fe_sqr_inner_c(c_r, a.n);
    secp256k1_fe_sqr_inner_asm(asm_r, a.n);
    ASSERT_TRUE(SameLimbs(asm_r, c_r, a, nullptr));
    Limbs in_place = a;
    secp256k1_fe_sqr_inner_asm(in_place.n, in_place.n);
    ASSERT_TRUE(SameLimbs(in_place.n, c_r, a, nullptr)) << " (r == a)";
}

TEST(Secp256k1FieldAsm, EdgeInputsMatchC)
{
    const std::vector<Limbs> edges = EdgeInputs();
    for (const Limbs& a : edges) {
        ASSERT_NO_FATAL_FAILURE(CheckSqr(a));
        for (const Limbs& b : edges) ASSERT_NO_FATAL_FAILURE(CheckMul(a, b));
    }
}

TEST(Secp256k1FieldAsm, RandomInputsMatchC)
{
    CTestRand rng(52);
    for (int i = 0; i < 200000; i++) {
        const Limbs a = RandomInput(rng, 1 + (int)(rng.Next() % 8));
        const Limbs b = RandomInput(rng, 1 + (int)(rng.Next() % 8));
        ASSERT_NO_FATAL_FAILURE(CheckMul(a, b));
        ASSERT_NO_FATAL_FAILURE(CheckSqr(a));
    }
}

// The outputs feed straight back in as inputs of magnitude 1, as in the
// group formulas; the chains must stay identical step for step.
TEST(Secp256k1FieldAsm, ChainedProductsMatchC)
{
    CTestRand rng(7);
    Limbs x_c = RandomInput(rng, 1), x_asm = x_c;
    const Limbs b = RandomInput(rng, 8);
    for (int i = 0; i < 10000; i++) {
        const Limbs before = x_c;
        if (i % 2) {
            secp256k1_fe_mul_inner_c(x_c.n, x_c.n, b.n);
            secp256k1_fe_mul_inner_asm(x_asm.n, x_asm.n, b.n);
        } else {
            secp256k1_fe_sqr_inner_c(x_c.n, x_c.n);
            secp256k1_fe_sqr_inner_asm(x_asm.n, x_asm.n);
        }
        ASSERT_TRUE(SameLimbs(x_asm.n, x_c.n, before, &b)) << " at step " << i;
    }
}

#else

TEST(Secp256k1FieldAsm, EdgeInputsMatchC)
{
    GTEST_SKIP() << "built with the portable C field arithmetic only";
}

#endif

} // namespace
