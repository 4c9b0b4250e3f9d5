// Golomb-coded sets and block filters (see blockfilter.h).
#include <blockfilter.h>

#include <crypto/siphash.h>
#include <hash.h>
#include <script/script.h>
#include <serialize.h>
#include <streams.h>
#include <undo.h>

#include <algorithm>
#include <ios>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>

namespace {

/** Appends bytes to a vector; enough of a stream for the bit writer. */
class AppendWriter
{
    std::vector<unsigned char>& m_out;

public:
    explicit AppendWriter(std::vector<unsigned char>& out) : m_out(out) {}
    void write(std::span<const std::byte> src)
    {
        const auto* p = reinterpret_cast<const unsigned char*>(src.data());
        m_out.insert(m_out.end(), p, p + src.size());
    }
    template <typename T> AppendWriter& operator<<(const T& obj)
    {
        ::Serialize(*this, obj);
        return *this;
    }
    int GetType() const { return 0; }
    int GetVersion() const { return 0; }
};

// Scales x from the full 64-bit range down to [0, n) by keeping the high half of the 128-bit
// product: x = 2^63 and n = 10 give 5. A larger x never gives a smaller result, and n = 0 gives 0.
uint64_t MapIntoRange(uint64_t x, uint64_t n) { return uint64_t((static_cast<unsigned __int128>(x) * n) >> 64); }

const std::map<BlockFilterType, std::string> g_filter_types{{BlockFilterType::BASIC, "basic"}};

// Basic filter parameters.
constexpr uint8_t BASIC_FILTER_P = 19;
// The hash range is this many times the item count, so an item outside the set matches by chance
// about once in 784931 tries.
constexpr uint32_t BASIC_FILTER_M = 784931;

} // namespace

// The single zero byte is the count of an empty set, the same encoding the item constructor gives
// for no items.
GolombCodedSet::GolombCodedSet(const Params& params) : m_params(params), m_encoded_filter{0} {}

GolombCodedSet::GolombCodedSet(const Params& params, std::vector<unsigned char> encoded_filter)
    : m_params(params), m_encoded_filter(std::move(encoded_filter))
{
    SpanReader stream(0, 0, m_encoded_filter);
    const uint64_t n = ReadCompactSize(stream);
    m_N = uint32_t(n);
    m_F = uint64_t(m_N) * m_params.m_M;
    BitReader<SpanReader> reader(stream);
    // Decoded values are dropped; the walk only finds where the last one ends, so that bytes after
    // it can be rejected.
    for (uint64_t i = 0; i < m_N; ++i) (void)DecodeGolombRice(reader, m_params.m_P);
    if (!stream.empty()) throw std::ios_base::failure("encoded_filter contains excess data");
}

GolombCodedSet::GolombCodedSet(const Params& params, const FilterItemSet& items) : m_params(params)
{
    const size_t n = items.size();
    if (n > std::numeric_limits<uint32_t>::max()) throw std::invalid_argument("N must be <2^32");
    m_N = uint32_t(n);
    m_F = uint64_t(m_N) * m_params.m_M;
    AppendWriter stream(m_encoded_filter);
    WriteCompactSize(stream, m_N);
    if (m_N == 0) return;
    // Roughly P + 2 bits per value.
    m_encoded_filter.reserve(m_encoded_filter.size() + (size_t(m_N) * (m_params.m_P + 2) + 7) / 8);
    BitWriter<AppendWriter> writer(stream);
    uint64_t last = 0;
    for (uint64_t value : BuildHashedSet(items)) {
        // Sorted order keeps each difference from going below zero. Values 5, 12, 12 are written
        // as 5, 7, 0: a repeated hash still takes an entry, because the count already written
        // includes it.
        GolombRiceEncode(writer, m_params.m_P, value - last);
        last = value;
    }
    // Pushes out the last partly filled byte; without it the final bits would be lost.
    writer.Flush();
}

// The result depends on m_F and so on the item count: m_F must be set before any hashing, and a
// query is comparable only when hashed with the same filter's keys and range.
uint64_t GolombCodedSet::HashToRange(const std::vector<unsigned char>& item) const
{
    const uint64_t hash = CSipHasher(m_params.m_k0, m_params.m_k1).WriteBytes(item.data(), item.size()).Finalize();
    return MapIntoRange(hash, m_F);
}

std::vector<uint64_t> GolombCodedSet::BuildHashedSet(const FilterItemSet& items) const
{
    std::vector<uint64_t> values;
    values.reserve(items.size());
    for (const auto& item : items) values.push_back(HashToRange(item));
    std::sort(values.begin(), values.end());
    return values;
}

