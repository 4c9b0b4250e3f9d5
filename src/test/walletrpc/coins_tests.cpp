// listunspent, lockunspent and listlockunspent on wallets the faucet of a
// confidential chain paid: the entry keys of explicit, blinded and pending
// outputs, the filters (with the count and sum stops after the address
// filter), whole-request validation of locks, their records in the wallet
// database, and every refusal.
#include <test/walletrpc/history_fixture.h>

#include <wallet/records.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using namespace walletrpc_test;

namespace {

// Runs each test once per wallet kind, against a fresh wallet named "w" of the kind the test
// parameter gives. The wallet is added once the base fixture is up and released before the base is
// torn down; the tests pay it with PayTo and read the results back over RPC.
class CoinsTest : public HistoryTest, public ::testing::WithParamInterface<WalletKind>
{
protected:
    std::shared_ptr<wallet::CWallet> m_wallet;

    void SetUp() override
    {
        HistoryTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // checked here before a wallet is added on top of a half-built fixture.
        if (HasFatalFailure()) return;
        m_wallet = AddWallet("w", GetParam());
        ASSERT_TRUE(m_wallet);
    }
    void TearDown() override
    {
        // This reference goes first, so that the fixture no longer keeps the wallet alive while
        // the base class dismantles its own state.
        m_wallet.reset();
        HistoryTest::TearDown();
    }

    // Builds the array of txid and vout objects that lockunspent takes. Order and duplicates are
    // kept and n is passed on unchecked, so a test can send the same outpoint twice or an index of
    // -1.
    UniValue Outpoints(const std::vector<std::pair<uint256, int>>& outputs)
    {
        UniValue array(UniValue::VARR);
        for (const auto& [txid, n] : outputs) {
            UniValue entry(UniValue::VOBJ);
            entry.pushKV("txid", txid.GetHex());
            entry.pushKV("vout", n);
            array.push_back(std::move(entry));
        }
        return array;
    }

    /** The number of "lockedutxo" records in the wallet's database. */
    size_t LockRecords()
    {
        // The leading 10 is the length of "lockedutxo", as the database key stores it ahead of the
        // text. Matching the length too keeps a longer record type that begins with the same
        // letters out of the count.
        const wallet_test::Bytes prefix{10, 'l', 'o', 'c', 'k', 'e', 'd', 'u', 't', 'x', 'o'};
        size_t n = 0;
        for (const auto& [key, value] : wallet_test::ReadAllRecords(m_wallet->GetDatabase())) {
            // The size test must come first: std::equal reads as many bytes from the key as the
            // prefix has and would run past the end of a shorter key.
            if (key.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), key.begin())) ++n;
        }
        return n;
    }
};

// Collects one key's value from each entry, in the reply's order, so comparing the result with a
// vector checks the number and order of entries as well as their values. getValStr gives the text
// of strings and numbers alike and does not throw on the type.
std::vector<std::string> Field(const UniValue& entries, const std::string& key)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < entries.size(); ++i) out.push_back(entries[i][key].getValStr());
    return out;
}

} // namespace

