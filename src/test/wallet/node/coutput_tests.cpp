// Listed outputs of a descriptor wallet on the in-process confidential chain:
// their text form, the explicit filter, the origin of change, and grouping
// per output or per script (groups of at most 100, in script order) with
// eligibility and positive-only rules. The transactions are handed to the
// wallet as the loader would; the chain answers their ancestry.
#include <test/util/wallet/wallet_node.h>

#include <util/moneystr.h>
#include <wallet/coinselection.h>
#include <wallet/coutput.h>
#include <wallet/spend.h>
#include <wallet/wallet.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace wallet;
using namespace wallet_test;

namespace {

// Fixture the tests share: Received puts a transaction into the wallet, Outputs lists its outputs
// as coins, and Params fixes the fee rates, so a test can hand GroupSpendableOutputs exactly the
// coins it wants instead of what the wallet would list.
class CoinGroupingTest : public WalletNodeTest
{
protected:
    /** A confirmed wallet transaction (never validated) with outputs. */
    const CWalletTx& Received(const std::vector<TestOutput>& outputs, const std::vector<COutPoint>& inputs = {})
    {
        // With no inputs given, the transaction spends an outpoint from outside the wallet, so its
        // coins count as received from others; pass a wallet outpoint to make them the wallet's
        // own.
        const CTransaction tx = MakeTx(inputs.empty() ? std::vector<COutPoint>{OutsideOutpoint()} : inputs, outputs);
        return LoadTx(*m_wallet, tx, TxStateConfirmed(m_node->TipHash(), m_node->Height(), 1));
    }

    // The depth is whatever the caller says and is not worked out from the block, so the depth
    // limits can be tested without mining. Each coin is built with the wallet, which gives it a
    // known input size.
    std::vector<COutput> Outputs(const CWalletTx& wtx, bool spendable = true, int depth = 6)
    {
        std::vector<COutput> outputs;
        for (size_t n = 0; n < wtx.tx->vout.size(); ++n) {
            outputs.emplace_back(*m_wallet, wtx, static_cast<int>(n), depth, spendable, true, true);
        }
        return outputs;
    }

    CoinSelectionParams Params(bool avoid_partial) const
    {
        CoinSelectionParams params;
        params.m_fee_asset = m_pegged;
        // 1000 units per 1000 bytes is one unit per byte, so a coin's fee equals its input size in
        // bytes. The long-term rate is kept equal to it.
        params.m_effective_feerate = CFeeRate(1000);
        params.m_long_term_feerate = CFeeRate(1000);
        params.m_avoid_partial_spends = avoid_partial;
        return params;
    }
};

// Keeps the order in which the groups came back, so comparing the result checks the order as well
// as the split.
std::vector<size_t> Sizes(const std::vector<OutputGroup>& groups)
{
    std::vector<size_t> sizes;
    for (const OutputGroup& g : groups) sizes.push_back(g.m_outputs.size());
    return sizes;
}

// Minimum depth 0 for own and for others' coins, and ancestry limits of 1000: no coin here fails
// on those, which leaves only the rule for partial groups at work.
const CoinEligibilityFilter ANY(0, 0, 1000, 1000);
// The last argument also admits the group that is filled last when a script has more than one.
const CoinEligibilityFilter ANY_PARTIAL(0, 0, 1000, 1000, true);

} // namespace

TEST_F(CoinGroupingTest, OneScriptInGroupsOfAHundred)
{
    const CScript script = NewScript(*m_wallet);
    // Each row is the output count, the sizes without partial groups, and the sizes with them.
    // When a script fills several groups, the one filled last counts as partial even if it holds
    // 100, so 200 outputs give only {100} without it. A script with a single group keeps it: 30
    // gives {30} both ways.
    for (const auto& [count, plain, partial] : std::vector<std::tuple<size_t, std::vector<size_t>, std::vector<size_t>>>{
             {250, {100, 100}, {50, 100, 100}}, {200, {100}, {100, 100}}, {30, {30}, {30}}}) {
        std::vector<TestOutput> outs(count, TestOutput{script, 1000 * COIN / 1000, m_pegged});
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        // Each pass adds another transaction paying the same script; grouping works on the list it
        // is given, so coins of earlier passes do not swell the groups.
        const CWalletTx& wtx = Received(outs);
        const std::vector<COutput> outputs = Outputs(wtx);
        const auto groups = GroupSpendableOutputs(*m_wallet, outputs, Params(true), ANY, false);
        EXPECT_EQ(Sizes(groups), plain) << count;
        const auto with_partial = GroupSpendableOutputs(*m_wallet, outputs, Params(true), ANY_PARTIAL, false);
        EXPECT_EQ(Sizes(with_partial), partial) << count;
        if (count != 250) continue;
        // Groups leave last first: of 250, the partial 50 (outputs 200-249),
        // then outputs 100-199, then 0-99.
        ASSERT_EQ(with_partial.size(), 3u);
        EXPECT_EQ(with_partial[0].m_outputs.front().m_outpoint.n, 200u);
        EXPECT_EQ(with_partial[1].m_outputs.front().m_outpoint.n, 100u);
        EXPECT_EQ(with_partial[2].m_outputs.front().m_outpoint.n, 0u);
        // Without the partial group of outputs 200-249, the group starting at output 100 moves to
        // the front.
        EXPECT_EQ(groups[0].m_outputs.front().m_outpoint.n, 100u);
        EXPECT_EQ(groups[0].m_value, 100 * COIN);
    }
}

