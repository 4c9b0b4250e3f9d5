// Output descriptors: checksums, parse errors with their messages, the
// scripts each kind expands to and what it records for signing, the text
// forms and their round trip, expansion through the cache, inference from
// scripts, and random or mutated texts failing cleanly.
#include <test/signing/bip32_fixture.h>
#include <test/signing/signing_fixture.h>

#include <chainprefixes.h>
#include <hash.h>
#include <key_io.h>
#include <random.h>
#include <script/descriptor.h>
#include <script/destination_io.h>

#include <gtest/gtest.h>

namespace {

// Takes descriptors from text to scripts and back, comparing each stage with values built by hand
// or by other routines. ParseDescriptor turns text into a Descriptor and puts private keys into a
// provider; Expand turns that into scripts for a position, records signing data in a second
// provider and can fill a DescriptorCache; ExpandFromCache repeats the work from that cache alone.
// InferDescriptorFromScript goes the other way, from a script and a provider to a descriptor. The
// random tests chain these steps and require that whatever was accepted prints to text that parses
// again.
std::string Hex(const CPubKey& key) { return ToHexString(std::span<const unsigned char>(key.begin(), key.size())); }
// Drops the two digits of the prefix byte, leaving the 64 digits of the X coordinate that tr()
// takes as a key.
std::string XHex(unsigned int i) { return Hex(TestPubKey(i)).substr(2); }
std::string K(unsigned int i) { return Hex(TestPubKey(i)); }
// Gives the 20-byte key hash as 40 digits, ready to be placed behind a 14 push byte in a script.
std::string HashHex(const CPubKey& key)
{
    const CKeyHash id = key.GetID();
    return ToHexString(std::span<const unsigned char>(id.begin(), 20));
}

using DescriptorTest = Bip32PrefixTest<0x17>;

// Parses without asking for a checksum. A failure is recorded with its message but the null result
// is still returned, so callers check it before use.
std::unique_ptr<Descriptor> MustParse(const std::string& text, FlatSigningProvider& out)
{
    std::string error;
    auto desc = ParseDescriptor(text, out, error);
    EXPECT_TRUE(desc) << text << ": " << error;
    return desc;
}

// Returns the scripts in the order Expand produced them, which matters for combo(), and leaves the
// signing data in out.
std::vector<std::string> ExpandHex(const Descriptor& desc, uint32_t pos, const SigningProvider& provider, FlatSigningProvider& out)
{
    std::vector<CScript> scripts;
    EXPECT_TRUE(desc.Expand(pos, provider, scripts, out));
    std::vector<std::string> ret;
    for (const auto& s : scripts) ret.push_back(HexOf(s));
    return ret;
}

} // namespace

// Checks the checksum functions and the verifier against fixed answers, without keys or chain
// prefixes.
TEST(DescriptorChecksumTest, KnownAnswersAndVerification)
{
    EXPECT_EQ(ComputeDescriptorChecksum(std::string_view("raw(deadbeef)")), "89f8spxm");
    EXPECT_EQ(ComputeDescriptorChecksum(std::string_view("")), "7h0w2xvg");
    // A tab is outside the descriptor character set, and the empty result is how the function
    // reports that.
    EXPECT_EQ(ComputeDescriptorChecksum(std::string_view("raw(dead\tbeef)")), "");
    EXPECT_EQ(AppendChecksum("raw(deadbeef)"), "raw(deadbeef)#89f8spxm");
    EXPECT_EQ(DescriptorChecksumOf("raw(deadbeef)"), "89f8spxm");
    EXPECT_EQ(DescriptorChecksumOf("raw(deadbeef)#89f8spxm"), "89f8spxm");
    // A wrong checksum, here with its last character changed, gives an empty string and not the
    // corrected value.
    EXPECT_EQ(DescriptorChecksumOf("raw(deadbeef)#89f8spxx"), "");

    struct Case {
        std::string text;
        bool require;
        std::string error; // empty: accepted
    };
    // The checksum comparison is case sensitive, so the upper-case form is a mismatch although its
    // letters are the same. In the last row the payload is refused for its tab before the checksum
    // is compared.
    const std::vector<Case> cases{
        {"raw(deadbeef)#89f8spxm", true, ""},
        {"raw(deadbeef)", false, ""},
        {"raw(deadbeef)", true, "Missing checksum"},
        {"raw(deadbeef)#89f8spxm#89f8spxm", false, "Multiple '#' symbols"},
        {"raw(deadbeef)#89f8spx", false, "Expected 8 character checksum, not 7 characters"},
        {"raw(deadbeef)#", false, "Expected 8 character checksum, not 0 characters"},
        {"raw(deadbeef)#89F8SPXM", false, "Provided checksum '89F8SPXM' does not match computed checksum '89f8spxm'"},
        {"raw(dead\xc3\xa9)", false, "Invalid characters in payload"},
        {"raw(de\tad)#89f8spxm", false, "Invalid characters in payload"},
    };
    for (const auto& c : cases) {
        // The verifier shortens this span in place: on success it covers the payload alone, with
        // '#' and the checksum cut off.
        std::span<const char> sp(c.text.data(), c.text.size());
        std::string error;
        std::string checksum;
        const bool ok = VerifyDescriptorChecksum(sp, c.require, error, &checksum);
        EXPECT_EQ(ok, c.error.empty()) << c.text;
        if (ok) {
            EXPECT_EQ(std::string_view(sp.data(), sp.size()), "raw(deadbeef)");
            // Holds for the row without a checksum as well, so the computed value is handed out
            // even when the text carries none.
            EXPECT_EQ(checksum, "89f8spxm");
        } else {
            EXPECT_EQ(error, c.error) << c.text;
        }
    }
}

