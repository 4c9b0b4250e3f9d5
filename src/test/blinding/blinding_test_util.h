// Shared pieces of the blinding tests: the program environment (curve
// contexts, a custom confidential chain, the proof caches), keys, and an independent
// check that a transaction's commitments balance and its proofs verify with
// the node's own range- and surjection-proof checkers.
#ifndef KORVANE_TEST_BLINDING_BLINDING_TEST_UTIL_H
#define KORVANE_TEST_BLINDING_BLINDING_TEST_UTIL_H

#include <blind.h>
#include <chainparams.h>
#include <common/args.h>
#include <issuance.h>
#include <key.h>
#include <pubkey.h>
#include <random.h>
#include <script/sigcache.h>
#include <test/primitives/mode_guard.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace blinding_test {

/** A spent output as the amount rules see it. */
struct SpentOutput {
    CBlindableValue value;
    CBlindableAsset asset;
};

// Passing true asks for a compressed key, so the public keys that follow are 33 bytes long.
inline CKey NewKey()
{
    CKey key;
    key.MakeNewKey(true);
    return key;
}

// A raw 256-bit number, not reduced modulo the curve order. The library refuses a factor at or
// above the order, but the chance of drawing one is about 1 in 2^128.
inline uint256 RandomFactor() { return GetRandHash(); }

// A bare pay-to-pubkey script. It is neither empty nor an OP_RETURN, so range proofs made for it
// have a minimum of 1.
inline CScript PayToKeyScript(const CKey& key)
{
    const CPubKey pub = key.GetPubKey();
    CScript script;
    script << std::vector<unsigned char>(pub.begin(), pub.end()) << OP_CHECKSIG;
    return script;
}

// Reads the selected chain's parameters, so BlindingEnvironment::SetUp must have run SelectParams
// first.
inline CAsset PeggedAsset() { return Params().GetConsensus().pegged_asset; }

// Repeats b over all 32 bytes: equal bytes give equal assets and different bytes give different
// ones, which lets tests name assets by a small number.
inline CAsset AssetFromByte(unsigned char b)
{
    CAsset asset;
    std::memset(asset.begin(), b, 32);
    return asset;
}

/** A fresh context for the independent checks, as the amounts verification
 *  owns one of its own. */
inline secp256k1_context* CheckContext()
{
    // Built on the first call and kept until the program exits, so callers must not destroy it.
    // Signing is needed to build commitments, verification to check proofs and the tally.
    static secp256k1_context* const ctx = secp256k1_context_create(SECP256K1_CONTEXT_VERIFY | SECP256K1_CONTEXT_SIGN);
    return ctx;
}

// A committed asset yields its blinded generator, an explicit one the plain generator derived from
// its id. A null asset returns false, and gen must not be used then.
inline bool GeneratorOf(const CBlindableAsset& asset, secp256k1_generator& gen)
{
    if (asset.IsCommitment()) return secp256k1_generator_parse(CheckContext(), &gen, asset.vchCommitment.data()) == 1;
    if (asset.IsExplicit()) return secp256k1_generator_generate(CheckContext(), &gen, asset.GetAsset().begin()) == 1;
    return false;
}

// An explicit amount becomes a commitment with a zero blinding factor, so it can be summed with
// real commitments. An explicit amount of 0 would be the point at infinity, which the library
// cannot represent, so the result is false, as it is for a null value.
inline bool CommitmentOf(const CBlindableValue& value, const secp256k1_generator& gen, secp256k1_pedersen_commitment& commit)
{
    if (value.IsCommitment()) return secp256k1_pedersen_commitment_parse(CheckContext(), &commit, value.vchCommitment.data()) == 1;
    if (!value.IsExplicit()) return false;
    static const unsigned char zero[32] = {0};
    return secp256k1_pedersen_commit(CheckContext(), &commit, zero, uint64_t(value.GetAmount()), &gen) == 1;
}

inline std::vector<unsigned char> GeneratorBytes(const secp256k1_generator& gen)
{
    std::vector<unsigned char> out(33);
    secp256k1_generator_serialize(CheckContext(), out.data(), &gen);
    return out;
}

/** The amount rules over mtx: every committed value carries a valid range
 *  proof, every committed asset a surjection proof over the inputs' assets
 *  (spent asset, issued asset, token, in input order), and the inputs'
 *  commitments (issuances included) sum to the outputs'. */
