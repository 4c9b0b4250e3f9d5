// Salted hashers for in-memory hash tables keyed by transaction ids, coin
// outpoints, 160-bit ids and byte strings.
//
// Each hasher draws two random 64-bit keys when it is constructed and hashes
// with SipHash-2-4 under them, so two tables (or two runs) hash the same key
// differently and nobody outside the process can aim collisions at a table.
// Immutable after construction: any thread may use one; copies hash alike.
#ifndef KORVANE_UTIL_HASHER_H
#define KORVANE_UTIL_HASHER_H

#include <crypto/siphash.h>
#include <uint256.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

/** Hashes a 256-bit transaction id. */
class TxidBucketHasher
{
public:
    TxidBucketHasher();
    size_t operator()(const uint256& txid) const { return SipHashUint256(m_k0, m_k1, txid); }

private:
    uint64_t m_k0, m_k1;
};

/** Hashes a coin outpoint: any type with a uint256 `hash` (the transaction
 *  id) and a 32-bit index `n`, such as COutPoint. */
class OutPointBucketHasher
{
public:
    OutPointBucketHasher();
    template <typename OutPoint>
    size_t operator()(const OutPoint& outpoint) const noexcept
    {
        return SipHashUint256Extra(m_k0, m_k1, outpoint.hash, static_cast<uint32_t>(outpoint.n));
    }

private:
    uint64_t m_k0, m_k1;
};

/** Hashes a 160-bit id (a key or script hash) by its words: faster than
 *  the same bytes through ByteSpanBucketHasher. */
class Id160BucketHasher
{
public:
    Id160BucketHasher();
    size_t operator()(const Blob160& id) const;

private:
    uint64_t m_k0, m_k1;
};

/** Hashes a span of bytes (a script, for example). */
class ByteSpanBucketHasher
{
public:
    ByteSpanBucketHasher();
    size_t operator()(std::span<const unsigned char> bytes) const;

private:
    uint64_t m_k0, m_k1;
};

/** Hashes a byte string; the block-filter element sets use it. Its keys
 *  take any 64-bit value. */
class ByteVectorHash
{
public:
    ByteVectorHash();
    size_t operator()(const std::vector<unsigned char>& input) const;

private:
    uint64_t m_k0, m_k1;
};

#endif // KORVANE_UTIL_HASHER_H
