// The block filter index and its registry (see blockfilterindex.h).
#include <index/blockfilterindex.h>

#include <chain.h>
#include <common/args.h>
#include <logging.h>
#include <streams.h>
#include <undo.h>
#include <util/fs_helpers.h>
#include <validation_chainstate.h>

#include <map>
#include <stdexcept>

using blockfilterindex::DB_FILTER_POS;
using blockfilterindex::DBVal;

namespace {

// Owns the indexes: erasing an entry runs the destructor, which stops that index's sync thread.
std::map<BlockFilterType, std::unique_ptr<BlockFilterIndex>> g_filter_indexes;

} // namespace

BlockFilterIndex::BlockFilterIndex(BlockFilterType filter_type, size_t cache_size, bool memory_only, bool wipe)
    : m_filter_type(filter_type), m_name(BlockFilterTypeName(filter_type) + " block filter index")
{
    const std::string& filter_name = BlockFilterTypeName(filter_type);
    // An unknown type has an empty name. It is rejected before any path is built, since an empty
    // last component would point at the shared "blockfilter" directory.
    if (filter_name.empty()) throw std::invalid_argument("unknown filter_type");
    const fs::path path = g_args.GetDataDir(true) / "indexes" / "blockfilter" / fs::u8path(filter_name);
    // Needed even with memory_only, which applies to the database alone: the filters themselves go
    // to flat files in this directory.
    if (!fs::is_directory(path)) fs::create_directories(path);
    m_db = std::make_unique<IndexDB>(path / "db", cache_size, memory_only, wipe);
    m_filter_files = std::make_unique<FlatFileSequence>(path, "fltr", FLTR_FILE_CHUNK_SIZE);
}

// Stops the sync thread while m_db, m_filter_files and this class's overrides still exist. The
// base destructor runs after they are gone.
BlockFilterIndex::~BlockFilterIndex()
{
    Interrupt();
    Stop();
}

bool BlockFilterIndex::Init()
{
    if (!m_db->Read(DB_FILTER_POS, m_next_filter_pos)) {
        // A record that exists but cannot be decoded must not pass for a new index: starting again
        // at file 0, position 0 would overwrite filters that database records still point to.
        if (m_db->Exists(DB_FILTER_POS)) return error("%s: Cannot read current %s state; index may be corrupted", "Init", m_name);
        m_next_filter_pos = FlatFilePos(0, 0);
    }
    return BaseIndex::Init();
}

// The filter file is flushed before the position and locator enter the batch, so a stored locator
// does not vouch for filters that never reached the disk. Files before the current one were
// flushed when WriteFilterToDisk moved on.
bool BlockFilterIndex::CommitInternal(CDBWriteBatch& batch)
{
    const FlatFilePos& pos = m_next_filter_pos;
    CAutoFile file(m_filter_files->Open(pos), SER_STORAGE, DISK_CLIENT_VERSION);
    if (file.IsNull()) return error("%s: Failed to open filter file %d", "CommitInternal", pos.nFile);
    if (!FileCommit(file.Get())) return error("%s: Failed to commit filter file %d", "CommitInternal", pos.nFile);
    batch.Write(DB_FILTER_POS, pos);
    return BaseIndex::CommitInternal(batch);
}

bool ReadFilterFromFile(FlatFileSequence& files, BlockFilterType filter_type, const FlatFilePos& pos, const uint256& block_hash,
                        BlockFilter& filter)
{
    CAutoFile file(files.Open(pos, true), SER_STORAGE, DISK_CLIENT_VERSION);
    if (file.IsNull()) return false;
    uint256 stored_hash;
    std::vector<unsigned char> encoded;
    try {
        // The length is range checked before anything of that size is held.
        file >> stored_hash >> encoded;
        // Each record begins with its block's hash, so a position that leads to another block's
        // filter is noticed here instead of returning the wrong filter.
        if (stored_hash != block_hash) {
            return error("%s: filter record at %s belongs to block %s, not %s", "ReadFilterFromDisk", pos.ToString(), stored_hash.ToString(),
                         block_hash.ToString());
        }
        filter = BlockFilter(filter_type, stored_hash, std::move(encoded));
    } catch (const std::exception& e) {
        return error("%s: Failed to deserialize block filter from disk: %s", "ReadFilterFromDisk", e.what());
    }
    return true;
}

bool BlockFilterIndex::ReadFilterFromDisk(const FlatFilePos& pos, const uint256& block_hash, BlockFilter& filter) const
{
    return ReadFilterFromFile(*m_filter_files, m_filter_type, pos, block_hash, filter);
}