TEST_F(CoinGroupingTest, ScriptsLeaveShorterFirst)
{
    const CScript long_script = NewScript(*m_wallet, OutputType::BECH32M); // 34 bytes
    const CScript short_script = NewScript(*m_wallet, OutputType::BECH32); // 22 bytes
    ASSERT_EQ(long_script.size(), 34u);
    ASSERT_EQ(short_script.size(), 22u);
    std::lock_guard lock(m_wallet->m_wallet_mutex);
    // The long script comes first and the two alternate, so neither the order of the groups nor
    // their pairs can come from the order of the outputs.
    const CWalletTx& wtx = Received({{long_script, COIN, m_pegged}, {short_script, COIN, m_pegged}, {long_script, COIN, m_pegged},
                                     {short_script, COIN, m_pegged}});
    const auto groups = GroupSpendableOutputs(*m_wallet, Outputs(wtx), Params(true), ANY, false);
    ASSERT_EQ(Sizes(groups), (std::vector<size_t>{2, 2}));
    EXPECT_EQ(groups[0].m_outputs.front().m_txout.scriptPubKey, short_script);
    EXPECT_EQ(groups[1].m_outputs.front().m_txout.scriptPubKey, long_script);
}

TEST_F(CoinGroupingTest, ScriptsOfOneLengthLeaveInByteOrder)
{
    // 40-byte scripts differing in one byte, in the first word of their
    // sort key, a later one, and past the bytes the key holds.
    const std::vector<unsigned char> base(40, 0x51);
    std::vector<CScript> scripts;
    // Each pair is a position and the byte put there: 0x50 sorts below the base's 0x51 and 0x52
    // above it. The rows are shuffled so that input order cannot pass for sorted order.
    for (const auto& [at, byte] : std::vector<std::pair<size_t, unsigned char>>{
             {20, 0x52}, {0, 0x50}, {39, 0x50}, {7, 0x52}, {32, 0x52}, {8, 0x50}, {31, 0x50}, {0, 0x52}, {39, 0x52}, {8, 0x52}}) {
        std::vector<unsigned char> bytes = base;
        bytes[at] = byte;
        scripts.emplace_back(bytes.begin(), bytes.end());
    }
    scripts.emplace_back(base.begin(), base.end());
    std::vector<TestOutput> outs;
    for (const CScript& script : scripts) outs.push_back({script, COIN, m_pegged});
    std::lock_guard lock(m_wallet->m_wallet_mutex);
    const CWalletTx& wtx = Received(outs);
    const auto groups = GroupSpendableOutputs(*m_wallet, Outputs(wtx), Params(true), ANY, false);
    ASSERT_EQ(groups.size(), scripts.size());
    std::vector<CScript> left;
    // The eleven scripts all differ, so each group holds one coin and its first output names the
    // script.
    for (const OutputGroup& group : groups) left.push_back(group.m_outputs.front().m_txout.scriptPubKey);
    std::vector<CScript> expected = scripts;
    // Compares all 40 bytes. A lowered byte weighs more the earlier it stands, so 0x50 at 0, 8, 31
    // and 39 come first, then the unchanged base, then 0x52 at 39, 32, 20, 8, 7 and 0.
    std::sort(expected.begin(), expected.end(),
              [](const CScript& a, const CScript& b) { return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end()); });
    EXPECT_EQ(left, expected);
}

