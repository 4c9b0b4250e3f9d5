// submitsupervisionrecord on a real stake chain: a freeze record signed with
// the asset's real operational key over a real coin is checked against the
// chain tip with the supervision rules and queued, never pooled; refusals
// leave the queue as it was; unmined entries expire as blocks connect.
#include <test/rpc/pos_rpc_fixture.h>

#include <chainparams_globals.h>
#include <core_io.h>
#include <rpc/supervision.h>
#include <supervision.h>
#include <supervision_registry.h>
#include <supervision_rules.h>
#include <supervision_submit.h>
#include <test/rpc/xonly_keys.h>

namespace {

using rpc_test::XOnly;
// Sends signed supervision transactions through the submit command against a running test node and
// then looks at the private queue and the pool. The fixture starts the node, opens the gate and
// declares one asset directly in the registry, so its keys are known without an issuance on the
// chain. FreezeSpend turns a funded coin into a signed freeze, and the tests submit it as it is or
// damaged. Registry, queue and gate height are globals, cleared or restored around each test, and
// the expiry test itself passes each new block to the queue.
CKey FixedKey(uint8_t seed) { return rpc_test::FixedKey(0x44, seed); }

class SubmitRpcTest : public PosRpcNodeTest
{
protected:
    const CKey m_operational = FixedKey(1), m_recovery = FixedKey(2);
    CAsset m_asset;
    // Read when the fixture is constructed, before SetUp changes the height, so TearDown can put
    // the old value back.
    int m_height_before = g_supervised_assets_height;

    PosNodeOptions NodeOptions() const override
    {
        PosNodeOptions options = PosRpcNodeTest::NodeOptions();
        options.coins = 8;
        return options;
    }
    // The base runs first so that the node exists. The registry is cleared before the declaration
    // is added, leaving exactly one supervised asset.
    void SetUp() override
    {
        PosRpcNodeTest::SetUp();
        InstallSupervisionRules();
        g_supervised_assets_height = 1;
        GetSupervisionRegistry().Clear();
        GetPrivateSubmissionQueue().Clear();
        uint256 id;
        id.begin()[0] = 0x5a;
        m_asset = CAsset(id);
        SupervisionDeclaration declaration{m_asset, {}};
        declaration.policy.operational_key = XOnly(m_operational);
        declaration.policy.recovery_key = XOnly(m_recovery);
        GetSupervisionRegistry().AddSupervisedAsset(declaration);
    }
    // Undoes the globals while the node is still up and lets the base finish last, the reverse of
    // SetUp.
    void TearDown() override
    {
        GetSupervisionRegistry().Clear();
        GetPrivateSubmissionQueue().Clear();
        g_supervised_assets_height = m_height_before;
        PosRpcNodeTest::TearDown();
    }

