/*
 * Turns explicit amounts and assets of a transaction into commitments with range and surjection
 * proofs, and opens such commitments again for the holder of the blinding key. BlindTransaction
 * drives the blinding: it checks the request, gathers surjection candidates and balance entries,
 * then builds the commitments and proofs through the Make helpers and GenerateSurjectionProof.
 * UnblindConfidentialPair is the reverse of MakeRangeProof: the two must agree on the nonce, the
 * bound script and the message of asset id followed by asset blinding factor. The libsecp256k1
 * calls share one global context, which a static holder creates during static initialization and
 * destroys at exit.
 */
#include <blind.h>

#include <chainparams.h>
#include <common/args.h>
#include <crypto/check.h>
#include <crypto/sha256.h>
#include <issuance.h>
#include <random.h>

#include <algorithm>
#include <cstring>

// Null before the holder below is constructed and after it is destroyed; the functions here pass
// it on without checking, so they must not run from static initializers that may come earlier.
secp256k1_context* secp256k1_blind_context = nullptr;

namespace {

/** Owns the blinding context for the life of the program. */
class CBlindContextHolder
{
public:
    CBlindContextHolder()
    {
        // A context already present would be overwritten and leaked.
        KORVANE_CRYPTO_ASSERT(secp256k1_blind_context == NULL);
        secp256k1_blind_context = secp256k1_context_create(SECP256K1_CONTEXT_VERIFY | SECP256K1_CONTEXT_SIGN);
        KORVANE_CRYPTO_ASSERT(secp256k1_blind_context != nullptr);
    }
    ~CBlindContextHolder()
    {
        secp256k1_context_destroy(secp256k1_blind_context);
        secp256k1_blind_context = nullptr;
    }
};
const CBlindContextHolder g_blind_context_holder;

// Both ends of an output go through this hash: MakeOutputNonce when blinding and
// UnblindConfidentialPair when opening. A change here would leave receivers unable to open
// existing outputs.
uint256 HashOfSecret(const uint256& secret)
{
    uint256 out;
    CSHA256().Write(secret.begin(), 32).Finalize(out.begin());
    return out;
}

// Source of fresh blinding factors. The bytes are not reduced modulo the curve order; the library
// refuses a factor at or above it, a chance of about 1 in 2^128.
uint256 StrongRandom256()
{
    uint256 out;
    GetStrongRandBytes(out.begin(), 32);
    return out;
}

/** The generator an asset field stands for: parsed when committed, the plain
 *  generator of the id when explicit; false for any other form. */
bool ObservedGenerator(const CBlindableAsset& conf_asset, secp256k1_generator& gen)
{
    if (conf_asset.IsCommitment()) return secp256k1_generator_parse(secp256k1_blind_context, &gen, conf_asset.vchCommitment.data()) == 1;
    if (conf_asset.IsExplicit()) return secp256k1_generator_generate(secp256k1_blind_context, &gen, conf_asset.GetAsset().begin()) == 1;
    return false;
}

// Surjection proof setup compares these plain ids to find a candidate of the same asset; blinded
// generators of one asset differ and could not be matched that way.
secp256k1_fixed_asset_tag TagOf(const CAsset& asset)
{
    secp256k1_fixed_asset_tag tag;
    std::memcpy(tag.data, asset.begin(), 32);
    return tag;
}

} // namespace

bool IsUnspendableForBlinding(const CScript& script)
{
    // For these scripts a zero amount is acceptable: MakeRangeProof lowers its minimum to 0 and
    // UnblindConfidentialPair lets 0 through. An empty script counts as one of them only while
    // g_con_quillonmode is set.
    return (!script.empty() && script[0] == OP_RETURN) || script.size() > MAX_SCRIPT_SIZE || (script.empty() && g_con_quillonmode);
}

