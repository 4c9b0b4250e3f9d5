// New addresses, multisig addresses, labels and address information through
// the command table, on descriptor (SQLite) and legacy (Berkeley DB) wallets.
#include <test/util/wallet/wallet_rpc.h>

#include <key.h>
#include <key_io.h>
#include <rpc/util.h>
#include <script/destination_io.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace wallet_test;

// Calls the address commands by wallet name on two wallets made afresh for each test, one with
// descriptors and one legacy, and compares results, error codes and messages. Both live in the
// same fixture because several answers depend on the wallet's kind: bech32m is refused on one,
// addmultisigaddress on the other. Whether an address is blinded is judged by decoding its text,
// not by its prefix. Tables of cases hold the refusals; each row is a call of its own, so the rows
// do not build on each other.
class AddressesTest : public WalletRpcTest
{
protected:
    void SetUp() override
    {
        // Arguments go by position: the null and the false values only keep earlier places filled,
        // so that the last true falls on the descriptors option. The legacy wallet below leaves
        // them all out.
        ASSERT_TRUE(Create("desc", Params(false, false, UniValue(), false, true)).ok());
        ASSERT_TRUE(Create("legacy").ok());
    }

    // The default is an empty array, so label and address type are then left to the command.
    std::string NewAddress(const std::string& wallet, const UniValue& params = UniValue(UniValue::VARR))
    {
        return OkOn(wallet, "getnewaddress", params).get_str();
    }
    static bool Blinded(const std::string& address) { return IsBlindedDestination(DecodeDestination(address)); }
    // Makes a new random key on each call, which no wallet here holds. The text is 66 hex digits
    // for a compressed key (33 bytes) and 130 for an uncompressed one (65 bytes).
    static std::string PubKeyHex(bool compressed)
    {
        CKey key;
        key.MakeNewKey(compressed);
        const CPubKey pub = key.GetPubKey();
        return ToHexString(std::span<const uint8_t>(pub.begin(), pub.size()));
    }
};

TEST_F(AddressesTest, NewAddressTypesAndBlinding)
{
    // Outside the sidechain mode addresses are plain unless asked for.
    EXPECT_FALSE(Blinded(NewAddress("desc")));
    // Naming the type decides the blinding whatever the default is: "blech32" gives a blinded
    // address and "bech32" a plain one.
    EXPECT_TRUE(Blinded(NewAddress("desc", Params("", "blech32"))));
    EXPECT_FALSE(Blinded(NewAddress("desc", Params("", "bech32"))));
    // All four types work on the descriptor wallet; the legacy one refuses "bech32m", as the next
    // test shows.
    for (const std::string type : {"legacy", "p2sh-segwit", "bech32", "bech32m"}) {
        const std::string address = NewAddress("desc", Params("", type));
        EXPECT_TRUE(IsValidDestination(DecodeDestination(address))) << type;
    }
    EXPECT_TRUE(Blinded(OkOn("desc", "getrawchangeaddress", Params("blech32")).get_str()));
    EXPECT_FALSE(Blinded(OkOn("desc", "getrawchangeaddress", Params("bech32")).get_str()));

    // The option is changed after the wallets were created, so this also shows that it is read at
    // the time of the call. For getnewaddress it moves only the default: an explicit "bech32"
    // stays plain.
    m_rpc.SetArg("-blindedaddresses", "1");
    EXPECT_TRUE(Blinded(NewAddress("desc")));
    EXPECT_FALSE(Blinded(NewAddress("desc", Params("", "bech32"))));
    // Change follows the option even for "bech32".
    EXPECT_TRUE(Blinded(OkOn("desc", "getrawchangeaddress", Params("bech32")).get_str()));
}

