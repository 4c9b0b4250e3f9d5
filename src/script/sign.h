// Signing: the signature creators (one ECDSA or Schnorr signature for one
// input, or fixed-size placeholders), the per-input working record
// SignatureData, signature production for every standard template with its
// script-hash, witness and taproot wrappings, reading signatures back from a
// signed input, and signing whole transactions.
//
// Refusals are results: a false answer plus the missing keys and scripts in
// the SignatureData, or a per-input message map. Nothing here locks; the
// callers own the transaction, the record and the provider while they sign.
#ifndef KORVANE_SCRIPT_SIGN_H
#define KORVANE_SCRIPT_SIGN_H

#include <block_proof.h>
#include <pegin_witness.h>
#include <primitives/coin.h>
#include <primitives/transaction.h>
#include <pubkey.h>
#include <script/keyorigin.h>
#include <script/script.h>
#include <script/sighash.h>
#include <script/signature_checker.h>
#include <script/signingprovider.h>
#include <script/standard.h>
#include <script/verify_flags.h>
#include <uint256.h>
#include <util/translation.h>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

/** The standard verification set. */
inline constexpr uint32_t SIGNING_STANDARD_VERIFY_FLAGS = 0x089FFFDF;
/** The standard set plus the flag under which a hash type with bit 0x40
 *  also commits to range proofs. */
inline constexpr uint32_t SIGNING_PRODUCE_VERIFY_FLAGS = SIGNING_STANDARD_VERIFY_FLAGS | SCRIPT_VERIFY_RANGEPROOF_HASHTYPE;

// ---- signature creators ----

class BaseSignatureCreator
{
public:
    virtual ~BaseSignatureCreator() = default;
    /** The checker that verifies this creator's signatures (borrowed). */
    virtual const BaseSignatureChecker& Checker() const = 0;
    /** A DER signature followed by one hash-type byte for the key `keyid`. */
    virtual bool CreateSig(const SigningProvider& provider, std::vector<unsigned char>& sig, const CKeyHash& keyid,
                           const CScript& script_code, SigVersion sigversion, uint32_t flags) const = 0;
    /** A 64-byte BIP-340 signature (65 with a hash-type byte) for `pubkey`. */
    virtual bool CreateSchnorrSig(const SigningProvider& provider, std::vector<unsigned char>& sig, const CSchnorrPubKey& pubkey,
                                  const uint256* leaf_hash, const uint256* merkle_root, SigVersion sigversion) const = 0;
};

/** Signs one input of a transaction under construction. The transaction and
 *  the precomputed data are borrowed and must outlive the creator. Schnorr
 *  signing needs precomputed data with the spent outputs known. */
class MutableTransactionSignatureCreator : public BaseSignatureCreator
{
    const CMutableTransaction* m_tx;
    uint32_t m_in;
    int m_hash_type;
    CBlindableValue m_amount;
    MutableTransactionSignatureChecker m_checker;
    const PrecomputedSighashData* m_txdata;

public:
    MutableTransactionSignatureCreator(const CMutableTransaction& tx, uint32_t in, const CBlindableValue& amount, int hash_type);
    MutableTransactionSignatureCreator(const CMutableTransaction& tx, uint32_t in, const CBlindableValue& amount,
                                       const PrecomputedSighashData* txdata, int hash_type);
    const BaseSignatureChecker& Checker() const override { return m_checker; }
    bool CreateSig(const SigningProvider& provider, std::vector<unsigned char>& sig, const CKeyHash& keyid, const CScript& script_code,
                   SigVersion sigversion, uint32_t flags) const override;
    bool CreateSchnorrSig(const SigningProvider& provider, std::vector<unsigned char>& sig, const CSchnorrPubKey& pubkey,
                          const uint256* leaf_hash, const uint256* merkle_root, SigVersion sigversion) const override;
};

/** Accepts every ECDSA and Schnorr signature; everything else keeps the
 *  interface's default answer. */
class DummySignatureChecker : public BaseSignatureChecker
{
public:
    bool CheckEcdsaSignature(const std::vector<unsigned char>&, const std::vector<unsigned char>&, const CScript&, SigVersion,
                             uint32_t) const override
    {
        return true;
    }
    bool CheckSchnorrSignature(std::span<const unsigned char>, std::span<const unsigned char>, SigVersion, ScriptExecutionState&,
                               ScriptError* = nullptr) const override
    {
        return true;
    }
};

