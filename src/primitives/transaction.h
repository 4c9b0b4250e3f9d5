// The transaction model: outpoints, inputs with their issuance records and
// peg-in marks, outputs with confidential slots, witness records, the mutable
// and the immutable transaction, and the transaction wire format.
//
// Two layouts exist, chosen by g_con_quillonmode at the moment of each read,
// write or hash: the quillon layout (issuances, peg-in flags, asset/value/
// nonce slots, a witness section with range and surjection proofs) and the
// plain-chain layout (outpoint, script, sequence; 8-byte amount and script;
// the segregated-witness extension). VERSION_NO_WITNESS in the stream version
// leaves witness data out when writing. The plain writer refuses, with an
// I/O error, a transaction holding what its layout cannot carry (peg-in
// inputs and witnesses, issuances, range and surjection proofs).
//
// A CTransaction is immutable: its id and full hash are computed once in the
// constructor, and any number of threads read it through SharedTransaction.
#ifndef KORVANE_PRIMITIVES_TRANSACTION_H
#define KORVANE_PRIMITIVES_TRANSACTION_H

#include <crypto/check.h>
#include <consensus/amount.h>
#include <primitives/asset.h>
#include <primitives/chainmode.h>
#include <primitives/confidential.h>
#include <script/script.h>
#include <serialize.h>
#include <uint256.h>

#include <cassert>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

/** A reference to an output: the creating transaction's id and the index. */
class COutPoint
{
public:
    static constexpr uint32_t NULL_INDEX = 0xFFFFFFFF;
    /** In quillon mode an index in memory is NULL_INDEX or within this mask;
     *  the two top bits exist only on the wire inside an input. */
    static constexpr uint32_t OUTPOINT_INDEX_MASK = 0x3fffffff;
    static constexpr uint32_t OUTPOINT_ISSUANCE_FLAG = 0x80000000;
    static constexpr uint32_t OUTPOINT_PEGIN_FLAG = 0x40000000;

    uint256 hash;
    uint32_t n{NULL_INDEX};

    COutPoint() = default;
    COutPoint(const uint256& hashIn, uint32_t nIn) : hash(hashIn), n(nIn) {}

    SERIALIZE_METHODS(COutPoint, obj) { READWRITE(obj.hash, obj.n); }

    void SetNull()
    {
        hash.SetNull();
        n = NULL_INDEX;
    }
    bool IsNull() const { return hash.IsNull() && n == NULL_INDEX; }

    friend bool operator<(const COutPoint& a, const COutPoint& b)
    {
        int cmp = a.hash.Compare(b.hash);
        return cmp < 0 || (cmp == 0 && a.n < b.n);
    }
    friend bool operator==(const COutPoint& a, const COutPoint& b) { return a.hash == b.hash && a.n == b.n; }
    friend bool operator!=(const COutPoint& a, const COutPoint& b) { return !(a == b); }

    /** "COutPoint(<10 hex digits>, n)". */
    std::string ToString() const;
};

/** The issuance record of an input. Null when both amounts are null. */
class CAssetIssuance
{
public:
    uint256 assetBlindingNonce;
    uint256 assetEntropy;
    CBlindableValue nAmount;
    CBlindableValue nInflationKeys;
    uint8_t denomination{8};

    CAssetIssuance() = default;

    SERIALIZE_METHODS(CAssetIssuance, obj)
    {
        READWRITE(obj.assetBlindingNonce, obj.assetEntropy, obj.nAmount, obj.nInflationKeys, obj.denomination);
    }

    void SetNull()
    {
        nAmount.SetNull();
        nInflationKeys.SetNull();
        denomination = 8;
    }
    bool IsNull() const { return nAmount.IsNull() && nInflationKeys.IsNull(); }

    friend bool operator==(const CAssetIssuance& a, const CAssetIssuance& b)
    {
        return a.assetBlindingNonce == b.assetBlindingNonce && a.assetEntropy == b.assetEntropy &&
               a.nAmount == b.nAmount && a.nInflationKeys == b.nInflationKeys && a.denomination == b.denomination;
    }
    friend bool operator!=(const CAssetIssuance& a, const CAssetIssuance& b) { return !(a == b); }