// Pays one output of each sort, then checks each entry's exact key list and its values, picking
// the expectations by transaction id because the order of the listing is not known in advance.
TEST_P(CoinsTest, EntriesOfExplicitBlindedAndPendingOutputs)
{
    const std::string plain = NewAddress(*m_wallet, false, "plain");
    const std::string blinded = NewAddress(*m_wallet, true, "blinded");
    // The order of the payments sets the depths: explicit_tx is mined first and ends with 2
    // confirmations, blinded_tx has 1 and the unmined pending_tx 0. The depth filters further down
    // rely on these three values.
    const uint256 explicit_tx = PayTo(plain, 3 * COIN);
    const uint256 blinded_tx = PayTo(blinded, 2 * COIN);
    const uint256 pending_tx = PayTo(NewAddress(*m_wallet, false), COIN, /*mine=*/false);

    // A minimum depth of 0 is needed to see the pending output; the same call without arguments
    // returns only the two mined ones.
    const UniValue all = Ok("listunspent", Args(0));
    ASSERT_EQ(all.size(), 3u);
    for (size_t i = 0; i < all.size(); ++i) {
        const UniValue& entry = all[i];
        const uint256 txid = uint256S(entry["txid"].get_str());
        // getKeys returns the keys in the order they were written and the vectors are compared
        // element by element, so the list is put together in reply order. A blinded entry has one
        // commitment before "asset" and the other after it, which is why the keys are pushed in
        // steps.
        std::vector<std::string> keys{"txid", "vout", "address", "label", "scriptPubKey", "amount"};
        if (txid == blinded_tx) keys.push_back("assetcommitment");
        keys.push_back("asset");
        if (txid == blinded_tx) keys.push_back("amountcommitment");
        for (const char* key : {"amountblinder", "assetblinder", "confirmations"}) keys.push_back(key);
        // The three ancestor keys belong to unconfirmed outputs alone, and they sit between
        // "confirmations" and "spendable".
        if (txid == pending_tx) {
            for (const char* key : {"ancestorcount", "ancestorsize", "ancestorfees"}) keys.push_back(key);
        }
        for (const char* key : {"spendable", "solvable", "desc", "safe"}) keys.push_back(key);
        EXPECT_EQ(entry.getKeys(), keys) << entry.write();
        EXPECT_EQ(entry["asset"].get_str(), m_pegged.GetHex());
        EXPECT_TRUE(entry["spendable"].get_bool());
        if (txid == explicit_tx) {
            EXPECT_EQ(entry["amount"].getValStr(), "3.00000000");
            EXPECT_EQ(entry["label"].get_str(), "plain");
            EXPECT_EQ(entry["confirmations"].getInt<int>(), 2);
            EXPECT_EQ(entry["amountblinder"].get_str(), std::string(64, '0'));
        } else if (txid == blinded_tx) {
            EXPECT_EQ(entry["amount"].getValStr(), "2.00000000");
            EXPECT_NE(entry["amountblinder"].get_str(), std::string(64, '0'));
        } else {
            EXPECT_EQ(txid, pending_tx);
            EXPECT_EQ(entry["confirmations"].getInt<int>(), 0);
            EXPECT_EQ(entry["ancestorcount"].getInt<int>(), 1);
            // Paid by another and unconfirmed: not safe.
            EXPECT_FALSE(entry["safe"].get_bool());
        }
    }
    // Depth, safety, amount and asset filters.
    EXPECT_EQ(Ok("listunspent", Args()).size(), 2u);
    // Only explicit_tx is 2 deep, so a minimum of 2 drops blinded_tx.
    EXPECT_EQ(Ok("listunspent", Args(2)).size(), 1u);
    // A minimum above the maximum is an empty range, answered with an empty list and not with an
    // error.
    EXPECT_EQ(Ok("listunspent", Args(3, 1)).size(), 0u);
    // Depth 0 admits all three outputs, and the false for unsafe outputs takes the pending one out
    // again: 3 - 1 = 2.
    EXPECT_EQ(Ok("listunspent", Args(0, 9999999, UniValue(), false)).size(), 2u);
    UniValue options(UniValue::VOBJ);
    // 2.5 lies between the amounts paid, 3, 2 and 1, so one coin is left.
    options.pushKV("minimumAmount", 2.5);
    EXPECT_EQ(Field(Ok("listunspent", Args(0, 9999999, UniValue(), true, options)), "txid"),
              std::vector<std::string>{explicit_tx.GetHex()});
    // setObject empties the object, so the key of the case before does not carry over and narrow
    // this one.
    options.setObject();
    options.pushKV("asset", m_pegged.GetHex());
    EXPECT_EQ(Ok("listunspent", Args(0, 9999999, UniValue(), true, options)).size(), 3u);
    options.setObject();
    // A name that matches no asset is not refused; it is a filter that lets nothing through.
    options.pushKV("asset", "no such asset");
    EXPECT_EQ(Ok("listunspent", Args(0, 9999999, UniValue(), true, options)).size(), 0u);
    // An address and its confidential form name the same outputs.
    UniValue addresses(UniValue::VARR);
    addresses.push_back(blinded);
    EXPECT_EQ(Field(Ok("listunspent", Args(0, 9999999, addresses)), "txid"), std::vector<std::string>{blinded_tx.GetHex()});
}

