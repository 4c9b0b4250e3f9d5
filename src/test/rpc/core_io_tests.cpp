// Text and JSON forms of amounts, scripts and transactions, and their
// parsers, with fuzz-style passes over random and truncated input.
#include <chainparams.h>
#include <chainparamsbase.h>
#include <core_io.h>
#include <primitives/block.h>
#include <chainparams_globals.h>
#include <primitives/chainmode.h>
#include <primitives/transaction.h>
#include <pubkey.h>
#include <script/script.h>
#include <streams.h>
#include <test/primitives/robustness.h>
#include <test/supervision/supervision_fixture.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <limits>

namespace {

// Checks the text and JSON that amounts, scripts and transactions turn into, and what the matching
// parsers accept, refuse and report. ScriptOf turns hex into a script and HexOf turns it back, so
// the tables can state inputs and results as hex. Tests that need chain parameters hold a
// ChainForForms, whose lifetime brackets a global flag, so the flag never leaks into the next
// test. The last test feeds varied bytes to the same parsers and hands whatever parses to the
// formatters, where the only tolerated exception is the script parser's own error.
std::string HexOf(const CScript& script) { return ToHexString(std::vector<unsigned char>(script.begin(), script.end())); }
CScript ScriptOf(const std::string& hex)
{
    const auto bytes = ParseHexBytes(hex);
    return CScript(bytes.begin(), bytes.end());
}

// Folds both outcomes into one string so that a table can list them side by side: "1 2 ADD 3
// EQUAL" gives "ok 5152935387", a refused text gives the exception's message. The "ok " prefix
// keeps an empty script apart from an empty message. An exception of another type is not caught
// and fails the calling test.
std::string ParseError(const std::string& text)
{
    try {
        return "ok " + HexOf(ParseScriptText(text));
    } catch (const std::runtime_error& e) {
        return e.what();
    }
}

/** Selects regtest parameters with the quillon flag the test asks for, and
 *  restores both. */
class ChainForForms
{
public:
    // The initializer reads the global flag before the body overwrites it; the destructor depends
    // on that order to put the old value back.
    explicit ChainForForms(bool quillon = true) : m_quillon{g_con_quillonmode}
    {
        SelectBaseParams("regtest");
        SelectParams("regtest");
        // Assigned after the parameters are selected, so the value the test asked for stands
        // whatever the selection leaves in the flag.
        g_con_quillonmode = quillon;
    }
    ~ChainForForms() { g_con_quillonmode = m_quillon; }

private:
    // Keeps the elliptic-curve verification context alive as long as the object, for code under
    // test that checks keys or signatures.
    ECCVerifyHandle m_verify;
    bool m_quillon;
};

// Only the first stored byte is set. The hex of a uint256 is printed from the last stored byte to
// the first, so AssetOf(1) reads as 62 zeros followed by 01, and ids made here sort by the given
// byte.
CAsset AssetOf(uint8_t byte)
{
    uint256 id;
    id.data()[0] = byte;
    return CAsset(id);
}

} // namespace

TEST(CoreFormsTest, AmountsAreExactDecimals)
{
    // Text is compared, not a number, because a double cannot hold 92233720368.54775807 exactly.
    // The smallest amount is its own case: negating it overflows a signed 64-bit integer, so
    // printing a sign and then the plain absolute value would not work for it.
    const std::pair<CAmount, const char*> cases[] = {
        {0, "0.00000000"}, {1, "0.00000001"}, {-1, "-0.00000001"}, {100000000, "1.00000000"},
        {-100000000, "-1.00000000"}, {std::numeric_limits<CAmount>::min(), "-92233720368.54775808"},
        {std::numeric_limits<CAmount>::max(), "92233720368.54775807"},
    };
    for (const auto& [amount, text] : cases) EXPECT_EQ(AmountToJson(amount).write(), text) << amount;
}

