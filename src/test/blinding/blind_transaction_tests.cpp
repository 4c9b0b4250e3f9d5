// Transaction blinding: blinded transactions pass the amount rules and open
// back to their amounts, assets and factors; inputs that cannot be blinded
// are refused, before any change where the refusal can be known up front.
#include <test/blinding/blinding_test_util.h>

#include <test/util/process_state.h> // every test starts from the state at rest

#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <string>
#include <vector>

using namespace blinding_test;

namespace {

// Exercises BlindTransaction and the helpers around it: surjection proofs, collecting blinding
// keys and the range proof size estimate. A BlindingCase gathers inputs, outputs, factors and keys
// in parallel lists, Blind hands them over, and the tests then check the returned count, the
// balance and proofs against the spent outputs, and the opening of each commitment with its
// recipient's key. Inputs and outputs must be added through the helper methods before Blind, so
// that the lists stay in step with the transaction. The environment object registered here belongs
// to GoogleTest, which deletes it.
const ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new BlindingEnvironment);

/** A transaction under construction with everything BlindTransaction reads. */
struct BlindingCase {
    CMutableTransaction tx;
    // Entry i of the input lists describes tx.vin[i]. AddInput extends all of them together, and
    // tests overwrite single entries afterwards to describe an unknown or invalid input.
    std::vector<uint256> in_vbf, in_abf;
    std::vector<CAsset> in_assets;
    std::vector<CAmount> in_amounts;
    std::vector<SpentOutput> spent;
    // An invalid key at position j leaves output j unblinded; a valid one asks for it to be
    // blinded to that key.
    std::vector<CPubKey> out_keys;
    // Holds a key for unblinded outputs as well, so that the index always equals the output's.
    std::vector<CKey> recipients;
    // Indexed by input. The lists may be empty or shorter than tx.vin, and an invalid key in them
    // means that the amount is not to be blinded.
    std::vector<CKey> issuance_keys, token_keys;
    // Results of BlindTransaction, compared later with the factors that the recipients recover.
    std::vector<uint256> out_vbf, out_abf;

    // Adds an input and the output it spends; two null factors make that output explicit, anything
    // else makes it committed. The returned reference points into tx.vin, so the next added input
    // can invalidate it.
    CTxIn& AddInput(CAmount amount, const CAsset& asset, const uint256& vbf, const uint256& abf)
    {
        CTxIn in;
        in.prevout = COutPoint(GetRandHash(), uint32_t(tx.vin.size()));
        tx.vin.push_back(in);
        in_vbf.push_back(vbf);
        in_abf.push_back(abf);
        in_assets.push_back(asset);
        in_amounts.push_back(amount);
        SpentOutput s;
        if (vbf.IsNull() && abf.IsNull()) {
            s.value.SetToAmount(amount);
            s.asset.SetToAsset(asset);
        } else {
            secp256k1_generator gen;
            secp256k1_pedersen_commitment commit;
            // The asset commitment has to come first, because it fills in the generator on which
            // the value commitment is built.
            MakeAssetCommitment(s.asset, gen, asset, abf);
            MakeValueCommitment(s.value, commit, vbf, gen, amount);
        }
        spent.push_back(s);
        return tx.vin.back();
    }
    CTxIn& AddExplicitInput(CAmount amount, const CAsset& asset) { return AddInput(amount, asset, uint256(), uint256()); }
    CTxIn& AddBlindedInput(CAmount amount, const CAsset& asset) { return AddInput(amount, asset, RandomFactor(), RandomFactor()); }

    void AddOutput(CAmount amount, const CAsset& asset, bool blind, const CScript& script)
    {
        CTxOut out;
        out.nValue.SetToAmount(amount);
        out.nAsset.SetToAsset(asset);
        out.scriptPubKey = script;
        tx.vout.push_back(out);
        // This is the blinding key, separate from the key in the script. It is made for unmarked
        // outputs too, which keeps recipients aligned with tx.vout.
        CKey recipient = NewKey();
        out_keys.push_back(blind ? recipient.GetPubKey() : CPubKey());
        recipients.push_back(recipient);
    }
    void AddOutput(CAmount amount, const CAsset& asset, bool blind = true) { AddOutput(amount, asset, blind, PayToKeyScript(NewKey())); }
    // A fee is an output with an empty script, and it is never marked for blinding by this method.
    void AddFee(CAmount amount, const CAsset& asset) { AddOutput(amount, asset, false, CScript()); }

