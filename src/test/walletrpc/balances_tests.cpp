// getbalance, getunconfirmedbalance and getbalances on wallets the faucet of
// a confidential chain paid: which parts each answer holds, the shapes of the
// amounts, and every refusal with its code and text.
#include <test/walletrpc/history_fixture.h>

#include <wallet/legacy_spkm.h>
#include <wallet/records.h>

#include <string>
#include <vector>

using namespace walletrpc_test;

namespace {

// Pays wallets known amounts, then reads the same coins back through the three balance calls and
// compares exact sums. With an asset named, getbalance answers with one amount, so checks of a
// single sum pass Pegged() as the fifth argument; without it the answer is an object keyed by
// asset. Expected sums depend on the order of the payments, because each mined block adds a
// confirmation to the earlier ones. What must hold for several wallet kinds runs on the
// parameterized fixture, the rest once on BalancesTest.
class BalancesTest : public HistoryTest
{
protected:
    std::string Pegged() const { return m_pegged.GetHex(); }
};

class BalancesKindTest : public BalancesTest, public ::testing::WithParamInterface<WalletKind>
{
};

} // namespace

TEST_P(BalancesKindTest, PartsFollowConfirmationAndBlinding)
{
    auto wallet = AddWallet("w", GetParam());
    ASSERT_TRUE(wallet);
    // The three payments of 3, 1.5 and 0.7 coins have a different sum for every combination, so a
    // wrong total shows which payment was counted or missed.
    PayTo(NewAddress(*wallet, /*blinded=*/false), 3 * COIN);
    PayTo(NewAddress(*wallet, /*blinded=*/true), COIN + COIN / 2);
    // Paid by someone else and only in the mempool: untrusted pending.
    PayTo(NewAddress(*wallet, /*blinded=*/true), 70'000'000, /*mine=*/false);

    // A minimum of 0 confirmations still leaves out the 0.7 coins in the mempool: they came from
    // someone else and are not trusted. 3 + 1.5 = 4.5.
    EXPECT_EQ(Units(Ok("getbalance", Args("*", 0, false, false, Pegged()))), 4 * COIN + COIN / 2);
    // Only the first payment has two confirmations.
    EXPECT_EQ(Units(Ok("getbalance", Args("*", 2, false, false, Pegged()))), 3 * COIN);
    // The first payment has exactly two confirmations, so asking for three leaves nothing, and the
    // answer is 0 rather than an error.
    EXPECT_EQ(Units(Ok("getbalance", Args("*", 3, false, false, Pegged()))), 0);

    // No asset named: the object form, keyed by the asset's label or id.
    const UniValue all = Ok("getbalance", Args());
    ASSERT_TRUE(all.isObject());
    ASSERT_EQ(all.size(), 1u);
    // The object form must agree with the single amount asked for above; it uses the default
    // arguments and also leaves the pending 0.7 out.
    EXPECT_EQ(Units(all[0]), 4 * COIN + COIN / 2);
    // An asset argument of another type is ignored; a name of no asset is 0.
    EXPECT_TRUE(Ok("getbalance", Args("*", 0, false, false, 7)).isObject());
    EXPECT_EQ(Units(Ok("getbalance", Args("*", 0, false, false, "no such asset"))), 0);

    const UniValue pending = Ok("getunconfirmedbalance", Args());
    ASSERT_TRUE(pending.isObject());
    // Units is given an object here and a bare amount elsewhere; both forms must come out in the
    // same base units.
    EXPECT_EQ(Units(pending), 70'000'000);

    const UniValue balances = Ok("getbalances", Args());
    // The whole key list is compared, so a "watchonly" part appearing on a wallet that watches
    // nothing fails here for each kind.
    EXPECT_EQ(balances.getKeys(), std::vector<std::string>{"mine"});
    const UniValue& mine = balances["mine"];
    EXPECT_EQ(mine.getKeys(), (std::vector<std::string>{"trusted", "untrusted_pending", "immature"}));
    EXPECT_EQ(Units(mine["trusted"]), 4 * COIN + COIN / 2);
    EXPECT_EQ(Units(mine["untrusted_pending"]), 70'000'000);
    EXPECT_EQ(Units(mine["immature"]), 0);
}

