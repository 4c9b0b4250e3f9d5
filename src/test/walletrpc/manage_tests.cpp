// Creating, loading, unloading and listing wallets through the command
// table, and how a request's path picks its wallet.
#include <test/util/wallet/wallet_rpc.h>

#include <wallet/rpc/util.h>

#include <common/args.h>
#include <fs.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace wallet_test;

namespace {

// UniValue returns the names in the order they were added, so the comparisons below fix the order
// of a reply's members as well as the set.
std::vector<std::string> Keys(const UniValue& object)
{
    return object.getKeys();
}

// Reads both list shapes: listwallets gives plain strings, listwalletdir gives objects whose
// "name" member is taken. get_str throws on a value of another type, so a malformed entry fails
// the test.
std::vector<std::string> Names(const UniValue& array)
{
    std::vector<std::string> names;
    for (const UniValue& v : array.getValues()) names.push_back(v.isObject() ? v["name"].get_str() : v.get_str());
    return names;
}

} // namespace

class ManageTest : public WalletRpcTest
{
};

TEST_F(ManageTest, CreatedWalletsAreListedAndDescribed)
{
    // Params holds the arguments after the name, in order: private keys disabled, blank,
    // passphrase, avoid reuse, descriptors, load on startup, external signer. A null passphrase
    // means none was given, which differs from an empty one.
    RpcOutcome made = Create("desc", Params(false, false, UniValue(), false, true));
    ASSERT_TRUE(made.ok()) << made.message();
    EXPECT_EQ(Keys(made.result), (std::vector<std::string>{"name", "warning"}));
    EXPECT_EQ(made.result["name"].get_str(), "desc");
    EXPECT_EQ(made.result["warning"].get_str(), "");
    // With no further arguments the wallet is a legacy one, as its format and hdseedid below
    // confirm.
    ASSERT_TRUE(Create("legacy").ok());

    EXPECT_EQ(Names(CallAt("/", "listwallets").result), (std::vector<std::string>{"desc", "legacy"}));
    // A directory listing has no promised order, so these names are sorted before the comparison;
    // listwallets above is compared as it comes, in creation order.
    std::vector<std::string> in_dir = Names(CallAt("/", "listwalletdir").result["wallets"]);
    std::sort(in_dir.begin(), in_dir.end());
    EXPECT_EQ(in_dir, (std::vector<std::string>{"desc", "legacy"}));

    const UniValue desc = OkOn("desc", "getwalletinfo");
    // The whole list is compared, so a member added, dropped or moved fails here. A descriptor
    // wallet shows no pool age or seed id, and there is no unlocked_until because the wallet is
    // not encrypted.
    EXPECT_EQ(Keys(desc), (std::vector<std::string>{"walletname", "walletversion", "format", "balance", "unconfirmed_balance",
                                                   "immature_balance", "txcount", "keypoolsize", "keypoolsize_hd_internal",
                                                   "paytxfee", "private_keys_enabled", "avoid_reuse", "scanning",
                                                   "descriptors", "external_signer"}));
    EXPECT_EQ(desc["format"].get_str(), "sqlite");
    EXPECT_TRUE(desc["descriptors"].get_bool());
    // The type is checked first because get_bool throws on a value of another type, which would
    // end the test without showing which check failed.
    EXPECT_TRUE(desc["scanning"].isBool());
    EXPECT_FALSE(desc["scanning"].get_bool());

    // A legacy wallet: the pool's oldest time, and the seed id right after the pool size.
    const UniValue legacy = OkOn("legacy", "getwalletinfo");
    EXPECT_EQ(Keys(legacy), (std::vector<std::string>{"walletname", "walletversion", "format", "balance",
                                                     "unconfirmed_balance", "immature_balance", "txcount", "keypoololdest",
                                                     "keypoolsize", "hdseedid", "keypoolsize_hd_internal", "paytxfee",
                                                     "private_keys_enabled", "avoid_reuse", "scanning", "descriptors",
                                                     "external_signer"}));
    EXPECT_EQ(legacy["format"].get_str(), "bdb");
    // The id is a 20-byte hash in hex: 20 x 2 = 40 digits.
    EXPECT_EQ(legacy["hdseedid"].get_str().size(), 40u);
    EXPECT_FALSE(legacy["descriptors"].get_bool());
}