    std::string ToString() const;
};

/** An input. Its witness is the record at the same index of the transaction's witness. */
class CTxIn
{
public:
    static constexpr uint32_t SEQUENCE_FINAL = 0xffffffff;

    COutPoint prevout;
    CScript scriptSig;
    uint32_t nSequence{SEQUENCE_FINAL};
    CAssetIssuance assetIssuance;
    bool m_is_pegin{false};

    CTxIn() = default;
    explicit CTxIn(COutPoint prevoutIn, CScript scriptSigIn = CScript(), uint32_t nSequenceIn = SEQUENCE_FINAL)
        : prevout(prevoutIn), scriptSig(std::move(scriptSigIn)), nSequence(nSequenceIn) {}
    CTxIn(uint256 hashPrevTx, uint32_t nOut, CScript scriptSigIn = CScript(), uint32_t nSequenceIn = SEQUENCE_FINAL)
        : prevout(hashPrevTx, nOut), scriptSig(std::move(scriptSigIn)), nSequence(nSequenceIn) {}

    template <typename Stream> void Serialize(Stream& s) const
    {
        bool fHasAssetIssuance = false;
        uint32_t word = prevout.n;
        if (g_con_quillonmode && prevout.n != COutPoint::NULL_INDEX) {
            KORVANE_CRYPTO_ASSERT(!(prevout.n & ~COutPoint::OUTPOINT_INDEX_MASK) && "!(prevout.n & ~COutPoint::OUTPOINT_INDEX_MASK)");
            fHasAssetIssuance = !assetIssuance.IsNull();
            if (fHasAssetIssuance) word |= COutPoint::OUTPOINT_ISSUANCE_FLAG;
            if (m_is_pegin) word |= COutPoint::OUTPOINT_PEGIN_FLAG;
        }
        ::Serialize(s, prevout.hash);
        ::Serialize(s, word);
        ::Serialize(s, scriptSig);
        ::Serialize(s, nSequence);
        if (fHasAssetIssuance) ::Serialize(s, assetIssuance);
    }

    template <typename Stream> void Unserialize(Stream& s)
    {
        ::Unserialize(s, prevout.hash);
        uint32_t word;
        ::Unserialize(s, word);
        bool fHasAssetIssuance = false;
        if (g_con_quillonmode && word != COutPoint::NULL_INDEX) {
            fHasAssetIssuance = (word & COutPoint::OUTPOINT_ISSUANCE_FLAG) != 0;
            m_is_pegin = (word & COutPoint::OUTPOINT_PEGIN_FLAG) != 0;
            prevout.n = word & COutPoint::OUTPOINT_INDEX_MASK;
        } else {
            m_is_pegin = false;
            prevout.n = word;
        }
        ::Unserialize(s, scriptSig);
        ::Unserialize(s, nSequence);
        if (fHasAssetIssuance) {
            ::Unserialize(s, assetIssuance);
            if (assetIssuance.IsNull()) ThrowIoFailure("Superfluous issuance record");
        } else {
            assetIssuance.SetNull();
        }
    }

    bool HasAnyIssuance() const { return !assetIssuance.IsNull(); }

    friend bool operator==(const CTxIn& a, const CTxIn& b)
    {
        return a.prevout == b.prevout && a.scriptSig == b.scriptSig && a.nSequence == b.nSequence &&
               a.assetIssuance == b.assetIssuance && a.m_is_pegin == b.m_is_pegin;
    }
    friend bool operator!=(const CTxIn& a, const CTxIn& b) { return !(a == b); }

    std::string ToString() const;
};

/** An output: asset, value and nonce slots (quillon mode) or an amount, and a script. */
class CTxOut
{
public:
    CBlindableAsset nAsset;
    CBlindableValue nValue;
    CConfidentialNonce nNonce;
    CScript scriptPubKey;

