/*
 * Computes the digests that signatures commit to, in three layouts: legacy, witness v0, and
 * taproot with tapscript. PrecomputedSighashData::Init hashes the parts shared by the inputs of
 * one transaction once, and the two digest functions then combine those parts with the data of the
 * input being signed. SignatureHash recomputes a part when the precomputed data is not ready,
 * whereas SignatureHashSchnorr cannot: it needs an earlier Init that received the spent outputs.
 * Init also builds the transaction environment for the Simplicity interpreter.
 * SighashMidstateCache keeps hash states that lack only the final hash type, so repeated checks
 * with the same script code skip the serialization.
 */
#include <crypto/check.h>
#include <script/sighash.h>

#include <primitives/chainmode.h>

#include <cassert>
#include <ios>

namespace {

template <typename T> bool HasIssuance(const T& txin) { return !txin.assetIssuance.IsNull(); }

// A single SHA-256, as are the similar helpers below. The taproot digest takes it unchanged, while
// the v0 digest needs a double SHA-256 and gets it by passing this result through SHA256Uint256.
template <typename T> uint256 GetPrevoutsSHA256(const T& tx)
{
    HashingWriter ss(SER_GETHASH, 0);
    for (const auto& in : tx.vin) ss << in.prevout;
    return ss.GetSHA256();
}
template <typename T> uint256 GetSequencesSHA256(const T& tx)
{
    HashingWriter ss(SER_GETHASH, 0);
    for (const auto& in : tx.vin) ss << in.nSequence;
    return ss.GetSHA256();
}
template <typename T> uint256 GetOutputsSHA256(const T& tx)
{
    HashingWriter ss(SER_GETHASH, 0);
    for (const auto& out : tx.vout) ss << out;
    return ss.GetSHA256();
}
template <typename T> uint256 GetIssuancesSHA256(const T& tx)
{
    HashingWriter ss(SER_GETHASH, 0);
    for (const auto& in : tx.vin) {
        if (HasIssuance(in)) {
            ss << in.assetIssuance;
        } else {
            // An input without an issuance still writes one zero byte, which ties each record to
            // its input's position. Three inputs of which only the second issues give 00, the
            // record, 00.
            ss << uint8_t{0};
        }
    }
    return ss.GetSHA256();
}
template <typename T> uint256 GetOutpointFlagsSHA256(const T& tx)
{
    HashingWriter ss(SER_GETHASH, 0);
    for (const auto& in : tx.vin) {
        // An input that both issues and is a peg-in gives 0xc0. SignatureHashSchnorr builds the
        // same byte for a lone ANYONECANPAY input, so the bits must stay equal in both places.
        uint8_t flag = (HasIssuance(in) ? 0x80 : 0) | (in.m_is_pegin ? 0x40 : 0);
        ss << flag;
    }
    return ss.GetSHA256();
}
uint256 GetSpentAmountsSHA256(const std::vector<CTxOut>& outputs)
{
    HashingWriter ss(SER_GETHASH, 0);
    for (const auto& out : outputs) ss << out.nAsset << out.nValue;
    return ss.GetSHA256();
}
// Streams the scripts with their lengths, so bytes cannot move from one script to the next without
// changing the hash. ScriptSHA256s leaves the length out, and the two results are not
// interchangeable.
uint256 GetSpentScriptsSHA256(const std::vector<CTxOut>& outputs)
{
    HashingWriter ss(SER_GETHASH, 0);
    for (const auto& out : outputs) ss << out.scriptPubKey;
    return ss.GetSHA256();
}
template <typename T> uint256 GetIssuanceProofsSHA256(const T& tx)
{
    HashingWriter ss(SER_GETHASH, 0);
    for (const auto& w : tx.witness.vtxinwit) ss << w.vchIssuanceAmountRangeproof << w.vchInflationKeysRangeproof;
    return ss.GetSHA256();
}
// The surjection proof comes before the range proof here, the reverse of GetRangeproofsHash. Both
// orders are part of signed digests, so neither can be changed to match the other.
template <typename T> uint256 GetOutputWitnessesSHA256(const T& tx)
{
    HashingWriter ss(SER_GETHASH, 0);
    for (const auto& w : tx.witness.vtxoutwit) ss << w.vchSurjectionproof << w.vchRangeproof;
    return ss.GetSHA256();
}
/** SHA-256 of each script's bytes, without the length. */
template <typename Outputs> std::vector<uint256> ScriptSHA256s(const Outputs& outputs)
{
    std::vector<uint256> hashes;
    hashes.reserve(outputs.size());
    for (const auto& out : outputs) {
        HashingWriter ss(SER_GETHASH, 0);
        ss.write(std::as_bytes(std::span{out.scriptPubKey.data(), out.scriptPubKey.size()}));
        hashes.push_back(ss.GetSHA256());
    }
    return hashes;
}
/** Range proof then surjection proof of every output (00 00 for a missing record). */
template <typename T> uint256 GetRangeproofsHash(const T& tx)
{
    HashingWriter ss(SER_GETHASH, 0);
    for (size_t i = 0; i < tx.vout.size(); ++i) {
        if (i < tx.witness.vtxoutwit.size()) {
            ss << tx.witness.vtxoutwit[i].vchRangeproof << tx.witness.vtxoutwit[i].vchSurjectionproof;
        } else {
            // Two empty byte vectors also serialize as two zero length bytes, so a missing witness
            // record and an empty one hash alike.
            ss << uint8_t{0} << uint8_t{0};
        }
    }
    // This is already the double SHA-256 that v0 wants, so Init stores it without a further
    // SHA256Uint256 step.
    return ss.GetHash();
}

/** The legacy digest's transaction copy: only the signed input's script
 *  (without code separators), sequences and outputs as the hash type says. */
template <typename T>
class CTransactionSignatureSerializer
{
    // The transaction and the script are borrowed, not copied, so both must outlive the
    // serializer. SignatureHash uses it at once and drops it.
    const T& txTo;
    const CScript& scriptCode;
    const unsigned int nIn;
    const bool fAnyoneCanPay;
    const bool fHashSingle;
    const bool fHashNone;
    const bool fRangeproof;

public:
    // The low five bits choose the outputs and ANYONECANPAY is a separate bit: 0x83 sets both
    // fAnyoneCanPay and fHashSingle. Proofs are covered only if the script flag and the hash type
    // both ask for them.
    CTransactionSignatureSerializer(const T& txToIn, const CScript& scriptCodeIn, unsigned int nInIn, int nHashTypeIn, unsigned int flags)
        : txTo(txToIn), scriptCode(scriptCodeIn), nIn(nInIn), fAnyoneCanPay(!!(nHashTypeIn & SIGHASH_ANYONECANPAY)),
          fHashSingle((nHashTypeIn & 0x1f) == SIGHASH_SINGLE), fHashNone((nHashTypeIn & 0x1f) == SIGHASH_NONE),
          fRangeproof(!!(flags & SCRIPT_VERIFY_RANGEPROOF_HASHTYPE) && !!(nHashTypeIn & SIGHASH_RANGEPROOF)) {}

