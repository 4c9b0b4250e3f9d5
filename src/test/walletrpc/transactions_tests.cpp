// listtransactions and gettransaction on a wallet that received from the
// faucet and spent on a confidential chain: the entries of one transaction
// and their order, the window of count and skip, the label filter, the
// record keys, the fee's sign, outputs the wallet cannot open, and every
// refusal.
#include <test/walletrpc/history_fixture.h>

#include <core_io.h>
#include <random.h>
#include <util/strencodings.h>

#include <string>
#include <vector>

using namespace walletrpc_test;

namespace {

class TransactionsTest : public HistoryTest
{
protected:
    std::shared_ptr<wallet::CWallet> m_wallet;
    uint256 m_funding;      //!< 2.0 paid to the wallet, explicit, confirmed
    std::string m_labelled; //!< the wallet's address labelled "pay"

    void SetUp() override
    {
        HistoryTest::SetUp();
        if (HasFatalFailure()) return;
        m_wallet = AddWallet("w");
        ASSERT_TRUE(m_wallet);
        m_funding = PayTo(NewAddress(*m_wallet, false, "in"), 2 * COIN);
        m_labelled = NewAddress(*m_wallet, false, "pay");
    }
    void TearDown() override
    {
        m_wallet.reset();
        HistoryTest::TearDown();
    }

    /** The funding coin spent: 0.3 and 0.2 to others, 0.5 to the labelled
     *  address, change, fee 0.001 (outputs 0, 1, 2, 3, fee 4). */
    CTransaction SpendThree(bool mine)
    {
        const auto tx = Spend(*m_wallet, COutPoint(m_funding, 0),
                              {{wallet_test::ForeignScript(), 30'000'000},
                               {wallet_test::ForeignScript(), 20'000'000},
                               {GetScriptForDestination(DecodeDestination(m_labelled)), 50'000'000},
                               {ChangeScript(*m_wallet), 99'900'000}},
                              100'000, mine);
        EXPECT_TRUE(tx);
        return tx ? *tx : CTransaction(CMutableTransaction());
    }
};

std::vector<std::string> Field(const UniValue& entries, const std::string& key)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < entries.size(); ++i) out.push_back(entries[i][key].getValStr());
    return out;
}

} // namespace

TEST_F(TransactionsTest, EntriesOfOneSpendNewestLast)
{
    const CTransaction spend = SpendThree(/*mine=*/true);
    const UniValue list = Ok("listtransactions", Args());
    // The funding's receive, then the spend's entries, sends first in the
    // walk and so last here: R2, S2, S1, S0; the change shows nowhere.
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(Field(list, "category"), (std::vector<std::string>{"receive", "receive", "send", "send", "send"}));
    EXPECT_EQ(Field(list, "vout"), (std::vector<std::string>{"0", "2", "2", "1", "0"}));
    EXPECT_EQ(Field(list, "amount"), (std::vector<std::string>{"2.00000000", "0.50000000", "-0.50000000", "-0.20000000", "-0.30000000"}));
    EXPECT_EQ(Field(list, "label"), (std::vector<std::string>{"in", "pay", "pay", "", ""}));

    const UniValue& send = list[4];
    EXPECT_EQ(send.getKeys(),
              (std::vector<std::string>{"address", "category", "amount", "amountblinder", "asset", "assetblinder", "vout", "fee",
                                        "fee_asset", "confirmations", "blockhash", "blockheight", "blockindex", "blocktime",
                                        "txid", "walletconflicts", "time", "timereceived", "bip125-replaceable", "abandoned"}));
    // The fee the wallet paid is negative, in the fee's asset.
    EXPECT_EQ(send["fee"].getValStr(), "-0.00100000");
    EXPECT_EQ(send["fee_asset"].get_str(), m_pegged.GetHex());
    EXPECT_EQ(send["asset"].get_str(), m_pegged.GetHex());
    EXPECT_EQ(send["txid"].get_str(), spend.GetHash().GetHex());
    EXPECT_EQ(send["confirmations"].getInt<int>(), 1);
    EXPECT_EQ(send["blockheight"].getInt<int>(), m_node->Height());
    EXPECT_EQ(send["blockhash"].get_str(), m_node->TipHash().GetHex());
    EXPECT_EQ(send["bip125-replaceable"].get_str(), "no");
    EXPECT_FALSE(send["abandoned"].get_bool());
    const UniValue& receive = list[1];
    EXPECT_EQ(receive["address"].get_str(), m_labelled);
    // The send and the receive paying one script show its one address.
    EXPECT_EQ(list[2]["address"].get_str(), m_labelled);
    EXPECT_FALSE(receive.exists("fee"));
    EXPECT_FALSE(receive.exists("abandoned"));
    EXPECT_EQ(list[0]["confirmations"].getInt<int>(), 2);
}

