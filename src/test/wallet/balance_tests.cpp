// Receive-side accounting of a descriptor wallet over SQLite on a
// confidential custom chain (no node: the last processed block is set by
// hand): credit, change and listings of outputs the wallet cannot open; the
// cap of the pegged asset against saturating sums of a reissued one; how
// GetBalance splits trusted, pending and immature amounts; address reuse;
// the available-credit cache; balances per address and address groupings.
#include <test/util/wallet/wallet_fixture.h>
#include <test/util/wallet/wallet_test_util.h>

#include <chainparams.h>
#include <consensus/amount.h>
#include <pos/policy_asset.h>
#include <wallet/receive.h>

#include <gtest/gtest.h>

#include <limits>
#include <list>
#include <stdexcept>
#include <string>

using namespace wallet;
using namespace wallet_test;

namespace {

constexpr CAmount AMOUNT_MAX = std::numeric_limits<CAmount>::max();

class BalanceTest : public ::testing::Test
{
protected:
    TempDir m_dir{"korvane_balance"};
    std::shared_ptr<CWallet> m_wallet;
    CAsset m_pegged;
    CAsset m_reissued;
    CAsset m_saved_policy_asset;

    void SetUp() override
    {
        // A custom chain: confidential, with a pegged asset of its own.
        SelectParams("balancechain");
        m_pegged = Params().GetConsensus().pegged_asset;
        ASSERT_FALSE(m_pegged.IsNull());
        // Fees in the pegged asset, as the node's start-up sets them.
        m_saved_policy_asset = g_policy_asset;
        g_policy_asset = m_pegged;
        m_reissued = CAsset(uint256S("1111111111111111111111111111111111111111111111111111111111111111"));
        m_wallet = MakeDescriptorWallet(nullptr, m_dir.path());
        ASSERT_TRUE(m_wallet);
        SetHeight(200);
    }
    void TearDown() override
    {
        m_wallet.reset();
        g_policy_asset = m_saved_policy_asset;
        SelectParams("regtest");
    }

    void SetHeight(int height)
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        m_wallet->SetLastBlockProcessed(height, uint256S(std::to_string(height + 1)));
    }
    static TxState At(int height) { return TxStateConfirmed(uint256S(std::to_string(height + 1)), height, 1); }

    /** A confirmed receipt of amount to a new script; its outpoint. */
    COutPoint Receive(CAmount amount, int height = 100, std::optional<CAsset> asset = std::nullopt)
    {
        const CTransaction tx = MakeTx({OutsideOutpoint()}, {{NewScript(*m_wallet), amount, asset.value_or(m_pegged)}});
        LoadTx(*m_wallet, tx, At(height));
        return COutPoint(tx.GetHash(), 0);
    }
    const CWalletTx& Wtx(const uint256& txid) { return m_wallet->mapWallet.at(txid); }
};

} // namespace

TEST_F(BalanceTest, AnOutputTheWalletCannotOpen)
{
    const COutPoint funding = Receive(10 * COIN);
    const CScript mine = NewScript(*m_wallet);
    CTxDestination mine_dest;
    ASSERT_TRUE(ExtractDestination(mine, mine_dest));
    CKey foreign_blinding, other_blinding;
    foreign_blinding.MakeNewKey(true);
    other_blinding.MakeNewKey(true);
    // Spends the wallet's coin: 3 to the wallet's own script blinded to a
    // foreign key, the rest to someone else.
    const CTransaction tx = MakeTx({funding}, {{mine, 3 * COIN, m_pegged, foreign_blinding.GetPubKey()}, {ForeignScript(), 7 * COIN - 1000, m_pegged, other_blinding.GetPubKey()}},
                                   1000, {10 * COIN});
    const CWalletTx& wtx = LoadTx(*m_wallet, tx, At(150));
    std::lock_guard lock(m_wallet->m_wallet_mutex);
    EXPECT_EQ(wtx.GetOutputValueOut(*m_wallet, 0), -1);

    const AssetAmountMap credit = TxGetCredit(*m_wallet, wtx, ISMINE_ALL);
    ASSERT_EQ(credit.size(), 1u);
    EXPECT_EQ(credit.begin()->first, CAsset());
    EXPECT_EQ(credit.begin()->second, 0);
    EXPECT_TRUE(GetChange(*m_wallet, wtx).empty()) << "unopened change is left out";
    EXPECT_TRUE(GetAddressBalances(*m_wallet).count(mine_dest) == 0);

    // Labelled, the output is no change: listed as sent (debited), with -1.
    ASSERT_TRUE(m_wallet->SetAddressBook(mine_dest, "label", "receive"));
    m_wallet->MarkDirty();
    std::list<COutputEntry> received, sent;
    CAmount fee = 1;
    CAsset fee_asset;
    CachedTxGetAmounts(*m_wallet, wtx, received, sent, fee, fee_asset, ISMINE_ALL);
    EXPECT_EQ(fee, -1000);
    EXPECT_EQ(fee_asset, m_pegged);
    ASSERT_EQ(sent.size(), 2u) << "the fee output is not a payment";
    EXPECT_EQ(sent.front().vout, 0);
    EXPECT_EQ(sent.front().amount, -1);
    EXPECT_TRUE(received.empty()) << "an unopened output has no owner class";
}

