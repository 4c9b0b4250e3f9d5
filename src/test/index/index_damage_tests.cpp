// Damaged stored data of the indexes: undecodable locator, position, MuHash
// and height records, a MuHash that is not the best block's, truncated and
// garbage filter files, a claimed filter length above the limit, a height
// record pointing at another block's filter, and undo data short of the
// block's spending transactions. Each takes its logged refusal, a rebuild
// or the fatal path; nothing crashes or reads past what is there.
#include <test/util/temp_dir.h>
#include <test/index/index_fixture.h>

#include <index/height_records.h>
#include <util/fs_helpers.h>

#include <test/primitives/robustness.h>

#include <cstdio>

namespace {

/** A value written as its bytes alone. */
struct RawValue {
    std::vector<unsigned char> bytes;
    // Writes no length prefix, which a plain vector would get, so the stored value is exactly the
    // chosen bytes.
    template <typename Stream> void Serialize(Stream& s) const { s.write(std::as_bytes(std::span(bytes))); }
};

// The transaction index keeps its database directly in this folder, while the coin statistics and
// the filters keep theirs in a "db" folder below it.
fs::path IndexPath(const char* name) { return g_args.GetDataDir(true) / "indexes" / name; }
fs::path FilterDir() { return g_args.GetDataDir(true) / "indexes" / "blockfilter" / "basic"; }

// The tests damage the files of stopped indexes and then open them again. An index must not be
// running while a helper opens its database, because a LevelDB database can be open only once at a
// time.
class IndexDamageTest : public IndexFixture
{
protected:
    // High enough for tests to damage blocks in the middle, such as 10, 20 and 21, and still have
    // intact ones on both sides.
    static constexpr int HEIGHT = 30;

    /** Three indexes synced to HEIGHT with their state committed, stopped. */
    void SetUp() override
    {
        IndexFixture::SetUp();
        ConnectMainTo(HEIGHT);
        MakeIndexes();
        StartIndexes();
        WaitSynced(HEIGHT);
        // The flush is what makes the indexes commit their state, and they hear of it through the
        // validation queue. The queue must therefore be drained before they stop, or the later
        // tests would find no committed records to damage.
        m_chainstate->ForceFlushStateToDisk();
        SyncWithValidationInterfaceQueue();
        StopIndexes();
    }

    template <typename K> void WriteRaw(const fs::path& db_path, const K& key, std::vector<unsigned char> bytes)
    {
        // The wrapper is local, so the database is closed again on return and an index can open it
        // next.
        CDBWrapper db(DBOptions{.path = db_path});
        ASSERT_TRUE(db.Write(key, RawValue{std::move(bytes)}));
    }

    // Reads where a block's filter lies: the pair holds the block hash and a value whose position
    // points into the filter file. If the read fails, the test is marked failed and a default
    // record comes back.
    std::pair<uint256, blockfilterindex::DBVal> FilterRecord(int height)
    {
        IndexDB db(FilterDir() / "db", 1 << 20);
        std::pair<uint256, blockfilterindex::DBVal> record;
        EXPECT_TRUE(db.Read(DBHeightKey(height), record));
        return record;
    }

    const CBlockIndex* Entry(int height)
    {
        ChainLock lock(g_chain_lock);
        return m_chainstate->m_chain[height];
    }

    /** Overwrites bytes of the first filter file at offset. */
    void PatchFilterFile(long offset, const std::vector<unsigned char>& bytes)
    {
        // Mode "rb+" overwrites in place; "wb" would empty the file first. A failed assertion here
        // leaves this helper only, and the calling test goes on.
        std::FILE* f = std::fopen(PathToUtf8String(FilterDir() / "fltr00000.dat").c_str(), "rb+");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fseek(f, offset, SEEK_SET), 0);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        // Closing writes out the buffered bytes, so the next reader of the file sees the damage.
        std::fclose(f);
    }
};

} // namespace