    // Returns the number of values blinded, counting issuance amounts as well as outputs, or -1
    // for a refusal. Zero is not an error: it means that nothing was blinded. The transaction is
    // changed in place.
    int Blind(const std::vector<std::vector<unsigned char>>* aux = nullptr)
    {
        return BlindTransaction(in_vbf, in_abf, in_assets, in_amounts, out_vbf, out_abf, out_keys, issuance_keys, token_keys, tx, aux);
    }
};

class BlindTransactionTest : public ::testing::Test
{
protected:
    // Declared before pegged, so the guard is already in force when PeggedAsset runs.
    ModeGuard mode{true};
    const CAsset pegged = PeggedAsset();
};

/** Each blinded output opens with its recipient's key to what was sent and
 *  to the factors BlindTransaction reported. */
void ExpectOutputsOpen(const BlindingCase& c, const std::vector<CAmount>& amounts, const std::vector<CAsset>& assets)
{
    for (size_t j = 0; j < c.tx.vout.size(); ++j) {
        const CTxOut& out = c.tx.vout[j];
        // Explicit outputs are skipped but still take up an index, so the expected lists need an
        // entry for the fee too.
        if (!out.nValue.IsCommitment()) continue;
        // An impossible amount to start from, so a result that was not written cannot pass for a
        // real one.
        CAmount amount = -1;
        uint256 vbf, abf;
        CAsset asset;
        // A failure here ends this helper but not the test that called it.
        ASSERT_EQ(UnblindConfidentialPair(c.recipients[j], out.nValue, out.nAsset, out.nNonce, out.scriptPubKey,
                                          c.tx.witness.vtxoutwit[j].vchRangeproof, amount, vbf, asset, abf),
                  1)
            << "output " << j;
        EXPECT_EQ(amount, amounts[j]);
        EXPECT_EQ(asset, assets[j]);
        EXPECT_EQ(vbf, c.out_vbf[j]);
        EXPECT_EQ(abf, c.out_abf[j]);
        EXPECT_TRUE(VerifyCommitmentOpening(out.nValue, out.nAsset, amount, asset, vbf, abf));
        // The same opening with an amount one higher must fail, which shows that the check above
        // really depends on the amount.
        EXPECT_FALSE(VerifyCommitmentOpening(out.nValue, out.nAsset, amount + 1, asset, vbf, abf));

        // Someone else's key opens nothing.
        EXPECT_EQ(UnblindConfidentialPair(NewKey(), out.nValue, out.nAsset, out.nNonce, out.scriptPubKey,
                                          c.tx.witness.vtxoutwit[j].vchRangeproof, amount, vbf, asset, abf),
                  0);
    }
}