TEST_F(BalanceTest, OnlyThePeggedAssetIsCapped)
{
    // Credit: a reissued asset beyond MAX_MONEY is accepted, sums saturate;
    // the pegged asset beyond it is refused.
    const CScript a = NewScript(*m_wallet), b = NewScript(*m_wallet);
    std::vector<TestOutput> huge(3000, TestOutput{a, AMOUNT_MAX, m_reissued});
    huge.push_back({b, 2 * COIN, m_pegged});
    const CWalletTx& big = LoadTx(*m_wallet, MakeTx({OutsideOutpoint()}, huge), At(100));
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        const AssetAmountMap credit = TxGetCredit(*m_wallet, big, ISMINE_ALL);
        EXPECT_EQ(AmountOf(credit, m_reissued), AMOUNT_MAX);
        EXPECT_EQ(AmountOf(credit, m_pegged), 2 * COIN);
        // Every output of the reissued asset is change here (no labels).
        try {
            (void)GetChange(*m_wallet, big);
            ADD_FAILURE() << "change beyond MAX_MONEY";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "GetChange: value out of range");
        }
    }
    Receive(MAX_MONEY, 100);
    Receive(MAX_MONEY, 101);
    // The balance never fails on the reissued asset and never wraps.
    const Balance balance = GetBalance(*m_wallet);
    EXPECT_EQ(AmountOf(balance.m_mine_trusted, m_reissued), AMOUNT_MAX);
    EXPECT_EQ(AmountOf(balance.m_mine_trusted, m_pegged), 2 * MAX_MONEY + 2 * COIN);

    const CWalletTx& over = LoadTx(*m_wallet, MakeTx({OutsideOutpoint()}, {{a, MAX_MONEY + 1, m_pegged}}), At(102));
    std::lock_guard lock(m_wallet->m_wallet_mutex);
    EXPECT_THROW(TxGetCredit(*m_wallet, over, ISMINE_ALL), std::runtime_error);
    try {
        (void)GetBalance(*m_wallet);
        ADD_FAILURE() << "a pegged amount beyond MAX_MONEY";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "CachedTxGetAvailableCredit: value out of range");
    }
}

TEST_F(BalanceTest, TrustedPendingAndImmature)
{
    const COutPoint confirmed = Receive(5 * COIN, 150);
    // From someone else, unconfirmed: pending while in the mempool only.
    const CWalletTx& incoming = LoadTx(*m_wallet, MakeTx({OutsideOutpoint()}, {{NewScript(*m_wallet), 2 * COIN, m_pegged}}), TxStateInMempool{});
    LoadTx(*m_wallet, MakeTx({OutsideOutpoint()}, {{NewScript(*m_wallet), 9 * COIN, m_pegged}}), TxStateInactive{});
    // The wallet's own spend of its confirmed coin, in the mempool: trusted.
    const CWalletTx& own = LoadTx(*m_wallet, MakeTx({confirmed}, {{NewScript(*m_wallet), 4 * COIN, m_pegged}, {ForeignScript(), COIN - 500, m_pegged}}, 500, {5 * COIN}),
                                  TxStateInMempool{});
    // A coinbase at depth 1: immature.
    CMutableTransaction coinbase;
    coinbase.vin.emplace_back(COutPoint(uint256(), 0xffffffff));
    coinbase.vout.emplace_back(CBlindableAsset(m_pegged), CBlindableValue(50 * COIN), NewScript(*m_wallet));
    const CWalletTx& cb = LoadTx(*m_wallet, CTransaction(coinbase), At(200));

    Balance b = GetBalance(*m_wallet);
    EXPECT_EQ(AmountOf(b.m_mine_trusted, m_pegged), 4 * COIN);
    EXPECT_EQ(AmountOf(b.m_mine_untrusted_pending, m_pegged), 2 * COIN);
    EXPECT_EQ(AmountOf(b.m_mine_immature, m_pegged), 50 * COIN);
    EXPECT_TRUE(b.m_watchonly_trusted.empty() || AmountOf(b.m_watchonly_trusted, m_pegged) == 0);
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        EXPECT_TRUE(CachedTxIsTrusted(*m_wallet, own));
        EXPECT_FALSE(CachedTxIsTrusted(*m_wallet, incoming));
    }
    // At minimum depth 1 the trusted unconfirmed spend is in neither sum.
    b = GetBalance(*m_wallet, 1);
    EXPECT_EQ(AmountOf(b.m_mine_trusted, m_pegged), 0);
    EXPECT_EQ(AmountOf(b.m_mine_untrusted_pending, m_pegged), 2 * COIN);

    // Without spending unconfirmed change the own spend is only pending.
    m_wallet->m_spend_zero_conf_change = false;
    b = GetBalance(*m_wallet);
    EXPECT_EQ(AmountOf(b.m_mine_trusted, m_pegged), 0);
    EXPECT_EQ(AmountOf(b.m_mine_untrusted_pending, m_pegged), 6 * COIN);
    m_wallet->m_spend_zero_conf_change = true;

    // 100 blocks later the coinbase is mature (its cached amounts are
    // recomputed as the wallet marks everything dirty on a tip move).
    SetHeight(300);
    m_wallet->MarkDirty();
    b = GetBalance(*m_wallet);
    EXPECT_EQ(AmountOf(b.m_mine_immature, m_pegged), 0);
    EXPECT_EQ(AmountOf(b.m_mine_trusted, m_pegged), 54 * COIN);
    std::lock_guard lock(m_wallet->m_wallet_mutex);
    EXPECT_FALSE(m_wallet->IsTxImmatureCoinBase(cb));
}