// Pins the message for each refusal, then checks the limits from the accepted side.
TEST_F(DescriptorTest, ParseErrors)
{
    // Puts a comma before each key, so "multi(1" + keys(0, 2) + ")" reads multi(1,K0,K1), and a
    // count of zero adds nothing.
    auto keys = [](unsigned int first, unsigned int n) {
        std::string s;
        for (unsigned int i = 0; i < n; ++i) s += "," + K(first + i);
        return s;
    };
    struct Case {
        std::string text;
        std::string error;
    };
    // The sizes follow from the script layout. Sixteen compressed keys take 16 * 34 = 544 bytes,
    // and the threshold, the key count and the final opcode add 3, which gives the 547 in the
    // message. The key limit depends on the context: 4 keys are too many for a bare multisig,
    // while inside wsh() the limit is 20. The row with 129 opening braces is one past the nesting
    // limit of 128.
    const std::vector<Case> cases{
        {"multi(1)", "Cannot have 0 keys in multisig; must have between 1 and 20 keys, inclusive"},
        {"multi(0" + keys(0, 1) + ")", "Multisig threshold cannot be 0, must be at least 1"},
        {"multi(3" + keys(0, 2) + ")", "Multisig threshold cannot be larger than the number of keys; threshold is 3 but only 2 keys specified"},
        {"multi(1" + keys(0, 4) + ")", "Cannot have 4 pubkeys in bare multisig; only at most 3 pubkeys"},
        {"wsh(multi(1" + keys(0, 21) + "))", "Cannot have 21 keys in multisig; must have between 1 and 20 keys, inclusive"},
        {"sh(sortedmulti(1" + keys(0, 16) + "))", "P2SH script is too large, 547 bytes is larger than 520 bytes"},
        {"multi(x" + keys(0, 1) + ")", "Multi threshold 'x' is not valid"},
        {"multi(1" + keys(0, 1) + ")x)", "'multi(1," + K(0) + ")x' is not a valid descriptor function"},
        {"wsh(wpkh(" + K(0) + "))", "Can only have wpkh() at top level or inside sh()"},
        {"sh(sh(pk(" + K(0) + ")))", "Can only have sh() at top level"},
        {"wsh(wsh(pk(" + K(0) + ")))", "Can only have wsh() at top level or inside sh()"},
        {"tr(" + XHex(0) + ",pkh(" + K(1) + "))", "Can only have pkh at top level, in sh(), or in wsh()"},
        {"tr(" + XHex(0) + ",multi(1," + XHex(1) + "))", "Can only have multi/sortedmulti at top level, in sh(), or in wsh()"},
        {"sh(tr(" + XHex(0) + "))", "Can only have tr at top level"},
        {"sh(combo(" + K(0) + "))", "Can only have combo() at top level"},
        {"sh(addr(x))", "Can only have addr() at top level"},
        {"sh(raw(00))", "Can only have raw() at top level"},
        {"sh(" + K(0) + ")", "A function is needed within P2SH"},
        {"wsh(" + K(0) + ")", "A function is needed within P2WSH"},
        {"tr(" + XHex(0) + "," + XHex(1) + ")", "'" + XHex(1) + "' is not a valid descriptor function"},
        {"foo(" + K(0) + ")", "'foo(" + K(0) + ")' is not a valid descriptor function"},
        {"", "'' is not a valid descriptor function"},
        {"raw(0)", "Raw script is not hex"},
        {"raw(zz)", "Raw script is not hex"},
        {"raw()", "Raw script is not hex"},
        {"addr(notanaddress)", "Address is not valid"},
        {"tr(" + XHex(0) + ",{pk(" + XHex(1) + "),pk(" + XHex(2) + ")},pk(" + XHex(3) + "))", "tr(): expected ')' after script expression"},
        {"tr(" + XHex(0) + ",{pk(" + XHex(1) + ")})", "tr(): expected ',' after script expression"},
        {"tr(" + XHex(0) + ",{pk(" + XHex(1) + "),pk(" + XHex(2) + "))", "tr(): expected '}' after script expression"},
        {"tr(" + XHex(0) + "}pk(" + XHex(1) + "))", "tr: expected ',', got '}'"},
        {"tr(" + XHex(0) + "," + std::string(129, '{') + "pk(" + XHex(1) + "))", "tr() supports at most 128 nesting levels"},
    };
    for (const auto& c : cases) {
        FlatSigningProvider out;
        std::string error;
        EXPECT_FALSE(ParseDescriptor(c.text, out, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }

    // Limits that pass: 15 keys in sh, 4 keys and 20 keys inside wsh.
    FlatSigningProvider out;
    // Fifteen keys make 3 + 15 * 34 = 513 bytes, just under the 520-byte limit that sixteen
    // exceed.
    EXPECT_TRUE(MustParse("sh(multi(1" + keys(0, 15) + "))", out));
    EXPECT_TRUE(MustParse("wsh(multi(1" + keys(0, 4) + "))", out));
    // Threshold and key count both at 20: the two upper limits together.
    EXPECT_TRUE(MustParse("wsh(multi(20" + keys(0, 20) + "))", out));

    // Text left after a complete expression: nothing, error untouched.
    for (const std::string& text : {"pk(" + K(0) + "),pk(" + K(0) + ")", "sh(pk(" + K(0) + "),pk(" + K(1) + "))"}) {
        // A preset value tells "error left alone" apart from "error set to empty". Callers
        // therefore cannot count on a message each time ParseDescriptor returns null.
        std::string error = "unchanged";
        EXPECT_FALSE(ParseDescriptor(text, out, error)) << text;
        EXPECT_EQ(error, "unchanged");
    }
}

// Compares each kind of descriptor with script bytes written out by hand, then looks at the
// scripts, keys and origins the expansion leaves for a signer.
TEST_F(DescriptorTest, ScriptsOfEachKind)
{
    const CPubKey a = TestPubKey(0), b = TestPubKey(1), c = TestPubKey(2);
    const CPubKey u = TestPubKey(3, false);
    // 21 pushes the 33 key bytes and ac is OP_CHECKSIG.
    const std::string pk_a = "21" + Hex(a) + "ac";
    // 76 a9 14 is OP_DUP, OP_HASH160 and a push of 20 bytes; 88 ac is OP_EQUALVERIFY and
    // OP_CHECKSIG.
    const std::string pkh_a = "76a914" + HashHex(a) + "88ac";
    // 00 is the witness version and 14 pushes the 20-byte key hash.
    const std::string wpkh_a = "0014" + HashHex(a);
    const CScript wpkh_script = ScriptHex(wpkh_a);
    const CScriptID wpkh_id(wpkh_script);
    // The hash inside is that of the witness program wpkh_script, not of the key; 87 is OP_EQUAL.
    const std::string sh_wpkh_a = "a914" + ToHexString(std::span<const unsigned char>(wpkh_id.begin(), 20)) + "87";
    // b sorts before a? decide from the bytes themselves.
    const bool a_first = std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
    // 51 is the threshold 1, 52 the key count 2 and ae is OP_CHECKMULTISIG. Key b comes first
    // because the multi() texts below name it first.
    const std::string multi_ba = "51" "21" + Hex(b) + "21" + Hex(a) + "52ae";
    // sortedmulti() orders keys by their serialized bytes, so the same text order b, a may come
    // out either way round.
    const std::string multi_sorted = "51" "21" + (a_first ? Hex(a) : Hex(b)) + "21" + (a_first ? Hex(b) : Hex(a)) + "52ae";

    struct Case {
        std::string text;
        std::vector<std::string> scripts;
        std::optional<OutputType> type;
    };
    // The type is empty where no single address form applies: pk(), bare multisig and combo().
    // raw() takes its type from the script it holds, so the same key hash script is LEGACY while
    // deadbeef has none. With an uncompressed key combo() stops after two scripts, since witness
    // outputs need compressed keys; 41 there pushes 65 bytes. addr(null) stands for a lone
    // OP_RETURN, 6a.
    const std::vector<Case> cases{
        {"pk(" + K(0) + ")", {pk_a}, std::nullopt},
        {"pkh(" + K(0) + ")", {pkh_a}, OutputType::LEGACY},
        {"wpkh(" + K(0) + ")", {wpkh_a}, OutputType::BECH32},
        {"sh(wpkh(" + K(0) + "))", {sh_wpkh_a}, OutputType::P2SH_SEGWIT},
        {"sh(pkh(" + K(0) + "))", {HexOf(GetScriptForDestination(ScriptHash(ScriptHex(pkh_a))))}, OutputType::LEGACY},
        {"combo(" + K(0) + ")", {pk_a, pkh_a, wpkh_a, sh_wpkh_a}, std::nullopt},
        {"combo(" + Hex(u) + ")", {"41" + Hex(u) + "ac", "76a914" + HashHex(u) + "88ac"}, std::nullopt},
        {"multi(1," + K(1) + "," + K(0) + ")", {multi_ba}, std::nullopt},
        {"sortedmulti(1," + K(1) + "," + K(0) + ")", {multi_sorted}, std::nullopt},
        {"sh(multi(1," + K(1) + "," + K(0) + "))", {HexOf(GetScriptForDestination(ScriptHash(ScriptHex(multi_ba))))}, OutputType::LEGACY},
        {"wsh(multi(1," + K(1) + "," + K(0) + "))", {HexOf(GetScriptForDestination(WitnessV0ScriptHash(ScriptHex(multi_ba))))},
         OutputType::BECH32},
        {"sh(wsh(pkh(" + K(0) + ")))",
         {HexOf(GetScriptForDestination(ScriptHash(GetScriptForDestination(WitnessV0ScriptHash(ScriptHex(pkh_a))))))},
         OutputType::P2SH_SEGWIT},
        {"raw(deadbeef)", {"deadbeef"}, std::nullopt},
        {"raw(" + pkh_a + ")", {pkh_a}, OutputType::LEGACY},
        {"addr(null)", {"6a"}, std::nullopt},
        {"addr(" + EncodeDestination(WitnessV0KeyHash(a.GetID())) + ")", {wpkh_a}, OutputType::BECH32},
    };
    for (const auto& cs : cases) {
        FlatSigningProvider parsed;
        auto desc = MustParse(cs.text, parsed);
        if (!desc) continue;
        FlatSigningProvider out;
        EXPECT_EQ(ExpandHex(*desc, 0, parsed, out), cs.scripts) << cs.text;
        EXPECT_EQ(desc->GetOutputType(), cs.type) << cs.text;
        // rfind with position 0 matches at the start of the text only, so this asks whether the
        // text begins with combo, the one kind here that yields several output types.
        EXPECT_EQ(desc->HasSingleOutputType(), cs.text.rfind("combo", 0) != 0) << cs.text;
        // raw() and addr() know the output script but no keys behind it, so nothing could be
        // signed from them.
        const bool unsolvable = cs.text.rfind("raw", 0) == 0 || cs.text.rfind("addr", 0) == 0;
        EXPECT_EQ(desc->IsSolvable(), !unsolvable) << cs.text;
        EXPECT_FALSE(desc->IsRange());
        // Not a range: every position gives the same scripts.
        FlatSigningProvider out2;
        EXPECT_EQ(ExpandHex(*desc, 77, parsed, out2), cs.scripts) << cs.text;
    }

    // What the expansion records for signing.
    FlatSigningProvider none, out;
    // The keys here are public and constant, so none stays empty and can go on serving as a
    // provider without secrets.
    auto combo = MustParse("combo(" + K(0) + ")", none);
    ExpandHex(*combo, 0, none, out);
    EXPECT_EQ(out.pubkeys.count(a.GetID()), 1u);
    // The sh(wpkh()) form of combo() needs the witness program as its redeem script, so it is
    // filed under its script ID.
    ASSERT_EQ(out.scripts.count(wpkh_id), 1u);
    EXPECT_EQ(out.scripts[wpkh_id], wpkh_script);
    ASSERT_EQ(out.origins.count(a.GetID()), 1u);
    EXPECT_EQ(out.origins[a.GetID()].first, a);

    FlatSigningProvider nested;
    auto shwsh = MustParse("sh(wsh(multi(1,[01020304/1h]" + K(0) + "," + K(1) + ")))", none);
    std::vector<CScript> scripts;
    ASSERT_TRUE(shwsh->Expand(0, none, scripts, nested));
    ASSERT_EQ(scripts.size(), 1u);
    const CScript multi_ab = GetScriptForMultisig(1, {a, b});
    const CScript wsh = GetScriptForDestination(WitnessV0ScriptHash(multi_ab));
    EXPECT_EQ(scripts[0], GetScriptForDestination(ScriptHash(wsh)));
    // One entry is the multisig as witness script, the other its wsh() program as redeem script.
    // The outermost script is the output itself and is not recorded.
    EXPECT_EQ(nested.scripts.size(), 2u);
    EXPECT_EQ(nested.scripts[CScriptID(multi_ab)], multi_ab);
    EXPECT_EQ(nested.scripts[CScriptID(wsh)], wsh);
    ASSERT_EQ(nested.origins.size(), 2u);
    // Key a keeps the path given in its brackets, 1'. Key b had no origin in the text, yet still
    // gets an entry, with an empty path.
    EXPECT_EQ(nested.origins[a.GetID()].second.path, (std::vector<uint32_t>{1 | H}));
    EXPECT_EQ(nested.origins[b.GetID()].second.path, std::vector<uint32_t>{});
    EXPECT_TRUE(nested.pubkeys.empty()); // multisig records no keys
    (void)c;
}

// Rebuilds each tr() output with TaprootBuilder or a direct tweak and compares it with what the
// descriptor expands to.
TEST_F(DescriptorTest, TaprootTreesAndTheirText)
{
    const CSchnorrPubKey internal = TestXOnly(0);
    FlatSigningProvider none;

    // Key only: the internal key tweaked without a root.
    auto key_only = MustParse("tr(" + XHex(0) + ")", none);
    FlatSigningProvider out;
    std::vector<CScript> scripts;
    ASSERT_TRUE(key_only->Expand(0, none, scripts, out));
    // The result is an optional pair whose first member is the output key, the one that appears in
    // the script.
    const auto tweaked = internal.CreateTapTweak(nullptr);
    ASSERT_TRUE(tweaked);
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0], GetScriptForDestination(WitnessV1Taproot(tweaked->first)));
    EXPECT_EQ(out.pubkeys.size(), 1u);
    // The recorded key carries a prefix byte that the x-only text never had, so the comparison
    // covers the X coordinate alone.
    EXPECT_EQ(Hex(out.pubkeys.begin()->second).substr(2), XHex(0));
    // Spend data is looked up by the tweaked output key, which is what a signer reads from the
    // script, and leads back to the internal key.
    ASSERT_EQ(out.taproot_spend_data.count(tweaked->first), 1u);
    EXPECT_EQ(out.taproot_spend_data[tweaked->first].internal_key, internal);
    EXPECT_EQ(key_only->GetOutputType(), OutputType::BECH32M);

    // Trees: text shape, leaf scripts at leaf version 0xc4, depths.
    auto leaf = [](unsigned int i) { return "pk(" + XHex(i) + ")"; };
    // A pk() leaf inside a tree pushes the 32-byte x-only key, without the prefix byte the same
    // function writes outside tr().
    auto leaf_script = [](unsigned int i) {
        const CSchnorrPubKey x = TestXOnly(i);
        return CScript() << std::span<const unsigned char>(x.begin(), 32) << OP_CHECKSIG;
    };
    struct Case {
        std::string tree;
        std::vector<int> depths;
    };
    // Depths are listed in the order the leaves are written. In {1,{2,3}} the first leaf sits one
    // brace deep and the other two sit two deep, hence 1, 2, 2; a tree of a single leaf has depth
    // 0.
    const std::vector<Case> cases{
        {leaf(1), {0}},
        {"{" + leaf(1) + "," + leaf(2) + "}", {1, 1}},
        {"{" + leaf(1) + ",{" + leaf(2) + "," + leaf(3) + "}}", {1, 2, 2}},
        {"{{" + leaf(1) + "," + leaf(2) + "}," + leaf(3) + "}", {2, 2, 1}},
    };
    for (const auto& c : cases) {
        const std::string text = "tr(" + XHex(0) + "," + c.tree + ")";
        auto desc = MustParse(text, none);
        if (!desc) continue;
        EXPECT_EQ(desc->ToString(), AppendChecksum(text));
        TaprootBuilder builder;
        // Leaves have to be added depth-first, since the builder pairs up neighbours of equal
        // depth. Leaf i uses key i + 1 because key 0 is the internal key.
        for (size_t i = 0; i < c.depths.size(); ++i) builder.Add(c.depths[i], leaf_script(i + 1), 0xc4);
        // Holds when the depths close into a single root: for 2, 2, 1 the first two leaves join
        // into a node at depth 1, which then joins the third.
        ASSERT_TRUE(builder.IsComplete());
        builder.Finalize(internal);
        FlatSigningProvider tree_out;
        std::vector<CScript> got;
        ASSERT_TRUE(desc->Expand(0, none, got, tree_out));
        ASSERT_EQ(got.size(), 1u) << text;
        EXPECT_EQ(got[0], GetScriptForDestination(builder.GetOutput())) << text;
        const TaprootSpendData& sd = tree_out.taproot_spend_data[static_cast<CSchnorrPubKey>(builder.GetOutput())];
        // Each leaf uses a different key, so no two leaf scripts collapse into one entry.
        EXPECT_EQ(sd.scripts.size(), c.depths.size());
        for (size_t i = 0; i < c.depths.size(); ++i) EXPECT_EQ(sd.scripts.count({leaf_script(i + 1), 0xc4}), 1u) << text;
    }

    // Keys are numbered depth-first: K 0, A 1, B 2.
    const std::string xpub = Xpub();
    auto ranged = MustParse("tr(" + xpub + "/0/*,{pk(" + xpub + "/1/*),pk(" + xpub + "/2/*)})", none);
    DescriptorCache cache;
    // Filling the cache is the point here; the scripts for position 5 are not examined.
    ASSERT_TRUE(ranged->Expand(5, none, scripts, out, &cache));
    const auto parents = cache.GetCachedParentXpubs();
    ASSERT_EQ(parents.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(parents.at(i), Child({i}).Neuter()) << i;
}

// Checks the public, private and normalized texts, and that printing and parsing undo each other.
TEST_F(DescriptorTest, TextFormsRoundTrip)
{
    const CKey secret = TestKey(4);
    const std::string wif = EncodeSecret(secret);
    const std::string xprv = EncodeExtKey(m_master);
    // These are already in the printed style, with ' for hardened steps and lower-case hex; an h
    // here would print as ' and fail the comparison with the input.
    const std::vector<std::string> texts{
        "pkh(" + K(0) + ")",
        "sh(wsh(multi(2,[aabbccdd/0'/1]" + K(0) + "," + K(1) + "," + Xpub() + "/3/*)))",
        "sortedmulti(1," + K(2) + "," + K(1) + ")",
        "tr(" + XHex(0) + ",{pk(" + XHex(1) + "),{pk(" + XHex(2) + "),pk(" + XHex(3) + ")}})",
        "raw(deadbeef)",
        "addr(" + EncodeDestination(PKHash(TestPubKey(5).GetID())) + ")",
        "combo(" + Hex(TestPubKey(3, false)) + ")",
    };
    for (const auto& text : texts) {
        FlatSigningProvider out;
        auto desc = MustParse(text, out);
        if (!desc) continue;
        const std::string printed = desc->ToString();
        EXPECT_EQ(printed, text + "#" + ComputeDescriptorChecksum(text));
        std::string error;
        // The last argument makes the checksum mandatory, so the one that ToString appended is
        // verified as well.
        auto again = ParseDescriptor(printed, out, error, true);
        ASSERT_TRUE(again) << printed << ": " << error;
        EXPECT_EQ(again->ToString(), printed);
    }

    // A confidential address keeps its blinding key in the text, not in the script.
    const PKHash confidential(TestPubKey(5).GetID(), TestPubKey(6));
    const std::string conf_text = "addr(" + EncodeDestination(confidential) + ")";
    // If both addresses encoded alike, the checks below would pass without showing that the
    // blinding key is kept.
    ASSERT_NE(EncodeDestination(confidential), EncodeDestination(PKHash(TestPubKey(5).GetID())));
    FlatSigningProvider conf_out;
    auto conf = MustParse(conf_text, conf_out);
    ASSERT_TRUE(conf);
    EXPECT_EQ(conf->ToString(), AppendChecksum(conf_text));
    std::vector<CScript> conf_scripts;
    ASSERT_TRUE(conf->Expand(0, conf_out, conf_scripts, conf_out));
    // The expected script comes from the same key hash without a blinding key.
    EXPECT_EQ(conf_scripts, std::vector<CScript>{GetScriptForDestination(PKHash(TestPubKey(5).GetID()))});

    // Private form: WIF and xprv come back where the provider has the keys.
    FlatSigningProvider keys;
    const std::string text = "wsh(multi(1," + wif + "," + xprv + "/0h/*))";
    auto desc = MustParse(text, keys);
    ASSERT_TRUE(desc);
    // One entry is the WIF key, the other the root key of the xprv; children are not stored at
    // parse time.
    EXPECT_EQ(keys.keys.size(), 2u);
    std::string priv;
    ASSERT_TRUE(desc->ToPrivateString(keys, priv));
    // The h of the input comes back as ', which also changes the checksum, so the expected text is
    // built anew and not taken from the input.
    EXPECT_EQ(priv, AppendChecksum("wsh(multi(1," + wif + "," + xprv + "/0'/*))"));
    // The descriptor itself does not keep the secrets: without a provider that has them the
    // private form fails.
    EXPECT_FALSE(desc->ToPrivateString(g_empty_signing_provider, priv));
    EXPECT_EQ(desc->ToString(), AppendChecksum("wsh(multi(1," + K(4) + "," + Xpub() + "/0'/*))"));
    std::string normalized;
    ASSERT_TRUE(desc->ToNormalizedString(keys, normalized));
    // A fingerprint is the first 4 bytes of the key hash, here of the master key.
    const std::string fpr = ToHexString(std::span<const unsigned char>(m_master.key.GetPubKey().GetID().begin(), 4));
    // The xprv had no origin of its own, so one is made from the master's fingerprint and the step
    // 0', and the xpub becomes the child at 0'. The WIF key has no path and prints as its plain
    // public key.
    EXPECT_EQ(normalized, AppendChecksum("wsh(multi(1," + K(4) + ",[" + fpr + "/0']" + EncodeExtPubKey(Child({H}).Neuter()) + "/*))"));

    FlatSigningProvider priv_out;
    // Yields the keys that sign for position 3: the WIF key unchanged and the child 0'/3. The
    // extended root key is not passed on.
    desc->ExpandPrivate(3, keys, priv_out);
    EXPECT_EQ(priv_out.keys.size(), 2u);
    EXPECT_EQ(priv_out.keys.count(secret.GetPubKey().GetID()), 1u);
    EXPECT_EQ(priv_out.keys.count(Child({H, 3}).key.GetPubKey().GetID()), 1u);
}

// Shows which cache entries are enough to expand a position without the provider that first
// derived it.
TEST_F(DescriptorTest, ExpansionThroughTheCache)
{
    FlatSigningProvider none;
    auto desc = MustParse("wpkh(" + Xpub() + "/0/*)", none);
    ASSERT_TRUE(desc);
    EXPECT_TRUE(desc->IsRange());
    DescriptorCache cache;
    std::vector<CScript> scripts;
    FlatSigningProvider out;
    // One expansion at position 0 stores the parent xpub at /0, and the positions tried below are
    // unhardened children of it.
    ASSERT_TRUE(desc->Expand(0, none, scripts, out, &cache));
    for (uint32_t pos : {0u, 1u, 500u}) {
        std::vector<CScript> from_cache;
        FlatSigningProvider cached_out;
        ASSERT_TRUE(desc->ExpandFromCache(pos, cache, from_cache, cached_out)) << pos;
        const CPubKey expect = Child({0, pos}).key.GetPubKey();
        ASSERT_EQ(from_cache.size(), 1u);
        EXPECT_EQ(from_cache[0], GetScriptForDestination(WitnessV0KeyHash(expect.GetID())));
        ASSERT_EQ(cached_out.origins.count(expect.GetID()), 1u);
        // The path is counted from the master key, although the derivation started from the cached
        // parent.
        EXPECT_EQ(cached_out.origins[expect.GetID()].second.path, (std::vector<uint32_t>{0, pos}));
    }
    // Expanding from the cache with a derived cache stores exactly the key
    // derived from the parent; that entry alone then expands the position.
    {
        DescriptorCache derived;
        std::vector<CScript> from_parent;
        FlatSigningProvider parent_out;
        // Reads from cache and writes to derived. The parent was read and not newly learned, so it
        // is left out of derived.
        ASSERT_TRUE(desc->ExpandFromCache(7, cache, from_parent, parent_out, &derived));
        EXPECT_TRUE(derived.GetCachedParentXpubs().empty());
        EXPECT_TRUE(derived.GetCachedLastHardenedXpubs().empty());
        CExtendedPubKey stored;
        // Derived entries are filed under the key index, then the position: key 0, position 7.
        ASSERT_TRUE(derived.GetCachedDerivedXpub(0, 7, stored));
        EXPECT_EQ(stored, Child({0, 7}).Neuter());
        std::vector<CScript> from_derived;
        FlatSigningProvider derived_out;
        // No parent is present in derived, so the match shows the stored child being used
        // directly, with the same origins.
        ASSERT_TRUE(desc->ExpandFromCache(7, derived, from_derived, derived_out));
        EXPECT_EQ(from_derived, from_parent);
        EXPECT_EQ(derived_out.origins, parent_out.origins);
        // A position read from a derived entry adds nothing more.
        DescriptorCache again;
        ASSERT_TRUE(desc->ExpandFromCache(7, derived, from_derived, derived_out, &again));
        EXPECT_TRUE(again.GetCachedDerivedXpubs().empty());
    }
    // Nothing cached: the cache-only expansion fails and leaves out alone.
    std::vector<CScript> untouched{CScript() << OP_TRUE};
    FlatSigningProvider empty_out;
    EXPECT_FALSE(desc->ExpandFromCache(0, DescriptorCache(), untouched, empty_out));
    EXPECT_EQ(untouched.size(), 1u);
    EXPECT_TRUE(empty_out.origins.empty());

    // Keys are numbered in text order through the nesting: A 0, B 1.
    auto nested = MustParse("sh(wsh(multi(1," + Xpub() + "/1/*," + Xpub() + "/2/*)))", none);
    DescriptorCache ncache;
    // The two keys end in different parents, /1 and /2, so swapped indexes would show in the
    // comparisons below.
    ASSERT_TRUE(nested->Expand(9, none, scripts, out, &ncache));
    const auto parents = ncache.GetCachedParentXpubs();
    ASSERT_EQ(parents.size(), 2u);
    EXPECT_EQ(parents.at(0), Child({1}).Neuter());
    EXPECT_EQ(parents.at(1), Child({2}).Neuter());

    // A hardened range: only the positions derived with the private key.
    FlatSigningProvider keys;
    auto hardened = MustParse("pkh(" + EncodeExtKey(m_master) + "/*h)", keys);
    DescriptorCache hcache;
    // The position is a hardened step, so the cache receives the child at 2' itself; the parent
    // xpub could not produce it.
    ASSERT_TRUE(hardened->Expand(2, keys, scripts, out, &hcache));
    // Neither a private key nor a cache is supplied, so there is no way to take the hardened step.
    EXPECT_FALSE(hardened->Expand(3, none, scripts, out));
    std::vector<CScript> hs;
    FlatSigningProvider hout;
    EXPECT_TRUE(hardened->ExpandFromCache(2, hcache, hs, hout));
    EXPECT_EQ(hs[0], GetScriptForDestination(PKHash(Child({2 | H}).key.GetPubKey().GetID())));
    EXPECT_FALSE(hardened->ExpandFromCache(3, hcache, hs, hout));

    // A freshly filled cache folds into a stored one as just its new entries.
    DescriptorCache stored = hcache;
    DescriptorCache fresh;
    ASSERT_TRUE(hardened->Expand(4, keys, scripts, out, &fresh));
    ASSERT_TRUE(hardened->Expand(2, keys, scripts, out, &fresh));
    const DescriptorCache diff = stored.MergeAndDiff(fresh);
    ASSERT_EQ(diff.GetCachedDerivedXpubs().size(), 1u);
    // The outer map is indexed by key and the inner one by position, so a size of 1 at both levels
    // means one new entry.
    EXPECT_EQ(diff.GetCachedDerivedXpubs().at(0).size(), 1u);
    // The first merge already added position 4 to stored, so repeating it finds nothing new.
    EXPECT_TRUE(stored.MergeAndDiff(fresh).GetCachedDerivedXpubs().empty());
}

// Shows how the inferred text depends on what the provider knows, falling back to addr() or raw()
// when it knows too little.
TEST_F(DescriptorTest, InferenceFromScripts)
{
    const CPubKey a = TestPubKey(0), b = TestPubKey(1), c = TestPubKey(2);
    FlatSigningProvider empty;
    // Cuts off the last 9 characters, '#' and the 8 of the checksum, so that expectations can be
    // written without it.
    auto text_of = [](const CScript& script, const SigningProvider& provider) {
        const std::string s = InferDescriptorFromScript(script, provider)->ToString();
        return s.substr(0, s.size() - 9);
    };

    const CScript pkh = GetScriptForDestination(PKHash(a.GetID()));
    // The script holds only a hash of the key, so without the public key the address is the most
    // that can be said.
    EXPECT_EQ(text_of(pkh, empty), "addr(" + EncodeDestination(PKHash(a.GetID())) + ")");
    FlatSigningProvider known;
    known.pubkeys[a.GetID()] = a;
    EXPECT_EQ(text_of(pkh, known), "pkh(" + Hex(a) + ")");
    KeyOrigin origin;
    origin.fingerprint = {0xde, 0xad, 0xbe, 0xef};
    origin.path = {44 | H, 1};
    known.origins[a.GetID()] = {a, origin};
    EXPECT_EQ(text_of(pkh, known), "pkh([deadbeef/44'/1]" + Hex(a) + ")");

    EXPECT_EQ(text_of(GetScriptForRawPubKey(b), empty), "pk(" + Hex(b) + ")");
    // The keys keep the order of the script, c, a, b, and the result is multi(), since a script
    // does not say whether sorting was intended.
    EXPECT_EQ(text_of(GetScriptForMultisig(2, {c, a, b}), empty), "multi(2," + Hex(c) + "," + Hex(a) + "," + Hex(b) + ")");
    EXPECT_EQ(text_of(CScript() << OP_RETURN, empty), "raw(6a)");
    // This text describes an empty script but is not accepted by the parser, as the raw() row of
    // ParseErrors shows.
    EXPECT_EQ(text_of(CScript(), empty), "raw()");
    EXPECT_EQ(text_of(ScriptHex("51ae00"), empty), "raw(51ae00)");

    // Script hash: unknown, then a known witness key hash redeem script.
    const CScript wpkh = GetScriptForDestination(WitnessV0KeyHash(b.GetID()));
    const CScript sh = GetScriptForDestination(ScriptHash(wpkh));
    EXPECT_EQ(text_of(sh, empty), "addr(" + EncodeDestination(ScriptHash(wpkh)) + ")");
    FlatSigningProvider redeem;
    // Two lookups are needed in turn: the script hash leads to the redeem script, and the key hash
    // inside that leads to the key.
    redeem.scripts[CScriptID(wpkh)] = wpkh;
    redeem.pubkeys[b.GetID()] = b;
    EXPECT_EQ(text_of(sh, redeem), "sh(wpkh(" + Hex(b) + "))");
    // A redeem script whose key is unknown renders as sh(addr(...)), which
    // the parser refuses.
    FlatSigningProvider half;
    // Supplies the redeem script but not the key, so inference gets one level down and then stops
    // at an address.
    half.scripts[CScriptID(pkh)] = pkh;
    const CScript sh_pkh = GetScriptForDestination(ScriptHash(pkh));
    const std::string sh_addr = InferDescriptorFromScript(sh_pkh, half)->ToString();
    EXPECT_EQ(sh_addr.substr(0, sh_addr.size() - 9), "sh(addr(" + EncodeDestination(PKHash(a.GetID())) + "))");
    std::string error;
    // The checksum in the text is valid, so the refusal comes from the nesting alone.
    EXPECT_FALSE(ParseDescriptor(sh_addr, half, error, true));
    EXPECT_EQ(error, "Can only have addr() at top level");

    // Witness script hash through the provider's script map.
    const CScript multi = GetScriptForMultisig(1, {a, b});
    FlatSigningProvider wsh_known;
    // The provider files scripts under the 20-byte script ID, while the output carries the 32-byte
    // witness script hash, so inference has to get from one to the other.
    wsh_known.scripts[CScriptID(multi)] = multi;
    EXPECT_EQ(text_of(GetScriptForDestination(WitnessV0ScriptHash(multi)), wsh_known), "wsh(multi(1," + Hex(a) + "," + Hex(b) + "))");

    // Taproot: spend data turn an address into the tree it came from.
    FlatSigningProvider parsed;
    const std::string tr_text = "tr(" + XHex(0) + ",{pk(" + XHex(1) + "),{pk(" + XHex(2) + "),pk(" + XHex(3) + ")}})";
    auto tr = MustParse(tr_text, parsed);
    FlatSigningProvider tr_out;
    std::vector<CScript> scripts;
    ASSERT_TRUE(tr->Expand(0, parsed, scripts, tr_out));
    // An output key by itself reveals neither the internal key nor the leaves.
    EXPECT_EQ(text_of(scripts[0], empty).rfind("addr(", 0), 0u);
    // The expansion recorded each key's own fingerprint as its origin, and
    // the spend data fix the tree's shape but not the order of two siblings.
    const std::string fpr = ToHexString(std::span<const unsigned char>(TestPubKey(0).GetID().begin(), 4));
    const std::string inferred_text = InferDescriptorFromScript(scripts[0], tr_out)->ToString();
    // Compares the beginning only: the internal key with its origin, then a pk() leaf ahead of the
    // nested pair. The order within that pair is not fixed, so the rest is checked by expanding
    // it.
    EXPECT_EQ(inferred_text.rfind("tr([" + fpr + "]" + XHex(0) + ",{pk([", 0), 0u) << inferred_text;
    // It parses back and expands to the script it came from.
    FlatSigningProvider again;
    auto reparsed = MustParse(inferred_text, again);
    ASSERT_TRUE(reparsed);
    std::vector<CScript> again_scripts;
    // Swapping two siblings does not change the root of the tree, so the script has to match even
    // if the text differs from tr_text.
    ASSERT_TRUE(reparsed->Expand(0, empty, again_scripts, again));
    EXPECT_EQ(again_scripts, scripts);
}

// Runs damaged descriptor texts and damaged scripts through the whole chain. Failures are allowed,
// but accepted input has to keep its round trip.
TEST_F(DescriptorTest, RandomAndMutatedTextsFailCleanly)
{
    FastRandomContext rng(uint256(std::vector<unsigned char>(32, 0x61)));
    // The address ends in '#' with nothing behind it, which is refused until an edit removes or
    // alters that end. The two texts with full checksums mostly exercise the mismatch path.
    const std::vector<std::string> seeds{
        "sh(wsh(multi(2,[aabbccdd/0h/1]" + K(0) + "," + K(1) + "," + Xpub() + "/3/*)))",
        "tr(" + XHex(0) + ",{pk(" + XHex(1) + "),{pk(" + XHex(2) + "),pk(" + EncodeExtKey(m_master) + "/1h/*)}})",
        "combo(" + EncodeSecret(TestKey(2)) + ")",
        "addr(" + EncodeDestination(PKHash(TestPubKey(5).GetID())) + ")#",
        AppendChecksum("sortedmulti(1," + K(2) + "," + K(1) + ")"),
        "raw(deadbeef)#89f8spxm",
    };
    const std::string alphabet = "(){},#[]/'h*0123456789abcdefxpubtrshwpkmultiraw \t";
    for (int iter = 0; iter < 3000; ++iter) {
        std::string text = seeds[rng.randrange(seeds.size())];
        const int edits = 1 + rng.randrange(4);
        for (int e = 0; e < edits; ++e) {
            const size_t at = text.empty() ? 0 : rng.randrange(text.size());
            switch (rng.randrange(4)) {
            case 0: if (!text.empty()) text[at] = alphabet[rng.randrange(alphabet.size())]; break;
            case 1: text.resize(at); break;
            // Inserts any byte value, including zero and bytes above 127, which the alphabet does
            // not contain.
            case 2: text.insert(text.begin() + at, static_cast<char>(rng.randbits(8))); break;
            default: text.insert(text.begin() + at, alphabet[rng.randrange(alphabet.size())]);
            }
        }
        FlatSigningProvider out;
        std::string error;
        // Requiring the checksum half of the time lets texts without one through in the other
        // half, so that the later steps get work.
        auto desc = ParseDescriptor(text, out, error, (rng.randbits(1) != 0));
        // The message is not checked, because some refusals leave error untouched, as ParseErrors
        // shows.
        if (!desc) continue;
        DescriptorCache cache;
        std::vector<CScript> scripts;
        FlatSigningProvider exp;
        // Stays below 1000, well clear of the hardened bit, which the key expression tests cover.
        const uint32_t pos = static_cast<uint32_t>(rng.randrange(1000));
        (void)desc->Expand(pos, out, scripts, exp, &cache);
        (void)desc->ExpandFromCache(pos, cache, scripts, exp);
        desc->ExpandPrivate(pos, out, exp);
        std::string s;
        const std::string printed = desc->ToString();
        (void)desc->ToPrivateString(out, s);
        (void)desc->ToNormalizedString(out, s, &cache);
        (void)desc->GetOutputType();
        // What was accepted has to print as text that passes with a mandatory checksum, and
        // printing that again must change nothing.
        auto again = ParseDescriptor(printed, out, error, true);
        ASSERT_TRUE(again) << printed << ": " << error;
        EXPECT_EQ(again->ToString(), printed);
    }

    // Inference over random scripts and over mutated standard ones.
    FlatSigningProvider knows;
    // Just the first key is known, so its key hash script can be inferred as pkh() while the
    // taproot output has no spend data to go on.
    knows.pubkeys[TestPubKey(0).GetID()] = TestPubKey(0);
    const std::vector<CScript> bases{
        GetScriptForDestination(PKHash(TestPubKey(0).GetID())),
        GetScriptForMultisig(1, {TestPubKey(0), TestPubKey(1)}),
        GetScriptForRawPubKey(TestPubKey(1)),
        GetScriptForDestination(WitnessV1Taproot(TestXOnly(2))),
    };
    for (int iter = 0; iter < 2000; ++iter) {
        std::vector<unsigned char> bytes;
        if ((rng.randbits(1) != 0)) {
            const CScript& base = bases[rng.randrange(bases.size())];
            bytes.assign(base.begin(), base.end());
            // The new byte may equal the old one, so now and then the standard script goes through
            // unchanged.
            bytes[rng.randrange(bytes.size())] = static_cast<unsigned char>(rng.randbits(8));
            // The new length runs from 0 to the full size inclusive, so the result can be empty or
            // keep its length.
            if ((rng.randbits(1) != 0)) bytes.resize(rng.randrange(bytes.size() + 1));
        } else {
            bytes.resize(rng.randrange(40));
            for (auto& byte : bytes) byte = static_cast<unsigned char>(rng.randbits(8));
        }
        const CScript script(bytes.begin(), bytes.end());
        auto desc = InferDescriptorFromScript(script, knows);
        // Inference has an answer for any bytes, with raw() as the last resort, so null is never
        // acceptable.
        ASSERT_TRUE(desc);
        (void)desc->ToString();
        std::vector<CScript> scripts;
        FlatSigningProvider out;
        // A failed expansion is tolerated, but one that succeeds has to give back exactly the
        // script the descriptor was inferred from.
        if (desc->Expand(0, knows, scripts, out)) {
            ASSERT_EQ(scripts.size(), 1u);
            EXPECT_EQ(scripts[0], script);
        }
    }
}