// Recovers amount, asset and both blinding factors from the range proof, returning 1 on success
// and 0 on any refusal. The rewind writes blinding_factor_out before the later checks run, so that
// value may be used only after a result of 1; the other three outputs are written at the very end.
int UnblindConfidentialPair(const CKey& blinding_key, const CBlindableValue& conf_value, const CBlindableAsset& conf_asset,
                            const CConfidentialNonce& nonce_commitment, const CScript& committed_script,
                            const std::vector<unsigned char>& range_proof, CAmount& amount_out, uint256& blinding_factor_out,
                            CAsset& asset_out, uint256& asset_blinding_factor_out)
{
    if (!blinding_key.IsValid() || range_proof.empty()) return 0;

    // Without an ephemeral key the output is an issuance pseudo-input: the
    // key itself is the nonce and no script is bound.
    uint256 nonce;
    // The bytes the range proof was bound to when signed; a script that differs from the one given
    // to MakeRangeProof makes the rewind fail.
    const unsigned char* extra = nullptr;
    size_t extra_len = 0;
    if (!nonce_commitment.IsNull()) {
        const CPubKey ephemeral(std::span<const unsigned char>(nonce_commitment.vchCommitment));
        // The nonce field comes from the transaction and may hold bytes that are no curve point,
        // which must not reach ECDH.
        if (!ephemeral.IsFullyValid()) return 0;
        const uint256 secret = blinding_key.ECDH(ephemeral);
        if (secret.IsNull()) return 0;
        nonce = HashOfSecret(secret);
        // An empty script goes in as null with length 0, the same form MakeRangeProof uses when
        // signing.
        extra = committed_script.empty() ? nullptr : committed_script.data();
        extra_len = committed_script.size();
    } else {
        // Matches the issuance part of BlindTransaction, which uses the key bytes directly as the
        // range proof nonce.
        std::memcpy(nonce.begin(), blinding_key.begin(), 32);
    }

    if (!conf_value.IsCommitment()) return 0;
    secp256k1_generator observed_gen;
    if (!ObservedGenerator(conf_asset, observed_gen)) return 0;
    secp256k1_pedersen_commitment commit;
    if (secp256k1_pedersen_commitment_parse(secp256k1_blind_context, &commit, conf_value.vchCommitment.data()) != 1) return 0;

    unsigned char message[BLIND_MESSAGE_SIZE];
    // Capacity on the way in, recovered length on the way out.
    size_t message_len = sizeof(message);
    uint64_t min_value = 0, max_value = 0, amount = 0;
    // A nonce from the wrong key fails here, so this is where an output meant for another receiver
    // is turned away. The generator passed in is the one seen in the output, because the value
    // commitment was built on it.
    if (secp256k1_rangeproof_rewind(secp256k1_blind_context, blinding_factor_out.begin(), &amount, message, &message_len, nonce.begin(),
                                    &min_value, &max_value, &commit, range_proof.data(), range_proof.size(), extra, extra_len,
                                    &observed_gen) != 1) {
        return 0;
    }
    // A shorter message would leave part of the asset id or its blinding factor unset.
    if (message_len != BLIND_MESSAGE_SIZE) return 0;

    secp256k1_generator recomputed_gen;
    // The message is just the sender's claim about the asset. Rebuilding the generator from the
    // claimed id and factor, and comparing it below with the one in the output, ties that claim to
    // the commitment.
    if (secp256k1_generator_generate_blinded(secp256k1_blind_context, &recomputed_gen, message, message + 32) != 1) return 0;

    // The nonce-less path commits no script, so its zero check sees none.
    if (amount == 0 && !IsUnspendableForBlinding(extra_len ? committed_script : CScript())) return 0;

    CAsset message_asset;
    std::memcpy(message_asset.begin(), message, 32);
    // Compared unsigned, so a pegged amount of 2^63 or more is refused too instead of passing as a
    // negative CAmount.
    if (message_asset == Params().GetConsensus().pegged_asset && amount > uint64_t(MAX_MONEY)) return 0;

    // The library's generator struct is opaque, so equality is decided on the 33-byte serialized
    // forms.
    unsigned char observed_ser[33], recomputed_ser[33];
    secp256k1_generator_serialize(secp256k1_blind_context, observed_ser, &observed_gen);
    secp256k1_generator_serialize(secp256k1_blind_context, recomputed_ser, &recomputed_gen);
    if (std::memcmp(observed_ser, recomputed_ser, 33) != 0) return 0;

    amount_out = CAmount(amount);
    asset_out = message_asset;
    std::memcpy(asset_blinding_factor_out.begin(), message + 32, 32);
    return 1;
}

