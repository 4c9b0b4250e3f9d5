// The transaction record and the taproot record built from real transactions
// and control blocks through the script engine's door, checked against
// hashes computed here from the transaction's stored bytes and against the
// chain's own issuance derivations.
#include <simplicity/quillon/engine.h>
#include <simplicity/quillon/env.h>

#include <crypto/sha256.h>
#include <issuance.h>
#include <primitives/transaction.h>
#include <script/sighash.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Single SHA-256, not Bitcoin's usual double hash. Sha({}) is the digest of the empty string,
// which the checks below expect wherever a proof, script or list is empty.
Bytes Sha(const Bytes& b)
{
    Bytes out(32);
    CSHA256().Write(b.data(), b.size()).Finalize(out.data());
    return out;
}

// Turns the record's eight state words into 32 bytes, so that a midstate can be compared with a
// CSHA256 digest or with the stored bytes of a uint256.
Bytes WordsToBytes(const Sha256Midstate& m)
{
    Bytes out(32);
    sha256ToBytes(out.data(), &m);
    return out;
}

// Takes the bytes in stored order, not in the reversed order in which transaction ids are usually
// displayed.
Bytes U256(const uint256& u) { return Bytes(u.begin(), u.end()); }

void Append(Bytes& to, const Bytes& b) { to.insert(to.end(), b.begin(), b.end()); }

// Most significant byte first, unlike Bitcoin's little-endian serialization: 777 is appended as 00
// 00 03 09.
void AppendBE32(Bytes& to, uint32_t v)
{
    for (int i = 3; i >= 0; --i) to.push_back((unsigned char)(v >> (8 * i)));
}

uint256 Filled(unsigned char b)
{
    uint256 u;
    std::memset(u.begin(), b, 32);
    return u;
}

// Builds the 33-byte form of a committed field: the prefix replaces the first byte and the other
// 32 keep the fill.
Bytes Commitment(unsigned char prefix, unsigned char fill)
{
    Bytes b(33, fill);
    b[0] = prefix;
    return b;
}

// Gives the 34 bytes 0x51 0x20 and a 32-byte program, the shape of a taproot output.
CScript TaprootSpk()
{
    CScript s;
    s << OP_1 << Bytes(32, 0x42);
    return s;
}

/** The stored encoding of a field as the hashes take it: 0x00 when empty. */
template <typename C> Bytes Enc(const C& field)
{
    return field.IsNull() ? Bytes{0x00} : field.vchCommitment;
}

// A null amount is hashed as an explicit 0, which is prefix 1 and eight zero bytes, and not as the
// single 0x00 that Enc gives an empty asset or nonce.
Bytes AmountEnc(const CBlindableValue& v) { return v.IsNull() ? Bytes{0x01, 0, 0, 0, 0, 0, 0, 0, 0} : v.vchCommitment; }

// One transaction that covers the main cases of the record: three kinds of input, fees in two
// assets, null data and a fully committed output. The tests read the members to compute expected
// hashes, so a changed value here moves both sides, but the literal numbers in the checks must be
// changed by hand.
struct Fixture {
    CMutableTransaction mtx;
    std::vector<CTxOut> spent;
    uint256 contract = Filled(0xc0);
    uint256 reissue_entropy = Filled(0xe0);
    // 0x50 is the tag byte by which taproot recognises an annex. The expected annex hash leaves it
    // out and covers only aa bb.
    Bytes annex{0x50, 0xaa, 0xbb};
    Bytes amount_proof{1, 2, 3};
    Bytes surjection{4, 5};
    Bytes range{6, 7, 8, 9};
    // Asset A appears first among the outputs but sorts after asset B, so the fee check can tell
    // sorting by asset bytes from order of appearance.
    const CAsset asset_a{Filled(0x11)};
    const CAsset asset_b{Filled(0x01)};

