// BloomFilter: the filter a light client loads into its connection
// ("filterload", BIP 37). The node relays to that peer only transactions the
// filter matches and builds its filtered blocks from it; a match may insert
// the matching output so that later spends of it match too.
//
// The bit array holds at most 36,000 bytes and at most 50 hash functions are
// used (IsWithinLimits); hash function i is BloomHash(i, m_tweak, ·). An
// empty bit array matches everything. No lock of its own: the connection's
// filter mutex guards the filter a peer loaded.
#ifndef KORVANE_BLOOM_H
#define KORVANE_BLOOM_H

#include <primitives/transaction.h>
#include <serialize.h>

#include <cstdint>
#include <span>
#include <vector>

/** Largest bit array a peer may load, in bytes (288,000 bits). */
inline constexpr unsigned int MAX_BLOOM_FILTER_SIZE = 36000;
/** Most hash functions a loaded filter may use. */
inline constexpr unsigned int MAX_HASH_FUNCS = 50;
/** Longest item a "filteradd" may insert. */
inline constexpr unsigned int MAX_FILTERADD_ITEM_SIZE = 520;

/** What a match inserts: the low two bits of the flags. */
enum BloomUpdateMode : uint8_t {
    BLOOM_UPDATE_NONE = 0,
    /** Every matched output. */
    BLOOM_UPDATE_ALL = 1,
    /** Only matched pay-to-pubkey and bare multisig outputs. */
    BLOOM_UPDATE_P2PUBKEY_ONLY = 2,
    BLOOM_UPDATE_MASK = 3,
};

class BloomFilter
{
public:
    /** Bit i is bit (i mod 8) of byte i / 8. */
    std::vector<unsigned char> m_bits;
    uint32_t m_hash_count{0};
    uint32_t m_tweak{0};
    uint8_t m_flags{0};

    /** The empty (match-all) filter. */
    BloomFilter() = default;
    /** A filter sized for n_elements entries at false-positive rate fp_rate,
     *  capped at the loading limits; no bits when n_elements is 0 or the
     *  rate is 1 or more. */
    BloomFilter(unsigned int n_elements, double fp_rate, uint32_t tweak, uint8_t flags);

    void Insert(std::span<const unsigned char> key);
    /** Inserts the 36-byte form: transaction id, then the index (LE). */
    void InsertOutpoint(const COutPoint& outpoint);
    bool Contains(std::span<const unsigned char> key) const;
    bool ContainsOutpoint(const COutPoint& outpoint) const;

    bool IsEmpty() const { return m_bits.empty(); }
    /** What a peer may load: at most 36,000 bytes and 50 functions. */
    bool IsWithinLimits() const { return m_bits.size() <= MAX_BLOOM_FILTER_SIZE && m_hash_count <= MAX_HASH_FUNCS; }

    /** Whether tx is relevant to the filter: its id, a push of an output
     *  script, a spent output reference or a push of a signature script is
     *  in it. Matched outputs are inserted as the update mode says. Only the
     *  id and the scripts and references take part: confidential values,
     *  proofs and issuances never do. */
    bool MatchesAndUpdate(const CTransaction& tx);

    SERIALIZE_METHODS(BloomFilter, obj) { READWRITE(obj.m_bits, obj.m_hash_count, obj.m_tweak, obj.m_flags); }

private:
    uint32_t BitOf(unsigned int n, std::span<const unsigned char> key) const;
    /** Whether a non-empty push of the script is in the filter; a malformed
     *  push ends the walk. */
    bool ScriptHasMatchingPush(const CScript& script) const;
};

#endif // KORVANE_BLOOM_H
