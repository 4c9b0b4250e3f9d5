// Replacement of pool transactions through acceptance: the candidate count
// limit, the strict fee-rate rule, the exact relay-fee boundary of the
// additional fees, and a replacement that the trim evicts right after.
#include <test/mempool/accept_fixture.h>

#include <tinyformat.h>

#include <string>
#include <vector>

namespace {

// Drives replacement through full acceptance and checks the pool's content along with the verdict.
// Chain builds lines of unconfirmed transactions and leaves the loose end in m_chain_end, so a
// later call can extend the last line. SizedSpend works out a fee that depends on the
// transaction's own size, which is known only after signing. Limits are changed through g_args
// just before the submissions that should meet them.
class ReplacementTest : public AcceptFixture
{
public:
    /** A chain of length replaceable transactions from coin, each paying
     *  fee; all accepted. */
    std::vector<CMutableTransaction> Chain(const p2wpkh_spends::Funded& coin, size_t length, CAmount fee)
    {
        std::vector<CMutableTransaction> chain;
        // The argument may be m_chain_end itself, as when a line is extended, so coin is not read
        // again after this assignment.
        m_chain_end = coin;
        for (size_t i = 0; i < length; ++i) {
            auto [tx, out] = Step(m_chain_end, fee);
            ExpectAccepted(Submit(tx));
            chain.push_back(tx);
            m_chain_end = out;
        }
        return chain;
    }
    /** The unspent output at the end of the last chain. */
    p2wpkh_spends::Funded m_chain_end;

