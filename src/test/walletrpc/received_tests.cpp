// The received-amount commands and the received-by listings on wallets the
// faucet of a confidential chain paid: sums per address and label across
// plain and confidential forms, depth and coinbase rules, the rows and their
// keys, a label's watch-only mark over all its addresses, and refusals.
#include <test/walletrpc/history_fixture.h>

#include <wallet/legacy_spkm.h>

#include <string>
#include <vector>

using namespace walletrpc_test;

namespace {

class ReceivedTest : public HistoryTest
{
protected:
    std::string Pegged() const { return m_pegged.GetHex(); }
    static std::string Plain(const std::string& address)
    {
        CTxDestination plain;
        EXPECT_TRUE(ExtractDestination(GetScriptForDestination(DecodeDestination(address)), plain));
        return EncodeDestination(plain);
    }
};

UniValue RowOf(const UniValue& rows, const std::string& key, const std::string& value)
{
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i][key].getValStr() == value) return rows[i];
    }
    return UniValue();
}

} // namespace

TEST_F(ReceivedTest, SumsPerAddressAndLabel)
{
    auto wallet = AddWallet("w");
    ASSERT_TRUE(wallet);
    const std::string tabby = NewAddress(*wallet, /*blinded=*/true, "tabby");
    const std::string other_tabby = NewAddress(*wallet, false, "tabby");
    PayTo(tabby, COIN);
    // The plain form of the confidential address is the same address.
    const uint256 plain = PayTo(Plain(tabby), COIN / 2);
    PayTo(other_tabby, COIN / 4);
    PayTo(tabby, COIN / 8, /*mine=*/false);

    EXPECT_EQ(Units(Ok("getreceivedbyaddress", Args(tabby, 1, Pegged()))), COIN + COIN / 2);
    EXPECT_EQ(Units(Ok("getreceivedbyaddress", Args(Plain(tabby), 0, Pegged()))), COIN + COIN / 2 + COIN / 8);
    EXPECT_EQ(Units(Ok("getreceivedbyaddress", Args(tabby, 3, Pegged()))), COIN);
    EXPECT_TRUE(Ok("getreceivedbyaddress", Args(tabby)).isObject());
    EXPECT_TRUE(Ok("getreceivedbyaddress", Args(tabby, 1, 7)).isObject());
    EXPECT_EQ(Units(Ok("getreceivedbyaddress", Args(tabby, 1, "no such asset"))), 0);
    EXPECT_EQ(Units(Ok("getreceivedbylabel", Args("tabby", 1, Pegged()))), COIN + COIN / 2 + COIN / 4);
    EXPECT_EQ(Units(Ok("getreceivedbylabel", Args("nobody", 1, Pegged()))), 0);

    // Spending a received coin does not undo the receipt.
    const auto spend = Spend(*wallet, COutPoint(plain, 0), {{wallet_test::ForeignScript(), COIN / 2 - 100'000}}, 100'000, true);
    ASSERT_TRUE(spend);
    EXPECT_EQ(Units(Ok("getreceivedbyaddress", Args(tabby, 1, Pegged()))), COIN + COIN / 2 + COIN / 8);

    const UniValue rows = Ok("listreceivedbyaddress", Args(1, false, UniValue(), UniValue(), Pegged()));
    const UniValue row = RowOf(rows, "address", tabby);
    ASSERT_TRUE(row.isObject()) << rows.write();
    EXPECT_EQ(row.getKeys(), (std::vector<std::string>{"address", "amount", "confirmations", "label", "txids"}));
    EXPECT_EQ(Units(row["amount"]), COIN + COIN / 2 + COIN / 8);
    EXPECT_EQ(row["confirmations"].getInt<int>(), 1);
    EXPECT_EQ(row["label"].get_str(), "tabby");
    EXPECT_EQ(row["txids"].size(), 3u);
    EXPECT_EQ(rows.size(), 2u);
    // An address that received nothing shows only with include_empty.
    const std::string empty = NewAddress(*wallet, false, "empty");
    EXPECT_FALSE(RowOf(Ok("listreceivedbyaddress", Args()), "address", empty).isObject());
    const UniValue empty_row = RowOf(Ok("listreceivedbyaddress", Args(1, true)), "address", empty);
    ASSERT_TRUE(empty_row.isObject());
    EXPECT_EQ(empty_row["confirmations"].getInt<int>(), 0);
    EXPECT_EQ(empty_row["txids"].size(), 0u);
    // The filter names one address; one without an address-book entry gives nothing.
    EXPECT_EQ(Ok("listreceivedbyaddress", Args(0, false, UniValue(), other_tabby)).size(), 1u);
    CTxDestination unlisted;
    ASSERT_TRUE(ExtractDestination(ChangeScript(*wallet), unlisted));
    EXPECT_EQ(Ok("listreceivedbyaddress", Args(0, true, UniValue(), EncodeDestination(unlisted))).size(), 0u);

    const UniValue labels = Ok("listreceivedbylabel", Args(0));
    const UniValue label_row = RowOf(labels, "label", "tabby");
    EXPECT_EQ(label_row.getKeys(), (std::vector<std::string>{"amount", "confirmations", "label"}));
    EXPECT_EQ(Units(label_row["amount"]), COIN + COIN / 2 + COIN / 4 + COIN / 8);
    EXPECT_EQ(label_row["confirmations"].getInt<int>(), 1);
    EXPECT_FALSE(RowOf(labels, "label", "empty").isObject());
    EXPECT_TRUE(RowOf(Ok("listreceivedbylabel", Args(0, true)), "label", "empty").isObject());
}

TEST_F(ReceivedTest, ALabelIsWatchOnlyInvolvedWhenAnyAddressIs)
{
    auto wallet = AddWallet("w", WalletKind::LEGACY_BDB);
    ASSERT_TRUE(wallet);
    // A key hash of no one's key, first of its kind in address-book order,
    // so that the wallet's next address of the label comes after it.
    Blob160 low;
    *(low.end() - 1) = 1;
    const CScript watched = GetScriptForDestination(WitnessV0KeyHash(low));
    CTxDestination watched_dest;
    ASSERT_TRUE(ExtractDestination(watched, watched_dest));
    {
        std::lock_guard lock(wallet->m_wallet_mutex);
        ASSERT_TRUE(wallet->GetLegacyScriptPubKeyMan()->AddWatchOnly(watched));
    }
    ASSERT_TRUE(wallet->SetAddressBook(watched_dest, "mix", "receive"));
    ASSERT_TRUE(m_node->Pay({{watched, COIN}}));
    // A spendable address of the label that comes after the watched one in
    // address-book order, with receipts of its own.
    bool after = false;
    for (int i = 0; i < 30 && !after; ++i) {
        const std::string address = NewAddress(*wallet, false, "mix");
        PayTo(address, COIN);
        after = watched_dest < DecodeDestination(address);
    }
    ASSERT_TRUE(after);
    const UniValue row = RowOf(Ok("listreceivedbylabel", Args(1, false, true)), "label", "mix");
    ASSERT_TRUE(row.isObject());
    EXPECT_TRUE(row["involvesWatchonly"].get_bool());
    const UniValue watched_row = RowOf(Ok("listreceivedbyaddress", Args(1, false, true)), "address", EncodeDestination(watched_dest));
    EXPECT_TRUE(watched_row["involvesWatchonly"].get_bool());
    // Watch-only receipts count only when asked for.
    EXPECT_FALSE(RowOf(Ok("listreceivedbyaddress", Args(1, false, false)), "address", EncodeDestination(watched_dest)).isObject());
    EXPECT_EQ(Units(Ok("getreceivedbyaddress", Args(EncodeDestination(watched_dest), 1, Pegged()))), COIN);
}

TEST_F(ReceivedTest, Refusals)
{
    auto wallet = AddWallet("w");
    ASSERT_TRUE(wallet);
    const std::string mine = NewAddress(*wallet, false);
    CTxDestination foreign;
    ASSERT_TRUE(ExtractDestination(wallet_test::ForeignScript(), foreign));
    struct Case {
        std::string method;
        UniValue params;
        int code;
        std::string message;
    };
    const std::vector<Case> cases{
        {"getreceivedbyaddress", Args("nonsense"), -5, "Invalid Rudezu address"},
        {"getreceivedbyaddress", Args(EncodeDestination(foreign)), -4, "Address not found in wallet"},
        {"getreceivedbyaddress", Args(1), -1, "JSON value is not a string as expected"},
        {"getreceivedbyaddress", Args(mine, "1"), -1, "JSON value is not an integer as expected"},
        {"getreceivedbyaddress", Args(mine, 1, UniValue(), 1), -1, "JSON value is not a boolean as expected"},
        {"getreceivedbylabel", Args("*"), -11, "Invalid label name"},
        {"getreceivedbylabel", Args("x", 1e10), -1, "JSON integer out of range"},
        {"listreceivedbyaddress", Args(1, false, false, "nonsense"), -4, "address_filter parameter was invalid"},
        {"listreceivedbyaddress", Args(1, false, false, 5), -1, "JSON value is not a string as expected"},
        {"listreceivedbyaddress", Args("1"), -1, "JSON value is not an integer as expected"},
        {"listreceivedbyaddress", Args(1, "yes"), -1, "JSON value is not a boolean as expected"},
        {"listreceivedbylabel", Args(1, false, false, "x"), -1, "JSON value is not a boolean as expected"},
    };
    for (const Case& c : cases) {
        const RpcOutcome outcome = Call(c.method, c.params);
        EXPECT_EQ(outcome.code(), c.code) << c.method << " " << c.params.write();
        EXPECT_EQ(outcome.message(), c.message) << c.method << " " << c.params.write();
    }
    // Too many arguments: the help.
    EXPECT_EQ(Call("listreceivedbylabel", Args(1, false, false, false, "x")).code(), -1);
}
