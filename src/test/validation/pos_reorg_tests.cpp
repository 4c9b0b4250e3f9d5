// Reorganisations on a real proof-of-stake chain state: from the second
// block on, every block spends its parent's coinbase with a transaction
// that announces a payout policy of the parent's leader, with an
// activation height of its own branch, so the stake registry differs with
// the branch. Activation moves onto a longer side branch and then back
// onto the original one, grown longer again; at each end the live registry
// holds exactly the winning branch's policies and equals the registry
// rebuilt from the coin database.
#include <chainparams.h>
#include <consensus/merkle.h>
#include <pos/payout.h>
#include <pos/stake_records.h>
#include <pos/stake_registry.h>
#include <pos/upkeep/registry_rebuild.h>
#include <script/sighash.h>
#include <validation_scripts.h>

#include <test/validation/log_mark.h>
#include <test/validation/pos_chainstate_fixture.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

/** A policy a block's transaction announces: the parent's leader, at an
 *  activation height of the branch. */
struct Announced {
    CPubKey signer;
    PayoutPolicy policy;
};

class PosReorgTest : public PosChainstateFixture
{
protected:
    std::map<uint256, CBlock> m_blocks;

    // A coinbase may be spent by the next block.
    PosReorgTest() { g_args.ForceSetArg("-con_coinbase_maturity", "1"); }

    /** The spend of parent's coinbase payout announcing a policy of its
     *  leader, signed with the leader's key. */
    CMutableTransaction Announce(const CBlock& parent, int activation, Announced& announced) const
    {
        const CTxOut& payout = parent.vtx[0]->vout[0];
        size_t leader = 0;
        while (MakeP2PKHScript(m_chain->Stakers().at(leader).pubkey) != payout.scriptPubKey) ++leader;
        const PosStaker& staker = m_chain->Stakers()[leader];
        announced = {staker.pubkey, PayoutPolicy{2, activation, CScript(), 100}};

        const CAsset asset = Params().GetConsensus().pegged_asset;
        const CAmount value = payout.nValue.GetAmount();
        CMutableTransaction mtx;
        mtx.vin.emplace_back(COutPoint(parent.vtx[0]->GetHash(), 0));
        mtx.vout.emplace_back(CBlindableAsset(asset), CBlindableValue(1'000), MakePayoutScript(staker.pubkey, announced.policy));
        mtx.vout.emplace_back(CBlindableAsset(asset), CBlindableValue(value - 11'000), payout.scriptPubKey);
        mtx.vout.emplace_back(CBlindableAsset(asset), CBlindableValue(10'000), CScript());

        PrecomputedSighashData txdata;
        txdata.Init(mtx, {payout}, Params().GetConsensus().hashGenesisBlock);
        const uint256 hash =
            SignatureHash(payout.scriptPubKey, mtx, 0, SIGHASH_ALL, payout.nValue, SigVersion::BASE, STANDARD_SCRIPT_VERIFY_FLAGS, &txdata);
        std::vector<unsigned char> sig;
        EXPECT_TRUE(staker.key.Sign(hash, sig));
        sig.push_back(SIGHASH_ALL);
        mtx.vin[0].scriptSig = CScript() << sig << std::vector<unsigned char>(staker.pubkey.begin(), staker.pubkey.end());
        return mtx;
    }

    /** Builds and offers one block per tag on parent, each above the first
     *  carrying an announcement; what they announced is appended to out. */
    CBlockIndex* Grow(CBlockIndex* parent, int count, int branch, std::vector<Announced>& out)
    {
        for (int i = 0; i < count; ++i) {
            CBlock block = Build(parent);
            if (parent->nHeight >= 1) {
                Announced announced;
                block.vtx.push_back(
                    MakeTransactionRef(Announce(m_blocks.at(parent->GetBlockHash()), 100'000 + 100 * branch + parent->nHeight + 1, announced)));
                block.hashMerkleRoot = BlockMerkleRoot(block);
                m_chain->Sign(block, parent, m_chain->ElectedLeader(parent));
                out.push_back(announced);
            }
            BlockValidationState state;
            CBlockIndex* entry = nullptr;
            EXPECT_TRUE(Offer(block, state, &entry)) << state.ToString();
            if (entry == nullptr) return parent;
            m_blocks.emplace(block.GetHash(), block);
            parent = entry;
        }
        return parent;
    }

    /** Activation with no finalized point: blocks of this chain are old,
     *  so every certified tip would count as final at once, and finality
     *  is not what this test is about. */
    void ActivateUnfinalized()
    {
        ResetPosFinalityState();
        Activate();
    }

    /** The live registry against the model and against a rebuild. */
    void ExpectRegistryOf(const std::vector<Announced>& model)
    {
        StakeRegistry::PolicyMap want;
        for (const Announced& a : model) want[a.signer][a.policy.activation_height] = a.policy;
        const StakeRegistry::ChainState live = GetStakeRegistry().GetChainState();
        EXPECT_TRUE(live.payout_policies == want) << "the live registry holds other policies than the branch announced";

        m_chainstate->ForceFlushStateToDisk();
        ChainLock lock(g_chain_lock);
        ASSERT_TRUE(RebuildStakeRegistry(m_chainstate->CoinsDB(), Params().GenesisBlock(), Params().GetConsensus()));
        EXPECT_TRUE(GetStakeRegistry().GetChainState() == live) << "the registry followed the chain differently from its coins";
    }
};

TEST_F(PosReorgTest, RegistryFollowsTheWinningBranchBothWays)
{
    const LogMark mark;
    std::vector<Announced> on_a;
    CBlockIndex* a_tip = Grow(Genesis(), 3, 1, on_a);
    ActivateUnfinalized();
    ASSERT_EQ(Tip(), a_tip) << mark.Text();
    ASSERT_EQ(on_a.size(), 2u);
    ExpectRegistryOf(on_a);

    // A side branch forking above the first block, one block longer: its
    // first block spends the same coinbase as the original branch's second.
    CBlockIndex* fork = a_tip->GetAncestor(1);
    std::vector<Announced> on_b;
    CBlockIndex* b_tip = Grow(fork, 3, 2, on_b);
    ActivateUnfinalized();
    ASSERT_EQ(Tip(), b_tip) << "the longer branch wins; " << mark.Text();
    ExpectRegistryOf(on_b);

    // The original branch grows past it again.
    CBlockIndex* a_new_tip = Grow(a_tip, 2, 1, on_a);
    ActivateUnfinalized();
    ASSERT_EQ(Tip(), a_new_tip) << "back onto the original branch; " << mark.Text();
    ExpectRegistryOf(on_a);
    {
        ChainLock lock(g_chain_lock);
        EXPECT_FALSE(m_chainstate->m_chain.Contains(b_tip));
        EXPECT_FALSE(b_tip->nStatus & BLOCK_FAILED_MASK) << "a losing branch is not a failed one";
    }
}

} // namespace
