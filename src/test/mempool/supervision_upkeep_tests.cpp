// The pool after supervision records are mined: a supervised asset is
// issued in a real block, holders' spends of it (and a child of one) and
// unrelated spends wait in the pool, then a block carrying a freeze, a
// pause or a key rotation connects through the chain state's activation.
// Exactly the spends the new state invalidates leave, with their
// descendants, and the pool's consistency check passes after every step.
#include <test/mempool/accept_fixture.h>
#include <test/supervision/supervision_fixture.h>
#include <test/validation/log_mark.h>

#include <supervision_registry.h>
#include <supervision_rules.h>
#include <validation_supervision_pool.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using p2wpkh_spends::Funded;

class SupervisionUpkeepTest : public AcceptFixture
{
public:
    supervision_test::Supervisor m_supervisor{supervision_test::KeyOf(1), supervision_test::KeyOf(2)};
    CAsset m_asset;
    /** Coins of the supervised asset: two held by holder A, one by B. */
    Funded m_a1, m_a2, m_b;

    SupervisionUpkeepTest() { m_confidential = true; }

    void SetUp() override
    {
        AcceptFixture::SetUp();
        // Selecting the chain set the activation height from its
        // parameters: supervision is in force from the next block on.
        g_supervised_assets_height = 1;
        InstallSupervisionRules();
        GetSupervisionRegistry().Clear();
        IssueAsset();
    }

    void TearDown() override
    {
        GetSupervisionRegistry().Clear();
        AcceptFixture::TearDown();
    }

    /** Stores a block carrying txs on the tip and activates it. */
    CBlockIndex* Mine(std::vector<CMutableTransaction> txs)
    {
        const CBlock block = MakeBlock(nullptr, {}, 2, std::move(txs));
        CBlockIndex* pindex = Store(block);
        BlockValidationState state;
        EXPECT_TRUE(m_chainstate->ActivateBestChain(state)) << state.ToString();
        Check();
        ChainLock lock(g_chain_lock);
        EXPECT_EQ(m_chainstate->m_chain.Tip(), pindex) << "the block did not connect";
        return pindex;
    }

    Funded NewHolderCoin(const CMutableTransaction& mtx, uint32_t n, const CKey& key) const
    {
        return Funded{COutPoint(CTransaction(mtx).GetHash(), n), mtx.vout[n], key};
    }

