// Blinding of confidential partially signed transactions by their blinders:
// the scalar arithmetic, one and two blinders over a 2-in/2-out transaction
// whose commitments must balance under the amount rules, issuance candidates,
// every refusal (which leaves the container untouched), and hostile records.
#include <psbt_blinder.h>

#include <blind.h>
#include <blindpsbt.h>
#include <chainparams.h>
#include <common/args.h>
#include <confidential_validation.h>
#include <issuance.h>
#include <key.h>
#include <psbt.h>
#include <random.h>
#include <script/sigcache.h>
#include <streams.h>
#include <test/primitives/mode_guard.h>
#include <test/primitives/robustness.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Copies the bytes in the order written, most significant first, as the curve library reads
// scalars; uint256's own hex form is reversed. The text must give at least 32 bytes, because the
// copy length is fixed.
uint256 ScalarFromHex(const std::string& hex)
{
    const std::vector<unsigned char> bytes = ParseHexBytes(hex);
    uint256 out;
    std::memcpy(out.begin(), bytes.data(), 32);
    return out;
}

// The last byte is the least significant one in this big-endian form, so SmallScalar(9) is the
// number 9.
uint256 SmallScalar(unsigned char v)
{
    uint256 out;
    out.begin()[31] = v;
    return out;
}

// The group order minus small values.
const uint256 ORDER_MINUS_5 = ScalarFromHex("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd036413c");
// The smallest value out of range: valid scalars run from 0 to ORDER - 1, so this one tests the
// boundary itself.
const uint256 ORDER = ScalarFromHex("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141");

// The scalar computed is amount * asset factor + value factor, modulo the group order. The
// expected values below are small enough to check by hand.
TEST(BlindingScalars, ArithmeticModuloTheOrder)
{
    uint256 s;
    // Without an asset factor, or for no amount, the value factor alone.
    ASSERT_TRUE(ComputeBlindingScalar(s, 7, uint256(), SmallScalar(9)));
    EXPECT_EQ(s, SmallScalar(9));
    ASSERT_TRUE(ComputeBlindingScalar(s, 0, SmallScalar(3), SmallScalar(9)));
    EXPECT_EQ(s, SmallScalar(9));
    ASSERT_TRUE(ComputeBlindingScalar(s, -4, SmallScalar(3), SmallScalar(9)));
    EXPECT_EQ(s, SmallScalar(9));
    // 5 * 3 + 2, and 5 * 3 without value factor.
    ASSERT_TRUE(ComputeBlindingScalar(s, 5, SmallScalar(3), SmallScalar(2)));
    EXPECT_EQ(s, SmallScalar(17));
    ASSERT_TRUE(ComputeBlindingScalar(s, 5, SmallScalar(3), uint256()));
    EXPECT_EQ(s, SmallScalar(15));
    // 5 * 1 + (n - 5) is zero: success with the zero scalar.
    ASSERT_TRUE(ComputeBlindingScalar(s, 5, SmallScalar(1), ORDER_MINUS_5));
    EXPECT_TRUE(s.IsNull());
    // Out-of-range operands are refused.
    EXPECT_FALSE(ComputeBlindingScalar(s, 5, ORDER, SmallScalar(1)));
    EXPECT_FALSE(ComputeBlindingScalar(s, 5, SmallScalar(1), ORDER));

    // The accumulator carries over from call to call. It starts at 0, stays there when both
    // factors are zero, then gains 2 * 3 + 1 = 7. In the next call the amount 0 drops the asset
    // factor, so only n - 7 is added and the sum wraps to 0.
    uint256 acc;
    ASSERT_TRUE(AddBlindingScalar(acc, 5, uint256(), uint256()));
    EXPECT_TRUE(acc.IsNull());
    ASSERT_TRUE(AddBlindingScalar(acc, 2, SmallScalar(3), SmallScalar(1)));
    EXPECT_EQ(acc, SmallScalar(7));
    ASSERT_TRUE(AddBlindingScalar(acc, 0, SmallScalar(3), ScalarFromHex("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd036413a")));
    EXPECT_TRUE(acc.IsNull()) << "7 + (n - 7) cancels";
    EXPECT_FALSE(AddBlindingScalar(acc, 0, uint256(), ORDER));

    // Runs 9 - 0 = 9, then 9 - 4 = 5, then 5 - 5, which is refused. A zero result is therefore an
    // error here, while the two functions above return it as a success.
    acc = SmallScalar(9);
    ASSERT_TRUE(SubtractScalar(acc, uint256()));
    EXPECT_EQ(acc, SmallScalar(9));
    ASSERT_TRUE(SubtractScalar(acc, SmallScalar(4)));
    EXPECT_EQ(acc, SmallScalar(5));
    EXPECT_FALSE(SubtractScalar(acc, SmallScalar(5))) << "a zero difference is refused";
    // Set afresh so that the next step does not depend on what the refused call left behind. From
    // 0, subtracting 5 wraps to n - 5.
    acc.SetNull();
    ASSERT_TRUE(SubtractScalar(acc, SmallScalar(5)));
    EXPECT_EQ(acc, ORDER_MINUS_5);
    EXPECT_FALSE(SubtractScalar(acc, ORDER));
}