TEST(CoreFormsTest, ScriptAssemblyAndShortForms)
{
    ChainForForms chain;
    // DER signature r=1, s=1 with hash type ALL.
    const std::string sig = "3006020101020101";
    // The push is nine bytes long: eight of DER (30 06, then 02 01 01 twice) and the final 01,
    // which is the hash type.
    const CScript with_sig = ScriptOf("09" + sig + "01");
    // With decoding on, the last byte of a push that reads as a signature is cut off and shown by
    // name; with it off, the same push stays plain hex ending in 01.
    EXPECT_EQ(ScriptToAsmString(with_sig, true), sig + "[ALL]");
    EXPECT_EQ(ScriptToAsmString(with_sig, false), sig + "01");
    // A script that opens with OP_RETURN can never be spent, so its pushes are data and the
    // trailing 01 stays hex even though decoding is asked for.
    EXPECT_EQ(ScriptToAsmString(ScriptOf("6a09" + sig + "01"), true), "OP_RETURN " + sig + "01");
    EXPECT_EQ(ScriptToAsmString(CScript()), "");
    EXPECT_EQ(ScriptToAsmString(ScriptOf("00")), "0");
    // 4c announces a push whose length is in the next byte, and there is no next byte, so the form
    // ends in an error mark instead of throwing.
    EXPECT_EQ(ScriptToAsmString(ScriptOf("4c")), "[error]");
    EXPECT_EQ(ScriptToAsmString(ScriptOf("0501020304059351")), "0102030405 OP_ADD 1");
    // Pushes of up to four bytes are shown as little-endian numbers, here 1 + 2 * 256 = 513, while
    // the five-byte push above stays hex. The blank in the input also shows that the hex helper
    // skips spaces, since 4f still arrives as -1.
    EXPECT_EQ(ScriptToAsmString(ScriptOf("020102 4f")), "513 -1");

    const std::string key_hash(40, 'a');
    EXPECT_EQ(ScriptToShortString(ScriptOf("76a914" + key_hash + "88ac")), "DUP HASH160 0x14 0x" + key_hash + " EQUALVERIFY CHECKSIG");
    EXPECT_EQ(ScriptToShortString(ScriptOf("4f")), "-1");
    // 50 lies between the opcodes for -1 (4f) and 1 (51) but stands for no number, so the short
    // form falls back to the raw byte.
    EXPECT_EQ(ScriptToShortString(ScriptOf("50")), "0x50");
    // 03 announces three bytes and only one follows. Reading stops there and the rest of the
    // script is written as one hex word.
    EXPECT_EQ(ScriptToShortString(ScriptOf("00510301")), "0 1 0x0301");
    EXPECT_EQ(ScriptToShortString(CScript()), "");

    // 0x83 is 0x80 | 0x03, so both parts are named. 0x41 is what ParseSighashType returns for
    // ALL|RANGEPROOF, yet this lookup has no name for it and answers with an empty string.
    EXPECT_EQ(SighashTypeToName(0x83), "SINGLE|ANYONECANPAY");
    EXPECT_EQ(SighashTypeToName(0x41), "");
}

TEST(CoreFormsTest, ScriptJsonKeys)
{
    ChainForForms chain;
    UniValue p2pkh(UniValue::VOBJ);
    ScriptPubKeyToJson(ScriptOf("76a914" + std::string(40, '1') + "88ac"), p2pkh, true, true);
    // getKeys returns keys in the order they were added, so this fails on a reordering even when
    // all the values are right.
    EXPECT_EQ(p2pkh.getKeys(), (std::vector<std::string>{"asm", "desc", "hex", "address", "type"}));
    EXPECT_EQ(p2pkh["type"].get_str(), "pubkeyhash");
    UniValue p2pk(UniValue::VOBJ);
    ScriptPubKeyToJson(ScriptOf("21" + std::string(2, '0') + "2" + std::string(63, '1') + "ac"), p2pk, true, true);
    EXPECT_FALSE(p2pk.exists("address"));
    UniValue plain(UniValue::VOBJ);
    // With the trailing flags left at their defaults, a bare OP_1 gets neither desc nor address,
    // while hex is still written.
    ScriptPubKeyToJson(ScriptOf("51"), plain);
    EXPECT_EQ(plain.getKeys(), (std::vector<std::string>{"asm", "hex", "type"}));
}

