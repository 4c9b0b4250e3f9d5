// The checker interface through which the script evaluator reaches the
// spending transaction (signature and lock-time checks, introspection data,
// the precomputed digest data, the input position, Simplicity programs), and
// its one real implementation over a transaction.
//
// A checker is built for one input and used by one thread at a time. It never
// writes to the transaction or the precomputed data; it changes only its own
// digest cache and, through the taproot digest, the cached output hashes of
// the execution state it is handed.
#ifndef KORVANE_SCRIPT_SIGNATURE_CHECKER_H
#define KORVANE_SCRIPT_SIGNATURE_CHECKER_H

#include <primitives/transaction.h>
#include <pubkey.h>
#include <script/script.h>
#include <script/script_error.h>
#include <script/sighash.h>
#include <script/verify_flags.h>
#include <uint256.h>

#include <cstdint>
#include <span>
#include <vector>

/** What a Simplicity leaf hands to the checker: the control block, the
 *  32-byte commitment root standing in the leaf script's place, and the
 *  number of 32-byte path nodes in the control block. */
struct SimplicityTapData {
    std::span<const unsigned char> control_block;
    std::span<const unsigned char> commitment_root;
    uint8_t path_len{0};
};

/** Holds no data; every check of the base class fails. */
class BaseSignatureChecker
{
public:
    /** sig is DER followed by one hash-type byte. Writes no error code. */
    virtual bool CheckEcdsaSignature(const std::vector<unsigned char>& sig, const std::vector<unsigned char>& pubkey,
                                     const CScript& script_code, SigVersion sigversion, uint32_t flags) const
    {
        return false;
    }
    /** pubkey is 32 bytes; sigversion TAPROOT or TAPSCRIPT. */
    virtual bool CheckSchnorrSignature(std::span<const unsigned char> sig, std::span<const unsigned char> pubkey, SigVersion sigversion,
                                       ScriptExecutionState& execdata, ScriptError* serror = nullptr) const
    {
        return false;
    }
    virtual bool CheckAbsoluteLockTime(const CScriptInteger& lock_time) const { return false; }
    virtual bool CheckRelativeLockTime(const CScriptInteger& sequence) const { return false; }
    virtual const std::vector<CTxIn>* GetSpendingInputs() const { return nullptr; }
    virtual const std::vector<CTxOut>* GetSpendingOutputs() const { return nullptr; }
    virtual uint32_t GetSpendingLockTime() const { return 0; }
    virtual uint32_t GetSpendingVersion() const { return 0; }
    virtual const PrecomputedSighashData* GetSighashData() const { return nullptr; }
    virtual uint32_t GetInputIndex() const { return 0xFFFFFFFF; }
    virtual bool CheckSimplicityProgram(const std::vector<unsigned char>& program, const std::vector<unsigned char>& witness,
                                        const SimplicityTapData& tap_data, int64_t min_cost, int64_t budget,
                                        ScriptError* serror = nullptr) const
    {
        return false;
    }

    virtual ~BaseSignatureChecker() = default;
};

/** The checker over one input of a transaction (T = CTransaction or
 *  CMutableTransaction, same behaviour). The transaction and the precomputed
 *  data are borrowed and must outlive the checker; the amount is copied. */
template <class T>
class GenericTransactionSignatureChecker : public BaseSignatureChecker
{
private:
    const T* m_tx;
    const MissingDataBehavior m_mdb;
    const uint32_t m_in;
    const CBlindableValue m_amount;
    const PrecomputedSighashData* m_txdata;
    mutable SighashMidstateCache m_sighash_cache;

protected:
    /** ECDSA over a 32-byte hash with the lax DER parse (low S enforced by
     *  normalisation). Called through the object's own dispatch, so caching
     *  checkers replace it. */
    virtual bool VerifyEcdsa(const std::vector<unsigned char>& sig, const CPubKey& pubkey, const uint256& sighash) const;
    /** BIP-340 verification of a 64-byte signature over a 32-byte hash. */
    virtual bool VerifySchnorr(std::span<const unsigned char> sig, const CSchnorrPubKey& pubkey, const uint256& sighash) const;

public:
    GenericTransactionSignatureChecker(const T* tx, uint32_t in, const CBlindableValue& amount, MissingDataBehavior mdb)
        : m_tx(tx), m_mdb(mdb), m_in(in), m_amount(amount), m_txdata(nullptr) {}
    GenericTransactionSignatureChecker(const T* tx, uint32_t in, const CBlindableValue& amount, const PrecomputedSighashData& txdata,
                                       MissingDataBehavior mdb)
        : m_tx(tx), m_mdb(mdb), m_in(in), m_amount(amount), m_txdata(&txdata) {}

    bool CheckEcdsaSignature(const std::vector<unsigned char>& sig, const std::vector<unsigned char>& pubkey, const CScript& script_code,
                             SigVersion sigversion, uint32_t flags) const override;
    bool CheckSchnorrSignature(std::span<const unsigned char> sig, std::span<const unsigned char> pubkey, SigVersion sigversion,
                               ScriptExecutionState& execdata, ScriptError* serror = nullptr) const override;
    bool CheckAbsoluteLockTime(const CScriptInteger& lock_time) const override;
    bool CheckRelativeLockTime(const CScriptInteger& sequence) const override;
    const std::vector<CTxIn>* GetSpendingInputs() const override { return &m_tx->vin; }
    const std::vector<CTxOut>* GetSpendingOutputs() const override { return &m_tx->vout; }
    uint32_t GetSpendingLockTime() const override { return m_tx->nLockTime; }
    uint32_t GetSpendingVersion() const override { return static_cast<uint32_t>(m_tx->nVersion); }
    const PrecomputedSighashData* GetSighashData() const override { return m_txdata; }
    uint32_t GetInputIndex() const override { return m_in; }
    bool CheckSimplicityProgram(const std::vector<unsigned char>& program, const std::vector<unsigned char>& witness,
                                const SimplicityTapData& tap_data, int64_t min_cost, int64_t budget,
                                ScriptError* serror = nullptr) const override;

    /** True when the behaviour is FAIL; stops the process under ABORT. */
    bool HandleMissingData() const;
};

using TransactionSignatureChecker = GenericTransactionSignatureChecker<CTransaction>;
using MutableTransactionSignatureChecker = GenericTransactionSignatureChecker<CMutableTransaction>;

#endif // KORVANE_SCRIPT_SIGNATURE_CHECKER_H