// Checks a claimed opening without any range proof: it rebuilds the asset generator and then the
// value commitment from the claimed amounts and factors and compares both with what the output
// holds. An explicit value is refused even if the amount is equal, as there is no commitment to
// open.
bool VerifyCommitmentOpening(const CBlindableValue& conf_value, const CBlindableAsset& conf_asset, CAmount amount, const CAsset& asset,
                             const uint256& value_blinding_factor, const uint256& asset_blinding_factor)
{
    if (conf_value.IsNull() || conf_asset.IsNull() || asset.IsNull()) return false;
    if (conf_value.IsExplicit()) return false;
    // A cheap early refusal. An explicit asset that passes still needs a null asset blinding
    // factor, since any other factor moves the claimed generator away from the plain one.
    if (conf_asset.IsExplicit() && conf_asset.GetAsset() != asset) return false;
    secp256k1_generator observed_gen;
    if (!ObservedGenerator(conf_asset, observed_gen)) return false;
    // Must come before the cast to uint64_t below, where a negative amount would turn into a huge
    // positive one.
    if (!MoneyRange(amount)) return false;

    if (!conf_value.IsCommitment()) return false;
    secp256k1_pedersen_commitment observed_commit;
    if (secp256k1_pedersen_commitment_parse(secp256k1_blind_context, &observed_commit, conf_value.vchCommitment.data()) != 1) return false;

    secp256k1_generator claimed_gen;
    if (secp256k1_generator_generate_blinded(secp256k1_blind_context, &claimed_gen, asset.begin(), asset_blinding_factor.begin()) != 1) {
        return false;
    }
    unsigned char observed_ser[33], claimed_ser[33];
    secp256k1_generator_serialize(secp256k1_blind_context, observed_ser, &observed_gen);
    secp256k1_generator_serialize(secp256k1_blind_context, claimed_ser, &claimed_gen);
    if (std::memcmp(observed_ser, claimed_ser, 33) != 0) return false;

    secp256k1_pedersen_commitment claimed_commit;
    // The observed generator can stand in for the claimed one because their serialized forms were
    // just found equal.
    if (secp256k1_pedersen_commit(secp256k1_blind_context, &claimed_commit, value_blinding_factor.begin(), uint64_t(amount),
                                  &observed_gen) != 1) {
        return false;
    }
    unsigned char claimed_commit_ser[33];
    secp256k1_pedersen_commitment_serialize(secp256k1_blind_context, claimed_commit_ser, &claimed_commit);
    return std::memcmp(claimed_commit_ser, conf_value.vchCommitment.data(), 33) == 0;
}

size_t EstimateRangeProofSize(CAmount amount)
{
    // Has to keep the same option and default as MakeRangeProof, or the estimate would describe a
    // proof of another size.
    const int64_t bits = g_args.GetIntArg("-ct_bits", 52);
    // Negative amounts are clamped to 0; cast directly, -1 would become 2^64 - 1 and ask for the
    // size of the widest proof.
    return secp256k1_rangeproof_max_size(secp256k1_blind_context, uint64_t(std::max<CAmount>(amount, 0)), int(bits));
}

// Writes the blinded generator into conf_asset and also returns it in gen, because the value
// commitment and the proofs of the same output must be built on it. A null factor yields the plain
// generator of the asset. Failure stops the program.
void MakeAssetCommitment(CBlindableAsset& conf_asset, secp256k1_generator& gen, const CAsset& asset, const uint256& asset_blinding_factor)
{
    int ret = secp256k1_generator_generate_blinded(secp256k1_blind_context, &gen, asset.begin(), asset_blinding_factor.begin());
    KORVANE_CRYPTO_ASSERT(ret == 1);
    // The serializer writes straight into the vector's storage, so the full size must exist first.
    conf_asset.vchCommitment.resize(CBlindableAsset::nCommittedSize);
    ret = secp256k1_generator_serialize(secp256k1_blind_context, conf_asset.vchCommitment.data(), &gen);
    KORVANE_CRYPTO_ASSERT(ret != 0);
}

// Replaces the content of conf_value, so a caller that still needs the explicit amount must copy
// it first. The amount must not be negative; BlindTransaction checks that before it gets here.
void MakeValueCommitment(CBlindableValue& conf_value, secp256k1_pedersen_commitment& commit, const uint256& value_blinding_factor,
                         const secp256k1_generator& gen, CAmount amount)
{
    int ret = secp256k1_pedersen_commit(secp256k1_blind_context, &commit, value_blinding_factor.begin(), uint64_t(amount), &gen);
    // The library refuses a commitment that would be the point at infinity, such as amount 0 with
    // factor 0.
    KORVANE_CRYPTO_ASSERT(ret != 0);
    conf_value.vchCommitment.resize(CBlindableValue::nCommittedSize);
    secp256k1_pedersen_commitment_serialize(secp256k1_blind_context, conf_value.vchCommitment.data(), &commit);
    KORVANE_CRYPTO_ASSERT(conf_value.IsValid());
}

// Makes a one-time key for the output, publishes its public half in nNonce and returns the hashed
// shared secret. The receiver gets the same secret from its private key and the published half.
// Whatever nNonce held before, such as the receiver's blinding key, is overwritten, so it must be
// read earlier.
uint256 MakeOutputNonce(CTxOut& out, const CPubKey& recipient)
{
    CKey ephemeral_key;
    // Asks for a compressed key: its 33 bytes are what the nonce field holds.
    ephemeral_key.MakeNewKey(true);
    const CPubKey ephemeral_pubkey = ephemeral_key.GetPubKey();
    KORVANE_CRYPTO_ASSERT(ephemeral_pubkey.size() == CConfidentialNonce::nCommittedSize);
    out.nNonce.vchCommitment.assign(ephemeral_pubkey.begin(), ephemeral_pubkey.end());
    return HashOfSecret(ephemeral_key.ECDH(recipient));
}