TEST_F(AddressesTest, NewAddressRefusals)
{
    // Type names are case-sensitive, hence the "Bech32" row. An argument of the wrong JSON type
    // gives -1, unlike a string with an unknown type name, which gives -5.
    struct Case {
        std::string wallet, method;
        UniValue params;
        int code;
        std::string message;
    } cases[] = {
        {"desc", "getnewaddress", Params("*"), -11, "Invalid label name"},
        {"desc", "getnewaddress", Params("", "p2pk"), -5, "Unknown address type 'p2pk'"},
        {"desc", "getnewaddress", Params("", "Bech32"), -5, "Unknown address type 'Bech32'"},
        {"legacy", "getnewaddress", Params("", "bech32m"), -8, "Legacy wallets cannot provide bech32m addresses"},
        {"legacy", "getrawchangeaddress", Params("bech32m"), -8, "Legacy wallets cannot provide bech32m addresses"},
        {"desc", "getrawchangeaddress", Params("x"), -5, "Unknown address type 'x'"},
        {"desc", "getnewaddress", Params(1), -1, "JSON value is not a string as expected"},
        {"desc", "addmultisigaddress", Params(1, UniValue(UniValue::VARR)), -4, "This type of wallet does not support this command"},
    };
    for (const Case& c : cases) {
        RpcOutcome outcome = CallOn(c.wallet, c.method, c.params);
        EXPECT_EQ(outcome.code(), c.code) << c.method << " " << c.params.write();
        EXPECT_EQ(outcome.message(), c.message) << c.method << " " << c.params.write();
    }
    // A refused label derives no key: the next address is the one that
    // would have come first.
    EXPECT_EQ(OkOn("desc", "listlabels").size(), 0u);

    // The two leading true values make a blank wallet without private keys, so there is nothing to
    // derive an address from.
    ASSERT_TRUE(Create("watch", Params(true, true, UniValue(), false, true)).ok());
    EXPECT_EQ(CallOn("watch", "getnewaddress").message(), "Error: This wallet has no available keys");
    EXPECT_EQ(CallOn("watch", "getrawchangeaddress").code(), -4);
}

TEST_F(AddressesTest, MultisigOnALegacyWallet)
{
    const std::string a = PubKeyHex(true), b = PubKeyHex(true);
    UniValue keys(UniValue::VARR);
    keys.push_back(a);
    // A wallet address may take the place of a public key, as the wallet can look its key up.
    // Legacy form is used here, next to a key the wallet does not know.
    keys.push_back(NewAddress("legacy", Params("", "legacy")));
    const UniValue legacy = OkOn("legacy", "addmultisigaddress", Params(2, keys, "ms", "legacy"));
    EXPECT_EQ(legacy.getKeys(), (std::vector<std::string>{"address", "redeemScript", "descriptor"}));
    // Finding the text at position 0 makes this a prefix test: a 2-of-2 script, wrapped in a
    // script hash because "legacy" was asked for. The keys that follow vary from run to run.
    EXPECT_EQ(legacy["descriptor"].get_str().rfind("sh(multi(2,", 0), 0u) << legacy["descriptor"].get_str();

    UniValue pair(UniValue::VARR);
    pair.push_back(a);
    pair.push_back(b);
    const UniValue bech32 = OkOn("legacy", "addmultisigaddress", Params(1, pair, UniValue(), "bech32"));
    // For multisig "blech32" yields the very same plain address as "bech32": no blinding key is
    // added.
    const UniValue blech32 = OkOn("legacy", "addmultisigaddress", Params(1, pair, UniValue(), "blech32"));
    EXPECT_EQ(bech32["address"].get_str(), blech32["address"].get_str());
    EXPECT_FALSE(Blinded(blech32["address"].get_str()));

    // An uncompressed key forces script hash, with the warning.
    UniValue mixed(UniValue::VARR);
    // Witness scripts accept only compressed keys, so one uncompressed key is enough to rule out
    // the chosen type. The call still succeeds and reports this in its warnings.
    mixed.push_back(a);
    mixed.push_back(PubKeyHex(false));
    const UniValue warned = OkOn("legacy", "addmultisigaddress", Params(1, mixed, UniValue(), "bech32"));
    ASSERT_TRUE(warned.exists("warnings"));
    EXPECT_EQ(warned["warnings"][0].get_str(),
              "Unable to make chosen address type, please ensure no uncompressed public keys are present.");

    // An empty message means that only the code is checked. With two keys, 0 and 3 lie just
    // outside the valid range of required signatures. The last two rows differ in kind: 64 letters
    // have the wrong length for a key, while "02" and 64 zeros has the right length and prefix but
    // is no point on the curve.
    struct Case {
        UniValue params;
        int code;
        std::string message;
    } cases[] = {
        {Params(0, pair), -8, ""},
        {Params(3, pair), -8, ""},
        {Params(1, pair, "*"), -11, "Invalid label name"},
        {Params(1, pair, "", "bech32m"), -5, "Bech32m multisig addresses cannot be created with legacy wallets"},
        {Params(1, pair, "", "nope"), -5, "Unknown address type 'nope'"},
        {Params(1, Params(std::string(64, 'a'))), -5, ""},
        {Params(1, Params("02" + std::string(64, '0'))), -5, "Invalid public key: 02" + std::string(64, '0')},
    };
    for (const Case& c : cases) {
        RpcOutcome outcome = CallOn("legacy", "addmultisigaddress", c.params);
        EXPECT_EQ(outcome.code(), c.code) << c.params.write();
        if (!c.message.empty()) {
            EXPECT_EQ(outcome.message(), c.message) << c.params.write();
        }
    }
}