    CTxOut() { SetNull(); }
    CTxOut(const CBlindableAsset& nAssetIn, const CBlindableValue& nValueIn, CScript scriptPubKeyIn)
        : nAsset(nAssetIn), nValue(nValueIn), scriptPubKey(std::move(scriptPubKeyIn)) {}

    template <typename Stream> void Serialize(Stream& s) const
    {
        if (g_con_quillonmode) {
            ::Serialize(s, nAsset);
            ::Serialize(s, nValue);
            ::Serialize(s, nNonce);
        } else {
            ::Serialize(s, nValue.GetAmount());
        }
        ::Serialize(s, scriptPubKey);
    }

    template <typename Stream> void Unserialize(Stream& s)
    {
        if (g_con_quillonmode) {
            ::Unserialize(s, nAsset);
            ::Unserialize(s, nValue);
            ::Unserialize(s, nNonce);
            if (nAsset.IsNull() || nValue.IsNull()) ThrowIoFailure("Confidential values may not be null");
        } else {
            CAmount value;
            ::Unserialize(s, value);
            nValue.SetToAmount(value);
        }
        ::Unserialize(s, scriptPubKey);
    }

    /** A new output: all slots null in quillon mode; otherwise the explicit
     *  all-zero asset and a null value (which reads as the amount -1). */
    void SetNull()
    {
        if (g_con_quillonmode) {
            nAsset.SetNull();
        } else {
            nAsset.SetToAsset(CAsset());
        }
        nValue.SetNull();
        nNonce.SetNull();
        scriptPubKey.clear();
    }
    bool IsNull() const
    {
        if (g_con_quillonmode) return nAsset.IsNull() && nValue.IsNull() && nNonce.IsNull() && scriptPubKey.empty();
        return nValue.IsNull() && scriptPubKey.empty();
    }
    /** Quillon mode only: an empty script with explicit asset and value. */
    bool IsFee() const
    {
        return g_con_quillonmode && scriptPubKey.empty() && nValue.IsExplicit() && nAsset.IsExplicit();
    }

    friend bool operator==(const CTxOut& a, const CTxOut& b)
    {
        return a.nAsset == b.nAsset && a.nValue == b.nValue && a.nNonce == b.nNonce && a.scriptPubKey == b.scriptPubKey;
    }
    friend bool operator!=(const CTxOut& a, const CTxOut& b) { return !(a == b); }

    std::string ToString() const;
};

/** The witness record of one input. */
class CInputWitness
{
public:
    std::vector<unsigned char> vchIssuanceAmountRangeproof;
    std::vector<unsigned char> vchInflationKeysRangeproof;
    CWitnessStack scriptWitness;
    CWitnessStack m_pegin_witness;

    SERIALIZE_METHODS(CInputWitness, obj)
    {
        READWRITE(obj.vchIssuanceAmountRangeproof, obj.vchInflationKeysRangeproof, obj.scriptWitness.stack, obj.m_pegin_witness.stack);
    }

    bool IsNull() const
    {
        return vchIssuanceAmountRangeproof.empty() && vchInflationKeysRangeproof.empty() && scriptWitness.IsNull() && m_pegin_witness.IsNull();
    }
    void SetNull()
    {
        vchIssuanceAmountRangeproof.clear();
        vchInflationKeysRangeproof.clear();
        scriptWitness.SetNull();
        m_pegin_witness.SetNull();
    }
    friend bool operator==(const CInputWitness& a, const CInputWitness& b)
    {
        return a.vchIssuanceAmountRangeproof == b.vchIssuanceAmountRangeproof && a.vchInflationKeysRangeproof == b.vchInflationKeysRangeproof &&
               a.scriptWitness == b.scriptWitness && a.m_pegin_witness == b.m_pegin_witness;
    }
    friend bool operator!=(const CInputWitness& a, const CInputWitness& b) { return !(a == b); }
};

/** The witness record of one output. */
class COutputWitness
{
public:
    std::vector<unsigned char> vchSurjectionproof;
    std::vector<unsigned char> vchRangeproof;

    SERIALIZE_METHODS(COutputWitness, obj) { READWRITE(obj.vchSurjectionproof, obj.vchRangeproof); }