    /** A supervised issuance of 1000 units (600 + 300 to holder A, 100 to
     *  holder B), mined; the declaration registers the asset. */
    void IssueAsset()
    {
        const Funded funding = Fund(1, 100'000)[0];
        const CKey a = p2wpkh_spends::KeyOf(m_next_key++);
        const CKey b = p2wpkh_spends::KeyOf(m_next_key++);
        const CScript to_a = p2wpkh_spends::P2WPKH(a.GetPubKey());
        const CScript to_b = p2wpkh_spends::P2WPKH(b.GetPubKey());
        supervision_test::Issuance is = supervision_test::MakeIssuance(funding.outpoint, 100'000, Pegged(), m_supervisor.Policy(), to_a);
        m_asset = is.asset;
        CMutableTransaction& mtx = is.mtx;
        mtx.vout[0].nValue.SetToAmount(600);
        mtx.vout.push_back(supervision_test::Out(m_asset, 300, to_a));
        mtx.vout.push_back(supervision_test::Out(m_asset, 100, to_b));
        p2wpkh_spends::SignInput(mtx, 0, {funding}, Genesis(), STANDARD_SCRIPT_VERIFY_FLAGS);
        Mine({mtx});
        ASSERT_TRUE(GetSupervisionRegistry().IsSupervised(m_asset));
        m_a1 = NewHolderCoin(mtx, 0, a);
        m_a2 = NewHolderCoin(mtx, 5, a);
        m_b = NewHolderCoin(mtx, 6, b);
    }

    /** Moves a coin of the supervised asset to a new key, the fee paid from
     *  a fresh coin of the policy asset; output 1 is that coin's change. */
    CMutableTransaction MoveAsset(const Funded& coin)
    {
        const Funded fee = Fund(1, 100'000)[0];
        CMutableTransaction mtx =
            Spend({coin, fee}, {Pay(coin.out.nValue.GetAmount(), m_asset), Pay(100'000 - 5'000), Raw(5'000, CScript(), Pegged())});
        return mtx;
    }

    /** A plain spend of output n of parent (paid to the key m_last_key
     *  held when parent was made). */
    CMutableTransaction SpendOutput(const CMutableTransaction& parent, uint32_t n, uint32_t key)
    {
        const Funded in = OutputOf(parent, n, key);
        return Spend({in}, {Pay(in.out.nValue.GetAmount() - 5'000), Raw(5'000, CScript(), Pegged())});
    }

    /** A block transaction carrying one record signed by key over its
     *  funding coin. */
    CMutableTransaction RecordTx(uint8_t kind, const uint256& target, const uint256& replaced, const CKey& key)
    {
        const Funded funding = Fund(1, 100'000)[0];
        const SupervisionRecord record = supervision_test::SignedRecord(kind, m_asset, target, replaced, key, funding.outpoint);
        CMutableTransaction mtx = supervision_test::MakeRecordTx(funding.outpoint, 100'000, Pegged(), {record}, funding.out.scriptPubKey);
        // A fee the pool relays; the record signs the funding coin only.
        mtx.vout[1].nValue.SetToAmount(95'000);
        mtx.vout[2].nValue.SetToAmount(5'000);
        p2wpkh_spends::SignInput(mtx, 0, {funding}, Genesis(), STANDARD_SCRIPT_VERIFY_FLAGS);
        return mtx;
    }
};

/** A record block and which spends it takes out of the pool. */
struct RecordRow {
    const char* name;
    /** The record block's transaction. */
    CMutableTransaction (*record)(SupervisionUpkeepTest&);
    /** Whether holder A's move (with its child) and holder B's move leave. */
    bool a_leaves, b_leaves;
};

class RecordBlockTest : public SupervisionUpkeepTest, public ::testing::WithParamInterface<RecordRow>
{
};

TEST_P(RecordBlockTest, EvictsExactlyWhatTheRecordInvalidates)
{
    const RecordRow& row = GetParam();
    const CMutableTransaction move_a = MoveAsset(m_a1);
    const uint32_t change_key = m_last_key;
    const CMutableTransaction child = SpendOutput(move_a, 1, change_key);
    const CMutableTransaction move_b = MoveAsset(m_b);
    const Funded plain_coin = Fund(1, 100'000)[0];
    const CMutableTransaction plain = Spend({plain_coin}, {Pay(95'000), Raw(5'000, CScript(), Pegged())});
    for (const auto* mtx : {&move_a, &child, &move_b, &plain}) ExpectAccepted(Submit(*mtx));
    m_pool->PrioritiseTransaction(CTransaction(move_a).GetHash(), 1'000);
    Check();

    LogMark mark;
    Mine({row.record(*this)});
    EXPECT_EQ(InPool(move_a), !row.a_leaves);
    EXPECT_EQ(InPool(child), !row.a_leaves) << "a descendant leaves with its ancestor";
    EXPECT_EQ(InPool(move_b), !row.b_leaves);
    EXPECT_TRUE(InPool(plain));
    const std::string evicted = "Supervision: evicting " + CTransaction(move_a).GetHash().GetHex() + " from the mempool, a record invalidated it";
    EXPECT_EQ(mark.Text().find(evicted) != std::string::npos, row.a_leaves) << mark.Text();
    EXPECT_EQ(m_pool->GetFeeDeltas().count(CTransaction(move_a).GetHash()), row.a_leaves ? 0u : 1u)
        << "an evicted transaction's prioritisation is forgotten";
}

const RecordRow RECORD_ROWS[] = {
    {"freezeOfHolderA",
     [](SupervisionUpkeepTest& t) {
         return t.RecordTx(SUPERVISION_FREEZE, FreezeTargetHash(t.m_a1.out.scriptPubKey), uint256(), t.m_supervisor.operational);
     },
     true, false},
    {"pause", [](SupervisionUpkeepTest& t) { return t.RecordTx(SUPERVISION_FREEZE, uint256(), uint256(), t.m_supervisor.operational); },
     true, true},
    {"freezeOfAScriptNobodySpends",
     [](SupervisionUpkeepTest& t) {
         return t.RecordTx(SUPERVISION_FREEZE, FreezeTargetHash(CScript() << OP_TRUE), uint256(), t.m_supervisor.operational);
     },
     false, false},
};

INSTANTIATE_TEST_SUITE_P(Rows, RecordBlockTest, ::testing::ValuesIn(RECORD_ROWS),
                         [](const ::testing::TestParamInfo<RecordRow>& info) { return std::string(info.param.name); });

TEST_F(SupervisionUpkeepTest, ARotationEvictsRecordsSignedByTheReplacedKey)
{
    // A pause waits in the pool, signed by the operational key in force.
    const CMutableTransaction pause = RecordTx(SUPERVISION_FREEZE, uint256(), uint256(), m_supervisor.operational);
    ExpectAccepted(Submit(pause));
    const CMutableTransaction move_a = MoveAsset(m_a1);
    ExpectAccepted(Submit(move_a));

    // The recovery key rotates the operational key: the pooled record is
    // now signed by a key no longer in force.
    const CKey next = supervision_test::KeyOf(3);
    Mine({RecordTx(SUPERVISION_ROTATE_OPERATIONAL, supervision_test::Bytes32(supervision_test::XOnly(next)),
                   supervision_test::Bytes32(supervision_test::XOnly(m_supervisor.operational)), m_supervisor.recovery)});
    EXPECT_FALSE(InPool(pause));
    EXPECT_TRUE(InPool(move_a));
}

/** How the unfreeze block leaves the chain: a longer branch, or invalidation. */
class UndoneUnfreezeTest : public SupervisionUpkeepTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(UndoneUnfreezeTest, UndoingAnUnfreezeEvictsTheSpendsItAllowed)
{
    // A freeze of holder A's script, then a block lifting it again.
    const CMutableTransaction freeze =
        RecordTx(SUPERVISION_FREEZE, FreezeTargetHash(m_a1.out.scriptPubKey), uint256(), m_supervisor.operational);
    CBlockIndex* frozen_at = Mine({freeze});
    const COutPoint record_at(CTransaction(freeze).GetHash(), 0);
    const auto record = ParseSupervisionRecordScript(freeze.vout[0].scriptPubKey);
    ASSERT_TRUE(record);
    const Funded fee = Fund(1, 100'000)[0];
    CMutableTransaction unfreeze;
    unfreeze.vin.emplace_back(record_at, supervision_test::UnfreezeScriptSig(m_supervisor.operational, record_at, *record));
    unfreeze.vin.emplace_back(fee.outpoint);
    unfreeze.vout = {Pay(95'000), Raw(5'000, CScript(), Pegged())};
    const std::vector<Funded> spent = {Funded{record_at, freeze.vout[0], CKey()}, fee};
    p2wpkh_spends::SignInput(unfreeze, 1, spent, Genesis(), STANDARD_SCRIPT_VERIFY_FLAGS);
    Mine({unfreeze});
    ASSERT_TRUE(GetSupervisionRegistry().GetFrozen(m_asset).empty());

    // A's coin may move again, and the pool takes the move.
    const CMutableTransaction move_a = MoveAsset(m_a1);
    const CMutableTransaction move_b = MoveAsset(m_b);
    ExpectAccepted(Submit(move_a));
    ExpectAccepted(Submit(move_b));

    // The unfreeze block leaves the chain: the freeze is back, and the move
    // it forbids leaves the pool.
    BlockValidationState state;
    if (GetParam()) {
        ASSERT_TRUE(m_chainstate->InvalidateFromBlock(state, m_chainstate->m_chain.Tip())) << state.ToString();
        ASSERT_EQ(m_chainstate->m_chain.Tip(), frozen_at);
    } else {
        // A longer branch from the freeze block, without the unfreeze, wins.
        CBlockIndex* first = Store(MakeBlock(frozen_at, {}));
        Store(MakeBlock(first, {}));
        ASSERT_TRUE(m_chainstate->ActivateBestChain(state)) << state.ToString();
    }
    Check();
    EXPECT_EQ(GetSupervisionRegistry().GetFrozen(m_asset).size(), 1u);
    EXPECT_FALSE(InPool(move_a));
    EXPECT_TRUE(InPool(move_b));
}

INSTANTIATE_TEST_SUITE_P(ByReorgAndByInvalidation, UndoneUnfreezeTest, ::testing::Bool());

TEST_F(SupervisionUpkeepTest, TheStartUpSweepRemovesSpendsOfAStateChangedBehindThePool)
{
    const CMutableTransaction move_a = MoveAsset(m_a1);
    const CMutableTransaction move_b = MoveAsset(m_b);
    ExpectAccepted(Submit(move_a));
    ExpectAccepted(Submit(move_b));

    // Nothing changed: the sweep keeps both.
    {
        ChainLock lock(g_chain_lock);
        RemoveStaleSupervisionFromMempool(*m_chainstate);
    }
    Check();
    EXPECT_TRUE(InPool(move_a));
    EXPECT_TRUE(InPool(move_b));

    // As after a rebuild at start-up that found a freeze of B's script
    // which the loaded pool has not seen.
    GetSupervisionRegistry().AddFreeze(m_asset, FreezeTargetHash(m_b.out.scriptPubKey));
    {
        ChainLock lock(g_chain_lock);
        RemoveStaleSupervisionFromMempool(*m_chainstate);
    }
    Check();
    EXPECT_TRUE(InPool(move_a));
    EXPECT_FALSE(InPool(move_b));

    // With nothing supervised the sweep has nothing to judge.
    GetSupervisionRegistry().Clear();
    {
        ChainLock lock(g_chain_lock);
        RemoveStaleSupervisionFromMempool(*m_chainstate);
    }
    Check();
    EXPECT_TRUE(InPool(move_a));
}

} // namespace
