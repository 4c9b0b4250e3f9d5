// Transactions of the parent proof-of-work chain, in its own format: no
// confidential values, assets or issuances; witness stacks in the segregated
// witness extension. Peg-in claims and partially signed transactions carry
// them. A CTransaction is immutable and caches its id and witness hash.
#ifndef KORVANE_PRIMITIVES_RUDEZU_TRANSACTION_H
#define KORVANE_PRIMITIVES_RUDEZU_TRANSACTION_H

#include <consensus/amount.h>
#include <script/script.h>
#include <serialize.h>
#include <uint256.h>

#include <memory>
#include <string>
#include <vector>

namespace Sidechain::Rudezu {

// Names an output by transaction hash and index. The null state needs both a zero hash and
// NULL_INDEX; one of them alone is an ordinary outpoint.
class COutPoint
{
public:
    static constexpr uint32_t NULL_INDEX = 0xffffffff;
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
    friend bool operator==(const COutPoint& a, const COutPoint& b) { return a.hash == b.hash && a.n == b.n; }
    // Orders by hash, then by index, in agreement with operator==, so outpoints can serve as keys
    // in ordered containers.
    friend bool operator<(const COutPoint& a, const COutPoint& b)
    {
        int cmp = a.hash.Compare(b.hash);
        return cmp < 0 || (cmp == 0 && a.n < b.n);
    }
    std::string ToString() const;
};

class CTxIn
{
public:
    COutPoint prevout;
    CScript scriptSig;
    uint32_t nSequence{0xffffffff};
    // Not part of the input's own serialization: the transaction writer puts all stacks after the
    // outputs, and the id leaves them out.
    CWitnessStack scriptWitness;

    CTxIn() = default;
    explicit CTxIn(COutPoint prevoutIn, CScript scriptSigIn = CScript(), uint32_t nSequenceIn = 0xffffffff)
        : prevout(prevoutIn), scriptSig(std::move(scriptSigIn)), nSequence(nSequenceIn) {}
    CTxIn(uint256 hashPrevTx, uint32_t nOut, CScript scriptSigIn = CScript(), uint32_t nSequenceIn = 0xffffffff)
        : prevout(hashPrevTx, nOut), scriptSig(std::move(scriptSigIn)), nSequence(nSequenceIn) {}

    SERIALIZE_METHODS(CTxIn, obj) { READWRITE(obj.prevout, obj.scriptSig, obj.nSequence); }

    friend bool operator==(const CTxIn& a, const CTxIn& b)
    {
        // The witness takes part in the comparison, so two inputs that serialize to the same bytes
        // can still be unequal.
        return a.prevout == b.prevout && a.scriptSig == b.scriptSig && a.nSequence == b.nSequence && a.scriptWitness == b.scriptWitness;
    }
    std::string ToString() const;
};

class CTxOut
{
public:
    // The value -1 alone marks a null output; IsNull does not look at the script.
    CAmount nValue{-1};
    CScript scriptPubKey;

    CTxOut() = default;
    CTxOut(const CAmount& nValueIn, CScript scriptPubKeyIn) : nValue(nValueIn), scriptPubKey(std::move(scriptPubKeyIn)) {}

    SERIALIZE_METHODS(CTxOut, obj) { READWRITE(obj.nValue, obj.scriptPubKey); }