TEST_F(BlindTransactionTest, BlindedTransactionsPassTheAmountRulesAndOpen)
{
    struct Shape {
        std::string name;
        bool blinded_inputs;
        int explicit_inputs;
    };
    const Shape shapes[] = {
        {"explicit inputs only", false, 2},
        {"blinded inputs only", true, 0},
        {"a blinded and an explicit input", true, 1},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        BlindingCase c;
        if (shape.blinded_inputs) c.AddBlindedInput(60000, pegged);
        for (int i = 0; i < shape.explicit_inputs; ++i) c.AddExplicitInput(50000, pegged);
        // With no explicit input to go with it, a second blinded input brings the total to the
        // same 110000 as in the mixed shape.
        if (shape.blinded_inputs && shape.explicit_inputs == 0) c.AddBlindedInput(50000, pegged);
        // Two explicit inputs give 2 * 50000 = 100000. With a blinded input the total is 60000 +
        // 50000 = 110000, where max turns the zero explicit inputs of the second shape into one,
        // for the extra blinded input.
        const CAmount total = shape.blinded_inputs ? 60000 + 50000 * std::max(shape.explicit_inputs, 1) : 100000;
        c.AddOutput(70000, pegged);
        // The change takes up the rest so that the amounts balance: 29000 from a total of 100000,
        // or 39000 from 110000.
        c.AddOutput(total - 70000 - 1000, pegged);
        c.AddFee(1000, pegged);

        ASSERT_EQ(c.Blind(), 2);
        EXPECT_TRUE(c.tx.vout[0].nValue.IsCommitment() && c.tx.vout[1].nValue.IsCommitment());
        EXPECT_TRUE(c.tx.vout[2].nValue.IsExplicit());
        EXPECT_TRUE(AmountsBalanceAndProve(c.tx, c.spent));
        // The last entry stands for the explicit fee and only keeps the lists as long as the
        // outputs.
        ExpectOutputsOpen(c, {70000, total - 71000, 1000}, {pegged, pegged, pegged});
    }
}

TEST_F(BlindTransactionTest, AProofOverOtherInputsOrAnAlteredAmountFailsTheCheck)
{
    // The checks above must catch what a broken blinder would produce.
    BlindingCase c;
    c.AddBlindedInput(60000, pegged);
    c.AddBlindedInput(50000, pegged);
    c.AddOutput(70000, pegged);
    c.AddOutput(39000, pegged);
    c.AddFee(1000, pegged);
    ASSERT_EQ(c.Blind(), 2);
    ASSERT_TRUE(AmountsBalanceAndProve(c.tx, c.spent));

    // Both inputs hold the same asset and their sum does not depend on order, so the balance alone
    // could not tell the lists apart. The surjection proofs can, as they are made over the input
    // generators in sequence.
    std::vector<SpentOutput> swapped = {c.spent[1], c.spent[0]};
    EXPECT_FALSE(AmountsBalanceAndProve(c.tx, swapped));

    CMutableTransaction more = c.tx;
    // Raising the explicit fee from 1000 to 1001 makes the outputs exceed the inputs by one while
    // the proofs stay untouched.
    more.vout[2].nValue.SetToAmount(1001);
    EXPECT_FALSE(AmountsBalanceAndProve(more, c.spent));
}

TEST_F(BlindTransactionTest, ASingleValueWithNothingToHideBehindStaysExplicit)
{
    BlindingCase c;
    // With explicit inputs and fee, anyone can work out the single remaining amount as 100000 -
    // 1000 = 99000, so a commitment would hide nothing.
    c.AddExplicitInput(100000, pegged);
    c.AddOutput(99000, pegged);
    c.AddFee(1000, pegged);
    const CMutableTransaction before = c.tx;
    // The result is zero and not -1: leaving the output explicit is a normal outcome, and the
    // output must come back unchanged.
    EXPECT_EQ(c.Blind(), 0);
    EXPECT_EQ(c.tx.vout[0], before.vout[0]);

    // With a known input factor the same single output can be blinded.
    BlindingCase d;
    d.AddBlindedInput(100000, pegged);
    d.AddOutput(99000, pegged);
    d.AddFee(1000, pegged);
    EXPECT_EQ(d.Blind(), 1);
    EXPECT_TRUE(AmountsBalanceAndProve(d.tx, d.spent));
}

