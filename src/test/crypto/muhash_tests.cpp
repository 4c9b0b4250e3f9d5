// MuHash3072: digests computed independently with arbitrary-precision
// arithmetic, order independence, removal, the stored state and the
// reduction edge cases of Num3072.
#include <crypto/muhash.h>
#include <crypto/sha256.h>
#include <test/crypto/hex.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

using testhex::Str;

namespace {

// Tests the multiset hash at two levels: digests of MuHash3072 objects built from Item elements,
// and the Num3072 arithmetic those digests rest on. An object holds a fraction, so inserting and
// removing can come in any order and equal fractions must give equal digests. The number tests
// build values around the modulus with AllOnesMinus and Small, and check the fast inverse against
// the slower exponentiation. They compare raw limbs, which is meaningful only when both sides are
// fully reduced. Item uses just the low byte of its number, so elements differ only for numbers
// that differ modulo 256.
std::array<unsigned char, 32> Item(int i)
{
    std::array<unsigned char, 32> v{};
    v[0] = static_cast<unsigned char>(i);
    return v;
}

// The object is taken by value, so finalizing works on a copy and the caller's object can go on
// being changed and compared.
std::string Digest(MuHash3072 m)
{
    unsigned char out[32];
    m.Finalize(out);
    return Str(out, 32);
}

// Reference digests from an independent computation (SHA-256, ChaCha20 and
// modular arithmetic on big integers) over the items 00..00, 01 00..00, 02 00..00.
TEST(MuHash, MatchesIndependentComputation)
{
    EXPECT_EQ(Digest(MuHash3072()), "c85525462fdcf30a2c18d6f4b92923000974355c2477f59594d2c205a1d25add");
    MuHash3072 three;
    three.Insert(Item(0)).Insert(Item(1)).Insert(Item(2));
    EXPECT_EQ(Digest(three), "6b5eeda63604270b7bfd81ea3d7c0ce1fae1e83e61e9ef5b7fa5d6721545d470");
    MuHash3072 mixed;
    // Item(2) is removed without ever being inserted. That is a valid state, a fraction with
    // Item(2) in the denominator, and not an error.
    mixed.Insert(Item(0)).Remove(Item(2)).Insert(Item(1));
    EXPECT_EQ(Digest(mixed), "63587d602a00105f62d2683610fffc82340de446664a02da2ad3cb00b112d310");

    // The empty multiset is SHA-256 of the 384-byte form of 1.
    unsigned char one[384] = {1};
    unsigned char want[32];
    CSHA256().Write(one, sizeof(one)).Finalize(want);
    EXPECT_EQ(Digest(MuHash3072()), Str(want, 32));
}

TEST(MuHash, AnyOrderOfInsertAndRemoveGivesOneDigest)
{
    // A positive number inserts that item and a negative one removes it, so item 0 cannot be used
    // here. Removing 2 cancels its insertion, and 6 is removed without being present, which leaves
    // 1, 3, 4 and 5 over 6.
    std::vector<int> ops = {1, 2, 3, 4, 5, -2, -6};
    // next_permutation walks upwards in lexicographic order and returns false after the last one,
    // so the walk has to begin at the sorted order.
    std::sort(ops.begin(), ops.end());
    const std::string first = [&] {
        MuHash3072 m;
        for (int op : ops) op > 0 ? m.Insert(Item(op)) : m.Remove(Item(-op));
        return Digest(m);
    }();
    // Counts the orders tried and ends the loop after 20 of the 7! = 5040, as each one costs a
    // full Finalize.
    int permutations = 0;
    do {
        MuHash3072 m;
        for (int op : ops) op > 0 ? m.Insert(Item(op)) : m.Remove(Item(-op));
        ASSERT_EQ(Digest(m), first);
    } while (std::next_permutation(ops.begin(), ops.end()) && ++permutations < 20);

    MuHash3072 expected;
    expected.Insert(Item(1)).Insert(Item(3)).Insert(Item(4)).Insert(Item(5)).Remove(Item(6));
    EXPECT_EQ(Digest(expected), first);
}

TEST(MuHash, InsertRemoveCancelAndCombine)
{
    const std::string empty = Digest(MuHash3072());
    EXPECT_EQ(Digest(MuHash3072().Insert(Item(7)).Remove(Item(7))), empty);
    EXPECT_EQ(Digest(MuHash3072().Remove(Item(7)).Insert(Item(7))), empty);
    EXPECT_EQ(Digest(MuHash3072(Item(7))), Digest(MuHash3072().Insert(Item(7))));
    // Multiplicity counts: the same item twice is a different multiset from the item once.
    EXPECT_NE(Digest(MuHash3072().Insert(Item(7)).Insert(Item(7))), Digest(MuHash3072().Insert(Item(7))));

    MuHash3072 a, b, all;
    a.Insert(Item(1)).Insert(Item(2));
    b.Insert(Item(3)).Remove(Item(4));
    all.Insert(Item(1)).Insert(Item(2)).Insert(Item(3)).Remove(Item(4));
    // The product is built in a copy because a is needed unchanged for the last comparison.
    MuHash3072 ab = a;
    ab *= b;
    EXPECT_EQ(Digest(ab), Digest(all));
    // Dividing by b must bring back the value of a, even though b's factors have passed through
    // both halves of the fraction.
    ab /= b;
    EXPECT_EQ(Digest(ab), Digest(a));
}

TEST(MuHash, FinalizeKeepsTheObjectUsable)
{
    MuHash3072 m;
    m.Insert(Item(1)).Remove(Item(9));
    unsigned char d1[32], d2[32], d3[32];
    m.Finalize(d1);
    m.Finalize(d2);
    EXPECT_EQ(Str(d1, 32), Str(d2, 32));
    // Inserting after two Finalize calls must build on the same multiset, so d3 is compared with
    // an object that was never finalized in between.
    m.Insert(Item(2));
    m.Finalize(d3);
    EXPECT_EQ(Str(d3, 32), Digest(MuHash3072().Insert(Item(1)).Insert(Item(2)).Remove(Item(9))));
}

// A minimal in-memory stream for Serialize and Unserialize. Writes append to data and reads
// advance pos, so what was written first is read back first.
struct ByteStream {
    std::vector<std::byte> data;
    size_t pos = 0;
    void write(std::span<const std::byte> s) { data.insert(data.end(), s.begin(), s.end()); }
    void read(std::span<std::byte> s)
    {
        // On a short stream this fails the test and returns before memcpy could read past the end
        // of data; s is then left unfilled.
        ASSERT_LE(pos + s.size(), data.size());
        std::memcpy(s.data(), data.data() + pos, s.size());
        pos += s.size();
    }
};

// The 768-byte stored state (numerator limbs then denominator limbs, not
// reduced) reads back to an object with the same digest.
TEST(MuHash, SerializedStateRoundTrips)
{
    MuHash3072 m;
    m.Insert(Item(1)).Insert(Item(2)).Remove(Item(3));
    ByteStream s;
    m.Serialize(s);
    ASSERT_EQ(s.data.size(), 768u);
    MuHash3072 back;
    back.Unserialize(s);
    EXPECT_EQ(Digest(back), Digest(m));
    // Layout: the empty multiset stores 1 and 1.
    ByteStream e;
    MuHash3072().Serialize(e);
    std::vector<std::byte> want(768, std::byte{0});
    want[0] = std::byte{1};
    // The denominator begins after the 384 bytes of the numerator, and its lowest byte comes
    // first.
    want[384] = std::byte{1};
    EXPECT_EQ(e.data, want);
}

// Builds 2^3072 - 1 - sub. Limb 0 starts with all bits set, so the subtraction cannot borrow from
// the next limb. Since p is 2^3072 - 1103717, a sub of 1103716 gives p itself, a larger one goes
// below p, and 1103714 gives p + 2.
Num3072 AllOnesMinus(uint64_t sub)
{
    Num3072 n;
    for (auto& l : n.limbs) l = ~uint64_t{0};
    n.limbs[0] -= sub;
    return n;
}

TEST(MuHash, Num3072ReductionEdges)
{
    // p = 2^3072 - 1103717.
    const Num3072 p_minus_1 = AllOnesMinus(1103717);
    const Num3072 p = AllOnesMinus(1103716);
    const Num3072 p_plus_1 = AllOnesMinus(1103715);
    const Num3072 top = AllOnesMinus(0);
    // Overflow here means a value of p or more, so p - 1 is the largest number that counts as
    // reduced.
    EXPECT_FALSE(p_minus_1.IsOverflow());
    EXPECT_TRUE(p.IsOverflow());
    EXPECT_TRUE(p_plus_1.IsOverflow());
    EXPECT_TRUE(top.IsOverflow());

    Num3072 r = p;
    r.FullReduce();
    Num3072 zero;
    // A default Num3072 is 1, not 0, so the lowest limb has to be cleared.
    zero.limbs[0] = 0;
    EXPECT_EQ(0, std::memcmp(r.limbs, zero.limbs, sizeof(r.limbs)));
    r = p_plus_1;
    r.FullReduce();
    // p + 1 reduces to 1, which is the default value.
    EXPECT_EQ(0, std::memcmp(r.limbs, Num3072().limbs, sizeof(r.limbs)));

    // (2^3072 - 1)^2 = 1103716^2 mod p, by multiply and by square.
    Num3072 m = top;
    m.Multiply(top);
    Num3072 want;
    // 2^3072 - 1 is p + 1103716, so its square leaves 1103716 * 1103716 = 1218189008656. That fits
    // in one limb, and the other limbs are already zero.
    want.limbs[0] = 1218189008656ULL;
    EXPECT_EQ(0, std::memcmp(m.limbs, want.limbs, sizeof(m.limbs)));
    Num3072 sq = top;
    sq.Square();
    EXPECT_EQ(0, std::memcmp(sq.limbs, want.limbs, sizeof(sq.limbs)));

    // Divide by the overflowed p + 2 equals divide by 2.
    Num3072 x = MuHash3072::ToNum3072(Item(5));
    Num3072 two;
    two.limbs[0] = 2;
    Num3072 a = x, b = x;
    a.Divide(AllOnesMinus(1103714));
    b.Divide(two);
    EXPECT_EQ(0, std::memcmp(a.limbs, b.limbs, sizeof(a.limbs)));
    // And multiplying back by 2 returns x (reduced).
    b.Multiply(two);
    Num3072 xr = x;
    // The number derived from an item may lie at or above p, while the product is reduced, so x is
    // reduced before the limbs are compared.
    if (xr.IsOverflow()) xr.FullReduce();
    EXPECT_EQ(0, std::memcmp(b.limbs, xr.limbs, sizeof(b.limbs)));
}

TEST(MuHash, SquareEqualsMultiplyBySelf)
{
    for (int i = 0; i < 8; ++i) {
        Num3072 a = MuHash3072::ToNum3072(Item(i));
        Num3072 s = a, m = a;
        s.Square();
        m.Multiply(a);
        EXPECT_EQ(0, std::memcmp(s.limbs, m.limbs, sizeof(s.limbs))) << i;
    }
}

bool SameLimbs(const Num3072& a, const Num3072& b) { return std::memcmp(a.limbs, b.limbs, sizeof(a.limbs)) == 0; }

// Only limb 0 is written, because the default value 1 already has zeros in the others.
Num3072 Small(uint64_t v)
{
    Num3072 n;
    n.limbs[0] = v;
    return n;
}

/** The fast inverse against the exponentiation, and x * x^-1 = 1. */
void ExpectInverse(const Num3072& x, const std::string& what)
{
    // x must not be a multiple of p: its inverse comes out as 0, and the product check below would
    // then fail.
    const Num3072 inv = x.GetInverse();
    EXPECT_TRUE(SameLimbs(inv, x.GetInverseByExponent())) << what;
    // The inverse must come back below p, since callers compare it limb by limb.
    EXPECT_FALSE(inv.IsOverflow()) << what;
    Num3072 one = x;
    one.Multiply(inv);
    EXPECT_TRUE(SameLimbs(one, Num3072())) << what;
}

TEST(MuHash, InverseMatchesExponentiationOnEdgeValues)
{
    struct Case {
        const char* name;
        Num3072 x;
    };
    std::vector<Case> cases = {
        {"1", Small(1)},
        {"2", Small(2)},
        {"3", Small(3)},
        {"2^64-1", Small(~uint64_t{0})},
        {"1103716", Small(1103716)},
        {"p-1", AllOnesMinus(1103717)},
        {"p-2", AllOnesMinus(1103718)},
        {"p+1", AllOnesMinus(1103715)},
        {"p+2", AllOnesMinus(1103714)},
        {"2^3072-1", AllOnesMinus(0)},
    };
    for (int bit : {1, 61, 62, 63, 64, 124, 1500, 3007, 3038, 3071}) {
        Num3072 n;
        // Without clearing the default 1, the value would be 2^k + 1 instead of a pure power of
        // two.
        n.limbs[0] = 0;
        // Bit 63 is the top of limb 0 and bit 64 the bottom of limb 1; bit 3071 lands in limb 47
        // at position 63, the highest bit there is.
        n.limbs[bit / 64] = uint64_t{1} << (bit % 64);
        cases.push_back({"2^k", n});
    }
    {
        // Only the top limb set, and alternating bit patterns.
        Num3072 hi;
        hi.limbs[0] = 0;
        hi.limbs[Num3072::LIMBS - 1] = 0x8000000000000001ULL;
        cases.push_back({"top limb", hi});
        Num3072 alt;
        for (auto& l : alt.limbs) l = 0x5555555555555555ULL;
        cases.push_back({"0x55..", alt});
        for (auto& l : alt.limbs) l = 0xaaaaaaaaaaaaaaaaULL;
        cases.push_back({"0xaa..", alt});
    }
    for (const auto& c : cases) ExpectInverse(c.x, c.name);

    // The inverse of p - 1 = -1 is itself; p + 1 and p + 2 invert as 1 and 2.
    EXPECT_TRUE(SameLimbs(AllOnesMinus(1103717).GetInverse(), AllOnesMinus(1103717)));
    EXPECT_TRUE(SameLimbs(AllOnesMinus(1103715).GetInverse(), Num3072()));
    EXPECT_TRUE(SameLimbs(AllOnesMinus(1103714).GetInverse(), Small(2).GetInverse()));

    // Multiples of p have no inverse: both forms give 0.
    for (const Num3072& z : {Small(0), AllOnesMinus(1103716)}) {
        EXPECT_TRUE(SameLimbs(z.GetInverse(), Small(0)));
        EXPECT_TRUE(SameLimbs(z.GetInverseByExponent(), Small(0)));
    }
}

TEST(MuHash, InverseMatchesExponentiationOnHashedValues)
{
    // Item numbers from ChaCha20 keystreams: uniform over [0, 2^3072), and
    // their products and quotients, as Finalize sees them.
    for (int i = 0; i < 48; ++i) {
        Num3072 x = MuHash3072::ToNum3072(Item(i));
        ExpectInverse(x, "item " + std::to_string(i));
        // A value with many low zero limbs exercises long runs of halvings.
        Num3072 sparse = x;
        // 3072 bits make 48 limbs and i stays below 48, so at most 47 low limbs are cleared and
        // the top one is kept.
        for (int j = 0; j < i % Num3072::LIMBS; ++j) sparse.limbs[j] = 0;
        ExpectInverse(sparse, "sparse " + std::to_string(i));
        // A short value exercises the steps after g is exhausted early.
        Num3072 shortv = x;
        // Keeps the lowest 1 + i % 8 limbs, so the values are at most 64 to 512 bits long.
        for (int j = 1 + i % 8; j < Num3072::LIMBS; ++j) shortv.limbs[j] = 0;
        ExpectInverse(shortv, "short " + std::to_string(i));
    }
}

TEST(MuHash, DivideMatchesExponentiationInverse)
{
    // Numerators use items 100 to 107 and denominators 200 to 207, so no quotient is trivially 1.
    for (int i = 0; i < 8; ++i) {
        const Num3072 num = MuHash3072::ToNum3072(Item(100 + i));
        const Num3072 den = MuHash3072::ToNum3072(Item(200 + i));
        Num3072 fast = num;
        fast.Divide(den);
        Num3072 slow = num;
        slow.Multiply(den.GetInverseByExponent());
        EXPECT_TRUE(SameLimbs(fast, slow)) << i;
    }
}

} // namespace
