// The supervision registry over a real coin database: blocks carrying
// supervised issuances, freezes, a pause, key rotations (the later one
// sorting first in the database) and unfreezes, all signed with real keys
// and passing the input checks, are connected and then disconnected one by
// one; at every height the live registry equals the connected state of that
// height and a rebuild from the coin database. Then the rebuild's failures
// and the registry's own bookkeeping.
#include <test/supervision/supervision_fixture.h>
#include <test/util/temp_dir.h>

#include <fs.h>
#include <primitives/block.h>
#include <clientversion.h>
#include <streams.h>
#include <txdb.h>
#include <undo.h>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace supervision_test;

namespace {

constexpr int ACTIVATION = 3;


/** The undo data as block connection reads it back from disk. */
CBlockUndo ThroughDisk(const CBlockUndo& undo)
{
    CDataStream ss(SER_STORAGE, DISK_CLIENT_VERSION);
    ss << undo;
    CBlockUndo out;
    ss >> out;
    return out;
}

class SupervisionChain : public ::testing::Test
{
protected:
    SupervisionEnv env{ACTIVATION};
    testutil::TempDir dir{"korvane_supervision"};
    CCoinsViewDB db{DBOptions{.path = dir.path() / "chainstate"}};
    CAsset pegged;
    CKey owner = KeyOf(100);
    std::vector<CBlock> blocks;
    std::vector<CBlockUndo> undos;
    /** The live registry after each connected height (index = height). */
    std::vector<SupervisionRegistry::Entries> states{{}};
    std::vector<COutPoint> fee_coins;
    size_t next_fee{0};
    const uint256 genesis = uint256(std::vector<unsigned char>(32, 0xee));

    void SetUp() override
    {
        pegged = Params().GetConsensus().pegged_asset;
        CCoinsViewCache cache(&db);
        cache.InsertCoin(SeedOutpoint(), Coin(Out(pegged, 1'000'000, WitnessKeyHash(owner)), 1, false), false);
        cache.SetBestBlock(genesis);
        ASSERT_TRUE(cache.Flush());
    }

    static COutPoint SeedOutpoint() { return COutPoint(uint256(std::vector<unsigned char>(32, 0x5e)), 0); }
    int Height() const { return int(blocks.size()); }
    COutPoint NextFee() { return fee_coins.at(next_fee++); }

    /** Connects a block of these transactions at the next height, each
     *  judged by the input checks against the coins before it. */
    void Connect(const std::vector<CMutableTransaction>& txs)
    {
        const int height = Height() + 1;
        CBlock block;
        block.hashPrevBlock = blocks.empty() ? genesis : blocks.back().GetHash();
        block.nTime = uint32_t(height);
        CBlockUndo undo;
        CCoinsViewCache cache(&db);
        for (const auto& mtx : txs) {
            const auto tx = MakeTransactionRef(mtx);
            ASSERT_EQ(InputCheck(*tx, cache, height), "") << "height " << height;
            CTxUndo& tx_undo = undo.vtxundo.emplace_back();
            for (const CTxIn& in : tx->vin) {
                Coin spent;
                ASSERT_TRUE(cache.MarkCoinSpent(in.prevout, &spent));
                tx_undo.vprevout.push_back(std::move(spent));
            }
            AddTxOutputsToCache(cache, *tx, height);
            block.vtx.push_back(tx);
        }
        cache.SetBestBlock(block.GetHash());
        ASSERT_TRUE(cache.Flush());
        SupervisionApplyBlock(block, ThroughDisk(undo), height);
        blocks.push_back(block);
        undos.push_back(undo);
        states.push_back(GetSupervisionRegistry().Snapshot());
    }

    void Disconnect()
    {
        const int height = Height();
        const CBlock block = blocks.back();
        const CBlockUndo undo = undos.back();
        CCoinsViewCache cache(&db);
        for (size_t t = block.vtx.size(); t-- > 0;) {
            const CTransaction& tx = *block.vtx[t];
            for (size_t i = 0; i < tx.vout.size(); ++i) cache.MarkCoinSpent(COutPoint(tx.GetHash(), uint32_t(i)));
            const CTxUndo& tx_undo = undo.vtxundo[t];
            for (size_t i = tx.vin.size(); i-- > 0;) cache.InsertCoin(tx.vin[i].prevout, Coin(tx_undo.vprevout[i]), true);
        }
        blocks.pop_back();
        undos.pop_back();
        states.pop_back();
        cache.SetBestBlock(blocks.empty() ? genesis : blocks.back().GetHash());
        ASSERT_TRUE(cache.Flush());
        SupervisionUndoBlock(block, ThroughDisk(undo), height);
    }