TEST_F(BlindTransactionTest, BlindedIssuanceProvesAndOpensWithItsKey)
{
    // Keys on both amounts of a new issuance; outputs pay the new asset, the
    // token and the change, all blinded.
    for (const bool token_key : {true, false}) {
        SCOPED_TRACE(token_key ? "amount and token keys" : "amount key only");
        BlindingCase c;
        CTxIn& in = c.AddExplicitInput(50000, pegged);
        // The blinding nonce stays null, which makes this a new issuance, and the entropy field
        // then holds the contract hash that goes into the asset id.
        in.assetIssuance.assetEntropy = GetRandHash();
        in.assetIssuance.nAmount.SetToAmount(1000);
        in.assetIssuance.nInflationKeys.SetToAmount(3);
        const CKey issuance_key = NewKey();
        c.issuance_keys = {issuance_key};
        // An invalid key leaves the token amount explicit while keeping the list's entry for input
        // 0.
        c.token_keys = {token_key ? NewKey() : CKey()};

        uint256 entropy;
        // The issued ids have to be known before the outputs are added, and they depend on the
        // input's outpoint, so they are derived only once the input exists.
        GenerateAssetEntropy(entropy, c.tx.vin[0].prevout, c.tx.vin[0].assetIssuance.assetEntropy);
        CAsset asset, token;
        CalculateAsset(asset, entropy);
        // The amount will be a commitment, so the token is the confidential one.
        CalculateReissuanceToken(token, entropy, true);

        c.AddOutput(1000, asset);
        c.AddOutput(3, token);
        c.AddOutput(49000, pegged);
        c.AddFee(1000, pegged);
        // Three outputs and the issuance amount make four; the token amount is the fifth when it
        // has a key.
        ASSERT_EQ(c.Blind(), token_key ? 5 : 4);
        EXPECT_TRUE(c.tx.vin[0].assetIssuance.nAmount.IsCommitment());
        EXPECT_EQ(c.tx.vin[0].assetIssuance.nInflationKeys.IsCommitment(), token_key);
        EXPECT_TRUE(AmountsBalanceAndProve(c.tx, c.spent));
        ExpectOutputsOpen(c, {1000, 3, 49000, 1000}, {asset, token, pegged, pegged});

        // The issuance amount carries no ephemeral key: its own key opens it.
        CAmount amount = 0;
        uint256 vbf, abf;
        CAsset opened;
        // An issuance amount has no output around it, so the explicit asset, an empty nonce and an
        // empty script take the places of the output's fields.
        ASSERT_EQ(UnblindConfidentialPair(issuance_key, c.tx.vin[0].assetIssuance.nAmount, CBlindableAsset(asset), CConfidentialNonce(),
                                          CScript(), c.tx.witness.vtxinwit[0].vchIssuanceAmountRangeproof, amount, vbf, opened, abf),
                  1);
        EXPECT_EQ(amount, 1000);
        EXPECT_EQ(opened, asset);
        // The issued asset is passed in explicitly, so there is no asset factor to recover.
        EXPECT_TRUE(abf.IsNull());
    }
}

TEST_F(BlindTransactionTest, AnIssuanceThatIsTheLastValueStaysExplicit)
{
    BlindingCase c;
    CTxIn& in = c.AddExplicitInput(50000, pegged);
    in.assetIssuance.assetEntropy = GetRandHash();
    in.assetIssuance.nAmount.SetToAmount(1000);
    c.issuance_keys = {NewKey()};
    // Left unmarked, so that the issuance amount is the only value asking to be blinded, beside an
    // explicit input that offers no factor.
    c.AddOutput(49000, pegged, false);
    c.AddFee(1000, pegged);
    EXPECT_EQ(c.Blind(), 0);
    EXPECT_TRUE(c.tx.vin[0].assetIssuance.nAmount.IsExplicit());
}