TEST(CoreFormsTest, TransactionJsonKeyOrderAndFees)
{
    ChainForForms chain;
    CMutableTransaction mtx;
    mtx.vin.resize(1);
    mtx.vin[0].prevout.hash.SetHex(std::string(63, '0') + "1");
    mtx.vin[0].prevout.n = 3;
    mtx.vin[0].scriptSig = ScriptOf("0102");
    const CAsset asset_a = AssetOf(1), asset_b = AssetOf(2);
    const CAmount max = std::numeric_limits<CAmount>::max();
    // An output with an empty script counts as a fee. The larger asset id goes in first, so the
    // sorted order of the fee object below cannot come from the order of the outputs.
    mtx.vout.emplace_back(CBlindableAsset(asset_b), CBlindableValue(5), CScript()); // fee
    mtx.vout.emplace_back(CBlindableAsset(asset_a), CBlindableValue(max), CScript()); // fee
    mtx.vout.emplace_back(CBlindableAsset(asset_a), CBlindableValue(max), CScript()); // fee: saturates
    mtx.vout.emplace_back(CBlindableAsset(asset_a), CBlindableValue(7), ScriptOf("51"));
    const CTransaction tx(mtx);

    UniValue entry(UniValue::VOBJ);
    // A null block hash means the transaction is in no block, which is why blockhash is absent
    // from the expected keys.
    TransactionToJson(tx, uint256(), entry);
    std::vector<std::string> keys{"txid", "hash", "wtxid", "withash", "version", "size", "vsize", "weight"};
    // Whether the discount keys appear depends on the selected chain, so the expected list asks
    // the same parameter.
    if (Params().GetAcceptDiscountCT()) keys.insert(keys.end(), {"discountvsize", "discountweight"});
    keys.insert(keys.end(), {"locktime", "vin", "vout", "fee", "hex"});
    EXPECT_EQ(entry.getKeys(), keys);
    EXPECT_EQ(entry["vin"][0].getKeys(), (std::vector<std::string>{"txid", "vout", "scriptSig", "is_pegin", "sequence"}));
    EXPECT_EQ(entry["vout"][3].getKeys(), (std::vector<std::string>{"value", "asset", "commitmentnonce",
                                                                     "commitmentnonce_fully_valid", "n", "scriptPubKey"}));
    // Ordered by the ids' stored bytes; the overflowing total saturates.
    EXPECT_EQ(entry["fee"].getKeys(), (std::vector<std::string>{asset_a.id.GetHex(), asset_b.id.GetHex()}));
    // Two outputs of the largest amount would overflow a signed 64-bit sum, so the total stops at
    // the maximum.
    EXPECT_EQ(entry["fee"][asset_a.id.GetHex()].write(), "92233720368.54775807");
    EXPECT_EQ(entry["fee"][asset_b.id.GetHex()].write(), "0.00000005");
    EXPECT_EQ(entry["hex"].get_str(), TransactionToHex(tx));
    EXPECT_EQ(DiscountedTransactionWeight(tx), entry["weight"].getInt<int64_t>());

    // A coinbase input; a named block.
    mtx.vin[0].prevout.SetNull();
    UniValue coinbase(UniValue::VOBJ);
    uint256 block;
    block.SetHex(std::string(64, 'b'));
    // A single input with a null prevout makes this a coinbase, shown by its script and sequence
    // alone. The block hash is set this time, and the final false leaves out hex.
    TransactionToJson(CTransaction(mtx), block, coinbase, false);
    EXPECT_EQ(coinbase["vin"][0].getKeys(), (std::vector<std::string>{"coinbase", "sequence"}));
    EXPECT_EQ(coinbase["blockhash"].get_str(), std::string(64, 'b'));
    EXPECT_FALSE(coinbase.exists("hex"));
}

