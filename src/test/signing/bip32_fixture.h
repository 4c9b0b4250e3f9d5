// A test fixture for key expressions and descriptors: the public standards'
// prefixes (xpub/xprv, WIF 128) selected for the duration of each test, and
// a master extended key from a fixed seed of 32 equal bytes with its
// children.
#ifndef KORVANE_TEST_SIGNING_BIP32_FIXTURE_H
#define KORVANE_TEST_SIGNING_BIP32_FIXTURE_H

#include <chainprefixes.h>
#include <key_io.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

/** The hardened-derivation bit of a path step. */
inline constexpr uint32_t H = 0x80000000u;

template <unsigned char SeedByte>
class Bip32PrefixTest : public ::testing::Test
{
    ChainPrefixes m_saved = SelectedChainPrefixes();

protected:
    CExtendedKey m_master;
    void SetUp() override
    {
        SelectChainPrefixes(ChainPrefixes());
        std::vector<std::byte> seed(32, std::byte{SeedByte});
        m_master.SetSeed(seed);
        ASSERT_TRUE(m_master.key.IsValid());
    }
    void TearDown() override { SelectChainPrefixes(m_saved); }

    CExtendedKey Child(std::vector<uint32_t> path) const
    {
        CExtendedKey k = m_master;
        for (uint32_t step : path) EXPECT_TRUE(k.Derive(k, step));
        return k;
    }
    std::string Xpub() const { return EncodeExtPubKey(m_master.Neuter()); }
};

#endif // KORVANE_TEST_SIGNING_BIP32_FIXTURE_H