TEST_F(ManageTest, CreationFlagsAndPassphrase)
{
    RpcOutcome empty = Create("plain", Params(false, false, ""));
    ASSERT_TRUE(empty.ok()) << empty.message();
    // rfind with position 0 can match only at the start, so this is a prefix test; further
    // warnings may follow the sentence.
    EXPECT_EQ(empty.result["warning"].get_str().rfind("Empty string given as passphrase, wallet will not be encrypted.", 0), 0u);
    // Looking up a missing key in a UniValue gives null, so this shows that an unencrypted wallet
    // has no such member.
    EXPECT_EQ(OkOn("plain", "getwalletinfo")["unlocked_until"].getType(), UniValue::VNULL);

    ASSERT_TRUE(Create("secret", Params(false, false, "correct horse", true, true)).ok());
    const UniValue secret = OkOn("secret", "getwalletinfo");
    // 0 means encrypted and locked, in contrast to the absent member of an unencrypted wallet.
    EXPECT_EQ(secret["unlocked_until"].getInt<int64_t>(), 0);
    EXPECT_TRUE(secret["avoid_reuse"].get_bool());

    ASSERT_TRUE(Create("watch", Params(true, true, UniValue(), false, true)).ok());
    EXPECT_FALSE(OkOn("watch", "getwalletinfo")["private_keys_enabled"].get_bool());
}

TEST_F(ManageTest, CreationRefusals)
{
    // Joined from pieces, because a std::string made from a single literal would end at the NUL.
    // The result has 15 + 1 + 11 = 27 bytes, of which a C string copy would keep only the first
    // 15.
    const std::string with_nul = std::string("long passphrase") + '\0' + "hidden tail";
    struct Case {
        std::string name;
        UniValue extra;
        int code;
        std::string message;
    } cases[] = {
        // A passphrase cut at its NUL would encrypt with the prefix alone.
        {"nul", Params(false, false, with_nul), -8, "passphrase cannot contain a NUL character"},
        {"nul_only", Params(false, false, std::string(1, '\0')), -8, "passphrase cannot contain a NUL character"},
        {"signer", Params(true, false, UniValue(), false, true, UniValue(), true), -4,
         "Compiled without external signing support (required for external signing)"},
        {"nokeys", Params(true, false, "pass", false, true), -4,
         "Passphrase provided but private keys are disabled. A passphrase is only used to encrypt private keys, so "
         "cannot be used for wallets with private keys disabled."},
        {"badtype", Params("yes"), -1, "JSON value is not a boolean as expected"},
    };
    for (const Case& c : cases) {
        RpcOutcome outcome = Create(c.name, c.extra);
        EXPECT_EQ(outcome.code(), c.code) << c.name;
        EXPECT_EQ(outcome.message(), c.message) << c.name;
    }
    // Refused before the loader runs: nothing was made.
    for (const std::string name : {"nul", "nul_only", "signer", "badtype"}) EXPECT_FALSE(fs::exists(m_life.WalletDir() / name)) << name;
    // Covers "nokeys" too, which the directory check above leaves out: whatever remains on disk,
    // no refused wallet is loaded.
    EXPECT_EQ(CallAt("/", "listwallets").result.size(), 0u);

    ASSERT_TRUE(Create("twice").ok());
    RpcOutcome again = Create("twice");
    EXPECT_EQ(again.code(), -4);
    // The start and the reason are checked apart, since the path between them changes with the
    // test's directory.
    EXPECT_EQ(again.message().rfind("Wallet file verification failed. Failed to create database path '", 0), 0u) << again.message();
    EXPECT_NE(again.message().find("Database already exists."), std::string::npos);
}