    Fixture()
    {
        // Relative locks in the sequence numbers count only from version 2 on, and the lock checks
        // below depend on that.
        mtx.nVersion = 2;
        mtx.nLockTime = 777;
        // 0: a new issuance of an explicit amount without inflation keys, with an annex.
        CTxIn in0(Filled(0xa0), 3, CScript(), 0x00400010);
        // For a new issuance this field carries the contract hash, and the blinding nonce stays
        // null. The real entropy has to be derived from it and the spent outpoint.
        in0.assetIssuance.assetEntropy = contract;
        in0.assetIssuance.nAmount = CBlindableValue(1000);
        // 1: a reissuance of a committed amount.
        CTxIn in1(Filled(0xa1), 1, CScript(), 0x00000010);
        // A non-null blinding nonce is what makes this a reissuance, and assetEntropy then holds
        // the final entropy instead of a contract hash.
        in1.assetIssuance.assetBlindingNonce = Filled(0x0b);
        in1.assetIssuance.assetEntropy = reissue_entropy;
        in1.assetIssuance.nAmount.vchCommitment = Commitment(0x09, 0x33);
        // 2: a peg-in without an issuance.
        CTxIn in2(Filled(0xa2), 0, CScript(), 0xfffffffe);
        in2.m_is_pegin = true;
        mtx.vin = {in0, in1, in2};
        mtx.witness.vtxinwit.resize(3);
        // Taproot looks for an annex only in the last element of a stack of at least two, hence
        // the dummy element before it.
        mtx.witness.vtxinwit[0].scriptWitness.stack = {Bytes{1}, annex};
        mtx.witness.vtxinwit[1].vchIssuanceAmountRangeproof = amount_proof;
        // The genesis hash is the third element of the peg-in stack, and the record is expected to
        // take it from there. The others are fillers that hold its position.
        mtx.witness.vtxinwit[2].m_pegin_witness.stack = {Bytes{1}, Bytes{2}, U256(Filled(0x9e)), Bytes{3}};

        // This output and the next two have empty scripts, which makes them fees: 3 and 4 of asset
        // A with 5 of asset B between them, so merging must work across a gap.
        mtx.vout.emplace_back(CBlindableAsset(asset_a), CBlindableValue(3), CScript());
        mtx.vout.emplace_back(CBlindableAsset(asset_b), CBlindableValue(5), CScript());
        mtx.vout.emplace_back(CBlindableAsset(asset_a), CBlindableValue(4), CScript());
        // Explicit, but not a fee, because the script is not empty.
        mtx.vout.emplace_back(CBlindableAsset(asset_a), CBlindableValue(1), CScript() << OP_RETURN << OP_1);
        CTxOut conf;
        // The low bit of a commitment's prefix gives its parity: 0x0b is an odd asset, 0x08 an
        // even amount and 0x03 an odd nonce, as the last checks of the record test expect.
        conf.nAsset.vchCommitment = Commitment(0x0b, 0x55);
        conf.nValue.vchCommitment = Commitment(0x08, 0x66);
        conf.nNonce.vchCommitment = Commitment(0x03, 0x77);
        conf.scriptPubKey = CScript() << OP_RETURN;
        mtx.vout.push_back(conf);
        CTxOut not_null(CBlindableAsset(asset_b), CBlindableValue(2), CScript() << OP_RETURN);
        // Adds the bare opcode byte. Streaming the integer 0x61 with << would instead append a
        // data push, and the script would then count as null data.
        not_null.scriptPubKey.push_back(0x61);
        mtx.vout.push_back(not_null);
        // Sized after the last output is added, so that each output has a witness entry and index
        // 4 below is the committed one.
        mtx.witness.vtxoutwit.resize(mtx.vout.size());
        mtx.witness.vtxoutwit[4].vchSurjectionproof = surjection;
        mtx.witness.vtxoutwit[4].vchRangeproof = range;
        mtx.witness.vtxoutwit[0].vchRangeproof = range; // explicit amount: its proof is not hashed

        // The spent amounts are 100, 101 and 102, so a swapped order of inputs changes the amounts
        // hash.
        for (int i = 0; i < 3; ++i) spent.emplace_back(CBlindableAsset(asset_a), CBlindableValue(100 + i), TaprootSpk());
        spent[1].nAsset.vchCommitment = Commitment(0x0a, 0x44);
    }
};

class SimplicityEnvTest : public ::testing::Test
{
protected:
    // Runs before each test of this suite, so the engine is in place by the time a test calls Init
    // and reads m_simplicity_tx. The plain TESTs further down call the builders and operations
    // directly and do without it.
    void SetUp() override { InstallQuillonSimplicityEngine(); }
};

