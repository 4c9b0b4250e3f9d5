// The small-buffer vector: forms, capacities and copies.
#include <prevector.h>
#include <serialize.h>
#include <streams.h>
#include <test/primitives/mode_guard.h>

#include <gtest/gtest.h>

using Vec = prevector<28, unsigned char>;

TEST(PrevectorTest, GrowthSwitchesToTheHeapWithHalfAgain)
{
    Vec v(28);
    EXPECT_EQ(v.size_code(), 28u);
    EXPECT_FALSE(v.is_heap());
    v.push_back(7);
    EXPECT_TRUE(v.is_heap());
    // Growth by push_back takes the needed size plus half: 29 + 14 = 43.
    EXPECT_EQ(v.capacity(), 43u);
    // Inline, the code is the size itself; on the heap it is size + 29, so 29 elements give 58.
    EXPECT_EQ(v.size_code(), 58u);
    EXPECT_EQ(v[28], 7);

    Vec r(28, 0xff);
    r.resize(40);
    // resize allocates exactly what is asked for, without the extra half, and zeroes the new
    // elements.
    EXPECT_EQ(r.capacity(), 40u);
    for (int i = 28; i < 40; ++i) EXPECT_EQ(r[i], 0);
    EXPECT_EQ(r[27], 0xff);
}

TEST(PrevectorTest, CopiesAllocateExactly)
{
    Vec heap(60, 3);
    // Shrinking keeps the heap block; only a fresh copy of five elements goes back inline.
    heap.resize(5);
    EXPECT_TRUE(heap.is_heap());
    Vec copy(heap);
    EXPECT_FALSE(copy.is_heap());
    EXPECT_EQ(copy.size(), 5u);
    EXPECT_TRUE(heap.is_heap());
    EXPECT_EQ(copy, heap);

    Vec target(3, 1);
    Vec fifty(50, 2);
    target = fifty;
    EXPECT_EQ(target.capacity(), 50u);
    Vec ten(10, 4);
    target = ten;
    EXPECT_TRUE(target.is_heap());
    // Assignment reuses a block that is large enough, so the capacity stays 50.
    EXPECT_EQ(target.capacity(), 50u);
    EXPECT_EQ(target.size_code(), 39u);
    EXPECT_EQ(target, ten);

    Vec moved(std::move(fifty));
    EXPECT_EQ(moved.size(), 50u);
    EXPECT_TRUE(fifty.empty());
}

TEST(PrevectorTest, InsertEraseAndSelfInsert)
{
    Vec v{1, 2, 3};
    v.insert(v.begin() + 1, 9);
    EXPECT_EQ(v, (Vec{1, 9, 2, 3}));
    v.erase(v.begin(), v.begin() + 2);
    EXPECT_EQ(v, (Vec{2, 3}));
    // The source range lies inside the vector itself, so insert must cope with its own
    // reallocation. Five doublings take 2 elements to 64, crossing the inline limit of 28 on the
    // way.
    for (int i = 0; i < 5; ++i) v.insert(v.end(), v.begin(), v.end());
    EXPECT_EQ(v.size(), 64u);
    for (size_t i = 0; i < v.size(); ++i) EXPECT_EQ(v[i], i % 2 ? 3 : 2);
}

TEST(PrevectorTest, SerializesAsAByteVector)
{
    EXPECT_EQ(SerHex(Vec()), "00");
    Vec big(253, 0xab);
    std::string hex = SerHex(big);
    // 253 is the smallest length needing the three-byte prefix: fd, then 253 as little-endian
    // fd00.
    EXPECT_EQ(hex.substr(0, 6), "fdfd00");
    EXPECT_EQ(hex.size(), 2 * (3 + 253u));
    CDataStream ss = StreamOf(hex);
    Vec back;
    ss >> back;
    EXPECT_EQ(back, big);
}