// Walks two ascending lists side by side, decoding the filter as it goes, so queries must be
// sorted. With filter values 5, 12, 20 and queries 7, 12, the value 5 is below 7, so 12 is decoded
// next; 7 is passed over and 12 matches. A true result may be a chance hash collision; a false one
// means no query is in the set.
bool GolombCodedSet::MatchInternal(const uint64_t* queries, size_t size) const
{
    SpanReader stream(0, 0, m_encoded_filter);
    const uint64_t n = ReadCompactSize(stream);
    BitReader<SpanReader> reader(stream);
    uint64_t value = 0;
    size_t q = 0;
    for (uint64_t i = 0; i < n; ++i) {
        value += DecodeGolombRice(reader, m_params.m_P);
        while (true) {
            // Reached when the queries are used up, or at once when none were given.
            if (q == size) return false;
            if (queries[q] == value) return true;
            if (queries[q] > value) break;
            ++q;
        }
    }
    return false;
}

bool GolombCodedSet::Match(const std::vector<unsigned char>& item) const
{
    const uint64_t query = HashToRange(item);
    return MatchInternal(&query, 1);
}

bool GolombCodedSet::MatchAny(const FilterItemSet& items) const
{
    const std::vector<uint64_t> queries = BuildHashedSet(items);
    return MatchInternal(queries.data(), queries.size());
}

const std::string& BlockFilterTypeName(BlockFilterType filter_type)
{
    static const std::string unknown;
    auto it = g_filter_types.find(filter_type);
    return it != g_filter_types.end() ? it->second : unknown;
}

bool BlockFilterTypeFromName(const std::string& name, BlockFilterType& filter_type)
{
    for (const auto& [type, type_name] : g_filter_types) {
        if (type_name == name) {
            filter_type = type;
            return true;
        }
    }
    return false;
}

const std::set<BlockFilterType>& AllBlockFilterTypes()
{
    static std::set<BlockFilterType> types;
    static std::once_flag flag;
    // Filled once even when several threads make the first call; afterwards the set is only read.
    std::call_once(flag, [] {
        for (const auto& entry : g_filter_types) types.insert(entry.first);
    });
    return types;
}

const std::string& ListBlockFilterTypes()
{
    static std::string names;
    static std::once_flag flag;
    std::call_once(flag, [] {
        bool first = true;
        for (const auto& entry : g_filter_types) {
            if (!first) names += ", ";
            names += entry.second;
            first = false;
        }
    });
    return names;
}

FilterItemSet BasicFilterItems(const CBlock& block, const CBlockUndo& block_undo)
{
    FilterItemSet items;
    for (const SharedTransaction& tx : block.vtx) {
        for (const CTxOut& out : tx->vout) {
            const CScript& script = out.scriptPubKey;
            // The empty test has to come first, as script[0] needs a byte to read.
            if (script.empty() || script[0] == OP_RETURN) continue;
            items.emplace(script.begin(), script.end());
        }
    }
    for (const CTxUndo& tx_undo : block_undo.vtxundo) {
        for (const Coin& coin : tx_undo.vprevout) {
            const CScript& script = coin.out.scriptPubKey;
            // No OP_RETURN test is needed here: an output with such a script cannot be spent, so
            // it does not turn up among spent coins.
            if (script.empty()) continue;
            items.emplace(script.begin(), script.end());
        }
    }
    return items;
}

bool BlockFilter::BuildParams(BlockFilterType filter_type, const uint256& block_hash, GolombCodedSet::Params& params)
{
    switch (filter_type) {
    case BlockFilterType::BASIC:
        // Keying with the block hash makes the same script map to different values in different
        // blocks, so a reader needs the block hash to query the filter.
        params.m_k0 = block_hash.GetUint64(0);
        params.m_k1 = block_hash.GetUint64(1);
        params.m_P = BASIC_FILTER_P;
        params.m_M = BASIC_FILTER_M;
        return true;
    case BlockFilterType::INVALID:
        return false;
    }
    return false;
}

BlockFilter::BlockFilter(BlockFilterType filter_type, const uint256& block_hash, std::vector<unsigned char> filter)
    : m_filter_type(filter_type), m_block_hash(block_hash)
{
    GolombCodedSet::Params params;
    if (!BuildParams(m_filter_type, m_block_hash, params)) throw std::invalid_argument("unknown filter_type");
    // Walks the whole encoding, so leftover bytes throw from here as a stream failure, while an
    // unknown type is refused above.
    m_filter = GolombCodedSet(params, std::move(filter));
}

BlockFilter::BlockFilter(BlockFilterType filter_type, const CBlock& block, const CBlockUndo& block_undo)
    : m_filter_type(filter_type), m_block_hash(block.GetHash())
{
    GolombCodedSet::Params params;
    if (!BuildParams(m_filter_type, m_block_hash, params)) throw std::invalid_argument("unknown filter_type");
    m_filter = GolombCodedSet(params, BasicFilterItems(block, block_undo));
}

uint256 BlockFilter::GetHash() const { return Hash256(GetEncodedFilter()); }

uint256 BlockFilter::ComputeHeader(const uint256& prev_header) const
{
    const uint256 filter_hash = GetHash();
    // Each header commits to this filter and, through prev_header, to the ones before it; the
    // order of the two inputs is part of the result.
    return Hash256(std::span<const unsigned char>(filter_hash.begin(), filter_hash.end()),
                   std::span<const unsigned char>(prev_header.begin(), prev_header.end()));
}