// If the stops were applied before the address filter, a coin of another address would use up the
// count of 1, or reach the sum, and the filtered reply would come out empty.
TEST_P(CoinsTest, CountAndSumStopAfterTheAddressFilter)
{
    // Coins of other addresses, then a wanted coin that comes after one of
    // them in the listing's order (transaction id order).
    std::vector<uint256> others;
    for (int i = 0; i < 4; ++i) others.push_back(PayTo(NewAddress(*m_wallet, false), COIN));
    // An empty string means that no suitable coin has been found yet; it ends the loop below and
    // feeds the assertion after it.
    std::string wanted;
    uint256 wanted_tx;
    // Transaction ids cannot be chosen, so payments are repeated until one sorts after an earlier
    // coin. With four other coins the first try misses about 1 time in 5, and each miss lowers the
    // minimum, so twenty misses in a row are practically impossible.
    for (int i = 0; i < 20 && wanted.empty(); ++i) {
        const std::string address = NewAddress(*m_wallet, false);
        const uint256 txid = PayTo(address, COIN);
        // Being above the smallest id is enough, as one foreign coin ahead of the wanted one
        // already puts the stops to the test.
        if (*std::min_element(others.begin(), others.end()) < txid) {
            wanted = address;
            wanted_tx = txid;
        } else {
            others.push_back(txid);
        }
    }
    ASSERT_FALSE(wanted.empty());
    UniValue addresses(UniValue::VARR);
    addresses.push_back(wanted);
    UniValue count(UniValue::VOBJ);
    count.pushKV("maximumCount", 1);
    EXPECT_EQ(Field(Ok("listunspent", Args(1, 9999999, addresses, true, count)), "txid"),
              std::vector<std::string>{wanted_tx.GetHex()});
    UniValue sum(UniValue::VOBJ);
    // Each coin is worth 1, so any single one passes the sum of 0.5, whichever address it belongs
    // to.
    sum.pushKV("minimumSumAmount", 0.5);
    EXPECT_EQ(Field(Ok("listunspent", Args(1, 9999999, addresses, true, sum)), "txid"),
              std::vector<std::string>{wanted_tx.GetHex()});
    // Without a filter the stops end the listing at the first coin.
    EXPECT_EQ(Ok("listunspent", Args(1, 9999999, UniValue(), true, count)).size(), 1u);
    // At least five coins were paid, yet the first brings the sum to 1 and ends the listing.
    EXPECT_EQ(Ok("listunspent", Args(1, 9999999, UniValue(), true, sum)).size(), 1u);
}

