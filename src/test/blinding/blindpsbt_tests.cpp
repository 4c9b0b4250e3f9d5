// The explicit proofs of blinded PSBT data, their makers and verifiers, and
// the input and output proof checks.
#include <blindpsbt.h>
#include <test/blinding/blinding_test_util.h>
#include <test/primitives/robustness.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace blinding_test;

namespace {

/** A committed amount and asset with everything needed to prove them. */
struct Committed {
    CAmount amount;
    CAsset asset;
    // Drawn anew for every object, so two objects with the same amount and asset still have
    // different commitments. A proof from one does not fit the other.
    uint256 vbf = RandomFactor(), abf = RandomFactor();
    secp256k1_generator gen;
    secp256k1_pedersen_commitment commit;
    CBlindableAsset conf_asset;
    CBlindableValue conf_value;

    Committed(CAmount a, const CAsset& id) : amount(a), asset(id)
    {
        // The asset must be committed first: this call fills gen, and the value commitment is
        // built on that blinded generator.
        MakeAssetCommitment(conf_asset, gen, asset, abf);
        MakeValueCommitment(conf_value, commit, vbf, gen, amount);
    }
    std::vector<unsigned char> ValueProof() const
    {
        std::vector<unsigned char> proof;
        // EXPECT rather than ASSERT, since ASSERT can only be used in functions returning void.
        // After a failure the caller still receives whatever proof holds.
        EXPECT_TRUE(MakeExplicitValueProof(proof, vbf, amount, commit, gen));
        return proof;
    }
    std::vector<unsigned char> AssetProof() const
    {
        std::vector<unsigned char> proof;
        EXPECT_TRUE(MakeExplicitAssetProof(proof, asset, conf_asset.vchCommitment, abf));
        return proof;
    }
};

// Reads the minimum from the proof's public header. No commitment is needed and the proof itself
// is not verified, so this tells what the proof claims, not that it holds.
uint64_t ProvenMinimum(const std::vector<unsigned char>& proof)
{
    int exp = 0, mantissa = 0;
    uint64_t min_value = 0, max_value = 0;
    EXPECT_EQ(secp256k1_rangeproof_info(CheckContext(), &exp, &mantissa, &min_value, &max_value, proof.data(), proof.size()), 1);
    return min_value;
}

// The minimum is 0 for outputs that cannot be spent and 1 for the others. An empty script falls on
// either side depending on the mode, which is why it appears twice in the table.
TEST(BlindPsbtProofs, RangeProofMinimumFollowsTheScript)
{
    CScript burn;
    burn << OP_RETURN << std::vector<unsigned char>{1, 2};
    // One byte over the limit and filled with OP_1, so the length alone sets this script apart
    // from an ordinary one.
    CScript huge(std::vector<unsigned char>(MAX_SCRIPT_SIZE + 1, 0x51));
    const CScript key_script = PayToKeyScript(NewKey());
    struct Case {
        std::string name;
        CScript script;
        bool quillon;
        uint64_t minimum;
    };
    const Case cases[] = {
        {"OP_RETURN", burn, true, 0},
        {"longer than the script limit", huge, true, 0},
        {"empty in quillon mode", CScript(), true, 0},
        {"empty in plain mode", CScript(), false, 1},
        {"ordinary script", key_script, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set inside the loop because the mode belongs to the case; it must be in force before the
        // proof is made.
        ModeGuard mode{c.quillon};
        // The amount 10 lies above both possible minimums, so this proof must succeed for every
        // case in the table.
        const Committed v(10, AssetFromByte(5));
        std::vector<unsigned char> proof;
        ASSERT_TRUE(MakeValueRangeProof(proof, v.vbf, RandomFactor(), v.amount, c.script, v.commit, v.gen, v.asset, v.abf));
        EXPECT_EQ(ProvenMinimum(proof), c.minimum);
        const Committed zero(0, AssetFromByte(5));
        // An amount of 0 can be proved when the minimum is 0, but lies below a minimum of 1, so
        // the maker must then refuse. The expected result is therefore whether the case's minimum
        // is 0.
        EXPECT_EQ(MakeValueRangeProof(proof, zero.vbf, RandomFactor(), 0, c.script, zero.commit, zero.gen, zero.asset, zero.abf),
                  c.minimum == 0);
    }
}

TEST(BlindPsbtProofs, ExplicitProofsBindTheirAmountAndAsset)
{
    const Committed v(12345, AssetFromByte(5));
    const auto value_proof = v.ValueProof();
    EXPECT_TRUE(VerifyExplicitValueProof(12345, v.conf_value.vchCommitment, value_proof, v.conf_asset.vchCommitment));
    // The same proof and commitments with an amount one higher: the proof must hold for exactly
    // 12345, not for a range around it.
    EXPECT_FALSE(VerifyExplicitValueProof(12346, v.conf_value.vchCommitment, value_proof, v.conf_asset.vchCommitment));
    EXPECT_FALSE(VerifyExplicitValueProof(12345, v.conf_value.vchCommitment, {}, v.conf_asset.vchCommitment));
    std::vector<unsigned char> via_bytes;
    // This maker takes the serialized commitments and parses them itself, whereas ValueProof
    // passes parsed ones. Both results must satisfy the same verifier.
    ASSERT_TRUE(MakeExplicitValueProofFromCommitments(via_bytes, v.vbf, 12345, v.conf_value.vchCommitment, v.conf_asset.vchCommitment));
    EXPECT_TRUE(VerifyExplicitValueProof(12345, v.conf_value.vchCommitment, via_bytes, v.conf_asset.vchCommitment));
    // Wire forms that do not parse are refused rather than trusted.
    auto bad_prefix = v.conf_value.vchCommitment;
    // Serialized value commitments start with 0x08 or 0x09, so this prefix cannot be parsed.
    bad_prefix[0] = 0x07;
    // Drops the last byte, leaving 32 of the 33 that a serialized generator needs.
    const std::vector<unsigned char> short_asset(v.conf_asset.vchCommitment.begin(), v.conf_asset.vchCommitment.end() - 1);
    std::vector<unsigned char> refused;
    EXPECT_FALSE(MakeExplicitValueProofFromCommitments(refused, v.vbf, 12345, bad_prefix, v.conf_asset.vchCommitment));
    EXPECT_FALSE(MakeExplicitValueProofFromCommitments(refused, v.vbf, 12345, v.conf_value.vchCommitment, short_asset));
    // The two commitments are swapped. Both are 33 bytes long, so the length cannot give this
    // away; the prefixes do, as generators start with 0x0a or 0x0b.
    EXPECT_FALSE(MakeExplicitValueProofFromCommitments(refused, v.vbf, 12345, v.conf_asset.vchCommitment, v.conf_value.vchCommitment));

    const auto asset_proof = v.AssetProof();
    EXPECT_EQ(asset_proof, v.AssetProof()) << "the explicit asset proof is deterministic";
    EXPECT_TRUE(VerifyExplicitAssetProof(v.asset, asset_proof, v.conf_asset.vchCommitment));
    EXPECT_FALSE(VerifyExplicitAssetProof(AssetFromByte(6), asset_proof, v.conf_asset.vchCommitment));
    // The original 33 bytes remain intact in front, so accepting this would mean that trailing
    // data is ignored.
    auto longer = v.conf_asset.vchCommitment;
    longer.push_back(0);
    EXPECT_FALSE(VerifyExplicitAssetProof(v.asset, asset_proof, longer));
    std::vector<unsigned char> unused;
    // Asset 6 with this blinding factor does not open a commitment made for asset 5, so the maker
    // must refuse instead of returning a proof that cannot verify.
    EXPECT_FALSE(MakeExplicitAssetProof(unused, AssetFromByte(6), v.conf_asset.vchCommitment, v.abf));
}

TEST(BlindPsbtProofs, SurjectionProofsHideAmongAtMostTheGivenInputs)
{
    const Committed out(1, AssetFromByte(5));
    for (const size_t n : {size_t(1), size_t(5)}) {
        std::vector<secp256k1_fixed_asset_tag> tags(n);
        std::vector<secp256k1_generator> gens(n);
        std::vector<uint256> blinders(n);
        for (size_t k = 0; k < n; ++k) {
            // The output's own asset comes last and the others are decoys. With n = 5 the decoys
            // use bytes 0x70 to 0x73 and index 4 holds the real asset; with n = 1 there are no
            // decoys.
            const CAsset id = k == n - 1 ? out.asset : AssetFromByte(uint8_t(0x70 + k));
            blinders[k] = RandomFactor();
            CBlindableAsset a;
            MakeAssetCommitment(a, gens[k], id, blinders[k]);
            // The tags hold the plain asset ids while gens holds their blinded generators. Entry k
            // of tags, gens and blinders must describe the same input.
            std::memcpy(tags[k].data, id.begin(), 32);
        }
        std::vector<unsigned char> first, second;
        ASSERT_TRUE(MakeAssetSurjectionProof(first, tags, gens, blinders, out.abf, out.gen, out.asset, 3));
        ASSERT_TRUE(MakeAssetSurjectionProof(second, tags, gens, blinders, out.abf, out.gen, out.asset, 3));
        secp256k1_surjectionproof sjp;
        ASSERT_EQ(secp256k1_surjectionproof_parse(CheckContext(), &sjp, first.data(), first.size()), 1);
        // The last argument above caps the subset at 3: one candidate gives min(1, 3) = 1 used
        // input, five give min(5, 3) = 3.
        EXPECT_EQ(secp256k1_surjectionproof_n_used_inputs(CheckContext(), &sjp), std::min<size_t>(n, 3));
        // With one candidate there is nothing to choose; among several each
        // proof's fresh seed picks its subset (the ring over one subset is
        // fixed by its inputs, so two proofs may still agree by chance: with
        // 5 candidates and 3 used, 1 in 6; twenty proofs over one subset
        // would be a stuck seed).
        if (n > 1) {
            bool varied = first != second;
            // The real asset must be in the subset, so the choice is 2 of the 4 decoys, or 6
            // subsets. The loop stops at the first difference; second and twenty more proofs all
            // matching first by chance has odds of 1 in 6^21.
            for (int i = 0; i < 20 && !varied; ++i) {
                std::vector<unsigned char> another;
                ASSERT_TRUE(MakeAssetSurjectionProof(another, tags, gens, blinders, out.abf, out.gen, out.asset, 3));
                varied = another != first;
            }
            EXPECT_TRUE(varied) << "a fresh seed per proof";
        }
    }
}

/** A PSBT output blinded to a key with both explicit proofs. */
PSBTOutput BlindedPsbtOutput(const Committed& v)
{
    PSBTOutput out(2);
    out.m_blinding_pubkey = NewKey().GetPubKey();
    out.amount = v.amount;
    out.m_asset = v.asset.id;
    out.m_value_commitment = v.conf_value;
    out.m_asset_commitment = v.conf_asset;
    uint256 nonce;
    // Fills both the nonce and the output's ephemeral public key from the blinding key. It must
    // run before the range proof, which takes the nonce.
    MakeBlindingNonce(nonce, out.m_ecdh_pubkey, out.m_blinding_pubkey);
    // The script is an ordinary one, so the proven minimum is 1 and v.amount must be at least
    // that.
    EXPECT_TRUE(MakeValueRangeProof(out.m_value_rangeproof, v.vbf, nonce, v.amount, PayToKeyScript(NewKey()), v.commit, v.gen, v.asset,
                                    v.abf));
    // A single byte is not a parsable surjection proof. The first case of OutputStatuses still
    // expects OK, so that status says nothing about the validity of this field.
    out.m_asset_surjection_proof = {1};
    out.m_blind_value_proof = v.ValueProof();
    out.m_blind_asset_proof = v.AssetProof();
    return out;
}

// Each case starts from a fully blinded output and changes it in one respect, so the expected
// status can be traced to that change.
TEST(BlindPsbtChecks, OutputStatuses)
{
    ModeGuard mode{true};
    const Committed v(777, AssetFromByte(5));
    // Supplies a foreign asset id and an asset proof that is well formed but made for another
    // commitment.
    const Committed other(778, AssetFromByte(6));
    struct Case {
        std::string name;
        std::function<void(PSBTOutput&)> change;
        ProofCheckStatus expected;
    };
    // An explicit amount or asset is a claim that needs its proof: with the proof cleared the
    // status is MISSING, with a claim that disagrees with the proof it is INVALID. Changing the
    // amount to 778 keeps the proof for 777. Dropping the amount together with its proof leaves no
    // claim to check and gives OK.
    const Case cases[] = {
        {"fully blinded with valid proofs", [](PSBTOutput&) {}, ProofCheckStatus::OK},
        {"no blinding key, proofs present", [](PSBTOutput& o) { o.m_blinding_pubkey = CPubKey(); }, ProofCheckStatus::OK},
        {"no range proof", [](PSBTOutput& o) { o.m_value_rangeproof.clear(); }, ProofCheckStatus::BLINDING_MISMATCH},
        {"amount without its proof", [](PSBTOutput& o) { o.m_blind_value_proof.clear(); }, ProofCheckStatus::MISSING_VALUE_PROOF},
        {"amount that is a lie", [](PSBTOutput& o) { o.amount = 778; }, ProofCheckStatus::INVALID_VALUE_PROOF},
        {"no amount shown", [](PSBTOutput& o) { o.amount.reset(); o.m_blind_value_proof.clear(); }, ProofCheckStatus::OK},
        {"asset without its proof", [](PSBTOutput& o) { o.m_blind_asset_proof.clear(); }, ProofCheckStatus::MISSING_ASSET_PROOF},
        {"asset that is a lie", [&](PSBTOutput& o) { o.m_asset = other.asset.id; }, ProofCheckStatus::INVALID_ASSET_PROOF},
        {"asset proof of another output", [&](PSBTOutput& o) { o.m_blind_asset_proof = other.AssetProof(); },
         ProofCheckStatus::INVALID_ASSET_PROOF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for every case, so a change made by one does not reach the next.
        PSBTOutput out = BlindedPsbtOutput(v);
        c.change(out);
        EXPECT_EQ(CheckOutputBlindProofs(out), c.expected);
    }
}

// The input counterpart of OutputStatuses: explicit claims are compared with the commitments in
// the spent output instead of with fields of the same record.
TEST(BlindPsbtChecks, InputStatuses)
{
    ModeGuard mode{true};
    const Committed v(777, AssetFromByte(5));
    struct Case {
        std::string name;
        std::function<void(PSBTInput&)> change;
        ProofCheckStatus expected;
    };
    // A proof is meaningful only against a commitment, so an explicit claim on an unblinded spent
    // output is BLINDING_MISMATCH even where the amount, 777, is correct. With an unknown spent
    // output, or with nothing claimed, the expected status is OK.
    const Case cases[] = {
        {"valid proofs against the spent output", [](PSBTInput&) {}, ProofCheckStatus::OK},
        {"spent output unknown", [](PSBTInput& i) { i.witness_utxo = CTxOut(); }, ProofCheckStatus::OK},
        {"nothing explicit", [](PSBTInput& i) { i.m_explicit_value.reset(); i.m_explicit_asset.SetNull(); }, ProofCheckStatus::OK},
        {"value without proof", [](PSBTInput& i) { i.m_value_proof.clear(); }, ProofCheckStatus::MISSING_VALUE_PROOF},
        {"value of an unblinded output", [](PSBTInput& i) { i.witness_utxo.nValue.SetToAmount(777); }, ProofCheckStatus::BLINDING_MISMATCH},
        {"value that is a lie", [](PSBTInput& i) { i.m_explicit_value = 1; }, ProofCheckStatus::INVALID_VALUE_PROOF},
        {"asset without proof", [](PSBTInput& i) { i.m_asset_proof.clear(); }, ProofCheckStatus::MISSING_ASSET_PROOF},
        {"asset of an unblinded output", [](PSBTInput& i) {
             i.witness_utxo.nAsset.SetToAsset(AssetFromByte(5));
             // Removing the explicit value leaves the asset as the sole claim, so the mismatch has
             // to come from the asset.
             i.m_explicit_value.reset();
         },
         ProofCheckStatus::BLINDING_MISMATCH},
        {"asset that is a lie", [](PSBTInput& i) { i.m_explicit_asset = AssetFromByte(6).id; }, ProofCheckStatus::INVALID_ASSET_PROOF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PSBTInput in(2);
        // Both fields start out committed, matching the proofs set below; the cases then replace
        // one side or the other.
        in.witness_utxo.nValue = v.conf_value;
        in.witness_utxo.nAsset = v.conf_asset;
        in.witness_utxo.scriptPubKey = PayToKeyScript(NewKey());
        in.m_explicit_value = v.amount;
        in.m_value_proof = v.ValueProof();
        in.m_explicit_asset = v.asset.id;
        in.m_asset_proof = v.AssetProof();
        c.change(in);
        EXPECT_EQ(CheckInputBlindProofs(in), c.expected);
    }
}

// Damages one ingredient at a time and expects the verifiers to return false, whatever the bytes
// look like.
TEST(BlindPsbtProofs, MalformedProofsAndCommitmentsFailCleanly)
{
    const Committed v(4242, AssetFromByte(5));
    const auto value_proof = v.ValueProof();
    const auto asset_proof = v.AssetProof();
    const auto& value_bytes = v.conf_value.vchCommitment;
    const auto& asset_bytes = v.conf_asset.vchCommitment;
    // The undamaged data must verify first. Otherwise the rejections below would prove nothing.
    ASSERT_TRUE(VerifyExplicitValueProof(4242, value_bytes, value_proof, asset_bytes));
    ASSERT_TRUE(VerifyExplicitAssetProof(v.asset, asset_proof, asset_bytes));

    // A fixed seed repeats the same sequence of mutations on every run, so a failing iteration can
    // be reproduced.
    robustness::Rng rng(0x70736274ULL);
    // Works on its own copy, so the originals stay intact for the next round. An empty input is
    // returned early because there is no index to draw from.
    auto mutate = [&](std::vector<unsigned char> bytes) {
        if (bytes.empty()) return bytes;
        switch (rng.Below(3)) {
        // Flips a single bit, which is sure to change the chosen byte.
        case 0: bytes[size_t(rng.Below(bytes.size()))] ^= uint8_t(1u << rng.Below(8)); break;
        // The new length is below the old one, from 0 to size - 1, so this is a real truncation
        // and may leave nothing at all.
        case 1: bytes.resize(size_t(rng.Below(bytes.size()))); break;
        default: for (auto& b : bytes) b = uint8_t(rng.Next()); break;
        }
        return bytes;
    };
    for (int i = 0; i < 1500; ++i) {
        // Picks the damaged ingredient: 0 for the proofs, 1 for the value commitment, 2 for the
        // asset commitment. The value verifier uses all three, so it must fail in every round.
        const int which = int(rng.Below(3));
        const auto vp = which == 0 ? mutate(value_proof) : value_proof;
        const auto vc = which == 1 ? mutate(value_bytes) : value_bytes;
        const auto ac = which == 2 ? mutate(asset_bytes) : asset_bytes;
        EXPECT_FALSE(VerifyExplicitValueProof(4242, vc, vp, ac));
        const auto ap = which == 0 ? mutate(asset_proof) : asset_proof;
        // The asset proof does not involve the value commitment. When that is the damaged part,
        // the asset proof and its commitment are untouched and would rightly verify, so the check
        // is skipped.
        if (which != 1) {
            EXPECT_FALSE(VerifyExplicitAssetProof(v.asset, ap, ac));
        }
    }
}

} // namespace