// The generator turns the kind into the test name's suffix; googletest needs these suffixes to be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, BalancesKindTest,
                         ::testing::Values(WalletKind::DESCRIPTOR_SQLITE, WalletKind::LEGACY_SQLITE, WalletKind::LEGACY_BDB),
                         [](const auto& info) { return std::string(KindName(info.param)); });

TEST_F(BalancesTest, WatchOnlyPartsOnLegacyWalletsThatWatch)
{
    auto wallet = AddWallet("w", WalletKind::LEGACY_BDB);
    ASSERT_TRUE(wallet);
    // Watching nothing: no "watchonly" part.
    EXPECT_FALSE(Ok("getbalances", Args()).exists("watchonly"));

    const CScript watched = wallet_test::ForeignScript();
    {
        // AddWatchOnly is called directly on the script manager, not through an RPC, so the test
        // takes the wallet mutex itself; the scope releases it before the next call.
        std::lock_guard lock(wallet->m_wallet_mutex);
        ASSERT_TRUE(wallet->GetLegacyScriptPubKeyMan()->AddWatchOnly(watched));
    }
    const UniValue empty = Ok("getbalances", Args());
    EXPECT_EQ(empty.getKeys(), (std::vector<std::string>{"mine", "watchonly"}));
    // The part appears as soon as one script is watched, before any coin arrives, and has the same
    // three entries as "mine".
    EXPECT_EQ(empty["watchonly"].getKeys(), (std::vector<std::string>{"trusted", "untrusted_pending", "immature"}));

    // The watched script gets 2 coins and the wallet's own address 1, so swapped parts would show.
    // The block mined here confirms the first payment before the second is made.
    ASSERT_TRUE(m_node->Pay({{watched, 2 * COIN}}));
    m_node->Mine(wallet_test::ForeignScript());
    PayTo(NewAddress(*wallet, false), COIN);

    const UniValue balances = Ok("getbalances", Args());
    EXPECT_EQ(Units(balances["watchonly"]["trusted"]), 2 * COIN);
    EXPECT_EQ(Units(balances["mine"]["trusted"]), COIN);
    EXPECT_EQ(Units(Ok("getbalance", Args("*", 0, false, UniValue(), Pegged()))), COIN);
    // Only the third argument differs from the call above: with watch-only coins counted, the 2
    // watched are added to the wallet's own 1. The null in fourth place is taken as not given.
    EXPECT_EQ(Units(Ok("getbalance", Args("*", 0, true, UniValue(), Pegged()))), 3 * COIN);
    // The default counts watch-only coins only for wallets without private keys.
    EXPECT_EQ(Units(Ok("getbalance", Args(UniValue(), UniValue(), UniValue(), UniValue(), Pegged()))), COIN);
}

TEST_F(BalancesTest, UsedPartOnlyWithTheAvoidReuseFlag)
{
    auto wallet = AddWallet("w");
    ASSERT_TRUE(wallet);
    PayTo(NewAddress(*wallet, true), COIN);
    EXPECT_FALSE(Ok("getbalances", Args())["mine"].exists("used"));
    // The flag is set on a wallet that already holds a coin, so the new part follows the flag and
    // not the wallet's history.
    wallet->SetWalletFlag(wallet::WALLET_FLAG_AVOID_REUSE);
    const UniValue mine = Ok("getbalances", Args())["mine"];
    EXPECT_EQ(mine.getKeys(), (std::vector<std::string>{"trusted", "untrusted_pending", "immature", "used"}));
    // Nothing reused: present all the same, with 0.
    ASSERT_TRUE(mine["used"].isObject());
    EXPECT_EQ(Units(mine["used"]), 0);
    // With the flag, avoid_reuse may be asked for.
    EXPECT_EQ(Units(Ok("getbalance", Args("*", 0, false, true, Pegged()))), COIN);
}