    bool IsNull() const { return vchSurjectionproof.empty() && vchRangeproof.empty(); }
    void SetNull()
    {
        vchSurjectionproof.clear();
        vchRangeproof.clear();
    }
    friend bool operator==(const COutputWitness& a, const COutputWitness& b)
    {
        return a.vchSurjectionproof == b.vchSurjectionproof && a.vchRangeproof == b.vchRangeproof;
    }
    friend bool operator!=(const COutputWitness& a, const COutputWitness& b) { return !(a == b); }
};

/** The witness records of a transaction; a missing record at the end of a
 *  list counts as a null record. */
class CTransactionWitness
{
public:
    std::vector<CInputWitness> vtxinwit;
    std::vector<COutputWitness> vtxoutwit;

    bool IsEmpty() const { return vtxinwit.empty() && vtxoutwit.empty(); }
    bool IsNull() const
    {
        for (const auto& w : vtxinwit) {
            if (!w.IsNull()) return false;
        }
        for (const auto& w : vtxoutwit) {
            if (!w.IsNull()) return false;
        }
        return true;
    }
    void SetNull()
    {
        vtxinwit.clear();
        vtxoutwit.clear();
    }

    /** The witness section of the quillon layout: every input record, then
     *  every output record, no counts. Reading fills lists sized by the caller. */
    template <typename Stream> void Serialize(Stream& s) const
    {
        for (const auto& w : vtxinwit) ::Serialize(s, w);
        for (const auto& w : vtxoutwit) ::Serialize(s, w);
    }
    template <typename Stream> void Unserialize(Stream& s)
    {
        for (auto& w : vtxinwit) ::Unserialize(s, w);
        for (auto& w : vtxoutwit) ::Unserialize(s, w);
        if (IsNull()) ThrowIoFailure("Superfluous witness record");
    }

    friend bool operator==(const CTransactionWitness& a, const CTransactionWitness& b)
    {
        return a.vtxinwit == b.vtxinwit && a.vtxoutwit == b.vtxoutwit;
    }
};

struct CMutableTransaction;

/** Why the plain-chain layout cannot hold tx, or nullptr when it can: a
 *  peg-in input or an issuance record (never), and with witness data
 *  written a peg-in stack, an issuance proof or an output proof. */
template <typename TxType>
const char* PlainLayoutRefusal(const TxType& tx, bool with_witness)
{
    for (const auto& in : tx.vin) {
        if (in.m_is_pegin) return "Plain transaction layout cannot carry a peg-in input";
        if (!in.assetIssuance.IsNull()) return "Plain transaction layout cannot carry an asset issuance";
    }
    if (!with_witness) return nullptr;
    for (const auto& w : tx.witness.vtxinwit) {
        if (!w.m_pegin_witness.IsNull()) return "Plain transaction layout cannot carry a peg-in witness";
        if (!w.vchIssuanceAmountRangeproof.empty() || !w.vchInflationKeysRangeproof.empty()) {
            return "Plain transaction layout cannot carry issuance range proofs";
        }
    }
    for (const auto& w : tx.witness.vtxoutwit) {
        if (!w.IsNull()) return "Plain transaction layout cannot carry output proofs";
    }
    return nullptr;
}

/** Writes a transaction (either kind) in the layout the mode flag and the
 *  stream's VERSION_NO_WITNESS bit select. */
