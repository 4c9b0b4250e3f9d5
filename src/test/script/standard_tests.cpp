// Standard output scripts: the kind and solutions of each template and of
// its near misses, the chain-specific kinds, destinations to scripts and
// back, the builders, and random scripts through the classifier.
#include <script/standard.h>
#include <test/primitives/mode_guard.h>
#include <test/script/test_keys.h>

#include <random.h>

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

namespace {

using Solutions = std::vector<std::vector<unsigned char>>;

std::vector<unsigned char> Repeat(unsigned char b, size_t n) { return std::vector<unsigned char>(n, b); }

// Joins the parts byte for byte and adds no push opcodes, so a case spells out its own length
// bytes and can hold encodings that operator<< would not write. {0xa9, 0x14}, h20, {0x87} gives 2
// + 20 + 1 = 23 bytes.
CScript Cat(std::initializer_list<std::vector<unsigned char>> parts)
{
    CScript s;
    for (const auto& p : parts) s.insert(s.end(), p.begin(), p.end());
    return s;
}

/** Flags restored after each test; both chain kinds off unless a case asks. */
struct StandardTest : ::testing::Test {
    ModeGuard guard{false};
    // Read while the fixture is constructed, before the test body runs. gtest builds a new fixture
    // for each TEST_F and calls TearDown even after a failed ASSERT, so a case that sets the flag
    // does not leak it into the next test.
    bool aremine = g_anyonecanspend_aremine;
    void TearDown() override { g_anyonecanspend_aremine = aremine; }
};

// One row of the Solver table. The two flags come last and default to false, so only rows that
// depend on a chain-specific kind name them.
struct SolverCase {
    const char* name;
    CScript script;
    TxoutType kind;
    Solutions solutions;
    bool quillon = false;
    bool aremine = false;
};

// The required count and the keys go through operator<<, but n_bytes and tail are inserted raw. A
// case can therefore choose how the key count is encoded, such as {0x01, 0x11} for 17, or put a
// stray opcode just before OP_CHECKMULTISIG.
CScript Multisig(ScriptOpcode m_op, std::vector<CPubKey> keys, std::vector<unsigned char> n_bytes, std::vector<unsigned char> tail = {})
{
    CScript s;
    s << m_op;
    for (const auto& k : keys) s << KeyBytes(k);
    s.insert(s.end(), n_bytes.begin(), n_bytes.end());
    s.insert(s.end(), tail.begin(), tail.end());
    s << OP_CHECKMULTISIG;
    return s;
}

// Table rows call this once for the script and again for the expected solutions, so they rely on
// TestPubKey giving the same key for the same index.
std::vector<CPubKey> Keys(unsigned int n)
{
    std::vector<CPubKey> keys;
    for (unsigned int i = 0; i < n; ++i) keys.push_back(TestPubKey(i));
    return keys;
}

// The layout Solver must answer for multisig: the required count as one byte, each key without its
// push opcode, then the key count as one byte. 2-of-3 gives five entries: {2}, three keys, {3}.
Solutions MultisigSolutions(unsigned char m, const std::vector<CPubKey>& keys)
{
    Solutions s{{m}};
    for (const auto& k : keys) s.push_back(KeyBytes(k));
    s.push_back({static_cast<unsigned char>(keys.size())});
    return s;
}

TEST_F(StandardTest, SolverKindsAndSolutions)
{
    const auto h20 = Repeat(0x11, 20);
    const auto h32 = Repeat(0x22, 32);
    const CPubKey comp = TestPubKey(0);
    const CPubKey uncomp = TestPubKey(0, false);
    // Replaces only the header byte and keeps the length, which lets the rows set header against
    // size: 65 bytes with 06 is still a pubkey, while 65 bytes with 02 or 33 bytes with 04 is not.
    auto with_header = [](CPubKey k, unsigned char header) {
        auto b = KeyBytes(k);
        b[0] = header;
        return b;
    };
    // 17 is the first count with no opcode of its own, since OP_16 is the highest, so it has to be
    // written as a number push. 21 is one past the limit of 20 keys.
    const auto k17 = Keys(17);
    const auto k21 = Keys(21);

    // Near misses sit beside the template they resemble and expect NONSTANDARD with no solutions.
    // Some kinds also return no solutions: 6a 01ff 4c02aabb 00 is OP_RETURN, a one-byte push, a
    // PUSHDATA1 push of two bytes and an empty push, and gives NULL_DATA with an empty list.
    // WITNESS_UNKNOWN puts the version before the program, so 6002aabb gives {0x10} and {0xaa,
    // 0xbb}, whereas the v0 and taproot kinds return the program alone. The same empty script or
    // OP_TRUE appears twice to show that the flag decides its kind.
    const std::vector<SolverCase> cases = {
        {"empty in quillon mode", CScript(), TxoutType::FEE, {}, true},
        {"empty outside quillon mode", CScript(), TxoutType::NONSTANDARD, {}},
        {"OP_TRUE with anyone-can-spend outputs mine", CScript() << OP_TRUE, TxoutType::OP_TRUE, {}, false, true},
        {"OP_TRUE otherwise", CScript() << OP_TRUE, TxoutType::NONSTANDARD, {}},
        {"p2sh", Cat({{0xa9, 0x14}, h20, {0x87}}), TxoutType::SCRIPTHASH, {h20}},
        {"p2sh with a trailing byte", Cat({{0xa9, 0x14}, h20, {0x87, 0x00}}), TxoutType::NONSTANDARD, {}},
        {"p2sh pushed with PUSHDATA1", Cat({{0xa9, 0x4c, 0x14}, h20, {0x87}}), TxoutType::NONSTANDARD, {}},
        {"v0 key hash", Cat({{0x00, 0x14}, h20}), TxoutType::WITNESS_V0_KEYHASH, {h20}},
        {"v0 script hash", Cat({{0x00, 0x20}, h32}), TxoutType::WITNESS_V0_SCRIPTHASH, {h32}},
        {"v0 of 25 bytes", Cat({{0x00, 0x19}, Repeat(1, 25)}), TxoutType::NONSTANDARD, {}},
        {"taproot", Cat({{0x51, 0x20}, h32}), TxoutType::WITNESS_V1_TAPROOT, {h32}},
        {"v1 of 20 bytes", Cat({{0x51, 0x14}, h20}), TxoutType::WITNESS_UNKNOWN, {{0x01}, h20}},
        {"v16 of 2 bytes", ScriptHex("6002aabb"), TxoutType::WITNESS_UNKNOWN, {{0x10}, {0xaa, 0xbb}}},
        {"v1 of 41 bytes", Cat({{0x51, 0x29}, Repeat(1, 41)}), TxoutType::NONSTANDARD, {}},
        {"OP_RETURN alone", ScriptHex("6a"), TxoutType::NULL_DATA, {}},
        {"OP_RETURN pushes", ScriptHex("6a01ff4c02aabb00"), TxoutType::NULL_DATA, {}},
        {"OP_RETURN OP_DUP", ScriptHex("6a76"), TxoutType::NONSTANDARD, {}},
        {"OP_RETURN truncated push", ScriptHex("6a02aa"), TxoutType::NONSTANDARD, {}},
        {"pubkey compressed", GetScriptForRawPubKey(comp), TxoutType::PUBKEY, {KeyBytes(comp)}},
        {"pubkey uncompressed", GetScriptForRawPubKey(uncomp), TxoutType::PUBKEY, {KeyBytes(uncomp)}},
        {"pubkey hybrid header 06", Cat({{0x41}, with_header(uncomp, 0x06), {0xac}}), TxoutType::PUBKEY, {with_header(uncomp, 0x06)}},
        {"65-byte push with header 02", Cat({{0x41}, with_header(uncomp, 0x02), {0xac}}), TxoutType::NONSTANDARD, {}},
        {"33-byte push with header 04", Cat({{0x21}, with_header(comp, 0x04), {0xac}}), TxoutType::NONSTANDARD, {}},
        {"pubkey hash", Cat({{0x76, 0xa9, 0x14}, h20, {0x88, 0xac}}), TxoutType::PUBKEYHASH, {h20}},
        {"pubkey hash ending OP_CHECKSIGVERIFY", Cat({{0x76, 0xa9, 0x14}, h20, {0x88, 0xad}}), TxoutType::NONSTANDARD, {}},
        {"1-of-1", Multisig(OP_1, Keys(1), {OP_1}), TxoutType::MULTISIG, MultisigSolutions(1, Keys(1))},
        {"2-of-3", Multisig(OP_2, Keys(3), {OP_3}), TxoutType::MULTISIG, MultisigSolutions(2, Keys(3))},
        {"uncompressed key in multisig", Multisig(OP_1, {uncomp}, {OP_1}), TxoutType::MULTISIG, MultisigSolutions(1, {uncomp})},
        {"count does not match the keys", Multisig(OP_1, Keys(1), {OP_2}), TxoutType::NONSTANDARD, {}},
        {"more required than keys", Multisig(OP_2, Keys(1), {OP_1}), TxoutType::NONSTANDARD, {}},
        {"required as OP_0", Multisig(OP_0, Keys(1), {OP_1}), TxoutType::NONSTANDARD, {}},
        {"stray byte before OP_CHECKMULTISIG", Multisig(OP_1, Keys(1), {OP_1}, {OP_NOP}), TxoutType::NONSTANDARD, {}},
        {"17 keys counted by a one-byte push", Multisig(OP_1, k17, {0x01, 0x11}), TxoutType::MULTISIG, MultisigSolutions(1, k17)},
        {"17 keys counted with PUSHDATA1", Multisig(OP_1, k17, {0x4c, 0x01, 0x11}), TxoutType::NONSTANDARD, {}},
        {"5 written as a push", Multisig(OP_1, Keys(5), {0x01, 0x05}), TxoutType::NONSTANDARD, {}},
        {"21 keys", Multisig(OP_1, k21, {0x01, 0x15}), TxoutType::NONSTANDARD, {}},
        {"count with a padded encoding", Multisig(OP_1, k17, {0x02, 0x11, 0x00}), TxoutType::NONSTANDARD, {}},
        {"lone OP_CHECKMULTISIG", ScriptHex("ae"), TxoutType::NONSTANDARD, {}},
    };
    for (const auto& c : cases) {
        // Both flags are written for every row, so no row inherits the setting of the one before
        // it.
        g_con_quillonmode = c.quillon;
        g_anyonecanspend_aremine = c.aremine;
        // The junk entry gives the rows that expect {} their force: a solver that returned without
        // touching the vector would leave {0xde, 0xad} behind and fail the comparison.
        Solutions sol{{0xde, 0xad}}; // cleared by the solver
        EXPECT_EQ(Solver(c.script, sol), c.kind) << c.name;
        EXPECT_EQ(sol, c.solutions) << c.name;
    }
}

TEST_F(StandardTest, OutputTypeNames)
{
    const std::vector<std::pair<TxoutType, std::string>> names = {
        {TxoutType::NONSTANDARD, "nonstandard"},
        {TxoutType::PUBKEY, "pubkey"},
        {TxoutType::PUBKEYHASH, "pubkeyhash"},
        {TxoutType::SCRIPTHASH, "scripthash"},
        {TxoutType::MULTISIG, "multisig"},
        {TxoutType::NULL_DATA, "nulldata"},
        {TxoutType::WITNESS_V0_SCRIPTHASH, "witness_v0_scripthash"},
        {TxoutType::WITNESS_V0_KEYHASH, "witness_v0_keyhash"},
        {TxoutType::WITNESS_V1_TAPROOT, "witness_v1_taproot"},
        {TxoutType::WITNESS_UNKNOWN, "witness_unknown"},
        {TxoutType::OP_TRUE, "true"},
        {TxoutType::FEE, "fee"},
    };
    for (size_t i = 0; i < names.size(); ++i) {
        // Pins the numeric values as well as the names: the row's position must equal the enum
        // value, from NONSTANDARD at 0 to FEE at 11. A kind inserted in the middle would shift the
        // later ones and fail here.
        EXPECT_EQ(static_cast<int>(names[i].first), int(i));
        EXPECT_EQ(GetTxnOutputType(names[i].first), names[i].second);
    }
}

TEST_F(StandardTest, DestinationAlternativesKeepTheirIndex)
{
    const std::vector<CTxDestination> dests = {CNoDestination(), PKHash(),           ScriptHash(),     WitnessV0ScriptHash(),
                                               WitnessV0KeyHash(), WitnessV1Taproot(), WitnessUnknown(), NullData()};
    for (size_t i = 0; i < dests.size(); ++i) {
        EXPECT_EQ(dests[i].index(), i);
        // Validity follows the alternative held, not its contents: default-constructed hashes and
        // an empty NullData count as valid, and only CNoDestination at index 0 does not.
        EXPECT_EQ(IsValidDestination(dests[i]), i != 0);
    }
}

TEST_F(StandardTest, DestinationConstructorsAndIds)
{
    const CPubKey key = TestPubKey(4);
    const CPubKey blinding = TestPubKey(5);
    const CScript script = ScriptHex("5152");

    EXPECT_EQ(ToKeyID(PKHash(key)), key.GetID());
    EXPECT_EQ(ToKeyID(PKHash(key.GetID())), key.GetID());
    // The witness key hash takes over the hash held by the PKHash, so both forms lead back to the
    // same key ID.
    EXPECT_EQ(ToKeyID(WitnessV0KeyHash(PKHash(key, blinding))), key.GetID());
    EXPECT_EQ(ToScriptID(ScriptHash(script)), CScriptID(script));
    EXPECT_EQ(ToScriptID(ScriptHash(CScriptID(script), blinding)), CScriptID(script));

    // Only the constructors given a blinding key store one; a witness key
    // hash made from a PKHash drops it.
    EXPECT_FALSE(PKHash(key).blinding_pubkey.IsValid());
    EXPECT_EQ(PKHash(key, blinding).blinding_pubkey, blinding);
    EXPECT_EQ(ScriptHash(script, blinding).blinding_pubkey, blinding);
    EXPECT_EQ(WitnessV0ScriptHash(script, blinding).blinding_pubkey, blinding);
    EXPECT_FALSE(WitnessV0KeyHash(PKHash(key, blinding)).blinding_pubkey.IsValid());
    // Both sides wrap the same hash, but a variant also compares which alternative it holds, so
    // the two address kinds stay distinct.
    EXPECT_NE(CTxDestination(PKHash(key)), CTxDestination(WitnessV0KeyHash(PKHash(key))));

    // The blinding key takes no part in equality or order: an address and
    // its confidential form are one member of a destination set or map.
    const std::vector<std::pair<CTxDestination, CTxDestination>> forms = {
        {PKHash(key, blinding), PKHash(key)},
        {ScriptHash(script, blinding), ScriptHash(script)},
        {WitnessV0ScriptHash(script, blinding), WitnessV0ScriptHash(script)},
    };
    for (const auto& [confidential, plain] : forms) {
        EXPECT_EQ(confidential, plain);
        EXPECT_FALSE(confidential < plain);
        // std::set treats two values as one when neither is less than the other, so the order has
        // to ignore the blinding key just as equality does. If only one of them did, lookups in
        // sets and maps would disagree with ==.
        EXPECT_FALSE(plain < confidential);
        const std::set<CTxDestination> set{confidential, plain};
        EXPECT_EQ(set.size(), 1u);
    }
    WitnessV0KeyHash wpkh{PKHash(key)}, wpkh_blinded{PKHash(key)};
    // Set directly on the field, because converting from a PKHash does not carry a blinding key
    // over.
    wpkh_blinded.blinding_pubkey = blinding;
    const std::vector<unsigned char> key_bytes = KeyBytes(key);
    // A compressed key is a header byte followed by the 32-byte x coordinate; skipping the first
    // byte leaves the x-only form.
    const CSchnorrPubKey xonly(std::span<const unsigned char>(key_bytes).subspan(1, 32));
    WitnessV1Taproot tr{xonly}, tr_blinded{xonly};
    tr_blinded.blinding_pubkey = blinding;
    // The first 20 key bytes serve only as an arbitrary version 2 program. The second object is a
    // copy, so the blinding key assigned next is the sole difference between the two.
    WitnessUnknown wu(2, std::span<const unsigned char>(key_bytes).first(20)), wu_blinded = wu;
    wu_blinded.blinding_pubkey = blinding;
    EXPECT_EQ(CTxDestination(wpkh), CTxDestination(wpkh_blinded));
    EXPECT_EQ(CTxDestination(tr), CTxDestination(tr_blinded));
    EXPECT_EQ(CTxDestination(wu), CTxDestination(wu_blinded));
    EXPECT_FALSE(CTxDestination(wu) < CTxDestination(wu_blinded) || CTxDestination(wu_blinded) < CTxDestination(wu));
    // The opposite check: with the same blinding key but different key hashes, the destinations
    // must still differ.
    EXPECT_NE(CTxDestination(PKHash(key, blinding)), CTxDestination(PKHash(TestPubKey(6), blinding)));

    // A witness program compares by its first `length` bytes only.
    const unsigned char prog[3] = {7, 8, 9};
    WitnessUnknown a(2, std::span<const unsigned char>(prog, 2)), b(2, prog);
    // b was built from all three bytes, so the 9 still lies behind the shortened length. Comparing
    // the whole buffer, or including that leftover byte, would make a and b unequal.
    b.length = 2;
    EXPECT_EQ(a, b);
}

TEST_F(StandardTest, ScriptsOfDestinations)
{
    const CPubKey key = TestPubKey(3);
    const CKeyHash id = key.GetID();
    // Hex of the 20 bytes in memory order, the order in which the script carries them.
    const std::string idhex = ToHexString(std::span<const unsigned char>(id.begin(), 20));
    const CScript redeem = ScriptHex("51");
    const CScriptID sid(redeem);
    const std::string sidhex = ToHexString(std::span<const unsigned char>(sid.begin(), 20));
    const auto prog = Repeat(0x5a, 7);

    // Each row gives the whole expected script in hex. In 6007, 60 is OP_16 and 07 the program
    // length. NullData items are written as plain pushes: {0x05} becomes 0105 and not OP_5, an
    // empty item becomes 00, and 76 bytes, one more than a direct push can hold, become 4c4c, the
    // PUSHDATA1 opcode followed by the length 0x4c.
    const std::vector<std::pair<CTxDestination, std::string>> cases = {
        {CNoDestination(), ""},
        {PKHash(key), "76a914" + idhex + "88ac"},
        {ScriptHash(redeem), "a914" + sidhex + "87"},
        // The v0 script hash is the single SHA-256 of the script (here the
        // published digest of the empty message).
        {WitnessV0ScriptHash(CScript()), "0020e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {WitnessV0KeyHash(PKHash(key)), "0014" + idhex},
        {WitnessUnknown(16, prog), "6007" + ToHexString(prog)},
        {WitnessUnknown(0, prog), "0007" + ToHexString(prog)},
        {NullData{{{0x05}, {}, Repeat(0xee, 76)}}, "6a" "0105" "00" "4c4c" + ToHexString(Repeat(0xee, 76))},
    };
    for (const auto& [dest, hex] : cases) EXPECT_EQ(HexOf(GetScriptForDestination(dest)), hex) << dest.index();

    // The blinding key never enters the script.
    const CPubKey blinding = TestPubKey(9);
    EXPECT_EQ(GetScriptForDestination(PKHash(key, blinding)), GetScriptForDestination(PKHash(key)));
    EXPECT_EQ(GetScriptForDestination(ScriptHash(redeem, blinding)), GetScriptForDestination(ScriptHash(redeem)));
}

TEST(StandardDeathTest, WitnessVersionBeyond16)
{
    WitnessUnknown w;
    // One past the highest version that has an opcode. The length of 2 is an ordinary program
    // size, so the version is the only thing wrong, and the death message must contain the failed
    // condition.
    w.version = 17;
    w.length = 2;
    EXPECT_DEATH(GetScriptForDestination(w), "n <= 16");
}

TEST_F(StandardTest, ExtractDestinationRoundTrips)
{
    const CPubKey key = TestPubKey(1);
    const std::vector<CScript> scripts = {
        GetScriptForDestination(PKHash(key)),
        GetScriptForDestination(ScriptHash(ScriptHex("52"))),
        GetScriptForDestination(WitnessV0KeyHash(PKHash(key))),
        GetScriptForDestination(WitnessV0ScriptHash(ScriptHex("52"))),
        GetScriptForDestination(WitnessV1Taproot(TestXOnly(1))),
        ScriptHex("5214" + std::string(40, '7')),
        ScriptHex("6002aabb"),
    };
    for (const auto& s : scripts) {
        // Starting from NullData means a call that returned true without writing the result would
        // be caught, since an empty NullData builds a lone OP_RETURN and matches none of the
        // scripts.
        CTxDestination dest = NullData{}; // replaced
        ASSERT_TRUE(ExtractDestination(s, dest)) << HexOf(s);
        EXPECT_EQ(GetScriptForDestination(dest), s);
        std::visit([](const auto& d) {
            // The lambda is instantiated for every alternative of the variant, including those
            // without this field, so the access must be guarded at compile time. A script holds no
            // blinding key, so an extracted destination must not have a valid one.
            if constexpr (requires { d.blinding_pubkey; }) {
                EXPECT_FALSE(d.blinding_pubkey.IsValid());
            }
        }, dest);
    }

    // Pay-to-key answers the key's hash.
    CTxDestination dest;
    ASSERT_TRUE(ExtractDestination(GetScriptForRawPubKey(key), dest));
    // This is why pay-to-key is missing from the round-trip list: the destination keeps only the
    // hash, and building a script from it gives pay-to-pubkey-hash instead.
    EXPECT_EQ(dest, CTxDestination(PKHash(key)));

    // No destination: out is left alone.
    g_con_quillonmode = true;
    // With both flags on, the empty script and OP_TRUE are recognized kinds, so the loop covers
    // known kinds that have no destination as well as the nonstandard ff. OP_RETURN data is
    // refused too, although NullData is a destination alternative.
    g_anyonecanspend_aremine = true;
    const PKHash marker(TestPubKey(5));
    for (const CScript& s : {CScript(), CScript() << OP_TRUE, ScriptHex("6a0101"), GetScriptForMultisig(1, Keys(2)), ScriptHex("ff")}) {
        CTxDestination out = marker;
        EXPECT_FALSE(ExtractDestination(s, out)) << HexOf(s);
        EXPECT_EQ(out, CTxDestination(marker));
    }
}

TEST_F(StandardTest, Builders)
{
    const auto k = Keys(3);
    CScript expect;
    expect << OP_2 << KeyBytes(k[0]) << KeyBytes(k[1]) << KeyBytes(k[2]) << OP_3 << OP_CHECKMULTISIG;
    EXPECT_EQ(GetScriptForMultisig(2, k), expect);
    // 17 has no opcode, so it becomes the one-byte push 01 11; the substr keeps just those two
    // bytes.
    EXPECT_EQ(HexOf(GetScriptForMultisig(17, {})).substr(0, 4), "0111");
    // The builder does not check its counts: -1 is written as OP_1NEGATE (4f), and zero keys as
    // OP_0 (00).
    EXPECT_EQ(HexOf(GetScriptForMultisig(-1, {})), "4f00ae");
    // An invalid key gives an empty push.
    EXPECT_EQ(HexOf(GetScriptForRawPubKey(CPubKey())), "00ac");
    // 51 is the required count, 00 the empty key push, and 51 the key count, which still includes
    // the invalid key.
    EXPECT_EQ(HexOf(GetScriptForMultisig(1, {CPubKey()})), "510051ae");
}

TEST_F(StandardTest, RandomScriptsClassifyCleanly)
{
    // The deterministic mode uses a fixed seed, so a failing script turns up again on the next
    // run.
    FastRandomContext rng(true);
    const CPubKey key = TestPubKey(2);
    const std::vector<CScript> seeds = {
        GetScriptForDestination(PKHash(key)),   GetScriptForDestination(ScriptHash(ScriptHex("51"))),
        GetScriptForDestination(WitnessV0KeyHash(PKHash(key))), GetScriptForDestination(WitnessV1Taproot(TestXOnly(2))),
        GetScriptForRawPubKey(key),             GetScriptForMultisig(2, Keys(3)),
        ScriptHex("6a0102"),                    ScriptHex("6002aabb"),
    };
    for (int iter = 0; iter < 4000; ++iter) {
        CScript s;
        switch (rng.randrange(3)) {
        case 0: { // random bytes
            // Lengths run from 0 to 79, so the empty script is among the inputs.
            const auto bytes = rng.randbytes(rng.randrange(80));
            s = CScript(std::span<const unsigned char>(bytes));
            break;
        }
        case 1: { // a template with bytes changed
            s = seeds[rng.randrange(seeds.size())];
            // Changes one to three bytes. A position may be hit twice and a new byte may equal the
            // old one, so some templates come through intact and still take the successful path
            // below.
            for (int n = rng.randrange(3) + 1; n > 0 && !s.empty(); --n) s[rng.randrange(s.size())] = static_cast<unsigned char>(rng.randbits(8));
            break;
        }
        default: { // a template cut short or extended
            s = seeds[rng.randrange(seeds.size())];
            if (rng.randbits(1)) {
                // The + 1 makes the full size a possible result, so the cut ranges from an empty
                // script to an unchanged template.
                s.resize(rng.randrange(s.size() + 1));
            } else {
                s.push_back(static_cast<unsigned char>(rng.randbits(8)));
            }
        }
        }
        // Both flags are drawn before Solver and ExtractDestination run, so the two calls classify
        // the script under the same settings.
        g_con_quillonmode = rng.randbits(1);
        g_anyonecanspend_aremine = rng.randbits(1);
        Solutions sol;
        const TxoutType kind = Solver(s, sol);
        // Whatever the bytes, the kind returned must be one that has a name.
        EXPECT_FALSE(GetTxnOutputType(kind).empty());
        CTxDestination dest;
        if (ExtractDestination(s, dest)) {
            ASSERT_TRUE(IsValidDestination(dest));
            // Every destination but pay-to-key's hash gives its script back.
            if (kind != TxoutType::PUBKEY) {
                // Compares exact bytes, so a script accepted in an encoding the builder would not
                // write, or with a stray byte ignored, fails here.
                EXPECT_EQ(GetScriptForDestination(dest), s) << HexOf(s);
            }
        }
    }
}

} // namespace
