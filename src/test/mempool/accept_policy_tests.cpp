// Standardness: the reasons of the transaction test at their boundaries,
// dust priced in the fee output's asset through the exchange rates, the
// pool claim scripts of proof-of-stake chains, and the virtual-size
// arithmetic.
#include <assets/exchange_rates.h>
#include <chainparams.h>
#include <chainparams_globals.h>
#include <coins.h>
#include <key.h>
#include <policy/policy.h>
#include <pos/policy_asset.h>
#include <pos/stake_records.h>
#include <pos/stake_registry.h>
#include <primitives/transaction.h>
#include <script/script.h>
#include <test/primitives/mode_guard.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Standardness is judged from globals, so each test runs on regtest with two made-up assets:
// m_fee_asset, installed as the policy asset, and m_other, which is worth something only where a
// test gives it a rate. Both differ from the null asset in one byte.
class PolicyTest : public ::testing::Test
{
protected:
    ModeGuard m_guard{true};
    // Member initializers run before SetUp, so these two hold the values from before the fixture
    // overwrites the globals; reading them inside SetUp after the assignments would save the
    // test's own.
    bool m_saved_any_asset_fees{g_con_any_asset_fees};
    CAsset m_saved_policy_asset{g_policy_asset};
    CAsset m_fee_asset;
    CAsset m_other;

    void SetUp() override
    {
        SelectParams("regtest");
        g_con_quillonmode = true;
        m_fee_asset.id.data()[0] = 0x11;
        m_other.id.data()[0] = 0x22;
        g_policy_asset = m_fee_asset;
    }
    // The rate table is a process-wide singleton and outlives the test. The policy asset goes back
    // first, so that a reset based on it sees the saved asset and not the 0x11 one.
    void TearDown() override
    {
        g_con_any_asset_fees = m_saved_any_asset_fees;
        g_policy_asset = m_saved_policy_asset;
        ExchangeRateMap::GetInstance().ResetToPolicyAsset();
    }

    // Asset and value are both explicit, not blinded, so the policy code can read and price them.
    static CTxOut Out(const CAsset& asset, CAmount value, CScript script)
    {
        return CTxOut(CBlindableAsset(asset), CBlindableValue(value), std::move(script));
    }
    static CScript KeyHash() { return CScript() << OP_DUP << OP_HASH160 << std::vector<unsigned char>(20, 7) << OP_EQUALVERIFY << OP_CHECKSIG; }

