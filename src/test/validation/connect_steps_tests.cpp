// The steps of block connection after the transaction loop, and the
// loop's budget and unbonding rules, on small hand-built blocks over a real
// chain state: the connection-wide signature-operation budget (80,000 passes,
// 80,001 does not), the reward range, the unbonding rule in a block and for
// the next block, the record, supervision and pot-claim rules of a block
// (skipped with the stake-rules flag off, except supervision), and the UTXO
// recovery with its undo record (not applied when only checking).
#include <test/validation/chainstate_fixture.h>

#include <consensus/merkle.h>
#include <consensus/validation.h>
#include <crypto/sha256.h>
#include <pos/policy_asset.h>
#include <pos/stake_records.h>
#include <pos/stake_registry.h>
#include <pos/staking_script.h>
#include <pow.h>
#include <supervision.h>
#include <undo.h>
#include <validation_checks.h>
#include <validation_records.h>
#include <validation_recovery.h>

#include <test/validation/pos_settings.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

/** Merkle root and proof of work again after a change of the block. */
void Reseal(CBlock& block)
{
    block.fChecked = false;
    block.hashMerkleRoot = BlockMerkleRoot(block);
    while (!CheckProofOfWork(block.GetHash(), block.nBits, Params().GetConsensus())) ++block.nNonce;
}

CScript Checksigs(int n)
{
    CScript script;
    for (int i = 0; i < n; ++i) script << OP_CHECKSIG;
    return script;
}

class ConnectStepsTest : public ChainstateFixture
{
protected:
    Consensus::Params m_saved;
    validation_pos::PosSettingsGuard m_settings;

    void SetUp() override
    {
        ChainstateFixture::SetUp();
        m_saved = Params().GetConsensus();
        g_policy_asset = Params().GetConsensus().pegged_asset;
        g_con_pos = false;
        g_pos_hardening_height = 0;
        ConnectNext(0);
        ConnectNext(0);
    }
    void TearDown() override
    {
        Rules() = m_saved;
        ChainstateFixture::TearDown();
    }

    /** The selected chain's rules, changed by a test and restored after it
     *  (the chain object itself is not const; only its handle is). */
    static Consensus::Params& Rules() { return const_cast<Consensus::Params&>(Params().GetConsensus()); }

    COutPoint TakeSpendable()
    {
        const COutPoint outpoint = m_spendable.front();
        m_spendable.erase(m_spendable.begin());
        return outpoint;
    }

    /** A transaction spending outpoint (worth 25 coins) into outputs. */
    static CMutableTransaction Spend(const COutPoint& outpoint, std::vector<CTxOut> outputs)
    {
        CMutableTransaction tx;
        tx.vin.emplace_back(outpoint);
        tx.vout = std::move(outputs);
        return tx;
    }
    static CTxOut Out(const CScript& script, CAmount value)
    {
        return CTxOut(CBlindableAsset(Params().GetConsensus().pegged_asset), CBlindableValue(value), script);
    }

    /** Connects (without checks) a block holding tx; returns tx's outpoint n. */
    COutPoint Fund(CMutableTransaction tx, uint32_t n = 0)
    {
        const uint256 id = CTransaction(tx).GetHash();
        Connect(MakeBlock(nullptr, {}, 2, {tx}));
        m_spendable.erase(std::remove_if(m_spendable.begin(), m_spendable.end(), [&](const COutPoint& o) { return o.hash == id; }),
                          m_spendable.end());
        return COutPoint(id, n);
    }

    /** ConnectBlock on a scratch view over the coins tip. */
    /** The undo data of block over the tip's coins (its spends only). */
    CBlockUndo UndoFor(const CBlock& block)
    {
        ChainLock lock(g_chain_lock);
        CBlockUndo undo;
        for (size_t i = 1; i < block.vtx.size(); ++i) {
            undo.vtxundo.emplace_back();
            for (const CTxIn& in : block.vtx[i]->vin) undo.vtxundo.back().vprevout.push_back(m_chainstate->CoinsTip().GetCoinOrEmpty(in.prevout));
        }
        return undo;
    }

    BlockValidationState Run(const CBlock& block, bool just_check, bool pos_rules = true, bool* connected = nullptr)
    {
        CBlockIndex* pindex = Store(block);
        ChainLock lock(g_chain_lock);
        CCoinsViewCache view(&m_chainstate->CoinsTip());
        BlockValidationState state;
        const bool ok = m_chainstate->ConnectBlock(block, state, pindex, view, nullptr, just_check, pos_rules);
        EXPECT_EQ(ok, state.IsValid()) << state.ToString();
        if (connected) *connected = ok;
        return state;
    }
};