    // Works in two passes because the length comes before the bytes: the first counts the
    // separators to get the reduced length, the second writes the stretches between them. It
    // parses opcodes rather than searching bytes, so a separator's byte value inside pushed data
    // is kept.
    template <typename S> void SerializeScriptCode(S& s) const
    {
        CScript::const_iterator it = scriptCode.begin();
        CScript::const_iterator itBegin = it;
        ScriptOpcode opcode;
        unsigned int nCodeSeparators = 0;
        while (scriptCode.GetOp(it, opcode)) {
            if (opcode == OP_CODESEPARATOR) nCodeSeparators++;
        }
        ::WriteCompactSize(s, scriptCode.size() - nCodeSeparators);
        it = itBegin;
        while (scriptCode.GetOp(it, opcode)) {
            if (opcode == OP_CODESEPARATOR) {
                // The iterator already stands behind the separator, hence the minus one. For five
                // bytes with a separator at index 2, the length written is 4, this line writes
                // bytes 0 and 1, and the tail writes bytes 3 and 4.
                s.write(std::as_bytes(std::span{&itBegin[0], size_t(it - itBegin - 1)}));
                itBegin = it;
            }
        }
        // Writes what follows the last separator, or the whole script if there was none. The test
        // avoids indexing at the end when the script is empty or closes with a separator.
        if (itBegin != scriptCode.end()) s.write(std::as_bytes(std::span{&itBegin[0], size_t(it - itBegin)}));
    }

    template <typename S> void SerializeInput(S& s, unsigned int nInput) const
    {
        // With ANYONECANPAY the caller's loop runs once with index 0, which is redirected here to
        // the input being signed.
        if (fAnyoneCanPay) nInput = nIn;
        ::Serialize(s, txTo.vin[nInput].prevout);
        // The other inputs get an empty script, so the digest shows by position which input is
        // being signed.
        if (nInput != nIn) {
            ::Serialize(s, CScript());
        } else {
            SerializeScriptCode(s);
        }
        // Under SINGLE and NONE the other inputs' sequences are written as zero, which leaves
        // their owners free to change them without breaking this signature.
        if (nInput != nIn && (fHashSingle || fHashNone)) {
            ::Serialize(s, int32_t{0});
        } else {
            ::Serialize(s, txTo.vin[nInput].nSequence);
        }
        if (g_con_quillonmode && HasIssuance(txTo.vin[nInput])) ::Serialize(s, txTo.vin[nInput].assetIssuance);
    }