TEST_F(SimplicityEnvTest, TransactionRecordFromARealTransaction)
{
    Fixture f;
    const CTransaction tx(f.mtx);
    PrecomputedSighashData txdata;
    // Init gets a copy of the spent outputs, because the expected hashes are computed from f.spent
    // afterwards.
    txdata.Init(tx, std::vector<CTxOut>(f.spent), uint256::ONE);
    // A borrowed pointer: txdata owns the record, so it must not be passed to freeSimplicityTx and
    // is valid only while txdata lives.
    const SimplicityTx* rec = txdata.m_simplicity_tx.get();
    ASSERT_NE(rec, nullptr);

    EXPECT_EQ(WordsToBytes(rec->txid), U256(tx.GetHash()));
    ASSERT_EQ(rec->numInputs, 3u);
    ASSERT_EQ(rec->numOutputs, 6u);
    EXPECT_EQ(rec->version, 2u);
    EXPECT_EQ(rec->lockTime, 777u);
    // None of the three sequences is 0xffffffff, so the lock time applies.
    EXPECT_FALSE(rec->isFinal);
    // Input 0's sequence 0x00400010 has the time flag, bit 22, set and 16 in its low bits: 16
    // units of 512 seconds. Input 1's 0x00000010 lacks the flag and gives 16 blocks. Input 2's
    // 0xfffffffe has the disable bit 31 set, or its low bits 0xfffe would win as the larger
    // duration.
    EXPECT_EQ(rec->lockDuration, 16);
    EXPECT_EQ(rec->lockDistance, 16);

    // The new issuance: entropy, asset and token as the chain derives them.
    const SimplicityTxInput& in0 = rec->inputs[0];
    EXPECT_EQ(in0.issuanceType, NEW_ISSUANCE);
    uint256 entropy;
    GenerateAssetEntropy(entropy, tx.vin[0].prevout, f.contract);
    EXPECT_EQ(WordsToBytes(in0.issuanceEntropy), U256(entropy));
    CAsset asset_id, token_id;
    CalculateAsset(asset_id, entropy);
    // False because the issued amount is explicit. The token id depends on whether that amount is
    // blinded, so the flag must match input 0's amount.
    CalculateReissuanceToken(token_id, entropy, false);
    EXPECT_EQ(WordsToBytes(in0.issuanceAssetId), U256(asset_id.id));
    EXPECT_EQ(WordsToBytes(in0.issuanceTokenId), U256(token_id.id));
    EXPECT_EQ(WordsToBytes(in0.issuanceNonceOrContract), U256(f.contract));
    EXPECT_EQ(in0.issuanceAssetAmount.prefix, CONFIDENTIAL_EXPLICIT);
    EXPECT_EQ(in0.issuanceAssetAmount.explicitValue, 1000u);
    // No inflation keys: an explicit 0 tokens.
    EXPECT_EQ(in0.issuanceTokenAmount.prefix, CONFIDENTIAL_EXPLICIT);
    EXPECT_EQ(in0.issuanceTokenAmount.explicitValue, 0u);
    EXPECT_TRUE(in0.hasAnnex);
    EXPECT_EQ(WordsToBytes(in0.annexHash), Sha(Bytes(f.annex.begin() + 1, f.annex.end())));

    // The reissuance: entropy as given, the token of a confidential issuance.
    const SimplicityTxInput& in1 = rec->inputs[1];
    EXPECT_EQ(in1.issuanceType, REISSUANCE);
    EXPECT_EQ(WordsToBytes(in1.issuanceEntropy), U256(f.reissue_entropy));
    CalculateAsset(asset_id, f.reissue_entropy);
    CalculateReissuanceToken(token_id, f.reissue_entropy, true);
    EXPECT_EQ(WordsToBytes(in1.issuanceAssetId), U256(asset_id.id));
    EXPECT_EQ(WordsToBytes(in1.issuanceTokenId), U256(token_id.id));
    EXPECT_EQ(in1.issuanceAssetAmount.prefix, CONFIDENTIAL_ODD);
    // A reissuance cannot create tokens, so its token amount is absent, where a new issuance
    // without inflation keys has an explicit 0. The hash below encodes both as an explicit 0.
    EXPECT_EQ(in1.issuanceTokenAmount.prefix, CONFIDENTIAL_ABSENT);
    EXPECT_EQ(WordsToBytes(in1.issuanceAssetRangeProofHash), Sha(f.amount_proof));
    EXPECT_EQ(WordsToBytes(in1.issuanceTokenRangeProofHash), Sha({}));
    EXPECT_EQ(in1.spentAsset.prefix, CONFIDENTIAL_EVEN);

    const SimplicityTxInput& in2 = rec->inputs[2];
    EXPECT_TRUE(in2.isPegin);
    EXPECT_EQ(WordsToBytes(in2.peginGenesisHash), U256(Filled(0x9e)));
    EXPECT_EQ(in2.issuanceType, NO_ISSUANCE);
    EXPECT_EQ(WordsToBytes(in2.spentScriptHash), Sha(Bytes(f.spent[2].scriptPubKey.begin(), f.spent[2].scriptPubKey.end())));
    EXPECT_EQ(WordsToBytes(in2.scriptSigHash), Sha({}));

    // Input hashes from the stored bytes.
    Bytes outpoints, amounts, sequences, annexes, scripts, issuance_amounts, token_amounts, proofs, blinding;
    // Rebuilds the preimage of each input hash in input order. Where possible the bytes come from
    // the transaction and the fixture; the issuance type and ids come from the record, and the ids
    // were checked against the chain's derivations above.
    for (size_t i = 0; i < 3; ++i) {
        const CTxIn& in = tx.vin[i];
        // The leading flag tells the two layouts apart: 1 + 32 + 32 + 4 = 69 bytes for a peg-in, 1
        // + 32 + 4 = 37 bytes otherwise.
        if (in.m_is_pegin) {
            outpoints.push_back(1);
            Append(outpoints, U256(Filled(0x9e)));
        } else {
            outpoints.push_back(0);
        }
        Append(outpoints, U256(in.prevout.hash));
        AppendBE32(outpoints, in.prevout.n);
        Append(amounts, Enc(f.spent[i].nAsset));
        Append(amounts, AmountEnc(f.spent[i].nValue));
        // Each script goes in as its own digest, so scripts of different lengths cannot run into
        // each other in the outer hash.
        Append(scripts, Sha(Bytes(f.spent[i].scriptPubKey.begin(), f.spent[i].scriptPubKey.end())));
        AppendBE32(sequences, in.nSequence);
        if (i == 0) {
            annexes.push_back(1);
            Append(annexes, Sha(Bytes(f.annex.begin() + 1, f.annex.end())));
        } else {
            annexes.push_back(0);
        }
        const SimplicityTxInput& r = rec->inputs[i];
        if (r.issuanceType == NO_ISSUANCE) {
            // Without an issuance there is one zero byte in place of the asset id and one in place
            // of the amount.
            Append(issuance_amounts, {0, 0});
            Append(token_amounts, {0, 0});
            blinding.push_back(0);
        } else {
            // Prefix 1 marks the id that follows as an explicit asset, giving the same 33-byte
            // form as an unblinded asset field.
            issuance_amounts.push_back(1);
            Append(issuance_amounts, WordsToBytes(r.issuanceAssetId));
            Append(issuance_amounts, AmountEnc(in.assetIssuance.nAmount));
            token_amounts.push_back(1);
            Append(token_amounts, WordsToBytes(r.issuanceTokenId));
            Append(token_amounts, r.issuanceType == NEW_ISSUANCE ? AmountEnc(in.assetIssuance.nInflationKeys) : AmountEnc(CBlindableValue()));
            blinding.push_back(1);
            if (r.issuanceType == NEW_ISSUANCE) {
                // A new issuance has no blinding nonce, so 32 zero bytes fill its place. Both
                // kinds thus take 1 + 32 + 32 = 65 bytes.
                Append(blinding, Bytes(32, 0));
                Append(blinding, U256(f.contract));
            } else {
                Append(blinding, U256(in.assetIssuance.assetBlindingNonce));
                Append(blinding, U256(in.assetIssuance.assetEntropy));
            }
        }
        // Two digests per input, asset amount proof first and token proof second. A missing proof
        // still contributes the digest of the empty string, so three inputs give 192 bytes.
        Append(proofs, i == 1 ? Sha(f.amount_proof) : Sha({}));
        Append(proofs, Sha({}));
    }
    EXPECT_EQ(WordsToBytes(rec->inputOutpointsHash), Sha(outpoints));
    EXPECT_EQ(WordsToBytes(rec->inputAmountsHash), Sha(amounts));
    EXPECT_EQ(WordsToBytes(rec->inputScriptsHash), Sha(scripts));
    EXPECT_EQ(WordsToBytes(rec->inputSequencesHash), Sha(sequences));
    EXPECT_EQ(WordsToBytes(rec->inputAnnexesHash), Sha(annexes));
    EXPECT_EQ(WordsToBytes(rec->issuanceAssetAmountsHash), Sha(issuance_amounts));
    EXPECT_EQ(WordsToBytes(rec->issuanceTokenAmountsHash), Sha(token_amounts));
    EXPECT_EQ(WordsToBytes(rec->issuanceRangeProofsHash), Sha(proofs));
    EXPECT_EQ(WordsToBytes(rec->issuanceBlindingEntropyHash), Sha(blinding));

    // Output hashes from the stored bytes.
    Bytes out_amounts, nonces, out_scripts, ranges, surjections;
    for (size_t i = 0; i < tx.vout.size(); ++i) {
        const CTxOut& o = tx.vout[i];
        Append(out_amounts, Enc(o.nAsset));
        Append(out_amounts, AmountEnc(o.nValue));
        Append(nonces, Enc(o.nNonce));
        Append(out_scripts, Sha(Bytes(o.scriptPubKey.begin(), o.scriptPubKey.end())));
        // Output 0 also stores a range proof, but its amount is explicit, so the empty digest is
        // expected there. Only output 4 contributes its proof.
        Append(ranges, i == 4 ? Sha(f.range) : Sha({}));
        Append(surjections, i == 4 ? Sha(f.surjection) : Sha({}));
    }
    EXPECT_EQ(WordsToBytes(rec->outputAmountsHash), Sha(out_amounts));
    EXPECT_EQ(WordsToBytes(rec->outputNoncesHash), Sha(nonces));
    EXPECT_EQ(WordsToBytes(rec->outputScriptsHash), Sha(out_scripts));
    EXPECT_EQ(WordsToBytes(rec->outputRangeProofsHash), Sha(ranges));
    EXPECT_EQ(WordsToBytes(rec->outputSurjectionProofsHash), Sha(surjections));

    // Hashes the given sub-hashes in order. They are taken from the record, having been checked
    // above, so the checks that use this cover only the order and grouping.
    auto cat = [](std::initializer_list<const Sha256Midstate*> parts) {
        Bytes b;
        for (const Sha256Midstate* p : parts) Append(b, WordsToBytes(*p));
        return Sha(b);
    };
    EXPECT_EQ(WordsToBytes(rec->inputUtxosHash), cat({&rec->inputAmountsHash, &rec->inputScriptsHash}));
    EXPECT_EQ(WordsToBytes(rec->inputsHash), cat({&rec->inputOutpointsHash, &rec->inputSequencesHash, &rec->inputAnnexesHash}));
    EXPECT_EQ(WordsToBytes(rec->issuancesHash), cat({&rec->issuanceAssetAmountsHash, &rec->issuanceTokenAmountsHash,
                                                     &rec->issuanceRangeProofsHash, &rec->issuanceBlindingEntropyHash}));
    EXPECT_EQ(WordsToBytes(rec->outputsHash),
              cat({&rec->outputAmountsHash, &rec->outputNoncesHash, &rec->outputScriptsHash, &rec->outputRangeProofsHash}));
    // The preimage is 4 + 4 + 5 * 32 = 168 bytes. The surjection proofs hash enters here directly
    // and is not part of outputsHash, and the spent outputs' hash stays separate from inputsHash.
    Bytes tx_pre;
    AppendBE32(tx_pre, 2);
    AppendBE32(tx_pre, 777);
    for (const Sha256Midstate* h : {&rec->inputsHash, &rec->outputsHash, &rec->issuancesHash, &rec->outputSurjectionProofsHash,
                                    &rec->inputUtxosHash})
        Append(tx_pre, WordsToBytes(*h));
    EXPECT_EQ(WordsToBytes(rec->txHash), Sha(tx_pre));

    // Fees: asset A's two empty-script outputs merge into 7, asset B's stays 5;
    // sorted by the asset's bytes, B (0x01...) before A (0x11...).
    ASSERT_EQ(rec->numFees, 2u);
    // A fee entry points at the first output of its asset, and that output's assetFee holds the
    // total for the asset.
    EXPECT_EQ(rec->feeOutputs[0], &rec->outputs[1]);
    EXPECT_EQ(rec->feeOutputs[0]->assetFee, 5u);
    EXPECT_EQ(rec->feeOutputs[1], &rec->outputs[0]);
    EXPECT_EQ(rec->feeOutputs[1]->assetFee, 7u);
    // Its amount of 4 was merged into output 0, so it must hold no total of its own or the fee
    // would count twice.
    EXPECT_EQ(rec->outputs[2].assetFee, 0u);

    // Null data: 0x6a 0x51 one entry of kind 6; 0x6a alone none; 0x6a 0x61 is not.
    EXPECT_TRUE(rec->outputs[3].isNullData);
    ASSERT_EQ(rec->outputs[3].nullDataCount, 1u);
    // From 0x4c on, the kind is the opcode minus 0x4b: 0x51 - 0x4b = 6.
    EXPECT_EQ(rec->outputs[3].nullData[0].kind, 6u);
    EXPECT_TRUE(rec->outputs[4].isNullData);
    EXPECT_EQ(rec->outputs[4].nullDataCount, 0u);
    EXPECT_FALSE(rec->outputs[5].isNullData);
    EXPECT_TRUE(rec->outputs[0].emptyScript);
    EXPECT_EQ(rec->outputs[4].asset.prefix, CONFIDENTIAL_ODD);
    EXPECT_EQ(rec->outputs[4].amount.prefix, CONFIDENTIAL_EVEN);
    EXPECT_EQ(rec->outputs[4].nonce.prefix, CONFIDENTIAL_ODD);
}