TEST_F(ConnectStepsTest, SignatureOperationBudgetCountsWitnessOperations)
{
    // Witness scripts with n signature operations they never run.
    const auto witness_script = [](int n) {
        CScript script = CScript() << OP_0 << OP_IF;
        for (int i = 0; i < n; ++i) script << OP_CHECKSIG;
        return script << OP_ENDIF << OP_1;
    };
    const auto p2wsh = [](const CScript& script) {
        uint256 program;
        CSHA256().Write(script.data(), script.size()).Finalize(program.begin());
        return CScript() << OP_0 << std::vector<unsigned char>(program.begin(), program.end());
    };
    const COutPoint funded = Fund(Spend(TakeSpendable(), {Out(p2wsh(witness_script(4)), COIN), Out(p2wsh(witness_script(1)), COIN)}));

    struct Case {
        int legacy;  // coinbase signature operations, four units each
        int witness; // one unit each
        bool pass;
    };
    for (const Case& c : {Case{19'999, 4, true}, Case{20'000, 1, false}}) {
        CMutableTransaction spend = Spend(COutPoint(funded.hash, c.witness == 4 ? 0 : 1), {Out(CScript() << OP_TRUE, COIN - 1000)});
        const CScript script = witness_script(c.witness);
        spend.witness.vtxinwit.resize(1);
        spend.witness.vtxinwit[0].scriptWitness.stack = {std::vector<unsigned char>(script.begin(), script.end())};
        CBlock block = MakeBlock(nullptr, {}, 2, {spend});
        CMutableTransaction coinbase(*block.vtx[0]);
        coinbase.vout.push_back(Out(Checksigs(c.legacy), 0));
        block.vtx[0] = MakeTransactionRef(std::move(coinbase));
        Reseal(block);
        // 4 * legacy + witness: 80,000 and 80,001.
        const BlockValidationState state = Run(block, true);
        EXPECT_EQ(state.IsValid(), c.pass) << c.legacy << " " << state.ToString();
        if (!c.pass) {
            EXPECT_EQ(state.GetRejectReason(), "bad-blk-sigops");
        }
    }
}

TEST_F(ConnectStepsTest, RewardOutsideTheMoneyRangeIsRefused)
{
    Rules().block_subsidy = MAX_MONEY + 1;
    const BlockValidationState state = Run(MakeBlock(nullptr, {}), true);
    EXPECT_EQ(state.GetRejectReason(), "bad-blockreward-outofrange");
    EXPECT_EQ(state.GetResult(), BlockValidationResult::BLOCK_CONSENSUS);
}

TEST_F(ConnectStepsTest, StakeLeavesOnlyThroughUnbonding)
{
    g_con_pos = true;
    Rules().pos_unbond_height = 1;
    const CPubKey key = validation_pos::KeyOf(61);
    const COutPoint stake = Fund(Spend(TakeSpendable(), {Out(MakeStakingScript(key, 10), 10 * COIN)}));
    const CMutableTransaction away = Spend(stake, {Out(CScript() << OP_TRUE, 10 * COIN)});

    {
        ChainLock lock(g_chain_lock);
        std::string reason;
        EXPECT_TRUE(PosUnbondingFailsNextBlock(CTransaction(away), m_chainstate->CoinsTip(), m_chainstate->m_chain.Tip(),
                                               Params().GetConsensus(), reason));
        EXPECT_EQ(reason, "bad-unbond-required");
        // The rules start above the next height: nothing fails yet.
        Rules().pos_unbond_height = m_chainstate->m_chain.Height() + 2;
        EXPECT_FALSE(PosUnbondingFailsNextBlock(CTransaction(away), m_chainstate->CoinsTip(), m_chainstate->m_chain.Tip(),
                                                Params().GetConsensus(), reason));
        EXPECT_FALSE(PosUnbondingFailsNextBlock(CTransaction(away), m_chainstate->CoinsTip(), nullptr, Params().GetConsensus(), reason));
        Rules().pos_unbond_height = 1;
    }
    // The unbonding rule holds whatever the stake-rules flag says.
    const BlockValidationState state = Run(MakeBlock(nullptr, {}, 2, {away}), true, false);
    EXPECT_EQ(state.GetRejectReason(), "bad-unbond-required");

    // Into an unbonding record of the same key it passes this rule (the
    // staking script's own lock then judges the spend).
    const CMutableTransaction unbond = Spend(stake, {Out(MakeUnbondingScript(key), 10 * COIN)});
    ChainLock lock(g_chain_lock);
    std::string reason;
    EXPECT_FALSE(PosUnbondingFailsNextBlock(CTransaction(unbond), m_chainstate->CoinsTip(), m_chainstate->m_chain.Tip(),
                                            Params().GetConsensus(), reason));
}

