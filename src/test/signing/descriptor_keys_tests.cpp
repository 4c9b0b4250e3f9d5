// Descriptor key expressions and the descriptor cache: parsing with its
// messages, the three text forms, derivation with and without a cache, and
// random expressions failing cleanly.
#include <test/signing/bip32_fixture.h>
#include <test/signing/signing_fixture.h>

#include <chainprefixes.h>
#include <key_io.h>
#include <random.h>
#include <script/descriptor_keys.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using DescriptorKeyTest = Bip32PrefixTest<0x42>;

// Feeds key expressions to ParseKeyExpression and checks the PubkeyProvider that comes back: its
// text forms, its derived keys and what it stores in a DescriptorCache. Parsing fills a
// FlatSigningProvider with private keys found in the text, and that same provider is handed back
// later to derive hardened steps or print the private form. Derivation takes one cache to read
// from and another to write to, so a test fills a cache with the private key at hand, then repeats
// the call with an empty provider. The fixture's master key supplies expected values through
// Child(), independently of the parser.
std::unique_ptr<PubkeyProvider> Parse(const std::string& text, ParseContext ctx, FlatSigningProvider& out, std::string& error)
{
    // The leading 0 is the index of this key expression; the cache lookups below use the same 0 to
    // find its entries.
    return ParseKeyExpression(0, text, ctx, out, error);
}

// Returns the message of a parse that has to fail. If a key does come back, the failure is
// recorded here and the caller's comparison of the message still runs.
std::string ErrorOf(const std::string& text, ParseContext ctx = ParseContext::TOP)
{
    FlatSigningProvider out;
    std::string error;
    auto key = Parse(text, ctx, out, error);
    EXPECT_FALSE(key) << text;
    return error;
}

std::string HexKey(const CPubKey& key) { return ToHexString(std::span<const unsigned char>(key.begin(), key.size())); }

} // namespace

