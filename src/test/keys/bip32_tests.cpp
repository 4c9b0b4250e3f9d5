// BIP32: the published vectors (master keys, private and public derivation,
// text forms, invalid keys) and the depth and layout rules.
#include <key.h>
#include <key_io.h>
#include <pubkey.h>
#include <test/crypto/hex.h>
#include <test/keys/ecc_env.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

/** BIP 32 publishes its vectors with the main-network version bytes; the
 *  tests select those and restore the default prefixes afterwards. */
class Bip32 : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Starting from a default ChainPrefixes means only the two extended-key prefixes differ
        // from the defaults.
        ChainPrefixes p;
        p.base58Prefixes[ChainPrefixes::EXT_PUBLIC_KEY] = {0x04, 0x88, 0xB2, 0x1E};
        p.base58Prefixes[ChainPrefixes::EXT_SECRET_KEY] = {0x04, 0x88, 0xAD, 0xE4};
        SelectChainPrefixes(p);
    }
    // The selection lives outside the fixture object, so it would carry over into later tests.
    // GoogleTest calls TearDown even after a fatal assertion in the test body.
    void TearDown() override { SelectChainPrefixes(ChainPrefixes()); }
};

// One seed with the keys expected from it; every path in steps counts from the master key, not
// from the step before.
struct Bip32Vector {
    std::vector<unsigned char> seed;
    struct Step {
        std::string path, xpub, xprv;
    };
    std::vector<Step> steps;
};

struct Bip32File {
    std::vector<Bip32Vector> vectors;
    std::vector<std::pair<std::string, std::string>> invalid; // key, reason
};

// The first word of a line selects its meaning, and lines with other first words are skipped. Seed
// and key lines fill the most recent vector, so a "vector" line must come before them.
Bip32File ReadBip32()
{
    std::ifstream f(std::string(KORVANE_TEST_DATA_DIR) + "/keys/bip32.txt");
    // A fatal ASSERT cannot be used in a function that returns a value. If the file does not open,
    // the result is empty and the callers' count checks stop the test.
    EXPECT_TRUE(f.good());
    Bip32File out;
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream ss(line);
        std::string kind;
        ss >> kind;
        if (kind == "vector") {
            out.vectors.emplace_back();
        } else if (kind == "seed") {
            std::string hex;
            ss >> hex;
            out.vectors.back().seed = testhex::Parse(hex);
        } else if (kind == "key") {
            Bip32Vector::Step s;
            ss >> s.path >> s.xpub >> s.xprv;
            out.vectors.back().steps.push_back(s);
        } else if (kind == "invalid") {
            std::string key, reason;
            ss >> key;
            // Takes the rest of the line, so a reason may hold several words; it serves only as
            // the failure message.
            std::getline(ss, reason);
            out.invalid.emplace_back(key, reason);
        }
    }
    return out;
}

/** Child numbers of "m/0h/1/2h". */
std::vector<uint32_t> ParsePath(const std::string& path)
{
    std::vector<uint32_t> out;
    std::stringstream ss(path);
    std::string part;
    // The path "m" alone therefore gives an empty list, and the master itself is compared.
    std::getline(ss, part, '/'); // "m"
    while (std::getline(ss, part, '/')) {
        const bool hardened = part.back() == 'h';
        if (hardened) part.pop_back();
        // Hardening sets the top bit: "m/0h/1/2h" becomes 0x80000000, 1, 0x80000002.
        out.push_back(static_cast<uint32_t>(std::stoul(part)) | (hardened ? 0x80000000u : 0));
    }
    return out;
}

TEST_F(Bip32, PublishedVectors)
{
    const Bip32File file = ReadBip32();
    ASSERT_EQ(file.vectors.size(), 5u);
    for (const auto& v : file.vectors) {
        // A vector without key lines has nothing to derive.
        if (v.steps.empty()) continue;
        CExtendedKey master;
        master.SetSeed(std::as_bytes(std::span(v.seed)));
        ASSERT_TRUE(master.key.IsValid());
        for (const auto& step : v.steps) {
            CExtendedKey key = master;
            CExtendedPubKey pub = master.Neuter();
            for (uint32_t child : ParsePath(step.path)) {
                CExtendedKey next;
                ASSERT_TRUE(key.Derive(next, child)) << step.path;
                if ((child >> 31) == 0) {
                    // Public derivation of a normal child equals neutering the private child.
                    CExtendedPubKey next_pub;
                    ASSERT_TRUE(pub.Derive(next_pub, child)) << step.path;
                    EXPECT_EQ(next_pub, next.Neuter()) << step.path;
                }
                // The fingerprint is the first four bytes of the parent's key identifier, so this
                // must run while key is still the parent.
                EXPECT_EQ(0, std::memcmp(next.vchFingerprint, key.key.GetPubKey().GetID().begin(), 4));
                key = next;
                // Rebuilding pub from the private key lets the walk continue past hardened steps,
                // which public derivation cannot follow.
                pub = key.Neuter();
            }
            EXPECT_EQ(EncodeExtKey(key), step.xprv) << step.path;
            EXPECT_EQ(EncodeExtPubKey(key.Neuter()), step.xpub) << step.path;
            // Text round trips.
            const CExtendedKey back = DecodeExtKey(step.xprv);
            EXPECT_TRUE(back.key.IsValid());
            EXPECT_TRUE(back == key) << step.path;
            EXPECT_EQ(DecodeExtPubKey(step.xpub), key.Neuter()) << step.path;
        }
    }
}

