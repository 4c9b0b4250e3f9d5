// The commitment-hash jets against digests computed here with CSHA256 from
// the transaction's stored bytes; the context steps chained with the core
// SHA-256 context jets as a program would use them, up to the length limit;
// the issuance derivations against the chain's own; the taproot hashes; and
// programs reading the transaction run for all inputs on eight threads.
#include <simplicity/errors.h>
#include <simplicity/eval.h>
#include <simplicity/quillon/exec.h>
#include <test/simplicity/intro_jets_harness.h>
#include <test/simplicity/program_writer.h>

#include <secp256k1.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_schnorrsig.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace intro_test;

Bytes Concat(const std::vector<Bytes>& parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A first byte of 0x01 marks an explicit value, so any other present value counts as a commitment.
// An absent value is not one. A present value must hold at least one byte.
bool Committed(const std::optional<Bytes>& v) { return v && (*v)[0] != 0x01; }

/** The stored encodings re-read the way the hashes take them. */
Bytes Confidential(const std::optional<Bytes>& v, unsigned char even)
{
    // An absent value still contributes one zero byte, so its place in the hashed stream is never
    // silently skipped.
    if (!v) return {0x00};
    Bytes b = *v;
    // A commitment keeps its parity bit while the rest of its prefix is replaced by the caller's
    // even prefix: a first byte of 0x03 with even = 0x0a becomes 0x0a | 1 = 0x0b. Explicit values
    // keep 0x01.
    if (b[0] != 0x01) b[0] = (unsigned char)(even | (b[0] & 1));
    return b;
}
Bytes AssetEnc(const std::optional<Bytes>& v) { return Confidential(v, 0x0a); }
Bytes NonceEnc(const std::optional<Bytes>& v) { return Confidential(v, 0x02); }
// Unlike assets and nonces, an absent amount is hashed as an explicit zero and not as the lone
// byte 0x00.
Bytes AmountEnc(const std::optional<Bytes>& v) { return v ? Confidential(v, 0x08) : ExplicitValue(0); }

// The peg-in part is a presence byte, followed by the value when there is one; the previous txid
// and the big-endian index come after it in both cases.
Bytes OutpointEnc(const InDesc& in) { return Concat({in.pegin ? Cat({{0x01}, *in.pegin}) : Bytes{0x00}, in.prevTxid, BE32(in.prevIx)}); }
// The annex enters by its hash, so an input adds 33 bytes with an annex and one byte without,
// however long the annex is.
Bytes AnnexEnc(const InDesc& in) { return in.annex ? Cat({{0x01}, Sha(*in.annex)}) : Bytes{0x00}; }
// A proof counts when the amount is a commitment; otherwise the hash of the empty string takes its
// place, so the field stays 32 bytes wide.
Bytes AssetRangeProofHash(const InDesc& in) { return Sha(Committed(in.amount) ? in.amountRangeProof : Bytes{}); }
Bytes TokenRangeProofHash(const InDesc& in)
{
    const Issuance is = IssuanceOf(in);
    // Three conditions must hold for the token proof to count: an issuance, not a reissuance, and
    // committed inflation keys. In every other case the empty string is hashed, even if the input
    // carries proof bytes.
    return Sha(is.has && !is.reissue && Committed(in.inflationKeys) ? in.inflationKeysRangeProof : Bytes{});
}
Bytes IssuanceAssetPart(const InDesc& in)
{
    const Issuance is = IssuanceOf(in);
    // Without an issuance both the asset and the amount become 0x00. AmountEnc would give an
    // explicit zero here, which is a different encoding.
    return is.has ? Concat({{0x01}, is.assetId, AmountEnc(in.amount)}) : Bytes{0x00, 0x00};
}
Bytes IssuanceTokenPart(const InDesc& in)
{
    const Issuance is = IssuanceOf(in);
    if (!is.has) return {0x00, 0x00};
    // A reissuance has a token id but its token amount is taken as explicit zero, whatever
    // inflationKeys holds.
    return Concat({{0x01}, is.tokenId, is.reissue ? ExplicitValue(0) : AmountEnc(in.inflationKeys)});
}
Bytes IssuanceBlindingPart(const InDesc& in)
{
    const Issuance is = IssuanceOf(in);
    if (!is.has) return {0x00};
    // For a reissuance both stored fields are hashed as they are. For a new issuance the nonce is
    // replaced by zeros, and assetEntropy holds the contract hash, as the derivation test below
    // relies on.
    return is.reissue ? Concat({{0x01}, in.blindingNonce, in.assetEntropy}) : Concat({{0x01}, Filled(0), in.assetEntropy});
}
Bytes OutputRangeProofHash(const OutDesc& o) { return Sha(Committed(o.value) ? o.rangeProof : Bytes{}); }
Bytes OutputSurjectionProofHash(const OutDesc& o) { return Sha(Committed(o.asset) ? o.surjectionProof : Bytes{}); }

/** Every precomputed digest of a transaction, by jet name. */
std::map<std::string, Bytes> ExpectedDigests(const TxDesc& t)
{
    // Items are joined without separators or a count and hashed once, so a transaction with no
    // inputs gives the hash of the empty string.
    auto over_inputs = [&](const std::function<Bytes(const InDesc&)>& item) {
        Bytes all;
        for (const InDesc& in : t.ins) all = Cat({all, item(in)});
        return Sha(all);
    };
    auto over_outputs = [&](const std::function<Bytes(const OutDesc&)>& item) {
        Bytes all;
        for (const OutDesc& o : t.outs) all = Cat({all, item(o)});
        return Sha(all);
    };
    std::map<std::string, Bytes> d;
    d["input_outpoints_hash"] = over_inputs(OutpointEnc);
    d["input_amounts_hash"] = over_inputs([](const InDesc& in) { return Cat({AssetEnc(in.asset), AmountEnc(in.value)}); });
    d["input_scripts_hash"] = over_inputs([](const InDesc& in) { return Sha(in.scriptPubKey); });
    // Combined digests read earlier map entries, so the order of these assignments matters:
    // operator[] on a name not yet set would insert an empty value and hash that without any
    // error.
    d["input_utxos_hash"] = Sha(Cat({d["input_amounts_hash"], d["input_scripts_hash"]}));
    d["input_sequences_hash"] = over_inputs([](const InDesc& in) { return BE32(in.sequence); });
    d["input_annexes_hash"] = over_inputs(AnnexEnc);
    // The engine commits to no script sig: each input contributes the hash of the empty string.
    d["input_script_sigs_hash"] = over_inputs([](const InDesc&) { return Sha({}); });
    d["inputs_hash"] = Sha(Cat({d["input_outpoints_hash"], d["input_sequences_hash"], d["input_annexes_hash"]}));
    d["output_amounts_hash"] = over_outputs([](const OutDesc& o) { return Cat({AssetEnc(o.asset), AmountEnc(o.value)}); });
    d["output_nonces_hash"] = over_outputs([](const OutDesc& o) { return NonceEnc(o.nonce); });
    d["output_scripts_hash"] = over_outputs([](const OutDesc& o) { return Sha(o.script); });
    d["output_range_proofs_hash"] = over_outputs(OutputRangeProofHash);
    d["output_surjection_proofs_hash"] = over_outputs(OutputSurjectionProofHash);
    // The surjection proofs are left out of this digest; tx_hash takes their digest as a field of
    // its own.
    d["outputs_hash"] =
        Sha(Concat({d["output_amounts_hash"], d["output_nonces_hash"], d["output_scripts_hash"], d["output_range_proofs_hash"]}));
    d["issuance_asset_amounts_hash"] = over_inputs(IssuanceAssetPart);
    d["issuance_token_amounts_hash"] = over_inputs(IssuanceTokenPart);
    d["issuance_range_proofs_hash"] = over_inputs([](const InDesc& in) { return Cat({AssetRangeProofHash(in), TokenRangeProofHash(in)}); });
    d["issuance_blinding_entropy_hash"] = over_inputs(IssuanceBlindingPart);
    d["issuances_hash"] = Sha(Concat({d["issuance_asset_amounts_hash"], d["issuance_token_amounts_hash"],
                                      d["issuance_range_proofs_hash"], d["issuance_blinding_entropy_hash"]}));
    // The preimage is two 4-byte integers and five 32-byte digests, 168 bytes in this exact order.
    // The spent outputs enter through input_utxos_hash, since inputs_hash covers just outpoints,
    // sequences and annexes.
    d["tx_hash"] = Sha(Concat({BE32(t.version), BE32(t.lockTime), d["inputs_hash"], d["outputs_hash"], d["issuances_hash"],
                               d["output_surjection_proofs_hash"], d["input_utxos_hash"]}));
    return d;
}

Bytes TaggedHash(const std::string& tag, const Bytes& data)
{
    // The hashed tag goes in twice, as in BIP-340, which fills exactly one 64-byte SHA-256 block
    // before the data.
    const Bytes t = Sha(Bytes(tag.begin(), tag.end()));
    return Sha(Concat({t, t, data}));
}

std::map<std::string, Bytes> ExpectedTapDigests(const Bytes& control, const Bytes& cmr)
{
    std::map<std::string, Bytes> d;
    // The low bit of the first control byte is the output key's parity and not part of the leaf
    // version, so 0xbf and 0xbe give the same leaf. The 0x20 is the length of the 32-byte root
    // that follows.
    d["tapleaf_hash"] = TaggedHash("TapLeaf/quillon", Concat({{(unsigned char)(control[0] & 0xfe), 0x20}, cmr}));
    // A control block is one version byte, a 32-byte internal key and then the path. It must have
    // at least 33 bytes; with exactly 33 the path is empty and its digest is the hash of nothing.
    d["tappath_hash"] = Sha(Bytes(control.begin() + 33, control.end()));
    d["tap_env_hash"] = Sha(Concat({d["tapleaf_hash"], d["tappath_hash"], Bytes(control.begin() + 1, control.begin() + 33)}));
    return d;
}

Bytes HashOut(const std::string& jet, const ExecEnv& env, const Cells& in = Cells())
{
    std::vector<bool> out;
    EXPECT_TRUE(CallJet(jet, in.bits, &env, &out)) << jet;
    Reader r{out};
    return r.Hash();
}

/** A per-element digest: nothing, or the digest after its tag. */
std::optional<Bytes> MaybeHashOut(const std::string& jet, const ExecEnv& env, uint32_t index)
{
    std::vector<bool> out;
    EXPECT_TRUE(CallJet(jet, Cells().U(index, 32).bits, &env, &out)) << jet;
    Reader r{out};
    // The leading bit tells whether a digest follows. When it is 0 the remaining cells are padding
    // and are not read.
    if (!r.Bit()) return std::nullopt;
    return r.Hash();
}

void CheckAllDigests(const Env& e)
{
    const std::map<std::string, Bytes> expected = ExpectedDigests(e.desc);
    const std::map<std::string, Bytes> tap = ExpectedTapDigests(e.control, e.cmr);
    const uint32_t n_in = (uint32_t)e.desc.ins.size(), n_out = (uint32_t)e.desc.outs.size();
    // The transaction and taproot digests must be the same for each current index, including
    // indexes past the last input. In this loop just sig_all_hash depends on it.
    for (uint32_t ix : {0u, 1u, n_in, 0xffffffffu}) {
        const ExecEnv env = e.At(ix);
        for (const auto& [jet, digest] : expected) EXPECT_EQ(HashOut(jet, env), digest) << jet;
        for (const auto& [jet, digest] : tap) EXPECT_EQ(HashOut(jet, env), digest) << jet;
        // The genesis hash is put in twice, as a tag hash would be, and the index of the current
        // input closes the preimage.
        const Bytes sig_all = Sha(Concat({e.genesis, e.genesis, expected.at("tx_hash"), tap.at("tap_env_hash"), BE32(ix)}));
        EXPECT_EQ(HashOut("sig_all_hash", env), sig_all) << ix;
    }
    const ExecEnv env = e.At(0);
    // The loop runs two past the end: an index out of range must give an empty result, while
    // MaybeHashOut still expects the jet itself to succeed.
    for (uint32_t i = 0; i < n_in + 2; ++i) {
        if (i >= n_in) {
            for (const char* jet : {"input_hash", "input_utxo_hash", "issuance_hash"}) EXPECT_FALSE(MaybeHashOut(jet, env, i)) << jet;
            continue;
        }
        const InDesc& in = e.desc.ins[i];
        // The encoded fields of one input are hashed directly. inputs_hash instead hashes three
        // digests, each taken over one field of all inputs.
        EXPECT_EQ(MaybeHashOut("input_hash", env, i), Sha(Concat({OutpointEnc(in), BE32(in.sequence), AnnexEnc(in)})));
        EXPECT_EQ(MaybeHashOut("input_utxo_hash", env, i), Sha(Concat({AssetEnc(in.asset), AmountEnc(in.value), Sha(in.scriptPubKey)})));
        EXPECT_EQ(MaybeHashOut("issuance_hash", env, i),
                  Sha(Concat({IssuanceAssetPart(in), IssuanceTokenPart(in), AssetRangeProofHash(in), TokenRangeProofHash(in),
                              IssuanceBlindingPart(in)})));
    }
    for (uint32_t j = 0; j < n_out + 2; ++j) {
        if (j >= n_out) {
            EXPECT_FALSE(MaybeHashOut("output_hash", env, j));
            continue;
        }
        const OutDesc& o = e.desc.outs[j];
        // The range proof is part of an output's own digest, but the surjection proof is not.
        EXPECT_EQ(MaybeHashOut("output_hash", env, j),
                  Sha(Concat({AssetEnc(o.asset), AmountEnc(o.value), NonceEnc(o.nonce), Sha(o.script), OutputRangeProofHash(o)})));
    }
    EXPECT_FALSE(MaybeHashOut("output_hash", env, 0xffffffff));
}

TEST(SimplicityCommitmentJets, DigestsOfARichTransaction)
{
    const Env e(RichTransaction());
    ASSERT_TRUE(e.tx && e.tap);
    CheckAllDigests(e);
}

TEST(SimplicityCommitmentJets, DigestsOfEmptyAndRandomTransactions)
{
    // With no inputs or outputs, index 0 is already out of range, and the 33-byte control block
    // has no path.
    const Env empty{TxDesc{}, Cat({{0xbe}, Filled(0x42)})};
    CheckAllDigests(empty);
    // These two are compared with the hash of nothing directly, so they do not lean on
    // ExpectedDigests or ExpectedTapDigests.
    EXPECT_EQ(HashOut("input_outpoints_hash", empty.At(0)), Sha({}));
    EXPECT_EQ(HashOut("tappath_hash", empty.At(0)), Sha({}));

    // The fixed seed makes each run produce the same forty transactions, so a failure can be
    // repeated.
    std::mt19937_64 rng(0x636f6d6d6974ull);
    for (int iter = 0; iter < 40; ++iter) {
        const TxDesc t = RandomTransaction(rng);
        // The length is 33, 65 or 97 bytes, that is zero, one or two path entries. The first byte
        // is random too, so both parities of the leaf version byte can occur.
        Bytes control(33 + 32 * (rng() % 3));
        for (auto& c : control) c = (unsigned char)rng();
        const Env e(t, control);
        ASSERT_TRUE(e.tx && e.tap);
        CheckAllDigests(e);
    }
}

TEST(SimplicityCommitmentJets, OneInputDigestIsNotTheStreamDigest)
{
    TxDesc t;
    t.ins.push_back(InDesc{});
    const Env e(t);
    const ExecEnv env = e.At(0);
    // With one input each per-field stream is just that input's field, so the two digests differ
    // by the inner hashing alone: H(a, b, c) against H(H(a), H(b), H(c)).
    EXPECT_NE(MaybeHashOut("input_hash", env, 0), HashOut("inputs_hash", env));
}

// Without an ok pointer a failing jet is a test failure here. With one, the outcome goes to the
// caller, who can then expect a failure.
std::vector<bool> CallOut(const std::string& jet, const Cells& in, const ExecEnv* env, bool* ok = nullptr)
{
    std::vector<bool> out;
    const bool r = CallJet(jet, in.bits, env, &out);
    if (ok) *ok = r;
    else EXPECT_TRUE(r) << jet;
    return out;
}

/** Cells of a value without the first `tags` cells. */
std::vector<bool> Drop(std::vector<bool> v, size_t tags)
{
    // The value must have at least `tags` cells, or the erase range runs past the end.
    v.erase(v.begin(), v.begin() + (ptrdiff_t)tags);
    return v;
}

/** An empty context, the step with `item`, and the program's own finalization. */
Bytes StepDigest(const std::string& step, const std::vector<bool>& item, const ExecEnv* env)
{
    // Starting from an empty context, the final digest is the plain SHA-256 of just the bytes the
    // step appended. Comparing it with Sha of an expected encoding therefore checks those bytes
    // exactly.
    const std::vector<bool> ctx = CallOut("sha_256_ctx_8_init", Cells(), env);
    const std::vector<bool> stepped = CallOut(step, Cells().Append(ctx).Append(item), env);
    const std::vector<bool> digest = CallOut("sha_256_ctx_8_finalize", Cells().Append(stepped), env);
    return Reader{digest}.Hash();
}

TEST(SimplicityCommitmentJets, ContextStepsEncodeAsTheDigestsDo)
{
    const Env e(RichTransaction());
    const ExecEnv env = e.At(0);
    for (uint32_t i = 0; i < e.desc.ins.size(); ++i) {
        const InDesc& in = e.desc.ins[i];
        // The program's own values: the jets' outputs without their outer tag.
        const std::vector<bool> pegin = Drop(CallOut("input_pegin", Cells().U(i, 32), &env), 1);
        // Dropping one cell removes the tag that says the index is in range. An outpoint is then
        // 256 + 32 = 288 cells, while the peg-in value above keeps its own presence bit, giving 1
        // + 256 = 257.
        const std::vector<bool> outpoint = Drop(CallOut("input_prev_outpoint", Cells().U(i, 32), &env), 1);
        EXPECT_EQ(StepDigest("outpoint_hash", Cells().Append(pegin).Append(outpoint).bits, &env), Sha(OutpointEnc(in))) << i;
        const std::vector<bool> amount = Drop(CallOut("input_amount", Cells().U(i, 32), &env), 1);
        EXPECT_EQ(StepDigest("asset_amount_hash", amount, &env), Sha(Cat({AssetEnc(in.asset), AmountEnc(in.value)}))) << i;
        const std::vector<bool> annex = Drop(CallOut("input_annex_hash", Cells().U(i, 32), &env), 1);
        EXPECT_EQ(StepDigest("annex_hash", annex, &env), Sha(AnnexEnc(in))) << i;
    }
    for (uint32_t j = 0; j < e.desc.outs.size(); ++j) {
        const std::vector<bool> nonce = Drop(CallOut("output_nonce", Cells().U(j, 32), &env), 1);
        EXPECT_EQ(StepDigest("nonce_hash", nonce, &env), Sha(NonceEnc(e.desc.outs[j].nonce))) << j;
    }
    // Nothing appends the single byte 0.
    EXPECT_EQ(StepDigest("nonce_hash", Cells().Bit(false).Zeros(258).bits, &env), Sha({0x00}));

    // For a one-input transaction the outpoint step rebuilds input_outpoints_hash.
    TxDesc one;
    InDesc in;
    in.pegin = Filled(0x31);
    // Four different bytes, so an index written in the wrong byte order would change the digest.
    in.prevIx = 0x01020304;
    one.ins.push_back(in);
    const Env o(one);
    const ExecEnv oenv = o.At(0);
    const std::vector<bool> pegin = Drop(CallOut("input_pegin", Cells().U(0, 32), &oenv), 1);
    const std::vector<bool> outpoint = Drop(CallOut("input_prev_outpoint", Cells().U(0, 32), &oenv), 1);
    // input_outpoints_hash joins the encoded outpoints of all inputs, so with a single input it
    // equals the hash of that one encoding.
    EXPECT_EQ(StepDigest("outpoint_hash", Cells().Append(pegin).Append(outpoint).bits, &oenv), HashOut("input_outpoints_hash", oenv));
}

TEST(SimplicityCommitmentJets, ContextStepsStopAtTheLengthLimit)
{
    const Env e(RichTransaction());
    const ExecEnv env = e.At(0);
    const uint32_t words[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // SHA-256 records its length as 64 bits, so a message must stay below 2^61 bytes. This many
    // 64-byte blocks hold 2^61 - 64 bytes, which leaves room for 63 more.
    const uint64_t max_blocks = 0x7FFFFFFFFFFFFFull; // 2^55 - 1 blocks compressed
    auto context = [&](size_t pending, uint64_t blocks) { return Cells().Context(Filled(0x5a, pending), blocks, words); };
    // This item appends 33 bytes, the marker 0x01 and the hash; the absent nonce below appends
    // one. The zeros there pad the absent value to the width of a present one.
    const Cells present_annex = Cells().Bit(true).Raw(Filled(0x61));
    const Cells no_nonce = Cells().Bit(false).Zeros(258);
    struct Case {
        const char* what;
        const char* jet;
        Cells ctx, item;
        bool ok;
    };
    // With 30 pending bytes the annex ends at 2^61 - 64 + 30 + 33 = 2^61 - 1 and passes; with 31
    // it reaches 2^61 and fails. A count of 2^55 blocks is 2^61 bytes before anything is appended.
    // The last case repeats an item that failed above with an empty context, showing that the
    // count and not the item caused the failure.
    const std::vector<Case> cases = {
        // 2^61 - 33 bytes held: 33 more reach 2^61.
        {"annex to the limit", "annex_hash", context(31, max_blocks), present_annex, false},
        {"annex just below the limit", "annex_hash", context(30, max_blocks), present_annex, true},
        {"one byte to the limit", "nonce_hash", context(63, max_blocks), no_nonce, false},
        {"one byte below the limit", "nonce_hash", context(62, max_blocks), no_nonce, true},
        {"block count out of range", "annex_hash", context(0, max_blocks + 1), Cells().Bit(false).Zeros(256), false},
        {"block count out of range", "nonce_hash", context(0, ~0ull), no_nonce, false},
        {"block count out of range", "asset_amount_hash", context(5, max_blocks + 1), Cells().Zeros(516), false},
        {"block count out of range", "outpoint_hash", context(5, max_blocks + 1), Cells().Zeros(257 + 288), false},
        {"empty context", "outpoint_hash", context(0, 0), Cells().Zeros(257 + 288), true},
    };
    for (const Case& c : cases) {
        bool ok = false;
        // Passing &ok keeps CallOut from reporting the failures that some cases expect.
        const std::vector<bool> out = CallOut(c.jet, Cells().Append(c.ctx.bits).Append(c.item.bits), &env, &ok);
        EXPECT_EQ(ok, c.ok) << c.what << " " << c.jet;
    }
    // Below the limit the new context holds the pending bytes and count.
    bool ok = false;
    const std::vector<bool> out = CallOut("annex_hash", Cells().Append(context(30, max_blocks).bits).Append(present_annex.bits), &env, &ok);
    ASSERT_TRUE(ok);
    Reader r{out};
    size_t pending = 0;
    // The pending bytes are encoded as optional chunks of 32, 16, 8, 4, 2 and 1 bytes, each after
    // a presence bit. An absent chunk still takes up its cells, so the skip is unconditional. Here
    // 30 + 33 = 63 pending bytes set all six bits.
    for (int i = 5; i >= 0; --i) {
        if (r.Bit()) pending += (size_t)1 << i;
        r.Skip(8 * ((size_t)1 << i));
    }
    EXPECT_EQ(pending, (30u + 33u) % 64u);
    EXPECT_EQ(r.U(64), max_blocks); // 63 pending bytes: no block completed
}

TEST(SimplicityCommitmentJets, IssuanceDerivations)
{
    std::mt19937_64 rng(0x6973737565ull);
    const Env e(RichTransaction());
    const ExecEnv env = e.At(0);
    for (int iter = 0; iter < 30; ++iter) {
        Bytes txid(32), contract(32);
        for (auto& b : txid) b = (unsigned char)rng();
        for (auto& b : contract) b = (unsigned char)rng();
        const uint32_t index = (uint32_t)rng();
        uint256 entropy;
        // The chain's own functions give the expected values, so the jets are checked against the
        // rules that issue assets and not against a second copy of them here.
        GenerateAssetEntropy(entropy, COutPoint(U256(txid), index), U256(contract));
        const Bytes got = HashOut("calculate_issuance_entropy", env, Cells().Raw(txid).U(index, 32).Raw(contract));
        EXPECT_EQ(got, ToBytes(entropy));
        CAsset asset, explicit_token, confidential_token;
        CalculateAsset(asset, entropy);
        // The flag states whether the issuance amount is confidential; it leads to two different
        // token ids from the same entropy.
        CalculateReissuanceToken(explicit_token, entropy, false);
        CalculateReissuanceToken(confidential_token, entropy, true);
        const Bytes a = HashOut("calculate_asset", env, Cells().Raw(got));
        const Bytes x = HashOut("calculate_explicit_token", env, Cells().Raw(got));
        const Bytes c = HashOut("calculate_confidential_token", env, Cells().Raw(got));
        EXPECT_EQ(a, ToBytes(asset.id));
        EXPECT_EQ(x, ToBytes(explicit_token.id));
        EXPECT_EQ(c, ToBytes(confidential_token.id));
        // The asset and the two tokens come from one entropy, so equal ids would mean that the
        // derivations are not kept apart.
        EXPECT_NE(a, x);
        EXPECT_NE(a, c);
        EXPECT_NE(x, c);
    }
    // A new issuance in the transaction: the derivation from its outpoint
    // and contract gives the entropy and asset the input reports.
    const InDesc& in = e.desc.ins[0];
    // In a new issuance assetEntropy holds the contract hash, which is why it can be the third
    // argument. This needs input 0 of the rich transaction to be a new issuance, not a reissuance.
    const Bytes entropy = HashOut("calculate_issuance_entropy", env, Cells().Raw(in.prevTxid).U(in.prevIx, 32).Raw(in.assetEntropy));
    std::vector<bool> out = CallOut("input_issuance_entropy", Cells().U(0, 32), &env);
    Reader r{out};
    // Two tags come before the hash: the outer one for an index in range, the inner one for an
    // issuance being present.
    ASSERT_TRUE(r.Bit() && r.Bit());
    EXPECT_EQ(r.Hash(), entropy);
    out = CallOut("input_issuance_asset", Cells().U(0, 32), &env);
    Reader ra{out};
    ASSERT_TRUE(ra.Bit() && ra.Bit());
    EXPECT_EQ(ra.Hash(), HashOut("calculate_asset", env, Cells().Raw(entropy)));

    const Bytes fixed = HashOut("fixed_asset_id", env);
    // The id is compared with literal bytes and not derived again, so any change of the chain's
    // constant shows up here.
    EXPECT_EQ(fixed, Bytes({0x6d, 0x52, 0x1c, 0x38, 0xec, 0x1e, 0xa1, 0x57, 0x34, 0xae, 0x22, 0xb7, 0xc4, 0x60, 0x64, 0x41,
                            0x28, 0x29, 0xc0, 0xd0, 0x57, 0x9f, 0x0a, 0x71, 0x3d, 0x1c, 0x04, 0xed, 0xe9, 0x79, 0x02, 0x6f}));
}

TEST(SimplicityCommitmentJets, TaprootConstruction)
{
    // The leaf of a Simplicity program is the tap leaf hash of version 0xbe.
    const Env e(RichTransaction(), Cat({{0xbe}, Filled(0x42), Filled(0x07)}));
    const ExecEnv env = e.At(0);
    // The jet receives just the root and supplies the version itself, so this equality depends on
    // the control block above starting with 0xbe.
    EXPECT_EQ(HashOut("build_tapleaf_simplicity", env, Cells().Raw(e.cmr)), HashOut("tapleaf_hash", env));
    EXPECT_EQ(HashOut("build_tapleaf_simplicity", env, Cells().Raw(e.cmr)),
              TaggedHash("TapLeaf/quillon", Concat({{0xbe, 0x20}, e.cmr})));

    Bytes a = Filled(0x10), b = Filled(0x10);
    b[31] = 0x11; // differ in the last byte only
    const Bytes ab = HashOut("build_tapbranch", env, Cells().Raw(a).Raw(b));
    // The children are sorted before hashing, so swapping them changes nothing. Since they differ
    // in byte 31 alone, the comparison has to go through to the last byte.
    EXPECT_EQ(ab, HashOut("build_tapbranch", env, Cells().Raw(b).Raw(a)));
    EXPECT_EQ(ab, TaggedHash("TapBranch/quillon", Concat({a, b})));
    // Two equal children are valid input and are both hashed.
    EXPECT_EQ(HashOut("build_tapbranch", env, Cells().Raw(a).Raw(a)), TaggedHash("TapBranch/quillon", Concat({a, a})));
    // The path of a leaf one level down: its branch with the sibling is the root.
    const Bytes leaf = HashOut("tapleaf_hash", env);
    // Which side the leaf takes depends on its value, so the expected preimage is sorted in the
    // same way. The sibling is the path entry given in the control block above.
    EXPECT_EQ(HashOut("build_tapbranch", env, Cells().Raw(leaf).Raw(Filled(0x07))),
              TaggedHash("TapBranch/quillon", leaf < Filled(0x07) ? Concat({leaf, Filled(0x07)}) : Concat({Filled(0x07), leaf})));
}

TEST(SimplicityCommitmentJets, TaptweakGivesTheTaprootOutputKey)
{
    const Env e(RichTransaction(), Cat({{0xbe}, Filled(0x42), Filled(0x07)}));
    const ExecEnv env = e.At(0);
    // The internal key G.x; the output key is G + t G under this chain's tag.
    const Bytes key = {0x79, 0xbe, 0x66, 0x7e, 0xf9, 0xdc, 0xbb, 0xac, 0x55, 0xa0, 0x62, 0x95, 0xce, 0x87, 0x0b, 0x07,
                       0x02, 0x9b, 0xfc, 0xdb, 0x2d, 0xce, 0x28, 0xd9, 0x59, 0xf2, 0x81, 0x5b, 0x16, 0xf8, 0x17, 0x98};
    const Bytes commitment = Filled(0x07);
    // The tweak commits to the internal key as well as to the tree root, key first.
    const Bytes tweak = TaggedHash("TapTweak/quillon", Concat({key, commitment}));
    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    secp256k1_xonly_pubkey internal;
    ASSERT_TRUE(secp256k1_xonly_pubkey_parse(ctx, &internal, key.data()));
    secp256k1_pubkey tweaked;
    ASSERT_TRUE(secp256k1_xonly_pubkey_tweak_add(ctx, &tweaked, &internal, tweak.data()));
    secp256k1_xonly_pubkey out_key;
    // The jet returns just the x coordinate, so the parity of the tweaked point is not requested.
    ASSERT_TRUE(secp256k1_xonly_pubkey_from_pubkey(ctx, &out_key, nullptr, &tweaked));
    Bytes expected(32);
    secp256k1_xonly_pubkey_serialize(ctx, expected.data(), &out_key);
    secp256k1_context_destroy(ctx);
    EXPECT_EQ(HashOut("build_taptweak", env, Cells().Raw(key).Raw(commitment)), expected);

    // A key that is no x coordinate of the curve fails the jet.
    std::vector<bool> out;
    EXPECT_FALSE(CallJet("build_taptweak", Cells().Raw(Filled(0x00)).Raw(commitment).bits, &env, &out));
}

// Programs: comp(pair(JET, witness), comp(eq, verify)), valid exactly when
// the jet's value equals the witness.
Bytes EqualsWitnessProgram(const std::string& jet, const std::string& eq)
{
    ProgramWriter w;
    // The seven nodes are the jet, the witness, their pair, eq, verify, comp(eq, verify) and the
    // root. In the last line, 4 back from node 7 is the pair at node 3 and 1 back is the comp at
    // node 6. The witness value is not in these bytes; it is passed separately when the program
    // runs.
    w.PositiveInteger(7);
    WriteJet(w, JetCode(jet));
    w.Witness();
    w.Pair(2, 1);
    WriteJet(w, JetCode(eq));
    WriteJet(w, JetCode("verify"));
    w.Comp(2, 1);
    w.Comp(4, 1);
    return w.Bytes();
}

TEST(SimplicityCommitmentJets, InputsOfOneTransactionOnEightThreads)
{
    const TxDesc desc = RichTransaction();
    const TxPtr tx = Build(desc);
    ASSERT_TRUE(tx);
    const Bytes genesis = Filled(0x9f);
    const Bytes control = Cat({{0xbe}, Filled(0x42), Filled(0x01)});
    struct Program {
        Bytes bytes;
        TapPtr tap;
        std::function<Bytes(uint32_t)> witness; // what makes input ix valid
    };
    std::vector<Program> programs;
    const std::map<std::string, Bytes> digests = ExpectedDigests(desc);
    {
        Program p;
        p.bytes = EqualsWitnessProgram("sig_all_hash", "eq_256");
        // The root has to be known before the tap environment can be built, because tap_env_hash
        // commits to it through the leaf hash.
        const Bytes cmr = ProgramRootCmr(p.bytes);
        p.tap = BuildTap(control, cmr);
        const Bytes tap_env = ExpectedTapDigests(control, cmr).at("tap_env_hash");
        const Bytes tx_hash = digests.at("tx_hash");
        // The captures are copies, since tx_hash and tap_env end with this block while the
        // function is called later.
        p.witness = [=](uint32_t ix) { return Sha(Concat({genesis, genesis, tx_hash, tap_env, BE32(ix)})); };
        programs.push_back(std::move(p));
    }
    {
        Program p;
        p.bytes = EqualsWitnessProgram("current_sequence", "eq_32");
        p.tap = BuildTap(control, ProgramRootCmr(p.bytes));
        // One past the last input there is no sequence, so 0 just supplies 32 bits of witness;
        // current_sequence fails there whatever the witness is. The reference to desc stays valid
        // because desc outlives the programs.
        p.witness = [&desc](uint32_t ix) { return BE32(ix < desc.ins.size() ? desc.ins[ix].sequence : 0); };
        programs.push_back(std::move(p));
    }
    // Every (program, input, witness) case: each input's own witness, and
    // that of the next input.
    struct Job {
        size_t program;
        uint32_t ix;
        Bytes witness;
    };
    std::vector<Job> jobs;
    const uint32_t n = (uint32_t)desc.ins.size();
    for (size_t p = 0; p < programs.size(); ++p) {
        // The bound includes n, an index with no input: sig_all_hash still has a value there,
        // while current_sequence does not.
        for (uint32_t ix = 0; ix <= n; ++ix) {
            jobs.push_back({p, ix, programs[p].witness(ix)});
            // Jobs are pushed in pairs, own witness first, and the check below relies on even
            // positions being the own ones. The transaction needs at least two inputs, or input 0
            // would get its own witness twice.
            jobs.push_back({p, ix, programs[p].witness((ix + 1) % n)});
        }
    }
    // All threads share the same transaction, tap environments and program bytes; the result code
    // is local to each call. If the call returns false, 1 is reported in place of a code.
    auto run = [&](const Job& j) {
        int32_t code = 1;
        const Program& p = programs[j.program];
        const bool verdict = simplicity_quillon_execSimplicity(&code, nullptr, tx.get(), j.ix, p.tap.get(), genesis.data(), 0, BUDGET_MAX,
                                                               nullptr, p.bytes.data(), p.bytes.size(), j.witness.data(), j.witness.size());
        return verdict ? code : 1;
    };
    std::vector<int32_t> single;
    // These results from a single thread are the baseline that every threaded run is compared
    // with.
    for (const Job& j : jobs) single.push_back(run(j));
    // The expected verdicts: the own witness is valid while the input exists.
    for (size_t k = 0; k < jobs.size(); ++k) {
        const Job& j = jobs[k];
        const bool own = k % 2 == 0;
        // If two neighbouring inputs have equal sequences, the next input's witness is also right
        // for this one, so that case must pass. sig_all_hash includes the index, so it has no such
        // exception.
        const bool sequences_equal = j.program == 1 && j.ix < n && desc.ins[j.ix].sequence == desc.ins[(j.ix + 1) % n].sequence;
        int32_t expected = own || sequences_equal ? kNoError : kJetFailed;
        if (j.program == 1 && j.ix >= n) expected = kJetFailed; // current_sequence out of range
        EXPECT_EQ(single[k], expected) << "program " << j.program << " ix " << j.ix << (own ? " own" : " other");
    }

    // Threads only ever set this to false, so the order of their writes does not matter and one
    // mismatch is enough to fail the test.
    std::atomic<bool> same{true};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 25; ++round) {
                for (size_t k = 0; k < jobs.size(); ++k) {
                    // Each thread starts three jobs after the one before and moves on by one each
                    // round, so different jobs overlap in time: thread 2 in round 1 starts at job
                    // 7, modulo the job count. Every round still runs each job once.
                    const size_t at = (k + (size_t)t * 3 + (size_t)round) % jobs.size();
                    if (run(jobs[at]) != single[at]) same = false;
                }
            }
        });
    }
    // Joining comes before reading the result and before the locals captured by reference go out
    // of scope.
    for (std::thread& th : threads) th.join();
    EXPECT_TRUE(same);
}