// With no inputs or outputs each list hash covers zero bytes, and the transaction counts as final
// because no input says otherwise.
TEST_F(SimplicityEnvTest, EmptyTransactionHashesTheEmptyString)
{
    const unsigned char txid[32] = {};
    RawTx raw;
    raw.txid = txid;
    SimplicityTx* rec = buildSimplicityTx(&raw);
    ASSERT_NE(rec, nullptr);
    for (const Sha256Midstate* h : {&rec->inputOutpointsHash, &rec->inputAmountsHash, &rec->inputAnnexesHash, &rec->outputAmountsHash,
                                    &rec->outputSurjectionProofsHash, &rec->issuanceBlindingEntropyHash})
        EXPECT_EQ(WordsToBytes(*h), Sha({}));
    EXPECT_TRUE(rec->isFinal);
    EXPECT_EQ(rec->numFees, 0u);
    // A record built directly belongs to the caller and has to be freed here, unlike the one held
    // by txdata.
    freeSimplicityTx(rec);
    EXPECT_EQ(buildSimplicityTx(nullptr), nullptr);
}

// Null-data scripts by their push walk.
TEST_F(SimplicityEnvTest, NullDataWalk)
{
    struct Case {
        Bytes script;
        bool null_data;
        std::vector<uint32_t> kinds;
    };
    // After 0x6a the whole rest must parse as pushes; one cut short voids the script and leaves no
    // entries. 4d 02 00 aa bb reads a little-endian length of 2 and gives kind 2. 4e 01 00 00 has
    // only three of its four length bytes, and 02 aa only one of two data bytes. In 00 4f 60 01 05
    // the direct pushes 00 and 01 05 give kind 0, while 4f gives 4 and 60 gives 0x60 - 0x4b = 21.
    const std::vector<Case> cases = {
        {{0x6a}, true, {}},
        {{0x6a, 0x4c}, false, {}},
        {{0x6a, 0x4c, 0x01, 0xff}, true, {1}},
        {{0x6a, 0x4d, 0x02, 0x00, 0xaa, 0xbb}, true, {2}},
        {{0x6a, 0x4e, 0x01, 0x00, 0x00}, false, {}},
        {{0x6a, 0x02, 0xaa}, false, {}},
        {{0x6a, 0x00, 0x4f, 0x60, 0x01, 0x05}, true, {0, 4, 21, 0}},
        {{0x6a, 0x61}, false, {}},
        {{0x6b}, false, {}},
    };
    const unsigned char txid[32] = {};
    for (const Case& c : cases) {
        RawTxOutput out;
        // A view into the case's own bytes with no copy, so the script has to outlive the build.
        out.scriptPubKey = RawBuffer{c.script.data(), (uint32_t)c.script.size()};
        RawTx raw;
        raw.txid = txid;
        raw.outputs = &out;
        raw.numOutputs = 1;
        SimplicityTx* rec = buildSimplicityTx(&raw);
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(rec->outputs[0].isNullData, c.null_data) << c.script.size();
        // Must stop the test on a mismatch, because the loop below indexes nullData by the
        // expected count.
        ASSERT_EQ(rec->outputs[0].nullDataCount, c.kinds.size());
        for (size_t i = 0; i < c.kinds.size(); ++i) EXPECT_EQ(rec->outputs[0].nullData[i].kind, c.kinds[i]);
        // Only the case 6a 4c 01 ff has four bytes and is null data. Its entry's hash covers the
        // pushed byte ff alone, without opcode or length.
        if (c.script.size() == 4 && c.null_data) { EXPECT_EQ(WordsToBytes(rec->outputs[0].nullData[0].hash), Sha({0xff})); }
        freeSimplicityTx(rec);
    }
}

