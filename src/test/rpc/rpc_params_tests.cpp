// The parameter helpers and the address, key and descriptor helpers that
// command handlers share: their values and their fixed errors.
#include <chainparams.h>
#include <chainparamsbase.h>
#include <consensus/amount.h>
#include <core_io.h>
#include <pubkey.h>
#include <rpc/util.h>
#include <script/destination_io.h>
#include <script/signingprovider.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

namespace {

// Runs the shared helpers on literal input and compares one string per call. Outcome is the common
// path: it calls a helper and folds a returned value, a thrown RPC error object or a runtime_error
// into text, so values and errors sit in the same tables. Json builds the input from literal text,
// and small lambdas in the tests fix the remaining arguments. The tests that handle keys hold an
// ECCVerifyHandle, and those working with destinations or descriptors also select regtest first,
// which is global state.
const std::string G_COMPRESSED = "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";
// The same point in its long form: prefix 04, the x coordinate that also follows the 02 above,
// then y. That makes 65 bytes against 33, a difference the multisig sizes below depend on.
const std::string G_UNCOMPRESSED = "0479be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"
                                   "483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8";

/** "code message" of the error f throws, or "ok <what f returned>". */
template <typename F>
std::string Outcome(F f)
{
    // RPC errors are thrown as a UniValue object with code and message. A runtime_error gets its
    // own prefix, so an error without an RPC code is told apart from one that has it.
    try {
        return "ok " + f();
    } catch (const UniValue& e) {
        return std::to_string(e["code"].getInt<int>()) + " " + e["message"].get_str();
    } catch (const std::runtime_error& e) {
        return std::string("runtime ") + e.what();
    }
}

// Writes an amount as a quoted decimal with eight places, padding the remainder with zeros:
// 100000001 splits into 1 and 1 and becomes "1.00000001". The amount must not be negative, as the
// remainder would then carry a minus sign into the padding.
std::string AmountToJsonText(CAmount amount)
{
    return "\"" + std::to_string(amount / 100000000) + "." + std::string(8 - std::to_string(amount % 100000000).size(), '0') +
           std::to_string(amount % 100000000) + "\"";
}

UniValue Json(const std::string& text)
{
    UniValue v;
    // A literal that does not parse is reported with its text, and the test goes on.
    EXPECT_TRUE(v.read(text)) << text;
    return v;
}

} // namespace

TEST(RpcParamsTest, Amounts)
{
    const auto amount = [](const std::string& json, bool check_max = true, int decimals = 8) {
        return Outcome([&] { return std::to_string(AmountFromJson(Json(json), check_max, decimals)); });
    };
    EXPECT_EQ(amount("\"0.00000001\""), "ok 1");
    EXPECT_EQ(amount("1e-8"), "ok 1");
    // Nine decimals are one more than the eight allowed, and the amount is refused, not rounded.
    EXPECT_EQ(amount("\"0.000000001\""), "-3 Invalid amount");
    // Turning off the upper limit does not admit negative amounts.
    EXPECT_EQ(amount("\"-0.1\"", false), "-3 Amount out of range");
    EXPECT_EQ(amount("-1", false), "-3 Amount out of range");
    EXPECT_EQ(amount(AmountToJsonText(MAX_MONEY)), "ok " + std::to_string(MAX_MONEY));
    EXPECT_EQ(amount(AmountToJsonText(MAX_MONEY + 1)), "-3 Amount out of range");
    EXPECT_EQ(amount(AmountToJsonText(MAX_MONEY + 1), false), "ok " + std::to_string(MAX_MONEY + 1));
    // The decimals argument sets the scale: with 3 places, 1.5 is 1500 units.
    EXPECT_EQ(amount("\"1.5\"", true, 3), "ok 1500");
    for (const char* bad : {"true", "null", "{}", "[]"}) EXPECT_EQ(amount(bad), "-3 Amount is not a number or string") << bad;
}