// Returns the bytes used by the record, or 0 on failure; a written record is never that short,
// since the hash alone takes 32. pos is in and out: it may move to the start of the next file, and
// that change stays even when a later step fails.
size_t BlockFilterIndex::WriteFilterToDisk(FlatFilePos& pos, const BlockFilter& filter)
{
    KORVANE_CHAIN_CHECK(filter.GetFilterType() == GetFilterType());
    const size_t length = filter.GetEncodedFilter().size();
    // Block hash, length prefix and filter. A 300-byte filter takes 32 + 3 + 300 = 335 bytes.
    const size_t data_size = 32 + CompactSizeLength(length) + length;

    // A record is not split across files. One that ends exactly at MAX_FLTR_FILE_SIZE still fits.
    if (pos.nPos + data_size > MAX_FLTR_FILE_SIZE) {
        // Cut the current file back to its last record and go on with the next.
        std::FILE* last = m_filter_files->Open(pos);
        if (last == nullptr) {
            LogPrintf("%s: Failed to open filter file %d\n", "WriteFilterToDisk", pos.nFile);
            return 0;
        }
        CAutoFile last_file(last, SER_STORAGE, DISK_CLIENT_VERSION);
        if (!TruncateFile(last_file.Get(), pos.nPos)) {
            LogPrintf("%s: Failed to truncate filter file %d\n", "WriteFilterToDisk", pos.nFile);
            return 0;
        }
        // CommitInternal flushes only the file that m_next_filter_pos points to, so the finished
        // file has to be flushed before moving on.
        if (!FileCommit(last_file.Get())) {
            LogPrintf("%s: Failed to commit filter file %d\n", "WriteFilterToDisk", pos.nFile);
            return 0;
        }
        pos = FlatFilePos(pos.nFile + 1, 0);
    }

    bool out_of_space = false;
    m_filter_files->Allocate(pos, data_size, out_of_space);
    if (out_of_space) {
        LogPrintf("%s: out of disk space\n", "WriteFilterToDisk");
        return 0;
    }
    CAutoFile file(m_filter_files->Open(pos), SER_STORAGE, DISK_CLIENT_VERSION);
    if (file.IsNull()) {
        LogPrintf("%s: Failed to open filter file %d\n", "WriteFilterToDisk", pos.nFile);
        return 0;
    }
    try {
        file << filter.GetBlockHash() << filter.GetEncodedFilter();
        // Closed explicitly because buffered data may only be written now, and a failure in the
        // destructor would go unnoticed.
        if (file.fclose() != 0) throw std::ios_base::failure("CAutoFile::write: write failed");
    } catch (const std::exception& e) {
        // A partly written record is overwritten by the next attempt: the
        // position has not moved past it.
        LogPrintf("%s: Failed to write filter file %d: %s\n", "WriteFilterToDisk", pos.nFile, e.what());
        return 0;
    }
    return data_size;
}

// Builds the filter from the block and its undo data, chains its header to the parent's, and
// stores the filter before the database record that points to it. A failure in between leaves
// m_next_filter_pos where the next attempt can reuse it.
bool BlockFilterIndex::WriteBlock(const CBlock& block, const CBlockIndex* pindex)
{
    CBlockUndo block_undo;
    uint256 prev_header;
    // The genesis block has no parent and no undo data, so its header is computed from the default
    // prev_header and its filter from an empty undo record.
    if (pindex->nHeight > 0) {
        if (!Chainstate().m_blockman.UndoReadFromDisk(block_undo, *pindex)) return false;
        std::pair<uint256, DBVal> read_out;
        if (!m_db->Read(DBHeightKey(pindex->nHeight - 1), read_out)) return false;
        const uint256 expected = pindex->pprev->GetBlockHash();
        // Height records are overwritten when branches change, so the record one below must be
        // shown to belong to the parent. Otherwise this header would continue another branch's
        // chain.
        if (read_out.first != expected) {
            return error("%s: previous block header belongs to unexpected block %s; expected %s", "WriteBlock", read_out.first.ToString(),
                         expected.ToString());
        }
        prev_header = read_out.second.header;
    }
    const BlockFilter filter(m_filter_type, block, block_undo);
    FlatFilePos pos = m_next_filter_pos;
    const size_t bytes_written = WriteFilterToDisk(pos, filter);
    if (bytes_written == 0) {
        // A move to the next file stays even when the write failed.
        if (pos.nFile != m_next_filter_pos.nFile) m_next_filter_pos = pos;
        return false;
    }
    std::pair<uint256, DBVal> value;
    value.first = pindex->GetBlockHash();
    value.second.hash = filter.GetHash();
    value.second.header = filter.ComputeHeader(prev_header);
    value.second.pos = pos;
    CDBWriteBatch batch(*m_db);
    batch.Write(DBHeightKey(pindex->nHeight), value);
    if (!m_db->WriteBatch(batch, false)) return false;
    // Advanced only after the record is in the database. The new value is stored by the next
    // CommitInternal or Rewind; until then a restart resumes from the older position together with
    // the older locator.
    m_next_filter_pos = FlatFilePos(pos.nFile, pos.nPos + unsigned(bytes_written));
    return true;
}

