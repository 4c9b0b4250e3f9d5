// A supervised asset moves only in a fully explicit transaction. On the
// in-process confidential chain, with one asset declared supervised and the
// wallet's coins of the fee asset all blinded, a build is refused with the
// wallet's "only confidential coins" message when
//  - a given input holds the supervised asset (the payment itself names
//    only the fee asset): the input alone puts the build on the explicit
//    path;
//  - the payment is of the supervised asset, whose explicit coin the wallet
//    holds, but the fee asset has no explicit coin: the refusal is decided
//    per needed asset, not only when no explicit coin at all is left.
#include <test/util/wallet/wallet_node.h>

#include <supervision.h>
#include <supervision_registry.h>
#include <wallet/coincontrol.h>
#include <wallet/spend.h>
#include <wallet/wallet.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace wallet;
using namespace wallet_test;

namespace {

const std::string ONLY_CONFIDENTIAL{"This wallet holds only confidential coins, and a supervised asset must be moved in a fully "
                                    "explicit transaction. Send some funds to an unconfidential address of this wallet first, "
                                    "then retry."};

class SupervisedSpendTest : public WalletNodeTest
{
protected:
    const CAsset m_supervised{uint256S("5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e")};

    void SetUp() override
    {
        WalletNodeTest::SetUp();
        ASSERT_GT(Params().GetConsensus().supervised_assets_height, 0);
        ASSERT_GE(m_node->Height() + 1, Params().GetConsensus().supervised_assets_height) << "supervision is active";
        GetSupervisionRegistry().Clear();
        GetSupervisionRegistry().AddSupervisedAsset({m_supervised, SupervisionPolicy{}});
        // The fee asset's only coin is blinded.
        Fund(5 * COIN, /*blinded=*/true);
    }
    void TearDown() override
    {
        GetSupervisionRegistry().Clear();
        WalletNodeTest::TearDown();
    }

    /** An explicit coin of the supervised asset, recorded as confirmed at
     *  the tip (the build is refused before anything would spend it). */
    COutPoint SupervisedCoin()
    {
        CMutableTransaction mtx;
        mtx.vin.emplace_back(COutPoint(uint256S("77"), 0));
        mtx.vout.emplace_back(CBlindableAsset(m_supervised), CBlindableValue(10 * COIN), NewScript(*m_wallet));
        const CTransaction tx(mtx);
        LoadTx(*m_wallet, tx, TxStateConfirmed(m_node->TipHash(), m_node->Height(), 1), uint32_t(GetTimeSeconds()));
        return COutPoint(tx.GetHash(), 0);
    }

    /** The build's error text, or "built" when it succeeded. */
    std::string Build(const WalletRecipient& recipient, const CCoinControl& cc)
    {
        SharedTransaction tx;
        CAmount fee{0};
        int change_position{-1};
        bilingual_str error;
        SmartFeeDetail info;
        BlindDetails plan;
        plan.ignore_blind_fail = true;
        if (!CreateTransaction(*m_wallet, {recipient}, tx, fee, change_position, error, cc, info, /*sign=*/false, &plan, nullptr)) {
            return error.untranslated;
        }
        return "built";
    }
};

TEST_F(SupervisedSpendTest, AGivenInputOfASupervisedAssetPutsTheBuildOnTheExplicitPath)
{
    CCoinControl cc;
    cc.m_allow_other_inputs = true;
    cc.SelectOutpoint(SupervisedCoin());
    // The payment is of the fee asset, to an unblinded script: only the
    // given input makes this a move of the supervised asset.
    EXPECT_EQ(Build({ForeignScript(), COIN, m_pegged, CPubKey(), false}, cc), ONLY_CONFIDENTIAL);
}

TEST_F(SupervisedSpendTest, TheOnlyConfidentialRefusalIsDecidedPerNeededAsset)
{
    SupervisedCoin();
    // An explicit coin is left (of the supervised asset), but none of the
    // fee asset.
    EXPECT_EQ(Build({ForeignScript(), COIN, m_supervised, CPubKey(), false}, CCoinControl()), ONLY_CONFIDENTIAL);
}

} // namespace