TEST(CoreFormsTest, IssuanceObjectNamesTheSupervisedAsset)
{
    ChainForForms chain;
    // The last statement restores this, not a destructor. The checks in between are therefore
    // EXPECT: an ASSERT would return early and leave the height changed for later tests.
    const int saved_height = g_supervised_assets_height;
    g_supervised_assets_height = 1;
    using namespace supervision_test;
    const Supervisor supervisor{KeyOf(1), KeyOf(2)};
    const COutPoint funding(uint256::ONE, 4);
    const Issuance is = MakeIssuance(funding, 5000, AssetOf(9), supervisor.Policy(), WitnessKeyHash(KeyOf(3)));
    const auto issuance_of = [](const CMutableTransaction& mtx) {
        UniValue entry(UniValue::VOBJ);
        TransactionToJson(CTransaction(mtx), uint256(), entry, false);
        return entry["vin"][0]["issuance"];
    };
    // The declaration in the same transaction makes the issued asset the
    // supervised one, as the outputs carry it.
    UniValue declared = issuance_of(is.mtx);
    EXPECT_EQ(declared["assetEntropy"].get_str(), is.entropy.GetHex());
    EXPECT_EQ(declared["asset"].get_str(), is.asset.id.GetHex());
    EXPECT_EQ(declared["token"].get_str(), is.token.id.GetHex());

    // Without a matching declaration, or on a chain without supervision,
    // the plain ids.
    uint256 plain;
    // The entropy as it follows from the funding outpoint and uint256::ONE alone, with no
    // supervision involved. Both cases below must fall back to it.
    GenerateAssetEntropy(plain, funding, uint256::ONE);
    CMutableTransaction undeclared = is.mtx;
    // Output 2 holds the declaration. Erasing it leaves the issuing input as it was, so the
    // different id can only come from the search for a declaration.
    undeclared.vout.erase(undeclared.vout.begin() + 2);
    EXPECT_EQ(issuance_of(undeclared)["assetEntropy"].get_str(), plain.GetHex());
    // Height 0 turns supervision off: the very transaction that named the supervised asset above
    // now shows the plain id.
    g_supervised_assets_height = 0;
    EXPECT_EQ(issuance_of(is.mtx)["assetEntropy"].get_str(), plain.GetHex());
    g_supervised_assets_height = saved_height;
}

TEST(CoreFormsTest, PlainModeLeavesOutConfidentialKeys)
{
    ChainForForms chain(/*quillon=*/false);
    CMutableTransaction mtx;
    mtx.vin.resize(1);
    mtx.vout.emplace_back(CBlindableAsset(), CBlindableValue(5), ScriptOf("51"));
    UniValue entry(UniValue::VOBJ);
    TransactionToJson(CTransaction(mtx), uint256(), entry);
    for (const char* key : {"wtxid", "withash", "fee"}) EXPECT_FALSE(entry.exists(key)) << key;
    EXPECT_EQ(entry["vout"][0].getKeys(), (std::vector<std::string>{"value", "n", "scriptPubKey"}));
}

