// Peg-out authorisation at block connection: on a chain that enforces the
// peg-out keys, a block carrying dynamic-federation parameters may pay the
// pegged asset to the parent chain only with a valid proof under the active
// list. The pool refuses such a peg-out for relay; this is the rule that
// holds for a block from a producer or a peer.
#include <chainparams.h>
#include <common/args.h>
#include <dynafed.h>
#include <primitives/block.h>

#include <test/validation/genesis_child_verdict.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

class ConnectPakTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_args.ForceSetArg("-enforce_pak", "1");
        g_args.ForceSetArg("-con_blocksubsidy", "5000000000"); // the coinbase has value to pay out
        SelectParams("pakchain");
    }
    void TearDown() override
    {
        g_args.ClearArgs();
        SelectParams("regtest");
    }

    /** A peg-out of the pegged asset to the parent chain without any proof. */
    CTxOut UnprovenPegout(const uint256& parent_genesis) const
    {
        const CScript destination = CScript() << OP_TRUE;
        const CScript script = CScript() << OP_RETURN << std::vector<unsigned char>(parent_genesis.begin(), parent_genesis.end())
                                         << std::vector<unsigned char>(destination.begin(), destination.end());
        return CTxOut(CBlindableAsset(Params().GetConsensus().pegged_asset), CBlindableValue(CAmount(1000)), script);
    }

    /** The verdict of connecting (just checking) a block with
     *  dynamic-federation parameters on the genesis whose coinbase pays
     *  outs. */
    static BlockValidationState Verdict(const std::vector<CTxOut>& outs)
    {
        return GenesisChildVerdict(outs, [](CBlock& block, const CBlockIndex& genesis) {
            block.m_dynafed_params.m_current = ComputeNextBlockCurrentParameters(&genesis, Params().GetConsensus());
        });
    }
};

TEST_F(ConnectPakTest, PegoutWithoutAValidProofFailsTheBlock)
{
    ASSERT_TRUE(Params().GetEnforcePak());
    const uint256 parent = Params().ParentGenesisBlockHash();
    const CTxOut pegout = UnprovenPegout(parent);
    const CTxOut plain(CBlindableAsset(Params().GetConsensus().pegged_asset), CBlindableValue(CAmount(1000)), CScript() << OP_TRUE);
    uint256 other_parent = parent;
    other_parent.data()[0] ^= 1;
    const CTxOut elsewhere = UnprovenPegout(other_parent);

    struct Case {
        const char* name;
        std::vector<CTxOut> outs;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"an ordinary payment", {plain}, false},
        {"a peg-out without a proof", {plain, pegout}, true},
        {"a burn naming another parent chain", {elsewhere}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BlockValidationState state = Verdict(c.outs);
        if (c.refused) {
            EXPECT_TRUE(state.IsInvalid());
            EXPECT_EQ(state.GetResult(), BlockValidationResult::BLOCK_CONSENSUS);
            EXPECT_EQ(state.GetRejectReason(), "bad-pak-tx") << state.ToString();
        } else {
            EXPECT_TRUE(state.IsValid()) << state.ToString();
        }
    }
}

} // namespace