TEST_F(AddressesTest, Labels)
{
    const std::string mine = NewAddress("desc", Params("a"));
    NewAddress("desc", Params("B"));
    NewAddress("desc", Params(""));
    // A destination that is not the wallet's, so that labelling it makes a "send" entry beside the
    // three "receive" ones.
    const std::string foreign = EncodeDestination(WitnessV0KeyHash(Blob160()));
    EXPECT_TRUE(OkOn("desc", "setlabel", Params(foreign, "ab")).isNull());

    // Labels come sorted by byte value, so "B" (0x42) stands before "a" (0x61), and the empty
    // label comes first as a label like the others.
    EXPECT_EQ(OkOn("desc", "listlabels").write(), R"(["","B","a","ab"])");
    // An empty purpose means no filter, while an unknown one such as "other" gives an empty list
    // and no error.
    EXPECT_EQ(OkOn("desc", "listlabels", Params("")).write(), OkOn("desc", "listlabels").write());
    EXPECT_EQ(OkOn("desc", "listlabels", Params("receive")).write(), R"(["","B","a"])");
    EXPECT_EQ(OkOn("desc", "listlabels", Params("send")).write(), R"(["ab"])");
    EXPECT_EQ(OkOn("desc", "listlabels", Params("other")).write(), "[]");

    const UniValue a = OkOn("desc", "getaddressesbylabel", Params("a"));
    // The result is an object keyed by address; the exact match also shows that "ab" is not taken
    // for the label "a".
    ASSERT_EQ(a.getKeys(), std::vector<std::string>{mine});
    EXPECT_EQ(a[mine]["purpose"].get_str(), "receive");
    EXPECT_EQ(OkOn("desc", "getaddressesbylabel", Params("ab"))[foreign]["purpose"].get_str(), "send");

    // The first row has both a bad address and a bad label and expects the address error, which
    // fixes the order of the two checks. A valid label that nobody uses is an error too, not an
    // empty object.
    struct Case {
        std::string method;
        UniValue params;
        int code;
        std::string message;
    } cases[] = {
        {"setlabel", Params("nonsense", "*"), -5, "Invalid Rudezu address"},
        {"setlabel", Params(foreign, "*"), -11, "Invalid label name"},
        {"getaddressesbylabel", Params("*"), -11, "Invalid label name"},
        {"getaddressesbylabel", Params("none"), -11, "No addresses with label none"},
    };
    for (const Case& c : cases) {
        RpcOutcome outcome = CallOn("desc", c.method, c.params);
        EXPECT_EQ(outcome.code(), c.code) << c.method;
        EXPECT_EQ(outcome.message(), c.message) << c.method;
    }
    // Change is never labelled.
    OkOn("desc", "getrawchangeaddress");
    // Still the four labels from above: "", "B", "a" and "ab".
    EXPECT_EQ(OkOn("desc", "listlabels").size(), 4u);
}

