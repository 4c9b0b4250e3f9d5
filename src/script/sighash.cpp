#include <crypto/check.h>
#include <script/sighash.h>

#include <primitives/chainmode.h>

#include <cassert>

namespace {

template <typename T> bool HasIssuance(const T& txin) { return !txin.assetIssuance.IsNull(); }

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
            ss << uint8_t{0};
        }
    }
    return ss.GetSHA256();
}
template <typename T> uint256 GetOutpointFlagsSHA256(const T& tx)
{
    HashingWriter ss(SER_GETHASH, 0);
    for (const auto& in : tx.vin) {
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
uint256 GetSpentScriptsSHA256(const std::vector<CTxOut>& outputs)
{
    HashingWriter ss(SER_GETHASH, 0);
    for (const auto& out : outputs) ss << out.scriptPubKey;
    return ss.GetSHA256();
}
template <typename T> uint256 GetIssuanceRangeproofsSHA256(const T& tx)
{
    HashingWriter ss(SER_GETHASH, 0);
    for (const auto& w : tx.witness.vtxinwit) ss << w.vchIssuanceAmountRangeproof << w.vchInflationKeysRangeproof;
    return ss.GetSHA256();
}
template <typename T> uint256 GetOutputWitnessesSHA256(const T& tx)
{
    HashingWriter ss(SER_GETHASH, 0);
    for (const auto& w : tx.witness.vtxoutwit) ss << w.vchSurjectionproof << w.vchRangeproof;
    return ss.GetSHA256();
}
/** Range proof then surjection proof of every output (00 00 for a missing record). */
template <typename T> uint256 GetRangeproofsHash(const T& tx)
{
    HashingWriter ss(SER_GETHASH, 0);
    for (size_t i = 0; i < tx.vout.size(); ++i) {
        if (i < tx.witness.vtxoutwit.size()) {
            ss << tx.witness.vtxoutwit[i].vchRangeproof << tx.witness.vtxoutwit[i].vchSurjectionproof;
        } else {
            ss << uint8_t{0} << uint8_t{0};
        }
    }
    return ss.GetHash();
}

/** The legacy digest's transaction copy: only the signed input's script
 *  (without code separators), sequences and outputs as the hash type says. */
template <typename T>
class CTransactionSignatureSerializer
{
    const T& txTo;
    const CScript& scriptCode;
    const unsigned int nIn;
    const bool fAnyoneCanPay;
    const bool fHashSingle;
    const bool fHashNone;
    const bool fRangeproof;

public:
    CTransactionSignatureSerializer(const T& txToIn, const CScript& scriptCodeIn, unsigned int nInIn, int nHashTypeIn, unsigned int flags)
        : txTo(txToIn), scriptCode(scriptCodeIn), nIn(nInIn), fAnyoneCanPay(!!(nHashTypeIn & SIGHASH_ANYONECANPAY)),
          fHashSingle((nHashTypeIn & 0x1f) == SIGHASH_SINGLE), fHashNone((nHashTypeIn & 0x1f) == SIGHASH_NONE),
          fRangeproof(!!(flags & SCRIPT_VERIFY_RANGEPROOF_HASHTYPE) && !!(nHashTypeIn & SIGHASH_RANGEPROOF)) {}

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
                s.write(std::as_bytes(std::span{&itBegin[0], size_t(it - itBegin - 1)}));
                itBegin = it;
            }
        }
        if (itBegin != scriptCode.end()) s.write(std::as_bytes(std::span{&itBegin[0], size_t(it - itBegin)}));
    }

    template <typename S> void SerializeInput(S& s, unsigned int nInput) const
    {
        if (fAnyoneCanPay) nInput = nIn;
        ::Serialize(s, txTo.vin[nInput].prevout);
        if (nInput != nIn) {
            ::Serialize(s, CScript());
        } else {
            SerializeScriptCode(s);
        }
        if (nInput != nIn && (fHashSingle || fHashNone)) {
            ::Serialize(s, int32_t{0});
        } else {
            ::Serialize(s, txTo.vin[nInput].nSequence);
        }
        if (g_con_quillonmode && HasIssuance(txTo.vin[nInput])) ::Serialize(s, txTo.vin[nInput].assetIssuance);
    }

    template <typename S> void SerializeOutput(S& s, unsigned int nOutput) const
    {
        if (fHashSingle && nOutput != nIn) {
            ::Serialize(s, CTxOut());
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

    template <typename S> void Serialize(S& s) const
    {
        ::Serialize(s, txTo.nVersion);
        unsigned int nInputs = fAnyoneCanPay ? 1 : unsigned(txTo.vin.size());
        ::WriteCompactSize(s, nInputs);
        for (unsigned int nInput = 0; nInput < nInputs; nInput++) SerializeInput(s, nInput);
        unsigned int nOutputs = fHashNone ? 0 : (fHashSingle ? nIn + 1 : unsigned(txTo.vout.size()));
        ::WriteCompactSize(s, nOutputs);
        for (unsigned int nOutput = 0; nOutput < nOutputs; nOutput++) SerializeOutput(s, nOutput);
        ::Serialize(s, txTo.nLockTime);
    }
};

} // namespace

size_t SighashMidstateCache::Slot(int hash_type)
{
    const int base = hash_type & 0x1f;
    const size_t cls = base == SIGHASH_NONE ? 1 : (base == SIGHASH_SINGLE ? 2 : 0);
    return cls * 4 + ((hash_type & SIGHASH_ANYONECANPAY) ? 2 : 0) + ((hash_type & SIGHASH_RANGEPROOF) ? 1 : 0);
}