inline ::testing::AssertionResult AmountsBalanceAndProve(const CMutableTransaction& mtx, const std::vector<SpentOutput>& spent)
{
    const CachingRangeProofChecker range_checker(false);
    const CachingSurjectionProofChecker surjection_checker(false);
    secp256k1_context* ctx = CheckContext();
    std::vector<secp256k1_pedersen_commitment> ins, outs;
    std::vector<secp256k1_generator> targets;
    // Checked before the loop, which indexes spent by input number.
    if (spent.size() != mtx.vin.size()) return ::testing::AssertionFailure() << "one spent output per input";
    for (size_t i = 0; i < mtx.vin.size(); ++i) {
        secp256k1_generator gen;
        secp256k1_pedersen_commitment commit;
        if (!GeneratorOf(spent[i].asset, gen) || !CommitmentOf(spent[i].value, gen, commit)) {
            return ::testing::AssertionFailure() << "spent output " << i << " unreadable";
        }
        // A surjection proof refers to its candidates by position, so targets must be filled in
        // the order the prover used.
        targets.push_back(gen);
        ins.push_back(commit);
        const CTxIn& in = mtx.vin[i];
        if (!in.HasAnyIssuance()) continue;
        const CAssetIssuance& iss = in.assetIssuance;
        CAsset asset, token;
        uint256 entropy = iss.assetEntropy;
        // A null nonce marks a new issuance, whose entropy is derived from the outpoint and the
        // assetEntropy field. For a reissuance that field already holds the final entropy and is
        // used unchanged.
        if (iss.assetBlindingNonce.IsNull()) GenerateAssetEntropy(entropy, in.prevout, iss.assetEntropy);
        CalculateAsset(asset, entropy);
        // The token id depends on whether the issued amount is committed, so the same entropy
        // gives two different tokens for blinded and explicit issuance.
        CalculateReissuanceToken(token, entropy, iss.nAmount.IsCommitment());
        const std::pair<const CBlindableValue*, CAsset> amounts[2] = {{&iss.nAmount, asset}, {&iss.nInflationKeys, token}};
        for (int k = 0; k < 2; ++k) {
            const CBlindableValue& amount = *amounts[k].first;
            // A null amount issues nothing and adds neither a surjection target nor a commitment.
            if (amount.IsNull()) continue;
            secp256k1_generator issued_gen;
            if (secp256k1_generator_generate(ctx, &issued_gen, amounts[k].second.begin()) != 1) return ::testing::AssertionFailure();
            if (!CommitmentOf(amount, issued_gen, commit)) return ::testing::AssertionFailure() << "issuance " << i << " unreadable";
            if (amount.IsCommitment()) {
                const auto& proof = k == 0 ? mtx.witness.vtxinwit.at(i).vchIssuanceAmountRangeproof
                                           : mtx.witness.vtxinwit.at(i).vchInflationKeysRangeproof;
                // Issued assets are public, so the proof is checked against the unblinded
                // generator. An issuance has no output script, hence the empty one.
                if (!range_checker.VerifyRangeProof(proof, amount.vchCommitment, GeneratorBytes(issued_gen), CScript(), ctx)) {
                    return ::testing::AssertionFailure() << "issuance range proof of input " << i << " fails";
                }
            }
            targets.push_back(issued_gen);
            ins.push_back(commit);
        }
    }
    for (size_t j = 0; j < mtx.vout.size(); ++j) {
        const CTxOut& out = mtx.vout[j];
        secp256k1_generator gen;
        secp256k1_pedersen_commitment commit;
        if (!GeneratorOf(out.nAsset, gen) || !CommitmentOf(out.nValue, gen, commit)) {
            return ::testing::AssertionFailure() << "output " << j << " unreadable";
        }
        outs.push_back(commit);
        // The witness list may be shorter than vout. An output beyond its end gets empty proofs,
        // so it fails below if it is committed and passes if it is explicit.
        const COutputWitness wit = j < mtx.witness.vtxoutwit.size() ? mtx.witness.vtxoutwit[j] : COutputWitness();
        if (out.nValue.IsCommitment() &&
            !range_checker.VerifyRangeProof(wit.vchRangeproof, out.nValue.vchCommitment, GeneratorBytes(gen), out.scriptPubKey, ctx)) {
            return ::testing::AssertionFailure() << "range proof of output " << j << " fails";
        }
        if (out.nAsset.IsCommitment()) {
            secp256k1_surjectionproof proof;
            if (wit.vchSurjectionproof.empty() ||
                secp256k1_surjectionproof_parse(ctx, &proof, wit.vchSurjectionproof.data(), wit.vchSurjectionproof.size()) != 1 ||
                !surjection_checker.VerifySurjectionProof(proof, targets, gen, ctx, mtx.GetHash())) {
                return ::testing::AssertionFailure() << "surjection proof of output " << j << " fails";
            }
        }
    }
    // Pointers are taken after ins and outs are complete, because a later push_back could move the
    // elements and leave them dangling.
    std::vector<const secp256k1_pedersen_commitment*> in_ptrs, out_ptrs;
    for (const auto& c : ins) in_ptrs.push_back(&c);
    for (const auto& c : outs) out_ptrs.push_back(&c);
    // The tally holds when inputs minus outputs is the point at infinity. An explicit input of 10
    // and outputs of 7 and 3 in the same asset cancel; with blinded ones the blinding terms must
    // cancel as well.
    if (secp256k1_pedersen_verify_tally(ctx, in_ptrs.data(), in_ptrs.size(), out_ptrs.data(), out_ptrs.size()) != 1) {
        return ::testing::AssertionFailure() << "commitments do not balance";
    }
    return ::testing::AssertionSuccess();
}

/** The curve contexts, a custom confidential chain and the proof caches for the whole
 *  test program, as after node start-up; a custom chain runs confidential
 *  and names a pegged asset. */
class BlindingEnvironment : public ::testing::Environment
{
    std::unique_ptr<ECCVerifyHandle> m_verify;

public:
    void SetUp() override
    {
        ECC_Start();
        m_verify = std::make_unique<ECCVerifyHandle>();
        SelectParams("blindtest");
        // Set before the caches are created, and forced so that it replaces a value given earlier.
        // The unit is MiB.
        g_args.ForceSetArg("-maxsigcachesize", "32");
        std::string error;
        ASSERT_TRUE(InitRangeproofCache(error)) << error;
        ASSERT_TRUE(InitSurjectionproofCache(error)) << error;
    }
    void TearDown() override
    {
        // Teardown reverses SetUp: the verify handle goes before the signing context is stopped.
        m_verify.reset();
        ECC_Stop();
    }
};

} // namespace blinding_test

#endif // KORVANE_TEST_BLINDING_BLINDING_TEST_UTIL_H
