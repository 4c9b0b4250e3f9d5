// The replacement rules on their own: replaceability inherited from pool
// ancestors, new unconfirmed inputs, a replacement spending its own
// conflict, and the fee comparison at the ends of the amount range.
#include <test/mempool/accept_fixture.h>

#include <policy/rbf.h>
#include <util/moneystr.h>

#include <limits>
#include <set>

namespace {

// Calls the replacement helpers directly on transactions built by the fixture, and goes through
// full acceptance where a rule is easier to see there. The pool tests first submit parents and
// conflicts, because the helpers look ancestors and conflicts up in the pool. Two small wrappers
// turn test transactions into what the helpers take. The fee comparison works on bare numbers and
// needs no pool content.
class RbfTest : public AcceptFixture
{
public:
    // The caller takes m_pool_lock first and keeps it for as long as it uses the returned entries.
    EntrySet Entries(const std::vector<CMutableTransaction>& txs)
    {
        std::set<uint256> txids;
        for (const auto& tx : txs) txids.insert(CTransaction(tx).GetHash());
        return m_pool->EntriesForTxids(txids);
    }
    Replaceability Of(const CMutableTransaction& tx)
    {
        std::lock_guard<std::recursive_mutex> lock(m_pool->m_pool_lock);
        return GetReplaceability(CTransaction(tx), *m_pool);
    }
};

TEST_F(RbfTest, ReplaceabilityFollowsPoolAncestors)
{
    const auto coins = Fund(2);
    // Not signalling, not in the pool: nothing known about its ancestors.
    const CMutableTransaction loose = Spend({coins[0]}, {Pay(90'000)}, 0xfffffffe);
    // Sequence 0xfffffffe is one above the highest value that signals replacement. Without the
    // pool the answer stays open, since an ancestor might still signal.
    EXPECT_EQ(GetReplaceabilityWithoutPool(CTransaction(loose)), Replaceability::Undecided);
    EXPECT_EQ(Of(loose), Replaceability::Undecided);

    auto [signalling_parent, out] = Step(coins[0], 1'000);
    ExpectAccepted(Submit(signalling_parent));
    const CMutableTransaction child = Spend({out}, {Pay(98'000)}, 0xfffffffe);
    ExpectAccepted(Submit(child));
    // The child does not signal itself; the answer comes from its parent, found through the pool.
    EXPECT_EQ(Of(child), Replaceability::Replaceable);

    const CMutableTransaction final_parent = Spend({coins[1]}, {Pay(99'000)}, 0xfffffffe);
    ExpectAccepted(Submit(final_parent));
    const auto final_out = AcceptFixture::OutputOf(final_parent, 0, m_last_key);
    const CMutableTransaction final_child = Spend({final_out}, {Pay(98'000)}, 0xfffffffe);
    ExpectAccepted(Submit(final_child));
    // Now the pool knows the whole ancestry and nothing in it signals, so the answer is Final
    // instead of Undecided.
    EXPECT_EQ(Of(final_child), Replaceability::Final);
    EXPECT_EQ(Of(final_parent), Replaceability::Final);
}

TEST_F(RbfTest, NewUnconfirmedInputsOnlyFromAlreadySpentParents)
{
    const auto coins = Fund(2);
    const CMutableTransaction parent = Spend({coins[0]}, {Pay(40'000), Pay(40'000)});
    ExpectAccepted(Submit(parent));
    // Each Pay draws a new key, left to right: the first output has m_last_key - 1 and the second
    // m_last_key. Both must be read before the next Pay moves the counter.
    const auto out0 = AcceptFixture::OutputOf(parent, 0, m_last_key - 1);
    const auto out1 = AcceptFixture::OutputOf(parent, 1, m_last_key);
    const CMutableTransaction conflict = Spend({out0}, {Pay(30'000)});
    ExpectAccepted(Submit(conflict));
    const CMutableTransaction unrelated = Spend({coins[1]}, {Pay(90'000)});
    ExpectAccepted(Submit(unrelated));
    const auto unrelated_out = AcceptFixture::OutputOf(unrelated, 0, m_last_key);

    std::lock_guard<std::recursive_mutex> lock(m_pool->m_pool_lock);
    const EntrySet direct = Entries({conflict});
    // A second output of the parent the conflict already spends from.
    const CMutableTransaction same_parent = Spend({out0, out1}, {Pay(70'000)});
    // out1 is unconfirmed and not spent by the conflict, yet it is allowed because the conflict
    // already depends on the same parent.
    EXPECT_EQ(CheckNoNewUnconfirmedInputs(CTransaction(same_parent), *m_pool, direct), std::nullopt);
    // An output of another pool transaction, at input 1.
    const CMutableTransaction other_parent = Spend({out0, unrelated_out}, {Pay(70'000)});
    const auto message = CheckNoNewUnconfirmedInputs(CTransaction(other_parent), *m_pool, direct);
    ASSERT_TRUE(message.has_value());
    // Input 0 passes, as its parent is one the conflict spends from, so the message names index 1,
    // counted from 0.
    EXPECT_EQ(*message, "replacement " + CTransaction(other_parent).GetHash().GetHex() + " adds unconfirmed input, idx 1");
}

TEST_F(RbfTest, ReplacementMayNotSpendItsOwnConflict)
{
    const auto coins = Fund(1);
    const CMutableTransaction parent = Spend({coins[0]}, {Pay(40'000), Pay(40'000)});
    ExpectAccepted(Submit(parent));
    const auto out1 = AcceptFixture::OutputOf(parent, 1, m_last_key);
    // Spends the parent's input again and an output of the parent itself.
    const MempoolAcceptResult result = Submit(Spend({coins[0], out1}, {Pay(60'000)}));
    // The parent is a conflict through coins[0] and an ancestor through out1; replacing it would
    // remove an output the new transaction needs.
    ExpectRejected(result, "bad-txns-spends-conflicting-tx");
    EXPECT_TRUE(InPool(parent));
}

TEST_F(RbfTest, FeeComparisonAtTheEndsOfTheRange)
{
    // A rate of 1000 per 1000 bytes asks 100 for the size of 100 used below.
    const CFeeRate relay(1000);
    constexpr CAmount MAX = std::numeric_limits<CAmount>::max();
    constexpr CAmount MIN = std::numeric_limits<CAmount>::min();
    // MAX - MIN does not fit in a signed 64-bit amount, so a plain subtraction of the fees would
    // overflow here.
    EXPECT_EQ(CheckReplacementFees(MIN, MAX, 100, relay, uint256::ONE), std::nullopt);
    // Equal fees leave 0 extra, less than the 100 needed.
    EXPECT_EQ(CheckReplacementFees(MAX, MAX, 100, relay, uint256::ONE).has_value(), true);
    EXPECT_EQ(CheckReplacementFees(1000, 1100, 100, relay, uint256::ONE), std::nullopt);
    const auto short_by_one = CheckReplacementFees(1000, 1099, 100, relay, uint256::ONE);
    ASSERT_TRUE(short_by_one.has_value());
    EXPECT_EQ(*short_by_one, "rejecting replacement " + uint256::ONE.GetHex() +
                                 ", not enough additional fees to relay; " + FormatMoney(99) + " < " + FormatMoney(100));
    // A lower total gets its own message, ahead of the relay fee comparison.
    const auto less = CheckReplacementFees(1000, 999, 100, relay, uint256::ONE);
    ASSERT_TRUE(less.has_value());
    EXPECT_EQ(*less, "rejecting replacement " + uint256::ONE.GetHex() + ", less fees than conflicting txs; " + FormatMoney(999) + " < " + FormatMoney(1000));
}

} // namespace
