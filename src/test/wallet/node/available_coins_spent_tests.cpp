// The coin listing leaves out exactly the spent outputs: after each step of
// a table (coins spent in turn, spends of outside outputs filling the gaps
// between the wallet's transactions) the listed coins are those of the
// wallet's receipts that the wallet, asked afresh, counts as unspent.
#include <test/util/wallet/wallet_node.h>

#include <wallet/coutput.h>
#include <wallet/spend.h>
#include <wallet/wallet.h>

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace wallet;
using namespace wallet_test;

namespace {

class AvailableCoinsSpentTest : public WalletNodeTest
{
protected:
    std::set<COutPoint> Listed()
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        std::vector<COutput> coins;
        AvailableCoins(*m_wallet, coins);
        std::set<COutPoint> listed;
        for (const COutput& coin : coins) listed.emplace(coin.wtx->GetHash(), uint32_t(coin.n));
        return listed;
    }
    void LoadConfirmed(const CTransaction& tx)
    {
        LoadTx(*m_wallet, tx, TxStateConfirmed(m_node->TipHash(), m_node->Height(), 1));
    }
};

} // namespace

TEST_F(AvailableCoinsSpentTest, TheListingLeavesOutExactlyTheSpentCoins)
{
    constexpr size_t COINS = 10;
    std::vector<COutPoint> funded;
    for (size_t i = 0; i < COINS; ++i) funded.push_back(Fund(COIN + CAmount(i)).first);

    struct Step {
        const char* name;
        std::vector<size_t> spend;
        /** Inputs of outside outputs in one more transaction. */
        size_t outside_inputs;
    };
    const std::vector<Step> steps{
        {"nothing spent", {}, 0},
        {"two coins", {1, 4}, 0},
        {"a long run of outside spends", {}, 40},
        {"first and last", {0, COINS - 1}, 0},
        {"more outside spends", {}, 25},
        {"all but one", {2, 3, 5, 6, 7}, 0},
    };
    std::set<COutPoint> spent;
    for (const Step& step : steps) {
        for (const size_t i : step.spend) {
            LoadConfirmed(MakeTx({funded[i]}, {{ForeignScript(), COIN / 2, m_pegged}}));
            spent.insert(funded[i]);
        }
        if (step.outside_inputs > 0) {
            std::vector<COutPoint> inputs;
            for (size_t k = 0; k < step.outside_inputs; ++k) inputs.push_back(OutsideOutpoint());
            LoadConfirmed(MakeTx(inputs, {{ForeignScript(), COIN, m_pegged}}));
        }
        std::set<COutPoint> expected;
        {
            std::lock_guard lock(m_wallet->m_wallet_mutex);
            for (const COutPoint& coin : funded) {
                EXPECT_EQ(m_wallet->IsSpent(coin), spent.count(coin) > 0) << step.name;
                if (!m_wallet->IsSpent(coin)) expected.insert(coin);
            }
        }
        EXPECT_EQ(Listed(), expected) << step.name;
    }
    EXPECT_EQ(Listed().size(), 1u);
}