bool MakeRangeProof(std::vector<unsigned char>& proof, const uint256& value_blinding_factor, const uint256& nonce, CAmount amount,
                    const CScript& script, const secp256k1_pedersen_commitment& commit, const secp256k1_generator& gen,
                    const CAsset& asset, const uint256& asset_blinding_factor)
{
    unsigned char message[BLIND_MESSAGE_SIZE];
    // Layout read back by UnblindConfidentialPair: asset id in bytes 0 to 31, asset blinding
    // factor in bytes 32 to 63.
    std::memcpy(message, asset.begin(), 32);
    std::memcpy(message + 32, asset_blinding_factor.begin(), 32);

    const int64_t exponent = g_args.GetIntArg("-ct_exponent", 0);
    const int64_t bits = g_args.GetIntArg("-ct_bits", 52);
    // Out-of-range option values are refused here rather than narrowed into
    // something the library would accept by accident.
    if (exponent < -1 || exponent > 18 || bits < 0 || bits > 64) {
        proof.clear();
        return false;
    }
    // The minimum is public in the proof, so 1 shows that a spendable output is not empty. An
    // amount of 0 for such a script is below the minimum: signing fails and BlindTransaction
    // returns -1.
    const uint64_t min_value = IsUnspendableForBlinding(script) ? 0 : 1;

    // Signing needs room for the largest proof; the vector is then cut to the real length, or
    // emptied on failure so that no partial proof remains.
    proof.resize(BLIND_RANGEPROOF_MAX_SIZE);
    size_t proof_len = proof.size();
    const int ret = secp256k1_rangeproof_sign(secp256k1_blind_context, proof.data(), &proof_len, min_value, &commit,
                                              value_blinding_factor.begin(), nonce.begin(), int(exponent), int(bits), uint64_t(amount),
                                              message, sizeof(message), script.empty() ? nullptr : script.data(), script.size(), &gen);
    proof.resize(ret == 1 ? proof_len : 0);
    return ret == 1;
}

// Proves that the output's asset equals one of the candidates without telling which. tags, gens
// and tag_blinders are parallel lists, one entry per candidate. proof is assigned only on success
// and keeps its old content otherwise.
bool GenerateSurjectionProof(std::vector<unsigned char>& proof, const std::vector<secp256k1_fixed_asset_tag>& tags,
                             const std::vector<secp256k1_generator>& gens, const std::vector<uint256>& tag_blinders,
                             const uint256& asset_blinding_factor, const secp256k1_generator& output_gen, const CAsset& asset,
                             size_t max_inputs)
{
    const size_t n_inputs = tags.size();
    if (n_inputs == 0 || n_inputs > SECP256K1_SURJECTIONPROOF_MAX_N_INPUTS || max_inputs == 0) return false;
    if (gens.size() != n_inputs || tag_blinders.size() != n_inputs) return false;

    unsigned char seed[32];
    // The seed steers which candidates enter the proof; a predictable one could hint at the
    // candidate that matched.
    GetStrongRandBytes(seed, 32);
    const secp256k1_fixed_asset_tag output_tag = TagOf(asset);
    secp256k1_surjectionproof sjp;
    size_t input_index = 0;
    // Picks a random subset that must contain a candidate with the output's tag, giving up after
    // 100 tries, and reports that candidate in input_index. With max_inputs 3, five candidates
    // give a subset of 3 and two candidates a subset of 2. If no tag matches, there is no proof.
    if (secp256k1_surjectionproof_initialize(secp256k1_blind_context, &sjp, &input_index, tags.data(), n_inputs,
                                             std::min(max_inputs, n_inputs), &output_tag, 100, seed) == 0) {
        return false;
    }
    // The candidate whose tag matched need not open to that tag: a caller's
    // auxiliary generator carries tag zero whatever it commits to, and an
    // output may name the zero id. Such a pair has no proof.
    if (secp256k1_surjectionproof_generate(secp256k1_blind_context, &sjp, gens.data(), n_inputs, &output_gen, input_index,
                                           tag_blinders[input_index].begin(), asset_blinding_factor.begin()) != 1) {
        return false;
    }
    // The finished proof is handed out only after it verifies against the same generators.
    if (secp256k1_surjectionproof_verify(secp256k1_blind_context, &sjp, gens.data(), n_inputs, &output_gen) != 1) return false;

    size_t output_len = secp256k1_surjectionproof_serialized_size(secp256k1_blind_context, &sjp);
    std::vector<unsigned char> bytes(output_len);
    const int ret = secp256k1_surjectionproof_serialize(secp256k1_blind_context, bytes.data(), &output_len, &sjp);
    KORVANE_CRYPTO_ASSERT(ret == 1 && output_len == bytes.size());
    proof = std::move(bytes);
    return true;
}

