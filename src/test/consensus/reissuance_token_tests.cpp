// A reissuance creates more of an asset only for the holder of its
// reissuance token: the input that carries the reissuance must spend the
// token. With explicit amounts the balance alone cannot tell, since the
// reissued amount enters the input side by itself.
#include <confidential_validation.h>

#include <chainparams.h>
#include <issuance.h>
#include <primitives/transaction.h>
#include <test/consensus/amount_fixture.h>
#include <test/primitives/mode_guard.h>

#include <gtest/gtest.h>

#include <vector>

using namespace amount_fixture;

namespace {

class ReissuanceToken : public ::testing::Test
{
protected:
    ModeGuard guard{true};
    CAsset pegged;
    uint256 entropy;
    CAsset asset, token;

    void SetUp() override
    {
        SelectParams("regtest");
        g_con_quillonmode = true;
        pegged = Params().GetConsensus().pegged_asset;
        entropy = uint256(std::vector<unsigned char>(32, 0x5e));
        CalculateAsset(asset, entropy);
        CalculateReissuanceToken(token, entropy, /*confidential=*/false);
    }

    static CTxOut Explicit(const CAsset& a, CAmount value, const CScript& script = PayScript(1))
    {
        return CTxOut(CBlindableAsset(a), CBlindableValue(value), script);
    }

    /** Reissues 500 of the asset on an input spending one unit of `spent`,
     *  which goes back out; a second input pays the fee. */
    bool Reissue(const CAsset& spent) const
    {
        CMutableTransaction mtx;
        mtx.vin.emplace_back(COutPoint(uint256::ONE, 0));
        mtx.vin.emplace_back(COutPoint(uint256::ONE, 1));
        CAssetIssuance& issuance = mtx.vin[0].assetIssuance;
        issuance.assetBlindingNonce = uint256::ONE; // a reissuance
        issuance.assetEntropy = entropy;
        issuance.nAmount.SetToAmount(500);
        mtx.vout = {Explicit(spent, 1), Explicit(asset, 500, PayScript(2)), Explicit(pegged, 990, PayScript(3)), Explicit(pegged, 10, CScript())};
        mtx.witness.vtxinwit.resize(mtx.vin.size());
        mtx.witness.vtxoutwit.resize(mtx.vout.size());
        const std::vector<CTxOut> coins{Explicit(spent, 1, PayScript(4)), Explicit(pegged, 1000, PayScript(5))};
        return VerifyAmounts(coins, CTransaction(mtx), false, nullptr, nullptr, false);
    }
};

TEST_F(ReissuanceToken, OnlyTheTokenHolderReissues)
{
    EXPECT_TRUE(Reissue(token)) << "the token holder reissues";
    EXPECT_FALSE(Reissue(pegged)) << "an input of another asset";
    EXPECT_FALSE(Reissue(AssetOf(0x42))) << "an input of another asset";
    EXPECT_FALSE(Reissue(asset)) << "an input of the asset itself";
}

} // namespace
