// A parent-chain deposit is claimed once: the input checks refuse a claim
// the coins view already records, and a claim already made in the same
// call (the set block connection shares across a block's transactions).
// Either would otherwise create the claimed coins a second time.
#include <consensus/tx_inputs.h>

#include <chainparams.h>
#include <coins.h>
#include <pegin_witness.h>
#include <primitives/chainmode.h>
#include <test/keys/ecc_env.h>
#include <test/pegs/peg_fixture.h>
#include <test/primitives/mode_guard.h>

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace pegtest;

namespace {

// The federation and claim keys of the deposits are made with the curve contexts.
const ::testing::Environment* const g_ecc_env = ::testing::AddGlobalTestEnvironment(new EccEnvironment);

class PeginClaimTest : public PegChainTest
{
protected:
    // Restores the chain mode flags the chain selections below change.
    ModeGuard m_guard{true};
    CCoinsView m_base;
    CCoinsViewCache m_view{&m_base};
    ParentDeposit m_deposit;

    void SetUp() override
    {
        PegChainTest::SetUp();
        g_con_quillonmode = true;
        // The parent daemon confirms every deposit deep enough.
        SetParentBlockConfirmation([](const uint256&, int, uint32_t) { return true; });
        m_deposit = MakeParentDeposit(1, false);
    }

    /** A transaction claiming the deposit through `claims` inputs, paying
     *  out all but a fee of 1000 per claim. */
    CTransaction Claim(size_t claims, unsigned char tag = 1) const
    {
        const CAsset pegged = Params().GetConsensus().pegged_asset;
        CMutableTransaction mtx;
        mtx.witness.vtxinwit.resize(claims);
        for (size_t i = 0; i < claims; ++i) {
            CTxIn in(PrevoutFor(m_deposit));
            in.m_is_pegin = true;
            mtx.vin.push_back(in);
            mtx.witness.vtxinwit[i].m_pegin_witness = WitnessFor(m_deposit);
        }
        const CAmount fees = 1000 * CAmount(claims);
        mtx.vout.emplace_back(CBlindableAsset(pegged), CBlindableValue(m_deposit.value * CAmount(claims) - fees),
                              CScript() << OP_0 << std::vector<unsigned char>(20, tag));
        mtx.vout.emplace_back(CBlindableAsset(pegged), CBlindableValue(fees), CScript());
        return CTransaction(mtx);
    }

    bool Check(const CTransaction& tx, TxValidationState& state, std::set<PeginKey>& claimed) const
    {
        AssetAmountMap fees;
        return Consensus::CheckTxInputs(tx, state, m_view, 200, fees, claimed, nullptr, false, true, GenesisPairs(false));
    }
};

TEST_F(PeginClaimTest, AClaimTheCoinsViewRecordsIsRefused)
{
    const CTransaction tx = Claim(1);
    std::set<PeginKey> claimed;
    TxValidationState state;
    ASSERT_TRUE(Check(tx, state, claimed)) << state.ToString();
    EXPECT_EQ(claimed, (std::set<PeginKey>{{Params().ParentGenesisBlockHash(), PrevoutFor(m_deposit)}}));

    // Once the claim is on chain, a later claim of the deposit is refused.
    m_view.SetPeginSpent(CoinsCacheKey(Params().ParentGenesisBlockHash(), PrevoutFor(m_deposit)), true);
    claimed.clear();
    state = {};
    EXPECT_FALSE(Check(tx, state, claimed));
    EXPECT_EQ(state.GetResult(), TxValidationResult::TX_CONSENSUS);
    EXPECT_EQ(state.GetRejectReason(), "bad-txns-double-pegin");
}

TEST_F(PeginClaimTest, AClaimMadeEarlierInTheSameCallIsRefused)
{
    struct Case {
        const char* name;
        std::vector<CTransaction> txs; //!< checked in order with one shared set
    };
    const std::vector<Case> cases = {
        {"two inputs of one transaction", {Claim(2)}},
        {"two transactions of one block", {Claim(1, 1), Claim(1, 2)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::set<PeginKey> claimed;
        TxValidationState state;
        for (size_t i = 0; i + 1 < c.txs.size(); ++i) ASSERT_TRUE(Check(c.txs[i], state, claimed)) << state.ToString();
        EXPECT_FALSE(Check(c.txs.back(), state, claimed));
        EXPECT_EQ(state.GetResult(), TxValidationResult::TX_CONSENSUS);
        EXPECT_EQ(state.GetRejectReason(), "bad-txns-double-pegin-in-obj");
    }
}

} // namespace