    /** A spend of coin into one fresh key-hash output, paying fee for
     *  the size it ends up with when fee_for(size) decides the fee. */
    template <typename FeeFor>
    CMutableTransaction SizedSpend(const std::vector<p2wpkh_spends::Funded>& coins, CAmount total_in, const FeeFor& fee_for,
                                   uint32_t key)
    {
        // One fixed key keeps the output script the same in each round; Pay would draw a new key
        // every time.
        const CScript to = p2wpkh_spends::P2WPKH(p2wpkh_spends::KeyOf(key).GetPubKey());
        CMutableTransaction tx;
        int64_t size = 110;
        for (int round = 0; round < 8; ++round) {
            // Pays for the assumed size, signs, then measures. If the first guess of 110 is
            // confirmed the loop ends; otherwise the next round pays for the measured size.
            tx = Spend(coins, {Raw(total_in - fee_for(size), to, Pegged())});
            if (VSize(tx) == size) break;
            size = VSize(tx);
        }
        EXPECT_EQ(VSize(tx), size);
        return tx;
    }
};

TEST_F(ReplacementTest, CountsDescendantsOfEveryDirectConflict)
{
    // Raised so that lines of 60 and 41 transactions do not hit the ancestor and descendant limits
    // first.
    g_args.ForceSetArg("-limitancestorcount", "100");
    g_args.ForceSetArg("-limitdescendantcount", "100");
    g_args.ForceSetArg("-limitancestorsize", "1000");
    g_args.ForceSetArg("-limitdescendantsize", "1000");
    const auto coins = Fund(2);
    (void)Chain(coins[0], 60, 300);
    (void)Chain(coins[1], 40, 300);
    ASSERT_EQ(m_pool->size(), 100u);

    // Spending both coins conflicts directly with the first transaction of each line. The fee is
    // 200'000 - 150'000 = 50'000, above the 100 * 300 = 30'000 paid by the candidates, so only
    // their number can matter.
    const CMutableTransaction replacement = Spend(coins, {Pay(150'000)});
    // 60 + 40 candidates: allowed.
    ExpectAccepted(Submit(replacement, /*test_accept=*/true));

    // One more descendant of the second conflict: 60 + 41.
    (void)Chain(m_chain_end, 1, 300);
    // The trial submission changed nothing in the pool, so the new transaction makes 101.
    ASSERT_EQ(m_pool->size(), 101u);
    ExpectRejected(Submit(replacement), "too many potential replacements",
                   tinyformat::format("rejecting replacement %s; too many potential replacements (101 > 100)\n",
                                      CTransaction(replacement).GetHash().GetHex()));
    EXPECT_EQ(m_pool->size(), 101u);
}

TEST_F(ReplacementTest, EqualFeeRateIsRefused)
{
    const auto coin = Fund(1);
    const CMutableTransaction original = Spend(coin, {Pay(90'000)});
    ExpectAccepted(Submit(original));
    // Same input, same size, same fee: the same rate.
    CMutableTransaction same_rate;
    // Signature lengths can vary, so the spend is rebuilt until its size equals the original's;
    // with another size the fee rates would differ.
    for (int attempt = 0; attempt < 16; ++attempt) {
        same_rate = Spend(coin, {Pay(90'000)});
        if (VSize(same_rate) == VSize(original)) break;
    }
    ASSERT_EQ(VSize(same_rate), VSize(original));
    const MempoolAcceptResult result = Submit(same_rate);
    ExpectRejected(result, "insufficient fee");
    // The same reason is also given for too little additional fee, so the debug text shows which
    // rule refused.
    EXPECT_NE(result.m_state.GetDebugMessage().find("<= old feerate"), std::string::npos) << result.m_state.GetDebugMessage();
    EXPECT_TRUE(InPool(original));
}

TEST_F(ReplacementTest, AdditionalFeesMustPayTheRelayFeeExactly)
{
    const auto coin = Fund(1);
    const CMutableTransaction original = Spend(coin, {Pay(90'000)});
    ExpectAccepted(Submit(original));
    const CAmount original_fee = 10'000;
    const CFeeRate incremental = m_pool->GetIncrementalRelayFee();
    // With a zero rate the exact replacement would pay no more than the original, and there would
    // be no boundary to test.
    ASSERT_GT(incremental.GetFeePerK(), 0);

    // Both replacements pay the same key, so their output scripts are equal.
    const uint32_t key = m_next_key++;
    const CMutableTransaction one_short = SizedSpend(
        coin, 100'000, [&](int64_t size) { return original_fee + incremental.GetFee(uint32_t(size)) - 1; }, key);
    const MempoolAcceptResult short_result = Submit(one_short);
    ExpectRejected(short_result, "insufficient fee");
    EXPECT_NE(short_result.m_state.GetDebugMessage().find("not enough additional fees to relay"), std::string::npos)
        << short_result.m_state.GetDebugMessage();
    EXPECT_TRUE(InPool(original));

    const CMutableTransaction exact = SizedSpend(
        coin, 100'000, [&](int64_t size) { return original_fee + incremental.GetFee(uint32_t(size)); }, key);
    const MempoolAcceptResult result = Submit(exact);
    ExpectAccepted(result);
    ASSERT_EQ(result.m_replaced_transactions.size(), 1u);
    EXPECT_EQ(result.m_replaced_transactions.front()->GetHash(), CTransaction(original).GetHash());
    EXPECT_FALSE(InPool(original));
    EXPECT_TRUE(InPool(exact));
}

TEST_F(ReplacementTest, NonSignallingConflictIsRefused)
{
    const auto coin = Fund(1);
    // 0xfffffffe does not signal replacement. The later spend offers a fee of 50'000 against
    // 10'000, so the fee cannot be the reason for its refusal.
    const CMutableTransaction original = Spend(coin, {Pay(90'000)}, 0xfffffffe);
    ExpectAccepted(Submit(original));
    ExpectRejected(Submit(Spend(coin, {Pay(50'000)})), "txn-mempool-conflict");
}

TEST_F(ReplacementTest, ReplacementEvictedByTheTrimLeavesTheReplacedRemoved)
{
    const auto coin = Fund(1);
    const CMutableTransaction original = Spend(coin, {Pay(90'000)});
    ExpectAccepted(Submit(original));
    // Set only after the original is in, since a limit of 0 leaves no room for it either.
    g_args.ForceSetArg("-maxmempool", "0");
    // Its fee of 50'000 against 10'000 gets it past the replacement rules, so it is the trim that
    // puts it out.
    const CMutableTransaction replacement = Spend(coin, {Pay(50'000)});
    ExpectRejected(Submit(replacement), "mempool full");
    // The original was removed when the replacement went in, and evicting the replacement does not
    // bring it back.
    EXPECT_FALSE(InPool(original));
    EXPECT_FALSE(InPool(replacement));
    EXPECT_EQ(m_pool->size(), 0u);
}

} // namespace
