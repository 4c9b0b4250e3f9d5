// The coin control: its defaults, the -avoidpartialspends default, copies
// that share nothing, and the selected outpoints in set order.
#include <common/args.h>
#include <wallet/coincontrol.h>

#include <gtest/gtest.h>

using namespace wallet;

// The option lives in g_args, which the whole process shares, so the test forces a known value
// before each object it builds and then reads the member that follows it.
TEST(CoinControl, DefaultsAndTheAvoidPartialSpendsOption)
{
    g_args.ForceSetArg("-avoidpartialspends", "0");
    const CCoinControl control;
    EXPECT_EQ(control.m_min_depth, 0);
    EXPECT_EQ(control.m_max_depth, 9999999);
    EXPECT_FALSE(control.m_include_unsafe_inputs);
    EXPECT_FALSE(control.m_allow_watch_only);
    EXPECT_TRUE(control.m_add_inputs);
    EXPECT_FALSE(control.m_allow_other_inputs);
    EXPECT_FALSE(control.m_fee_asset);
    EXPECT_FALSE(control.m_feerate);
    EXPECT_FALSE(control.m_signal_rbf);
    EXPECT_FALSE(control.m_explicit_only);
    EXPECT_FALSE(control.m_allow_blinding_dummy);
    EXPECT_EQ(control.m_fee_mode, 0);
    EXPECT_FALSE(control.HasSelectedOutpoints());
    EXPECT_FALSE(control.m_avoid_partial_spends);

    // Fresh temporaries are needed here, as `control` was built under the earlier setting. Ending
    // on 0 leaves the option off for later tests in this process.
    g_args.ForceSetArg("-avoidpartialspends", "1");
    EXPECT_TRUE(CCoinControl().m_avoid_partial_spends);
    g_args.ForceSetArg("-avoidpartialspends", "0");
    EXPECT_FALSE(CCoinControl().m_avoid_partial_spends);
}

TEST(CoinControl, CopiesAreIndependentAndSelectionIsOrdered)
{
    // The ids differ only in their first byte, 1 against 2, so low sorts before high.
    uint256 low, high;
    *low.begin() = 1;
    *high.begin() = 2;
    CCoinControl control;
    // Added out of order and with (low, 3) twice: the set keeps three entries, sorted by hash and
    // then by index.
    control.SelectOutpoint(COutPoint(high, 0));
    control.SelectOutpoint(COutPoint(low, 7));
    control.SelectOutpoint(COutPoint(low, 3));
    control.SelectOutpoint(COutPoint(low, 3));
    EXPECT_EQ(control.SelectedOutpoints(), (std::vector<COutPoint>{COutPoint(low, 3), COutPoint(low, 7), COutPoint(high, 0)}));
    // A recorded weight alone does not make the outpoint an external output.
    control.m_input_weights[COutPoint(low, 3)] = 400;
    EXPECT_EQ(control.InputWeightOf(COutPoint(low, 3)), 400);
    EXPECT_FALSE(control.FindExternalOutput(COutPoint(low, 3)));

    CCoinControl copy = control;
    copy.UnselectOutpoint(COutPoint(low, 7));
    copy.m_fee_asset = CAsset(high);
    copy.m_allow_watch_only = true;
    copy.m_change_destinations[CAsset(low)] = CNoDestination();
    // Even a default output is found below, since the lookup depends on the entry being present.
    copy.m_external_outputs[COutPoint(low, 3)] = CTxOut();
    EXPECT_TRUE(control.IsOutpointSelected(COutPoint(low, 7)));
    EXPECT_FALSE(control.m_fee_asset);
    EXPECT_FALSE(control.m_allow_watch_only);
    EXPECT_TRUE(control.m_change_destinations.empty());
    EXPECT_TRUE(control.m_external_outputs.empty());
    EXPECT_TRUE(copy.FindExternalOutput(COutPoint(low, 3)));

    // The copy still holds two outpoints here; clearing them must leave the original's three.
    copy.ClearSelection();
    EXPECT_FALSE(copy.HasSelectedOutpoints());
    EXPECT_EQ(control.SelectedOutpoints().size(), 3u);
}