TEST_F(Bip32, InvalidKeysDecodeInvalid)
{
    const Bip32File file = ReadBip32();
    // Without a minimum count, an unread file would let the loop pass without checking anything.
    ASSERT_GE(file.invalid.size(), 15u);
    for (const auto& [text, reason] : file.invalid) {
        EXPECT_FALSE(DecodeExtKey(text).key.IsValid()) << reason;
        EXPECT_FALSE(DecodeExtPubKey(text).pubkey.IsValid()) << reason;
    }
}

// Regression: a parent at depth 255 used to give a child at depth 0, which
// reads as a master key; the derivation now fails.
TEST_F(Bip32, DepthDoesNotWrapToZero)
{
    CExtendedKey master;
    const std::vector<unsigned char> seed(16, 7);
    master.SetSeed(std::as_bytes(std::span(seed)));
    // Setting the depth directly saves 254 derivations: 254 to 255 must still work, and the next
    // step must fail.
    master.nDepth = 254;
    CExtendedKey child, grandchild;
    ASSERT_TRUE(master.Derive(child, 1));
    EXPECT_EQ(child.nDepth, 255);
    EXPECT_FALSE(child.Derive(grandchild, 1));
    CExtendedPubKey pub = child.Neuter(), pub_child;
    // Child 1 is not hardened, so the depth is what has to cause this refusal.
    EXPECT_FALSE(pub.Derive(pub_child, 1));
}

TEST_F(Bip32, LayoutRules)
{
    CExtendedKey master;
    const std::vector<unsigned char> seed(32, 3);
    master.SetSeed(std::as_bytes(std::span(seed)));
    CExtendedKey child;
    // 0x7fffffff is the last normal child number and 0x80000000 the first hardened one, so both
    // sides of the boundary are derived.
    ASSERT_TRUE(master.Derive(child, 0x7fffffff));
    CExtendedKey hardened;
    ASSERT_TRUE(master.Derive(hardened, 0x80000000));
    EXPECT_NE(child.chaincode, hardened.chaincode);

    // Serialized layout: depth at byte 0, parent fingerprint at 1 to 4, child number at 5 to 8,
    // chain code at 9 to 40, key data from 41.
    unsigned char code[BIP32_EXTKEY_SIZE];
    child.Encode(code);
    CExtendedKey back;
    back.Decode(code);
    EXPECT_TRUE(back == child);
    // Byte 41 must be zero for a private key.
    code[41] = 0x01;
    // back held a valid key until now, so this also shows that a failed decode does not leave the
    // old key in place.
    back.Decode(code);
    EXPECT_FALSE(back.key.IsValid());
    // Depth 0 with a child number is an orphan.
    master.Encode(code);
    // Byte 8 is the low byte of the big-endian child number, which now reads 1 while the depth
    // stays 0.
    code[8] = 1;
    back.Decode(code);
    EXPECT_FALSE(back.key.IsValid());
    // The same rules on the public form.
    CExtendedPubKey pub = master.Neuter();
    pub.Encode(code);
    code[8] = 1;
    CExtendedPubKey pub_back;
    pub_back.Decode(code);
    EXPECT_FALSE(pub_back.pubkey.IsValid());
}

// No text form is involved, so the prefix fixture is not needed.
TEST(Bip32DeathTest, HardenedPublicDerivationStops)
{
    CExtendedKey master;
    const std::vector<unsigned char> seed(16, 9);
    master.SetSeed(std::as_bytes(std::span(seed)));
    const CExtendedPubKey pub = master.Neuter();
    CExtendedPubKey out;
    // The statement runs in a child process, whose error output must match the pattern; 0x80000000
    // >> 31 is 1, so the asserted condition is false.
    EXPECT_DEATH((void)pub.Derive(out, 0x80000000), "\\(nChild >> 31\\) == 0");
}

} // namespace