TEST_F(ManageTest, LoadAndUnload)
{
    ASSERT_TRUE(Create("w1", Params(false, false, UniValue(), false, true)).ok());
    ASSERT_TRUE(Create("w2", Params(false, false, UniValue(), false, true)).ok());

    // Endpoint and argument must agree; null takes the endpoint's wallet.
    RpcOutcome differ = CallOn("w1", "unloadwallet", Params("w2"));
    EXPECT_EQ(differ.code(), -8);
    EXPECT_EQ(differ.message(), "RPC endpoint wallet and wallet_name parameter specify different wallets");
    RpcOutcome unloaded = CallOn("w1", "unloadwallet", Params(UniValue()));
    ASSERT_TRUE(unloaded.ok()) << unloaded.message();
    EXPECT_EQ(Keys(unloaded.result), std::vector<std::string>{"warning"});
    // The path "/" names no wallet, so the argument alone decides. With w1 already gone, this
    // empties the list.
    RpcOutcome by_name = CallAt("/", "unloadwallet", Params("w2"));
    ASSERT_TRUE(by_name.ok()) << by_name.message();
    EXPECT_EQ(CallAt("/", "listwallets").result.size(), 0u);

    // Unloading w2 did not delete it, but unloadwallet searches loaded wallets only and answers
    // -18. Naming no wallet at all, by path or argument, gives -1 instead.
    RpcOutcome gone = CallAt("/", "unloadwallet", Params("w2"));
    EXPECT_EQ(gone.code(), -18);
    EXPECT_EQ(gone.message(), "Requested wallet does not exist or is not loaded");
    EXPECT_EQ(CallAt("/", "unloadwallet").code(), -1);

    // Unloading left the wallet's files in place, so the same name loads again.
    RpcOutcome loaded = CallAt("/", "loadwallet", Params("w1"));
    ASSERT_TRUE(loaded.ok()) << loaded.message();
    EXPECT_EQ(loaded.result["name"].get_str(), "w1");
    EXPECT_EQ(loaded.result["warning"].get_str(), "");
    EXPECT_EQ(Names(CallAt("/", "listwallets").result), std::vector<std::string>{"w1"});

    // The store refuses a second open of a loaded file.
    EXPECT_FALSE(CallAt("/", "loadwallet", Params("w1")).ok());
    // For the descriptor wallet above any failure will do; for a legacy wallet the exact code -35
    // is required.
    ASSERT_TRUE(Create("legacy").ok());
    RpcOutcome twice = CallAt("/", "loadwallet", Params("legacy"));
    EXPECT_EQ(twice.code(), -35) << twice.message();
    RpcOutcome missing = CallAt("/", "loadwallet", Params("nowhere"));
    EXPECT_EQ(missing.code(), -18);
    EXPECT_EQ(missing.message().rfind("Wallet file verification failed. Failed to load database path '", 0), 0u) << missing.message();
    EXPECT_NE(missing.message().find("Path does not exist."), std::string::npos);
}

// Walks through three states, with no wallet, one and two loaded, because a path that names no
// wallet is answered differently in each: -18, then the only wallet, then -19.
TEST_F(ManageTest, RequestPathPicksTheWallet)
{
    const std::string none = "No wallet is loaded. Load a wallet using loadwallet or create a new one with createwallet. "
                             "(Note: A default wallet is no longer automatically created)";
    EXPECT_EQ(CallAt("/", "getwalletinfo").code(), -18);
    EXPECT_EQ(CallAt("/", "getwalletinfo").message(), none);
    EXPECT_EQ(CallAt("/", "listwallets").result.size(), 0u);

    // The space in the name lets the paths below tell percent-decoding from a literal comparison.
    ASSERT_TRUE(Create("my wallet", Params(false, false, UniValue(), false, true)).ok());
    EXPECT_EQ(CallAt("/", "getwalletinfo").result["walletname"].get_str(), "my wallet");
    EXPECT_EQ(CallAt("", "getwalletinfo").result["walletname"].get_str(), "my wallet");
    // Not a wallet path: the single-wallet rule applies.
    EXPECT_EQ(CallAt("/Wallet/x", "getwalletinfo").result["walletname"].get_str(), "my wallet");
    EXPECT_EQ(CallAt("/wallet/my%20wallet", "getwalletinfo").result["walletname"].get_str(), "my wallet");
    // A named wallet that is not loaded never falls back to the only one.
    for (const std::string uri : {"/wallet/other", "/wallet/my+wallet", "/wallet/", "/wallet/my%00wallet"}) {
        // "my+wallet" fails because a plus sign is not decoded to a space, while %20 above did
        // reach the wallet. "/wallet/" asks for the empty name, which no loaded wallet has yet.
        RpcOutcome outcome = CallAt(uri, "getwalletinfo");
        EXPECT_EQ(outcome.code(), -18) << uri;
        EXPECT_EQ(outcome.message(), "Requested wallet does not exist or is not loaded") << uri;
    }

    // A second wallet makes "/" ambiguous, and its empty name lets "/wallet/", refused just above,
    // find a match.
    ASSERT_TRUE(Create("", Params(false, false, UniValue(), false, true)).ok());
    RpcOutcome two = CallAt("/", "getwalletinfo");
    EXPECT_EQ(two.code(), -19);
    EXPECT_EQ(two.message(), "Wallet file not specified (must request wallet RPC through /wallet/<filename> uri-path).");
    // The bare prefix names the wallet with the empty name.
    EXPECT_EQ(CallAt("/wallet/", "getwalletinfo").result["walletname"].get_str(), "");
    EXPECT_EQ(CallAt("/wallet/my%20wallet", "getwalletinfo").result["walletname"].get_str(), "my wallet");
}