// Appends one entry per output to the three lists: the blinding key where one is found, else an
// invalid key that BlindTransaction reads as "leave explicit", and two null factors.
// output_pubkeys must arrive empty, or the closing assertion fails.
void CollectBlindingPubkeys(const CTransaction& tx, std::vector<uint256>& value_blinding_factors,
                            std::vector<uint256>& asset_blinding_factors, std::vector<CPubKey>& output_pubkeys)
{
    for (const CTxOut& out : tx.vout) {
        CPubKey key;
        // Until an output is blinded its nonce field can carry the receiver's blinding key; once
        // the value is a commitment the field holds the sender's ephemeral key instead, so it is
        // not read as one.
        if (out.nValue.IsExplicit() && !out.nNonce.IsNull()) {
            const CPubKey candidate(std::span<const unsigned char>(out.nNonce.vchCommitment));
            if (candidate.IsFullyValid()) key = candidate;
        }
        output_pubkeys.push_back(key);
        value_blinding_factors.emplace_back();
        asset_blinding_factors.emplace_back();
    }
    KORVANE_CRYPTO_ASSERT(output_pubkeys.size() == tx.vout.size());
}

namespace {

/** The asset and reissuance token an input issues. The token is null for a
 *  reissuance; token_confidential says whether the issued amount will be a
 *  commitment, which fixes the token id the amount rules expect. */
void IssuedAssets(const CTxIn& in, bool token_confidential, CAsset& asset, CAsset& token)
{
    const CAssetIssuance& issuance = in.assetIssuance;
    token.SetNull();
    // A null blinding nonce marks a new issuance, whose entropy is derived from the spent outpoint
    // and the entropy field. For a reissuance the field already holds the final entropy and is
    // used as it is.
    if (issuance.assetBlindingNonce.IsNull()) {
        uint256 entropy;
        GenerateAssetEntropy(entropy, in.prevout, issuance.assetEntropy);
        CalculateAsset(asset, entropy);
        CalculateReissuanceToken(token, entropy, token_confidential);
    } else {
        CalculateAsset(asset, issuance.assetEntropy);
    }
}

/** One value on either side of the balance. */
struct BlindingEntry {
    uint64_t amount;
    // For the last entry this is overwritten by the balancing step in BlindTransaction.
    uint256 value_factor;
    uint256 asset_factor;
};

} // namespace