    /** A spend of coin whose first output is a freeze record of target,
     *  signed over the spend's first input with the operational key. */
    CMutableTransaction FreezeSpend(const p2wpkh_spends::Funded& coin, const CScript& target, bool duplicate_input = false)
    {
        SupervisionRecord record;
        record.kind = SUPERVISION_FREEZE;
        record.asset = m_asset;
        record.target = FreezeTargetHash(target);
        // SignSchnorr writes into a buffer of exactly 64 bytes and does not grow it, so the space
        // has to exist before the call.
        record.signature.resize(64);
        // The signed message includes the coin's outpoint, which ties the record to this one
        // spend. The null pointer means the key is used without a taproot tweak, and the constant
        // last argument keeps the signature repeatable.
        EXPECT_TRUE(m_operational.SignSchnorr(SupervisionRecordHash(record, coin.outpoint), record.signature, nullptr, uint256::ONE));
        CTxOut out;
        out.nAsset.SetToAsset(m_asset);
        out.nValue.SetToAmount(0);
        out.scriptPubKey = MakeSupervisionRecordScript(record);
        const CAmount fee = 5000;
        std::vector<p2wpkh_spends::Funded> inputs{coin};
        // The record output carries 0, so the coin's value less the fee goes to the second output.
        // A coin of 100000 would pay 95000 and leave 5000 as the fee.
        std::vector<CTxOut> outputs{out, m_node->Pay(coin.out.nValue.GetAmount() - fee)};
        CMutableTransaction mtx = m_node->Spend(inputs, outputs, fee);
        if (duplicate_input) {
            // The copy is added after the spend is built and signed, so the transaction is
            // ordinary except for listing one outpoint twice.
            mtx.vin.push_back(mtx.vin[0]);
        }
        return mtx;
    }
    static std::string HexOf(const CMutableTransaction& mtx) { return TransactionToHex(CTransaction(mtx), 0); }
};

TEST_F(SubmitRpcTest, AValidRecordIsQueuedNotPooledAndExpiresUnmined)
{
    const auto coins = m_node->TakeCoins(1);
    const CMutableTransaction freeze = FreezeSpend(coins[0], CScript() << OP_0 << std::vector<unsigned char>(20, 0x31));
    // Taken before submission, because the queue lists this height with the entry and expiry is
    // counted from it.
    const int height = m_node->Height();
    const UniValue r = CallOk("submitsupervisionrecord", Params(HexOf(freeze)));
    EXPECT_EQ(r.write(), "{\"txid\":\"" + CTransaction(freeze).GetHash().GetHex() + "\",\"queued\":1}");
    EXPECT_FALSE(m_node->InPool(freeze));
    EXPECT_EQ(CallOk("getsupervisionsubmissions").write(),
              "[{\"txid\":\"" + CTransaction(freeze).GetHash().GetHex() + "\",\"height\":" + std::to_string(height) + "}]");

    // The same transaction again is refused as a duplicate with -26, the verification rejection
    // code, and the queue still holds one entry.
    const RpcOutcome again = Call("submitsupervisionrecord", Params(HexOf(freeze)));
    EXPECT_EQ(again.code(), -26);
    EXPECT_EQ(again.message(), "already submitted");
    EXPECT_EQ(GetPrivateSubmissionQueue().Size(), 1u);

    // Blocks that leave it out: twenty above its height drop it.
    for (int h = height + 1; h < height + 20; ++h) {
        const CBlock block = m_node->BuildBlockWith({});
        ASSERT_TRUE(m_node->ProcessBlock(block)) << m_node->LastRefusal();
        // The queue is told of the block by hand, after the block has connected, so that Height
        // already gives the new tip.
        GetPrivateSubmissionQueue().Update(block, m_node->Height());
    }
    EXPECT_EQ(GetPrivateSubmissionQueue().Size(), 1u);
    const CBlock last = m_node->BuildBlockWith({});
    ASSERT_TRUE(m_node->ProcessBlock(last));
    GetPrivateSubmissionQueue().Update(last, m_node->Height());
    EXPECT_TRUE(CallOk("getsupervisionsubmissions").empty());
}

TEST_F(SubmitRpcTest, RefusalsLeaveTheQueueAsItWas)
{
    const auto coins = m_node->TakeCoins(2);
    const CScript target = CScript() << OP_0 << std::vector<unsigned char>(20, 0x32);

    // No record output.
    const CMutableTransaction plain = m_node->Step(coins[0], 1000).first;
    EXPECT_EQ(Call("submitsupervisionrecord", Params(HexOf(plain))).message(), "this channel carries supervision records only");
    // Not a transaction.
    EXPECT_EQ(Call("submitsupervisionrecord", Params("00")).message(), "TX decode failed");
    // Forty digits are the first twenty bytes, so decoding runs out of data partway through.
    EXPECT_EQ(Call("submitsupervisionrecord", Params(HexOf(plain).substr(0, 40))).code(), -22);
    // A duplicated input fails the context-free checks.
    const RpcOutcome dup = Call("submitsupervisionrecord", Params(HexOf(FreezeSpend(coins[1], target, true))));
    EXPECT_EQ(dup.code(), -26);
    // rfind with position 0 tests for a prefix, since the message may carry more detail after the
    // reason.
    EXPECT_EQ(dup.message().rfind("bad-txns-inputs-duplicate", 0), 0u) << dup.message();
    // A coin only the pool has.
    ASSERT_EQ(m_node->Submit(plain).m_result_type, MempoolAcceptResult::ResultType::ACCEPTED);
    const p2wpkh_spends::Funded pooled = PosNode::OutputOf(plain, 0, m_node->LastKey());
    // The record is signed with the right key, but its coin comes from an unconfirmed transaction.
    // Inputs are looked up on the chain and not in the pool, so the coin counts as missing.
    const RpcOutcome missing = Call("submitsupervisionrecord", Params(HexOf(FreezeSpend(pooled, target))));
    EXPECT_EQ(missing.code(), -26);
    EXPECT_EQ(missing.message(), "inputs are missing or already spent; the transaction cannot be mined");
    // Signed with the wrong key: the supervision rules refuse it.
    SupervisionRecord record;
    record.kind = SUPERVISION_FREEZE;
    record.asset = m_asset;
    record.target = FreezeTargetHash(target);
    record.signature.resize(64);
    // Built by hand because FreezeSpend signs with the operational key. The recovery key belongs
    // to this asset too, but a freeze is not its to sign. coins[1] is still unspent, as the
    // earlier attempt with it was refused.
    ASSERT_TRUE(m_recovery.SignSchnorr(SupervisionRecordHash(record, coins[1].outpoint), record.signature, nullptr, uint256::ONE));
    CTxOut out;
    out.nAsset.SetToAsset(m_asset);
    out.nValue.SetToAmount(0);
    out.scriptPubKey = MakeSupervisionRecordScript(record);
    const CMutableTransaction wrong = m_node->Spend({coins[1]}, {out, m_node->Pay(coins[1].out.nValue.GetAmount() - 5000)}, 5000);
    const RpcOutcome refused = Call("submitsupervisionrecord", Params(HexOf(wrong)));
    EXPECT_EQ(refused.code(), -26);
    EXPECT_FALSE(refused.message().empty());
    // One check after all the refusals: none of them left an entry behind.
    EXPECT_EQ(GetPrivateSubmissionQueue().Size(), 0u);
}

TEST_F(SubmitRpcTest, TheSixtyFifthSubmissionFindsTheQueueFull)
{
    // 64 entries already queued (their checks passed elsewhere).
    for (uint32_t i = 0; i < kMaxPrivateSubmissions; ++i) {
        CMutableTransaction filler;
        // The index i makes each filler's txid different, which the queue needs because it refuses
        // a transaction it already holds. These inputs do not exist on the chain, so the fillers
        // go in through Add and not through the command.
        filler.vin.emplace_back(COutPoint(uint256::ONE, i), CScript(), 0);
        std::string error;
        ASSERT_TRUE(GetPrivateSubmissionQueue().Add(MakeTransactionRef(CTransaction(filler)), 1, error)) << error;
    }
    const auto coins = m_node->TakeCoins(1);
    const RpcOutcome full = Call("submitsupervisionrecord", Params(HexOf(FreezeSpend(coins[0], CScript() << OP_TRUE))));
    EXPECT_EQ(full.code(), -26);
    EXPECT_EQ(full.message(), "submission queue is full (64 entries)");
    // The refused record pushed out no earlier entry: the list still has 64.
    EXPECT_EQ(CallOk("getsupervisionsubmissions").size(), 64u);
}

} // namespace