// Compares the full wording of each message. The table is kept by hand, so a status added to the
// enum needs a row of its own here.
TEST(BlindingScalars, StatusMessages)
{
    const std::pair<BlindingStatus, std::string> table[] = {
        {BlindingStatus::OK, "No error"},
        {BlindingStatus::MISSING_SPENT_OUTPUTS, "Inputs are missing UTXOs (or peg-in data for peg-in inputs)"},
        {BlindingStatus::INVALID_ASSET_TAG, "Provided asset tag is invalid"},
        {BlindingStatus::INVALID_ASSET_COMMITMENT, "Provided asset commitment is invalid"},
        {BlindingStatus::SCALAR_FAILURE, "Unable to compute the scalars for the final blinder"},
        {BlindingStatus::INVALID_BLINDER, "Computed blinding factor is invalid"},
        {BlindingStatus::SURJECTION_PROOF_FAILURE, "Unable to create an asset surjection proof"},
        {BlindingStatus::NO_OUTPUTS_TO_BLIND, "Transaction has blind inputs belonging to this blinder but does not have outputs to blind"},
    };
    for (const auto& [status, text] : table) EXPECT_EQ(BlindingStatusMessage(status), text);
}

// The argument asks for a compressed key, so its public key has 33 bytes. Keys are new on each
// run, and no test may rely on their values.
CKey NewKey()
{
    CKey key;
    key.MakeNewKey(true);
    return key;
}

// A pay-to-public-key script. Being spendable and non-empty, it cannot be mistaken for the empty
// script that marks the fee output.
CScript PayTo(const CKey& key)
{
    const CPubKey pub = key.GetPubKey();
    CScript script;
    script << std::vector<unsigned char>(pub.begin(), pub.end()) << OP_CHECKSIG;
    return script;
}

// The serialized form serves as a deep comparison: the tests take it before and after a call to
// show that nothing in the records changed.
std::vector<unsigned char> Bytes(const PartiallySignedTx& psbt)
{
    CDataStream ss(SER_NETWORK, NET_PROTOCOL_VERSION);
    ss << psbt;
    const auto* p = reinterpret_cast<const unsigned char*>(ss.data());
    return {p, p + ss.size()};
}

/** A confidential coin with what its owner knows of it. */
struct Coin {
    CTxOut out;
    BlinderInputData data;
};

// Builds a coin whose commitments and secrets belong together, so data is a true opening of out.
// Both factors are random, which makes two coins of the same asset carry different asset
// commitments.
Coin BlindedCoin(CAmount amount, const CAsset& asset)
{
    Coin coin;
    coin.data = {amount, asset, GetRandHash(), GetRandHash()};
    secp256k1_generator gen;
    secp256k1_pedersen_commitment commit;
    CBlindableAsset conf_asset;
    CBlindableValue conf_value;
    // The asset commitment comes first because it fills gen, the blinded generator on which the
    // value commitment is then built. In the other order the value would be committed under an
    // unset generator.
    MakeAssetCommitment(conf_asset, gen, asset, coin.data.asset_blinding_factor);
    MakeValueCommitment(conf_value, commit, coin.data.value_blinding_factor, gen, amount);
    coin.out = CTxOut(conf_asset, conf_value, PayTo(NewKey()));
    return coin;
}

/** Two blinded coins of one asset paying two blinded outputs and a fee:
 *  60000 + 50000 = 70000 (blinder 0) + 39000 (blinder 1) + 1000. */
struct TwoByTwo {
    CAsset asset;
    Coin coins[2];
    // The secret halves of the outputs' blinding keys. The container holds only the public halves,
    // so these are kept for opening the outputs later.
    CKey receivers[2];
    PartiallySignedTx psbt{2};

    TwoByTwo()
    {
        std::memset(asset.begin(), 0x5e, 32);
        coins[0] = BlindedCoin(60000, asset);
        coins[1] = BlindedCoin(50000, asset);
        // Input i spends coin i. Knows() and Spent() use the same numbering, so the order of
        // inputs and coins must stay in step.
        for (int i = 0; i < 2; ++i) {
            PSBTInput in(2);
            in.prev_txid = GetRandHash();
            in.prev_out = uint32_t(i);
            in.witness_utxo = coins[i].out;
            psbt.inputs.push_back(in);
        }
        const CAmount amounts[2] = {70000, 39000};
        for (int j = 0; j < 2; ++j) {
            receivers[j] = NewKey();
            PSBTOutput out(2);
            out.amount = amounts[j];
            out.script = PayTo(NewKey());
            out.m_asset = uint256(asset.id);
            out.m_blinding_pubkey = receivers[j].GetPubKey();
            // Names the input whose owner blinds this output: whoever knows input j is responsible
            // for output j.
            out.m_blinder_index = uint32_t(j);
            psbt.outputs.push_back(out);
        }
        // The fee has an empty script and no blinding key. It stays explicit and takes part in the
        // balance with its plain amount.
        PSBTOutput fee(2);
        fee.amount = 1000;
        fee.script = CScript();
        fee.m_asset = uint256(asset.id);
        psbt.outputs.push_back(fee);
    }