TEST_F(TransactionsTest, CountSkipAndLabelWindow)
{
    SpendThree(/*mine=*/true);
    struct Case {
        UniValue params;
        std::vector<std::string> vouts; //!< of the result, in order
    };
    const std::vector<Case> cases{
        {Args("*", 0), {}},
        {Args("*", 10, 5), {}},
        {Args("*", 10, 50), {}},
        // The walk's S0 S1 S2 R2 R0: skip one, take two, oldest first.
        {Args("*", 2, 1), {"2", "1"}},
        {Args("*", 2147483647, 1), {"0", "2", "2", "1"}},
        {Args("*", 1), {"0"}},
        // A label lists only its receive entries.
        {Args("pay"), {"2"}},
        {Args("in"), {"0"}},
        // The spend promises five entries and gives none with this label:
        // the walk goes on to the funding.
        {Args("in", 1), {"0"}},
        {Args("nobody"), {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Field(Ok("listtransactions", c.params), "vout"), c.vouts) << c.params.write();
    }
    EXPECT_EQ(Field(Ok("listtransactions", Args("pay")), "category"), std::vector<std::string>{"receive"});
}

TEST_F(TransactionsTest, UnconfirmedRecordAndStoredNotes)
{
    const CTransaction spend = SpendThree(/*mine=*/false);
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        wallet::CWalletTx& wtx = m_wallet->mapWallet.at(spend.GetHash());
        wtx.mapValue["comment"] = "rent";
        wtx.mapValue["blindingdata"] = std::string("\x01\x02", 2);
    }
    const UniValue list = Ok("listtransactions", Args());
    const UniValue& send = list[list.size() - 1];
    EXPECT_EQ(send["confirmations"].getInt<int>(), 0);
    EXPECT_FALSE(send.exists("blockhash"));
    EXPECT_TRUE(send["trusted"].get_bool());
    EXPECT_EQ(send["bip125-replaceable"].get_str(), "yes");
    EXPECT_EQ(send["comment"].get_str(), "rent");
    EXPECT_FALSE(send.exists("blindingdata"));
    const std::vector<std::string> keys = send.getKeys();
    // The stored notes follow the replaceability, before "abandoned".
    ASSERT_GE(keys.size(), 3u);
    EXPECT_EQ(keys[keys.size() - 3], "bip125-replaceable");
    EXPECT_EQ(keys[keys.size() - 2], "comment");
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        m_wallet->mapWallet.at(spend.GetHash()).m_refusal = wallet::TxRefusal{"non-final", false};
    }
    EXPECT_EQ(Ok("gettransaction", Args(spend.GetHash().GetHex()))["refused"].get_str(), "non-final");
}

TEST_F(TransactionsTest, SpendsOfTheSameCoinNameEachOther)
{
    // Two spends of the funding coin (the second never reached the node) and
    // a third transaction spending something else: the two list each other
    // as conflicts, in a whole listing and in gettransaction alike; the
    // others list none.
    const CTransaction first = SpendThree(/*mine=*/false);
    CMutableTransaction second_mtx;
    second_mtx.vin.emplace_back(first.vin[0].prevout);
    second_mtx.vout.emplace_back(CBlindableAsset(m_pegged), CBlindableValue(COIN), ChangeScript(*m_wallet));
    const CTransaction second(second_mtx);
    CMutableTransaction other_mtx(second_mtx);
    other_mtx.vin[0].prevout = COutPoint(GetRandHash(), 1);
    const CTransaction other(other_mtx);
    wallet_test::LoadTx(*m_wallet, second, wallet::TxStateInactive{});
    wallet_test::LoadTx(*m_wallet, other, wallet::TxStateInactive{});
    const auto conflicts_of = [](const UniValue& record) {
        std::vector<std::string> out;
        for (const UniValue& id : record["walletconflicts"].getValues()) out.push_back(id.get_str());
        return out;
    };
    const std::vector<std::string> none;
    const UniValue list = Ok("listtransactions", Args("*", 100));
    size_t seen = 0;
    for (const UniValue& entry : list.getValues()) {
        const std::string txid = entry["txid"].get_str();
        const std::vector<std::string> expected = txid == first.GetHash().GetHex()    ? std::vector{second.GetHash().GetHex()}
                                                  : txid == second.GetHash().GetHex() ? std::vector{first.GetHash().GetHex()}
                                                                                       : none;
        EXPECT_EQ(conflicts_of(entry), expected) << txid;
        seen += txid == first.GetHash().GetHex() || txid == second.GetHash().GetHex();
    }
    EXPECT_GE(seen, 2u);
    EXPECT_EQ(conflicts_of(Ok("gettransaction", Args(first.GetHash().GetHex()))), std::vector{second.GetHash().GetHex()});
    EXPECT_EQ(conflicts_of(Ok("gettransaction", Args(second.GetHash().GetHex()))), std::vector{first.GetHash().GetHex()});
    EXPECT_EQ(conflicts_of(Ok("gettransaction", Args(other.GetHash().GetHex()))), none);
    EXPECT_EQ(conflicts_of(Ok("gettransaction", Args(m_funding.GetHex()))), none);
}