TEST_F(BalanceTest, UsedAddressesAndTheCreditCache)
{
    const COutPoint coin = Receive(3 * COIN);
    const CWalletTx& wtx = Wtx(coin.hash);
    ASSERT_TRUE(m_wallet->AddWalletFlags(WALLET_FLAG_AVOID_REUSE));
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        WalletBatch batch(m_wallet->GetDatabase());
        std::set<CTxDestination> destinations;
        m_wallet->SetSpentKeyState(batch, coin.hash, coin.n, true, destinations);
        m_wallet->MarkDestinationsDirty(destinations);
    }
    EXPECT_EQ(AmountOf(GetBalance(*m_wallet, 0, true).m_mine_trusted, m_pegged), 0) << "a used address is left out";
    EXPECT_EQ(AmountOf(GetBalance(*m_wallet, 0, false).m_mine_trusted, m_pegged), 3 * COIN);

    // The cache answers until refreshed: a spend loaded without marking
    // the receipt dirty leaves it stale for use_cache, and a recomputation
    // refreshes the cached entry.
    std::lock_guard lock(m_wallet->m_wallet_mutex);
    EXPECT_EQ(AmountOf(CachedTxGetAvailableCredit(*m_wallet, wtx, true, ISMINE_SPENDABLE | ISMINE_USED), m_pegged), 3 * COIN);
    const CTransaction spend = MakeTx({coin}, {{ForeignScript(), 3 * COIN - 100, m_pegged}}, 100, {3 * COIN});
    const SharedTransaction ref = MakeTransactionRef(spend);
    ASSERT_TRUE(m_wallet->LoadToWallet(spend.GetHash(), [&](CWalletTx& w, bool) {
        w.tx = ref;
        w.m_state = At(150);
        return true;
    }));
    wtx.m_amounts[CWalletTx::AVAILABLE_CREDIT].Set(ISMINE_SPENDABLE | ISMINE_USED, {{m_pegged, 3 * COIN}});
    EXPECT_EQ(AmountOf(CachedTxGetAvailableCredit(*m_wallet, wtx, true, ISMINE_SPENDABLE | ISMINE_USED), m_pegged), 3 * COIN);
    EXPECT_EQ(AmountOf(CachedTxGetAvailableCredit(*m_wallet, wtx, false, ISMINE_SPENDABLE | ISMINE_USED), m_pegged), 0);
    EXPECT_EQ(AmountOf(CachedTxGetAvailableCredit(*m_wallet, wtx, true, ISMINE_SPENDABLE | ISMINE_USED), m_pegged), 0);
}