    // Plays the part of a blinder who owns the listed inputs. The map is keyed by input index,
    // which is also what an output's m_blinder_index is matched against. Indexes other than 0 and
    // 1 would read past the coins.
    BlinderInputs Knows(std::initializer_list<uint32_t> indexes) const
    {
        BlinderInputs known;
        for (uint32_t i : indexes) known[i] = coins[i].data;
        return known;
    }
    std::vector<CTxOut> Spent() const { return {coins[0].out, coins[1].out}; }
};

/** The transaction the records describe, with the output proofs. */
CMutableTransaction ToTransaction(const PartiallySignedTx& psbt)
{
    CMutableTransaction mtx;
    mtx.nVersion = 2;
    for (const PSBTInput& in : psbt.inputs) {
        CTxIn txin(COutPoint(in.prev_txid, in.prev_out.value_or(0)));
        // Set only when the record is there, so an absent amount stays null and does not turn into
        // an explicit zero.
        if (in.m_issuance_value) txin.assetIssuance.nAmount.SetToAmount(*in.m_issuance_value);
        if (in.m_issuance_inflation_keys) txin.assetIssuance.nInflationKeys.SetToAmount(*in.m_issuance_inflation_keys);
        txin.assetIssuance.assetEntropy = in.m_issuance_asset_entropy;
        txin.assetIssuance.assetBlindingNonce = in.m_issuance_blinding_nonce;
        mtx.vin.push_back(txin);
    }
    // Sized before the loop, which writes each output's proofs by index.
    mtx.witness.vtxoutwit.resize(psbt.outputs.size());
    for (size_t j = 0; j < psbt.outputs.size(); ++j) {
        const PSBTOutput& out = psbt.outputs[j];
        CTxOut txout;
        txout.scriptPubKey = out.script.value_or(CScript());
        // The value commitment decides the form of the whole output. A blinded one takes both
        // commitments and the ephemeral public key as its nonce; without it the amount and asset
        // go in as plain values. The container may show both forms at once, and then the
        // commitments win.
        if (out.m_value_commitment.IsCommitment()) {
            txout.nValue = out.m_value_commitment;
            txout.nAsset = out.m_asset_commitment;
            txout.nNonce.vchCommitment.assign(out.m_ecdh_pubkey.begin(), out.m_ecdh_pubkey.end());
        } else {
            txout.nValue.SetToAmount(out.amount.value_or(0));
            txout.nAsset.SetToAsset(CAsset(out.m_asset));
        }
        mtx.vout.push_back(txout);
        mtx.witness.vtxoutwit[j].vchRangeproof = out.m_value_rangeproof;
        mtx.witness.vtxoutwit[j].vchSurjectionproof = out.m_asset_surjection_proof;
    }
    return mtx;
}

class PsbtBlinderTest : public ::testing::Test
{
protected:
    ModeGuard m_mode{true};

    static void SetUpTestSuite()
    {
        // Runs once for the suite, before a test verifies its first proof. The size argument is in
        // place before the two caches are set up.
        g_args.ForceSetArg("-maxsigcachesize", "32");
        std::string error;
        ASSERT_TRUE(InitRangeproofCache(error)) << error;
        ASSERT_TRUE(InitSurjectionproofCache(error)) << error;
    }
    void SetUp() override
    {
        SelectParams("regtest");
        // Comes after SelectParams, so this is the value in force when the test body starts.
        g_con_quillonmode = true;
    }

    /** Every blinded output opens with its receiver's key to its amount and
     *  asset, and its explicit proofs check. */
    static void ExpectOutputsOpen(const TwoByTwo& t, const PartiallySignedTx& psbt)
    {
        for (int j = 0; j < 2; ++j) {
            SCOPED_TRACE(j);
            const PSBTOutput& out = psbt.outputs[j];
            ASSERT_TRUE(out.IsFullyBlinded());
            EXPECT_EQ(CheckOutputBlindProofs(out), ProofCheckStatus::OK);
            CConfidentialNonce nonce;
            // The nonce is the ephemeral public key. Together with the receiver's private key it
            // gives the shared secret that opens the range proof, which is why no blinder data is
            // needed here.
            nonce.vchCommitment.assign(out.m_ecdh_pubkey.begin(), out.m_ecdh_pubkey.end());
            CAmount amount = 0;
            uint256 vbf, abf;
            CAsset asset;
            ASSERT_EQ(UnblindConfidentialPair(t.receivers[j], out.m_value_commitment, out.m_asset_commitment, nonce, *out.script,
                                              out.m_value_rangeproof, amount, vbf, asset, abf),
                      1);
            EXPECT_EQ(amount, *out.amount);
            EXPECT_EQ(asset, t.asset);
            // The opening returned amount, asset and both factors; putting them back together must
            // give exactly the commitments in the output.
            EXPECT_TRUE(VerifyCommitmentOpening(out.m_value_commitment, out.m_asset_commitment, amount, asset, vbf, abf));
            // Another key does not open it.
            EXPECT_EQ(UnblindConfidentialPair(t.receivers[1 - j], out.m_value_commitment, out.m_asset_commitment, nonce, *out.script,
                                              out.m_value_rangeproof, amount, vbf, asset, abf),
                      0);
        }
        EXPECT_FALSE(psbt.outputs[2].IsBlinded());
        EXPECT_EQ(psbt.outputs[2].m_value_commitment.IsNull(), true);
    }