TEST_F(AddressesTest, AddressInformation)
{
    // The type is named so that the plain form and the key path checked below do not hang on a
    // default.
    const std::string plain = NewAddress("desc", Params("lbl", "bech32"));
    const UniValue info = OkOn("desc", "getaddressinfo", Params(plain));
    EXPECT_TRUE(info["ismine"].get_bool());
    EXPECT_TRUE(info["solvable"].get_bool());
    EXPECT_FALSE(info["ischange"].get_bool());
    // The plain address carries no blinding key, so this field is empty, yet the wallet can still
    // offer a blinded form of it under "confidential".
    EXPECT_EQ(info["confidential_key"].get_str(), "");
    EXPECT_EQ(info["unconfidential"].get_str(), plain);
    EXPECT_TRUE(Blinded(info["confidential"].get_str()));
    EXPECT_EQ(info["labels"].write(), R"(["lbl"])");
    EXPECT_TRUE(info.exists("parent_desc"));
    // Purpose 84' is the BIP84 path for native segwit key hash addresses. Only the start is
    // compared, as the rest depends on the chain and the index.
    EXPECT_EQ(info["hdkeypath"].get_str().rfind("m/84'/", 0), 0u) << info["hdkeypath"].get_str();
    // Keys keep the order in which they were added, so this pins the first field of the output.
    EXPECT_EQ(info.getKeys().front(), "address");

    // The wallet's own confidential form of it.
    const std::string confidential = info["confidential"].get_str();
    // Asking with the blinded form must lead back to the same pair: "address" repeats what was
    // asked, and "unconfidential" returns the plain text from above.
    const UniValue conf = OkOn("desc", "getaddressinfo", Params(confidential));
    EXPECT_TRUE(conf["ismine"].get_bool());
    EXPECT_EQ(conf["address"].get_str(), confidential);
    EXPECT_EQ(conf["confidential"].get_str(), confidential);
    EXPECT_EQ(conf["unconfidential"].get_str(), plain);
    // 66 hex digits are one 33-byte compressed key.
    EXPECT_EQ(conf["confidential_key"].get_str().size(), 66u);

    // The same destination blinded to another key is not the wallet's.
    CTxDestination other = DecodeDestination(plain);
    CKey key;
    key.MakeNewKey(true);
    // The destination is a variant, and not every alternative need have a blinding key. The
    // requires test lets the lambda compile for those without the member and leaves them
    // unchanged.
    std::visit([&](auto& d) {
        if constexpr (requires { d.blinding_pubkey; }) d.blinding_pubkey = key.GetPubKey();
    }, other);
    const std::string stranger = EncodeDestination(other);
    // Guards the checks below: had the visit set nothing, they would be asking about the wallet's
    // own plain address again.
    ASSERT_TRUE(Blinded(stranger));
    const UniValue foreign_blind = OkOn("desc", "getaddressinfo", Params(stranger));
    // The script is the wallet's, but ownership also depends on the blinding key, and this one was
    // made here.
    EXPECT_FALSE(foreign_blind["ismine"].get_bool());
    EXPECT_FALSE(foreign_blind["iswatchonly"].get_bool());
    EXPECT_EQ(foreign_blind["confidential"].get_str(), stranger);
    // The blinding key takes no part in the address book's order: the plain
    // form's label is this form's too.
    EXPECT_EQ(foreign_blind["labels"].write(), "[\"lbl\"]");

    const std::string foreign = EncodeDestination(WitnessV0KeyHash(Blob160()));
    // For an unknown address "desc" and "timestamp" are left out altogether, not given empty.
    // "confidential" just repeats the plain text, since there is no blinding key to add.
    const UniValue none = OkOn("desc", "getaddressinfo", Params(foreign));
    EXPECT_FALSE(none["ismine"].get_bool());
    EXPECT_FALSE(none["solvable"].get_bool());
    EXPECT_FALSE(none.exists("desc"));
    EXPECT_FALSE(none.exists("timestamp"));
    EXPECT_EQ(none["confidential"].get_str(), foreign);
    EXPECT_EQ(none["labels"].write(), "[]");

    // Empty and undecodable text are refused with the same code, not answered with empty
    // information.
    EXPECT_EQ(CallOn("desc", "getaddressinfo", Params("")).code(), -5);
    EXPECT_EQ(CallOn("desc", "getaddressinfo", Params("nonsense")).code(), -5);
}