    template <typename S> void SerializeOutput(S& s, unsigned int nOutput) const
    {
        // Outputs before the signed index are replaced by blank ones, which keeps the signed
        // output at its position. For input 2 the digest holds three outputs, the first two blank.
        if (fHashSingle && nOutput != nIn) {
            ::Serialize(s, CTxOut());
            // Leaves before the proof bytes as well: a blank output contributes none, even when
            // fRangeproof is set.
            return;
        }
        ::Serialize(s, txTo.vout[nOutput]);
        if (fRangeproof) {
            if (nOutput < txTo.witness.vtxoutwit.size()) {
                ::Serialize(s, txTo.witness.vtxoutwit[nOutput].vchRangeproof);
                ::Serialize(s, txTo.witness.vtxoutwit[nOutput].vchSurjectionproof);
            } else {
                ::Serialize(s, uint8_t{0});
                ::Serialize(s, uint8_t{0});
            }
        }
    }

    // Writes everything but the hash type. SignatureHash appends that itself, after it has stored
    // the hash state for reuse.
    template <typename S> void Serialize(S& s) const
    {
        ::Serialize(s, txTo.nVersion);
        unsigned int nInputs = fAnyoneCanPay ? 1 : unsigned(txTo.vin.size());
        ::WriteCompactSize(s, nInputs);
        for (unsigned int nInput = 0; nInput < nInputs; nInput++) SerializeInput(s, nInput);
        // The nIn + 1 relies on SignatureHash having already returned for SINGLE with no matching
        // output. Without that early return, SerializeOutput would index past the end of vout.
        unsigned int nOutputs = fHashNone ? 0 : (fHashSingle ? nIn + 1 : unsigned(txTo.vout.size()));
        ::WriteCompactSize(s, nOutputs);
        for (unsigned int nOutput = 0; nOutput < nOutputs; nOutput++) SerializeOutput(s, nOutput);
        ::Serialize(s, txTo.nLockTime);
    }
};

} // namespace

// Maps a hash type to 0..13: one for NONE, two for SINGLE, three more for ANYONECANPAY and eight
// more for the range-proof bit, so 0x83 gives 5. Other base values share a slot with ALL, which is
// correct because they serialize alike and the hash type itself is not part of the stored state.
size_t SighashMidstateCache::Slot(int hash_type)
{
    const int base = hash_type & 0x1f;
    return ((hash_type & SIGHASH_RANGEPROOF) ? 8 : 0) + ((hash_type & SIGHASH_ANYONECANPAY) ? 3 : 0) + (base == SIGHASH_SINGLE ? 2 : 0) +
           (base == SIGHASH_NONE ? 1 : 0);
}

// Only the slot and the script code are compared. One cache must therefore serve a single input of
// one transaction, with the same amount, signature version and flags throughout, or it would
// answer with another input's state.
bool SighashMidstateCache::Load(int hash_type, const CScript& script_code, HashingWriter& writer) const
{
    const Entry& e = m_entries[Slot(hash_type)];
    // The script code can differ between checks of one input, for example after a code separator
    // has run, so an equal slot alone is not enough. On a miss the writer is left untouched.
    if (!e.set || e.script_code != script_code) return false;
    writer = e.writer;
    return true;
}

// Each slot holds one state, so storing a different script code replaces the earlier one. The
// writer must not have received the hash type yet, since callers append it after Load.
void SighashMidstateCache::Store(int hash_type, const CScript& script_code, const HashingWriter& writer)
{
    Entry& e = m_entries[Slot(hash_type)];
    e.set = true;
    e.script_code = script_code;
    e.writer = writer;
}