/** Placeholder signatures of a fixed size, without any private key: a DER
 *  signature with R and S of the given lengths plus the ALL byte, and 64
 *  zero bytes for Schnorr. */
class DummySignatureCreator : public BaseSignatureCreator
{
    int8_t m_r_len;
    int8_t m_s_len;

public:
    DummySignatureCreator(int8_t r_len, int8_t s_len) : m_r_len(r_len), m_s_len(s_len) {}
    const BaseSignatureChecker& Checker() const override;
    bool CreateSig(const SigningProvider& provider, std::vector<unsigned char>& sig, const CKeyHash& keyid, const CScript& script_code,
                   SigVersion sigversion, uint32_t flags) const override;
    bool CreateSchnorrSig(const SigningProvider& provider, std::vector<unsigned char>& sig, const CSchnorrPubKey& pubkey,
                          const uint256* leaf_hash, const uint256* merkle_root, SigVersion sigversion) const override;
};

extern const DummySignatureChecker& g_dummy_checker;
/** Placeholders with 32-byte R and S (71-byte ECDSA signatures). */
extern const DummySignatureCreator& g_dummy_creator;

/** Signs one fixed 32-byte hash instead of a transaction input (block
 *  proofs); Schnorr signing always fails. */
class SimpleSignatureCreator : public BaseSignatureCreator
{
    uint256 m_hash;
    bool m_hash_type_byte;
    SimpleSignatureChecker m_checker;

public:
    SimpleSignatureCreator(const uint256& hash, bool hash_type_byte)
        : m_hash(hash), m_hash_type_byte(hash_type_byte), m_checker(hash, hash_type_byte) {}
    const BaseSignatureChecker& Checker() const override { return m_checker; }
    bool CreateSig(const SigningProvider& provider, std::vector<unsigned char>& sig, const CKeyHash& keyid, const CScript& script_code,
                   SigVersion sigversion, uint32_t flags) const override;
    bool CreateSchnorrSig(const SigningProvider&, std::vector<unsigned char>&, const CSchnorrPubKey&, const uint256*, const uint256*,
                          SigVersion) const override
    {
        return false;
    }
};

// ---- signature data ----

/** The per-input working record of signing: the solution found so far, the
 *  signatures made or recognised and the gaps met. */
struct SignatureData {
    bool complete{false};
    bool is_witness{false};
    CScript script_sig;
    CScript redeem_script;
    CScript witness_script;
    CWitnessStack script_witness;
    TaprootSpendData taproot_spend_data;
    std::map<CKeyHash, std::pair<CPubKey, std::vector<unsigned char>>> signatures;
    std::map<CKeyHash, std::pair<CPubKey, KeyOrigin>> origin_pubkeys;
    std::vector<unsigned char> taproot_key_sig;
    std::map<std::pair<CSchnorrPubKey, uint256>, std::vector<unsigned char>> taproot_leaf_sigs;
    std::vector<CKeyHash> missing_pubkeys;
    std::vector<CKeyHash> missing_sigs;
    Blob160 missing_redeem_script;
    uint256 missing_witness_script;

    /** A complete record stays; a complete other replaces this; otherwise
     *  the scripts this lacks and the signatures of keys this has none for
     *  are taken from other. */
    void Merge(SignatureData other);
};

// ---- signature production ----

/** The script with this id from the provider, else the record's redeem or
 *  witness script when its id matches. */
[[nodiscard]] bool LookupScriptById(const SigningProvider& provider, const SignatureData& sigdata, const CScriptID& scriptid,
                                    CScript& script);

/** One ECDSA signature for pubkey: a stored one, else the creator's (then
 *  stored); a failure records the key id in missing_sigs. */
[[nodiscard]] bool CreateKeySignature(const BaseSignatureCreator& creator, SignatureData& sigdata, const SigningProvider& provider,
                                      std::vector<unsigned char>& sig, const CPubKey& pubkey, const CScript& script_code,
                                      SigVersion sigversion);

/** Solves one script by its template, without descending into wrapped
 *  scripts: the solution stack goes to `ret`, the kind to `which_type`
 *  (always set). */