TEST_F(ConnectStepsTest, UnbondingRecordWaitsInParentChainHeightsOnAnchoredChains)
{
    g_con_pos = true;
    Rules().pos_unbond_height = 1;
    Rules().pos_unbond_depth = 50;
    const bool anchored = g_con_rudezu_anchor;
    const CPubKey key = validation_pos::KeyOf(66);
    const COutPoint record = Fund(Spend(TakeSpendable(), {Out(MakeUnbondingScript(key), COIN)}));
    const CTransaction spend(Spend(record, {Out(CScript() << OP_TRUE, COIN)}));
    ConnectNext(0); // the coin lies below the tip

    ChainLock lock(g_chain_lock);
    CBlockIndex* tip = m_chainstate->m_chain.Tip();
    const int created = int(m_chainstate->CoinsTip().GetCoinOrEmpty(record).nHeight);
    for (CBlockIndex* entry = tip; entry != nullptr; entry = entry->pprev) entry->m_anchor_height = uint32_t(1000 + 10 * entry->nHeight);
    const uint32_t created_point = uint32_t(1000 + 10 * created);

    struct Case {
        bool anchors;
        uint32_t tip_anchor;
        bool fails;
    };
    // Without anchors the next height is far below the coin's height + 50.
    for (const Case& c : {Case{false, created_point + 500, true}, Case{true, created_point + 49, true}, Case{true, created_point + 50, false}}) {
        g_con_rudezu_anchor = c.anchors;
        tip->m_anchor_height = c.tip_anchor;
        std::string reason;
        EXPECT_EQ(PosUnbondingFailsNextBlock(spend, m_chainstate->CoinsTip(), tip, Params().GetConsensus(), reason), c.fails)
            << c.anchors << " " << c.tip_anchor;
        EXPECT_EQ(reason, c.fails ? "bad-unbond-premature" : "");
    }
    g_con_rudezu_anchor = anchored;
}

TEST_F(ConnectStepsTest, RecordRulesOfABlock)
{
    g_con_pos = true;
    const CPubKey controller = validation_pos::KeyOf(62), signer = validation_pos::KeyOf(63);
    const CTxOut delegation = Out(MakeDelegationScript(controller, signer), 1000);
    // Each transaction alone is fine; together they give one controller two
    // delegations.
    const COutPoint funded = Fund(Spend(TakeSpendable(), {Out(CScript() << OP_TRUE, 5 * COIN), Out(CScript() << OP_TRUE, 5 * COIN)}));
    const CBlock block = MakeBlock(nullptr, {}, 2,
                                   {Spend(funded, {delegation, Out(CScript() << OP_TRUE, COIN)}),
                                    Spend(COutPoint(funded.hash, 1), {delegation, Out(CScript() << OP_TRUE, 2 * COIN)})});
    // With the stake rules on, the block's own leader would be judged first;
    // the block-wide record rule itself refuses the pair.
    BlockValidationState state;
    EXPECT_FALSE(CheckBlockRecordRules(block, UndoFor(block), m_chainstate->m_chain.Height() + 1, Params().GetConsensus(), state));
    EXPECT_EQ(state.GetRejectReason(), "bad-delegation-conflict");
    EXPECT_EQ(state.GetDebugMessage(), "two delegation records for one controller in a block");
    bool connected = false;
    Run(block, true, false, &connected);
    EXPECT_TRUE(connected);
}

TEST_F(ConnectStepsTest, SupervisionRecordInACoinbaseIsRefusedWithoutTheStakeRules)
{
    Rules().pos_hardening_height = 1;
    SupervisionRecord record;
    record.asset = CAsset(uint256S("a7"));
    record.target = uint256S("01");
    record.signature.assign(64, 0x44);
    CBlock block = MakeBlock(nullptr, {});
    CMutableTransaction coinbase(*block.vtx[0]);
    coinbase.vout.push_back(Out(MakeSupervisionRecordScript(record), 0));
    block.vtx[0] = MakeTransactionRef(std::move(coinbase));
    Reseal(block);
    EXPECT_EQ(Run(block, true, false).GetRejectReason(), "bad-cb-supervision");
    Rules().pos_hardening_height = 0;
    bool connected = false;
    Run(block, true, false, &connected);
    EXPECT_TRUE(connected);
}

