// The block filter index: per indexed block, the compact filter of one
// filter type, its hash and its filter header.
//
// Filters are appended to fltr%05u.dat files in indexes/blockfilter/<type>
// (records: block hash, compact-size length, encoded set; files grow in
// 1 MiB chunks and roll over at 16 MiB). The database (sub-directory "db")
// maps 't' + big-endian height → (block hash, entry) for the chain the index
// followed last, 's' + block hash → entry for blocks disconnected while
// indexed, and 'P' → the next write position, committed beside the 'B'
// locator after the current file was flushed. An entry is (filter hash,
// filter header, file position).
//
// Writers (Init, WriteBlock, CommitInternal, Rewind) run one at a time on
// the framework's threads; lookups run on any thread, reading the database
// and opening their own file handles. m_header_cache_mutex guards only the
// header cache.
//
// The registry (InitBlockFilterIndex …) is filled by start-up before any
// user runs and emptied by shutdown after they stopped; it has no lock.
#ifndef KORVANE_INDEX_BLOCKFILTERINDEX_H
#define KORVANE_INDEX_BLOCKFILTERINDEX_H

#include <blockfilter.h>
#include <flatfile.h>
#include <index/base.h>
#include <index/height_records.h>
#include <node/blockstorage.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class CBlockIndex;

/** Largest filter file; a record may end exactly at it. */
static constexpr unsigned int MAX_FLTR_FILE_SIZE = 0x1000000;
/** Filter files grow in chunks of this size. */
static constexpr unsigned int FLTR_FILE_CHUNK_SIZE = 0x100000;
/** Heights whose headers are cached are multiples of this. */
static constexpr int CFCHECKPT_INTERVAL = 1000;
/** The header cache holds at most this many entries. */
static constexpr size_t CF_HEADERS_CACHE_MAX_SZ = 2000;

/** Keys and records of the database, exposed for the tests of stored forms. */
namespace blockfilterindex {
static constexpr uint8_t DB_FILTER_POS = 'P';

/** One block's entry. */
struct DBVal {
    uint256 hash;   //!< filter hash
    uint256 header; //!< filter header
    FlatFilePos pos;

    SERIALIZE_METHODS(DBVal, obj) { READWRITE(obj.hash, obj.header, obj.pos); }
};

} // namespace blockfilterindex

class BlockFilterIndex final : public BaseIndex
{
public:
    /** std::invalid_argument "unknown filter_type" for a type without a
     *  name; directory and database failures propagate. */
    BlockFilterIndex(BlockFilterType filter_type, size_t cache_size, bool memory_only = false, bool wipe = false);
    ~BlockFilterIndex() override;

    BlockFilterType GetFilterType() const { return m_filter_type; }

    /** The stored filter of the block. */
    [[nodiscard]] bool LookupFilter(const CBlockIndex* block_index, BlockFilter& filter_out) const;
    /** The block's filter header (cached at every 1000th height). */
    [[nodiscard]] bool LookupFilterHeader(const CBlockIndex* block_index, uint256& header_out);
    /** The filters from start_height up to stop_index on its chain, in
     *  height order; on a failed read the ones read so far stay. */
    [[nodiscard]] bool LookupFilterRange(int start_height, const CBlockIndex* stop_index, std::vector<BlockFilter>& filters_out) const;
    /** The filter hashes of the same range; untouched on failure. */
    [[nodiscard]] bool LookupFilterHashRange(int start_height, const CBlockIndex* stop_index, std::vector<uint256>& hashes_out) const;

    /** The next write position (tests of the file layout). */
    FlatFilePos NextFilterPos() const { return m_next_filter_pos; }

protected:
    bool Init() override;
    bool WriteBlock(const CBlock& block, const CBlockIndex* pindex) override;
    bool CommitInternal(CDBWriteBatch& batch) override;
    bool Rewind(const CBlockIndex* current_tip, const CBlockIndex* new_tip) override;
    IndexDB& GetDB() const override { return *m_db; }
    const char* GetName() const override { return m_name.c_str(); }

private:
    /** Bytes written at pos (moved to the next file when it would pass
     *  MAX_FLTR_FILE_SIZE); 0 on failure. */
    size_t WriteFilterToDisk(FlatFilePos& pos, const BlockFilter& filter);
    /** The filter at pos, which must be the one of block_hash. */
    bool ReadFilterFromDisk(const FlatFilePos& pos, const uint256& block_hash, BlockFilter& filter) const;
    bool LookupEntry(const CBlockIndex* block_index, blockfilterindex::DBVal& entry) const;
    bool LookupRange(int start_height, const CBlockIndex* stop_index, std::vector<blockfilterindex::DBVal>& entries) const;

    const BlockFilterType m_filter_type;
    const std::string m_name;
    std::unique_ptr<IndexDB> m_db;
    FlatFilePos m_next_filter_pos;
    std::unique_ptr<FlatFileSequence> m_filter_files;
    std::mutex m_header_cache_mutex;
    std::unordered_map<uint256, uint256, node::BlockHasher> m_header_cache;
};

/** The filter of pos read from a filter file sequence, checked to belong to
 *  block_hash (a stale height record after a crash may point at another
 *  block's bytes). False, logged, on any failure. */
[[nodiscard]] bool ReadFilterFromFile(FlatFileSequence& files, BlockFilterType filter_type, const FlatFilePos& pos, const uint256& block_hash,
                                      BlockFilter& filter);

/** The index of the type, or null when none was initialised. */
BlockFilterIndex* FindBlockFilterIndex(BlockFilterType filter_type);
/** Calls fn for every index in ascending type order. */
void ForEachBlockFilterIndex(std::function<void(BlockFilterIndex&)> fn);
/** Creates the index of the type; false (the old one stays) when one
 *  exists already. Construction failures propagate. */
bool InitBlockFilterIndex(BlockFilterType filter_type, size_t cache_size, bool memory_only = false, bool wipe = false);
/** Removes and destroys the index of the type; true when there was one. */
bool DestroyBlockFilterIndex(BlockFilterType filter_type);
void DestroyAllBlockFilterIndexes();

#endif // KORVANE_INDEX_BLOCKFILTERINDEX_H