template <typename Stream, typename TxType>
void SerializeTransaction(const TxType& tx, Stream& s)
{
    const bool fAllowWitness = !(s.GetVersion() & VERSION_NO_WITNESS);
    // The plain-chain layout's inputs have no flag bits and no issuance
    // record, and its witness holds one script stack per input (followed by
    // the peg-in stack of a peg-in input, which its reader cannot recognise):
    // a transaction using anything else is refused before a byte is written
    // rather than written without it, so what is written reads back whole.
    if (!g_con_quillonmode) {
        if (const char* refusal = PlainLayoutRefusal(tx, fAllowWitness)) ThrowIoFailure(refusal);
    }

    ::Serialize(s, tx.nVersion);
    KORVANE_CRYPTO_ASSERT(tx.witness.vtxinwit.size() <= tx.vin.size() && "tx.witness.vtxinwit.size() <= tx.vin.size()");
    KORVANE_CRYPTO_ASSERT(tx.witness.vtxoutwit.size() <= tx.vout.size() && "tx.witness.vtxoutwit.size() <= tx.vout.size()");

    if (g_con_quillonmode) {
        uint8_t flags = 0;
        if (fAllowWitness && !tx.witness.IsNull()) flags |= 1;
        ::Serialize(s, flags);
        ::Serialize(s, tx.vin);
        ::Serialize(s, tx.vout);
        ::Serialize(s, tx.nLockTime);
        if (flags & 1) {
            static const CInputWitness empty_in;
            static const COutputWitness empty_out;
            for (size_t i = 0; i < tx.vin.size(); ++i) {
                ::Serialize(s, i < tx.witness.vtxinwit.size() ? tx.witness.vtxinwit[i] : empty_in);
            }
            for (size_t i = 0; i < tx.vout.size(); ++i) {
                ::Serialize(s, i < tx.witness.vtxoutwit.size() ? tx.witness.vtxoutwit[i] : empty_out);
            }
        }
        return;
    }

    // Plain-chain layout: the basic form, or the extended form when a
    // script witness is written.
    bool has_script_witness = false;
    if (fAllowWitness) {
        for (const auto& w : tx.witness.vtxinwit) {
            if (!w.scriptWitness.IsNull()) {
                has_script_witness = true;
                break;
            }
        }
    }
    if (has_script_witness) {
        std::vector<CTxIn> vinDummy;
        ::Serialize(s, vinDummy);
        uint8_t flags = 1;
        ::Serialize(s, flags);
    }
    ::Serialize(s, tx.vin);
    ::Serialize(s, tx.vout);
    if (has_script_witness) {
        static const CWitnessStack empty_stack;
        for (size_t i = 0; i < tx.vin.size(); ++i) {
            ::Serialize(s, i < tx.witness.vtxinwit.size() ? tx.witness.vtxinwit[i].scriptWitness : empty_stack);
        }
    }
    ::Serialize(s, tx.nLockTime);
}

/** Replaces every field of tx by what the stream holds. */
template <typename Stream, typename TxType>
void UnserializeTransaction(TxType& tx, Stream& s)
{
    const bool fAllowWitness = !(s.GetVersion() & VERSION_NO_WITNESS);

    ::Unserialize(s, tx.nVersion);
    tx.vin.clear();
    tx.vout.clear();
    tx.witness.vtxinwit.clear();
    tx.witness.vtxoutwit.clear();

    if (g_con_quillonmode) {
        uint8_t flags = 0;
        ::Unserialize(s, flags);
        ::Unserialize(s, tx.vin);
        ::Unserialize(s, tx.vout);
        ::Unserialize(s, tx.nLockTime);
        if (flags & 1) {
            flags ^= 1;
            tx.witness.vtxinwit.resize(tx.vin.size());
            tx.witness.vtxoutwit.resize(tx.vout.size());
            ::Unserialize(s, tx.witness);
        }
        if (flags) ThrowIoFailure("Unknown transaction optional data");
        return;
    }

    uint8_t flags = 0;
    ::Unserialize(s, tx.vin);
    if (tx.vin.empty() && fAllowWitness) {
        ::Unserialize(s, flags);
        if (flags == 0) {
            ::Unserialize(s, tx.nLockTime);
            return;
        }
        ::Unserialize(s, tx.vin);
        ::Unserialize(s, tx.vout);
    } else {
        ::Unserialize(s, tx.vout);
        ::Unserialize(s, tx.nLockTime);
        return;
    }
    if (flags & 1) {
        flags ^= 1;
        tx.witness.vtxinwit.resize(tx.vin.size());
        tx.witness.vtxoutwit.resize(tx.vout.size());
        for (size_t i = 0; i < tx.vin.size(); ++i) {
            ::Unserialize(s, tx.witness.vtxinwit[i].scriptWitness.stack);
        }
        if (tx.witness.IsNull()) ThrowIoFailure("Superfluous witness record");
    }
    ::Unserialize(s, tx.nLockTime);
    if (flags) ThrowIoFailure("Unknown transaction optional data");
}