TEST_F(SimplicityEnvTest, TapEnvFromControlBlock)
{
    Bytes cmr(32, 0x3c);
    // Covers no path, one node, the longest path of 128 nodes and one node too many, which must be
    // refused with a null result.
    for (unsigned path_len : {0u, 1u, 128u, 129u}) {
        Bytes control(33 + 32 * path_len);
        // As 7 is odd, the pattern repeats only after 256 bytes, or eight nodes, so a node read
        // from a neighbouring offset would differ.
        for (size_t i = 0; i < control.size(); ++i) control[i] = (unsigned char)(i * 7 + 1);
        // Set after the fill, which would overwrite it. The low bit is the output key's parity and
        // the rest the leaf version, so 0xbf must yield 0xbe.
        control[0] = 0xbf;
        RawTapEnv raw{control.data(), cmr.data(), (uint8_t)path_len};
        TapEnv* env = buildTapEnv(&raw);
        if (path_len > TAPROOT_PATH_LEN_MAX) {
            EXPECT_EQ(env, nullptr);
            continue;
        }
        ASSERT_NE(env, nullptr);
        EXPECT_EQ(env->leafVersion, 0xbe);
        EXPECT_EQ(env->pathLen, path_len);
        EXPECT_EQ(WordsToBytes(env->internalKey), Bytes(control.begin() + 1, control.begin() + 33));
        EXPECT_EQ(WordsToBytes(env->scriptCmr), cmr);
        EXPECT_EQ(WordsToBytes(env->tappathHash), Sha(Bytes(control.begin() + 33, control.end())));
        // The path pointer is null exactly when the path is empty. The next check needs the same
        // guard, since path_len - 1 would wrap for 0.
        EXPECT_EQ(path_len == 0, env->path == nullptr);
        if (path_len) { EXPECT_EQ(WordsToBytes(env->path[path_len - 1]), Bytes(control.end() - 32, control.end())); }
        // The leaf hash: tagged "TapLeaf/quillon" over version, length 32 and the root.
        const char* tag = "TapLeaf/quillon";
        // A tagged hash in the BIP340 manner: the tag's digest is written twice before the
        // message, filling one 64-byte block.
        const Bytes t = Sha(Bytes(tag, tag + std::strlen(tag)));
        Bytes leaf = t;
        Append(leaf, t);
        leaf.push_back(0xbe);
        leaf.push_back(0x20);
        Append(leaf, cmr);
        EXPECT_EQ(WordsToBytes(env->tapleafHash), Sha(leaf));
        // The environment hash joins leaf, path and internal key in this order; the output key's
        // parity is not part of it.
        Bytes envb = WordsToBytes(env->tapleafHash);
        Append(envb, WordsToBytes(env->tappathHash));
        Append(envb, WordsToBytes(env->internalKey));
        EXPECT_EQ(WordsToBytes(env->tapEnvHash), Sha(envb));
        freeTapEnv(env);
    }
    EXPECT_EQ(buildTapEnv(nullptr), nullptr);
}