namespace {

const HashingWriter& TapSighashWriter()
{
    // The tag is hashed once, on first use, and C++ makes that initialization thread-safe. Callers
    // copy the writer before adding to it.
    static const HashingWriter writer = TaggedHash("TapSighash/quillon");
    return writer;
}

/** First byte of the last script-witness item that marks it as the annex. */
constexpr unsigned char kAnnexTag = 0x50;

bool SpendsTaprootOutput(const CScript& script) { return script.size() == 34 && script[0] == OP_1; }

// The result only points at the bytes, so the container must stay alive and unchanged for as long
// as the buffer is used.
template <typename C> RawBuffer BufferOf(const C& bytes)
{
    if (bytes.empty()) return RawBuffer{};
    return RawBuffer{bytes.data(), static_cast<uint32_t>(bytes.size())};
}

/** The stored encoding of a confidential field, or null when it is empty. */
template <typename C> const unsigned char* EncodingOf(const C& field)
{
    return field.IsNull() ? nullptr : field.vchCommitment.data();
}

/** True when every peg-in input carries a peg-in witness of at least four
 *  items whose third (the parent chain's genesis hash) is 32 bytes. Only
 *  transactions that never passed the peg-in checks break it, for example
 *  ones handed to a signing command; they get no Simplicity environment. */
template <typename T> bool PeginWitnessesComplete(const T& tx)
{
    for (size_t i = 0; i < tx.vin.size(); ++i) {
        if (!tx.vin[i].m_is_pegin) continue;
        if (i >= tx.witness.vtxinwit.size()) return false;
        const auto& stack = tx.witness.vtxinwit[i].m_pegin_witness.stack;
        if (stack.size() < 4 || stack[2].size() != 32) return false;
    }
    return true;
}

/** True when every confidential field the interpreter will read is empty,
 *  explicit or a commitment: it reads a field's length from its first byte,
 *  so a field of another form (never read from the wire, but one a caller
 *  can build) would make it read past the stored bytes. */
template <typename T> bool FieldsReadable(const T& tx, const std::vector<CTxOut>& spent)
{
    for (const CTxIn& in : tx.vin) {
        if (!in.assetIssuance.nAmount.IsValid() || !in.assetIssuance.nInflationKeys.IsValid()) return false;
    }
    for (const auto* outputs : {&spent, &tx.vout}) {
        for (const CTxOut& out : *outputs) {
            if (!out.nAsset.IsValid() || !out.nValue.IsValid() || !out.nNonce.IsValid()) return false;
        }
    }
    return true;
}

/** Describes the transaction to the installed interpreter and builds its
 *  environment; null without an interpreter or when it cannot be built. */
template <typename T>
std::unique_ptr<SimplicityTx, SimplicityTxDeleter> BuildSimplicityEnvironment(const T& tx, const std::vector<CTxOut>& spent)
{
    const SimplicityEngine* engine = GetSimplicityEngine();
    // Both checks have to come before the loops below: the first makes reading stack[2] of a
    // peg-in input valid, the second covers the fields that are handed over as bare pointers
    // without a length.
    if (!engine || !PeginWitnessesComplete(tx) || !FieldsReadable(tx, spent)) return {nullptr, SimplicityTxDeleter{}};
    // The counts are narrowed to 32 bits further down, so larger ones are refused here rather than
    // cut short.
    if (tx.vin.size() > UINT32_MAX || tx.vout.size() > UINT32_MAX) return {nullptr, SimplicityTxDeleter{}};

    static const CInputWitness empty_in;
    static const COutputWitness empty_out;
    // Sized in full up front because inputs keep pointers to its elements. Growing the vector
    // inside the loop could move them and leave those pointers dangling.
    std::vector<RawBuffer> annexes(tx.vin.size());
    std::vector<RawTxInput> inputs(tx.vin.size());
    for (size_t i = 0; i < tx.vin.size(); ++i) {
        const CTxIn& in = tx.vin[i];
        const CInputWitness& w = i < tx.witness.vtxinwit.size() ? tx.witness.vtxinwit[i] : empty_in;
        RawTxInput& r = inputs[i];
        const auto& stack = w.scriptWitness.stack;
        // A lone witness item is never taken as an annex, whatever its first byte. The emptiness
        // test guards the read of that byte.
        if (stack.size() >= 2 && !stack.back().empty() && stack.back()[0] == kAnnexTag) {
            // The tag byte is dropped: an item 50 aa bb is passed on as aa bb.
            annexes[i] = BufferOf(std::span<const unsigned char>(stack.back()).subspan(1));
            r.annex = &annexes[i];
        }
        r.prevTxid = in.prevout.hash.begin();
        r.pegin = in.m_is_pegin ? w.m_pegin_witness.stack[2].data() : nullptr;
        r.blindingNonce = in.assetIssuance.assetBlindingNonce.begin();
        r.assetEntropy = in.assetIssuance.assetEntropy.begin();
        r.amount = EncodingOf(in.assetIssuance.nAmount);
        r.inflationKeys = EncodingOf(in.assetIssuance.nInflationKeys);
        r.amountRangeProof = BufferOf(w.vchIssuanceAmountRangeproof);
        r.inflationKeysRangeProof = BufferOf(w.vchInflationKeysRangeproof);
        // Indexing the spent outputs by input is valid because Init has asserted that there is one
        // for each input.
        r.asset = EncodingOf(spent[i].nAsset);
        r.value = EncodingOf(spent[i].nValue);
        r.scriptPubKey = BufferOf(spent[i].scriptPubKey);
        r.scriptSig = RawBuffer{};
        r.prevIx = in.prevout.n;
        r.sequence = in.nSequence;
    }
    std::vector<RawTxOutput> outputs(tx.vout.size());
    for (size_t i = 0; i < tx.vout.size(); ++i) {
        const CTxOut& out = tx.vout[i];
        const COutputWitness& w = i < tx.witness.vtxoutwit.size() ? tx.witness.vtxoutwit[i] : empty_out;
        RawTxOutput& r = outputs[i];
        r.asset = EncodingOf(out.nAsset);
        r.value = EncodingOf(out.nValue);
        r.nonce = EncodingOf(out.nNonce);
        r.scriptPubKey = BufferOf(out.scriptPubKey);
        r.surjectionProof = BufferOf(w.vchSurjectionproof);
        r.rangeProof = BufferOf(w.vchRangeproof);
    }
    // Kept in a named local because raw.txid points into it: a temporary would be gone before the
    // build call reads it.
    const uint256 txid = tx.GetHash();
    RawTx raw;
    raw.txid = txid.begin();
    raw.inputs = inputs.empty() ? nullptr : inputs.data();
    raw.outputs = outputs.empty() ? nullptr : outputs.data();
    raw.numInputs = static_cast<uint32_t>(inputs.size());
    raw.numOutputs = static_cast<uint32_t>(outputs.size());
    raw.version = static_cast<uint32_t>(tx.nVersion);
    raw.lockTime = tx.nLockTime;
    // The deleter carries the engine that built the environment. The vectors and the txid that raw
    // points to end with this function.
    return {engine->buildSimplicityTx(&raw), SimplicityTxDeleter{engine}};
}

} // namespace