/** The immutable transaction. */
class CTransaction
{
public:
    static constexpr int32_t CURRENT_VERSION = 2;

    const std::vector<CTxIn> vin;
    const std::vector<CTxOut> vout;
    const int32_t nVersion;
    const uint32_t nLockTime;
    const CTransactionWitness witness;

private:
    const uint256 m_cached_hash;
    const uint256 m_cached_witness_hash;

    uint256 ComputeHash() const;
    uint256 ComputeWitnessHash() const;

public:
    /** An empty transaction (version 2, lock time 0) with all-zero cached hashes. */
    CTransaction();
    explicit CTransaction(const CMutableTransaction& tx);
    explicit CTransaction(CMutableTransaction&& tx);

    template <typename Stream> void Serialize(Stream& s) const { SerializeTransaction(*this, s); }
    template <typename Stream> CTransaction(deserialize_type, Stream& s);

    bool IsNull() const { return vin.empty() && vout.empty(); }

    const uint256& GetHash() const { return m_cached_hash; }
    /** The hash over the whole transaction, witness included; the id when there is no witness data. */
    const uint256& GetFullHash() const { return m_cached_witness_hash; }
    /** Quillon mode only: the fast merkle root over every witness field's hash. */
    uint256 GetWitnessRootHash() const;

    /** Per-asset totals of the explicit outputs; throws std::runtime_error
     *  "GetValueOutMap: value out of range". */
    AssetAmountMap GetValueOutMap() const;

    /** Bytes of the serialization with witness data. */
    unsigned int GetTotalSize() const;

    bool IsCoinBase() const { return vin.size() == 1 && vin[0].prevout.IsNull(); }
    bool HasWitness() const { return !witness.IsNull(); }

    friend bool operator==(const CTransaction& a, const CTransaction& b) { return a.m_cached_hash == b.m_cached_hash; }
    friend bool operator!=(const CTransaction& a, const CTransaction& b) { return !(a == b); }

    std::string ToString() const;
};

/** The editable transaction. */
struct CMutableTransaction {
    std::vector<CTxIn> vin;
    std::vector<CTxOut> vout;
    int32_t nVersion{CTransaction::CURRENT_VERSION};
    uint32_t nLockTime{0};
    CTransactionWitness witness;

    CMutableTransaction() = default;
    explicit CMutableTransaction(const CTransaction& tx);

    template <typename Stream> void Serialize(Stream& s) const { SerializeTransaction(*this, s); }
    template <typename Stream> void Unserialize(Stream& s) { UnserializeTransaction(*this, s); }
    template <typename Stream> CMutableTransaction(deserialize_type, Stream& s) { Unserialize(s); }

    /** The id, computed anew on each call. */
    uint256 GetHash() const;

    bool HasWitness() const { return !witness.IsNull(); }
};

template <typename Stream>
CTransaction::CTransaction(deserialize_type, Stream& s) : CTransaction(CMutableTransaction(deserialize, s)) {}

using SharedTransaction = std::shared_ptr<const CTransaction>;
static inline SharedTransaction MakeTransactionRef() { return std::make_shared<const CTransaction>(); }
template <typename Tx> static inline SharedTransaction MakeTransactionRef(Tx&& txIn)
{
    return std::make_shared<const CTransaction>(std::forward<Tx>(txIn));
}

/** Reads a transaction from s into a new shared transaction; on failure tx keeps its old value. */
template <typename Stream>
void MakeTransactionRefFromStream(Stream& s, SharedTransaction& tx)
{
    CMutableTransaction mtx;
    UnserializeTransaction(mtx, s);
    tx = std::make_shared<const CTransaction>(std::move(mtx));
}

#endif // KORVANE_PRIMITIVES_TRANSACTION_H