TEST_F(SimplicityEnvTest, TapBranchIsOrderFree)
{
    Sha256Midstate a{}, b{};
    // Only the last word differs, so the two nodes share their first 31 bytes and the ordering has
    // to compare right to the end.
    a.s[7] = 1;
    b.s[7] = 2;
    const Sha256Midstate ab = computeTapbranchHash(&a, &b);
    const Sha256Midstate ba = computeTapbranchHash(&b, &a);
    EXPECT_EQ(WordsToBytes(ab), WordsToBytes(ba));
    const char* tag = "TapBranch/quillon";
    const Bytes t = Sha(Bytes(tag, tag + std::strlen(tag)));
    Bytes pre = t;
    Append(pre, t);
    // The smaller node goes first whichever way the arguments came, which is why a, ending in 01,
    // precedes b, ending in 02.
    Append(pre, WordsToBytes(a));
    Append(pre, WordsToBytes(b));
    EXPECT_EQ(WordsToBytes(ab), Sha(pre));
}

// The encodings' lengths and bytes, and the derivations as bare compressions.
TEST(SimplicityOps, EncodingsAndDerivations)
{
    // Returns the number of bytes an encoder fed to the hash. The context is never finished, as
    // only its counter matters here.
    auto encode = [](auto append, const auto& v) {
        Sha256Midstate out;
        Sha256Context ctx;
        sha256ContextStart(&ctx, out.s);
        append(&ctx, &v);
        return ctx.counter;
    };
    // Zero-initialised, the prefix means absent, which is encoded as a single byte.
    ConfidentialValue asset{};
    EXPECT_EQ(encode(appendAsset, asset), 1u);
    asset.prefix = CONFIDENTIAL_EXPLICIT;
    EXPECT_EQ(encode(appendAsset, asset), 33u);
    asset.prefix = CONFIDENTIAL_ODD;
    EXPECT_EQ(encode(appendNonce, asset), 33u);
    ConfidentialAmount amount{};
    amount.prefix = CONFIDENTIAL_EXPLICIT;
    // One prefix byte and an eight-byte value, where a committed amount takes the prefix and 32
    // bytes.
    EXPECT_EQ(encode(appendAmount, amount), 9u);
    amount.prefix = CONFIDENTIAL_EVEN;
    EXPECT_EQ(encode(appendAmount, amount), 33u);

    // An explicit amount of 0x0102 hashes as 01 00 00 00 00 00 00 01 02.
    ConfidentialAmount small{};
    small.prefix = CONFIDENTIAL_EXPLICIT;
    small.explicitValue = 0x0102;
    Sha256Midstate got;
    Sha256Context ctx;
    sha256ContextStart(&ctx, got.s);
    appendAmount(&ctx, &small);
    sha256ContextFinish(&ctx);
    EXPECT_EQ(WordsToBytes(got), Sha({1, 0, 0, 0, 0, 0, 0, 1, 2}));

    // Asset and token ids are single compressions of entropy ‖ 32 bytes.
    Sha256Midstate entropy;
    // Gives eight different words, from 0x01020304 to 0x08101820, so a swapped or dropped word
    // changes the id.
    for (int i = 0; i < 8; ++i) entropy.s[i] = 0x01020304u * (i + 1);
    const Sha256Midstate id = computeIssuedAssetId(&entropy);
    Sha256Midstate want;
    sha256InitialValue(want.s);
    const Sha256Midstate zero{};
    // Entropy and zeros fill exactly one 64-byte block, compressed once from the standard SHA-256
    // initial state.
    sha256CompressPair(want.s, entropy.s, zero.s);
    EXPECT_EQ(WordsToBytes(id), WordsToBytes(want));
    Bytes pre = WordsToBytes(entropy);
    pre.resize(64, 0);
    EXPECT_NE(WordsToBytes(id), Sha(pre)); // no padding: not the digest of those 64 bytes
    const Sha256Midstate explicit_token = computeIssuanceTokenId(&entropy, CONFIDENTIAL_EXPLICIT);
    const Sha256Midstate conf_token = computeIssuanceTokenId(&entropy, CONFIDENTIAL_EVEN);
    // The token id knows two classes only: even and odd commitments share one id, while an absent
    // amount falls in with explicit ones.
    EXPECT_NE(WordsToBytes(explicit_token), WordsToBytes(conf_token));
    EXPECT_EQ(WordsToBytes(conf_token), WordsToBytes(computeIssuanceTokenId(&entropy, CONFIDENTIAL_ODD)));
    EXPECT_EQ(WordsToBytes(explicit_token), WordsToBytes(computeIssuanceTokenId(&entropy, CONFIDENTIAL_ABSENT)));
}