TEST_F(ConnectStepsTest, PotClaimThatPaysNoDelegatorIsRefused)
{
    g_con_pos = true;
    const CPubKey pool = validation_pos::KeyOf(64), delegator = validation_pos::KeyOf(65);
    GetStakeRegistry().AddStake(delegator, 5000, {}, 1);
    GetStakeRegistry().SetDelegation(delegator, pool, 1);
    const COutPoint pot = Fund(Spend(TakeSpendable(), {Out(MakePotScript(pool), 100'000)}));
    const CBlock block = MakeBlock(nullptr, {}, 2, {Spend(pot, {Out(CScript() << OP_TRUE, 100'000)})});
    BlockValidationState state;
    EXPECT_FALSE(CheckBlockPotClaims(block, UndoFor(block), m_chainstate->m_chain.Height() + 1, Params().GetConsensus(), state));
    EXPECT_EQ(state.GetRejectReason(), "bad-pot-claim");
    EXPECT_EQ(state.GetDebugMessage(), "claim pays a delegator 0 of the 99000 it is owed");
    bool connected = false;
    Run(block, true, false, &connected);
    EXPECT_TRUE(connected);
}

TEST_F(ConnectStepsTest, RecoveryAppendsItsUndoRecordAndIsNotAppliedWhenChecking)
{
    const COutPoint first = TakeSpendable(), second = TakeSpendable();
    Consensus::UtxoRecovery& recovery = Rules().utxo_recovery;
    recovery.height = m_chainstate->m_chain.Height() + 1;
    recovery.bound_genesis = Params().GetConsensus().hashGenesisBlock;
    recovery.retire = {second, first};
    recovery.create = {{Params().GetConsensus().pegged_asset, 7 * COIN, CScript() << OP_TRUE},
                       {Params().GetConsensus().pegged_asset, 0, CScript() << OP_RETURN}};
    const uint256 recovery_id = MakeUtxoRecoveryTx(recovery)->GetHash();
    const CBlock block = MakeBlock(nullptr, {});

    {
        CBlockIndex* pindex = Store(block);
        ChainLock lock(g_chain_lock);
        CCoinsViewCache view(&m_chainstate->CoinsTip());
        BlockValidationState state;
        ASSERT_TRUE(m_chainstate->ConnectBlock(block, state, pindex, view, nullptr, true));
        EXPECT_TRUE(view.HaveCoin(first));
        EXPECT_FALSE(view.HaveCoin(COutPoint(recovery_id, 0)));
        EXPECT_FALSE(pindex->nStatus & BLOCK_HAVE_UNDO);

        CCoinsViewCache applied(&m_chainstate->CoinsTip());
        ASSERT_TRUE(m_chainstate->ConnectBlock(block, state, pindex, applied, nullptr, false)) << state.ToString();
        EXPECT_FALSE(applied.HaveCoin(first));
        EXPECT_FALSE(applied.HaveCoin(second));
        EXPECT_TRUE(applied.HaveCoin(COutPoint(recovery_id, 0)));
        EXPECT_FALSE(applied.HaveCoin(COutPoint(recovery_id, 1)));

        CBlockUndo undo;
        ASSERT_TRUE(m_chainman->m_blockman.UndoReadFromDisk(undo, *pindex));
        ASSERT_EQ(undo.vtxundo.size(), block.vtx.size());
        ASSERT_EQ(undo.vtxundo.back().vprevout.size(), 2u);
        // Retire-list order: second, then first.
        EXPECT_EQ(undo.vtxundo.back().vprevout[0], m_chainstate->CoinsTip().GetCoinOrEmpty(second));
        EXPECT_EQ(undo.vtxundo.back().vprevout[1], m_chainstate->CoinsTip().GetCoinOrEmpty(first));
    }

    // A retired coin already spent: the recovery is skipped, its record
    // stays empty, and the block still connects.
    recovery.retire = {second, COutPoint(uint256S("0bad"), 3)};
    const CBlock other = MakeBlock(nullptr, {});
    CBlockIndex* pindex = Store(other);
    ChainLock lock(g_chain_lock);
    CCoinsViewCache view(&m_chainstate->CoinsTip());
    BlockValidationState state;
    ASSERT_TRUE(m_chainstate->ConnectBlock(other, state, pindex, view, nullptr, false)) << state.ToString();
    EXPECT_TRUE(view.HaveCoin(second));
    CBlockUndo undo;
    ASSERT_TRUE(m_chainman->m_blockman.UndoReadFromDisk(undo, *pindex));
    ASSERT_EQ(undo.vtxundo.size(), other.vtx.size());
    EXPECT_TRUE(undo.vtxundo.back().vprevout.empty());
}

} // namespace