TEST(RpcParamsTest, HexHashesTargetsAndRanges)
{
    const auto hex = [](const std::string& json) {
        return Outcome([&] { return ToHexString(ParseHexValue(Json(json), "data")); });
    };
    EXPECT_EQ(hex("\"00ff\""), "ok 00ff");
    // A value that is not a string is reported like an empty one, so 5 and null both give '' in
    // the message.
    for (const char* bad : {"5", "null", "\"\""}) EXPECT_EQ(hex(bad), "-8 data must be hexadecimal string (not '')") << bad;
    EXPECT_EQ(hex("\"abc\""), "-8 data must be hexadecimal string (not 'abc')");
    EXPECT_EQ(Outcome([] { return ToHexString(ParseHexField(Json(R"({"f":"01"})"), "f")); }), "ok 01");

    const auto hash = [](const std::string& text) {
        return Outcome([&] { return ParseHashValue(UniValue(text), "txid").GetHex(); });
    };
    EXPECT_EQ(hash(std::string(64, 'a')), "ok " + std::string(64, 'a'));
    // The length is checked before the digits: 63 characters give the length error, and 64 with a
    // "z" among them give the hex error.
    EXPECT_EQ(hash(std::string(63, 'a')), "-8 txid must be of length 64 (not 63, for '" + std::string(63, 'a') + "')");
    EXPECT_EQ(hash(std::string(63, 'a') + "z"), "-8 txid must be hexadecimal string (not '" + std::string(63, 'a') + "z')");

    const auto target = [](const std::string& json) {
        return Outcome([&] { return std::to_string(ParseConfirmTarget(Json(json), 1008)); });
    };
    EXPECT_EQ(target("1"), "ok 1");
    EXPECT_EQ(target("1008"), "ok 1008");
    for (const char* bad : {"0", "-1", "1009"}) EXPECT_EQ(target(bad), "-8 Invalid conf_target, must be between 1 and 1008") << bad;
    // The fraction fails in the conversion to an integer, before the bounds are looked at, so the
    // error has no RPC code.
    EXPECT_EQ(target("1.5"), "runtime JSON integer out of range");

    const auto range = [](const std::string& json) {
        return Outcome([&] {
            const auto [b, e] = ParseDescriptorRange(Json(json));
            return std::to_string(b) + "," + std::to_string(e);
        });
    };
    // A single number is the end of a range that begins at 0. Both ends are included and may lie
    // at most 999999 apart: 2147483647 - 2146483648 = 999999 passes, while [0,1000000] is refused.
    // An end of -1 is reported as too high, just like 2147483648, whereas a negative begin has its
    // own message.
    const std::pair<const char*, const char*> cases[] = {
        {"5", "ok 0,5"},
        {"[2,7]", "ok 2,7"},
        {"[7,2]", "-8 Range specified as [begin,end] must not have begin after end"},
        {"[-1,5]", "-8 Range should be greater or equal than 0"},
        {"-1", "-8 End of range is too high"},
        {"2147483648", "-8 End of range is too high"},
        {"2147483647", "-8 Range is too large"},
        {"[2146483648,2147483647]", "ok 2146483648,2147483647"},
        {"[0,999999]", "ok 0,999999"},
        {"[0,1000000]", "-8 Range is too large"},
        {"[1,2,3]", "-8 Range must be specified as end or as [begin,end]"},
        {"\"5\"", "-8 Range must be specified as end or as [begin,end]"},
        {"[1,\"2\"]", "-8 Range must be specified as end or as [begin,end]"},
    };
    for (const auto& [json, expected] : cases) EXPECT_EQ(range(json), expected) << json;
}

TEST(RpcParamsTest, TypeChecks)
{
    const auto object = [](const std::string& json, bool allow_null, bool strict) {
        return Outcome([&] {
            // The default ExpectedJsonType() given for "c" accepts any type, which is why both []
            // and 1 pass for it.
            CheckObjectKeyTypes(Json(json), {{"b", UniValue::VNUM}, {"a", UniValue::VSTR}, {"c", ExpectedJsonType()}},
                                allow_null, strict);
            return std::string();
        });
    };
    EXPECT_EQ(object(R"({"a":"x","b":1,"c":[]})", false, true), "ok ");
    EXPECT_EQ(object(R"({"a":1,"b":"x","c":1})", false, false), "-3 Expected type string for a, got number");
    // The missing "a" is reported before the unexpected "z". With allow_null set, as in the next
    // case, the absence of "a" is tolerated and "z" becomes the error.
    EXPECT_EQ(object(R"({"b":1,"c":1,"z":1})", false, true), "-3 Missing a");
    EXPECT_EQ(object(R"({"b":1,"z":1})", true, true), "-3 Unexpected key z");
    EXPECT_EQ(Outcome([] { CheckValueType(UniValue(1), UniValue::VSTR); return std::string(); }),
              "-3 Expected type string, got number");
    // The null in the first place and the absent third element both pass because the last argument
    // allows null.
    EXPECT_EQ(Outcome([] {
                  CheckArrayParamTypes(Json(R"([null,"x"])"), {UniValue::VNUM, UniValue::VSTR, UniValue::VBOOL}, true);
                  return std::string();
              }),
              "ok ");
}

