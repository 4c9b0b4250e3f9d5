// Commitment-hash jets, issuance derivations and taproot construction.
//
// The transaction-wide and taproot digests were computed when the records
// were built and are only copied out here. The per-element digests hash one
// input, spent output, issuance or output in the byte encodings of those
// transaction-wide digests; the context steps extend a program's own SHA-256
// context with one item in the same encodings, so that a program can
// rebuild any of the digests over a subset or a changed copy of the data.
#include <simplicity/jets_curve.h>
#include <simplicity/quillon/jets_intro.h>
#include <simplicity/quillon/jets_intro_cells.h>

#include <cstring>

namespace quillon_jets {
namespace {

// Precomputed digests.
template <Sha256Midstate SimplicityTx::*FIELD>
bool TxDigest(Frame* dst, Frame, const ExecEnv* env)
{
    // The field is a template argument, so each digest gets its own function with the plain jet
    // signature and no lookup at run time. The source frame goes unread, as these jets take no
    // input.
    WriteHash(dst, env->tx->*FIELD);
    return true;
}

template <Sha256Midstate TapEnv::*FIELD>
bool TapDigest(Frame* dst, Frame, const ExecEnv* env)
{
    WriteHash(dst, env->taproot->*FIELD);
    return true;
}

// Unlike the digests above, this one depends on the input index, so it is held in the ExecEnv of
// the run and not in a shared record.
bool SigAllHash(Frame* dst, Frame, const ExecEnv* env)
{
    WriteHash(dst, env->sigAllHash);
    return true;
}

// Per-element digests.
void AppendByte(Sha256Context* ctx, unsigned char b) { sha256ContextAppend(ctx, &b, 1); }

/** 0x00, or 0x01 and the hash. */
void AppendMaybeHash(Sha256Context* ctx, bool present, const Sha256Midstate& h)
{
    // The flag byte is hashed in both cases, so an absent hash adds 1 byte and a present one 33,
    // and the two cannot be confused.
    AppendByte(ctx, present ? 0x01 : 0x00);
    if (present) sha256ContextAppendWords(ctx, &h);
}

/** An amount the record left unset (prefix 0) is hashed as the explicit 0. */
void AppendAmountOrZero(Sha256Context* ctx, const ConfidentialAmount& a)
{
    const ConfidentialAmount zero = ExplicitZero();
    appendAmount(ctx, a.prefix == CONFIDENTIAL_ABSENT ? &zero : &a);
}

/** Writes the digest of the hashing that `fill` does, as a present Maybe. */
template <typename Fill>
void WriteDigest(Frame* dst, Fill fill)
{
    Sha256Midstate out;
    Sha256Context ctx;
    // The context works in out.s, so out holds the digest only once sha256ContextFinish has run.
    sha256ContextStart(&ctx, out.s);
    fill(&ctx);
    sha256ContextFinish(&ctx);
    // The tag and the hash make 257 cells, the same width that WriteNothing(dst, HASH_CELLS) gives
    // for an index out of range.
    writeBit(dst, true);
    WriteHash(dst, out);
}

bool InputHash(Frame* dst, Frame src, const ExecEnv* env)
{
    const uint32_t i = read32(&src);
    // An index equal to the count is already out of range: with 2 inputs, 0 and 1 give a digest
    // and 2 gives nothing, and the jet succeeds each time.
    if (i >= env->tx->numInputs) {
        WriteNothing(dst, HASH_CELLS);
        return true;
    }
    const SimplicityTxInput& in = env->tx->inputs[i];
    WriteDigest(dst, [&](Sha256Context* ctx) {
        // The field order is part of the digest. The first three items are what OutpointHashStep
        // appends and the last is what AnnexHashStep appends, so a program can rebuild this hash
        // from those steps plus the sequence. An input with neither peg-in nor annex hashes 1 + 32
        // + 4 + 4 + 1 = 42 bytes.
        AppendMaybeHash(ctx, in.isPegin, in.peginGenesisHash);
        sha256ContextAppendWords(ctx, &in.prevTxid);
        sha256ContextAppendU32BE(ctx, in.prevIx);
        sha256ContextAppendU32BE(ctx, in.sequence);
        AppendMaybeHash(ctx, in.hasAnnex, in.annexHash);
    });
    return true;
}

bool InputUtxoHash(Frame* dst, Frame src, const ExecEnv* env)
{
    const uint32_t i = read32(&src);
    if (i >= env->tx->numInputs) {
        WriteNothing(dst, HASH_CELLS);
        return true;
    }
    const SimplicityTxInput& in = env->tx->inputs[i];
    WriteDigest(dst, [&](Sha256Context* ctx) {
        // The asset and amount are encoded as in AssetAmountHashStep, followed by the hash of the
        // script and not the script itself.
        appendAsset(ctx, &in.spentAsset);
        AppendAmountOrZero(ctx, in.spentAmount);
        sha256ContextAppendWords(ctx, &in.spentScriptHash);
    });
    return true;
}

bool IssuanceHash(Frame* dst, Frame src, const ExecEnv* env)
{
    const uint32_t i = read32(&src);
    if (i >= env->tx->numInputs) {
        WriteNothing(dst, HASH_CELLS);
        return true;
    }
    const SimplicityTxInput& in = env->tx->inputs[i];
    WriteDigest(dst, [&](Sha256Context* ctx) {
        // An input without an issuance still gets a present digest; nothing is returned only for a
        // bad index. Four zero bytes take the place of the two flagged ids and the two amounts.
        if (in.issuanceType == NO_ISSUANCE) {
            const unsigned char none[4] = {0, 0, 0, 0};
            sha256ContextAppend(ctx, none, 4);
        } else {
            AppendByte(ctx, 0x01);
            sha256ContextAppendWords(ctx, &in.issuanceAssetId);
            AppendAmountOrZero(ctx, in.issuanceAssetAmount);
            AppendByte(ctx, 0x01);
            sha256ContextAppendWords(ctx, &in.issuanceTokenId);
            // For a reissuance this hashes an explicit 0, whatever the record holds as its token
            // amount.
            AppendAmountOrZero(ctx, TokenAmount(in));
        }
        // The proof hashes are appended for every issuance type, so with no issuance the message
        // is 4 + 64 + 1 = 69 bytes.
        sha256ContextAppendWords(ctx, &in.issuanceAssetRangeProofHash);
        sha256ContextAppendWords(ctx, &in.issuanceTokenRangeProofHash);
        if (in.issuanceType == NO_ISSUANCE) {
            AppendByte(ctx, 0x00);
        } else if (in.issuanceType == NEW_ISSUANCE) {
            // issuanceNonceOrContract changes place with the type. A new issuance hashes 32 zero
            // bytes and then that field; a reissuance hashes that field first and the entropy
            // second. Swapping the two would change the digest of every issuance.
            const Sha256Midstate zero{};
            AppendByte(ctx, 0x01);
            sha256ContextAppendWords(ctx, &zero);
            sha256ContextAppendWords(ctx, &in.issuanceNonceOrContract);
        } else {
            AppendByte(ctx, 0x01);
            sha256ContextAppendWords(ctx, &in.issuanceNonceOrContract);
            sha256ContextAppendWords(ctx, &in.issuanceEntropy);
        }
    });
    return true;
}

bool OutputHash(Frame* dst, Frame src, const ExecEnv* env)
{
    const uint32_t j = read32(&src);
    if (j >= env->tx->numOutputs) {
        WriteNothing(dst, HASH_CELLS);
        return true;
    }
    const SimplicityTxOutput& out = env->tx->outputs[j];
    WriteDigest(dst, [&](Sha256Context* ctx) {
        // The surjection proof hash is not part of this digest; a program that depends on it has
        // to read it with its own jet.
        appendAsset(ctx, &out.asset);
        AppendAmountOrZero(ctx, out.amount);
        appendNonce(ctx, &out.nonce);
        sha256ContextAppendWords(ctx, &out.scriptHash);
        sha256ContextAppendWords(ctx, &out.rangeProofHash);
    });
    return true;
}

// Context steps. A program's context may hold fewer than 2^61 bytes: the
// step that would bring it to 2^61 or more marks it overflowed and fails.
constexpr uint64_t CONTEXT_LIMIT = 1ull << 61;

void Append(Sha256Context* ctx, const unsigned char* bytes, size_t n)
{
    // Comparing with the room left avoids a sum that could wrap. With counter at 2^61 - 1, one
    // more byte gives 1 >= 1 and sets the mark. 2^61 bytes are 2^64 bits, one more than SHA-256's
    // 64-bit length field can state. The mark is only set here, never cleared, and the jet's
    // failure comes later, from writeSha256Context.
    if (n >= CONTEXT_LIMIT - ctx->counter) ctx->overflow = true;
    sha256ContextAppend(ctx, bytes, n);
}
void AppendOne(Sha256Context* ctx, unsigned char b) { Append(ctx, &b, 1); }
/** The next n bytes of the read frame. */
void AppendRead(Sha256Context* ctx, Frame* src, size_t n)
{
    // n must not exceed 32; the callers pass 32, 8 and 4.
    unsigned char bytes[32];
    for (size_t k = 0; k < n; ++k) bytes[k] = read8(src);
    Append(ctx, bytes, n);
}

/** Runs `step` between reading and writing the program's context. */
template <typename Step>
bool ContextStep(Frame* dst, Frame* src, Step step)
{
    uint32_t words[8];
    // The context points at words for its hash state, so both must live until the result has been
    // written.
    Sha256Context ctx{words, 0, {}, false};
    // Reading moves src past the context, which leaves it at the item that step reads next. A
    // context that cannot be read fails the jet before dst is touched.
    if (!readSha256Context(&ctx, src)) return false;
    step(&ctx);
    return writeSha256Context(dst, &ctx);
}

bool OutpointHashStep(Frame* dst, Frame src, const ExecEnv*)
{
    return ContextStep(dst, &src, [&](Sha256Context* ctx) {
        if (readBit(&src)) {
            AppendOne(ctx, 0x01);
            AppendRead(ctx, &src, 32);
        } else {
            AppendOne(ctx, 0x00);
            // An absent hash still takes up its 256 cells. Without this skip, the padding would be
            // read as the transaction id.
            advanceBits(&src, HASH_CELLS);
        }
        AppendRead(ctx, &src, 32); // the spent transaction's id
        AppendRead(ctx, &src, 4);  // its output index, most significant byte first
    });
}

bool AssetAmountHashStep(Frame* dst, Frame src, const ExecEnv*)
{
    return ContextStep(dst, &src, [&](Sha256Context* ctx) {
        // Tag 1 is an explicit asset, whose padding cell has to be passed over before the id. With
        // tag 0 the next cell is the parity, which selects prefix 0x0a or 0x0b.
        if (readBit(&src)) {
            advanceBits(&src, 1);
            AppendOne(ctx, 0x01);
        } else {
            AppendOne(ctx, readBit(&src) ? 0x0b : 0x0a);
        }
        AppendRead(ctx, &src, 32);
        if (readBit(&src)) {
            // Both forms fill 257 cells after the tag: 193 + 64 for an explicit amount, 1 + 256
            // for a commitment. They hash to different lengths, 9 bytes against 33.
            advanceBits(&src, AMOUNT_PADDING);
            AppendOne(ctx, 0x01);
            AppendRead(ctx, &src, 8);
        } else {
            AppendOne(ctx, readBit(&src) ? 0x09 : 0x08);
            AppendRead(ctx, &src, 32);
        }
    });
}

bool NonceHashStep(Frame* dst, Frame src, const ExecEnv*)
{
    return ContextStep(dst, &src, [&](Sha256Context* ctx) {
        // Returning with the padding unread is fine because the nonce is the last item of the
        // source frame; OutpointHashStep has to skip since more follows.
        if (!readBit(&src)) {
            AppendOne(ctx, 0x00);
            return;
        }
        if (readBit(&src)) {
            advanceBits(&src, 1);
            AppendOne(ctx, 0x01);
        } else {
            // The parity cell picks the prefix: 0 gives 0x02 and 1 gives 0x03.
            AppendOne(ctx, readBit(&src) ? 0x03 : 0x02);
        }
        AppendRead(ctx, &src, 32);
    });
}

bool AnnexHashStep(Frame* dst, Frame src, const ExecEnv*)
{
    return ContextStep(dst, &src, [&](Sha256Context* ctx) {
        // The encoding equals AppendMaybeHash: a lone 0x00, or 0x01 and the 32 bytes.
        if (!readBit(&src)) {
            AppendOne(ctx, 0x00);
            return;
        }
        AppendOne(ctx, 0x01);
        AppendRead(ctx, &src, 32);
    });
}

// Issuance derivations and taproot construction; none reads the transaction.
bool CalculateIssuanceEntropy(Frame* dst, Frame src, const ExecEnv*)
{
    // Each read moves the frame, so the three are separate statements; as arguments of one call
    // their order would be unspecified. They take 256 + 32 + 256 cells.
    const Sha256Midstate txid = ReadHash(&src);
    const uint32_t index = read32(&src);
    const Sha256Midstate contract = ReadHash(&src);
    WriteHash(dst, computeIssuanceEntropy(&txid, index, &contract));
    return true;
}

bool CalculateAsset(Frame* dst, Frame src, const ExecEnv*)
{
    // The input is an entropy such as CalculateIssuanceEntropy writes, so a program can chain the
    // two jets.
    const Sha256Midstate entropy = ReadHash(&src);
    WriteHash(dst, computeIssuedAssetId(&entropy));
    return true;
}

// The amount's form is fixed by the table entry and not read from the frame. Explicit and
// confidential tokens are therefore two jets, the confidential one using the even prefix.
template <ConfidentialPrefix AMOUNT>
bool CalculateToken(Frame* dst, Frame src, const ExecEnv*)
{
    const Sha256Midstate entropy = ReadHash(&src);
    WriteHash(dst, computeIssuanceTokenId(&entropy, AMOUNT));
    return true;
}

/** Leaves of this chain's Simplicity programs carry this version. */
constexpr uint8_t SIMPLICITY_LEAF_VERSION = 0xbe;

bool BuildTapleafSimplicity(Frame* dst, Frame src, const ExecEnv*)
{
    // Only the commitment root is read; the leaf version is a constant, so a program cannot build
    // leaves of other versions with this jet.
    const Sha256Midstate cmr = ReadHash(&src);
    WriteHash(dst, computeTapleafHash(SIMPLICITY_LEAF_VERSION, &cmr));
    return true;
}

bool BuildTapbranch(Frame* dst, Frame src, const ExecEnv*)
{
    const Sha256Midstate a = ReadHash(&src);
    const Sha256Midstate b = ReadHash(&src);
    WriteHash(dst, computeTapbranchHash(&a, &b));
    return true;
}

/** The taproot output key of an internal key and a commitment, under this
 *  chain's tweak tag. */
bool BuildTaptweak(Frame* dst, Frame src, const ExecEnv*)
{
    // sizeof counts the terminating zero as well, 17 bytes here, so 1 is taken off to pass the 16
    // characters alone.
    static constexpr char TAG[] = "TapTweak/quillon";
    // The helper reads the frame, writes the result and decides success, where the other
    // derivations here return true.
    return simplicity_jets::computeTaptweak(dst, &src, reinterpret_cast<const unsigned char*>(TAG), sizeof(TAG) - 1);
}

bool FixedAssetId(Frame* dst, Frame, const ExecEnv*)
{
    static constexpr Sha256Midstate ID{{0x6d521c38, 0xec1ea157, 0x34ae22b7, 0xc4606441, 0x2829c0d0, 0x579f0a71, 0x3d1c04ed, 0xe979026f}};
    WriteHash(dst, ID);
    return true;
}

// Being in an unnamed namespace, this type does not clash with the one of the same name used for
// the field jets.
struct Named {
    const char* name;
    JetFunction jet;
};

// Lookup goes by name, so the order of entries carries no meaning, but the spelling must match the
// name in the jet table exactly. A misspelt entry is never found, and its jet would be left
// without an implementation.
constexpr Named kCommitmentJets[] = {
    {"sig_all_hash", SigAllHash},
    {"tx_hash", TxDigest<&SimplicityTx::txHash>},
    {"tap_env_hash", TapDigest<&TapEnv::tapEnvHash>},
    {"tapleaf_hash", TapDigest<&TapEnv::tapleafHash>},
    {"tappath_hash", TapDigest<&TapEnv::tappathHash>},
    {"inputs_hash", TxDigest<&SimplicityTx::inputsHash>},
    {"input_outpoints_hash", TxDigest<&SimplicityTx::inputOutpointsHash>},
    {"input_amounts_hash", TxDigest<&SimplicityTx::inputAmountsHash>},
    {"input_scripts_hash", TxDigest<&SimplicityTx::inputScriptsHash>},
    {"input_utxos_hash", TxDigest<&SimplicityTx::inputUtxosHash>},
    {"input_sequences_hash", TxDigest<&SimplicityTx::inputSequencesHash>},
    {"input_annexes_hash", TxDigest<&SimplicityTx::inputAnnexesHash>},
    {"input_script_sigs_hash", TxDigest<&SimplicityTx::inputScriptSigsHash>},
    {"outputs_hash", TxDigest<&SimplicityTx::outputsHash>},
    {"output_amounts_hash", TxDigest<&SimplicityTx::outputAmountsHash>},
    {"output_nonces_hash", TxDigest<&SimplicityTx::outputNoncesHash>},
    {"output_scripts_hash", TxDigest<&SimplicityTx::outputScriptsHash>},
    {"output_range_proofs_hash", TxDigest<&SimplicityTx::outputRangeProofsHash>},
    {"output_surjection_proofs_hash", TxDigest<&SimplicityTx::outputSurjectionProofsHash>},
    {"issuances_hash", TxDigest<&SimplicityTx::issuancesHash>},
    {"issuance_asset_amounts_hash", TxDigest<&SimplicityTx::issuanceAssetAmountsHash>},
    {"issuance_token_amounts_hash", TxDigest<&SimplicityTx::issuanceTokenAmountsHash>},
    {"issuance_range_proofs_hash", TxDigest<&SimplicityTx::issuanceRangeProofsHash>},
    {"issuance_blinding_entropy_hash", TxDigest<&SimplicityTx::issuanceBlindingEntropyHash>},
    {"input_hash", InputHash},
    {"input_utxo_hash", InputUtxoHash},
    {"issuance_hash", IssuanceHash},
    {"output_hash", OutputHash},
    {"outpoint_hash", OutpointHashStep},
    {"asset_amount_hash", AssetAmountHashStep},
    {"nonce_hash", NonceHashStep},
    {"annex_hash", AnnexHashStep},
    {"calculate_issuance_entropy", CalculateIssuanceEntropy},
    {"calculate_asset", CalculateAsset},
    {"calculate_explicit_token", CalculateToken<CONFIDENTIAL_EXPLICIT>},
    {"calculate_confidential_token", CalculateToken<CONFIDENTIAL_EVEN>},
    {"build_tapleaf_simplicity", BuildTapleafSimplicity},
    {"build_tapbranch", BuildTapbranch},
    {"build_taptweak", BuildTaptweak},
    {"fixed_asset_id", FixedAssetId},
};

} // namespace

// A linear scan is enough, since jetFunction resolves all names once and keeps the pointers. Null
// means that no entry matches.
JetFunction findCommitmentJet(const char* name)
{
    for (const Named& n : kCommitmentJets)
        if (std::strcmp(n.name, name) == 0) return n.jet;
    return nullptr;
}

} // namespace quillon_jets