TEST_F(TransactionsTest, SendOutputsTheWalletCannotOpenAreLeftOut)
{
    CKey foreign_blinding;
    foreign_blinding.MakeNewKey(true);
    const CScript change = ChangeScript(*m_wallet);
    const auto tx = Spend(*m_wallet, COutPoint(m_funding, 0),
                          {{wallet_test::ForeignScript(), COIN, foreign_blinding.GetPubKey()},
                           {wallet_test::ForeignScript(), 10'000'000},
                           {change, 89'900'000, wallet_test::BlindingKeyOf(*m_wallet, change)}},
                          100'000, /*mine=*/true);
    ASSERT_TRUE(tx);
    const UniValue list = Ok("listtransactions", Args());
    // Only the explicit send; the blinded one would read -1 and is not shown.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1]["vout"].getInt<int>(), 1);
    EXPECT_EQ(list[1]["amount"].getValStr(), "-0.10000000");
    const UniValue details = Ok("gettransaction", Args(tx->GetHash().GetHex()))["details"];
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(details[0]["vout"].getInt<int>(), 1);
}

TEST_F(TransactionsTest, GetTransactionOfAPayment)
{
    // 1.0 to another, change 0.999, fee 0.001, from a coin of 2.0.
    const CScript change = ChangeScript(*m_wallet);
    const auto tx = Spend(*m_wallet, COutPoint(m_funding, 0), {{wallet_test::ForeignScript(), COIN}, {change, 99'900'000}},
                          100'000, /*mine=*/true);
    ASSERT_TRUE(tx);
    const std::string txid = tx->GetHash().GetHex();
    const UniValue entry = Ok("gettransaction", Args(txid, UniValue(), UniValue(), m_pegged.GetHex()));
    EXPECT_EQ(entry["amount"].getValStr(), "-1.00000000");
    EXPECT_EQ(Units(entry["fee"]), -100'000);
    ASSERT_EQ(entry["details"].size(), 1u);
    EXPECT_EQ(entry["details"][0]["amount"].getValStr(), "-1.00000000");
    EXPECT_EQ(entry["details"][0]["fee"].getValStr(), "-0.00100000");
    // The short form: no record keys in the entries.
    EXPECT_FALSE(entry["details"][0].exists("txid"));
    EXPECT_EQ(entry["hex"].get_str(), TransactionToHex(*tx));
    const std::vector<std::string> keys = entry.getKeys();
    EXPECT_EQ(keys.front(), "amount");
    EXPECT_EQ(keys[1], "fee");
    EXPECT_EQ(keys.back(), "hex");
    // Without an asset the object form; an asset the transaction does not
    // touch, or no asset at all, gives 0.
    EXPECT_TRUE(Ok("gettransaction", Args(txid))["amount"].isObject());
    EXPECT_EQ(Units(Ok("gettransaction", Args(txid, false, false, std::string(64, 'a')))["amount"]), 0);
    EXPECT_EQ(Units(Ok("gettransaction", Args(txid, false, false, "nothing"))["amount"]), 0);

    const UniValue verbose = Ok("gettransaction", Args(txid, false, true));
    EXPECT_EQ(verbose.getKeys().back(), "decoded");
    EXPECT_EQ(verbose["decoded"]["txid"].get_str(), txid);

    // Received from outside: the credit, no fee, only receive entries.
    const UniValue funding = Ok("gettransaction", Args(m_funding.GetHex(), false, false, m_pegged.GetHex()));
    EXPECT_EQ(funding["amount"].getValStr(), "2.00000000");
    EXPECT_FALSE(funding.exists("fee"));
    EXPECT_EQ(Field(funding["details"], "category"), std::vector<std::string>{"receive"});
}

TEST_F(TransactionsTest, Refusals)
{
    struct Case {
        std::string method;
        UniValue params;
        int code;
        std::string message;
    };
    const std::vector<Case> cases{
        {"listtransactions", Args(""), -8, "Label argument must be a valid label name or \"*\"."},
        {"listtransactions", Args("*", -1), -8, "Negative count"},
        {"listtransactions", Args("*", 1, -1), -8, "Negative from"},
        {"listtransactions", Args("*", -1, -1), -8, "Negative count"},
        {"listtransactions", Args(5), -1, "JSON value is not a string as expected"},
        {"listtransactions", Args("*", "5"), -1, "JSON value is not an integer as expected"},
        {"gettransaction", Args("00"), -8, "txid must be of length 64 (not 2, for '00')"},
        {"gettransaction", Args(std::string(64, 'z')), -8,
         "txid must be hexadecimal string (not '" + std::string(64, 'z') + "')"},
        {"gettransaction", Args(std::string(64, '0')), -5, "Invalid or non-wallet transaction id"},
        {"gettransaction", Args(m_funding.GetHex(), false, "yes"), -1, "JSON value is not a boolean as expected"},
    };
    for (const Case& c : cases) {
        const RpcOutcome outcome = Call(c.method, c.params);
        EXPECT_EQ(outcome.code(), c.code) << c.method << " " << c.params.write();
        EXPECT_EQ(outcome.message(), c.message) << c.method << " " << c.params.write();
    }
}