// Height records of the new branch will replace those of the old one, so the old ones are first
// copied under their block hashes. Going back from 105 to 102 copies heights 102 to 105.
// LookupEntry and LookupRange rely on these copies to find blocks off the active chain.
bool BlockFilterIndex::Rewind(const CBlockIndex* current_tip, const CBlockIndex* new_tip)
{
    KORVANE_CHAIN_CHECK(current_tip->GetAncestor(new_tip->nHeight) == new_tip);
    CDBWriteBatch batch(*m_db);
    std::unique_ptr<CDBIterator> db_it(m_db->NewIterator());
    // The common ancestor is copied too, so its filter stays reachable
    // whichever branch later claims its height records.
    if (!CopyHeightIndexToHashIndex<DBVal>(*db_it, batch, m_name, new_tip->nHeight, current_tip->nHeight)) return false;
    // The position does not move back: records of the disconnected blocks
    // stay in the files, reachable through their hash records.
    batch.Write(DB_FILTER_POS, m_next_filter_pos);
    // The copies and the position go in one batch, written before the base class moves the best
    // block. If that later step fails, the copied records still agree with the stored position.
    if (!m_db->WriteBatch(batch, false)) return false;
    return BaseIndex::Rewind(current_tip, new_tip);
}

// The height record belongs to whichever branch was written last at that height, so its hash is
// compared before use. A block that was rewound away is found through its hash record instead.
bool BlockFilterIndex::LookupEntry(const CBlockIndex* block_index, DBVal& entry) const
{
    std::pair<uint256, DBVal> read_out;
    if (!m_db->Read(DBHeightKey(block_index->nHeight), read_out)) return false;
    if (read_out.first == block_index->GetBlockHash()) {
        entry = std::move(read_out.second);
        return true;
    }
    return m_db->Read(std::make_pair(DB_BLOCK_HASH, block_index->GetBlockHash()), entry);
}

// Works in two passes: one scan reads the height records in sequence, then a walk back from
// stop_index checks each against the block really wanted and replaces those of another branch by
// their hash records. On failure entries may be partly filled.
bool BlockFilterIndex::LookupRange(int start_height, const CBlockIndex* stop_index, std::vector<DBVal>& entries) const
{
    if (start_height < 0) return error("%s: start height (%d) is negative", "LookupRange", start_height);
    if (start_height > stop_index->nHeight) {
        return error("%s: start height (%d) is greater than stop height (%d)", "LookupRange", start_height, stop_index->nHeight);
    }
    // Both ends are included: heights 100 to 102 give 3 entries. The checks above keep the
    // subtraction from going negative before the cast to size_t.
    const size_t count = size_t(stop_index->nHeight - start_height + 1);
    std::vector<std::pair<uint256, DBVal>> values(count);
    DBHeightKey key(start_height);
    std::unique_ptr<CDBIterator> db_it(m_db->NewIterator());
    db_it->Seek(key);
    for (int height = start_height; height <= stop_index->nHeight; ++height) {
        // The scan relies on height keys being stored in ascending order, so each step must land
        // on exactly the next height. A gap, or a range reaching past what is indexed, ends the
        // lookup without an error message.
        if (!db_it->Valid() || !db_it->GetKey(key) || key.height != height) return false;
        if (!db_it->GetValueIfDecodable(values[size_t(height - start_height)])) {
            return error("%s: unable to read value in %s at key (%c, %d)", "LookupRange", m_name, char(DB_BLOCK_HEIGHT), height);
        }
        db_it->Next();
    }
    entries.resize(count);
    // The walk follows pprev because only the ancestors of stop_index define the requested branch;
    // it fills entries from the top down.
    for (const CBlockIndex* block_index = stop_index; block_index && block_index->nHeight >= start_height; block_index = block_index->pprev) {
        const size_t i = size_t(block_index->nHeight - start_height);
        const uint256 block_hash = block_index->GetBlockHash();
        if (block_hash == values[i].first) {
            entries[i] = std::move(values[i].second);
            continue;
        }
        if (!m_db->Read(std::make_pair(DB_BLOCK_HASH, block_hash), entries[i])) {
            return error("%s: unable to read value in %s at key (%c, %s)", "LookupRange", m_name, char(DB_BLOCK_HASH), block_hash.ToString());
        }
    }
    return true;
}