TEST_F(BlindTransactionTest, InputsThatCannotBeBlindedAreRefused)
{
    struct Refusal {
        std::string name;
        // Receives a complete, valid case and damages it, so the refusal can be put down to that
        // change.
        std::function<void(BlindingCase&)> spoil;
        // False for problems that come to light only during the work, when the transaction may
        // already have been altered; such a case checks the return value alone.
        bool unchanged; // refused before any change
    };
    const Refusal refusals[] = {
        {"marked fee output", [&](BlindingCase& c) { c.out_keys[2] = NewKey().GetPubKey(); }, true},
        {"marked output already committed",
         [&](BlindingCase& c) {
             secp256k1_generator gen;
             secp256k1_pedersen_commitment commit;
             // The commitments carry the output's real asset and amount, so what is wrong is only
             // that the output is already committed.
             MakeAssetCommitment(c.tx.vout[0].nAsset, gen, pegged, RandomFactor());
             MakeValueCommitment(c.tx.vout[0].nValue, commit, RandomFactor(), gen, 70000);
         },
         true},
        {"marked output with a key off the curve",
         [&](BlindingCase& c) {
             // The length and the 0x02 prefix are those of a compressed key, but an x coordinate
             // of all 0xff bytes exceeds the field prime, so only a check of the point itself can
             // reject it.
             std::vector<unsigned char> bad(33, 0xff);
             bad[0] = 0x02;
             c.out_keys[0] = CPubKey(std::span<const unsigned char>(bad));
         },
         true},
        {"unknown input asset without auxiliary generators", [&](BlindingCase& c) { c.in_assets[0].SetNull(); }, true},
        {"negative known input amount", [&](BlindingCase& c) { c.in_amounts[0] = -1; }, true},
        {"issuance key on an input without issuance", [&](BlindingCase& c) { c.issuance_keys = {NewKey()}; }, true},
        {"token key on a reissuance",
         [&](BlindingCase& c) {
             // A non-null blinding nonce is what turns the issuance into a reissuance.
             c.tx.vin[1].assetIssuance.assetBlindingNonce = RandomFactor();
             c.tx.vin[1].assetIssuance.assetEntropy = GetRandHash();
             c.tx.vin[1].assetIssuance.nAmount.SetToAmount(5);
             // The first entry is an invalid key that only fills the place of input 0; the second
             // one marks input 1.
             c.token_keys = {CKey(), NewKey()};
         },
         true},
        {"reissuance claiming tokens",
         [&](BlindingCase& c) {
             c.tx.vin[1].assetIssuance.assetBlindingNonce = RandomFactor();
             c.tx.vin[1].assetIssuance.assetEntropy = GetRandHash();
             // Only a new issuance can create reissuance tokens, so a token amount next to a
             // non-null nonce is contradictory.
             c.tx.vin[1].assetIssuance.nInflationKeys.SetToAmount(5);
         },
         true},
        {"committed issuance amount",
         [&](BlindingCase& c) {
             c.tx.vin[1].assetIssuance.assetEntropy = GetRandHash();
             // The first input is a blinded one, so its spent value supplies a well-formed
             // commitment.
             c.tx.vin[1].assetIssuance.nAmount = c.spent[0].value;
         },
         true},
        {"more than ten thousand values",
         [&](BlindingCase& c) {
             const CPubKey key = NewKey().GetPubKey();
             // The two outputs already marked come on top, so the case exceeds the limit by two.
             for (size_t k = 0; k < MAX_BLINDED_VALUES; ++k) {
                 CTxOut out = c.tx.vout[0];
                 c.tx.vout.push_back(out);
                 c.out_keys.push_back(key);
             }
         },
         true},
        {"zero amount to a spendable script",
         [&](BlindingCase& c) {
             // The amounts still balance, 0 + 109000 + 1000 = 110000, which leaves the zero output
             // as the only problem.
             c.tx.vout[0].nValue.SetToAmount(0);
             c.tx.vout[1].nValue.SetToAmount(109000);
         },
         false},
        {"bit count outside the library's range", [&](BlindingCase&) { g_args.ForceSetArg("-ct_bits", "65"); }, false},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.name);
        BlindingCase c;
        // The undamaged case balances: 60000 + 50000 = 70000 + 39000 + 1000. Outputs 0 and 1 are
        // marked and output 2 is the fee, and the damaging functions rely on these positions.
        c.AddBlindedInput(60000, pegged);
        c.AddExplicitInput(50000, pegged);
        c.AddOutput(70000, pegged);
        c.AddOutput(39000, pegged);
        c.AddFee(1000, pegged);
        r.spoil(c);
        // Taken after the damage, so that only changes made by BlindTransaction count as changes.
        const CMutableTransaction before = c.tx;
        // Filled beforehand so that a refusal that cleared or extended the result list would be
        // noticed.
        c.out_vbf = {RandomFactor()};
        const std::vector<uint256> lists_before = c.out_vbf;
        EXPECT_EQ(c.Blind(), -1);
        // The argument store is global, so the bit count is set back in each round before the next
        // case or test reads it.
        g_args.ForceSetArg("-ct_bits", "52");
        if (r.unchanged) {
            EXPECT_TRUE(c.tx.vout == before.vout && c.tx.vin == before.vin && c.tx.witness == before.witness);
            EXPECT_EQ(c.out_vbf, lists_before);
        }
    }
}