    // Runs the container through the amount rules as the transaction it describes. The spent coins
    // come from the fixture and not from the container's own records.
    static bool Balances(const TwoByTwo& t, const PartiallySignedTx& psbt)
    {
        return VerifyAmounts(t.Spent(), CTransaction(ToTransaction(psbt)), false, nullptr, nullptr, false);
    }
};

} // namespace

TEST_F(PsbtBlinderTest, OneBlinderBlindsEverythingAndBalances)
{
    TwoByTwo t;
    ASSERT_FALSE(Balances(t, t.psbt)) << "explicit outputs do not balance committed inputs";
    // This blinder knows both inputs and so owns both blinded outputs. As the last one to act it
    // chooses its final value factor to cancel all the others, which leaves no offset behind.
    ASSERT_EQ(BlindPartiallySignedTx(t.psbt, t.Knows({0, 1})), BlindingStatus::OK);
    EXPECT_TRUE(t.psbt.scalar_offsets.empty());
    ExpectOutputsOpen(t, t.psbt);
    EXPECT_TRUE(Balances(t, t.psbt));
    // The amounts and assets the container shows stay.
    EXPECT_EQ(*t.psbt.outputs[0].amount, 70000);
    EXPECT_EQ(t.psbt.outputs[1].m_asset, uint256(t.asset.id));

    // A second pass finds nothing to blind and changes nothing.
    const auto before = Bytes(t.psbt);
    EXPECT_EQ(BlindPartiallySignedTx(t.psbt, t.Knows({0, 1})), BlindingStatus::OK);
    EXPECT_EQ(Bytes(t.psbt), before);

    // A recommitted amount no longer balances: the check above is not vacuous.
    PartiallySignedTx changed = t.psbt;
    // Outputs now add up to 70000 + 39000 + 1001 = 110001 against inputs of 110000. Only the
    // explicit fee is altered, so the proofs still fit and it is the sum that fails.
    changed.outputs[2].amount = 1001;
    EXPECT_FALSE(Balances(t, changed));
}

// The first blinder cannot balance the transaction alone and records its surplus as a scalar
// offset. The last one folds that offset into its own value factor and clears it. Both orders are
// tried, since either owner may come first.
TEST_F(PsbtBlinderTest, TwoBlindersLeaveOneOffsetThenNone)
{
    for (const bool first_is_zero : {true, false}) {
        SCOPED_TRACE(first_is_zero ? "blinder of output 0 first" : "blinder of output 1 first");
        TwoByTwo t;
        // b is the other index: a = 0 gives b = 1, and a = 1 gives b = 0.
        const uint32_t a = first_is_zero ? 0 : 1, b = 1 - a;
        ASSERT_EQ(BlindPartiallySignedTx(t.psbt, t.Knows({a})), BlindingStatus::OK);
        // The other output is still waiting for its blinder, so this pass was not the last and
        // leaves exactly one offset.
        EXPECT_EQ(t.psbt.scalar_offsets.size(), 1u);
        EXPECT_TRUE(t.psbt.outputs[a].IsFullyBlinded());
        EXPECT_FALSE(t.psbt.outputs[b].IsPartiallyBlinded());
        EXPECT_EQ(CheckOutputBlindProofs(t.psbt.outputs[a]), ProofCheckStatus::OK);

        // The offset survives the wire form.
        const auto bytes = Bytes(t.psbt);
        CDataStream ss(bytes, SER_NETWORK, NET_PROTOCOL_VERSION);
        PartiallySignedTx read;
        ss >> read;
        ASSERT_EQ(read.scalar_offsets, t.psbt.scalar_offsets);

        // The second blinder works on the copy read back from bytes, as a separate party would,
        // and has nothing from the first except what the container carries.
        ASSERT_EQ(BlindPartiallySignedTx(read, t.Knows({b})), BlindingStatus::OK);
        EXPECT_TRUE(read.scalar_offsets.empty());
        ExpectOutputsOpen(t, read);
        EXPECT_TRUE(Balances(t, read));
    }
}

TEST_F(PsbtBlinderTest, OutputsOfOtherBlindersOnly)
{
    TwoByTwo t;
    for (auto& out : t.psbt.outputs) {
        // Index 7 matches no input, so the outputs still ask for blinding but belong to none of
        // the blinders used here.
        if (out.m_blinder_index) out.m_blinder_index = 7;
    }
    const auto before = Bytes(t.psbt);
    // Knowing a blinded input without having an output to blind is an error, because that input's
    // factors would have nowhere to go. With no known inputs, as in the next call, the same
    // container is simply left alone.
    EXPECT_EQ(BlindPartiallySignedTx(t.psbt, t.Knows({0})), BlindingStatus::NO_OUTPUTS_TO_BLIND);
    EXPECT_EQ(Bytes(t.psbt), before);
    EXPECT_EQ(BlindPartiallySignedTx(t.psbt, {}), BlindingStatus::OK);
    EXPECT_EQ(Bytes(t.psbt), before);

    // Without blinding keys there is nothing to do, known data or not.
    TwoByTwo plain;
    // The blinding key is what marks an output for blinding. A blinder index that remains without
    // one asks for nothing.
    for (auto& out : plain.psbt.outputs) out.m_blinding_pubkey = CPubKey();
    const auto plain_before = Bytes(plain.psbt);
    EXPECT_EQ(BlindPartiallySignedTx(plain.psbt, plain.Knows({0, 1})), BlindingStatus::OK);
    EXPECT_EQ(BlindPartiallySignedTx(plain.psbt, {}), BlindingStatus::OK);
    EXPECT_EQ(Bytes(plain.psbt), plain_before);
}