bool BlockFilterIndex::LookupFilter(const CBlockIndex* block_index, BlockFilter& filter_out) const
{
    DBVal entry;
    if (!LookupEntry(block_index, entry)) return false;
    return ReadFilterFromDisk(entry.pos, block_index->GetBlockHash(), filter_out);
}

bool BlockFilterIndex::LookupFilterHeader(const CBlockIndex* block_index, uint256& header_out)
{
    // Held for the whole call, database read included, so lookups of headers run one at a time
    // even for heights that are not cached.
    std::lock_guard<std::mutex> lock(m_header_cache_mutex);
    const bool is_checkpoint = block_index->nHeight % CFCHECKPT_INTERVAL == 0;
    if (is_checkpoint) {
        // The cache is keyed by block hash, so a reorganisation cannot make an entry stale: a
        // block's filter header depends only on that block and its ancestors.
        auto it = m_header_cache.find(block_index->GetBlockHash());
        if (it != m_header_cache.end()) {
            header_out = it->second;
            return true;
        }
    }
    DBVal entry;
    if (!LookupEntry(block_index, entry)) return false;
    // Once full, the cache takes no more entries and evicts none; further checkpoint headers are
    // read from the database each time.
    if (is_checkpoint && m_header_cache.size() < CF_HEADERS_CACHE_MAX_SZ) m_header_cache.emplace(block_index->GetBlockHash(), entry.header);
    header_out = entry.header;
    return true;
}

bool BlockFilterIndex::LookupFilterRange(int start_height, const CBlockIndex* stop_index, std::vector<BlockFilter>& filters_out) const
{
    std::vector<DBVal> entries;
    if (!LookupRange(start_height, stop_index, entries)) return false;
    filters_out.resize(entries.size());
    // The blocks of the range, in height order.
    std::vector<const CBlockIndex*> blocks(entries.size());
    // The hashes are needed again because each filter is checked against its block when read, and
    // LookupRange hands back only the records.
    for (const CBlockIndex* block_index = stop_index; block_index && block_index->nHeight >= start_height; block_index = block_index->pprev) {
        blocks[size_t(block_index->nHeight - start_height)] = block_index;
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        // Stops at the first filter that cannot be read; filters_out then has its full size but
        // holds only the earlier ones.
        if (!ReadFilterFromDisk(entries[i].pos, blocks[i]->GetBlockHash(), filters_out[i])) return false;
    }
    return true;
}

// The filter hashes are kept in the database records, so the flat files are not opened.
bool BlockFilterIndex::LookupFilterHashRange(int start_height, const CBlockIndex* stop_index, std::vector<uint256>& hashes_out) const
{
    std::vector<DBVal> entries;
    if (!LookupRange(start_height, stop_index, entries)) return false;
    hashes_out.clear();
    hashes_out.reserve(entries.size());
    for (const DBVal& entry : entries) hashes_out.push_back(entry.hash);
    return true;
}

// The pointer stays owned by the registry and dangles once the index is destroyed.
BlockFilterIndex* FindBlockFilterIndex(BlockFilterType filter_type)
{
    auto it = g_filter_indexes.find(filter_type);
    return it != g_filter_indexes.end() ? it->second.get() : nullptr;
}

// fn must not remove the index it is given: erasing the current map entry would invalidate the
// iteration.
void ForEachBlockFilterIndex(std::function<void(BlockFilterIndex&)> fn)
{
    for (auto& [type, index] : g_filter_indexes) fn(*index);
}

bool InitBlockFilterIndex(BlockFilterType filter_type, size_t cache_size, bool memory_only, bool wipe)
{
    // A second index of one type would open the same database: refuse
    // before building it.
    if (g_filter_indexes.count(filter_type)) return false;
    // Only builds and registers the index. It does not follow the chain until Start is called on
    // it.
    g_filter_indexes.emplace(filter_type, std::make_unique<BlockFilterIndex>(filter_type, cache_size, memory_only, wipe));
    // Pruning keeps the blocks the filter indexes have not read yet.
    SetPruneHeightLimit([](int last_prunable) {
        // The registry is walked at every call, so indexes added or removed later are taken into
        // account. With last_prunable at 900 and indexes at 850 and 870, the result is 850; an
        // index that has no best block yet brings it down to 0.
        ForEachBlockFilterIndex([&](BlockFilterIndex& index) { last_prunable = std::min(last_prunable, index.GetSummary().best_block_height); });
        return last_prunable;
    });
    return true;
}

// Returns false if no index of this type is registered. Otherwise the call blocks until the
// index's sync thread has ended.
bool DestroyBlockFilterIndex(BlockFilterType filter_type) { return g_filter_indexes.erase(filter_type) > 0; }

void DestroyAllBlockFilterIndexes() { g_filter_indexes.clear(); }