TEST_F(CoinGroupingTest, ListingWithFactsGivesThePreparedFacts)
{
    // Coins from outside, and coins of a transaction spending the wallet's.
    const COutPoint funded = Fund(2 * COIN).first;
    // This coin stays unspent and is the one listed coin that does not come from the wallet.
    Fund(COIN);
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        // Spends the 2 COIN coin, which drops out of the listing, and adds two coins that count as
        // from the wallet: three remain.
        Received({{NewScript(*m_wallet), COIN / 2, m_pegged}, {NewScript(*m_wallet), COIN / 4, m_pegged}}, {funded});
    }
    std::lock_guard lock(m_wallet->m_wallet_mutex);
    std::vector<COutput> listed;
    AvailableCoins(*m_wallet, listed, nullptr, 1, MAX_MONEY, MAX_MONEY, 0, nullptr, /*with_facts=*/true);
    std::vector<COutput> prepared;
    AvailableCoins(*m_wallet, prepared);
    for (const COutput& coin : prepared) EXPECT_FALSE(coin.facts);
    // Fills in the facts afterwards for coins listed without them; the loop below checks that both
    // ways agree, coin by coin and in the same order.
    PrepareSelectionFacts(*m_wallet, prepared);
    ASSERT_EQ(listed.size(), 3u);
    ASSERT_EQ(prepared.size(), listed.size());
    size_t from_me = 0;
    for (size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(listed[i].txid, prepared[i].txid);
        EXPECT_EQ(listed[i].n, prepared[i].n);
        ASSERT_TRUE(listed[i].facts && prepared[i].facts);
        EXPECT_EQ(listed[i].facts->from_me, prepared[i].facts->from_me);
        EXPECT_EQ(listed[i].facts->ancestors, prepared[i].facts->ancestors);
        EXPECT_EQ(listed[i].facts->descendants, prepared[i].facts->descendants);
        // Adds 1 for each coin from the wallet, so that equal but wrong flags on both sides would
        // still be noticed.
        from_me += listed[i].facts->from_me;
    }
    EXPECT_EQ(from_me, 2u);
}

TEST_F(CoinGroupingTest, OneGroupPerOutputWithTheFilters)
{
    const CScript script = NewScript(*m_wallet);
    std::lock_guard lock(m_wallet->m_wallet_mutex);
    // 50 units cost more than their 68-byte input at 1 unit per byte.
    const CWalletTx& wtx = Received({{script, COIN, m_pegged}, {script, 50, m_pegged}, {script, 2 * COIN, m_pegged}});
    std::vector<COutput> outputs = Outputs(wtx);
    EXPECT_EQ(outputs[0].input_bytes, 68);
    // An unspendable coin is left out of the groups, so only the first two outputs can appear
    // below.
    outputs[2].spendable = false;

    // Without avoiding partial spends, each coin gets its own group although all pay one script.
    const auto all = GroupSpendableOutputs(*m_wallet, outputs, Params(false), ANY, false);
    EXPECT_EQ(Sizes(all), (std::vector<size_t>{1, 1}));
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].m_fee, 68);
    EXPECT_EQ(all[0].GetSelectionAmount(), COIN - 68);
    EXPECT_EQ(all[0].m_depth, 6);
    // Positive-only drops the second coin, which is worth 50 - 68 = -18 after its fee.
    const auto positive = GroupSpendableOutputs(*m_wallet, outputs, Params(false), ANY, true);
    EXPECT_EQ(Sizes(positive), (std::vector<size_t>{1}));
    // The coins did not come from the wallet (an outside input): the depth
    // limit for others' coins decides, at 6 inclusive.
    EXPECT_TRUE(GroupSpendableOutputs(*m_wallet, outputs, Params(false), CoinEligibilityFilter(0, 7, 10, 10), false).empty());
    // The first limit, 7, is for the wallet's own coins and would refuse depth 6; it does not
    // apply here, and the second limit, 6, lets both coins in.
    EXPECT_EQ(GroupSpendableOutputs(*m_wallet, outputs, Params(false), CoinEligibilityFilter(7, 6, 10, 10), false).size(), 2u);
    EXPECT_TRUE(GroupSpendableOutputs(*m_wallet, {}, Params(false), ANY, false).empty());
    EXPECT_TRUE(GroupSpendableOutputs(*m_wallet, {}, Params(true), ANY, false).empty());
}

