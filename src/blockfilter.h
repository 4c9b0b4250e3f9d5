// Compact block filters: the filter types and their names, the Golomb-coded
// set a filter is encoded in, and BlockFilter (type, block hash, set) with
// its hash and chained header.
//
// A set holds N 64-bit values, each an item's SipHash-2-4 mapped into
// [0, N·M) by a 64×64→128-bit multiplication; the values are sorted and
// their differences written Golomb-Rice coded with P remainder bits, after
// the compact size of N. The basic type keys SipHash with the first 16
// bytes of the block hash, P = 19, M = 784931, and holds every output
// script of the block (except empty and OP_RETURN ones) and every non-empty
// script the block spends.
//
// Nothing here does input or output; values are read-only once built and
// may be shared between threads. The name table is fixed at start.
#ifndef KORVANE_BLOCKFILTER_H
#define KORVANE_BLOCKFILTER_H

#include <primitives/block.h>
#include <uint256.h>
#include <util/hasher.h>

#include <cstdint>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

class CBlockUndo;

/** Distinct items of a set: script bytes. */
using FilterItemSet = std::unordered_set<std::vector<unsigned char>, ByteVectorHash>;

class GolombCodedSet
{
public:
    struct Params {
        uint64_t m_k0{0};
        uint64_t m_k1{0};
        uint8_t m_P{0};  //!< Golomb-Rice remainder bits
        uint32_t m_M{1}; //!< inverse false-positive rate

        Params(uint64_t key0 = 0, uint64_t key1 = 0, uint8_t P = 0, uint32_t M = 1) : m_k0(key0), m_k1(key1), m_P(P), m_M(M) {}
    };

    /** The empty set: N = 0, encoded as the single byte 0x00. */
    explicit GolombCodedSet(const Params& params = Params());
    /** Takes the bytes and checks them in full; std::ios_base::failure on
     *  a bad encoding ("encoded_filter contains excess data", the stream's
     *  end-of-data and compact-size errors), std::out_of_range for P > 64. */
    GolombCodedSet(const Params& params, std::vector<unsigned char> encoded_filter);
    /** Encodes the items; std::invalid_argument "N must be <2^32" above
     *  that many. */
    GolombCodedSet(const Params& params, const FilterItemSet& items);

    uint32_t GetN() const { return m_N; }
    const Params& GetParams() const { return m_params; }
    const std::vector<unsigned char>& GetEncodedFilter() const { return m_encoded_filter; }

    /** Whether the item's value is in the set (false positives at 1/M). */
    [[nodiscard]] bool Match(const std::vector<unsigned char>& item) const;
    /** Whether any item's value is in the set; one pass over the set. */
    [[nodiscard]] bool MatchAny(const FilterItemSet& items) const;

    /** The item's value in [0, N·M). */
    uint64_t HashToRange(const std::vector<unsigned char>& item) const;

private:
    std::vector<uint64_t> BuildHashedSet(const FilterItemSet& items) const;
    /** Walks the encoding against sorted queries. */
    bool MatchInternal(const uint64_t* queries, size_t size) const;

    Params m_params;
    uint32_t m_N{0};
    uint64_t m_F{0};
    std::vector<unsigned char> m_encoded_filter;
};

enum class BlockFilterType : uint8_t {
    BASIC = 0,
    INVALID = 255,
};

/** The type's name; the empty string for a type without one. */
const std::string& BlockFilterTypeName(BlockFilterType filter_type);
/** The type named exactly (case-sensitive) name; false leaves it untouched. */
[[nodiscard]] bool BlockFilterTypeFromName(const std::string& name, BlockFilterType& filter_type);
/** Every named type, in ascending order. */
const std::set<BlockFilterType>& AllBlockFilterTypes();
/** The names in type order joined by ", ". */
const std::string& ListBlockFilterTypes();

class BlockFilter
{
public:
    /** Type INVALID, a zero block hash, an empty set of default parameters. */
    BlockFilter() = default;
    /** A stored filter read back; std::invalid_argument "unknown filter_type"
     *  for a type without parameters, the decoder's failure for bad bytes. */
    BlockFilter(BlockFilterType filter_type, const uint256& block_hash, std::vector<unsigned char> filter);
    /** The filter of a block from the block and its undo data;
     *  std::invalid_argument "unknown filter_type" for a type without
     *  parameters. */
    BlockFilter(BlockFilterType filter_type, const CBlock& block, const CBlockUndo& block_undo);

    BlockFilterType GetFilterType() const { return m_filter_type; }
    const uint256& GetBlockHash() const { return m_block_hash; }
    const GolombCodedSet& GetFilter() const { return m_filter; }
    const std::vector<unsigned char>& GetEncodedFilter() const { return m_filter.GetEncodedFilter(); }

    /** Double SHA-256 of the encoded filter. */
    uint256 GetHash() const;
    /** Double SHA-256 of the filter hash followed by prev_header. */
    uint256 ComputeHeader(const uint256& prev_header) const;

    /** The set parameters of a type for a block hash; false for a type
     *  without parameters. */
    static bool BuildParams(BlockFilterType filter_type, const uint256& block_hash, GolombCodedSet::Params& params);

private:
    BlockFilterType m_filter_type{BlockFilterType::INVALID};
    uint256 m_block_hash;
    GolombCodedSet m_filter;
};

/** The basic filter's items of a block: output scripts that are non-empty
 *  and do not start with OP_RETURN, and the non-empty scripts of the coins
 *  the undo data records as spent. */
FilterItemSet BasicFilterItems(const CBlock& block, const CBlockUndo& block_undo);

#endif // KORVANE_BLOCKFILTER_H