TEST_F(PsbtBlinderTest, RefusalsLeaveTheContainerUntouched)
{
    // A 0x0a prefix before an x that is no curve point's (found by search,
    // so the case does not rest on a constant).
    std::vector<unsigned char> off_curve(33, 0);
    // 0x0a is a valid prefix for an asset commitment, so only the x coordinate can make parsing
    // fail. About half of all x values have no point on the curve, so counting up from 0 ends
    // quickly.
    off_curve[0] = 0x0a;
    for (unsigned char b = 0;; ++b) {
        off_curve[32] = b;
        secp256k1_generator gen;
        if (secp256k1_generator_parse(secp256k1_blind_context, &gen, off_curve.data()) != 1) break;
    }
    std::vector<unsigned char> bad_point(33, 0);
    // The same search for a compressed public key, whose valid prefix is 0x02.
    bad_point[0] = 0x02;
    for (unsigned char b = 0;; ++b) {
        bad_point[32] = b;
        if (!CPubKey(bad_point).IsFullyValid()) break;
    }

    struct Case {
        std::string name;
        std::function<void(TwoByTwo&, BlinderInputs&)> change;
        BlindingStatus status;
    };
    // The asset cases separate two statuses: a wrong length (32 or 34 instead of 33) or a wrong
    // prefix is an invalid tag, while the right form with no curve point behind it is an invalid
    // commitment. Most other cases damage one value of an otherwise valid setup, so the status can
    // be traced to it.
    const Case cases[] = {
        {"input without spent output", [](TwoByTwo& t, BlinderInputs&) { t.psbt.inputs[1].witness_utxo = CTxOut(); },
         BlindingStatus::MISSING_SPENT_OUTPUTS},
        {"spent asset of 32 bytes",
         [](TwoByTwo& t, BlinderInputs&) { t.psbt.inputs[0].witness_utxo.nAsset.vchCommitment.resize(32); },
         BlindingStatus::INVALID_ASSET_TAG},
        {"spent asset of 34 bytes",
         [](TwoByTwo& t, BlinderInputs&) { t.psbt.inputs[0].witness_utxo.nAsset.vchCommitment.push_back(0); },
         BlindingStatus::INVALID_ASSET_TAG},
        {"spent asset prefix 0x02",
         [](TwoByTwo& t, BlinderInputs&) { t.psbt.inputs[1].witness_utxo.nAsset.vchCommitment[0] = 0x02; },
         BlindingStatus::INVALID_ASSET_TAG},
        {"spent asset commitment off the curve",
         [&](TwoByTwo& t, BlinderInputs&) { t.psbt.inputs[1].witness_utxo.nAsset.vchCommitment = off_curve; },
         BlindingStatus::INVALID_ASSET_COMMITMENT},
        {"known value factor out of range", [](TwoByTwo&, BlinderInputs& k) { k[1].value_blinding_factor = ORDER; },
         BlindingStatus::SCALAR_FAILURE},
        {"known asset factor out of range", [](TwoByTwo&, BlinderInputs& k) { k[0].asset_blinding_factor = ORDER; },
         BlindingStatus::SCALAR_FAILURE},
        {"our output without amount", [](TwoByTwo& t, BlinderInputs&) { t.psbt.outputs[1].amount.reset(); },
         BlindingStatus::INVALID_BLINDER},
        {"our output with a negative amount", [](TwoByTwo& t, BlinderInputs&) { t.psbt.outputs[1].amount = -5; },
         BlindingStatus::INVALID_BLINDER},
        {"zero amount on a spendable script", [](TwoByTwo& t, BlinderInputs&) { t.psbt.outputs[0].amount = 0; },
         BlindingStatus::INVALID_BLINDER},
        {"blinding key off the curve", [&](TwoByTwo& t, BlinderInputs&) { t.psbt.outputs[1].m_blinding_pubkey = CPubKey(bad_point); },
         BlindingStatus::INVALID_BLINDER},
        {"output asset no input carries",
         [](TwoByTwo& t, BlinderInputs&) { t.psbt.outputs[1].m_asset = GetRandHash(); },
         BlindingStatus::SURJECTION_PROOF_FAILURE},
        {"known asset that is not the coin's",
         [](TwoByTwo&, BlinderInputs& k) {
             // Each entry gets its own random asset, so neither matches the coin it claims to
             // describe.
             for (auto& [i, d] : k) d.asset = CAsset(GetRandHash());
         },
         BlindingStatus::SURJECTION_PROOF_FAILURE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoByTwo t;
        BlinderInputs known = t.Knows({0, 1});
        c.change(t, known);
        // Taken after the case's change, so the comparison is with the damaged container the call
        // received.
        const auto before = Bytes(t.psbt);
        // Filled beforehand with an entry for output 9, which does not exist. Clearing or
        // overwriting the report on a refusal would show.
        BlindedOutputs reported{{9, BlindedOutputData{1, t.asset, uint256::ONE, uint256::ONE}}};
        const BlindedOutputs reported_before = reported;
        const BlindingStatus status = BlindPartiallySignedTx(t.psbt, known, &reported);
        EXPECT_EQ(status, c.status) << BlindingStatusMessage(status);
        EXPECT_EQ(Bytes(t.psbt), before) << "a refusal changes nothing";
        EXPECT_EQ(reported, reported_before) << "a refusal reports nothing";
    }
}

TEST_F(PsbtBlinderTest, ReportsWhatItChoseForEachOutputItBlinded)
{
    // Each reported entry opens its output's commitments: a committing
    // wallet stores it as what it paid.
    const auto expect_opens = [](const TwoByTwo& t, const PartiallySignedTx& psbt, const BlindedOutputs& reported,
                                 std::vector<uint32_t> indexes) {
        // The size is checked first, so an entry for an output that is not listed fails too and
        // not only a missing one.
        ASSERT_EQ(reported.size(), indexes.size());
        for (const uint32_t j : indexes) {
            SCOPED_TRACE(j);
            const auto it = reported.find(j);
            ASSERT_NE(it, reported.end());
            const PSBTOutput& out = psbt.outputs[j];
            EXPECT_EQ(it->second.amount, *out.amount);
            EXPECT_EQ(it->second.asset, t.asset);
            EXPECT_TRUE(VerifyCommitmentOpening(out.m_value_commitment, out.m_asset_commitment, it->second.amount, it->second.asset,
                                                it->second.value_blinding_factor, it->second.asset_blinding_factor));
        }
    };

    TwoByTwo one;
    BlindedOutputs reported;
    ASSERT_EQ(BlindPartiallySignedTx(one.psbt, one.Knows({0, 1}), &reported), BlindingStatus::OK);
    expect_opens(one, one.psbt, reported, {0, 1});
    // A pass with nothing left to blind reports no output.
    ASSERT_EQ(BlindPartiallySignedTx(one.psbt, one.Knows({0, 1}), &reported), BlindingStatus::OK);
    // The report still held two entries from the pass before, so an empty one shows that a
    // successful call replaces the contents instead of adding to them.
    EXPECT_TRUE(reported.empty());

    // Two blinders: each reports only its own output; the second one's
    // value factor, which balances the whole transaction, still opens it.
    TwoByTwo two;
    // Blinder 1 goes first here, so output 0 gets the balancing value factor.
    ASSERT_EQ(BlindPartiallySignedTx(two.psbt, two.Knows({1}), &reported), BlindingStatus::OK);
    expect_opens(two, two.psbt, reported, {1});
    ASSERT_EQ(BlindPartiallySignedTx(two.psbt, two.Knows({0}), &reported), BlindingStatus::OK);
    expect_opens(two, two.psbt, reported, {0});
    EXPECT_TRUE(Balances(two, two.psbt));
}

TEST_F(PsbtBlinderTest, FailingLastBlinderKeepsTheOffsets)
{
    TwoByTwo t;
    ASSERT_EQ(BlindPartiallySignedTx(t.psbt, t.Knows({0})), BlindingStatus::OK);
    ASSERT_EQ(t.psbt.scalar_offsets.size(), 1u);
    const auto before = Bytes(t.psbt);

    // The last output fails after the balancing step has consumed the
    // offsets: they must still be there for a retry.
    PartiallySignedTx failing = t.psbt;
    // No input carries this random asset, so the surjection proof cannot be made. The value
    // factors have been settled by then, which places the failure after the offsets were used.
    failing.outputs[1].m_asset = GetRandHash();
    const auto failing_before = Bytes(failing);
    EXPECT_EQ(BlindPartiallySignedTx(failing, t.Knows({1})), BlindingStatus::SURJECTION_PROOF_FAILURE);
    EXPECT_EQ(Bytes(failing), failing_before);

    // The failing attempt ran on a copy. The original still has its offset, and with the right
    // asset the same blinder completes it.
    ASSERT_EQ(Bytes(t.psbt), before);
    ASSERT_EQ(BlindPartiallySignedTx(t.psbt, t.Knows({1})), BlindingStatus::OK);
    EXPECT_TRUE(Balances(t, t.psbt));
}

TEST_F(PsbtBlinderTest, IssuedAssetsAreCandidates)
{
    struct Case {
        std::string name;
        bool committed_amount;
        // Three states: absent and true both let the issued asset count as a candidate, while
        // false takes it out.
        std::optional<bool> blinded_issuance;
        bool pay_token;
        BlindingStatus status;
    };
    const Case cases[] = {
        {"explicit issuance", false, std::nullopt, false, BlindingStatus::OK},
        {"explicit issuance marked for blinding", false, true, false, BlindingStatus::OK},
        {"issuance not to be blinded", false, false, false, BlindingStatus::SURJECTION_PROOF_FAILURE},
        {"committed issuance amount", true, std::nullopt, false, BlindingStatus::OK},
        {"token of a committed issuance", true, std::nullopt, true, BlindingStatus::OK},
        {"token of an explicit issuance", false, std::nullopt, true, BlindingStatus::OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoByTwo t;
        PSBTInput& in = t.psbt.inputs[0];
        in.m_issuance_asset_entropy = GetRandHash(); // the contract hash of a new issuance
        if (c.committed_amount) {
            CBlindableAsset unused_asset;
            secp256k1_generator gen;
            // Only gen is wanted from this call. With a zero factor it is the asset's plain,
            // unblinded generator, and the commitment itself is dropped.
            MakeAssetCommitment(unused_asset, gen, t.asset, uint256());
            secp256k1_pedersen_commitment commit;
            MakeValueCommitment(in.m_issuance_value_commitment, commit, GetRandHash(), gen, 5000);
        } else {
            in.m_issuance_value = 5000;
        }
        // Set in all cases, so each issuance creates a token next to the asset and both are
        // possible candidates.
        in.m_issuance_inflation_keys = 2;
        in.m_blinded_issuance = c.blinded_issuance;

        uint256 entropy;
        // The entropy is derived from the spent outpoint and the contract hash. The asset and
        // token ids both follow from it, so the test can compute them without asking the blinder.
        GenerateAssetEntropy(entropy, COutPoint(in.prev_txid, *in.prev_out), in.m_issuance_asset_entropy);
        CAsset issued;
        if (c.pay_token) {
            // The token id also depends on whether the issued amount is committed. The same
            // entropy gives two different tokens, and the wrong flag would name an asset that no
            // input issues.
            CalculateReissuanceToken(issued, entropy, c.committed_amount);
        } else {
            CalculateAsset(issued, entropy);
        }
        // Output 1 now pays the issued asset or token, so its proof can succeed only through the
        // issuance candidates. The amounts no longer add up per asset, which is why this test
        // checks the proof and not the balance.
        t.psbt.outputs[1].m_asset = uint256(issued.id);
        const auto before = Bytes(t.psbt);
        const BlindingStatus status = BlindPartiallySignedTx(t.psbt, t.Knows({0, 1}));
        ASSERT_EQ(status, c.status) << BlindingStatusMessage(status);
        if (status != BlindingStatus::OK) {
            EXPECT_EQ(Bytes(t.psbt), before);
            continue;
        }
        EXPECT_EQ(CheckOutputBlindProofs(t.psbt.outputs[1]), ProofCheckStatus::OK);
        // The surjection proof holds against the candidates as a verifier
        // builds them: spent assets, then the issued asset and token as
        // plain generators.
        std::vector<secp256k1_generator> targets(4);
        // The order is part of what is verified, because the proof refers to its candidates by
        // position. It goes input by input: coin 0, the asset and token issued by input 0, then
        // coin 1, which makes 4.
        ASSERT_EQ(secp256k1_generator_parse(secp256k1_blind_context, &targets[0], t.coins[0].out.nAsset.vchCommitment.data()), 1);
        CAsset asset_id, token_id;
        CalculateAsset(asset_id, entropy);
        CalculateReissuanceToken(token_id, entropy, c.committed_amount);
        // Built from the bare id without a blinding factor, unlike the spent assets, whose
        // commitments are parsed.
        ASSERT_EQ(secp256k1_generator_generate(secp256k1_blind_context, &targets[1], asset_id.begin()), 1);
        ASSERT_EQ(secp256k1_generator_generate(secp256k1_blind_context, &targets[2], token_id.begin()), 1);
        ASSERT_EQ(secp256k1_generator_parse(secp256k1_blind_context, &targets[3], t.coins[1].out.nAsset.vchCommitment.data()), 1);
        const auto& proof_bytes = t.psbt.outputs[1].m_asset_surjection_proof;
        secp256k1_surjectionproof proof;
        ASSERT_EQ(secp256k1_surjectionproof_parse(secp256k1_blind_context, &proof, proof_bytes.data(), proof_bytes.size()), 1);
        secp256k1_generator output_gen;
        ASSERT_EQ(secp256k1_generator_parse(secp256k1_blind_context, &output_gen, t.psbt.outputs[1].m_asset_commitment.vchCommitment.data()), 1);
        EXPECT_EQ(secp256k1_surjectionproof_verify(secp256k1_blind_context, &proof, targets.data(), targets.size(), &output_gen), 1);
    }
}

TEST_F(PsbtBlinderTest, IssuanceWithoutOutpointIsRefused)
{
    TwoByTwo t;
    t.psbt.inputs[0].m_issuance_value = 10;
    // The issued asset's id is derived from the outpoint, so without an output index there is no
    // candidate to compute. The refusal comes although the spent coin itself is still recorded.
    t.psbt.inputs[0].prev_out.reset();
    const auto before = Bytes(t.psbt);
    EXPECT_EQ(BlindPartiallySignedTx(t.psbt, t.Knows({0, 1})), BlindingStatus::MISSING_SPENT_OUTPUTS);
    EXPECT_EQ(Bytes(t.psbt), before);
}

TEST_F(PsbtBlinderTest, HostileRecordsNeverCrash)
{
    // The fixed seed repeats the same choice of changes on each run. Keys and values from
    // GetRandHash still differ.
    robustness::Rng rng(0x626c696e64ULL);
    auto random_bytes = [&](size_t n) {
        std::vector<unsigned char> v(n);
        for (auto& b : v) b = static_cast<unsigned char>(rng.Next());
        return v;
    };
    // Returns zero in one case of four, the out-of-range ORDER in one, and a random value in the
    // other two, so the boundaries come up often.
    auto random_scalar = [&]() {
        uint256 s;
        switch (rng.Below(4)) {
        case 0: break;
        case 1: s = ORDER; break;
        default: s = GetRandHash(); break;
        }
        return s;
    };
    for (int iter = 0; iter < 80; ++iter) {
        TwoByTwo t;
        BlinderInputs known = t.Knows({0, 1});
        // One to four changes, which may fall on the same record. Later ones must therefore cope
        // with what earlier ones left.
        const int changes = 1 + int(rng.Below(4));
        for (int c = 0; c < changes; ++c) {
            PSBTInput& in = t.psbt.inputs[rng.Below(2)];
            // Three outputs, so the fee output can be hit as well.
            PSBTOutput& out = t.psbt.outputs[rng.Below(3)];
            switch (rng.Below(14)) {
            case 0: in.witness_utxo.nAsset.vchCommitment = random_bytes(rng.Below(40)); break;
            case 1:
                // An earlier change may have left this vector empty, and then there is no first
                // byte to replace.
                if (!in.witness_utxo.nAsset.vchCommitment.empty()) in.witness_utxo.nAsset.vchCommitment[0] = static_cast<unsigned char>(rng.Next());
                break;
            case 2: in.prev_out.reset(); in.m_issuance_value = CAmount(rng.Next()); break;
            // 33 bytes is the length of a commitment and 9 that of an explicit amount, so the
            // length is plausible while the content is random.
            case 3: in.m_issuance_inflation_keys_commitment.vchCommitment = random_bytes(rng.Below(2) ? 33 : 9); break;
            case 4: in.m_issuance_blinding_nonce = GetRandHash(); in.m_issuance_value = 1; break;
            case 5: out.amount = CAmount(rng.Next()); break;
            case 6: out.m_blinding_pubkey = CPubKey(random_bytes(rng.Below(2) ? 33 : 65)); break;
            // Values 0 to 3, of which 2 and 3 lie beyond the two inputs.
            case 7: out.m_blinder_index = uint32_t(rng.Below(4)); break;
            case 8: out.script.reset(); break;
            case 9: out.m_value_rangeproof = random_bytes(rng.Below(10)); break;
            // Index 2 describes an input the container does not have; 0 and 1 replace true data
            // with false.
            case 10: known[uint32_t(rng.Below(3))] = {CAmount(rng.Next()), CAsset(GetRandHash()), random_scalar(), random_scalar()}; break;
            // The offset may be zero or out of range, as one read from another party's container
            // could be.
            case 11: t.psbt.scalar_offsets.insert(random_scalar()); break;
            // A previous transaction without outputs, so the input's index points at nothing in
            // it.
            case 12: in.non_witness_utxo = MakeTransactionRef(CMutableTransaction()); break;
            default: out.m_ecdh_pubkey = CPubKey(random_bytes(33)); break;
            }
        }
        const auto before = Bytes(t.psbt);
        const BlindingStatus status = BlindPartiallySignedTx(t.psbt, known);
        // Which status comes back is left open, since random changes may cancel or miss. It only
        // has to be a known one with a message.
        ASSERT_LE(int(status), int(BlindingStatus::NO_OUTPUTS_TO_BLIND));
        EXPECT_FALSE(BlindingStatusMessage(status).empty());
        // The all-or-nothing rule holds for arbitrary damage too: unless the status is OK, the
        // bytes are as before.
        if (status != BlindingStatus::OK) { EXPECT_EQ(Bytes(t.psbt), before); }
    }

    // Containers read from damaged bytes are blinded or refused cleanly.
    TwoByTwo t;
    const auto sample = Bytes(t.psbt);
    const BlinderInputs known = t.Knows({0, 1});
    robustness::ExerciseWith(
        sample,
        [&](const std::vector<unsigned char>& bytes) {
            CDataStream ss(bytes, SER_NETWORK, NET_PROTOCOL_VERSION);
            PartiallySignedTx read;
            // Reading throws on bytes that do not parse, so blinding is reached only by damaged
            // containers that still form valid records.
            ss >> read;
            // The known data stays that of the undamaged sample, so it may disagree with the coins
            // and outputs just read.
            const BlindingStatus status = BlindPartiallySignedTx(read, known);
            ASSERT_LE(int(status), int(BlindingStatus::NO_OUTPUTS_TO_BLIND));
        },
        80);
}