TEST_F(BlindTransactionTest, AuxiliaryGeneratorsStandInForUnknownAssets)
{
    // An input of unknown asset with a caller's generator, and an output of
    // the zero id: the candidate with tag zero does not open to that id, so
    // the output gets no surjection proof and is not counted, without a stop.
    BlindingCase c;
    c.AddBlindedInput(60000, pegged);
    c.AddBlindedInput(50000, pegged);
    // A null asset marks the input as unknown. Without auxiliary generators this is refused, as
    // the list of refusals shows.
    c.in_assets[1].SetNull();
    secp256k1_generator gen;
    CBlindableAsset other;
    MakeAssetCommitment(other, gen, AssetFromByte(7), RandomFactor());
    // The first entry is the generator of input 0 itself; the other two are a commitment to a
    // different asset.
    const std::vector<std::vector<unsigned char>> aux = {c.spent[0].asset.vchCommitment, other.vchCommitment, other.vchCommitment};
    c.AddOutput(70000, pegged);
    c.AddOutput(39000, CAsset());
    c.AddFee(1000, pegged);
    // Only output 0 counts. The output of the zero id does not turn the call into a refusal.
    EXPECT_EQ(c.Blind(&aux), 1);
    EXPECT_FALSE(c.tx.witness.vtxoutwit[0].vchSurjectionproof.empty());
    EXPECT_TRUE(c.tx.witness.vtxoutwit[1].vchSurjectionproof.empty());

    // A malformed auxiliary generator is a refusal.
    BlindingCase d;
    d.AddBlindedInput(60000, pegged);
    d.AddOutput(59000, pegged);
    d.AddFee(1000, pegged);
    const std::vector<std::vector<unsigned char>> bad = {c.spent[0].asset.vchCommitment, std::vector<unsigned char>(33, 0x0a)};
    EXPECT_EQ(d.Blind(&bad), -1);
}

TEST(SurjectionProofTest, CandidateCountsAndMismatchedCandidatesFailCleanly)
{
    const CAsset asset = AssetFromByte(3);
    const uint256 out_abf = RandomFactor();
    secp256k1_generator out_gen;
    CBlindableAsset out_asset;
    MakeAssetCommitment(out_asset, out_gen, asset, out_abf);

    // Builds n candidates for one asset, each under its own blinding factor. Position k of the
    // three lists describes the same candidate, and the proof depends on that pairing.
    auto candidates = [&](size_t n, const CAsset& tag_asset) {
        std::vector<secp256k1_fixed_asset_tag> tags(n);
        std::vector<secp256k1_generator> gens(n);
        std::vector<uint256> blinders(n);
        for (size_t k = 0; k < n; ++k) {
            blinders[k] = RandomFactor();
            CBlindableAsset a;
            MakeAssetCommitment(a, gens[k], tag_asset, blinders[k]);
            std::memcpy(tags[k].data, tag_asset.begin(), 32);
        }
        return std::make_tuple(tags, gens, blinders);
    };
    std::vector<unsigned char> proof;
    {
        auto [tags, gens, blinders] = candidates(5, asset);
        EXPECT_TRUE(GenerateSurjectionProof(proof, tags, gens, blinders, out_abf, out_gen, asset));
        secp256k1_surjectionproof sjp;
        ASSERT_EQ(secp256k1_surjectionproof_parse(CheckContext(), &sjp, proof.data(), proof.size()), 1);
        // The proof does not use every candidate: three of the five are selected.
        EXPECT_EQ(secp256k1_surjectionproof_n_used_inputs(CheckContext(), &sjp), 3u);
    }
    {
        // Without candidates there is nothing to prove membership in, so the call reports failure.
        auto [tags, gens, blinders] = candidates(0, asset);
        EXPECT_FALSE(GenerateSurjectionProof(proof, tags, gens, blinders, out_abf, out_gen, asset));
    }
    {
        // One more than the 256 inputs that the library accepts for a surjection proof.
        auto [tags, gens, blinders] = candidates(257, asset);
        EXPECT_FALSE(GenerateSurjectionProof(proof, tags, gens, blinders, out_abf, out_gen, asset));
    }
    {
        // Tag zero carried by a generator of another asset, output of the zero id.
        auto [tags, gens, blinders] = candidates(2, AssetFromByte(9));
        // The generators still belong to asset 9, so the tags match the output's id while the
        // blinding factors do not fit. The proof has to fail at that step and not at the search
        // for a matching tag.
        for (auto& t : tags) std::memset(t.data, 0, 32);
        secp256k1_generator zero_gen;
        CBlindableAsset zero_asset;
        MakeAssetCommitment(zero_asset, zero_gen, CAsset(), out_abf);
        // A recognisable old content shows that a failed call leaves the caller's buffer alone.
        proof.assign(3, 0x5a);
        EXPECT_FALSE(GenerateSurjectionProof(proof, tags, gens, blinders, out_abf, zero_gen, CAsset()));
        EXPECT_EQ(proof, std::vector<unsigned char>(3, 0x5a));
    }
}