[[nodiscard]] bool SignScriptStep(const SigningProvider& provider, const BaseSignatureCreator& creator, const CScript& script,
                                  std::vector<std::vector<unsigned char>>& ret, TxoutType& which_type, SigVersion sigversion,
                                  SignatureData& sigdata);

/** Satisfies the spent script into sigdata's script_sig and script_witness
 *  and verifies the result with the creator's checker; answers `complete`. */
bool ProduceScriptSignature(const SigningProvider& provider, const BaseSignatureCreator& creator, const CScript& spent_script,
                            SignatureData& sigdata, uint32_t extra_flags = 0);

/** Whether the script could be signed if the private keys were present. */
bool CanSolveScript(const SigningProvider& provider, const CScript& script);

/** Whether the script, or the script behind a script hash, is a witness
 *  program. */
bool IsWitnessOutputScript(const SigningProvider& provider, const CScript& script);

// ---- extraction and application ----

/** Forwards the signature and lock-time checks to another checker; every
 *  other operation keeps the interface's default answer. */
class DeferringSignatureChecker : public BaseSignatureChecker
{
protected:
    const BaseSignatureChecker& m_checker;

public:
    explicit DeferringSignatureChecker(const BaseSignatureChecker& checker) : m_checker(checker) {}
    bool CheckEcdsaSignature(const std::vector<unsigned char>& sig, const std::vector<unsigned char>& pubkey, const CScript& script_code,
                             SigVersion sigversion, uint32_t flags) const override
    {
        return m_checker.CheckEcdsaSignature(sig, pubkey, script_code, sigversion, flags);
    }
    bool CheckSchnorrSignature(std::span<const unsigned char> sig, std::span<const unsigned char> pubkey, SigVersion sigversion,
                               ScriptExecutionState& execdata, ScriptError* serror = nullptr) const override
    {
        return m_checker.CheckSchnorrSignature(sig, pubkey, sigversion, execdata, serror);
    }
    bool CheckAbsoluteLockTime(const CScriptInteger& lock_time) const override { return m_checker.CheckAbsoluteLockTime(lock_time); }
    bool CheckRelativeLockTime(const CScriptInteger& sequence) const override { return m_checker.CheckRelativeLockTime(sequence); }
};

/** Records every ECDSA signature the wrapped checker accepts under the key
 *  id of its key (the first one recorded per key stays). */
class SignatureExtractorChecker : public DeferringSignatureChecker
{
    SignatureData& m_sigdata;

public:
    SignatureExtractorChecker(SignatureData& sigdata, const BaseSignatureChecker& checker)
        : DeferringSignatureChecker(checker), m_sigdata(sigdata) {}
    bool CheckEcdsaSignature(const std::vector<unsigned char>& sig, const std::vector<unsigned char>& pubkey, const CScript& script_code,
                             SigVersion sigversion, uint32_t flags) const override;
};

/** Reads back the scripts and valid signatures an input already carries;
 *  complete when the input verifies. in must be a valid input index. */
SignatureData SignatureDataFromTransaction(const CMutableTransaction& tx, uint32_t in, const CTxOut& txout);

/** Writes the record's script_sig and witness stack into input `in`
 *  (the witness list is resized to the inputs first). */
void ApplySignatureDataToInput(CMutableTransaction& tx, uint32_t in, const SignatureData& sigdata);

// ---- transaction signing ----

/** Signs every input the provider can sign, keeping partial signatures
 *  already present; errors gets one message per input that does not verify
 *  afterwards (entries of inputs that verify are removed). True when errors
 *  is empty. */
bool SignTransactionInputs(CMutableTransaction& mtx, const SigningProvider& provider, const std::map<COutPoint, Coin>& coins,
                           int hash_type, const uint256& genesis_hash, std::map<int, bilingual_str>& input_errors);

/** Signs input `in` against one spent script and amount, without
 *  precomputed data (so no taproot signing). */
bool SignSingleInput(const SigningProvider& provider, const CScript& spent_script, CMutableTransaction& tx, uint32_t in,
                     const CBlindableValue& amount, int hash_type);

/** SignSingleInput against the output of prev_tx that input `in` names
 *  (the ids are not compared). */
bool SignSingleInputFromPrevTx(const SigningProvider& provider, const CTransaction& prev_tx, CMutableTransaction& tx, uint32_t in,
                               int hash_type);

#endif // KORVANE_SCRIPT_SIGN_H