// A program that checks a BIP-340 signature of a fixed key over the
// transaction's sig_all_hash: comp(pair(pair(word key, sig_all_hash),
// witness), bip_0340_verify). It passes for the transaction signed, and fails
// its jet once an output changes.
TEST(SimplicityCommitmentJets, SignatureOverSigAllHashEndToEnd)
{
    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    const Bytes secret = Filled(0x2a);
    secp256k1_keypair keypair;
    ASSERT_TRUE(secp256k1_keypair_create(ctx, &keypair, secret.data()));
    secp256k1_xonly_pubkey xonly;
    ASSERT_TRUE(secp256k1_keypair_xonly_pub(ctx, &xonly, nullptr, &keypair));
    Bytes key(32);
    secp256k1_xonly_pubkey_serialize(ctx, key.data(), &xonly);

    ProgramWriter w;
    // The seven nodes are the key word, sig_all_hash, their pair, the witness, the outer pair, the
    // verify jet and the root. Both pairs and the root take the nodes 2 and 1 back.
    w.PositiveInteger(7);
    std::vector<bool> key_bits;
    for (unsigned char c : key)
        for (int b = 7; b >= 0; --b) key_bits.push_back((c >> b) & 1);
    // Depth 9 means 2^8 = 256 bits, the 32 key bytes with the most significant bit first.
    w.Word(9, key_bits);
    WriteJet(w, JetCode("sig_all_hash"));
    w.Pair(2, 1);
    w.Witness();
    w.Pair(2, 1);
    WriteJet(w, JetCode("bip_0340_verify"));
    w.Comp(2, 1);
    const Bytes program = w.Bytes();
    // The order is program, root, tap environment, message, signature. It has no cycle because the
    // signature is witness data and not part of the program's root.
    const Bytes cmr = ProgramRootCmr(program);
    const Bytes control = Cat({{0xbe}, Filled(0x42)});
    const TapPtr tap = BuildTap(control, cmr);
    ASSERT_TRUE(tap);
    const Bytes genesis = Filled(0x9f);
    const Bytes tap_env = ExpectedTapDigests(control, cmr).at("tap_env_hash");

    const TxDesc signed_desc = RichTransaction();
    const uint32_t ix = 1;
    // The message is computed without the jet, from the same fields as sig_all_hash. It includes
    // ix, so the signature holds for input 1 and the runs below must use that index.
    const Bytes message = Sha(Concat({genesis, genesis, ExpectedDigests(signed_desc).at("tx_hash"), tap_env, BE32(ix)}));
    Bytes signature(64);
    ASSERT_TRUE(secp256k1_schnorrsig_sign32(ctx, signature.data(), message.data(), &keypair, nullptr));
    secp256k1_context_destroy(ctx);

    // Each run rebuilds the transaction but keeps the signature, program and tap environment, so a
    // different result can come from the transaction alone.
    const auto run = [&](const TxDesc& desc) {
        const TxPtr tx = Build(desc);
        int32_t code = 1;
        const bool verdict = simplicity_quillon_execSimplicity(&code, nullptr, tx.get(), ix, tap.get(), genesis.data(), 0, BUDGET_MAX, nullptr,
                                                               program.data(), program.size(), signature.data(), signature.size());
        return verdict ? code : 1;
    };
    EXPECT_EQ(run(signed_desc), kNoError);
    TxDesc changed = signed_desc;
    // The new amount changes output_amounts_hash, then outputs_hash, tx_hash and the signed
    // message. The first output must not already hold this value, or nothing would change.
    changed.outs[0].value = ExplicitValue(2);
    EXPECT_EQ(run(changed), kJetFailed);
}

} // namespace