TEST(CollectBlindingPubkeysTest, OnlyExplicitValuesWithAValidKeyInTheNonce)
{
    ModeGuard mode{true};
    CMutableTransaction tx;
    const CPubKey key = NewKey().GetPubKey();
    // The valid pattern; the other outputs are copies of it that differ in one respect.
    CTxOut marked;
    marked.nValue.SetToAmount(5);
    marked.nAsset.SetToAsset(AssetFromByte(1));
    marked.nNonce.vchCommitment.assign(key.begin(), key.end());
    CTxOut plain = marked;
    plain.nNonce.SetNull();
    CTxOut off_curve = marked;
    off_curve.nNonce.vchCommitment.assign(33, 0xff);
    // Length and prefix fit a compressed key, but the x coordinate lies above the field prime, so
    // the key is not a curve point.
    off_curve.nNonce.vchCommitment[0] = 0x03;
    // Keeps the valid key in its nonce, so it is passed over because its value is already
    // committed and not for lack of a key.
    CTxOut committed = marked;
    secp256k1_generator gen;
    secp256k1_pedersen_commitment commit;
    MakeAssetCommitment(committed.nAsset, gen, AssetFromByte(1), RandomFactor());
    MakeValueCommitment(committed.nValue, commit, RandomFactor(), gen, 5);
    tx.vout = {marked, plain, off_curve, committed};

    std::vector<uint256> vbf, abf;
    std::vector<CPubKey> keys;
    CollectBlindingPubkeys(CTransaction(tx), vbf, abf, keys);
    // Outputs that are passed over still get an entry, an invalid key, so that the lists match
    // tx.vout by index.
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[0], key);
    EXPECT_FALSE(keys[1].IsValid());
    EXPECT_FALSE(keys[2].IsValid());
    EXPECT_FALSE(keys[3].IsValid());
    // The factor lists get a null entry for each of the four outputs, marked or not.
    EXPECT_EQ(vbf, std::vector<uint256>(4));
    EXPECT_EQ(abf, std::vector<uint256>(4));
}

TEST(RangeProofSizeTest, NegativeAmountsEstimateAsZero)
{
    // A negative amount is accepted and treated like zero rather than reported as an error.
    EXPECT_EQ(EstimateRangeProofSize(-5), EstimateRangeProofSize(0));
    // Checks the bound at the largest valid amount.
    EXPECT_LE(EstimateRangeProofSize(MAX_MONEY), BLIND_RANGEPROOF_MAX_SIZE);
}

} // namespace