    // A transaction that passes every standardness rule, so that one changed field is the only
    // possible cause of a refusal. The second output, with its empty script, is the fee output;
    // its asset decides which outputs are tested for dust.
    CMutableTransaction Base() const
    {
        CMutableTransaction mtx;
        mtx.nVersion = 2;
        mtx.vin.emplace_back(COutPoint(uint256::ONE, 0));
        mtx.vout.push_back(Out(m_fee_asset, 100'000, KeyHash()));
        mtx.vout.push_back(Out(m_fee_asset, 1'000, CScript()));
        return mtx;
    }
};

TEST_F(PolicyTest, DustIsPricedInTheOutputsAsset)
{
    g_con_any_asset_fees = true;
    // The policy asset is at par (100'000'000 is one to one) and m_other is worth three reference
    // atoms per atom.
    ExchangeRateMap::GetInstance().ReplaceAll({{m_fee_asset, 100'000'000}, {m_other, 300'000'000}});
    // 33 + 9 + 1 bytes of asset, value and nonce, 59 of script with its
    // length: with the 148 of a later spend, 250 virtual bytes.
    const CScript script = CScript() << std::vector<unsigned char>(56, 1) << OP_DROP;
    // One push opcode, 56 bytes of data and OP_DROP; the thresholds below hold only for this size.
    ASSERT_EQ(script.size(), 58u);
    const CFeeRate rate(1000);
    EXPECT_EQ(GetDustThreshold(Out(m_fee_asset, 0, script), rate), 250);
    // 250 reference atoms at three per atom are 83.3 atoms, rounded up: 84 are worth 252 and
    // suffice, 83 are worth 249 and are dust.
    EXPECT_EQ(GetDustThreshold(Out(m_other, 0, script), rate), 84);
    EXPECT_TRUE(IsDust(Out(m_other, 83, script), rate));
    EXPECT_FALSE(IsDust(Out(m_other, 84, script), rate));
    // A fee output is never dust; an unpriced asset has no threshold.
    EXPECT_FALSE(IsDust(Out(m_other, 0, CScript()), rate));
    CAsset unpriced;
    unpriced.id.data()[0] = 0x33;
    EXPECT_EQ(GetDustThreshold(Out(unpriced, 0, script), rate), 0);

    // Dust counts only in the asset the fee is paid in.
    CMutableTransaction mtx = Base();
    // The 83 atoms are in m_other while the fee is still in m_fee_asset, so they are not tested.
    // Moving the fee to m_other below, with the same output and the same rate, is what turns them
    // into dust.
    mtx.vout[0] = Out(m_other, 83, KeyHash());
    std::string reason;
    EXPECT_TRUE(IsStandardTx(CTransaction(mtx), true, CFeeRate(DUST_RELAY_TX_FEE * 1000), reason)) << reason;
    mtx.vout[1] = Out(m_other, 1'000, CScript());
    EXPECT_FALSE(IsStandardTx(CTransaction(mtx), true, CFeeRate(DUST_RELAY_TX_FEE * 1000), reason));
    EXPECT_EQ(reason, "dust");
}

TEST_F(PolicyTest, StandardTransactionReasons)
{
    struct Case {
        const char* name;
        std::function<void(CMutableTransaction&)> change;
        std::string reason; // empty: standard
    };
    const std::vector<unsigned char> key(33, 2);
    // Each change is applied to a fresh Base(). The scriptSig pair sits on the size limit: a push
    // this long carries a three-byte prefix, so 1647 bytes of data make 1650 and 1648 make 1651.
    const Case cases[] = {
        {"base", [](CMutableTransaction&) {}, ""},
        {"version0", [](CMutableTransaction& m) { m.nVersion = 0; }, "version"},
        {"version3", [](CMutableTransaction& m) { m.nVersion = 3; }, "version"},
        {"scriptSig1650", [](CMutableTransaction& m) { m.vin[0].scriptSig = CScript() << std::vector<unsigned char>(1647, 0); }, ""},
        {"scriptSig1651", [](CMutableTransaction& m) { m.vin[0].scriptSig = CScript() << std::vector<unsigned char>(1648, 0); },
         "scriptsig-size"},
        {"scriptSigNotPush", [](CMutableTransaction& m) { m.vin[0].scriptSig = CScript() << OP_DUP; }, "scriptsig-not-pushonly"},
        {"twoBareReturns", [this](CMutableTransaction& m) {
             // An OP_RETURN without data does not count as a data output, so two of them pass even
             // where only one data output is permitted.
             m.vout.push_back(Out(m_fee_asset, 0, CScript() << OP_RETURN));
             m.vout.push_back(Out(m_fee_asset, 0, CScript() << OP_RETURN));
         }, ""},
        {"twoDataOutputs", [this](CMutableTransaction& m) {
             m.vout.push_back(Out(m_fee_asset, 0, CScript() << OP_RETURN << std::vector<unsigned char>(8, 1)));
             m.vout.push_back(Out(m_fee_asset, 0, CScript() << OP_RETURN << std::vector<unsigned char>(8, 1)));
         }, Params().GetMultiDataPermitted() ? "" : "multi-op-return"},
        {"bareMultisig2of3", [this, key](CMutableTransaction& m) {
             m.vout.push_back(Out(m_fee_asset, 100'000, CScript() << OP_2 << key << key << key << OP_3 << OP_CHECKMULTISIG));
         }, ""},
        {"bareMultisig2of4", [this, key](CMutableTransaction& m) {
             // Refused for its script although bare multisig is permitted in this call: four keys
             // are more than a standard multisig may list, three are not.
             m.vout.push_back(Out(m_fee_asset, 100'000, CScript() << OP_2 << key << key << key << key << OP_4 << OP_CHECKMULTISIG));
         }, "scriptpubkey"},
        {"dustInFeeAsset", [this](CMutableTransaction& m) { m.vout[0] = Out(m_fee_asset, 1, KeyHash()); }, "dust"},
        {"tooHeavy", [this](CMutableTransaction& m) {
             // Each script is 2'604 bytes (three of push prefix, the data, OP_DROP), so forty add
             // 104'160 bytes, or 416'640 weight units at four per byte. The expected reason also
             // fixes the order: weight is judged before the output scripts.
             for (int i = 0; i < 40; ++i) m.vout.push_back(Out(m_fee_asset, 100'000, CScript() << std::vector<unsigned char>(2600, 1) << OP_DROP));
         }, "tx-size"},
    };
    for (const Case& c : cases) {
        CMutableTransaction mtx = Base();
        c.change(mtx);
        std::string reason;
        const bool standard = IsStandardTx(CTransaction(mtx), true, CFeeRate(DUST_RELAY_TX_FEE), reason);
        // An empty expected reason stands for acceptance; the reason text is compared only for
        // refusals.
        EXPECT_EQ(standard, c.reason.empty()) << c.name << ": " << reason;
        if (!c.reason.empty()) { EXPECT_EQ(reason, c.reason) << c.name; }
    }

    // Bare multisig when it is not permitted.
    CMutableTransaction mtx = Base();
    mtx.vout.push_back(Out(m_fee_asset, 100'000, CScript() << OP_1 << key << OP_1 << OP_CHECKMULTISIG));
    std::string reason;
    EXPECT_FALSE(IsStandardTx(CTransaction(mtx), false, CFeeRate(DUST_RELAY_TX_FEE), reason));
    EXPECT_EQ(reason, "bare-multisig");
}

// A claim spends a split pool's pots or round and re-pots what it leaves:
// on a proof-of-stake chain both scripts are standard, as outputs and as the
// coins spent, or no claim would ever relay. Elsewhere they are not.
TEST_F(PolicyTest, PoolClaimScriptsAreStandardOnProofOfStakeChains)
{
    // TearDown does not restore this flag, so the test does so itself at its end. The checks are
    // EXPECT and not ASSERT, which would return early and leave the flag changed for later tests.
    const bool saved_pos = g_con_pos;
    CKey key;
    key.MakeNewKey(true);
    RoundData round;
    round.round = 7;
    round.total_weight = 4;
    round.own_weight = 1;
    round.amount = 1'000'000;
    round.buckets = 2;
    round.paid = {1};
    // Built once, before the flag is switched, so both passes judge identical bytes and only
    // g_con_pos can change the verdict.
    const std::vector<std::pair<const char*, CScript>> scripts{{"pot", MakePotScript(key.GetPubKey())},
                                                               {"round", MakeRoundScript(key.GetPubKey(), round)}};
    for (const bool pos : {true, false}) {
        g_con_pos = pos;
        for (const auto& [name, script] : scripts) {
            TxoutType type;
            EXPECT_EQ(IsStandardOutputScript(script, type), pos) << name << (pos ? " on" : " off") << " a proof-of-stake chain";
            CCoinsView empty;
            // The backing view holds nothing, so the cache knows just the coin inserted below. A
            // new cache for each script lets the same outpoint carry a different one.
            CCoinsViewCache view(&empty);
            const COutPoint spent(uint256::ONE, 3);
            view.InsertCoin(spent, Coin(Out(m_fee_asset, 1'000'000, script), 1, false), false);
            CMutableTransaction claim = Base();
            // Replaces Base()'s input, whose outpoint has index 0 and is not in the view.
            claim.vin[0] = CTxIn(spent);
            EXPECT_EQ(AreInputsStandard(CTransaction(claim), view), pos) << name << " spent";
        }
        TxoutType type;
        EXPECT_FALSE(IsStandardOutputScript(CScript() << OP_TRUE, type)) << "a bare OP_TRUE is no pool script";
    }
    g_con_pos = saved_pos;
}

TEST_F(PolicyTest, VirtualSize)
{
    // Weight is divided by four and rounded up: 401 gives 100.25, hence 101.
    EXPECT_EQ(GetVirtualTransactionSize(401, 0, 20), 101);
    EXPECT_EQ(GetVirtualTransactionSize(400, 0, 20), 100);
    // The signature-operation cost takes over when it exceeds the weight: 21 operations at 20 each
    // are 420, more than 400, and 420 / 4 is 105.
    EXPECT_EQ(GetVirtualTransactionSize(400, 21, 20), 105);
}

TEST_F(PolicyTest, IssuanceAmountsInRange)
{
    CMutableTransaction mtx = Base();
    EXPECT_TRUE(IssuanceAmountsInMoneyRange(CTransaction(mtx)));
    // The limit itself is still in range. The asset amount stays valid from here on, so the
    // refusal below comes from the inflation keys alone, one atom past the limit: the two amounts
    // are checked separately.
    mtx.vin[0].assetIssuance.nAmount = CBlindableValue(MAX_MONEY);
    mtx.vin[0].assetIssuance.assetEntropy = uint256::ONE;
    EXPECT_TRUE(IssuanceAmountsInMoneyRange(CTransaction(mtx)));
    mtx.vin[0].assetIssuance.nInflationKeys = CBlindableValue(MAX_MONEY + 1);
    EXPECT_FALSE(IssuanceAmountsInMoneyRange(CTransaction(mtx)));
}

} // namespace