TEST_F(BalancesTest, Refusals)
{
    ASSERT_TRUE(AddWallet("w"));
    const std::string dummy = "dummy first argument must be excluded or set to \"*\".";
    // One call and the refusal expected of it; each case is sent to the same wallet "w", which
    // lacks the avoid-reuse flag.
    struct Case {
        std::string method;
        UniValue params;
        int code;
        std::string message; //!< "" for the help text
    };
    // The first argument must be exactly "*", so both "" and "**" are refused. 1e12 is a number
    // and gets past the type check, then fails on range, while the string "1" fails on type. A
    // sixth argument to getbalance is one too many, and for getbalances, which takes none, even a
    // null counts as an argument.
    const std::vector<Case> cases{
        {"getbalance", Args(""), -32, dummy},
        {"getbalance", Args("**"), -32, dummy},
        {"getbalance", Args(1), -1, "JSON value is not a string as expected"},
        {"getbalance", Args("*", "1"), -1, "JSON value is not an integer as expected"},
        {"getbalance", Args("*", 1e12), -1, "JSON integer out of range"},
        {"getbalance", Args("*", 0, "yes"), -1, "JSON value is not a boolean as expected"},
        {"getbalance", Args("*", 0, false, 1), -1, "JSON value is not a boolean as expected"},
        {"getbalance", Args("*", 0, false, true), -4, "wallet does not have the \"avoid reuse\" feature enabled"},
        {"getbalance", Args("*", 0, false, false, "", 1), -1, ""},
        {"getunconfirmedbalance", Args(1), -1, ""},
        {"getbalances", Args(UniValue()), -1, ""},
    };
    for (const Case& c : cases) {
        const RpcOutcome outcome = Call(c.method, c.params);
        EXPECT_EQ(outcome.code(), c.code) << c.method << " " << c.params.write();
        if (c.message.empty()) {
            // rfind with position 0 can match only at the start, so this asks that the help text
            // begin with the method's name.
            EXPECT_EQ(outcome.message().rfind(c.method, 0), 0u) << outcome.message();
        } else {
            EXPECT_EQ(outcome.message(), c.message) << c.method << " " << c.params.write();
        }
    }
    // Two wallets and no wallet in the path.
    ASSERT_TRUE(AddWallet("v"));
    // The request is built by hand so that its path names no wallet; with "w" and "v" both loaded
    // nothing decides between them, and the answer is -19.
    JSONRPCRequest request;
    request.m_method = "getbalance";
    request.m_params = Args();
    request.m_mode = JSONRPCRequest::Execute;
    request.m_uri = "/";
    request.m_context = &m_context;
    EXPECT_EQ(ExecuteRequest(m_table, request).code(), -19);
}

TEST_F(BalancesTest, HelpTexts)
{
    ASSERT_TRUE(AddWallet("w"));
    // Six arguments are one more than getbalance takes, which makes it answer with its help text;
    // the calls below do the same with one argument.
    const RpcOutcome getbalance = Call("getbalance", Args(1, 2, 3, 4, 5, 6));
    EXPECT_NE(getbalance.message().find("\nReturns the total available balance.\nThe available balance is what the wallet "
                                        "considers currently spendable, and is\nthus affected by options which limit "
                                        "spendability such as -spendzeroconfchange.\n"),
              std::string::npos);
    EXPECT_NE(getbalance.message().find("\nThe total amount in the wallet with at least 6 confirmations\n> korvane-cli "
                                        "getbalance \"*\" 6\n"),
              std::string::npos);
    EXPECT_NE(getbalance.message().find("default=true for watch-only wallets, otherwise false"), std::string::npos);
    const RpcOutcome pending = Call("getunconfirmedbalance", Args(1));
    EXPECT_NE(pending.message().find("DEPRECATED\nIdentical to getbalances().mine.untrusted_pending\n"), std::string::npos);
    EXPECT_EQ(pending.message().find("Examples:"), std::string::npos);
    const RpcOutcome balances = Call("getbalances", Args(1));
    EXPECT_NE(balances.message().find("Returns an object with all balances in ZOR.\n"), std::string::npos);
}