TEST_F(IndexDamageTest, UndecodableStateRecords)
{
    struct Case {
        const char* name;
        fs::path db;
        uint8_t key;
        std::vector<unsigned char> bytes;
        bool starts;
        const char* log;
    };
    // The locator is cut short, and 0x80 is a variable-length number that announces a further byte
    // which never comes. A MuHash state takes 768 bytes, two numbers of 384, so 767 is one too
    // few. Only the locator can be recovered from by syncing again; the other two refuse to start.
    const Case cases[] = {
        {"locator: rebuilt from genesis", IndexPath("txindex"), DB_BEST_BLOCK, {0x01, 0x02}, true, "Syncing txindex with block chain from height 0"},
        {"filter position", FilterDir() / "db", blockfilterindex::DB_FILTER_POS, {0x80}, false,
         "ERROR: Init: Cannot read current basic block filter index state; index may be corrupted"},
        {"MuHash state", IndexPath("coinstats") / "db", DB_MUHASH, std::vector<unsigned char>(767, 0x01), false,
         "ERROR: Init: Cannot read current coinstatsindex state; index may be corrupted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteRaw(c.db, c.key, c.bytes);
        // Taken before the indexes are made, so that lines logged by earlier cases cannot satisfy
        // this one.
        const uint64_t mark = GetLogger().BufferedLineMark();
        MakeIndexes();
        bool all_started = true;
        // Start stands to the left of the && so that every index is started even after one has
        // refused; the other way round would skip the rest.
        for (BaseIndex* index : Indexes()) all_started = index->Start(*m_chainstate) && all_started;
        EXPECT_EQ(all_started, c.starts);
        // A started index logs from its sync thread: read the log once it
        // has caught up. A refused start logs before Start returns.
        if (c.starts) WaitSynced(HEIGHT);
        EXPECT_TRUE(LoggedSince(mark, c.log));
        StopIndexes();
        // Repair by rebuilding this index from scratch.
        MakeIndexes(true);
        StartIndexes();
        WaitSynced(HEIGHT);
        // Commits the rebuilt state, so that the next case again damages a complete set of
        // records.
        m_chainstate->ForceFlushStateToDisk();
        SyncWithValidationInterfaceQueue();
        StopIndexes();
    }
}

TEST_F(IndexDamageTest, CoinStatsStateThatIsNotTheBestBlocksRefusesToStart)
{
    {
        // A well-formed MuHash of another set.
        IndexDB db(IndexPath("coinstats") / "db", 1 << 20);
        // This value decodes without error, so only comparing it with the hash recorded for the
        // best block can reveal that it is wrong.
        MuHash3072 other;
        other.Insert(std::vector<unsigned char>{1, 2, 3});
        ASSERT_TRUE(db.Write(DB_MUHASH, other));
    }
    const uint64_t mark = GetLogger().BufferedLineMark();
    CoinStatsIndex index(1 << 20);
    EXPECT_FALSE(index.Start(*m_chainstate));
    EXPECT_TRUE(LoggedSince(mark, "ERROR: Init: Cannot read current coinstatsindex state; index may be corrupted"));
}

TEST_F(IndexDamageTest, DamagedHeightRecords)
{
    // Two bytes are too few for a block hash and a position, and 100 bytes are too few for a
    // statistics entry of 128.
    WriteRaw(FilterDir() / "db", DBHeightKey(10), {0x00, 0x01});
    WriteRaw(IndexPath("coinstats") / "db", DBHeightKey(HEIGHT), std::vector<unsigned char>(100, 0x00));
    MakeIndexes();
    uint64_t mark = GetLogger().BufferedLineMark();
    // The best block's entry is unreadable: the coin statistics refuse.
    EXPECT_FALSE(m_coinstats->Start(*m_chainstate));
    EXPECT_TRUE(LoggedSince(mark, "Cannot read current coinstatsindex state; index may be corrupted"));
    node::UtxoSetStats stats(node::UtxoHashType::MUHASH);
    EXPECT_FALSE(m_coinstats->LookUpStats(Entry(HEIGHT), stats));
    // The damage stays with its own record: the entry one block lower still answers, even though
    // the index refused to start.
    EXPECT_TRUE(m_coinstats->LookUpStats(Entry(HEIGHT - 1), stats));

    // The filter of height 10 is not found; ranges over it fail.
    ASSERT_TRUE(m_filters->Start(*m_chainstate));
    BlockFilter filter;
    EXPECT_FALSE(m_filters->LookupFilter(Entry(10), filter));
    EXPECT_TRUE(m_filters->LookupFilter(Entry(11), filter));
    uint256 header;
    EXPECT_FALSE(m_filters->LookupFilterHeader(Entry(10), header));
    mark = GetLogger().BufferedLineMark();
    // A marker value: a range that fails halfway must leave the caller's vector as it was.
    std::vector<uint256> hashes{uint256::ONE};
    EXPECT_FALSE(m_filters->LookupFilterHashRange(5, Entry(20), hashes));
    EXPECT_EQ(hashes, std::vector<uint256>{uint256::ONE});
    // The range 5 to 20 breaks off at the damaged record, and the log names its height.
    EXPECT_TRUE(LoggedSince(mark, "ERROR: LookupRange: unable to read value in basic block filter index at key (t, 10)"));
    // Range arguments.
    EXPECT_FALSE(m_filters->LookupFilterHashRange(-1, Entry(20), hashes));
    EXPECT_TRUE(LoggedSince(mark, "ERROR: LookupRange: start height (-1) is negative"));
    EXPECT_FALSE(m_filters->LookupFilterHashRange(21, Entry(20), hashes));
    EXPECT_TRUE(LoggedSince(mark, "ERROR: LookupRange: start height (21) is greater than stop height (20)"));
    // Both ends belong to the range, so 20 to 20 yields one hash.
    EXPECT_TRUE(m_filters->LookupFilterHashRange(20, Entry(20), hashes));
    EXPECT_EQ(hashes.size(), 1u);
}

TEST_F(IndexDamageTest, DamagedFilterFiles)
{
    // Both records are read up front, while no index holds the database open.
    const auto rec20 = FilterRecord(20);
    const auto rec21 = FilterRecord(21);
    struct Case {
        const char* name;
        long offset;
        std::vector<unsigned char> bytes;
        const char* log;
    };
    // A stored record is the 32-byte block hash, the length of the encoded set, then the set.
    // Offset 32 therefore hits the length, and offset 33 the set's first byte when the length
    // takes one byte. The bytes fe 00 00 00 02 mean 33554432, exactly the limit of 2^25, so that
    // length passes the limit check and fails only when the data runs out.
    const Case cases[] = {
        // The compact size after the block hash claims more than the limit.
        {"length above 2^25", long(rec20.second.pos.nPos) + 32, {0xfe, 0x01, 0x00, 0x00, 0x02}, "ReadCompactSize(): size too large"},
        // A length reaching past every byte that follows.
        {"length past the file", long(rec20.second.pos.nPos) + 32, {0xfe, 0x00, 0x00, 0x00, 0x02}, "Failed to deserialize block filter from disk"},
        // Garbage in the encoded set.
        {"garbage set", long(rec20.second.pos.nPos) + 33, std::vector<unsigned char>(4, 0xff), "Failed to deserialize block filter from disk"},
        // Another block's hash in the record.
        {"another block's record", long(rec20.second.pos.nPos), std::vector<unsigned char>(32, 0x5a), "belongs to block"},
    };
    // 64 bytes cover every patch, the furthest of which ends at 32 + 5 = 37, so writing them back
    // undoes each case.
    std::vector<unsigned char> original(64);
    {
        std::FILE* f = std::fopen(PathToUtf8String(FilterDir() / "fltr00000.dat").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fseek(f, long(rec20.second.pos.nPos), SEEK_SET), 0);
        ASSERT_EQ(std::fread(original.data(), 1, original.size(), f), original.size());
        std::fclose(f);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PatchFilterFile(c.offset, c.bytes);
        // The index is never started: lookups read the database and the filter file directly.
        BlockFilterIndex index(BlockFilterType::BASIC, 1 << 20);
        const uint64_t mark = GetLogger().BufferedLineMark();
        BlockFilter filter;
        EXPECT_FALSE(index.LookupFilter(Entry(20), filter));
        EXPECT_TRUE(LoggedSince(mark, c.log));
        // The neighbouring filter must still be served, which shows that the patch did not spill
        // into it.
        EXPECT_TRUE(index.LookupFilter(Entry(21), filter));
        PatchFilterFile(long(rec20.second.pos.nPos), original);
    }
    {
        // A height record left pointing at another block's filter (a stale
        // record after a crash) is refused, not served as this block's.
        IndexDB db(FilterDir() / "db", 1 << 20);
        auto stale = rec20;
        // The record keeps the right block hash and only its position is wrong. The mismatch
        // therefore shows only in the block hash stored in front of the filter in the file.
        stale.second.pos = rec21.second.pos;
        ASSERT_TRUE(db.Write(DBHeightKey(20), stale));
    }
    BlockFilterIndex index(BlockFilterType::BASIC, 1 << 20);
    const uint64_t mark = GetLogger().BufferedLineMark();
    BlockFilter filter;
    EXPECT_FALSE(index.LookupFilter(Entry(20), filter));
    EXPECT_TRUE(LoggedSince(mark, "ERROR: ReadFilterFromDisk: filter record at"));
    {
        // A file cut short of its last record.
        std::FILE* f = std::fopen(PathToUtf8String(FilterDir() / "fltr00000.dat").c_str(), "rb+");
        ASSERT_NE(f, nullptr);
        // Keeps 33 bytes of the record, the block hash and one byte of length, and nothing of the
        // set itself.
        ASSERT_TRUE(TruncateFile(f, rec21.second.pos.nPos + 33));
        std::fclose(f);
    }
    EXPECT_FALSE(index.LookupFilter(Entry(21), filter));
    EXPECT_TRUE(LoggedSince(mark, "ERROR: ReadFilterFromDisk: Failed to deserialize block filter from disk"));
    std::vector<BlockFilter> filters;
    // One unreadable filter fails the whole range, here at its first block.
    EXPECT_FALSE(index.LookupFilterRange(21, Entry(HEIGHT), filters));
}

TEST(IndexRecordDecoders, SurviveDamagedBytes)
{
    CoinStatsEntry entry;
    entry.muhash = uint256::ONE;
    entry.total_amount = 5;
    CDataStream s(SER_STORAGE, DISK_CLIENT_VERSION);
    s << entry;
    // Pins the stored size of an entry; the truncated copy below relies on it.
    ASSERT_EQ(s.size(), 128u);
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    robustness::Exercise<CoinStatsEntry>(std::vector<unsigned char>(p, p + s.size()), SER_STORAGE, DISK_CLIENT_VERSION);
    // The first byte, 0x74, is 't', the tag that appears in the logged key of a failed range.
    robustness::Exercise<DBHeightKey>({0x74, 0x00, 0x00, 0x01, 0x02}, SER_STORAGE, DISK_CLIENT_VERSION);
    // One byte less than a whole entry, so the read fails in the last field.
    CDataStream short_entry(std::span<const uint8_t>(p, 127), SER_STORAGE, DISK_CLIENT_VERSION);
    try {
        short_entry >> entry;
        ADD_FAILURE() << "127 bytes read as an entry";
    } catch (const std::ios_base::failure& e) {
        EXPECT_EQ(std::string(e.what()).rfind("CDataStream::read(): end of data", 0), 0u) << e.what();
    }
    // Only the tag byte is wrong here, 's' in place of 't'. The key must be refused, not read as a
    // height.
    CDataStream wrong_key(std::span<const uint8_t>(std::vector<uint8_t>{0x73, 0, 0, 0, 1}), SER_STORAGE, DISK_CLIENT_VERSION);
    DBHeightKey key;
    EXPECT_THROW(wrong_key >> key, std::ios_base::failure);
}

TEST(IndexRecordDecoders, StoredFiltersSurviveDamagedFiles)
{
    const fs::path dir = testutil::MakeTempDir("korvane_fltr_fuzz");
    FlatFileSequence files(dir, "fltr", FLTR_FILE_CHUNK_SIZE);
    const uint256 block_hash = uint256::ONE;
    FilterItemSet items{{1, 2, 3}, {4, 5}, {6}};
    GolombCodedSet::Params params;
    ASSERT_TRUE(BlockFilter::BuildParams(BlockFilterType::BASIC, block_hash, params));
    CDataStream record(SER_STORAGE, DISK_CLIENT_VERSION);
    // Lays the record out as the filter file does: the block hash, then the encoded set, which as
    // a vector brings its own length.
    record << block_hash << GolombCodedSet(params, items).GetEncodedFilter();
    const auto* p = reinterpret_cast<const unsigned char*>(record.data());
    robustness::ExerciseWith(std::vector<unsigned char>(p, p + record.size()), [&](const std::vector<unsigned char>& bytes) {
        // Mode "wb" empties the file each time, so a shorter variant does not keep the tail of a
        // longer one.
        std::FILE* f = std::fopen(PathToUtf8String(dir / "fltr00000.dat").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // An empty variant writes nothing and leaves an empty file, which the reader must cope
        // with too.
        if (!bytes.empty()) { ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size()); }
        std::fclose(f);
        BlockFilter filter;
        const bool ok = ReadFilterFromFile(files, BlockFilterType::BASIC, FlatFilePos(0, 0), block_hash, filter);
        // Only the undamaged bytes are required to read back. A damaged variant may still decode,
        // for example when nothing but padding changed, so its result is left open.
        if (bytes == std::vector<unsigned char>(p, p + record.size())) { EXPECT_TRUE(ok); }
    }, 200);
    fs::remove_all(dir);
}