TEST(RpcParamsTest, KeysAndTransactionErrors)
{
    ECCVerifyHandle verify;
    EXPECT_EQ(Outcome([] { return ToHexString(PubKeyFromHex(G_COMPRESSED)); }), "ok " + G_COMPRESSED);
    // Prefix 04 announces a 65-byte key, but only 33 bytes follow from this text, so the key is
    // invalid although its hex is well formed.
    const std::string wrong_prefix = "04" + G_COMPRESSED.substr(2);
    EXPECT_EQ(Outcome([&] { return ToHexString(PubKeyFromHex(wrong_prefix)); }), "-5 Invalid public key: " + wrong_prefix);
    EXPECT_EQ(Outcome([] { return ToHexString(PubKeyFromHex("zz")); }), "-5 Invalid public key: zz");

    const UniValue refused = TransactionErrorToRPCError(TransactionError::MEMPOOL_REFUSED);
    EXPECT_EQ(refused["code"].getInt<int>(), -26);
    EXPECT_EQ(refused["message"].get_str(), TransactionErrorString(TransactionError::MEMPOOL_REFUSED).untranslated);
    // A text passed by the caller replaces the standard message.
    EXPECT_EQ(TransactionErrorToRPCError(TransactionError::MEMPOOL_REFUSED, "mine")["message"].get_str(), "mine");
    EXPECT_EQ(RPCCodeForTransactionError(TransactionError::ALREADY_CONFIRMED), -27);
    EXPECT_EQ(RPCCodeForTransactionError(TransactionError::SIGHASH_DIFFERS), -22);
    // Even OK maps to a code, the general -25.
    EXPECT_EQ(RPCCodeForTransactionError(TransactionError::OK), -25);
}