    /** The live registry is the state connected at this height and what a
     *  rebuild from the coin database gives. */
    void ExpectConsistent()
    {
        const auto live = GetSupervisionRegistry().Snapshot();
        EXPECT_EQ(live, states.at(size_t(Height()))) << "height " << Height();
        SupervisionRegistry rebuilt;
        ASSERT_TRUE(rebuilt.Rebuild(db, ACTIVATION)) << "height " << Height();
        EXPECT_EQ(rebuilt.Snapshot(), live) << "height " << Height();
    }

    CMutableTransaction RecordTx(const std::vector<std::pair<SupervisionRecord, const CKey*>>& unsigned_records)
    {
        const COutPoint funding = NextFee();
        std::vector<SupervisionRecord> records;
        for (const auto& [r, key] : unsigned_records) {
            records.push_back(SignedRecord(r.kind, r.asset, r.target, r.replaced_key, *key, funding));
        }
        return MakeRecordTx(funding, 1000, pegged, records, WitnessKeyHash(owner));
    }
    static SupervisionRecord Rec(uint8_t kind, const CAsset& asset, const uint256& target, const uint256& replaced = uint256())
    {
        SupervisionRecord r;
        r.kind = kind;
        r.asset = asset;
        r.target = target;
        r.replaced_key = replaced;
        r.signature.assign(64, 0x01); // replaced where the record is signed
        return r;
    }
    CMutableTransaction Unfreeze(const CTransaction& record_tx, uint32_t n, const CKey& operational)
    {
        const COutPoint at(record_tx.GetHash(), n);
        const auto record = ParseSupervisionRecordScript(record_tx.vout[n].scriptPubKey);
        CMutableTransaction mtx;
        mtx.vin.emplace_back(at);
        mtx.vin[0].scriptSig = UnfreezeScriptSig(operational, at, *record);
        mtx.vin.emplace_back(NextFee());
        mtx.vout.push_back(Out(pegged, 999, WitnessKeyHash(owner)));
        mtx.vout.push_back(Out(pegged, 1, CScript()));
        return mtx;
    }
};

TEST_F(SupervisionChain, RegistryFollowsConnectsAndDisconnectsAndEqualsRebuild)
{
    auto& registry = GetSupervisionRegistry();
    const Supervisor sup_a{KeyOf(1), KeyOf(2), SUPERVISION_FEATURE_PAUSE};
    const Supervisor sup_b{KeyOf(3), KeyOf(4), 0};
    const CKey op2 = KeyOf(11), op3 = KeyOf(12), rec2 = KeyOf(13), b_op2 = KeyOf(14);
    const uint256 frozen_x = FreezeTargetHash(WitnessKeyHash(KeyOf(50)));
    const uint256 frozen_y = FreezeTargetHash(WitnessKeyHash(KeyOf(51)));
    const uint256 frozen_z = FreezeTargetHash(WitnessKeyHash(KeyOf(52)));

    // Height 1, below activation: funding coins, and scripts that would be a
    // declaration and a freeze once supervision is active.
    CMutableTransaction funding;
    funding.vin.emplace_back(SeedOutpoint());
    for (int i = 0; i < 30; ++i) funding.vout.push_back(Out(pegged, 1000, WitnessKeyHash(owner)));
    const CAsset early(uint256(std::vector<unsigned char>(32, 0xea)));
    funding.vout.push_back(Out(pegged, 1, MakeSupervisionPolicyScript(early, sup_a.Policy())));
    funding.vout.push_back(Out(pegged, 1, MakeSupervisionRecordScript(Rec(SUPERVISION_FREEZE, early, frozen_x))));
    funding.vout.push_back(Out(pegged, 1'000'000 - 30 * 1000 - 2 - 1, WitnessKeyHash(owner)));
    funding.vout.push_back(Out(pegged, 1, CScript()));
    Connect({funding});
    for (uint32_t i = 0; i < 30; ++i) fee_coins.emplace_back(blocks.back().vtx[0]->GetHash(), i);
    ExpectConsistent();
    // Height 2: empty. Height 3: two supervised issuances.
    Connect({});
    const Issuance issue_a = MakeIssuance(NextFee(), 1000, pegged, sup_a.Policy(), WitnessKeyHash(owner));
    const Issuance issue_b = MakeIssuance(NextFee(), 1000, pegged, sup_b.Policy(), WitnessKeyHash(owner));
    const CAsset a = issue_a.asset, b = issue_b.asset;
    Connect({issue_a.mtx, issue_b.mtx});
    EXPECT_EQ(registry.SnapshotPolicies(), (std::map<CAsset, SupervisionPolicy>{{a, sup_a.Policy()}, {b, sup_b.Policy()}}));
    EXPECT_FALSE(registry.IsSupervised(early));
    EXPECT_TRUE(Logged("Supervision: asset " + a.GetHex() + " is supervised"));
    ExpectConsistent();

    // Height 4: script X frozen twice, Y once.
    const CMutableTransaction freeze_x1 = RecordTx({{Rec(SUPERVISION_FREEZE, a, frozen_x), &sup_a.operational}});
    const CMutableTransaction freeze_x2 = RecordTx({{Rec(SUPERVISION_FREEZE, a, frozen_x), &sup_a.operational}});
    Connect({freeze_x1, freeze_x2, RecordTx({{Rec(SUPERVISION_FREEZE, b, frozen_y), &sup_b.operational}})});
    EXPECT_EQ(registry.GetFrozen(a), (std::map<uint256, uint32_t>{{frozen_x, 2}}));
    EXPECT_TRUE(Logged("Supervision: " + b.GetHex() + " freezes script " + frozen_y.GetHex()));
    ExpectConsistent();

    // Height 5: a pause of A and its first operational rotation.
    const CMutableTransaction pause = RecordTx({{Rec(SUPERVISION_FREEZE, a, uint256()), &sup_a.operational}});
    const CMutableTransaction rotate_1 =
        RecordTx({{Rec(SUPERVISION_ROTATE_OPERATIONAL, a, Bytes32(XOnly(op2)), Bytes32(XOnly(sup_a.operational))), &sup_a.recovery}});
    Connect({pause, rotate_1});
    EXPECT_TRUE(registry.IsPaused(a));
    EXPECT_EQ(registry.GetCurrentKeys(a)->first, XOnly(op2));
    EXPECT_TRUE(Logged("Supervision: " + a.GetHex() + " rotates a key"));
    ExpectConsistent();

    // Height 6: the second operational rotation, made to sort before the
    // first in the coin database, and a recovery rotation.
    CMutableTransaction rotate_2 =
        RecordTx({{Rec(SUPERVISION_ROTATE_OPERATIONAL, a, Bytes32(XOnly(op3)), Bytes32(XOnly(op2))), &sup_a.recovery}});
    while (!(CTransaction(rotate_2).GetHash() < CTransaction(rotate_1).GetHash())) ++rotate_2.nLockTime;
    Connect({rotate_2, RecordTx({{Rec(SUPERVISION_ROTATE_RECOVERY, a, Bytes32(XOnly(rec2)), Bytes32(XOnly(sup_a.recovery))), &sup_a.recovery}})});
    EXPECT_EQ(*registry.GetCurrentKeys(a), std::make_pair(XOnly(op3), XOnly(rec2)));
    ExpectConsistent();

    // Height 7: one of X's freezes lifted by the key now in force; a freeze
    // of Z made and lifted within the block.
    const CMutableTransaction freeze_z = RecordTx({{Rec(SUPERVISION_FREEZE, b, frozen_z), &sup_b.operational}});
    Connect({Unfreeze(CTransaction(freeze_x1), 0, op3), freeze_z, Unfreeze(CTransaction(freeze_z), 0, sup_b.operational)});
    EXPECT_EQ(registry.GetFrozen(a), (std::map<uint256, uint32_t>{{uint256(), 1}, {frozen_x, 1}}));
    EXPECT_EQ(registry.GetFrozen(b), (std::map<uint256, uint32_t>{{frozen_y, 1}}));
    EXPECT_TRUE(Logged("Supervision: " + b.GetHex() + " unfreezes script " + frozen_z.GetHex()));
    ExpectConsistent();

    // Height 8: the pause lifted, and B's operational key rotated.
    Connect({Unfreeze(CTransaction(pause), 0, op3),
             RecordTx({{Rec(SUPERVISION_ROTATE_OPERATIONAL, b, Bytes32(XOnly(b_op2)), Bytes32(XOnly(sup_b.operational))), &sup_b.recovery}})});
    EXPECT_FALSE(registry.IsPaused(a));
    ExpectConsistent();

    while (Height() > 0) {
        Disconnect();
        ExpectConsistent();
    }
    EXPECT_TRUE(registry.IsEmpty());
}

TEST_F(SupervisionChain, RebuildFailsOnRotationsThatDoNotChain)
{
    const Supervisor sup{KeyOf(1), KeyOf(2), SUPERVISION_FEATURE_PAUSE};
    const CAsset asset(uint256(std::vector<unsigned char>(32, 0xa1)));
    CCoinsViewCache cache(&db);
    const auto put = [&](uint8_t tag, const CScript& script, int height) {
        cache.InsertCoin(COutPoint(uint256(std::vector<unsigned char>(32, tag)), 0), Coin(Out(asset, 0, script), height, false), false);
    };
    put(1, MakeSupervisionPolicyScript(asset, sup.Policy()), ACTIVATION);
    put(2, MakeSupervisionRecordScript(Rec(SUPERVISION_FREEZE, asset, uint256::ONE)), ACTIVATION + 1);
    // Below activation: ignored, or its rotation could never chain.
    put(3, MakeSupervisionRecordScript(Rec(SUPERVISION_ROTATE_RECOVERY, asset, Bytes32(XOnly(KeyOf(8))), uint256::ONE)), ACTIVATION - 1);
    cache.SetBestBlock(uint256::ONE);
    ASSERT_TRUE(cache.Flush());

    GetSupervisionRegistry().AddSupervisedAsset({CAsset(uint256::ONE), sup.Policy()});
    ASSERT_TRUE(RebuildSupervisionRegistry(db));
    EXPECT_EQ(GetSupervisionRegistry().GetFrozen(asset), (std::map<uint256, uint32_t>{{uint256::ONE, 1}}));
    EXPECT_FALSE(GetSupervisionRegistry().IsSupervised(CAsset(uint256::ONE))) << "the rebuild starts from nothing";

    // A rotation whose replaced key never comes into force.
    CCoinsViewCache more(&db);
    more.InsertCoin(COutPoint(uint256(std::vector<unsigned char>(32, 4)), 0),
                    Coin(Out(asset, 0, MakeSupervisionRecordScript(Rec(SUPERVISION_ROTATE_OPERATIONAL, asset, Bytes32(XOnly(KeyOf(9))), uint256::ONE))),
                         ACTIVATION, false),
                    false);
    more.SetBestBlock(uint256::ONE);
    ASSERT_TRUE(more.Flush());
    EXPECT_FALSE(RebuildSupervisionRegistry(db));
    EXPECT_TRUE(Logged("Supervision: 1 rotation records do not chain; registry cannot be rebuilt"));
    EXPECT_TRUE(GetSupervisionRegistry().IsEmpty());

    // A view without a cursor cannot be rebuilt from.
    CCoinsView no_cursor;
    EXPECT_FALSE(GetSupervisionRegistry().Rebuild(no_cursor, ACTIVATION));
    // With supervision off nothing is read and the registry stays empty.
    g_supervised_assets_height = 0;
    EXPECT_TRUE(RebuildSupervisionRegistry(db));
    EXPECT_TRUE(GetSupervisionRegistry().IsEmpty());
}

TEST(SupervisionRegistryBookkeeping, CountsDeclarationsAndRotationsUndo)
{
    SupervisionEnv env{ACTIVATION};
    SupervisionRegistry registry;
    const Supervisor sup{KeyOf(1), KeyOf(2), SUPERVISION_FEATURE_PAUSE};
    const CAsset asset(uint256(std::vector<unsigned char>(32, 0xa1)));
    const uint256 x = uint256::ONE;

    registry.AddFreeze(asset, x); // unknown asset: nothing
    registry.RemoveFreeze(asset, x);
    EXPECT_TRUE(registry.IsEmpty());
    EXPECT_FALSE(registry.AnyFreeze());

    CMutableTransaction declare;
    declare.vout.push_back(Out(asset, 0, MakeSupervisionPolicyScript(asset, sup.Policy())));
    const SupervisionRecord freeze = ParseSupervisionRecordScript(MakeSupervisionRecordScript([&] {
                                         SupervisionRecord r;
                                         r.asset = asset;
                                         r.target = x;
                                         r.signature.assign(64, 1);
                                         return r;
                                     }()))
                                         .value();
    CMutableTransaction freezes;
    freezes.vout.push_back(RecordOutput(freeze));
    freezes.vout.push_back(RecordOutput(freeze));
    SupervisionRecord pause = freeze;
    pause.target.SetNull();
    freezes.vout.push_back(RecordOutput(pause));
    SupervisionRecord rotation;
    rotation.kind = SUPERVISION_ROTATE_OPERATIONAL;
    rotation.asset = asset;
    rotation.replaced_key = Bytes32(XOnly(sup.operational));
    rotation.target = Bytes32(XOnly(KeyOf(5)));
    rotation.signature.assign(64, 2);
    freezes.vout.push_back(RecordOutput(rotation));

    CBlock declaring, freezing;
    declaring.vtx.push_back(MakeTransactionRef(declare));
    freezing.vtx.push_back(MakeTransactionRef(freezes));
    registry.ApplyBlock(declaring, {});
    registry.ApplyBlock(freezing, {});
    EXPECT_EQ(registry.GetFrozen(asset), (std::map<uint256, uint32_t>{{uint256(), 1}, {x, 2}}));
    EXPECT_TRUE(registry.IsPaused(asset));
    EXPECT_TRUE(registry.AnyFreeze());
    EXPECT_EQ(registry.GetCurrentKeys(asset)->first, XOnly(KeyOf(5)));

    // One freeze of x spent: still frozen; the other: lifted.
    CBlockUndo spend_one;
    spend_one.vtxundo.emplace_back().vprevout.emplace_back(RecordOutput(freeze), ACTIVATION, false);
    registry.ApplyBlock(CBlock(), spend_one);
    EXPECT_EQ(registry.GetFrozen(asset).at(x), 1u);
    registry.ApplyBlock(CBlock(), spend_one);
    EXPECT_EQ(registry.GetFrozen(asset).count(x), 0u);
    registry.UndoBlock(CBlock(), spend_one);
    EXPECT_EQ(registry.GetFrozen(asset).at(x), 1u);

    // Undoing the freezing block restores the declared key; undoing the
    // declaring block drops the asset with what is still frozen.
    registry.UndoBlock(freezing, {});
    EXPECT_EQ(registry.GetCurrentKeys(asset)->first, XOnly(sup.operational));
    registry.AddFreeze(asset, x);
    registry.UndoBlock(declaring, {});
    EXPECT_TRUE(registry.IsEmpty());
    EXPECT_FALSE(registry.AnyFreeze());
    EXPECT_TRUE(registry.GetFrozen(asset).empty());

    // The block-connection entry points leave blocks below activation alone.
    SupervisionApplyBlock(declaring, {}, ACTIVATION - 1);
    EXPECT_TRUE(GetSupervisionRegistry().IsEmpty());
    SupervisionApplyBlock(declaring, {}, ACTIVATION);
    EXPECT_TRUE(GetSupervisionRegistry().IsSupervised(asset));
    SupervisionUndoBlock(declaring, {}, ACTIVATION - 1);
    EXPECT_TRUE(GetSupervisionRegistry().IsSupervised(asset));
    SupervisionUndoBlock(declaring, {}, ACTIVATION);
    EXPECT_FALSE(GetSupervisionRegistry().IsSupervised(asset));
}

} // namespace