// Pins the exact wording, so a change of message or of the order of the checks shows up here.
TEST_F(DescriptorKeyTest, ParseErrors)
{
    const std::string pub = HexKey(TestPubKey(0));
    const std::string xpub = EncodeExtPubKey(m_master.Neuter());
    const std::string uncompressed = HexKey(TestPubKey(1, false));
    const CSchnorrPubKey x = TestXOnly(0);
    const std::string xonly = ToHexString(std::span<const unsigned char>(x.begin(), 32));
    struct Case {
        std::string text;
        ParseContext ctx;
        std::string error;
    };
    // Some rows sit on a boundary. 2147483648 is 2^31: it fits a uint32, but that bit marks
    // hardened steps, so the message is "out of range" and not "not a valid uint32". A '*' counts
    // as a wildcard only as the last step. The same x-only text that P2TR accepts is refused at
    // TOP, and "02" followed by 64 zeros has the right length but names no curve point.
    const std::vector<Case> cases{
        {"", ParseContext::TOP, "No key provided"},
        {"[]" + pub, ParseContext::TOP, "Fingerprint is not 4 bytes (0 characters instead of 8 characters)"},
        {"]" + pub, ParseContext::TOP, "Key origin start '[ character expected but not found, got ']' instead"},
        {"x[deadbeef]" + pub, ParseContext::TOP, "Key origin start '[ character expected but not found, got 'x' instead"},
        {"[deadbeef]]" + pub, ParseContext::TOP, "Multiple ']' characters found for a single pubkey"},
        {"[deadbeeg]" + pub, ParseContext::TOP, "Fingerprint 'deadbeeg' is not hex"},
        {"[deadbeef/x]" + pub, ParseContext::TOP, "Key path value 'x' is not a valid uint32"},
        {xpub + "/2147483648", ParseContext::TOP, "Key path value 2147483648 is out of range"},
        {xpub + "/*/1", ParseContext::TOP, "Key path value '*' is not a valid uint32"},
        {xpub + "/+-1", ParseContext::TOP, "Key path value '+-1' is not a valid uint32"},
        {uncompressed, ParseContext::P2WPKH, "Uncompressed keys are not allowed"},
        {uncompressed, ParseContext::P2WSH, "Uncompressed keys are not allowed"},
        {EncodeSecret(TestKey(1, false)), ParseContext::P2TR, "Uncompressed keys are not allowed"},
        {xonly, ParseContext::TOP, "Pubkey '" + xonly + "' is invalid"},
        {"02" + std::string(64, '0'), ParseContext::TOP, "Pubkey '02" + std::string(64, '0') + "' is invalid"},
        {"notakey", ParseContext::TOP, "key 'notakey' is not valid"},
        {pub + "/1", ParseContext::TOP, "key '" + pub + "' is not valid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ErrorOf(c.text, c.ctx), c.error);
    }
}

TEST_F(DescriptorKeyTest, ConstantKeysAndTheirForms)
{
    FlatSigningProvider out;
    std::string error;
    const std::string pub = HexKey(TestPubKey(0));
    // Mixes upper-case hex, an h marker and a ' marker; the printed form settles on lower case and
    // ' for both steps.
    auto key = Parse("[DEADBEEF/0h/1']" + pub, ParseContext::TOP, out, error);
    ASSERT_TRUE(key) << error;
    EXPECT_EQ(key->ToString(), "[deadbeef/0'/1']" + pub);
    CPubKey got;
    KeyOrigin origin;
    // Position 7 has no effect on a constant key, and the empty provider is enough because the
    // public key is in the text itself.
    ASSERT_TRUE(key->GetPubKey(7, g_empty_signing_provider, got, origin));
    EXPECT_EQ(got, TestPubKey(0));
    // Step 0h becomes 0 | H = 0x80000000 and 1' becomes 1 | H = 0x80000001.
    EXPECT_EQ(origin.path, (std::vector<uint32_t>{H, 1 | H}));
    EXPECT_EQ(origin.fingerprint, (std::array<unsigned char, 4>{0xde, 0xad, 0xbe, 0xef}));
    EXPECT_FALSE(key->IsRange());
    EXPECT_EQ(key->GetSize(), 33u);

    // Uncompressed keys at top level and inside sh only.
    EXPECT_TRUE(Parse(HexKey(TestPubKey(1, false)), ParseContext::P2SH, out, error));
    EXPECT_EQ(Parse(HexKey(TestPubKey(1, false)), ParseContext::TOP, out, error)->GetSize(), 65u);

    // An x-only key inside tr prints back as its 64 digits; the odd-Y private
    // key is found for the private form.
    unsigned int odd = 0;
    while (TestPubKey(odd)[0] != 0x03) ++odd;
    // The loop above stops at the first key whose compressed form starts with 0x03. The x-only
    // form drops that byte, so the provider has to find the private key without knowing the
    // parity.
    const CSchnorrPubKey x = TestXOnly(odd);
    const std::string xonly = ToHexString(std::span<const unsigned char>(x.begin(), 32));
    auto xkey = Parse(xonly, ParseContext::P2TR, out, error);
    ASSERT_TRUE(xkey) << error;
    EXPECT_EQ(xkey->ToString(), xonly);
    std::string priv;
    // Nothing parsed into out so far carried a private key, so the private form has to be refused.
    EXPECT_FALSE(xkey->ToPrivateString(out, priv));
    FlatSigningProvider holder;
    // Filed under the ID of the full 33-byte key with its 0x03 prefix; a lookup that tried just
    // the 0x02 form would miss it.
    holder.keys[TestPubKey(odd).GetID()] = TestKey(odd);
    ASSERT_TRUE(xkey->ToPrivateString(holder, priv));
    EXPECT_EQ(priv, EncodeSecret(TestKey(odd)));

    // A WIF key goes into the provider and prints back in both forms.
    FlatSigningProvider wif_out;
    auto wif = Parse(EncodeSecret(TestKey(2)), ParseContext::P2WPKH, wif_out, error);
    ASSERT_TRUE(wif) << error;
    EXPECT_EQ(wif->ToString(), HexKey(TestPubKey(2)));
    EXPECT_EQ(wif_out.keys.count(TestPubKey(2).GetID()), 1u);
    ASSERT_TRUE(wif->ToPrivateString(wif_out, priv));
    EXPECT_EQ(priv, EncodeSecret(TestKey(2)));

    std::vector<uint32_t> path;
    // The first element is the key text and is skipped, so three strings give two steps.
    // 2147483647h is 0x7FFFFFFF | 0x80000000 = 0xFFFFFFFF, the highest step there is, and a
    // leading plus sign is accepted.
    ASSERT_TRUE(ParseKeyPathSteps({"k", "2147483647h", "+5"}, path, error));
    EXPECT_EQ(path, (std::vector<uint32_t>{0xFFFFFFFFu, 5}));
}

TEST_F(DescriptorKeyTest, ExtendedKeyDerivationAndCache)
{
    FlatSigningProvider out;
    std::string error;
    const std::string xprv = EncodeExtKey(m_master);
    // Parsing the xprv puts the master private key into out, which the rest of this test relies on
    // whenever it passes out as the provider.
    auto key = Parse(xprv + "/0'/1/*", ParseContext::TOP, out, error);
    ASSERT_TRUE(key) << error;
    EXPECT_TRUE(key->IsRange());
    // The public form swaps xprv for xpub but keeps the hardened step as written, although an xpub
    // alone cannot derive it.
    EXPECT_EQ(key->ToString(), EncodeExtPubKey(m_master.Neuter()) + "/0'/1/*");
    std::string priv;
    ASSERT_TRUE(key->ToPrivateString(out, priv));
    EXPECT_EQ(priv, xprv + "/0'/1/*");

    CPubKey got;
    KeyOrigin origin;
    EXPECT_FALSE(key->GetPubKey(3, g_empty_signing_provider, got, origin)); // hardened step, no private key
    DescriptorCache cache;
    // The fifth argument is the cache to read, here none, and the sixth is the cache to fill.
    ASSERT_TRUE(key->GetPubKey(3, out, got, origin, nullptr, &cache));
    EXPECT_EQ(got, Child({H, 1, 3}).key.GetPubKey());
    EXPECT_EQ(origin.path, (std::vector<uint32_t>{H, 1, 3}));
    CExtendedPubKey cached;
    ASSERT_TRUE(cache.GetCachedParentXpub(0, cached));
    EXPECT_EQ(cached, Child({H, 1}).Neuter());
    ASSERT_TRUE(cache.GetCachedLastHardenedXpub(0, cached));
    EXPECT_EQ(cached, Child({H}).Neuter());

    // From the cache alone, any position.
    for (uint32_t pos : {0u, 9u, 1000u}) {
        // The cached parent at 0'/1 takes one unhardened step to reach any position, which public
        // derivation can do without a secret.
        ASSERT_TRUE(key->GetPubKey(pos, g_empty_signing_provider, got, origin, &cache));
        EXPECT_EQ(got, Child({H, 1, pos}).key.GetPubKey());
    }
    CKey child;
    ASSERT_TRUE(key->GetPrivKey(4, out, child));
    EXPECT_EQ(child, Child({H, 1, 4}).key);
    // Positions are 31-bit child numbers.
    EXPECT_FALSE(key->GetPubKey(H | 1, out, got, origin));
    // A cached parent must not get around the position check: H | 1 would otherwise ask for a
    // hardened child of an xpub.
    EXPECT_FALSE(key->GetPubKey(H | 1, g_empty_signing_provider, got, origin, &cache));

    // Normalized: re-rooted at the last hardened step, behind the outer origin.
    auto with_origin = Parse("[aabbccdd/44']" + xprv + "/0'/0/*", ParseContext::TOP, out, error);
    ASSERT_TRUE(with_origin) << error;
    std::string normalized;
    ASSERT_TRUE(with_origin->ToNormalizedString(out, normalized));
    EXPECT_EQ(normalized, "[aabbccdd/44'/0']" + EncodeExtPubKey(Child({H}).Neuter()) + "/0/*");
    std::string from_cache;
    EXPECT_FALSE(with_origin->ToNormalizedString(g_empty_signing_provider, from_cache));
    DescriptorCache cache2;
    // Position 0 is arbitrary, since the last hardened key written to cache2 does not depend on
    // the position.
    ASSERT_TRUE(with_origin->GetPubKey(0, out, got, origin, nullptr, &cache2));
    ASSERT_TRUE(with_origin->ToNormalizedString(g_empty_signing_provider, from_cache, &cache2));
    EXPECT_EQ(from_cache, normalized);

    // A hardened range needs the private key or the exact position cached.
    auto hardened = Parse(EncodeExtPubKey(m_master.Neuter()) + "/*h", ParseContext::TOP, out, error);
    ASSERT_TRUE(hardened) << error;
    EXPECT_EQ(hardened->ToString(), EncodeExtPubKey(m_master.Neuter()) + "/*'");
    DescriptorCache hcache;
    // This expression was parsed from an xpub, but out still holds the master private key from the
    // xprv parsed earlier; without it the hardened step would fail.
    ASSERT_TRUE(hardened->GetPubKey(2, out, got, origin, nullptr, &hcache));
    EXPECT_EQ(got, Child({2 | H}).key.GetPubKey());
    EXPECT_TRUE(hardened->GetPubKey(2, g_empty_signing_provider, got, origin, &hcache));
    // A hardened child has no usable cached parent, so the entry for position 2 says nothing about
    // position 3.
    EXPECT_FALSE(hardened->GetPubKey(3, g_empty_signing_provider, got, origin, &hcache));
}

// Checks that merging adds new entries to the held cache, returns just those, and throws on a
// contradiction.
TEST(DescriptorCacheTest, MergeAndDiff)
{
    CExtendedKey master;
    std::vector<std::byte> seed(32, std::byte{0x07});
    master.SetSeed(seed);
    const CExtendedPubKey a = master.Neuter();
    CExtendedPubKey b;
    ASSERT_TRUE(a.Derive(b, 1));

    DescriptorCache held;
    held.CacheParentXpub(0, a);
    DescriptorCache empty;
    const DescriptorCache none = held.MergeAndDiff(empty);
    EXPECT_TRUE(none.GetCachedParentXpubs().empty());

    DescriptorCache fresh;
    fresh.CacheParentXpub(0, a);
    fresh.CacheDerivedXpub(0, 5, b);
    // The parent entry repeats what held already has and drops out of the result; the derived
    // entry for key 0, position 5 is new, so it is both returned and stored in held.
    const DescriptorCache diff = held.MergeAndDiff(fresh);
    EXPECT_TRUE(diff.GetCachedParentXpubs().empty());
    CExtendedPubKey got;
    EXPECT_TRUE(diff.GetCachedDerivedXpub(0, 5, got));
    EXPECT_TRUE(held.GetCachedDerivedXpub(0, 5, got));

    DescriptorCache conflicting;
    CExtendedPubKey other_chain = a;
    // Same public key, different chain code: such an xpub derives other children, so it has to
    // count as a conflict and not as a duplicate.
    other_chain.chaincode = b.chaincode;
    conflicting.CacheParentXpub(0, other_chain);
    try {
        held.MergeAndDiff(conflicting);
        ADD_FAILURE() << "no conflict";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "MergeAndDiff: New cached parent xpub does not match already cached parent xpub");
    }
}

