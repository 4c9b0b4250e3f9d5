/*
 * Checks the salted hash-table hashers: one object gives stable results, separately built objects
 * differ because each has its own keys, and copies keep the keys. The inequality checks could fail
 * only through a hash collision.
 */
#include <util/hasher.h>

#include <gtest/gtest.h>

#include <unordered_set>
#include <vector>

namespace {
struct FakeOutPoint {
    uint256 hash;
    uint32_t n;
};
// Makes ids that differ in both the first and the last byte: Id(7) starts with 0x07 and ends with
// 0xf8.
uint256 Id(uint8_t b)
{
    uint256 v;
    v.data()[0] = b;
    v.data()[31] = static_cast<uint8_t>(~b);
    return v;
}
} // namespace

TEST(SaltedHasherTest, EachHasherHasItsOwnKeysAndIsStable)
{
    const uint256 id = Id(7);
    const std::vector<unsigned char> bytes{1, 2, 3};
    const std::vector<unsigned char> empty;

    TxidBucketHasher t1, t2;
    EXPECT_EQ(t1(id), t1(id));
    EXPECT_NE(t1(id), t2(id));
    const TxidBucketHasher t1_copy = t1;
    EXPECT_EQ(t1_copy(id), t1(id)); // copies hash alike

    OutPointBucketHasher o1, o2;
    EXPECT_EQ(o1(FakeOutPoint{id, 0}), o1(FakeOutPoint{id, 0}));
    EXPECT_NE(o1(FakeOutPoint{id, 0}), o1(FakeOutPoint{id, 1})); // the index is hashed
    EXPECT_NE(o1(FakeOutPoint{id, 0}), o2(FakeOutPoint{id, 0}));

    ByteSpanBucketHasher s1, s2;
    EXPECT_EQ(s1(bytes), s1(bytes));
    EXPECT_EQ(s1(empty), s1(empty));
    EXPECT_NE(s1(bytes), s2(bytes));
    // Even empty input hashes differently under different keys.
    EXPECT_NE(s1(empty), s2(empty));

    Blob160 key_id;
    key_id.data()[0] = 1;
    Id160BucketHasher k1, k2;
    EXPECT_EQ(k1(key_id), k1(key_id));
    EXPECT_NE(k1(key_id), k2(key_id));
    EXPECT_NE(k1(key_id), k1(Blob160()));
    for (size_t i = 0; i < Blob160::size(); ++i) {
        // Every byte is hashed.
        Blob160 changed = key_id;
        // Flips a single bit per round, so a byte left out of the hash would give an equal result
        // and name its index.
        changed.data()[i] ^= 0x80;
        EXPECT_NE(k1(key_id), k1(changed)) << i;
    }

    ByteVectorHash v1, v2;
    EXPECT_EQ(v1(bytes), v1(bytes));
    EXPECT_NE(v1(bytes), v2(bytes));
    EXPECT_NE(v1(empty), v1(bytes));
}

TEST(SaltedHasherTest, WorksAsAHashTableHasher)
{
    std::unordered_set<uint256, TxidBucketHasher> ids;
    for (int i = 0; i < 100; ++i) ids.insert(Id(static_cast<uint8_t>(i)));
    // All ids are distinct, so a smaller count would mean that different ids were treated as
    // equal.
    EXPECT_EQ(ids.size(), 100u);
    EXPECT_TRUE(ids.count(Id(42)));
    EXPECT_FALSE(ids.count(Id(200)));
}