// The genesis hash goes in twice right after the tag, binding taproot digests to one chain. Each
// digest starts from a copy of this writer, so the common prefix is hashed only once.
PrecomputedSighashData::PrecomputedSighashData(const uint256& genesis_hash)
    : m_genesis_hash(genesis_hash), m_tapsighash_writer(TapSighashWriter())
{
    m_tapsighash_writer << m_genesis_hash << m_genesis_hash;
}

namespace {
/** 3 x the size without witness + the size with it; -1 for a transaction
 *  the selected layout cannot write (a plain-layout transaction holding
 *  peg-in or confidential fields), which has no weight and so none for
 *  scripts to read. */
template <typename T>
int64_t TransactionWeightOf(const T& tx)
{
    try {
        // Bytes outside the witness count four times and witness bytes once: 200 bytes without the
        // witness and 300 with it give 900.
        return int64_t(GetSerializeSize(tx, NET_PROTOCOL_VERSION | VERSION_NO_WITNESS)) * 3 +
               int64_t(GetSerializeSize(tx, NET_PROTOCOL_VERSION));
    } catch (const std::ios_base::failure&) {
        return -1;
    }
}
} // namespace

// Takes either no spent outputs or exactly one per input, in input order, and moves them in.
// Without them the taproot part stays unready even with force set. It must not run again once
// spent outputs have been stored.
template <typename T>
void PrecomputedSighashData::Init(const T& txTo, std::vector<CTxOut>&& spent_outputs, bool force)
{
    KORVANE_CRYPTO_ASSERT(!m_spent_outputs_ready && "!m_spent_outputs_ready");
    if (!spent_outputs.empty()) {
        m_spent_outputs = std::move(spent_outputs);
        KORVANE_CRYPTO_ASSERT(m_spent_outputs.size() == txTo.vin.size() && "m_spent_outputs.size() == txTo.vin.size()");
        m_spent_outputs_ready = true;
    }

    // Only what the transaction's witness spends use is computed.
    bool uses_taproot = force, uses_v0 = force;
    for (size_t i = 0; i < txTo.vin.size() && !(uses_taproot && uses_v0); ++i) {
        // An input without a script witness asks for no precomputed data, so a purely legacy
        // transaction skips all the hashing below unless force is set.
        if (i >= txTo.witness.vtxinwit.size() || txTo.witness.vtxinwit[i].scriptWitness.IsNull()) continue;
        if (m_spent_outputs_ready && SpendsTaprootOutput(m_spent_outputs[i].scriptPubKey)) {
            uses_taproot = true;
        } else {
            // Any other witness counts as v0, including one whose spent output is unknown. A wrong
            // guess here costs only time for v0, because SignatureHash can recompute what is
            // missing.
            uses_v0 = true;
        }
    }

    if (uses_taproot || uses_v0) {
        m_prevouts_single_hash = GetPrevoutsSHA256(txTo);
        m_sequences_single_hash = GetSequencesSHA256(txTo);
        m_outputs_single_hash = GetOutputsSHA256(txTo);
        m_issuances_single_hash = GetIssuancesSHA256(txTo);
    }
    if (uses_v0) {
        // Hashing the single hash once more yields the double SHA-256 without serializing the
        // transaction again.
        m_v0_prevouts_hash = SHA256Uint256(m_prevouts_single_hash);
        m_v0_sequences_hash = SHA256Uint256(m_sequences_single_hash);
        m_v0_outputs_hash = SHA256Uint256(m_outputs_single_hash);
        m_v0_issuances_hash = SHA256Uint256(m_issuances_single_hash);
        m_v0_proofs_hash = GetRangeproofsHash(txTo);
        m_v0_ready = true;
    }
    // Being forced is not enough, since several of these hashes cover the spent outputs. If they
    // are absent, SignatureHashSchnorr later fails or asserts, as its caller chose.
    if (uses_taproot && m_spent_outputs_ready) {
        m_tx_weight = TransactionWeightOf(txTo);
        m_outpoint_flags_single_hash = GetOutpointFlagsSHA256(txTo);
        m_spent_amounts_single_hash = GetSpentAmountsSHA256(m_spent_outputs);
        m_issuance_proofs_single_hash = GetIssuanceProofsSHA256(txTo);
        m_output_witnesses_single_hash = GetOutputWitnessesSHA256(txTo);
        m_spent_scripts_single_hash = GetSpentScriptsSHA256(m_spent_outputs);
        m_spent_spk_single_hashes = ScriptSHA256s(m_spent_outputs);
        m_output_spk_single_hashes = ScriptSHA256s(txTo.vout);
        // The environment may come back null. That does not hold back m_taproot_ready, so Schnorr
        // digests work without an interpreter.
        m_simplicity_tx = BuildSimplicityEnvironment(txTo, m_spent_outputs);
        m_taproot_ready = true;
    }
}

