// The blinding plan of a new transaction: which lone output to blind gets a
// zero-value OP_RETURN partner, goes explicit with a warning, or refuses the
// transaction; where the partner goes; what a reset keeps. And random plans
// over random explicit transactions fill cleanly.
#include <test/util/wallet/wallet_fixture.h>
#include <test/util/wallet/wallet_test_util.h>

#include <issuance.h>
#include <primitives/chainmode.h>
#include <random.h>
#include <wallet/blind_plan.h>
#include <wallet/input_coin.h>

#include <gtest/gtest.h>

using namespace wallet;
using namespace wallet_test;

namespace {

// Only bytes 0 and 31 are written, so two assets differ exactly when b differs, and the fixed last
// byte keeps the id from being all zero even for b = 0.
CAsset AssetOf(unsigned char b)
{
    CAsset a;
    a.begin()[0] = b;
    a.begin()[31] = 0x40;
    return a;
}

// An explicit output with no nonce; the tests add a nonce themselves where an output is to be
// blinded. Asset 7 is the default, so that a partner's asset can be told from the 9 that Coin()
// opens to.
CTxOut Out(CAmount v, unsigned char asset = 7) { return CTxOut(CBlindableAsset(AssetOf(asset)), CBlindableValue(v), CScript() << OP_TRUE); }
// The empty script is what makes this a fee output, which Fill has to keep last when it adds a
// partner.
CTxOut FeeOut(CAmount v) { return CTxOut(CBlindableAsset(AssetOf(7)), CBlindableValue(v), CScript()); }

// Makes a spendable coin under a random outpoint. A blinded coin gets a 33-byte filler commitment
// in its value, or in its asset alone when asset_only is set; asset_only has no effect on an
// unblinded coin. The filler is no real commitment, so a coin made here suits planning, not actual
// blinding.
InputCoin Coin(bool blinded, bool asset_only = false)
{
    InputCoin coin(COutPoint(GetRandHash(), 0), Out(1000));
    if (blinded && !asset_only) coin.m_txout.nValue.vchCommitment.assign(33, 0x08);
    if (blinded && asset_only) coin.m_txout.nAsset.vchCommitment.assign(33, 0x0b);
    coin.m_value = 1000;
    // This opened asset differs on purpose from the 7 in m_txout: a partner output carrying 9 must
    // have taken it from the coin, not from the transaction's outputs.
    coin.m_asset = AssetOf(9);
    return coin;
}

// Gives each test a fresh descriptor wallet and a valid blinding key. The mode is a process-wide
// global, so it is saved before it is changed and put back afterwards, or later tests would run in
// the wrong mode.
class BlindPlanTest : public ::testing::Test
{
protected:
    std::unique_ptr<TempDir> m_dir;
    std::shared_ptr<CWallet> m_wallet;
    CPubKey m_key;
    bool m_saved_mode{false};
    void SetUp() override
    {
        m_dir = std::make_unique<TempDir>("korvane_blindplan");
        // Fee outputs exist only in Quillon mode, where plans are made.
        m_saved_mode = g_con_quillonmode;
        g_con_quillonmode = true;
        m_wallet = MakeDescriptorWallet(nullptr, m_dir->path());
        ASSERT_TRUE(m_wallet);
        CKey k;
        k.MakeNewKey(true);
        m_key = k.GetPubKey();
    }
    void TearDown() override
    {
        // The wallet goes before the directory that holds its store. This teardown also runs when
        // SetUp stops at its assertion, and the mode was saved before that point.
        m_wallet.reset();
        m_dir.reset();
        g_con_quillonmode = m_saved_mode;
    }
};

// One call of Fill: the plan going in, then what must come out. An index of -1 means there is no
// such output. The first character of name is read by the test to choose expectations, so renaming
// or renumbering a row can change what is checked.
struct Row {
    const char* name;
    // Used only as zero or not: every row spends exactly one coin, blinded or plain.
    int blinded_inputs;
    int num_to_blind;
    int num_change;
    bool requested;
    bool ignore;
    bool dummy_allowed;
    int recipient_index;
    int change_index;
    bool ok;
    // Each row starts with 3 outputs, so 4 means that a partner was added.
    size_t outputs_after;
    // Set only for the partner of a requested change output (row 4); rows 1, 8 and 9 also gain a
    // partner, yet expect -1.
    int dummy_index_after;
    int num_to_blind_after;
    std::string text; // error or warning
};

TEST_F(BlindPlanTest, LoneBlindingRows)
{
    // Outputs: [recipient 0, change 1, fee 2].
    const std::vector<Row> rows{
        {"1 blinded inputs, nothing to blind", 1, 0, 0, false, true, false, -1, -1, true, 4, -1, 1, ""},
        {"2 blinded inputs and an output", 1, 1, 0, false, true, false, 0, -1, true, 3, -1, 1, ""},
        {"3 two to blind", 0, 2, 1, false, true, false, 0, 1, true, 3, -1, 2, ""},
        {"4 requested change", 0, 1, 1, true, true, false, -1, 1, true, 4, 2, 2, ""},
        {"5 change, strict", 0, 1, 1, false, false, false, -1, 1, false, 3, -1, 1,
         "Change output could not be blinded as there are no blinded inputs and no other blinded outputs."},
        {"6 change, lenient", 0, 1, 1, false, true, false, -1, 1, true, 3, -1, 0,
         "The change output at index 1 was left unblinded: there are no blinded inputs and no other blinded output, and a lone blinded "
         "output cannot be blinded. Spend a confidential input, or send to a confidential address, to get confidential change."},
        {"9 recipient with dummy", 0, 1, 0, false, true, true, 0, -1, true, 4, -1, 2, ""},
        {"10 recipient, strict", 0, 1, 0, false, false, false, 0, -1, false, 3, -1, 1,
         "Transaction output could not be blinded as there are no blinded inputs and no other blinded outputs."},
        {"11 recipient, lenient", 0, 1, 0, false, true, false, 0, -1, true, 3, -1, 0,
         "The output at index 0 was sent to a confidential address but was left unblinded: there are no blinded inputs and no other "
         "blinded output, and a lone blinded output cannot be blinded."},
        {"8 blinded issuance with an input", 0, 1, 0, false, true, false, -1, -1, true, 4, -1, 2, ""},
    };
    for (const Row& row : rows) {
        CMutableTransaction tx;
        tx.vout = {Out(500), Out(300), FeeOut(20)};
        BlindDetails plan;
        plan.Reset(false);
        plan.ignore_blind_fail = row.ignore;
        plan.recipient_dummy_allowed = row.dummy_allowed;
        plan.change_blind_requested = row.requested;
        plan.num_to_blind = row.num_to_blind;
        plan.num_change_to_blind = row.num_change;
        plan.recipient_blind_index = row.recipient_index;
        plan.change_blind_index = row.change_index;
        // The keys run parallel to the outputs, with an invalid key for each output that stays
        // explicit. Row 3 gives keys to outputs 0 and 1, row 1 to none.
        plan.o_pubkeys = {row.recipient_index == 0 ? m_key : CPubKey(), row.change_index == 1 ? m_key : CPubKey(), CPubKey()};
        // The nonce has to be present beforehand, so that finding it null after row 6 shows that
        // Fill cleared it.
        if (row.change_index == 1) tx.vout[1].nNonce = NonceForKey(m_key);
        std::vector<InputCoin> chosen{Coin(row.blinded_inputs > 0)};
        bilingual_str error;
        EXPECT_EQ(plan.Fill(*m_wallet, tx, chosen, error), row.ok) << row.name;
        EXPECT_EQ(tx.vout.size(), row.outputs_after) << row.name;
        EXPECT_EQ(plan.dummy_output_index, row.dummy_index_after) << row.name;
        EXPECT_EQ(plan.num_to_blind, row.num_to_blind_after) << row.name;
        if (!row.ok) {
            EXPECT_EQ(error.untranslated, row.text) << row.name;
        } else if (!row.text.empty()) {
            // Fatal, unlike the checks around it, because the next line indexes the first warning.
            ASSERT_EQ(plan.warnings.size(), 1u) << row.name;
            EXPECT_EQ(plan.warnings[0].untranslated, row.text) << row.name;
            // Row 6 gives up on the change at index 1, row 11 on the recipient at index 0. The
            // output must lose both its nonce and its key, or it would still look like one to be
            // blinded.
            const size_t i = row.name[0] == '6' ? 1 : 0;
            EXPECT_TRUE(tx.vout[i].nNonce.IsNull()) << row.name;
            EXPECT_FALSE(plan.o_pubkeys[i].IsValid()) << row.name;
        }
        if (row.ok) {
            EXPECT_EQ(plan.o_assets.size(), tx.vout.size()) << row.name;
            EXPECT_EQ(plan.o_pubkeys.size(), tx.vout.size()) << row.name;
            // An added partner sits before the fee output and is OP_RETURN.
            if (row.outputs_after == 4) {
                EXPECT_TRUE(tx.vout[3].IsFee()) << row.name;
                EXPECT_EQ(tx.vout[2].scriptPubKey, CScript() << OP_RETURN) << row.name;
                EXPECT_EQ(tx.vout[2].nValue.GetAmount(), 0) << row.name;
                // In row 8 one item is to be blinded, but neither index names an output, which
                // stands for an issuance: its partner takes the asset of the spent coin, 9. The
                // other partners take 7, the asset of the transaction's own outputs, even in row 1
                // where the blinded coin opens to 9.
                const CAsset expected = row.name[0] == '8' ? AssetOf(9) : AssetOf(7);
                EXPECT_EQ(plan.o_assets[2], expected) << row.name;
            }
        }
    }
}

// The same plan as row 8, a count of 1 with both indices at -1, but without a coin to take the
// partner's asset from.
TEST_F(BlindPlanTest, IssuanceWithoutInputIsRefused)
{
    CMutableTransaction tx;
    tx.vout = {Out(500), FeeOut(20)};
    BlindDetails plan;
    plan.Reset(false);
    plan.num_to_blind = 1;
    plan.o_pubkeys = {CPubKey(), CPubKey()};
    bilingual_str error;
    EXPECT_FALSE(plan.Fill(*m_wallet, tx, {}, error));
    EXPECT_EQ(error.untranslated, "A blinded issuance needs an input to balance its blinding against.");
}

// The coin's value stays explicit and only its asset is a commitment, which is enough to need a
// blinded output: the count goes from 0 to 1. With no fee output to stay ahead of, the partner
// lands at the end, index 2, and already carries its nonce.
TEST_F(BlindPlanTest, AssetCommitmentCountsAsBlindedInputAndPartnerAppendsWithoutFee)
{
    CMutableTransaction tx;
    tx.vout = {Out(500), Out(400)};
    BlindDetails plan;
    plan.Reset(false);
    plan.o_pubkeys = {CPubKey(), CPubKey()};
    bilingual_str error;
    ASSERT_TRUE(plan.Fill(*m_wallet, tx, {Coin(true, /*asset_only=*/true)}, error));
    ASSERT_EQ(tx.vout.size(), 3u);
    EXPECT_EQ(tx.vout[2].scriptPubKey, CScript() << OP_RETURN);
    EXPECT_EQ(plan.num_to_blind, 1);
    EXPECT_EQ(tx.vout[2].nNonce.vchCommitment.size(), 33u);
}

TEST_F(BlindPlanTest, ResetKeepsWhatItShould)
{
    BlindDetails plan;
    plan.ignore_blind_fail = false;
    plan.recipient_dummy_allowed = true;
    plan.num_to_blind = 3;
    plan.change_blind_index = 2;
    plan.o_pubkeys = {m_key};
    plan.o_amounts = {5};
    // Reset(true) keeps the counts, indices and keys but drops the amounts. It has to come first,
    // as Reset(false) also wipes the former; the two settings made above survive both calls.
    plan.Reset(true);
    EXPECT_EQ(plan.num_to_blind, 3);
    EXPECT_EQ(plan.change_blind_index, 2);
    EXPECT_EQ(plan.o_pubkeys.size(), 1u);
    EXPECT_TRUE(plan.o_amounts.empty());
    plan.Reset(false);
    EXPECT_EQ(plan.num_to_blind, 0);
    EXPECT_EQ(plan.change_blind_index, -1);
    EXPECT_EQ(plan.recipient_blind_index, -1);
    EXPECT_TRUE(plan.o_pubkeys.empty());
    EXPECT_FALSE(plan.ignore_blind_fail);
    EXPECT_TRUE(plan.recipient_dummy_allowed);
}

TEST_F(BlindPlanTest, RandomPlansFillCleanly)
{
    // The fixed seed repeats the same plans on each run, so a failing round can be reproduced.
    // Adding or removing a draw changes the plans that follow it.
    FastRandomContext rng(uint256::ONE);
    for (int round = 0; round < 500; ++round) {
        CMutableTransaction tx;
        const size_t n = 1 + rng.randrange(5);
        // Between 1 and 5 outputs, with a fee possible only in the last place; with n = 1 it may
        // be the sole output. Explicit amounts run from 0 to 999.
        for (size_t i = 0; i < n; ++i) tx.vout.push_back((rng.randrange(2) == 1) && i + 1 == n ? FeeOut(10) : Out(CAmount(rng.randrange(1000))));
        BlindDetails plan;
        plan.Reset(false);
        plan.ignore_blind_fail = (rng.randrange(2) == 1);
        plan.recipient_dummy_allowed = (rng.randrange(2) == 1);
        plan.change_blind_requested = (rng.randrange(2) == 1);
        // Keys are drawn without regard to num_to_blind, so the two may disagree, and even a fee
        // output may have a key.
        for (size_t i = 0; i < n; ++i) plan.o_pubkeys.push_back((rng.randrange(2) == 1) ? m_key : CPubKey());
        plan.num_to_blind = int(rng.randrange(3));
        // A lone item is change in half of the cases, a recipient in a quarter, and in the last
        // quarter neither, which is the issuance case that is refused when no coin is chosen.
        if (plan.num_to_blind == 1) {
            if ((rng.randrange(2) == 1)) {
                plan.num_change_to_blind = 1;
                plan.change_blind_index = int(rng.randrange(n));
            } else if ((rng.randrange(2) == 1)) {
                plan.recipient_blind_index = int(rng.randrange(n));
            }
        }
        std::vector<InputCoin> chosen;
        for (uint64_t i = rng.randrange(3); i > 0; --i) chosen.push_back(Coin((rng.randrange(2) == 1), (rng.randrange(2) == 1)));
        const size_t before = tx.vout.size();
        bilingual_str error;
        const bool ok = plan.Fill(*m_wallet, tx, chosen, error);
        // These checks are not conditional on ok: even a refused plan must leave its lists as long
        // as the outputs and inputs they describe, and no plan may add more than one output.
        EXPECT_LE(tx.vout.size(), before + 1);
        EXPECT_EQ(ok, error.empty());
        EXPECT_EQ(plan.o_assets.size(), tx.vout.size());
        EXPECT_EQ(plan.o_amounts.size(), tx.vout.size());
        EXPECT_EQ(plan.o_pubkeys.size(), tx.vout.size());
        EXPECT_EQ(plan.i_assets.size(), chosen.size());
    }
}

TEST(IssuanceBlinding, NewAsRequestedReissuanceByToken)
{
    IssuanceRequest issuance;
    issuance.blind_issuance = true;
    EXPECT_TRUE(IsIssuanceBlinded(issuance));
    issuance.blind_issuance = false;
    EXPECT_FALSE(IsIssuanceBlinded(issuance));
    // With entropy set, the token decides instead of the flag: blind_issuance is still false here,
    // yet the token computed for a blinded issuance gives true.
    issuance.entropy = GetRandHash();
    CalculateReissuanceToken(issuance.reissue_token, issuance.entropy, true);
    EXPECT_TRUE(IsIssuanceBlinded(issuance));
    CalculateReissuanceToken(issuance.reissue_token, issuance.entropy, false);
    EXPECT_FALSE(IsIssuanceBlinded(issuance));
    EXPECT_TRUE(IsIssuancePlaceholder(IssuancePlaceholderAsset()));
    EXPECT_EQ(IssuancePlaceholderToken().GetHex(), uint256S("2").GetHex());
}

} // namespace