TEST_F(CoinGroupingTest, TextFormAndExplicitFilter)
{
    const CScript script = NewScript(*m_wallet);
    std::lock_guard lock(m_wallet->m_wallet_mutex);
    const CWalletTx& wtx = Received({{script, COIN, m_pegged}, {script, COIN / 2, m_pegged}});
    // Output 1, the half coin, at depth 6; the text shows the index, the depth, the amount with
    // two decimals and the asset.
    const COutput out(&wtx, 1, 6, -1, true, true, true);
    EXPECT_EQ(out.ToString(*m_wallet), "COutput(" + wtx.GetHash().ToString() + ", 1, 6) [0.50] [" + m_pegged.GetHex() + "]");

    // Outputs with a committed asset (0x0a) or a committed value (0x08).
    CMutableTransaction mtx(*MakeTransactionRef(MakeTx({OutsideOutpoint()}, {{script, COIN, m_pegged}, {script, COIN, m_pegged},
                                                                              {script, COIN, m_pegged}, {script, COIN, m_pegged}})));
    // Either commitment alone must make an output confidential, so output 1 hides only its asset
    // and output 2 only its value.
    mtx.vout[1].nAsset.vchCommitment.assign(33, 0x0a);
    mtx.vout[2].nValue.vchCommitment.assign(33, 0x08);
    const CWalletTx& mixed = LoadTx(*m_wallet, CTransaction(mtx), TxStateConfirmed(m_node->TipHash(), m_node->Height(), 2));
    EXPECT_FALSE(IsOutputConfidential(mixed, 0));
    EXPECT_TRUE(IsOutputConfidential(mixed, 1));
    EXPECT_TRUE(IsOutputConfidential(mixed, 2));
    EXPECT_FALSE(IsOutputConfidential(mixed, 3));
    std::vector<COutput> outputs;
    // Confidential outputs stand first and in the middle, so the filter has to move the explicit
    // ones forward, and 0 must still come before 3.
    for (int n : {2, 0, 1, 3}) outputs.emplace_back(&mixed, n, 1, -1, true, true, true);
    // The filter returns the end of the kept range, as std::remove_if does; the erase cuts off
    // what lies behind it.
    outputs.erase(KeepExplicitOutputs(outputs.begin(), outputs.end()), outputs.end());
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs[0].n, 0);
    EXPECT_EQ(outputs[1].n, 3);
}

TEST_F(CoinGroupingTest, OriginOfChangeFollowsFirstInputs)
{
    // A payment to a labelled address, spent to change, spent to change again.
    const CScript paid = NewScript(*m_wallet);
    const CScript change1 = NewScript(*m_wallet);
    const CScript change2 = NewScript(*m_wallet);
    CTxDestination paid_dest;
    ASSERT_TRUE(ExtractDestination(paid, paid_dest));
    // The address book entry is what sets this script apart from change1 and change2, which have
    // none and so count as change.
    ASSERT_TRUE(m_wallet->SetAddressBook(paid_dest, "paid", "receive"));
    std::lock_guard lock(m_wallet->m_wallet_mutex);
    const CTransaction tx0 = MakeTx({OutsideOutpoint()}, {{paid, COIN, m_pegged}});
    const CTransaction tx1 = MakeTx({COutPoint(tx0.GetHash(), 0)}, {{change1, COIN, m_pegged}});
    const CTransaction tx2 = MakeTx({COutPoint(tx1.GetHash(), 0)}, {{change2, COIN, m_pegged}});
    // tx0 is held back at first, so that the walk meets an input whose transaction the wallet does
    // not know.
    LoadTx(*m_wallet, tx1, TxStateConfirmed(m_node->TipHash(), m_node->Height(), 2));
    LoadTx(*m_wallet, tx2, TxStateConfirmed(m_node->TipHash(), m_node->Height(), 3));
    // The first transaction is not in the wallet: the walk stops at tx1.
    EXPECT_EQ(FindOriginOfChange(*m_wallet, tx2, 0), tx1.vout[0]);
    // With tx0 known, the same call goes one step further back, from tx2 through tx1 to the
    // labelled payment.
    LoadTx(*m_wallet, tx0, TxStateConfirmed(m_node->TipHash(), m_node->Height(), 1));
    EXPECT_EQ(FindOriginOfChange(*m_wallet, tx2, 0), tx0.vout[0]);
    // Starting from an output that is not change gives back that output itself.
    EXPECT_EQ(FindOriginOfChange(*m_wallet, tx0, 0), tx0.vout[0]);
}