TEST(CoreParseTest, ScriptTextLanguage)
{
    const std::string range = "script parse error: decimal numeric value only allowed in the range -0xFFFFFFFF...0xFFFFFFFF";
    const std::string unknown = "script parse error: unknown opcode";
    // Numbers from -1 to 16 have one-byte opcodes; others become little-endian pushes whose top
    // bit is the sign. So 17 is 01 11, -2 is 01 82, and 128 needs a second byte, 02 80 00, because
    // 80 alone would read as negative zero. For the same reason 4294967295 takes five bytes. Text
    // from 0x goes in raw without a push, and 80 quoted characters exceed the 75 a direct push can
    // hold, hence 4c 50.
    const std::pair<std::string, std::string> cases[] = {
        {"1 2 ADD 3 EQUAL", "ok 5152935387"},
        {"", "ok "},
        {"   ", "ok "},
        {"0", "ok 00"},
        {"-0", "ok 00"},
        {"-1", "ok 4f"},
        {"16", "ok 60"},
        {"17", "ok 0111"},
        {"-2", "ok 0182"},
        {"128", "ok 028000"},
        {"4294967295", "ok 05ffffffff00"},
        {"-4294967295", "ok 05ffffffff80"},
        {"4294967296", range},
        {"99999999999999999999", range},
        {"-", unknown},
        {"0x", unknown},
        {"0x5", unknown},
        {"0X51", unknown},
        {"0x6a01", "ok 6a01"},
        {"'abc'", "ok 03616263"},
        {"''", "ok 00"},
        {"'", unknown},
        {"add", unknown},
        {"OP_DUP OP_HASH160", "ok 76a9"},
        {"DUP HASH160", "ok 76a9"},
        {"OP_RESERVED", "ok 50"},
        {"1\r", unknown},
        {"1\t\t\n\n2", "ok 5152"},
        {"'" + std::string(80, 'x') + "'", "ok 4c50" + ToHexString(std::vector<unsigned char>(80, 'x'))},
    };
    // The refusals show the edges: a lone minus has no digits, 0x needs a lower-case x and an
    // even, non-zero count of digits, opcode names are case-sensitive, and a carriage return is no
    // separator although runs of tabs and newlines are.
    for (const auto& [text, expected] : cases) EXPECT_EQ(ParseError(text), expected) << text;
}