    void SetNull()
    {
        nValue = -1;
        scriptPubKey.clear();
    }
    bool IsNull() const { return nValue == -1; }
    friend bool operator==(const CTxOut& a, const CTxOut& b) { return a.nValue == b.nValue && a.scriptPubKey == b.scriptPubKey; }
    std::string ToString() const;
};

struct CMutableTransaction;

// Shared by both transaction classes, so they cannot drift apart in format. The order is version,
// optional marker and flags, inputs, outputs, optional witness stacks, lock time.
template <typename Stream, typename TxType>
void SerializeParentTransaction(const TxType& tx, Stream& s)
{
    // The stream's version carries the switch: GetHash and ComputeHash set VERSION_NO_WITNESS,
    // which keeps witness data out of the id.
    const bool fAllowWitness = !(s.GetVersion() & VERSION_NO_WITNESS);
    ::Serialize(s, tx.nVersion);
    uint8_t flags = 0;
    if (fAllowWitness && tx.HasWitness()) flags |= 1;
    if (flags) {
        // An empty input list writes a single zero count byte, which tells the reader that a flags
        // byte comes next. With one input and a witness, the bytes after the version begin 00 01
        // 01: marker, flags, real input count.
        std::vector<CTxIn> vinDummy;
        ::Serialize(s, vinDummy);
        ::Serialize(s, flags);
    }
    ::Serialize(s, tx.vin);
    ::Serialize(s, tx.vout);
    if (flags & 1) {
        // No overall count is written; the reader takes one stack per input, so the order must be
        // that of vin.
        for (const auto& in : tx.vin) ::Serialize(s, in.scriptWitness.stack);
    }
    ::Serialize(s, tx.nLockTime);
}

// Fills tx in place, so a failure part way leaves it half read. Callers that must keep their old
// value read into a temporary first, as MakeParentTransactionRefFromStream does.
template <typename Stream, typename TxType>
void UnserializeParentTransaction(TxType& tx, Stream& s)
{
    const bool fAllowWitness = !(s.GetVersion() & VERSION_NO_WITNESS);
    ::Unserialize(s, tx.nVersion);
    uint8_t flags = 0;
    tx.vin.clear();
    tx.vout.clear();
    ::Unserialize(s, tx.vin);
    // Zero inputs are either the marker or a transaction that really has none. The next byte
    // decides: nonzero is flags, and the real lists follow; zero is taken as the output count of
    // an empty transaction, so both lists stay empty and only the lock time remains.
    if (tx.vin.empty() && fAllowWitness) {
        ::Unserialize(s, flags);
        if (flags != 0) {
            ::Unserialize(s, tx.vin);
            ::Unserialize(s, tx.vout);
        }
    } else {
        ::Unserialize(s, tx.vout);
    }
    if (flags & 1) {
        for (auto& in : tx.vin) ::Unserialize(s, in.scriptWitness.stack);
        // The writer adds the extension only when some stack is non-empty. Refusing one with
        // nothing but empty stacks keeps a second encoding of the same transaction out.
        if (!tx.HasWitness()) ThrowIoFailure("Superfluous witness record");
        // Other bits are refused even beside bit 0: flags 3 reads the stacks and then fails here,
        // while flags 2 fails in the branch below.
        if (flags != 1) ThrowIoFailure("Unknown transaction optional data");
    } else if (flags) {
        ThrowIoFailure("Unknown transaction optional data");
    }
    ::Unserialize(s, tx.nLockTime);
}

class CTransaction
{
public:
    // These const members are fixed at construction, which is what keeps the cached hashes true;
    // to change a transaction, copy it into a CMutableTransaction and build a new one.
    const std::vector<CTxIn> vin;
    const std::vector<CTxOut> vout;
    const int32_t nVersion;
    const uint32_t nLockTime;

private:
    // Members are initialised in declaration order. Both hashes must stay below the four fields
    // they cover, and m_witness_hash below hash, which it may copy.
    const uint256 hash;
    const uint256 m_witness_hash;
    uint256 ComputeHash() const;
    uint256 ComputeWitnessHash() const;

public:
    CTransaction();
    explicit CTransaction(const CMutableTransaction& tx);
    explicit CTransaction(CMutableTransaction&& tx);

    template <typename Stream> void Serialize(Stream& s) const { SerializeParentTransaction(*this, s); }
    template <typename Stream> CTransaction(deserialize_type, Stream& s);

    const uint256& GetHash() const { return hash; }
    const uint256& GetWitnessHash() const { return m_witness_hash; }
    /** Sum of the output values; throws std::runtime_error "GetValueOut: value out of range". */
    CAmount GetValueOut() const;
    unsigned int GetTotalSize() const;
    // Exactly one input, and that one with a null prevout; a null prevout among several inputs
    // does not make a coinbase.
    bool IsCoinBase() const { return vin.size() == 1 && vin[0].prevout.IsNull(); }
    bool HasWitness() const
    {
        for (const auto& in : vin) {
            if (!in.scriptWitness.IsNull()) return true;
        }
        return false;
    }
    std::string ToString() const;
};

// The editable form, used to build or read a transaction before it is frozen into a CTransaction.
// Its hash is recomputed on every call, so it follows any edit.
struct CMutableTransaction {
    std::vector<CTxIn> vin;
    std::vector<CTxOut> vout;
    int32_t nVersion{2};
    uint32_t nLockTime{0};

    CMutableTransaction() = default;
    explicit CMutableTransaction(const CTransaction& tx) : vin(tx.vin), vout(tx.vout), nVersion(tx.nVersion), nLockTime(tx.nLockTime) {}

    template <typename Stream> void Serialize(Stream& s) const { SerializeParentTransaction(*this, s); }
    template <typename Stream> void Unserialize(Stream& s) { UnserializeParentTransaction(*this, s); }
    template <typename Stream> CMutableTransaction(deserialize_type, Stream& s) { Unserialize(s); }

    uint256 GetHash() const;
    bool HasWitness() const
    {
        for (const auto& in : vin) {
            if (!in.scriptWitness.IsNull()) return true;
        }
        return false;
    }
};

// Const members cannot be filled by a reader, so a temporary mutable transaction is read first and
// then moved in; the hashes are computed once, over the complete fields.
template <typename Stream>
CTransaction::CTransaction(deserialize_type, Stream& s) : CTransaction(CMutableTransaction(deserialize, s)) {}

using SharedTransaction = std::shared_ptr<const CTransaction>;

/** Reads a parent transaction into a new shared one; on failure tx keeps its value. */
template <typename Stream>
void MakeParentTransactionRefFromStream(Stream& s, SharedTransaction& tx)
{
    // The shared pointer is assigned only after the whole read has succeeded; an exception from
    // the reader leaves before tx is touched.
    CMutableTransaction mtx;
    UnserializeParentTransaction(mtx, s);
    tx = std::make_shared<const CTransaction>(std::move(mtx));
}

} // namespace Sidechain::Rudezu

#endif // KORVANE_PRIMITIVES_RUDEZU_TRANSACTION_H
