/*
 * Checks signatures and lock times for one input of a transaction, as the script interpreter asks
 * for them. Both signature checks split the hash type from the signature, recompute the hash the
 * signer committed to, and pass the bare signature to the matching verify method. When data needed
 * for that hash is absent, the configured missing-data behaviour decides between aborting and
 * failing the check. The lock-time checks use no signature and compare the script's operand with
 * fields of the transaction.
 */
#include <script/signature_checker.h>

#include <crypto/check.h>

#include <cstdlib>

namespace {
/** Lock times below this are block heights, at or above it times. */
constexpr int64_t LOCKTIME_THRESHOLD = 500000000;
// In a sequence number, bit 31 switches the relative lock off, bit 22 selects time units instead
// of blocks, and the low 16 bits hold the length.
constexpr uint32_t SEQUENCE_LOCKTIME_DISABLE_FLAG = 1U << 31;
constexpr uint32_t SEQUENCE_LOCKTIME_TYPE_FLAG = 1U << 22;
constexpr uint32_t SEQUENCE_LOCKTIME_MASK = 0x0000ffff;
} // namespace

// True tells the caller to fail its check; under ABORT control does not come back, so callers may
// use the data after a false answer.
template <class T>
bool GenericTransactionSignatureChecker<T>::HandleMissingData() const
{
    switch (m_mdb) {
    case MissingDataBehavior::ABORT:
        KORVANE_CRYPTO_ASSERT(!"Missing data");
        break;
    case MissingDataBehavior::FAIL:
        return true;
    }
    KORVANE_CRYPTO_ASSERT(!"Unknown MissingDataBehavior value");
    std::abort();
}

template <class T>
bool GenericTransactionSignatureChecker<T>::VerifyEcdsa(const std::vector<unsigned char>& sig, const CPubKey& pubkey,
                                                        const uint256& sighash) const
{
    return pubkey.Verify(sighash, sig);
}

template <class T>
bool GenericTransactionSignatureChecker<T>::VerifySchnorr(std::span<const unsigned char> sig, const CSchnorrPubKey& pubkey,
                                                          const uint256& sighash) const
{
    return pubkey.VerifySchnorr(std::span<const unsigned char>(sighash.begin(), 32), sig);
}

template <class T>
bool GenericTransactionSignatureChecker<T>::CheckEcdsaSignature(const std::vector<unsigned char>& sig_in,
                                                                const std::vector<unsigned char>& pubkey_in, const CScript& script_code,
                                                                SigVersion sigversion, uint32_t flags) const
{
    // The first byte fixes the expected key length, so emptiness must be tested before it is read.
    if (pubkey_in.empty() || CPubKey::GetLen(pubkey_in[0]) != pubkey_in.size()) return false;
    const CPubKey pubkey(pubkey_in);
    if (!pubkey.IsValid()) return false;
    if (sig_in.empty()) return false;

    std::vector<unsigned char> sig(sig_in);
    const int hash_type = sig.back();
    sig.pop_back();

    // Witness v0 hashes commit to the spent amount, so a null one cannot be hashed meaningfully;
    // other versions continue without it.
    if (sigversion == SigVersion::WITNESS_V0 && m_amount.IsNull()) {
        if (HandleMissingData()) return false;
    }
    const uint256 sighash = SignatureHash(script_code, *m_tx, m_in, hash_type, m_amount, sigversion, flags, m_txdata, &m_sighash_cache);
    return VerifyEcdsa(sig, pubkey, sighash);
}