template <typename T>
void PrecomputedSighashData::Init(const T& txTo, std::vector<CTxOut>&& spent_outputs, const uint256& genesis_hash)
{
    m_genesis_hash = genesis_hash;
    // Starts again from the bare tag, because the writer already holds the constructor's genesis
    // hash and appending to it would give a different prefix.
    m_tapsighash_writer = TapSighashWriter();
    m_tapsighash_writer << m_genesis_hash << m_genesis_hash;
    // Forced, so that both kinds of data are prepared even for a transaction that carries no
    // witnesses yet.
    Init(txTo, std::move(spent_outputs), true);
}

// Returns the double SHA-256 that an ECDSA signature covers. Any version other than WITNESS_V0
// takes the legacy path, so taproot spends must go to SignatureHashSchnorr. The precomputed data
// serves only the v0 branch, while the midstate cache serves both.
template <typename T>
uint256 SignatureHash(const CScript& scriptCode, const T& txTo, unsigned int nIn, int32_t nHashType, const CBlindableValue& amount,
                      SigVersion sigversion, unsigned int flags, const PrecomputedSighashData* cache, SighashMidstateCache* sighash_cache)
{
    KORVANE_CRYPTO_ASSERT(nIn < txTo.vin.size() && "nIn < txTo.vin.size()");
    const bool fRangeproof = !!(flags & SCRIPT_VERIFY_RANGEPROOF_HASHTYPE) && !!(nHashType & SIGHASH_RANGEPROOF);
    const int base = nHashType & 0x1f;

    if (sigversion == SigVersion::WITNESS_V0) {
        HashingWriter ss(SER_GETHASH, 0);
        if (sighash_cache && sighash_cache->Load(nHashType, scriptCode, ss)) {
            ss << nHashType;
            return ss.GetHash();
        }
        // These start as zero and stay so for whatever the hash type leaves out. With NONE, for
        // example, the sequences and outputs hashes are written as 32 zero bytes, which keeps the
        // layout fixed.
        uint256 hashPrevouts, hashSequence, hashOutputs, hashIssuance, hashRangeproofs;
        const bool cacheready = cache && cache->m_v0_ready;
        if (!(nHashType & SIGHASH_ANYONECANPAY)) {
            hashPrevouts = cacheready ? cache->m_v0_prevouts_hash : SHA256Uint256(GetPrevoutsSHA256(txTo));
            hashIssuance = cacheready ? cache->m_v0_issuances_hash : SHA256Uint256(GetIssuancesSHA256(txTo));
        }
        if (!(nHashType & SIGHASH_ANYONECANPAY) && base != SIGHASH_SINGLE && base != SIGHASH_NONE) {
            hashSequence = cacheready ? cache->m_v0_sequences_hash : SHA256Uint256(GetSequencesSHA256(txTo));
        }
        if (base != SIGHASH_SINGLE && base != SIGHASH_NONE) {
            hashOutputs = cacheready ? cache->m_v0_outputs_hash : SHA256Uint256(GetOutputsSHA256(txTo));
            // Left zero here unless proofs are covered, and in that case it is also written below.
            // The guard in both places must agree.
            if (fRangeproof) hashRangeproofs = cacheready ? cache->m_v0_proofs_hash : GetRangeproofsHash(txTo);
        } else if (base == SIGHASH_SINGLE && nIn < txTo.vout.size()) {
            HashingWriter out(SER_GETHASH, 0);
            out << txTo.vout[nIn];
            hashOutputs = out.GetHash();
            if (fRangeproof) {
                HashingWriter proofs(SER_GETHASH, 0);
                if (nIn < txTo.witness.vtxoutwit.size()) {
                    proofs << txTo.witness.vtxoutwit[nIn].vchRangeproof << txTo.witness.vtxoutwit[nIn].vchSurjectionproof;
                } else {
                    proofs << uint8_t{0} << uint8_t{0};
                }
                hashRangeproofs = proofs.GetHash();
            }
        }

        ss << txTo.nVersion;
        ss << hashPrevouts;
        ss << hashSequence;
        if (g_con_quillonmode) ss << hashIssuance;
        ss << txTo.vin[nIn].prevout;
        ss << scriptCode;
        if (g_con_quillonmode) {
            // Takes the whole confidential value, so a blinded amount is signed as its commitment.
            // The plain layout signs the bare number instead.
            ss << amount;
        } else {
            ss << amount.GetAmount();
        }
        ss << txTo.vin[nIn].nSequence;
        if (g_con_quillonmode && HasIssuance(txTo.vin[nIn])) ss << txTo.vin[nIn].assetIssuance;
        ss << hashOutputs;
        if (fRangeproof) ss << hashRangeproofs;
        ss << txTo.nLockTime;
        // Must come before the hash type is added: a state stored afterwards would contain it, and
        // the Load path would append it a second time.
        if (sighash_cache) sighash_cache->Store(nHashType, scriptCode, ss);
        ss << nHashType;
        return ss.GetHash();
    }

    // SINGLE beyond the outputs signs the value one; this is consensus.
    if (base == SIGHASH_SINGLE && nIn >= txTo.vout.size()) return uint256::ONE;

    HashingWriter ss(SER_GETHASH, 0);
    if (sighash_cache && sighash_cache->Load(nHashType, scriptCode, ss)) {
        ss << nHashType;
        return ss.GetHash();
    }
    CTransactionSignatureSerializer<T> txTmp(txTo, scriptCode, nIn, nHashType, flags);
    ss << txTmp;
    if (sighash_cache) sighash_cache->Store(nHashType, scriptCode, ss);
    ss << nHashType;
    return ss.GetHash();
}