bool SighashMidstateCache::Load(int hash_type, const CScript& script_code, HashingWriter& writer) const
{
    const Entry& e = m_entries[Slot(hash_type)];
    if (!e.set || e.script_code != script_code) return false;
    writer = e.writer;
    return true;
}

void SighashMidstateCache::Store(int hash_type, const CScript& script_code, const HashingWriter& writer)
{
    Entry& e = m_entries[Slot(hash_type)];
    e.set = true;
    e.script_code = script_code;
    e.writer = writer;
}

template <typename T>
void PrecomputedSighashData::Init(const T& txTo, std::vector<CTxOut>&& spent_outputs, const uint256& genesis_hash)
{
    m_tapsighash_hasher = TaggedHash("TapSighash/quillon");
    m_tapsighash_hasher << genesis_hash << genesis_hash;

    m_prevouts_single_hash = GetPrevoutsSHA256(txTo);
    m_sequences_single_hash = GetSequencesSHA256(txTo);
    m_outputs_single_hash = GetOutputsSHA256(txTo);
    m_issuances_single_hash = GetIssuancesSHA256(txTo);
    m_outpoint_flags_single_hash = GetOutpointFlagsSHA256(txTo);
    m_issuance_rangeproofs_single_hash = GetIssuanceRangeproofsSHA256(txTo);
    m_output_witnesses_single_hash = GetOutputWitnessesSHA256(txTo);

    hashPrevouts = SHA256Uint256(m_prevouts_single_hash);
    hashSequence = SHA256Uint256(m_sequences_single_hash);
    hashOutputs = SHA256Uint256(m_outputs_single_hash);
    hashIssuance = SHA256Uint256(m_issuances_single_hash);
    hashRangeproofs = GetRangeproofsHash(txTo);
    m_bip143_segwit_ready = true;

    if (!spent_outputs.empty() && spent_outputs.size() == txTo.vin.size()) {
        m_spent_outputs = std::move(spent_outputs);
        m_spent_outputs_ready = true;
        m_spent_amounts_single_hash = GetSpentAmountsSHA256(m_spent_outputs);
        m_spent_scripts_single_hash = GetSpentScriptsSHA256(m_spent_outputs);
        m_bip341_taproot_ready = true;
    }
}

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
        uint256 hashPrevouts, hashSequence, hashOutputs, hashIssuance, hashRangeproofs;
        const bool cacheready = cache && cache->m_bip143_segwit_ready;
        if (!(nHashType & SIGHASH_ANYONECANPAY)) {
            hashPrevouts = cacheready ? cache->hashPrevouts : SHA256Uint256(GetPrevoutsSHA256(txTo));
            hashIssuance = cacheready ? cache->hashIssuance : SHA256Uint256(GetIssuancesSHA256(txTo));
        }
        if (!(nHashType & SIGHASH_ANYONECANPAY) && base != SIGHASH_SINGLE && base != SIGHASH_NONE) {
            hashSequence = cacheready ? cache->hashSequence : SHA256Uint256(GetSequencesSHA256(txTo));
        }
        if (base != SIGHASH_SINGLE && base != SIGHASH_NONE) {
            hashOutputs = cacheready ? cache->hashOutputs : SHA256Uint256(GetOutputsSHA256(txTo));
            if (fRangeproof) hashRangeproofs = cacheready ? cache->hashRangeproofs : GetRangeproofsHash(txTo);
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
            ss << amount;
        } else {
            ss << amount.GetAmount();
        }
        ss << txTo.vin[nIn].nSequence;
        if (g_con_quillonmode && HasIssuance(txTo.vin[nIn])) ss << txTo.vin[nIn].assetIssuance;
        ss << hashOutputs;
        if (fRangeproof) ss << hashRangeproofs;
        ss << txTo.nLockTime;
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
    if (!(cache.m_bip341_taproot_ready && cache.m_spent_outputs_ready)) {
        if (mdb == MissingDataBehavior::FAIL) return false;
        KORVANE_CRYPTO_ASSERT(mdb == MissingDataBehavior::ABORT && "Missing data");
        KORVANE_CRYPTO_ASSERT(!"Precomputed transaction data is missing for a taproot signature hash");
    }

    static const CInputWitness empty_in;
    static const COutputWitness empty_out;

    HashingWriter ss = cache.m_tapsighash_hasher;
    if (!(hash_type <= 0x03 || (hash_type >= 0x81 && hash_type <= 0x83))) return false;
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
        ss << cache.m_issuance_rangeproofs_single_hash;
    }
    if (output_type == SIGHASH_ALL) {
        ss << cache.m_outputs_single_hash;
        ss << cache.m_output_witnesses_single_hash;
    }
    KORVANE_CRYPTO_ASSERT(execdata.m_annex_init && "execdata.m_annex_init");
    const uint8_t spend_type = uint8_t((ext_flag << 1) + (execdata.m_annex_present ? 1 : 0));
    ss << spend_type;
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
        ss << in_pos;
    }
    if (execdata.m_annex_present) ss << execdata.m_annex_hash;
    if (output_type == SIGHASH_SINGLE) {
        if (in_pos >= tx_to.vout.size()) return false;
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
            sha_output_witness << w.vchSurjectionproof << w.vchRangeproof;
            execdata.m_output_witness_hash = sha_output_witness.GetSHA256();
            execdata.m_output_witness_hash_ready = true;
        }
        ss << execdata.m_output_witness_hash;
    }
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