// Mutates valid expressions and runs every operation on whatever still parses. Return values are
// ignored, because success depends on the mutation.
TEST_F(DescriptorKeyTest, RandomExpressionsFailCleanly)
{
    // A fixed seed makes each run produce the same texts, so a failure can be repeated.
    FastRandomContext rng(uint256(std::vector<unsigned char>(32, 0x23)));
    const std::vector<std::string> seeds{
        "[deadbeef/0h/1']" + HexKey(TestPubKey(0)),
        EncodeExtKey(m_master) + "/0'/1/*",
        "[aabbccdd]" + EncodeExtPubKey(m_master.Neuter()) + "/*h",
        EncodeSecret(TestKey(3)),
        ToHexString(std::span<const unsigned char>(TestXOnly(0).begin(), 32)),
    };
    const std::string alphabet = "[]/'h*+-0123456789abcdefABCDEFxpub";
    const ParseContext contexts[] = {ParseContext::TOP, ParseContext::P2SH, ParseContext::P2WPKH, ParseContext::P2WSH, ParseContext::P2TR};
    for (int iter = 0; iter < 3000; ++iter) {
        std::string text = seeds[rng.randrange(seeds.size())];
        const int edits = 1 + rng.randrange(4);
        for (int e = 0; e < edits; ++e) {
            // Falls back to 0 for an empty text, where randrange would have an empty range and
            // inserting at the beginning is still valid.
            const size_t at = text.empty() ? 0 : rng.randrange(text.size());
            switch (rng.randrange(3)) {
            case 0: if (!text.empty()) text[at] = alphabet[rng.randrange(alphabet.size())]; break;
            case 1: text.resize(at); break;
            default: text.insert(text.begin() + at, alphabet[rng.randrange(alphabet.size())]);
            }
        }
        FlatSigningProvider out;
        std::string error;
        auto key = ParseKeyExpression(0, text, contexts[rng.randrange(5)], out, error);
        if (!key) {
            // A refusal without a message would leave the caller with nothing to report.
            EXPECT_FALSE(error.empty()) << text;
            continue;
        }
        CPubKey got;
        KeyOrigin origin;
        DescriptorCache cache;
        // Draws from the full 32 bits, so positions with the hardened bit set, which GetPubKey
        // refuses, come up too.
        const uint32_t pos = static_cast<uint32_t>(rng.randbits(32));
        (void)key->GetPubKey(pos, out, got, origin, nullptr, &cache);
        (void)key->GetPubKey(pos, g_empty_signing_provider, got, origin, &cache);
        std::string s;
        (void)key->ToString();
        (void)key->ToPrivateString(out, s);
        (void)key->ToNormalizedString(out, s, &cache);
        CKey priv;
        (void)key->GetPrivKey(pos, out, priv);
    }
}