// Blinds the issuance amounts and outputs that have a valid key, and returns how many were blinded
// or -1 on refusal. The last value takes the factor that balances the others. The count can be
// lower than the number of keys given, when a value has to stay explicit or a surjection proof
// fails, so callers should compare it with what they asked for. After a -1 from the later part the
// transaction is already partly changed.
int BlindTransaction(const std::vector<uint256>& input_value_blinding_factors, const std::vector<uint256>& input_asset_blinding_factors,
                     const std::vector<CAsset>& input_assets, const std::vector<CAmount>& input_amounts,
                     std::vector<uint256>& output_value_blinding_factors, std::vector<uint256>& output_asset_blinding_factors,
                     const std::vector<CPubKey>& output_pubkeys, const std::vector<CKey>& issuance_blinding_privkey,
                     const std::vector<CKey>& token_blinding_privkey, CMutableTransaction& tx,
                     const std::vector<std::vector<unsigned char>>* auxiliary_generators)
{
    // Key lists may be shorter than the outputs or inputs, and what lies beyond their end stays
    // explicit. The lists of input factors, assets and amounts need exactly one entry per input.
    KORVANE_CRYPTO_ASSERT(tx.vout.size() >= output_pubkeys.size());
    KORVANE_CRYPTO_ASSERT(tx.vin.size() >= issuance_blinding_privkey.size());
    KORVANE_CRYPTO_ASSERT(tx.vin.size() >= token_blinding_privkey.size());
    KORVANE_CRYPTO_ASSERT(tx.vin.size() == input_value_blinding_factors.size());
    KORVANE_CRYPTO_ASSERT(tx.vin.size() == input_asset_blinding_factors.size());
    KORVANE_CRYPTO_ASSERT(tx.vin.size() == input_assets.size());
    KORVANE_CRYPTO_ASSERT(tx.vin.size() == input_amounts.size());
    if (auxiliary_generators) KORVANE_CRYPTO_ASSERT(auxiliary_generators->size() >= tx.vin.size());

    // Null for both a missing and an invalid key, so callers need a single test.
    auto issuance_key = [&](size_t i) -> const CKey* {
        return i < issuance_blinding_privkey.size() && issuance_blinding_privkey[i].IsValid() ? &issuance_blinding_privkey[i] : nullptr;
    };
    auto token_key = [&](size_t i) -> const CKey* {
        return i < token_blinding_privkey.size() && token_blinding_privkey[i].IsValid() ? &token_blinding_privkey[i] : nullptr;
    };
    auto input_witness = [&](size_t i) -> const CInputWitness* {
        // The witness list may still be shorter than vin here; it is resized only after the
        // checks.
        return i < tx.witness.vtxinwit.size() ? &tx.witness.vtxinwit[i] : nullptr;
    };

    // Everything below up to the first change only reads tx: a refusal here
    // leaves the transaction and the caller's lists as they were.

    // Surjection candidates: each input's asset, then what it issues.
    std::vector<secp256k1_fixed_asset_tag> target_tags;
    // Entry k of the three target lists describes one candidate, so additions must go to all of
    // them together.
    std::vector<secp256k1_generator> target_gens;
    std::vector<uint256> target_blinders;
    for (size_t i = 0; i < tx.vin.size(); ++i) {
        secp256k1_generator gen;
        if (!input_assets[i].IsNull()) {
            if (secp256k1_generator_generate_blinded(secp256k1_blind_context, &gen, input_assets[i].begin(),
                                                     input_asset_blinding_factors[i].begin()) != 1) {
                return -1;
            }
        } else {
            // A null asset means the caller does not know what this input holds; its generator
            // must then come serialized in 33 bytes at the same index of auxiliary_generators.
            if (!auxiliary_generators) return -1;
            const auto& aux = (*auxiliary_generators)[i];
            if (aux.size() != 33 || secp256k1_generator_parse(secp256k1_blind_context, &gen, aux.data()) != 1) return -1;
        }
        target_tags.push_back(TagOf(input_assets[i]));
        target_gens.push_back(gen);
        target_blinders.push_back(input_asset_blinding_factors[i]);

        const CTxIn& in = tx.vin[i];
        if (!in.HasAnyIssuance()) continue;
        const CAssetIssuance& issuance = in.assetIssuance;
        if (issuance.nAmount.IsCommitment() || issuance.nInflationKeys.IsCommitment()) return -1;
        // A reissuance creates no tokens; one that claims to has no id to prove against.
        if (!issuance.assetBlindingNonce.IsNull() && !issuance.nInflationKeys.IsNull()) return -1;
        CAsset asset, token;
        // The flag tells whether the amount is going to be blinded, as it is still explicit at
        // this point.
        IssuedAssets(in, issuance_key(i) != nullptr, asset, token);
        // Issued assets are not themselves hidden, so they enter with the plain generator and a
        // null factor even when their amount will be blinded.
        if (!issuance.nAmount.IsNull()) {
            const int ret = secp256k1_generator_generate(secp256k1_blind_context, &gen, asset.begin());
            KORVANE_CRYPTO_ASSERT(ret != 0);
            target_tags.push_back(TagOf(asset));
            target_gens.push_back(gen);
            target_blinders.emplace_back();
        }
        if (!issuance.nInflationKeys.IsNull()) {
            KORVANE_CRYPTO_ASSERT(!token.IsNull());
            const int ret = secp256k1_generator_generate(secp256k1_blind_context, &gen, token.begin());
            KORVANE_CRYPTO_ASSERT(ret != 0);
            target_tags.push_back(TagOf(token));
            target_gens.push_back(gen);
            target_blinders.emplace_back();
        }
    }
    if (auxiliary_generators) {
        // Generators past the inputs are extra candidates. With 2 inputs and 3 generators, indexes
        // 0 and 1 belong to the inputs and are read only where the asset is null, while index 2 is
        // added here with a zero tag.
        for (size_t i = tx.vin.size(); i < auxiliary_generators->size(); ++i) {
            const auto& aux = (*auxiliary_generators)[i];
            secp256k1_generator gen;
            if (aux.size() != 33 || secp256k1_generator_parse(secp256k1_blind_context, &gen, aux.data()) != 1) return -1;
            target_tags.push_back(TagOf(CAsset()));
            target_gens.push_back(gen);
            target_blinders.emplace_back();
        }
    }

    // Input side of the balance: known factors first, issuances later.
    std::vector<BlindingEntry> entries;
    // The balancing call takes the first entries as the input side, so the order must stay: known
    // inputs, issuances, outputs. This counter and the issuance counter together mark the border.
    size_t num_known_input_blinds = 0;
    size_t num_to_blind = 0;
    for (size_t i = 0; i < tx.vin.size(); ++i) {
        // An input with two null factors is left out because it adds nothing to the sum: amount *
        // 0 + 0 is 0.
        if (!input_value_blinding_factors[i].IsNull() || !input_asset_blinding_factors[i].IsNull()) {
            if (input_amounts[i] < 0) return -1;
            entries.push_back({uint64_t(input_amounts[i]), input_value_blinding_factors[i], input_asset_blinding_factors[i]});
            ++num_known_input_blinds;
        }
        // Each key must name an amount that gets exactly one commitment: an
        // issuance key needs an explicit unproved amount, a token key an
        // explicit unproved token amount of a new issuance.
        const CAssetIssuance& issuance = tx.vin[i].assetIssuance;
        const CInputWitness* wit = input_witness(i);
        if (issuance_key(i)) {
            if (!issuance.nAmount.IsExplicit() || (wit && !wit->vchIssuanceAmountRangeproof.empty())) return -1;
            if (issuance.nAmount.GetAmount() < 0) return -1;
            // The total has to be known before blinding starts, since the loops below recognise
            // the last value by comparing against it.
            ++num_to_blind;
        }
        if (token_key(i)) {
            // A reissuance creates no tokens, so a token key for it names nothing to blind.
            if (!issuance.assetBlindingNonce.IsNull()) return -1;
            if (!issuance.nInflationKeys.IsExplicit() || (wit && !wit->vchInflationKeysRangeproof.empty())) return -1;
            if (issuance.nInflationKeys.GetAmount() < 0) return -1;
            ++num_to_blind;
        }
    }

    // Marked outputs.
    for (size_t j = 0; j < output_pubkeys.size(); ++j) {
        if (!output_pubkeys[j].IsValid()) continue;
        const CTxOut& out = tx.vout[j];
        const bool has_proofs = j < tx.witness.vtxoutwit.size() && !tx.witness.vtxoutwit[j].IsNull();
        // A marked output that cannot be blinded refuses the whole call rather than being skipped,
        // so the caller does not publish an amount it meant to hide.
        if (!output_pubkeys[j].IsFullyValid() || !out.nValue.IsExplicit() || !out.nAsset.IsExplicit() || has_proofs || out.IsFee()) {
            return -1;
        }
        // A negative amount has no commitment.
        if (out.nValue.GetAmount() < 0) return -1;
        ++num_to_blind;
    }
    if (num_to_blind > MAX_BLINDED_VALUES) return -1;

    // From here on tx and the output lists change.
    output_value_blinding_factors.assign(tx.vout.size(), uint256());
    output_asset_blinding_factors.assign(tx.vout.size(), uint256());
    // Sized once here, so the loops can index the witnesses and hold references into them without
    // a later resize invalidating those.
    tx.witness.vtxoutwit.resize(tx.vout.size());
    tx.witness.vtxinwit.resize(tx.vin.size());

    int num_blinded = 0;
    // Counts the values reached, including one that ends up explicit, whereas num_blinded counts
    // the finished ones.
    size_t num_blind_attempts = 0;
    size_t num_issuance_attempts = 0;

    for (size_t i = 0; i < tx.vin.size(); ++i) {
        // Pass 0 handles the issued amount, pass 1 the reissuance tokens.
        for (int pass = 0; pass < 2; ++pass) {
            const bool is_token = pass == 1;
            const CKey* key = is_token ? token_key(i) : issuance_key(i);
            if (!key) continue;
            // Example: one input with both keys and no marked output gives num_to_blind 2. Pass 0
            // blinds the amount, pass 1 reaches 2 attempts and leaves the tokens explicit, and the
            // result is 1.
            ++num_blind_attempts;
            ++num_issuance_attempts;
            CAssetIssuance& issuance = tx.vin[i].assetIssuance;
            CBlindableValue& amount_field = is_token ? issuance.nInflationKeys : issuance.nAmount;
            CAsset asset, token;
            // The flag comes from the key and not from the field, so pass 1 gets the same token id
            // after pass 0 has turned nAmount into a commitment.
            IssuedAssets(tx.vin[i], issuance_key(i) != nullptr, asset, token);
            const CAsset& issued = is_token ? token : asset;
            // Copied now because MakeValueCommitment overwrites the field.
            const CAmount amount = amount_field.GetAmount();
            entries.push_back({uint64_t(amount), StrongRandom256(), uint256()});

            // The last value stays explicit: its factor would be fixed by the
            // others and so hide nothing.
            if (num_blind_attempts == num_to_blind) return num_blinded;

            secp256k1_generator gen;
            CBlindableAsset plain_asset;
            // Only gen is wanted here; plain_asset is a throwaway, as the issuance has no field
            // for a blinded asset.
            MakeAssetCommitment(plain_asset, gen, issued, uint256());
            secp256k1_pedersen_commitment commit;
            MakeValueCommitment(amount_field, commit, entries.back().value_factor, gen, amount);
            // UnblindConfidentialPair takes the key bytes as nonce when it is given no nonce
            // commitment, so the same bytes must be used here.
            uint256 nonce;
            std::memcpy(nonce.begin(), key->begin(), 32);
            CInputWitness& wit = tx.witness.vtxinwit[i];
            std::vector<unsigned char>& proof = is_token ? wit.vchInflationKeysRangeproof : wit.vchIssuanceAmountRangeproof;
            // No script is bound to an issuance amount, hence the empty one.
            if (!MakeRangeProof(proof, entries.back().value_factor, nonce, amount, CScript(), commit, gen, issued, uint256())) return -1;
            ++num_blinded;
        }
    }

    for (size_t j = 0; j < output_pubkeys.size(); ++j) {
        if (!output_pubkeys[j].IsValid()) continue;
        CTxOut& out = tx.vout[j];
        // Amount and asset are taken out before the commitments replace both fields.
        const CAmount amount = out.nValue.GetAmount();
        const CAsset asset = out.nAsset.GetAsset();
        // The last output keeps its random asset factor, but its random value factor is replaced
        // below.
        entries.push_back({uint64_t(amount), StrongRandom256(), StrongRandom256()});
        ++num_blind_attempts;

        if (num_blind_attempts == num_to_blind) {
            // With nothing else blinded, the balance would force the commitment to amount times
            // the asset's plain generator, which anyone could test against guessed amounts. The
            // output stays explicit.
            if (num_blind_attempts == 1 && num_known_input_blinds == 0) return num_blinded;
            std::vector<uint64_t> values(entries.size());
            std::vector<const unsigned char*> asset_factors(entries.size());
            std::vector<unsigned char*> value_factors(entries.size());
            for (size_t k = 0; k < entries.size(); ++k) {
                values[k] = entries[k].amount;
                asset_factors[k] = entries[k].asset_factor.begin();
                // These point into entries, so the library writes the balancing factor directly
                // into the last entry; entries must not grow between here and the call.
                value_factors[k] = entries[k].value_factor.begin();
            }
            // Sets the last value factor so that the sums of amount * asset factor + value factor
            // agree on both sides, modulo the curve order. Example: an input of 10 with factors
            // asset 2, value 3 gives 23. A first output of 6 with 1 and 4 gives 10, a last output
            // of 4 with asset factor 2 gives 8, so its value factor becomes 23 - 10 - 8 = 5.
            if (secp256k1_pedersen_blind_generator_blind_sum(secp256k1_blind_context, values.data(), asset_factors.data(),
                                                             value_factors.data(), entries.size(),
                                                             num_issuance_attempts + num_known_input_blinds) != 1) {
                return -1;
            }
            if (entries.back().value_factor.IsNull()) return num_blinded + 1;
        }

        // Read after the balancing step, so that the caller's lists and the commitments get the
        // final factor of the last output.
        const BlindingEntry& entry = entries.back();
        output_value_blinding_factors[j] = entry.value_factor;
        output_asset_blinding_factors[j] = entry.asset_factor;

        secp256k1_generator gen;
        // The asset comes first because it produces the generator on which the value commitment
        // and both proofs rest.
        MakeAssetCommitment(out.nAsset, gen, asset, entry.asset_factor);
        secp256k1_pedersen_commitment commit;
        MakeValueCommitment(out.nValue, commit, entry.value_factor, gen, amount);
        const uint256 nonce = MakeOutputNonce(out, output_pubkeys[j]);
        COutputWitness& wit = tx.witness.vtxoutwit[j];
        // The output script is bound into the proof, so changing scriptPubKey afterwards would
        // invalidate it.
        if (!MakeRangeProof(wit.vchRangeproof, entry.value_factor, nonce, amount, out.scriptPubKey, commit, gen, asset,
                            entry.asset_factor)) {
            return -1;
        }
        // Without a surjection proof the output keeps its commitments and range proof but is not
        // counted, which the caller can see only from the lower result.
        if (GenerateSurjectionProof(wit.vchSurjectionproof, target_tags, target_gens, target_blinders, entry.asset_factor, gen, asset)) {
            ++num_blinded;
        }
    }
    return num_blinded;
}