TEST_F(BalanceTest, AddressBalancesCountThePeggedAssetOnly)
{
    const CScript script = NewScript(*m_wallet);
    CTxDestination dest;
    ASSERT_TRUE(ExtractDestination(script, dest));
    const CTransaction tx = MakeTx({OutsideOutpoint()}, {{script, 5 * COIN, m_pegged}, {script, 7 * COIN, m_reissued}, {script, COIN, m_pegged}});
    LoadTx(*m_wallet, tx, At(100));
    const auto balances = GetAddressBalances(*m_wallet);
    ASSERT_EQ(balances.count(dest), 1u);
    EXPECT_EQ(balances.at(dest), 6 * COIN);

    // An address paid only another asset is listed with 0.
    const CScript other = NewScript(*m_wallet);
    CTxDestination other_dest;
    ASSERT_TRUE(ExtractDestination(other, other_dest));
    LoadTx(*m_wallet, MakeTx({OutsideOutpoint()}, {{other, 9 * COIN, m_reissued}}), At(100));
    EXPECT_EQ(GetAddressBalances(*m_wallet).at(other_dest), 0);

    // Spent outputs count 0.
    LoadTx(*m_wallet, MakeTx({COutPoint(tx.GetHash(), 0)}, {{ForeignScript(), 5 * COIN - 10, m_pegged}}, 10, {5 * COIN}), At(101));
    EXPECT_EQ(GetAddressBalances(*m_wallet).at(dest), COIN);
}

TEST_F(BalanceTest, AddressGroupings)
{
    const CScript a = NewScript(*m_wallet), b = NewScript(*m_wallet), c = NewScript(*m_wallet), d = NewScript(*m_wallet);
    const CTransaction fund = MakeTx({OutsideOutpoint()}, {{a, COIN, m_pegged}, {b, COIN, m_pegged}, {d, COIN, m_pegged}});
    LoadTx(*m_wallet, fund, At(100));
    // a and b spent together, change to c.
    LoadTx(*m_wallet,
           MakeTx({COutPoint(fund.GetHash(), 0), COutPoint(fund.GetHash(), 1)}, {{ForeignScript(), COIN, m_pegged}, {c, COIN - 100, m_pegged}}, 100,
                  {COIN, COIN}),
           At(101));
    std::lock_guard lock(m_wallet->m_wallet_mutex);
    const auto groups = GetAddressGroupings(*m_wallet);
    const auto dest = [](const CScript& s) {
        CTxDestination out;
        EXPECT_TRUE(ExtractDestination(s, out));
        return out;
    };
    const std::set<std::set<CTxDestination>> want{{dest(a), dest(b), dest(c)}, {dest(d)}};
    EXPECT_EQ(groups, want);
}

TEST_F(BalanceTest, TheDebitCacheGivesTheFreshDebitWhateverIsAskedFirst)
{
    // Inputs of outside transactions, of the wallet's own outputs, of an
    // output the wallet's transaction does not have, and mixed; each asked
    // first for every class at once or for one class.
    const COutPoint own_a = Receive(4 * COIN);
    const COutPoint own_b = Receive(6 * COIN);
    const COutPoint past_end(own_a.hash, 7);
    struct Case {
        const char* name;
        std::vector<COutPoint> inputs;
        isminefilter first;
    };
    const std::vector<Case> cases{
        {"outside, all first", {OutsideOutpoint(), OutsideOutpoint()}, ISMINE_ALL},
        {"outside, spendable first", {OutsideOutpoint()}, ISMINE_SPENDABLE},
        {"outside, watch-only first", {OutsideOutpoint()}, ISMINE_WATCH_ONLY},
        {"own, all first", {own_a}, ISMINE_ALL},
        {"own, watch-only first", {own_b}, ISMINE_WATCH_ONLY},
        {"past the outputs, all first", {past_end}, ISMINE_ALL},
        {"mixed, all first", {OutsideOutpoint(), own_b}, ISMINE_ALL},
        {"mixed, spendable first", {own_a, OutsideOutpoint()}, ISMINE_SPENDABLE},
    };
    std::lock_guard lock(m_wallet->m_wallet_mutex);
    for (const Case& c : cases) {
        const CTransaction tx = MakeTx(c.inputs, {{ForeignScript(), COIN, m_pegged}});
        const CWalletTx& wtx = LoadTx(*m_wallet, tx, At(120));
        (void)CachedTxGetDebit(*m_wallet, wtx, c.first);
        for (const isminefilter filter : {isminefilter(ISMINE_ALL), isminefilter(ISMINE_SPENDABLE), isminefilter(ISMINE_WATCH_ONLY)}) {
            EXPECT_EQ(CachedTxGetDebit(*m_wallet, wtx, filter), m_wallet->GetDebit(tx, filter)) << c.name << " filter " << int(filter);
        }
        EXPECT_EQ(CachedTxIsFromMe(*m_wallet, wtx, ISMINE_ALL), m_wallet->IsFromMe(tx)) << c.name;
    }
}
