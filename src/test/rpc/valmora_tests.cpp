// getvalmoraaccount: the account id's known answer and invariants, the
// enclave's leaves, control blocks and output key, every refusal with the
// entry it names, and outside text that parses or fails cleanly.
#include <test/rpc/pos_rpc_fixture.h>

#include <crypto/sha256.h>
#include <rpc/valmora.h>
#include <script/standard.h>
#include <script/taproot_hash.h>
#include <test/rpc/xonly_keys.h>
#include <util/strencodings.h>

#include <algorithm>

namespace {

// Calls getvalmoraaccount with keys derived from small seeds and compares the answer with values
// rebuilt in the test. A seed becomes a fixed key, its x-only form and then the 64-digit text that
// the command takes, and Keys packs such texts into the array parameter. The fixture holds five of
// these texts, identical on each run, so ids, leaves and scripts can be compared exactly. Valid
// calls are checked field by field, refused ones by code and message.
CSchnorrPubKey XOnlyOf(uint8_t seed) { return rpc_test::XOnly(rpc_test::FixedKey(0x66, seed)); }
std::string Hex(std::span<const unsigned char> b) { return ToHexString(std::span<const uint8_t>(b.data(), b.size())); }
std::string KeyHex(const CSchnorrPubKey& k) { return Hex(std::span<const unsigned char>(k.begin(), 32)); }
std::string Upper(std::string s)
{
    // toupper is undefined for negative char values, hence the cast to unsigned char.
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
UniValue Keys(const std::vector<std::string>& hex)
{
    UniValue a(UniValue::VARR);
    for (const auto& h : hex) a.push_back(h);
    return a;
}

class ValmoraRpcTest : public PosRpcPlainTest
{
protected:
    // Seeds 1 to 5 in order. The enclave test rebuilds k1 and policy as XOnlyOf(1) and XOnlyOf(4),
    // so the numbers there must change with these.
    const std::string k1 = KeyHex(XOnlyOf(1)), k2 = KeyHex(XOnlyOf(2)), k3 = KeyHex(XOnlyOf(3));
    const std::string policy = KeyHex(XOnlyOf(4)), issuer = KeyHex(XOnlyOf(5));
};

TEST_F(ValmoraRpcTest, AccountIdIsTheHashOfTheSortedKeySet)
{
    const UniValue one = CallOk("getvalmoraaccount", Params(Keys({k1})));
    EXPECT_EQ(KeysOf(one), std::vector<std::string>{"aid"});
    unsigned char digest[32];
    // The hash takes the key as its 64 lowercase hex characters, not as 32 raw bytes: 14 bytes of
    // prefix plus 64 of text, 78 in all.
    CSHA256().Write(reinterpret_cast<const unsigned char*>("valmora-aid-v1"), 14).Write(reinterpret_cast<const unsigned char*>(k1.data()), 64).Finalize(digest);
    // The id is the first 20 of the digest's 32 bytes, so 40 hex digits.
    EXPECT_EQ(one["aid"].get_str(), Hex(std::span<const unsigned char>(digest, 20)));

    const std::string set = CallOk("getvalmoraaccount", Params(Keys({k1, k2, k3})))["aid"].get_str();
    // Neither order nor letter case may change the id, so the command has to bring keys to one
    // case before it sorts and hashes them.
    EXPECT_EQ(CallOk("getvalmoraaccount", Params(Keys({k3, Upper(k1), k2})))["aid"].get_str(), set);
    EXPECT_NE(CallOk("getvalmoraaccount", Params(Keys({k1, k2, k3, k2})))["aid"].get_str(), set) << "a key listed twice is hashed twice";
    // issuerkey without policykey is not read.
    EXPECT_EQ(CallOk("getvalmoraaccount", Params(Keys({k1}), UniValue(), "junk")).write(), one.write());
}

TEST_F(ValmoraRpcTest, EnclaveLeavesControlBlocksAndOutputKey)
{
    const UniValue single = CallOk("getvalmoraaccount", Params(Keys({k1, k2}), policy));
    EXPECT_EQ(KeysOf(single), (std::vector<std::string>{"aid", "address", "script_pubkey", "transfer_leaf", "transfer_control"}));
    // 20 pushes 32 bytes, ad is OP_CHECKSIGVERIFY and ac is OP_CHECKSIG, so a spend needs
    // signatures from both k1 and the policy key.
    EXPECT_EQ(single["transfer_leaf"].get_str(), "20" + k1 + "ad20" + policy + "ac");
    // 66 digits are 33 bytes: one for leaf version and parity, then the internal key. A lone leaf
    // has no sibling, so no path follows. The first byte is skipped below because it varies with
    // the output key's parity.
    EXPECT_EQ(single["transfer_control"].get_str().size(), 66u);
    EXPECT_EQ(single["transfer_control"].get_str().substr(2), kEnclaveInternalKeyHex);
    // 5120 is OP_1 and a push of 32 bytes; with the output key that makes 34 bytes, or 68 digits.
    EXPECT_EQ(single["script_pubkey"].get_str().substr(0, 4), "5120");
    EXPECT_EQ(single["script_pubkey"].get_str().size(), 68u);
    // The tree is the one the builder makes from the same leaf.
    TaprootBuilder builder;
    const CScript leaf = BuildEnclaveLeafScript(XOnlyOf(1), XOnlyOf(4));
    builder.Add(0, leaf, ENCLAVE_LEAF_VERSION).Finalize(CSchnorrPubKey(ParseHexBytes(kEnclaveInternalKeyHex)));
    const CScript expected = GetScriptForDestination(builder.GetOutput());
    EXPECT_EQ(single["script_pubkey"].get_str(), Hex(std::span<const unsigned char>(expected.data(), expected.size())));

    // Only the first key enters the enclave.
    const UniValue swapped = CallOk("getvalmoraaccount", Params(Keys({k2, k1}), policy));
    // The id sorts its keys but the leaf takes the first one as given, so a swap keeps the id and
    // moves the address.
    EXPECT_EQ(swapped["aid"].get_str(), single["aid"].get_str());
    EXPECT_NE(swapped["address"].get_str(), single["address"].get_str());

    const UniValue claw = CallOk("getvalmoraaccount", Params(Keys({k1, k2}), policy, issuer));
    EXPECT_EQ(KeysOf(claw), (std::vector<std::string>{"aid", "address", "script_pubkey", "transfer_leaf", "transfer_control", "claw_leaf", "claw_control"}));
    EXPECT_EQ(claw["transfer_leaf"].get_str(), single["transfer_leaf"].get_str());
    EXPECT_EQ(claw["claw_leaf"].get_str(), "20" + issuer + "ad20" + policy + "ac");
    // Two leaves add one 32-byte sibling hash to the path: 33 + 32 = 65 bytes, 130 digits.
    EXPECT_EQ(claw["transfer_control"].get_str().size(), 130u);
    EXPECT_EQ(claw["claw_control"].get_str().size(), 130u);
    EXPECT_NE(claw["address"].get_str(), single["address"].get_str());
    // Each control block ends with the other leaf's hash.
    const uint256 transfer_hash = TapLeafHash(ENCLAVE_LEAF_VERSION, std::span<const unsigned char>(leaf.data(), leaf.size()));
    // Offset 66 skips the 33 fixed bytes and leaves just the sibling hash.
    EXPECT_EQ(claw["claw_control"].get_str().substr(66), Hex(std::span<const unsigned char>(transfer_hash.begin(), 32)));
    // An issuer equal to the enclave key: two equal leaves, one control block.
    const UniValue same = CallOk("getvalmoraaccount", Params(Keys({k1}), policy, k1));
    EXPECT_EQ(same["transfer_control"].get_str(), same["claw_control"].get_str());
    EXPECT_TRUE(Call("getvalmoraaccount", Params(Keys({k1}), k1)).ok()) << "a policy key equal to the enclave key is accepted";
}

TEST_F(ValmoraRpcTest, EveryBadKeyIsNamed)
{
    const std::string offcurve(64, '0');
    // Wrong JSON types give -1 and bad contents -8, with the zero-based index of the entry. The
    // lengths tried are 63 and 65 digits; the NUL replaces one digit, so that text still has 64
    // characters and length alone cannot refuse it.
    const std::vector<std::tuple<UniValue, int, std::string>> cases = {
        {Params(UniValue(UniValue::VARR)), -8, "pubkeys is empty: an account is its key set"},
        {Params(k1), -1, "JSON value is not an array as expected"},
        {Params(Keys({k1, k2.substr(1)})), -8, "pubkeys[1] must be 32 bytes of hex (a BIP340 x-only public key)"},
        {Params(Keys({k1, k2 + "0"})), -8, "pubkeys[1] must be 32 bytes of hex (a BIP340 x-only public key)"},
        {Params(Keys({k1, k2, offcurve})), -8, "pubkeys[2] is not a valid x-only public key"},
        {Params(Keys({k1, std::string(k2.substr(0, 10)) + std::string(1, '\0') + k2.substr(11)})), -8, "pubkeys[1] must be 32 bytes of hex (a BIP340 x-only public key)"},
        {Params(Params(k1, 5)), -1, "JSON value is not a string as expected"},
        {Params(Keys({k1}), offcurve), -8, "policykey is not a valid x-only public key"},
        {Params(Keys({k1}), policy, "zz"), -8, "issuerkey must be 32 bytes of hex (a BIP340 x-only public key)"},
        {Params(Keys({k1}), 7), -1, "JSON value is not a string as expected"},
    };
    for (const auto& [params, code, message] : cases) {
        const RpcOutcome out = Call("getvalmoraaccount", params);
        EXPECT_EQ(out.code(), code) << params.write();
        EXPECT_EQ(out.message(), message) << params.write();
    }
}

TEST_F(ValmoraRpcTest, ManyKeysAndOutsideText)
{
    // 100,000 keys: one pass of checks and one sort.
    std::vector<std::string> many;
    // Seeds stay within 1 to 250, which fits uint8_t; i = 250 starts again at seed 1.
    for (int i = 0; i < 1000; ++i) many.push_back(KeyHex(XOnlyOf(uint8_t(1 + i % 250))));
    UniValue big(UniValue::VARR);
    // Each of the 250 distinct keys appears 400 times, and since duplicates are kept, the command
    // has to sort and hash all 100,000 entries.
    for (int i = 0; i < 100000; ++i) big.push_back(many[size_t(i % 250)]);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(Call("getvalmoraaccount", Params(big)).ok());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    FuzzCommandParams(*m_setup, "getvalmoraaccount", Params(Keys({k1, k2}), policy, issuer), 500);
}

} // namespace
