// Address text of destinations: every alternative round-trips through the
// codec, plain and confidential, for this chain and the parent chain, and
// text that is no address gives the empty destination with a reason.
#include <script/destination_io.h>
#include <test/script/test_keys.h>

#include <random.h>

#include <gtest/gtest.h>

namespace {

/** Selects prefixes for one test and restores the previous ones. */
struct PrefixGuard {
    // The default initializer runs before the constructor body, so this captures the prefixes in
    // force before SelectChainPrefixes replaces them.
    ChainPrefixes saved = SelectedChainPrefixes();
    PrefixGuard()
    {
        ChainPrefixes p;
        p.base58Prefixes[ChainPrefixes::PUBKEY_ADDRESS] = {235};
        p.base58Prefixes[ChainPrefixes::SCRIPT_ADDRESS] = {75};
        p.base58Prefixes[ChainPrefixes::BLINDED_ADDRESS] = {4};
        // These differ from the three version bytes above, so Base58 text of one chain is not
        // taken for an address of the other.
        p.parent_base58Prefixes[0] = {111};
        p.parent_base58Prefixes[1] = {196};
        p.bech32_hrp = "qrt";
        p.blech32_hrp = "ql";
        p.parent_bech32_hrp = "dxrt";
        p.parent_blech32_hrp = "dxrt";
        SelectChainPrefixes(p);
    }
    // Runs on each way out of the test, including the early return of a failed ASSERT, so later
    // tests see the earlier prefixes.
    ~PrefixGuard() { SelectChainPrefixes(saved); }
};

// Takes the destination by value and returns the changed copy, so the caller's plain one stays as
// it was.
template <typename D> D Blinded(D d, const CPubKey& key)
{
    d.blinding_pubkey = key;
    return d;
}

TEST(DestinationIoTest, RoundTrips)
{
    PrefixGuard guard;
    const CPubKey key = TestPubKey(0);
    const CPubKey blind = TestPubKey(7);
    const unsigned char prog[5] = {1, 2, 3, 4, 5};
    const std::vector<CTxDestination> plain = {
        PKHash(key),
        ScriptHash(ScriptHex("51")),
        WitnessV0ScriptHash(ScriptHex("51")),
        WitnessV0KeyHash(PKHash(key)),
        WitnessV1Taproot(TestXOnly(0)),
        WitnessUnknown(3, prog),
    };
    for (const auto& d : plain) {
        const std::string text = EncodeDestination(d);
        ASSERT_FALSE(text.empty()) << d.index();
        // Starts non-empty so that the check below proves a successful decode clears the text.
        std::string error = "stale";
        EXPECT_EQ(DecodeDestination(text, error), d) << text;
        EXPECT_EQ(error, "");
        EXPECT_TRUE(IsValidDestinationString(text));

        const std::string parent = EncodeParentDestination(d);
        EXPECT_NE(parent, text);
        EXPECT_EQ(DecodeParentDestination(parent, error), d) << parent;
        // A parent-chain address is no address of this chain.
        EXPECT_FALSE(IsValidDestination(DecodeDestination(parent)));

        // With a blinding key the address is confidential and keeps the key.
        const CTxDestination conf = std::visit(
            [&](auto x) -> CTxDestination {
                if constexpr (requires { x.blinding_pubkey; }) return Blinded(x, blind);
                // Reached for an alternative without a blinding_pubkey member. Its address would
                // then equal the plain one and fail the inequality check below, so each entry of
                // the list must be able to carry the key.
                return x;
            },
            d);
        const std::string ctext = EncodeDestination(conf);
        EXPECT_NE(ctext, text);
        EXPECT_EQ(DecodeDestination(ctext), conf) << ctext;
    }

    EXPECT_EQ(EncodeDestination(NullData{}), "null");
    EXPECT_EQ(DecodeDestination("null"), CTxDestination(NullData{}));
    EXPECT_EQ(EncodeDestination(CNoDestination()), "");
}

TEST(DestinationIoTest, BadTextGivesNoDestination)
{
    PrefixGuard guard;
    // In turn: empty text, "null" cut by one letter, Base58 zeros with no matching checksum, the
    // right prefix with too few characters for a checksum, and a good address with one character
    // added.
    for (const std::string& text : std::vector<std::string>{"", "nul", "1111111111", "qrt1zzzz", EncodeDestination(PKHash(TestPubKey(0))) + "x"}) {
        std::string error;
        EXPECT_EQ(DecodeDestination(text, error), CTxDestination(CNoDestination())) << text;
        EXPECT_FALSE(error.empty()) << text;
        EXPECT_FALSE(IsValidDestinationString(text));
    }
    // A witness program that no destination can hold is empty text.
    WitnessUnknown too_high;
    // Witness versions end at 16, so 17 is the first that has no opcode. The length of 2 is itself
    // allowed, which leaves the version as the reason for the empty result.
    too_high.version = 17;
    too_high.length = 2;
    EXPECT_EQ(EncodeDestination(too_high), "");
}

TEST(DestinationIoTest, RandomTextDecodesCleanly)
{
    PrefixGuard guard;
    // The true argument makes the generator deterministic, so a failing text comes up again on
    // each run.
    FastRandomContext rng(true);
    // The 32 Bech32 data characters come first, followed by capitals, the separator 1 and
    // characters that Base58 leaves out, such as 0, O and I.
    const std::string alphabet = "qpzry9x8gf2tvdw0s3jn54khce6mua7lQRT1bcBC0OIl";
    const std::vector<std::string> seeds = {EncodeDestination(PKHash(TestPubKey(0))), EncodeDestination(WitnessV1Taproot(TestXOnly(0))),
                                            EncodeDestination(Blinded(WitnessV0KeyHash(PKHash(TestPubKey(0))), TestPubKey(1)))};
    for (int i = 0; i < 2000; ++i) {
        std::string text = seeds[rng.randrange(seeds.size())];
        if (rng.randbits(1)) {
            // The new length runs from 0 to the full size, so the cut may empty the text or change
            // nothing.
            text.resize(rng.randrange(text.size() + 1));
        } else if (!text.empty()) {
            text[rng.randrange(text.size())] = alphabet[rng.randrange(alphabet.size())];
        }
        std::string error;
        std::vector<int> positions;
        const CTxDestination d = DecodeDestination(text, error, &positions);
        if (IsValidDestination(d)) {
            // Mutated text may still be valid, so neither outcome is demanded; what does decode
            // must survive another round trip. Destinations are compared, not texts, because
            // different spellings can name the same destination.
            EXPECT_EQ(DecodeDestination(EncodeDestination(d)), d) << text;
        }
    }
}

} // namespace