// Follows two coins through memory locks, a persistent lock and the ways of unlocking. Each step
// starts from the locks the previous one left, so the order of the calls matters.
TEST_P(CoinsTest, LocksApplyWholeRequestsAndPersistOnRequest)
{
    const uint256 a = PayTo(NewAddress(*m_wallet, false), COIN);
    const uint256 b = PayTo(NewAddress(*m_wallet, true), COIN);
    // A bad second entry: nothing is locked.
    EXPECT_EQ(Call("lockunspent", Args(false, Outpoints({{a, 0}, {b, 7}}))).message(),
              "Invalid parameter, vout index out of bounds");
    // The entry for a was valid and came first. That it is not locked shows that the whole list is
    // checked before the first lock is applied.
    EXPECT_EQ(Ok("listlockunspent", Args()).size(), 0u);

    EXPECT_TRUE(Ok("lockunspent", Args(false, Outpoints({{a, 0}, {b, 0}}))).get_bool());
    // Without the third argument a lock lives in memory only and leaves no record.
    EXPECT_EQ(LockRecords(), 0u);
    const UniValue locked = Ok("listlockunspent", Args());
    // The set sorts the outpoints as the reply is expected to, by transaction id. Which of a and b
    // comes first differs from run to run, so the order cannot be written out by hand.
    const std::set<COutPoint> expected{COutPoint(a, 0), COutPoint(b, 0)};
    std::vector<std::string> in_order;
    for (const COutPoint& outpoint : expected) in_order.push_back(outpoint.hash.GetHex());
    EXPECT_EQ(Field(locked, "txid"), in_order);
    EXPECT_EQ(locked[0].getKeys(), (std::vector<std::string>{"txid", "vout"}));
    // Locked coins are left out of listunspent, and both coins of this wallet are locked.
    EXPECT_EQ(Ok("listunspent", Args()).size(), 0u);

    // Locking a again in memory is refused, whereas the same request with the persistent flag,
    // just below, is accepted because it still has a record to write.
    EXPECT_EQ(Call("lockunspent", Args(false, Outpoints({{a, 0}}))).message(), "Invalid parameter, output already locked");
    // Persistent: a memory lock becomes a record.
    EXPECT_TRUE(Ok("lockunspent", Args(false, Outpoints({{a, 0}}), true)).get_bool());
    EXPECT_EQ(LockRecords(), 1u);
    EXPECT_TRUE(Ok("lockunspent", Args(true, Outpoints({{b, 0}}))).get_bool());
    EXPECT_EQ(Call("lockunspent", Args(true, Outpoints({{b, 0}}))).message(), "Invalid parameter, expected locked output");
    // The lock on b was never stored, so the record still counted is the one for a.
    EXPECT_EQ(LockRecords(), 1u);
    // An explicit empty list changes nothing; no list unlocks all.
    EXPECT_TRUE(Ok("lockunspent", Args(true, UniValue(UniValue::VARR))).get_bool());
    EXPECT_EQ(Ok("listlockunspent", Args()).size(), 1u);
    // Locking with no list is accepted and does nothing; the lock on a stays.
    EXPECT_TRUE(Ok("lockunspent", Args(false)).get_bool());
    EXPECT_EQ(Ok("listlockunspent", Args()).size(), 1u);
    EXPECT_TRUE(Ok("lockunspent", Args(true)).get_bool());
    EXPECT_EQ(Ok("listlockunspent", Args()).size(), 0u);
    // Unlocking everything also erases the stored record of a, not just the lock in memory.
    EXPECT_EQ(LockRecords(), 0u);
    // The same outpoint twice passes and is applied twice.
    EXPECT_TRUE(Ok("lockunspent", Args(false, Outpoints({{a, 0}, {a, 0}}))).get_bool());
    // Locking a locked output is refused, so the second entry can only pass because both are
    // checked before either is applied. The result is still a single lock.
    EXPECT_EQ(Ok("listlockunspent", Args()).size(), 1u);
}