TEST(CoreParseTest, HashesHexFieldsAndSighashNames)
{
    uint256 hash;
    EXPECT_TRUE(ParseHashText(std::string(63, '0') + "a", hash));
    // Hash text is read in reverse byte order, so the last two digits, 0a, land in the first
    // stored byte.
    EXPECT_EQ(hash.data()[0], 0x0a);
    // Copied to show that a refused text leaves the caller's hash alone.
    uint256 untouched = hash;
    EXPECT_FALSE(ParseHashText(std::string(63, '0'), hash));
    EXPECT_FALSE(ParseHashText(std::string(65, '0'), hash));
    // Even lengths pass the hex check: only the length refuses them.
    EXPECT_FALSE(ParseHashText(std::string(62, 'a'), hash));
    EXPECT_FALSE(ParseHashText(std::string(66, 'a'), hash));
    EXPECT_FALSE(ParseHashText(std::string(63, '0') + "g", hash));
    EXPECT_EQ(hash, untouched);

    EXPECT_EQ(HexValueToBytes(UniValue("00ff"), "data"), (std::vector<unsigned char>{0x00, 0xff}));
    // Returns the error text, or an empty string when nothing is thrown, so a value accepted by
    // mistake fails the comparison.
    const auto message = [](const UniValue& v) {
        try {
            HexValueToBytes(v, "data");
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_EQ(message(UniValue(5)), "data must be hexadecimal string (not '')");
    EXPECT_EQ(message(UniValue("abc")), "data must be hexadecimal string (not 'abc')");

    // A null argument means "not given" and yields 0, while the number 1 further down is refused.
    // 0x41 is ALL (0x01) combined with 0x40.
    EXPECT_EQ(ParseSighashType(UniValue()), 0);
    EXPECT_EQ(ParseSighashType(UniValue("ALL|RANGEPROOF")), 0x41);
    try {
        ParseSighashType(UniValue("all"));
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "all is not a valid sighash parameter.");
    }
    EXPECT_THROW(ParseSighashType(UniValue(1)), std::runtime_error);
}

TEST(CoreParseTest, HexTransactionsReadWhole)
{
    ChainForForms chain;
    CMutableTransaction mtx;
    mtx.vin.resize(1);
    mtx.vin[0].prevout.hash.SetHex(std::string(64, '1'));
    mtx.vout.emplace_back(CBlindableAsset(AssetOf(1)), CBlindableValue(5), ScriptOf("51"));
    const std::string hex = TransactionToHex(CTransaction(mtx));
    CMutableTransaction out;
    ASSERT_TRUE(DecodeHexTransaction(out, hex));
    EXPECT_EQ(CTransaction(out).GetHash(), CTransaction(mtx).GetHash());
    CMutableTransaction kept = out;
    // One extra byte after a complete transaction is enough for refusal: the input must be used up
    // entirely.
    EXPECT_FALSE(DecodeHexTransaction(out, hex + "00", true, true));
    // The blank is refused here, although the hex helper of the script tests skips blanks.
    EXPECT_FALSE(DecodeHexTransaction(out, hex.substr(0, 10) + " " + hex.substr(10)));
    // The text is valid, but with both trailing flags off no encoding is left to try. The
    // comparison below shows that none of the three failures touched the output.
    EXPECT_FALSE(DecodeHexTransaction(out, hex, false, false));
    EXPECT_EQ(CTransaction(out).GetHash(), CTransaction(kept).GetHash());

    CBlock block;
    block.vtx.push_back(MakeTransactionRef(CTransaction(mtx)));
    CDataStream stream(SER_NETWORK, NET_PROTOCOL_VERSION);
    stream << block;
    const std::string block_hex = ToHexString(std::span<const std::byte>(stream.data(), stream.size()));
    CBlock read;
    ASSERT_TRUE(DecodeHexBlock(read, block_hex + "ff")); // trailing bytes are accepted
    ASSERT_EQ(read.vtx.size(), 1u);
    CBlockHeader header;
    // The header is read from the front of the block's bytes, and what follows it is no obstacle.
    EXPECT_TRUE(DecodeHexBlockHeader(header, block_hex));
    EXPECT_FALSE(DecodeHexBlock(read, block_hex.substr(0, block_hex.size() - 2)));
}

TEST(CoreRobustnessTest, ParsersAndFormsNeverFailOtherwise)
{
    ChainForForms chain;
    const std::string text = "1 2 ADD 'ab' 0x6a01 OP_DUP -5 4294967295";
    // The seed mixes numbers, a name, quoted text and raw hex, so that altered copies reach
    // different branches of the parser.
    robustness::ExerciseWith(std::vector<unsigned char>(text.begin(), text.end()), [](const std::vector<unsigned char>& bytes) {
        try {
            const CScript script = ParseScriptText(std::string(bytes.begin(), bytes.end()));
            ScriptToAsmString(script, true);
            ScriptToShortString(script);
        } catch (const std::runtime_error& e) {
            // rfind with position 0 tests for a prefix. Other exception types are not caught here
            // and fail the test.
            EXPECT_EQ(std::string(e.what()).rfind("script parse error: ", 0), 0u) << e.what();
        }
    });

    CMutableTransaction mtx;
    mtx.vin.resize(2);
    // An issuance on one input and a witness stack below bring those optional sections into the
    // sample bytes.
    mtx.vin[1].assetIssuance.nAmount = CBlindableValue(10);
    mtx.vout.emplace_back(CBlindableAsset(AssetOf(1)), CBlindableValue(5), ScriptOf("76a914" + std::string(40, '2') + "88ac"));
    mtx.witness.vtxinwit.resize(1);
    mtx.witness.vtxinwit[0].scriptWitness.stack = {{1, 2, 3}};
    CDataStream stream(SER_NETWORK, NET_PROTOCOL_VERSION);
    stream << CTransaction(mtx);
    const std::vector<unsigned char> sample(reinterpret_cast<const unsigned char*>(stream.data()),
                                            reinterpret_cast<const unsigned char*>(stream.data()) + stream.size());
    robustness::ExerciseWith(sample, [](const std::vector<unsigned char>& bytes) {
        CMutableTransaction tx;
        // Nothing is asserted about the result. Bytes that still decode must pass through the JSON
        // and text forms without an exception.
        if (DecodeTransactionBytes(tx, bytes, true, true)) {
            UniValue entry(UniValue::VOBJ);
            TransactionToJson(CTransaction(tx), uint256(), entry);
            for (const CTxOut& out : tx.vout) ScriptToAsmString(out.scriptPubKey, true);
        }
        CBlock block;
        (void)DecodeHexBlock(block, ToHexString(bytes));
        CBlockHeader header;
        (void)DecodeHexBlockHeader(header, ToHexString(bytes));
    });
}