TEST(RpcDestinationTest, DescriptionsAndMultisig)
{
    ECCVerifyHandle verify;
    SelectBaseParams("regtest");
    SelectParams("regtest");
    const unsigned char program[2] = {0xab, 0xcd};
    EXPECT_EQ(DescribeDestination(WitnessUnknown(2, program)).write(),
              R"({"iswitness":true,"witness_version":2,"witness_program":"abcd"})");
    EXPECT_EQ(DescribeDestination(CNoDestination()).write(), "{}");
    EXPECT_EQ(DescribeDestinationBlinding(WitnessUnknown(2, program)).write(), "{}");
    const auto key_bytes = ParseHexBytes(G_COMPRESSED);
    const CPubKey key{std::span<const unsigned char>(key_bytes)};
    const WitnessV0KeyHash plain(static_cast<const Blob160&>(key.GetID()));
    WitnessV0KeyHash blinded(static_cast<const Blob160&>(key.GetID()));
    // Setting the blinding key is what makes the destination blinded; the key hash stays the same
    // as in plain.
    blinded.blinding_pubkey = key;
    EXPECT_TRUE(IsBlindedDestination(blinded));
    EXPECT_FALSE(IsBlindedDestination(plain));
    const UniValue blinding = DescribeDestinationBlinding(blinded);
    EXPECT_EQ(blinding["confidential_key"].get_str(), G_COMPRESSED);
    // The unconfidential address is the one the same key hash has without a blinding key.
    EXPECT_EQ(blinding["unconfidential"].get_str(), EncodeDestination(plain));
    // An unblinded key hash still has the field, with an empty string, while the unknown witness
    // version above gives an empty object.
    EXPECT_EQ(DescribeDestinationBlinding(plain)["confidential_key"].get_str(), "");

    const auto uncompressed_bytes = ParseHexBytes(G_UNCOMPRESSED);
    const CPubKey big{std::span<const unsigned char>(uncompressed_bytes)};
    // Appends the size of the caller's script to the outcome, which shows how far the call got.
    // Errors about the key count leave it at 0, while the size limit is applied after the script
    // was built and leaves its full length.
    const auto multisig = [](int required, std::vector<CPubKey> keys, OutputType type) {
        FillableSigningProvider provider;
        CScript script;
        const std::string outcome = Outcome([&] {
            const CTxDestination dest = MakeMultisigDestination(required, keys, type, provider, script);
            return std::to_string(dest.index()) + " " + std::to_string(script.size());
        });
        return outcome + " script " + std::to_string(script.size());
    };
    EXPECT_EQ(multisig(0, {}, OutputType::BECH32), "-8 a multisignature address must require at least one key to redeem script 0");
    EXPECT_EQ(multisig(4, {key, key, key}, OutputType::BECH32),
              "-8 not enough keys supplied (got 3 keys, but need at least 4 to redeem) script 0");
    EXPECT_EQ(multisig(1, std::vector<CPubKey>(21, key), OutputType::BECH32),
              "-8 Number of keys involved in the multisignature address creation > 20\nReduce the number script 0");
    // An uncompressed key takes 66 bytes with its length byte, and three opcodes are added: 8 * 66
    // + 3 = 531, over the limit of 520. Seven keys give 465 and fit.
    EXPECT_EQ(multisig(1, std::vector<CPubKey>(8, big), OutputType::BECH32), "-8 redeemScript exceeds size limit: 531 > 520 script 531");
    const size_t scripthash_index = CTxDestination(ScriptHash()).index();
    // Uncompressed keys turn a BECH32 request into a plain script hash, so the 520 limit applies
    // to them as well.
    EXPECT_EQ(multisig(1, std::vector<CPubKey>(7, big), OutputType::BECH32),
              "ok " + std::to_string(scripthash_index) + " 465 script 465");
    // Sixteen compressed keys give 16 * 34 + 3 = 547 bytes. That is too long for a legacy script
    // hash, but the witness script hash in the next case accepts it.
    EXPECT_EQ(multisig(1, std::vector<CPubKey>(16, key), OutputType::LEGACY), "-8 redeemScript exceeds size limit: 547 > 520 script 547");
    EXPECT_EQ(multisig(1, std::vector<CPubKey>(16, key), OutputType::BECH32),
              "ok " + std::to_string(CTxDestination(WitnessV0ScriptHash()).index()) + " 547 script 547");

    EXPECT_EQ(ServiceFlagNamesToJson(0).write(), "[]");
    // Bits 0 and 3 are set, and the names come out from the lowest bit up.
    EXPECT_EQ(ServiceFlagNamesToJson((1 << 0) | (1 << 3)).write(), R"(["NETWORK","WITNESS"])");
}

TEST(RpcDestinationTest, ScanObjects)
{
    ECCVerifyHandle verify;
    SelectBaseParams("regtest");
    SelectParams("regtest");
    const auto expand = [](const std::string& json) {
        FlatSigningProvider provider;
        return Outcome([&] { return std::to_string(ExpandScanObject(Json(json), provider).size()); });
    };
    // Includes the JSON quotes, so it can be parsed alone or spliced into an object as it stands.
    const std::string desc = "\"wpkh(" + G_COMPRESSED + ")\"";
    EXPECT_EQ(expand(desc), "ok 1");
    // The descriptor has no wildcard, so a range of 100 still yields one script. The range is
    // parsed all the same, which is why [5,3] fails in the next case.
    EXPECT_EQ(expand(R"({"desc":)" + desc + R"(,"range":100})"), "ok 1");
    EXPECT_EQ(expand(R"({"desc":)" + desc + R"(,"range":[5,3]})"), "-8 Range specified as [begin,end] must not have begin after end");
    EXPECT_EQ(expand(R"({"range":1})"), "-8 Descriptor needs to be provided in scan object");
    EXPECT_EQ(expand("5"), "-8 Scan object needs to be either a string or an object");
    // Compares only the code, since the rest of the message is the descriptor parser's own text.
    EXPECT_EQ(expand("\"nonsense(\"").substr(0, 3), "-5 ");
}