// Runs a table of bad requests and compares code and text. No row may change the wallet, since
// later rows and the final check count on a being unlocked.
TEST_P(CoinsTest, Refusals)
{
    const std::string address = NewAddress(*m_wallet, true);
    const uint256 a = PayTo(address, COIN);
    // The unconfidential form: the script's destination carries no key.
    CTxDestination unblinded;
    // The trip through the script loses the blinding key, because a script holds only the
    // destination itself. That gives a second spelling of the same address.
    ASSERT_TRUE(ExtractDestination(GetScriptForDestination(DecodeDestination(address)), unblinded));
    // The two texts must differ, or the duplicate case would only show that equal strings are
    // caught.
    ASSERT_NE(EncodeDestination(unblinded), address);
    UniValue twice(UniValue::VARR);
    twice.push_back(EncodeDestination(unblinded));
    // The refusal quotes the entry that repeats an earlier one, so the confidential form goes
    // second and is the one expected in the message.
    twice.push_back(address);
    UniValue bad_then_good(UniValue::VARR);
    bad_then_good.push_back("nonsense");
    bad_then_good.push_back(address);
    auto options = [](const std::string& key, const UniValue& value) {
        UniValue o(UniValue::VOBJ);
        o.pushKV(key, value);
        return o;
    };
    UniValue entry_string_vout(UniValue::VARR);
    {
        UniValue e(UniValue::VOBJ);
        e.pushKV("txid", a.GetHex());
        e.pushKV("vout", "1");
        entry_string_vout.push_back(e);
    }
    UniValue entry_no_txid(UniValue::VARR);
    {
        UniValue e(UniValue::VOBJ);
        e.pushKV("vout", 0);
        entry_no_txid.push_back(e);
    }
    UniValue not_object(UniValue::VARR);
    not_object.push_back(1);
    // One request and its expected refusal. An empty message means that the reply only has to
    // begin with the method's name.
    struct Case {
        std::string method;
        UniValue params;
        int code;
        std::string message;
    };
    // Wrong types are refused in two wordings, "Expected type ..." with -3 and "JSON value is not
    // ..." with -1. Both are pinned here, so moving a type check to another place can break a row
    // even if the request is still refused.
    const std::vector<Case> cases{
        {"listunspent", Args("1"), -3, "Expected type number, got string"},
        {"listunspent", Args(1, true), -3, "Expected type number, got bool"},
        {"listunspent", Args(1, 2, "x"), -3, "Expected type array, got string"},
        {"listunspent", Args(1, 2, bad_then_good), -5, "Invalid Rudezu address: nonsense"},
        {"listunspent", Args(1, 2, twice), -8, "Invalid parameter, duplicated address: " + address},
        {"listunspent", Args(1, 2, UniValue(), 1), -3, "Expected type bool, got number"},
        {"listunspent", Args(1, 2, UniValue(), true, options("other", 1)), -3, "Unexpected key other"},
        {"listunspent", Args(1, 2, UniValue(), true, options("maximumCount", "1")), -3,
         "Expected type number for maximumCount, got string"},
        {"listunspent", Args(1, 2, UniValue(), true, options("minimumAmount", -1)), -3, "Amount out of range"},
        {"listunspent", Args(1, 2, UniValue(), true, options("maximumAmount", UniValue())), -3, "Amount is not a number or string"},
        {"listunspent", Args(1, 2, UniValue(), true, options("minimumSumAmount", "x")), -3, "Invalid amount"},
        {"listunspent", Args(1, 2, UniValue(), true, options("asset", 5)), -1, "JSON value is not a string as expected"},
        {"listunspent", Args(1, 2, UniValue(), true, 5), -1, "JSON value is not an object as expected"},
        {"lockunspent", Args("false"), -3, "Expected type bool, got string"},
        {"lockunspent", Args(false, UniValue(), 1), -1, "JSON value is not a boolean as expected"},
        {"lockunspent", Args(false, "x"), -3, "Expected type array, got string"},
        {"lockunspent", Args(false, not_object), -1, "JSON value is not an object as expected"},
        {"lockunspent", Args(false, entry_no_txid), -3, "Missing txid"},
        {"lockunspent", Args(false, entry_string_vout), -3, "Expected type number for vout, got string"},
        {"lockunspent", Args(false, Outpoints({{a, -1}})), -8, "Invalid parameter, vout cannot be negative"},
        {"lockunspent", Args(false, Outpoints({{uint256::ONE, 0}})), -8, "Invalid parameter, unknown transaction"},
        {"lockunspent", Args(true, Outpoints({{a, 0}})), -8, "Invalid parameter, expected locked output"},
        {"listlockunspent", Args(1), -1, ""},
    };
    for (const Case& c : cases) {
        const RpcOutcome outcome = Call(c.method, c.params);
        EXPECT_EQ(outcome.code(), c.code) << c.method << " " << c.params.write();
        if (c.message.empty()) {
            // rfind with position 0 can match only at the very start, so it yields 0 for a message
            // that begins with the method name and npos otherwise.
            EXPECT_EQ(outcome.message().rfind(c.method, 0), 0u) << outcome.message();
        } else {
            EXPECT_EQ(outcome.message(), c.message) << c.method << " " << c.params.write();
        }
    }
    // None of the refused lock requests left a lock behind.
    EXPECT_EQ(Ok("listlockunspent", Args()).size(), 0u);
}

// Each test above runs for these three kinds. The returned name becomes part of the test's name,
// so it must be unique and limited to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, CoinsTest,
                         ::testing::Values(WalletKind::DESCRIPTOR_SQLITE, WalletKind::LEGACY_SQLITE, WalletKind::LEGACY_BDB),
                         [](const auto& info) { return std::string(KindName(info.param)); });