TEST_F(ManageTest, CommandsNeedTheWalletContext)
{
    // A loaded wallet and its path are supplied, so that the error below comes from the missing
    // context and not from a failed wallet lookup.
    ASSERT_TRUE(Create("w", Params(false, false, UniValue(), false, true)).ok());
    for (const CRPCCommand& row : wallet::GetWalletCommandTable()) {
        // The row itself, called without the loader's wrapper: the request
        // holds the node's context only. The wallet directory's listing
        // and the two parent-chain questions that need no wallet read no
        // wallet context.
        if (row.m_name == "listwalletdir" || row.m_name == "getdrxscanprogress" || row.m_name == "getdrxfeerate") continue;
        JSONRPCRequest request = m_rpc.MakeRequest(row.m_name, UniValue(UniValue::VARR));
        request.m_uri = "/wallet/w";
        UniValue result;
        // There are three outcomes: a normal return is the failure, an error object must be the
        // missing context error, and a runtime_error is the help text thrown for the empty
        // argument list. For commands that end in their help, the context check itself is not
        // reached.
        try {
            row.m_actor(request, result, true);
            ADD_FAILURE() << row.m_name << " ran without a wallet context";
        } catch (const UniValue& error) {
            EXPECT_EQ(error["code"].getInt<int>(), -32603) << row.m_name;
            EXPECT_EQ(error["message"].get_str(), "Wallet context not found") << row.m_name;
        } catch (const std::runtime_error&) {
            // Its help: the command needs arguments.
        }
    }
}

TEST_F(ManageTest, LoadOnStartupSetting)
{
    // Reads the persistent settings under their lock, afresh on each call; a missing "wallet"
    // entry counts as an empty list.
    const auto listed = [] {
        std::vector<std::string> names;
        g_args.LockSettings([&](util::Settings& settings) {
            const auto it = settings.rw_settings.find("wallet");
            if (it == settings.rw_settings.end()) return;
            for (const UniValue& v : it->second.getValues()) names.push_back(v.get_str());
        });
        return names;
    };
    ASSERT_TRUE(Create("boot", Params(false, false, UniValue(), false, true, true)).ok());
    EXPECT_EQ(listed(), std::vector<std::string>{"boot"});
    // Null takes the name from the endpoint and false removes it from the startup list. Unloading
    // alone would not remove it, as the last step of this test shows.
    ASSERT_TRUE(CallOn("boot", "unloadwallet", Params(UniValue(), false)).ok());
    EXPECT_EQ(listed(), std::vector<std::string>{});
    ASSERT_TRUE(CallAt("/", "loadwallet", Params("boot", true)).ok());
    EXPECT_EQ(listed(), std::vector<std::string>{"boot"});
    // null leaves the setting as it is.
    ASSERT_TRUE(CallAt("/", "unloadwallet", Params("boot")).ok());
    EXPECT_EQ(listed(), std::vector<std::string>{"boot"});
}

TEST_F(ManageTest, EveryRowHasItsHelp)
{
    JSONRPCRequest request = m_rpc.MakeRequest("help", UniValue(UniValue::VARR));
    for (const CRPCCommand& row : wallet::GetWalletCommandTable()) {
        const std::string help = g_rpc_table.help(row.m_name, request);
        EXPECT_EQ(help.rfind(row.m_name, 0), 0u) << help;
        // Two commands' helps carry no examples.
        const bool no_examples = row.m_name == "importprunedfunds" || row.m_name == "getwalletpakinfo";
        // The comparison works both ways: a command outside the two must have the section and the
        // two must not, so giving either of them examples means changing the condition above.
        EXPECT_EQ(help.find("\nExamples:\n") != std::string::npos, !no_examples) << row.m_name;
    }
    // One help text is compared whole, to fix what the checks above cannot see: argument
    // numbering, column alignment and the blank lines between sections.
    EXPECT_EQ(g_rpc_table.help("unloadwallet", request),
              "unloadwallet ( \"wallet_name\" load_on_startup )\n\n"
              "Unloads the wallet referenced by the request endpoint otherwise unloads the wallet specified in the argument.\n"
              "Specifying the wallet name on a wallet endpoint is invalid.\n\n"
              "Arguments:\n"
              "1. wallet_name        (string, optional, default=the wallet name from the RPC endpoint) The name of the wallet "
              "to unload. If provided both here and in the RPC endpoint, the two must be identical.\n"
              "2. load_on_startup    (boolean, optional) Save wallet name to persistent settings and load on startup. True to "
              "add wallet to startup list, false to remove, null to leave unchanged.\n\n"
              "Result:\n"
              "{                       (json object)\n"
              "  \"warning\" : \"str\"     (string) Warning message if wallet was not unloaded cleanly.\n"
              "}\n\n"
              "Examples:\n"
              "> korvane-cli unloadwallet wallet_name\n"
              "> curl --user myusername --data-binary '{\"jsonrpc\": \"1.0\", \"id\": \"curltest\", \"method\": "
              "\"unloadwallet\", \"params\": [wallet_name]}' -H 'content-type: text/plain;' http://127.0.0.1:7041/\n");
}