template <class T>
bool GenericTransactionSignatureChecker<T>::CheckSchnorrSignature(std::span<const unsigned char> sig, std::span<const unsigned char> pubkey_in,
                                                                  SigVersion sigversion, ScriptExecutionState& execdata,
                                                                  ScriptError* serror) const
{
    KORVANE_CRYPTO_ASSERT((sigversion == SigVersion::TAPROOT || sigversion == SigVersion::TAPSCRIPT) &&
                          "sigversion == SigVersion::TAPROOT || sigversion == SigVersion::TAPSCRIPT");
    // Unlike the ECDSA path, a key of the wrong length is a caller error here, not a failed check.
    KORVANE_CRYPTO_ASSERT(pubkey_in.size() == 32 && "pubkey_in.size() == 32");

    uint8_t hash_type = 0; // SIGHASH_DEFAULT
    if (sig.size() == 65) {
        hash_type = sig[64];
        // The default type must be implied by a 64-byte signature; accepting an explicit zero byte
        // would give one signature two encodings.
        if (hash_type == SIGHASH_DEFAULT) {
            if (serror) *serror = SCRIPT_ERR_SCHNORR_SIGHASH_TYPE;
            return false;
        }
        sig = sig.first(64);
    } else if (sig.size() != 64) {
        if (serror) *serror = SCRIPT_ERR_SCHNORR_SIG_SIZE;
        return false;
    }
    // Must precede the hashing below, which dereferences the pointer.
    if (!m_txdata) {
        if (HandleMissingData()) return false;
    }
    uint256 sighash;
    if (!SignatureHashSchnorr(sighash, execdata, *m_tx, m_in, hash_type, sigversion, *m_txdata, m_mdb)) {
        if (serror) *serror = SCRIPT_ERR_SCHNORR_SIGHASH_TYPE;
        return false;
    }
    if (!VerifySchnorr(sig, CSchnorrPubKey(pubkey_in), sighash)) {
        if (serror) *serror = SCRIPT_ERR_SCHNORR_SIG_INVALID;
        return false;
    }
    return true;
}

template <class T>
bool GenericTransactionSignatureChecker<T>::CheckAbsoluteLockTime(const CScriptInteger& lock_time) const
{
    // With a transaction lock time of 800000, an operand of 799999 passes, 800001 is too high, and
    // 500000000 fails as a different kind.
    const int64_t tx_lock_time = int64_t{m_tx->nLockTime};
    const int64_t n = lock_time.GetInt64();
    // Heights and times cannot be compared with each other.
    if (!((tx_lock_time < LOCKTIME_THRESHOLD && n < LOCKTIME_THRESHOLD) ||
          (tx_lock_time >= LOCKTIME_THRESHOLD && n >= LOCKTIME_THRESHOLD))) {
        return false;
    }
    if (n > tx_lock_time) return false;
    // A final input would make the lock time itself ineffective.
    if (m_tx->vin[m_in].nSequence == CTxIn::SEQUENCE_FINAL) return false;
    return true;
}

template <class T>
bool GenericTransactionSignatureChecker<T>::CheckRelativeLockTime(const CScriptInteger& sequence) const
{
    const int64_t tx_sequence = int64_t{m_tx->vin[m_in].nSequence};
    // The cast makes a negative version count as a large one, so it passes.
    if (static_cast<uint32_t>(m_tx->nVersion) < 2) return false;
    if (tx_sequence & SEQUENCE_LOCKTIME_DISABLE_FLAG) return false;

    // Bits outside the mask are dropped from both sides so they cannot affect the comparison.
    const uint32_t mask = SEQUENCE_LOCKTIME_TYPE_FLAG | SEQUENCE_LOCKTIME_MASK;
    const int64_t tx_masked = tx_sequence & mask;
    const int64_t n_masked = sequence.GetInt64() & mask;
    // The type bit exceeds any 16-bit length, so comparing against it separates the kinds: input
    // 0x40000A satisfies operand 0x400005 but not plain 5.
    if (!((tx_masked < SEQUENCE_LOCKTIME_TYPE_FLAG && n_masked < SEQUENCE_LOCKTIME_TYPE_FLAG) ||
          (tx_masked >= SEQUENCE_LOCKTIME_TYPE_FLAG && n_masked >= SEQUENCE_LOCKTIME_TYPE_FLAG))) {
        return false;
    }
    return n_masked <= tx_masked;
}

// The template bodies live in this source file, so other files can link only against the types
// instantiated here.
template class GenericTransactionSignatureChecker<CTransaction>;
template class GenericTransactionSignatureChecker<CMutableTransaction>;