TEST(SimplicityOpsDeathTest, AbsentAmountIsNeverHashed)
{
    ConfidentialAmount absent{};
    Sha256Midstate out;
    Sha256Context ctx;
    sha256ContextStart(&ctx, out.s);
    // An absent amount has no encoding of its own, so callers must substitute an explicit 0 first.
    // The statement runs in a child process, so the abort does not end the test run, and the empty
    // pattern accepts any message.
    EXPECT_DEATH(appendAmount(&ctx, &absent), "");
}

// Random output scripts, fields and proofs through the build: it succeeds,
// and every null-data entry lies inside its own output's share.
TEST(SimplicityEnvFuzz, RandomDescriptionsBuild)
{
    // The fixed seed makes each run generate the same cases, so a failing iteration can be
    // repeated.
    std::mt19937 rng(7);
    const unsigned char txid[32] = {};
    for (int iter = 0; iter < 2000; ++iter) {
        const uint32_t n_out = rng() % 4, n_in = rng() % 3;
        // One pool for the optional fields: three per output first (asset, value, nonce), then a
        // block of eight per input, of which the first five are used. Input i starts at 3 * n_out
        // + 8 * i.
        std::vector<Bytes> scripts(n_out), fields(3 * n_out + 8 * n_in);
        for (auto& f : fields) {
            if (rng() % 3 == 0) continue; // absent
            // Nine bytes with prefix 1 form an explicit amount, and 33 bytes with a prefix from 2
            // to 11 a committed field.
            f.resize(rng() % 2 ? 9 : 33);
            for (auto& b : f) b = (unsigned char)rng();
            f[0] = f.size() == 9 ? 1 : (unsigned char)(2 + rng() % 10);
        }
        std::vector<RawTxOutput> outs(n_out);
        for (uint32_t i = 0; i < n_out; ++i) {
            scripts[i].resize(rng() % 10);
            // Two bytes in three are drawn from 0x00 to 0x61, mostly push opcodes, and half of the
            // non-empty scripts get a leading 0x6a, so the push walk is reached often.
            for (auto& b : scripts[i]) b = (unsigned char)(rng() % 3 ? rng() % 0x62 : rng());
            if (!scripts[i].empty() && rng() % 2) scripts[i][0] = 0x6a;
            outs[i].scriptPubKey = RawBuffer{scripts[i].empty() ? nullptr : scripts[i].data(), (uint32_t)scripts[i].size()};
            // Assets and nonces take 33 bytes; amounts take either form.
            for (int k = 0; k < 3; ++k) {
                Bytes& f = fields[3 * i + k];
                // The added bytes are zero and prefix 1 stays, which makes an explicit asset or
                // nonce. This must come before the pointers are taken below, because resize may
                // move the buffer.
                if (k != 1 && f.size() == 9) f.resize(33);
            }
            outs[i].asset = fields[3 * i].empty() ? nullptr : fields[3 * i].data();
            outs[i].value = fields[3 * i + 1].empty() ? nullptr : fields[3 * i + 1].data();
            outs[i].nonce = fields[3 * i + 2].empty() ? nullptr : fields[3 * i + 2].data();
            // Any bytes will do as a proof, so the script's are reused.
            outs[i].rangeProof = outs[i].scriptPubKey;
        }
        std::vector<RawTxInput> ins(n_in);
        std::vector<Bytes> fixed(3 * n_in, Bytes(32));
        for (uint32_t i = 0; i < n_in; ++i) {
            for (int k = 0; k < 3; ++k)
                for (auto& b : fixed[3 * i + k]) b = rng() % 2 ? 0 : (unsigned char)rng();
            ins[i].prevTxid = fixed[3 * i].data();
            ins[i].blindingNonce = fixed[3 * i + 1].data();
            ins[i].assetEntropy = fixed[3 * i + 2].data();
            Bytes* f = &fields[3 * n_out + 8 * i];
            ins[i].amount = f[0].empty() ? nullptr : f[0].data();
            ins[i].inflationKeys = f[1].empty() ? nullptr : f[1].data();
            // Widened before its pointer is stored, for the same reason as the output fields.
            if (f[2].size() == 9) f[2].resize(33); // an asset
            if (f[4].size() == 9) f[4].resize(33); // a genesis hash
            ins[i].asset = f[2].empty() ? nullptr : f[2].data();
            ins[i].value = f[3].empty() ? nullptr : f[3].data();
            ins[i].pegin = f[4].empty() ? nullptr : f[4].data();
            ins[i].sequence = rng();
        }
        RawTx raw;
        raw.txid = txid;
        // An empty list is passed as a null pointer with a count of 0.
        raw.inputs = ins.empty() ? nullptr : ins.data();
        raw.outputs = outs.empty() ? nullptr : outs.data();
        raw.numInputs = n_in;
        raw.numOutputs = n_out;
        SimplicityTx* rec = buildSimplicityTx(&raw);
        ASSERT_NE(rec, nullptr);
        uint64_t fee_total = 0, fee_outputs = 0;
        for (uint32_t i = 0; i < n_out; ++i) {
            const SimplicityTxOutput& o = rec->outputs[i];
            // Each entry uses up at least its opcode byte, so a script cannot yield more entries
            // than it has bytes.
            EXPECT_LE(o.nullDataCount, scripts[i].size());
            if (o.nullDataCount) { EXPECT_TRUE(o.isNullData); }
            fee_total += o.assetFee;
            // An output is a fee only with an empty script, an explicit asset and an explicit
            // amount. Merging by asset may move amounts between outputs but must keep their sum.
            // The random 64-bit amounts can overflow, but unsigned addition wraps the same way on
            // both sides.
            if (scripts[i].empty() && outs[i].asset && outs[i].asset[0] == 1 && outs[i].value && outs[i].value[0] == 1)
                fee_outputs += rec->outputs[i].amount.explicitValue;
        }
        EXPECT_EQ(fee_total, fee_outputs);
        EXPECT_LE(rec->numFees, n_out);
        freeSimplicityTx(rec);
    }
}

} // namespace