// Gives false for an undefined hash type, for SINGLE without a matching output, and for missing
// data under MissingDataBehavior::FAIL. hash_out is written only on success. execdata must belong
// to this input, because it supplies the annex and leaf data and keeps the single-output hashes
// for later calls.
template <typename T>
bool SignatureHashSchnorr(uint256& hash_out, ScriptExecutionState& execdata, const T& tx_to, uint32_t in_pos, uint8_t hash_type,
                          SigVersion sigversion, const PrecomputedSighashData& cache, MissingDataBehavior mdb)
{
    uint8_t ext_flag = 0, key_version = 0;
    switch (sigversion) {
    case SigVersion::TAPROOT:
        ext_flag = 0;
        key_version = 0;
        break;
    case SigVersion::TAPSCRIPT:
        ext_flag = 1;
        key_version = 0;
        break;
    default:
        KORVANE_CRYPTO_ASSERT(false);
    }
    KORVANE_CRYPTO_ASSERT(in_pos < tx_to.vin.size() && "in_pos < tx_to.vin.size()");
    if (!(cache.m_taproot_ready && cache.m_spent_outputs_ready)) {
        if (mdb == MissingDataBehavior::FAIL) return false;
        KORVANE_CRYPTO_ASSERT(mdb == MissingDataBehavior::ABORT && "Unknown MissingDataBehavior value");
        KORVANE_CRYPTO_ASSERT(!"Missing data");
    }

    static const CInputWitness empty_in;
    static const COutputWitness empty_out;

    // A copy, so the shared prefix stays intact for the next digest.
    HashingWriter ss = cache.m_tapsighash_writer;
    // Accepts 0 to 3 and 0x81 to 0x83. A value such as 0x80 or 0x04 is refused rather than treated
    // as ALL, as the older digests would do.
    if (!(hash_type <= 0x03 || (hash_type >= 0x81 && hash_type <= 0x83))) return false;
    // DEFAULT covers the same outputs as ALL, yet the two digests differ because the hash type
    // byte itself is written below. For 0x83 the output type is SINGLE and the input type
    // ANYONECANPAY.
    const uint8_t output_type = (hash_type == SIGHASH_DEFAULT) ? SIGHASH_ALL : (hash_type & SIGHASH_OUTPUT_MASK);
    const uint8_t input_type = hash_type & SIGHASH_INPUT_MASK;

    ss << hash_type;
    ss << tx_to.nVersion;
    ss << tx_to.nLockTime;
    if (input_type != SIGHASH_ANYONECANPAY) {
        ss << cache.m_outpoint_flags_single_hash;
        ss << cache.m_prevouts_single_hash;
        ss << cache.m_spent_amounts_single_hash;
        ss << cache.m_spent_scripts_single_hash;
        ss << cache.m_sequences_single_hash;
        ss << cache.m_issuances_single_hash;
        ss << cache.m_issuance_proofs_single_hash;
    }
    if (output_type == SIGHASH_ALL) {
        ss << cache.m_outputs_single_hash;
        ss << cache.m_output_witnesses_single_hash;
    }
    KORVANE_CRYPTO_ASSERT(execdata.m_annex_init && "execdata.m_annex_init");
    // The lowest bit tells whether an annex is present and the next one marks tapscript: a key
    // spend without annex gives 0, a tapscript spend with annex gives 3.
    const uint8_t spend_type = uint8_t((ext_flag << 1) + (execdata.m_annex_present ? 1 : 0));
    ss << spend_type;
    // The hashes over all inputs were skipped above, so this input's own data goes in directly and
    // its index is left out. The signature therefore stays valid if the input moves to another
    // position.
    if (input_type == SIGHASH_ANYONECANPAY) {
        const CTxIn& in = tx_to.vin[in_pos];
        const uint8_t flag = (HasIssuance(in) ? 0x80 : 0) | (in.m_is_pegin ? 0x40 : 0);
        ss << flag;
        ss << in.prevout;
        const CTxOut& spent = cache.m_spent_outputs[in_pos];
        ss << spent.nAsset << spent.nValue << spent.scriptPubKey;
        ss << in.nSequence;
        if (HasIssuance(in)) {
            ss << in.assetIssuance;
            // A transaction being signed may hold fewer witness records than
            // inputs: a missing record is an empty one.
            const CInputWitness& w = in_pos < tx_to.witness.vtxinwit.size() ? tx_to.witness.vtxinwit[in_pos] : empty_in;
            HashingWriter proofs(SER_GETHASH, 0);
            proofs << w.vchIssuanceAmountRangeproof << w.vchInflationKeysRangeproof;
            ss << proofs.GetSHA256();
        } else {
            ss << uint8_t{0};
        }
    } else {
        // The hashes over all inputs already cover this input's data, so its index is enough to
        // tell which one is being signed.
        ss << in_pos;
    }
    if (execdata.m_annex_present) ss << execdata.m_annex_hash;
    if (output_type == SIGHASH_SINGLE) {
        if (in_pos >= tx_to.vout.size()) return false;
        // Several signature checks in one script may use SINGLE. The output depends only on the
        // input's position, so its hash is computed once and reused.
        if (!execdata.m_output_hash_ready) {
            HashingWriter sha_single_output(SER_GETHASH, 0);
            sha_single_output << tx_to.vout[in_pos];
            execdata.m_output_hash = sha_single_output.GetSHA256();
            execdata.m_output_hash_ready = true;
        }
        ss << execdata.m_output_hash;
        if (!execdata.m_output_witness_hash_ready) {
            const COutputWitness& w = in_pos < tx_to.witness.vtxoutwit.size() ? tx_to.witness.vtxoutwit[in_pos] : empty_out;
            HashingWriter sha_output_witness(SER_GETHASH, 0);
            // The same order as in GetOutputWitnessesSHA256, with the surjection proof first.
            sha_output_witness << w.vchSurjectionproof << w.vchRangeproof;
            execdata.m_output_witness_hash = sha_output_witness.GetSHA256();
            execdata.m_output_witness_hash_ready = true;
        }
        ss << execdata.m_output_witness_hash;
    }
    // A script-path signature is also tied to its leaf and to the last executed code separator, so
    // it cannot be reused in another leaf or in another section of the same script.
    if (sigversion == SigVersion::TAPSCRIPT) {
        KORVANE_CRYPTO_ASSERT(execdata.m_tapleaf_hash_init && "execdata.m_tapleaf_hash_init");
        ss << execdata.m_tapleaf_hash;
        ss << key_version;
        KORVANE_CRYPTO_ASSERT(execdata.m_codeseparator_pos_init && "execdata.m_codeseparator_pos_init");
        ss << execdata.m_codeseparator_pos;
    }
    hash_out = ss.GetSHA256();
    return true;
}

