// Network, connection, reject-reason, chain and fee-asset texts, the block
// interval for time estimates on plain and proof-of-stake chains, the fee
// asset of a transaction and the header-sync estimate.
#include <test/qt/chain_fixture.h>

#include <qt/chaintexts.h>
#include <qt/headersyncestimator.h>

#include <chainparams_globals.h>
#include <key.h>
#include <pos/policy_asset.h>
#include <primitives/transaction.h>
#include <pubkey.h>
#include <test/util/chain/generated_pos_chain.h>

#include <memory>
#include <string>

namespace {

class ChainTextsTest : public GuiChainTest
{
};

TEST_F(ChainTextsTest, NetworkAndConnectionNames)
{
    const std::pair<NetworkKind, const char*> networks[] = {
        {NETWORK_UNROUTABLE, "Unroutable"}, {NETWORK_IPV4, "IPv4"}, {NETWORK_IPV6, "IPv6"}, {NETWORK_ONION, "Onion"},
        {NETWORK_I2P, "I2P"}, {NETWORK_CJDNS, "CJDNS"}, {NETWORK_INTERNAL, "Internal"},
    };
    for (const auto& [net, name] : networks) EXPECT_EQ(GUIUtil::NetworkToQString(net).toStdString(), name);

    // Each type is checked with and without its direction. Inbound has no kind of its own, so its
    // plain text is empty, while the outbound types keep theirs after the word "Outbound".
    const struct {
        ConnectionType type;
        const char* plain;
        const char* directed;
    } kinds[] = {
        {ConnectionType::INBOUND, "", "Inbound"},
        {ConnectionType::OUTBOUND_FULL, "Full Relay", "Outbound Full Relay"},
        {ConnectionType::OUTBOUND_MANUAL, "Manual", "Outbound Manual"},
        {ConnectionType::OUTBOUND_FEELER, "Feeler", "Outbound Feeler"},
        {ConnectionType::OUTBOUND_BLOCKS_ONLY, "Block Relay", "Outbound Block Relay"},
        {ConnectionType::OUTBOUND_ADDR_FETCH, "Address Fetch", "Outbound Address Fetch"},
    };
    for (const auto& k : kinds) {
        EXPECT_EQ(GUIUtil::ConnectionTypeToQString(k.type, false).toStdString(), k.plain);
        EXPECT_EQ(GUIUtil::ConnectionTypeToQString(k.type, true).toStdString(), k.directed);
    }
}

TEST_F(ChainTextsTest, RejectReasons)
{
    // The last three rows pin an exact, case-sensitive match: a code in capitals, with a trailing
    // space or empty comes back unchanged, so an unknown reason is still shown to the user.
    const std::pair<const char*, const char*> cases[] = {
        {"bad-txns-asset-frozen", "the asset being spent is frozen at that address"},
        {"bad-txns-asset-paused", "the whole asset is paused by its issuer, not just this address"},
        {"bad-txns-supervision-unfreeze", "the unfreeze is not signed by the asset's current supervision key"},
        {"bad-txns-supervision-record", "the supervision record in this transaction is not valid"},
        {"bad-txns-supervised-blinded", "a supervised asset cannot be sent to a confidential address"},
        {"BAD-TXNS-ASSET-FROZEN", "BAD-TXNS-ASSET-FROZEN"},
        {"bad-txns-asset-frozen ", "bad-txns-asset-frozen "},
        {"", ""},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(GUIUtil::RejectReasonText(code).toStdString(), text);
    EXPECT_TRUE(GUIUtil::IsFreezeOrPauseReason("bad-txns-asset-frozen"));
    EXPECT_TRUE(GUIUtil::IsFreezeOrPauseReason("bad-txns-asset-paused"));
    // Having an explanatory text is not enough: this code is translated above, yet counts as
    // neither a freeze nor a pause.
    EXPECT_FALSE(GUIUtil::IsFreezeOrPauseReason("bad-txns-supervision-record"));
    EXPECT_FALSE(GUIUtil::IsFreezeOrPauseReason("bad-txns-asset-frozen "));
}

TEST_F(ChainTextsTest, ParentCoinTickerAndAssets)
{
    const std::pair<const char*, const char*> chains[] = {
        {"test", "tDRX"}, {"signet", "tDRX"}, {"regtest", "DRX"}, {"main", "DRX"}, {"korvane", "DRX"},
    };
    // The chain is selected anew for each row because the ticker follows the selected chain. The
    // chain name is printed on failure, since several rows expect the same ticker.
    for (const auto& [chain, ticker] : chains) {
        UseChain(chain);
        EXPECT_EQ(GUIUtil::ParentCoinTicker().toStdString(), ticker) << chain;
    }
    // The policy asset is a process-wide global, so it is saved here and put back below before
    // later checks can see the changed value.
    const CAsset saved = g_policy_asset;
    g_policy_asset = CAsset();
    // With a null policy asset, the null asset is the chain's own coin and not a parent chain's.
    // Once the policy asset is non-null, the null asset stands for the parent coin and the policy
    // asset itself does not.
    EXPECT_FALSE(GUIUtil::IsParentCoinAsset(GUIUtil::NullAsset()));
    g_policy_asset = CAsset(uint256::ONE);
    EXPECT_TRUE(GUIUtil::IsParentCoinAsset(GUIUtil::NullAsset()));
    EXPECT_FALSE(GUIUtil::IsParentCoinAsset(CAsset(uint256::ONE)));
    g_policy_asset = saved;
    EXPECT_TRUE(GUIUtil::NullAsset().IsNull());
    // Both calls must return a reference to the same object, so a caller may hold on to the
    // reference.
    EXPECT_EQ(&GUIUtil::NullAsset(), &GUIUtil::NullAsset());
}

TEST_F(ChainTextsTest, FeeAssetPublicationWarning)
{
    const QString no_price = "No published market price for GOLD, so other block producers' price servers cannot value it.";
    const QString unpublished = "GOLD is not published on the Asset Registry, so the price servers other block producers run will not "
                                "discover it: this node would take the fee, and they may not.";
    const QString no_registry = "This node reads no Asset Registry, so it cannot tell whether GOLD is published on one. If it is not, "
                                "the price servers other block producers run will not discover it.";
    // The rows cover all eight combinations. A published asset is judged by its price alone,
    // whether or not a registry is read. For an unpublished one the price makes no difference, and
    // the registry flag picks between the two longer texts.
    const struct {
        bool registry, published, priced;
        QString text;
    } cases[] = {
        {true, true, true, ""}, {false, true, true, ""}, {true, true, false, no_price}, {false, true, false, no_price},
        {true, false, true, unpublished}, {true, false, false, unpublished}, {false, false, true, no_registry}, {false, false, false, no_registry},
    };
    for (const auto& c : cases) EXPECT_EQ(GUIUtil::FeeAssetPublicationWarning("GOLD", c.registry, c.published, c.priced), c.text);
}

TEST_F(ChainTextsTest, TargetSpacingOnPlainAndProofOfStakeChains)
{
    UseChain("regtest");
    EXPECT_FALSE(g_con_pos);
    EXPECT_EQ(GUIUtil::TargetSpacing(), Params().GetConsensus().pow_target_spacing);
    // Without proof of stake, block times count as predictable exactly when blocks are not signed.
    EXPECT_EQ(GUIUtil::BlockTimesPredictable(), !g_signed_blocks);

    // The elliptic curve code must be started before keys are used. The inner scope destroys the
    // verify handle and both chains before ECC_Stop runs.
    ECC_Start();
    {
        ECCVerifyHandle verify;
        PosChainOptions options;
        options.mode = PosChainMode::SCHEDULED;
        options.stakers = 1;
        options.committee_size = 1;
        options.height = 0;
        {
            PosTestChain chain(options);
            ASSERT_TRUE(g_con_pos);
            // A spacing of 0 leaves the slot interval to decide, so changing that global to 45
            // must change the reported spacing to 45.
            EXPECT_EQ(Params().GetConsensus().pos_block_spacing, 0);
            const int64_t slot = g_pos_slot_interval;
            g_pos_slot_interval = 45;
            EXPECT_EQ(GUIUtil::TargetSpacing(), 45);
            EXPECT_TRUE(GUIUtil::BlockTimesPredictable());
            g_pos_slot_interval = slot;
        }
        // Set before the second chain is built. A spacing of 60 then wins over the slot interval,
        // whether that is shorter or longer than the default tried: both 30 and 45 still give 60.
        g_args.ForceSetArg("-posblockspacing", "60");
        {
            PosTestChain chain(options);
            for (const int64_t slot : {30, 45}) {
                const int64_t saved = g_pos_slot_interval;
                g_pos_slot_interval = slot;
                EXPECT_EQ(GUIUtil::TargetSpacing(), 60);
                g_pos_slot_interval = saved;
            }
        }
    }
    ECC_Stop();
}

TEST_F(ChainTextsTest, ReferencePricesUrlIsTheOption)
{
    // Relies on the fixture having cleared the arguments, so the option is unset here.
    EXPECT_EQ(GUIUtil::ReferencePricesUrl(), "");
    g_args.ForceSetArg("-referencepricesurl", "http://127.0.0.1:1/prices");
    EXPECT_EQ(GUIUtil::ReferencePricesUrl(), "http://127.0.0.1:1/prices");
}

TEST_F(ChainTextsTest, FeeAssetOfTransaction)
{
    const CAsset fee_asset(uint256::ONE);
    const CAsset other(uint256S("02"));
    const CAsset fallback(uint256S("03"));
    CMutableTransaction mtx;
    // The outputs differ in script: those with OP_TRUE are ordinary, and the one with an empty
    // script and value 7 is the fee. It sits between two others, so position alone cannot identify
    // it.
    mtx.vout.emplace_back(CBlindableAsset(other), CBlindableValue(5), CScript() << OP_TRUE);
    mtx.vout.emplace_back(CBlindableAsset(fee_asset), CBlindableValue(7), CScript());
    mtx.vout.emplace_back(CBlindableAsset(other), CBlindableValue(1), CScript() << OP_TRUE);
    g_con_quillonmode = true;
    EXPECT_EQ(FeeAssetOfTransaction(CTransaction(mtx), fallback), fee_asset);
    // The last fee-shaped output counts.
    mtx.vout.emplace_back(CBlindableAsset(other), CBlindableValue(2), CScript());
    EXPECT_EQ(FeeAssetOfTransaction(CTransaction(mtx), fallback), other);
    // A committed value is not a fee output.
    mtx.vout.back().nValue.vchCommitment.assign(33, 0x08);
    // The commitment makes the last output's value non-explicit, so the search falls back to the
    // earlier fee output of value 7.
    EXPECT_EQ(FeeAssetOfTransaction(CTransaction(mtx), fallback), fee_asset);
    // Without one, or outside the confidential layout, the default.
    EXPECT_EQ(FeeAssetOfTransaction(CTransaction(CMutableTransaction()), fallback), fallback);
    g_con_quillonmode = false;
    // Removes the committed output and leaves the valid fee output in place, so the default
    // returned next is due to the mode flag alone.
    mtx.vout.pop_back();
    EXPECT_EQ(FeeAssetOfTransaction(CTransaction(mtx), fallback), fallback);
}

// Uses no chain fixture, as the estimator works only from its samples and the arguments given. An
// estimate is the time since the last sample divided by the seconds per header, and -1 means that
// none can be made.
TEST(HeaderSyncEstimator, Estimates)
{
    GUIUtil::HeaderSyncEstimator estimator;
    EXPECT_EQ(estimator.remainingHeaders(1000, 60), -1);
    // A negative height or a zero time is no usable sample, so the estimator still has nothing to
    // go on.
    estimator.addSample(-1, 5);
    estimator.addSample(5, 0);
    EXPECT_EQ(estimator.remainingHeaders(1000, 60), -1);

    // Fewer than 100 heights apart: the target spacing.
    estimator.addSample(100, 1000000);
    estimator.addSample(150, 1003000);
    // The samples are 50 heights apart, so the given 60 seconds apply: (1006000 - 1003000) / 60 =
    // 50.
    EXPECT_EQ(estimator.remainingHeaders(1006000, 60), 50);
    EXPECT_EQ(estimator.remainingHeaders(1003000, 60), 0);
    // A clock behind the last sample gives 0, not a negative count.
    EXPECT_EQ(estimator.remainingHeaders(1002000, 60), 0);
    // With too few heights for an observed rate and no spacing either, there is nothing to divide
    // by.
    EXPECT_EQ(estimator.remainingHeaders(1006000, 0), -1);

    // A lower height later is ignored; the first sample stays.
    estimator.addSample(120, 1009000);
    EXPECT_EQ(estimator.m_last_height, 150);
    EXPECT_EQ(estimator.m_first_height, 100);

    // 100 heights over 6 000 seconds: 60 seconds per header observed.
    estimator.addSample(200, 1006000);
    // The observed rate replaces the spacing argument: 6000 / 60 = 100, where the 1 passed in
    // would have given 6000.
    EXPECT_EQ(estimator.remainingHeaders(1012000, 1), 100);
    // A rate below one second per header falls back to the spacing.
    GUIUtil::HeaderSyncEstimator fast;
    fast.addSample(0, 1000);
    fast.addSample(1000, 1100);
    // 1000 headers in 100 seconds is 0.1 seconds each, so the spacing is used: (1700 - 1100) / 60
    // = 10.
    EXPECT_EQ(fast.remainingHeaders(1700, 60), 10);
    EXPECT_EQ(fast.remainingHeaders(1700, 0), -1);

    // Resetting must also forget the first sample, or a later rate would be measured from the old
    // start.
    estimator.reset();
    EXPECT_EQ(estimator.m_first_height, -1);
    EXPECT_EQ(estimator.m_last_time, 0);
    EXPECT_EQ(estimator.remainingHeaders(1012000, 60), -1);
}

} // namespace