// The templates are defined in this source file, so other sources can link only against the
// instantiations listed here. A further transaction type would need its own lines.
template void PrecomputedSighashData::Init(const CTransaction&, std::vector<CTxOut>&&, bool);
template void PrecomputedSighashData::Init(const CMutableTransaction&, std::vector<CTxOut>&&, bool);
template void PrecomputedSighashData::Init(const CTransaction&, std::vector<CTxOut>&&, const uint256&);
template void PrecomputedSighashData::Init(const CMutableTransaction&, std::vector<CTxOut>&&, const uint256&);
template uint256 SignatureHash(const CScript&, const CTransaction&, unsigned int, int32_t, const CBlindableValue&, SigVersion, unsigned int,
                               const PrecomputedSighashData*, SighashMidstateCache*);
template uint256 SignatureHash(const CScript&, const CMutableTransaction&, unsigned int, int32_t, const CBlindableValue&, SigVersion, unsigned int,
                               const PrecomputedSighashData*, SighashMidstateCache*);
template bool SignatureHashSchnorr(uint256&, ScriptExecutionState&, const CTransaction&, uint32_t, uint8_t, SigVersion, const PrecomputedSighashData&,
                                   MissingDataBehavior);
template bool SignatureHashSchnorr(uint256&, ScriptExecutionState&, const CMutableTransaction&, uint32_t, uint8_t, SigVersion,
                                   const PrecomputedSighashData&, MissingDataBehavior);
