// The block-tree database over a real LevelDB: the recorded forms of an
// entry and of file statistics, a write and load round trip with trimming and
// rebuilding, the flags, and damaged records.
#include <chain.h>
#include <random.h>
#include <shutdown.h>
#include <streams.h>
#include <test/primitives/mode_guard.h>
#include <test/storage/storage_fixture.h>
#include <txdb.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <climits>
#include <map>

namespace {

// Runs CBlockTreeDatabase on disk and in memory, checking both the stored bytes and what a load
// makes of them. Objects are serialized through a storage stream and compared as hex with recorded
// test data, or written as raw bytes to act as a damaged record. Loading asks for its entries
// through an insert callback, which IndexMap serves. The g_ mode flags decide the record layout,
// so they are set before a record is serialized, with a ModeGuard opened first.
std::string HexOfStream(const CDataStream& s)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    return ToHexString(std::vector<unsigned char>(p, p + s.size()));
}

template <typename T> std::string HexOf(const T& obj)
{
    CDataStream s(SER_STORAGE, DISK_CLIENT_VERSION);
    s << obj;
    return HexOfStream(s);
}

// Writes the bytes without a length in front, so the stored value is exactly these bytes; a vector
// serialized directly would put its count first and turn three bytes into four.
struct RawBytes {
    std::vector<unsigned char> bytes;
    template <typename Stream> void Serialize(Stream& s) const { s.write(std::as_bytes(std::span(bytes))); }
};

/** A block-index map like the block manager's: entries never move. */
struct IndexMap {
    std::map<uint256, std::unique_ptr<CBlockIndex>> entries;
    // Returns the existing entry when a hash comes again, so a child and its parent are linked
    // whichever of them is met first.
    CBlockIndex* Insert(const uint256& hash)
    {
        auto& slot = entries[hash];
        if (!slot) {
            slot = std::make_unique<CBlockIndex>();
            // Points at the map's own key: the hash argument belongs to the caller, while a
            // std::map key stays where it is as the map grows.
            slot->phashBlock = &entries.find(hash)->first;
        }
        return slot.get();
    }
};

// Fixed values, so that the result can be compared with recorded hex. Parent and hash belong to
// the caller because the parent keeps a pointer to the hash; each call fills both in again.
CBlockIndexRecord RecordedEntry(CBlockIndex& parent, uint256& parent_hash)
{
    parent_hash = uint256();
    std::fill(parent_hash.begin(), parent_hash.end(), 0x11);
    parent.phashBlock = &parent_hash;
    CBlockIndex entry;
    entry.pprev = &parent;
    entry.nHeight = 1000;
    entry.nStatus = BLOCK_VALID_TRANSACTIONS | BLOCK_HAVE_DATA | BLOCK_HAVE_UNDO;
    entry.nTx = 2;
    entry.nFile = 4;
    entry.nDataPos = 8;
    entry.nUndoPos = 90000;
    entry.nVersion = 0x20000000;
    std::fill(entry.hashMerkleRoot.begin(), entry.hashMerkleRoot.end(), 0x22);
    entry.nTime = 1700000000;
    entry.nBits = 0x207fffff;
    entry.nNonce = 42;
    CProof proof;
    proof.challenge = CScript() << OP_TRUE;
    proof.solution = CScript() << OP_0 << OP_TRUE;
    entry.proof = proof;
    entry.m_dynafed_params = DynamicFederationParams();
    entry.m_signblock_witness = CWitnessStack();
    return CBlockIndexRecord(&entry);
}

} // namespace

TEST(BlockTreeDatabaseTest, RecordForms)
{
    CBlockFileInfo info;
    info.AddBlock(7, 1600000600);
    // Heights and times arrive out of order: the lowest height, 5, and the latest time, from the
    // first call, must both survive the later additions.
    info.AddBlock(5, 1600000000);
    info.AddBlock(6, 1600000300);
    info.nSize = 1000;
    info.nUndoSize = 200;
    EXPECT_EQ(info.nHeightFirst, 5u);
    EXPECT_EQ(info.nTimeLast, 1600000600u);
    EXPECT_EQ(HexOf(std::make_pair(uint8_t{'f'}, int32_t{4})) + " " + HexOf(info), ReadTestData("block_file_info.hex"));

    CBlockIndex parent;
    uint256 parent_hash;
    {
        ModeGuard mode(true);
        g_signed_blocks = false;
        EXPECT_EQ(HexOf(RecordedEntry(parent, parent_hash)), ReadTestData("block_index_record_work.hex"));
    }
    {
        ModeGuard mode(true);
        g_signed_blocks = true;
        const CBlockIndexRecord rec = RecordedEntry(parent, parent_hash);
        EXPECT_EQ(HexOf(rec), ReadTestData("block_index_record_signed.hex"));

        // Read back; data only (no undo) stores no undo position.
        CDataStream s(SER_STORAGE, DISK_CLIENT_VERSION);
        s << rec;
        CBlockIndexRecord back;
        s >> back;
        EXPECT_EQ(back.hashPrev, parent_hash);
        EXPECT_EQ(back.nUndoPos, 90000u);
        EXPECT_EQ(back.proof->challenge, rec.proof->challenge);
        CBlockIndexRecord data_only = rec;
        data_only.nStatus = BLOCK_VALID_TRANSACTIONS | BLOCK_HAVE_DATA;
        data_only.nUndoPos = 0;
        // The six extra hex digits are those three bytes; the status has to take equally many
        // bytes with and without the undo flag.
        EXPECT_EQ(HexOf(data_only).size() + 6, HexOf(rec).size()); // 90000 takes three VarInt bytes

        // A non-null dynamic-federation pair sets bit 31 and reads back without it.
        CBlockIndexRecord dyn = rec;
        DynamicFederationParams params;
        params.m_current = ConsensusParamEntry(CScript() << OP_TRUE, 100, CScript(), CScript(), {});
        dyn.m_dynafed_params = params;
        CDataStream d(SER_STORAGE, DISK_CLIENT_VERSION);
        d << dyn;
        CBlockIndexRecord dyn_back;
        d >> dyn_back;
        EXPECT_EQ(dyn_back.nVersion, 0x20000000);
        EXPECT_FALSE(dyn_back.m_dynafed_params->IsNull());
    }
}

TEST(BlockTreeDatabaseTest, WriteLoadTrimRebuild)
{
    ModeGuard mode(true);
    g_signed_blocks = true;
    StorageTempDir dir("blocktree");
    CBlockTreeDatabase db({.path = dir.path / "blocks" / "index"});

    // A chain of five headers with proofs.
    std::vector<std::unique_ptr<CBlockIndex>> chain;
    std::vector<uint256> hashes;
    // Needed for correctness: entries point into this vector, and growth beyond the reserved room
    // would move the hashes. The count must cover the loop below.
    hashes.reserve(5);
    for (int h = 0; h < 5; ++h) {
        CBlockHeader header;
        header.nVersion = 4;
        header.hashPrevBlock = h ? hashes.back() : uint256();
        header.nTime = 1700000000 + h;
        header.nHeight = uint32_t(h);
        header.proof.challenge = CScript() << OP_TRUE;
        header.proof.solution = CScript() << std::vector<unsigned char>(3, uint8_t(h));
        auto entry = std::make_unique<CBlockIndex>(header);
        entry->nHeight = h;
        entry->pprev = h ? chain.back().get() : nullptr;
        entry->nStatus = BLOCK_VALID_TREE;
        hashes.push_back(header.GetHash());
        entry->phashBlock = &hashes.back();
        // The header is built from the entry, with the previous hash taken through pprev, so the
        // parent link must be set before this check.
        EXPECT_EQ(entry->GetBlockHeader().GetHash(), hashes.back());
        chain.push_back(std::move(entry));
    }
    CBlockFileInfo info;
    info.AddBlock(0, 1700000000);
    std::vector<const CBlockIndex*> entries;
    for (auto& e : chain) entries.push_back(e.get());
    ASSERT_TRUE(db.WriteIndexBatch({{0, &info}}, 0, entries));

    int last = -1;
    EXPECT_TRUE(db.ReadLastFile(last));
    EXPECT_EQ(last, 0);
    CBlockFileInfo info_back;
    EXPECT_TRUE(db.ReadFileInfo(0, info_back));
    EXPECT_EQ(info_back.nBlocks, 1u);
    EXPECT_FALSE(db.ReadFileInfo(1, info_back));

    // Loads the same records twice: at 0 the tip at height 4 stays full, at INT_MAX it is trimmed
    // and its header comes back through RebuildFullEntry.
    for (int trim_height : {0, INT_MAX}) {
        IndexMap map;
        int checked = 0;
        ASSERT_TRUE(db.LoadBlockIndexGuts(
            hashes[0], [&](const CBlockHeader&) { ++checked; return true; },
            [&](const uint256& h) { return map.Insert(h); }, trim_height));
        EXPECT_EQ(checked, 0); // only the genesis block is at a multiple of 1000
        // Five, not six: the genesis block's null previous hash must not create an entry of its
        // own.
        ASSERT_EQ(map.entries.size(), 5u);
        const CBlockIndex* tip = map.entries.at(hashes[4]).get();
        EXPECT_EQ(tip->pprev, map.entries.at(hashes[3]).get());
        EXPECT_EQ(map.entries.at(hashes[0])->pprev, nullptr);
        EXPECT_TRUE(tip->m_stored);
        EXPECT_EQ(tip->m_trimmed, trim_height == INT_MAX);
        if (tip->m_trimmed) {
            CBlockIndex fresh;
            // For a trimmed entry the result points to fresh, so fresh must outlive it. A full
            // entry is returned as it is, as the other branch checks.
            const CBlockIndex* full = db.RebuildFullEntry(tip, &fresh);
            EXPECT_EQ(full, &fresh);
            EXPECT_EQ(full->GetBlockHeader().GetHash(), hashes[4]);
        } else {
            CBlockIndex fresh;
            EXPECT_EQ(db.RebuildFullEntry(tip, &fresh), tip);
            EXPECT_EQ(tip->GetBlockHeader().GetHash(), hashes[4]);
        }
    }

    // A failing proof check at a checked height stops the load.
    IndexMap map;
    // With another hash passed as the genesis hash, the block at height 0 loses its exemption; 0
    // is a multiple of 1000, so the callback is asked and its refusal ends the load.
    EXPECT_FALSE(db.LoadBlockIndexGuts(
        uint256::ONE, [](const CBlockHeader&) { return false; }, [&](const uint256& h) { return map.Insert(h); }, 0));
}

TEST(BlockTreeDatabaseTest, FlagsAndFinalizedPoint)
{
    ModeGuard mode(true);
    CBlockTreeDatabase db({.path = "index", .memory_only = true});
    // Starts as true so that the false below proves the call wrote it.
    bool reindexing = true;
    db.IsReindexFlagSet(reindexing);
    EXPECT_FALSE(reindexing);
    db.SetReindexFlag(true);
    db.IsReindexFlagSet(reindexing);
    EXPECT_TRUE(reindexing);
    db.SetReindexFlag(false);
    db.IsReindexFlagSet(reindexing);
    EXPECT_FALSE(reindexing);

    bool value = true;
    EXPECT_FALSE(db.ReadNamedFlag("prunedblockfiles", value));
    // A flag stored as false differs from a missing one: the return value tells whether it exists,
    // the argument what it holds.
    EXPECT_TRUE(db.WriteNamedFlag("prunedblockfiles", false));
    EXPECT_TRUE(db.ReadNamedFlag("prunedblockfiles", value));
    EXPECT_FALSE(value);

    uint256 point = uint256::ONE;
    EXPECT_TRUE(db.WriteFinalizedPoint(uint256()));
    EXPECT_TRUE(db.ReadFinalizedPoint(point));
    EXPECT_TRUE(point.IsNull());

    EXPECT_FALSE(db.CheckLegacyTxIndexState());
    EXPECT_TRUE(db.WriteNamedFlag("txindex", true));
    auto msg = db.CheckLegacyTxIndexState();
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->untranslated, "The block index db contains a legacy 'txindex'. To clear the occupied disk space, run a full -reindex, otherwise ignore this error. This error message will not be displayed again.");
    // The first report also clears the flag, so this call finds nothing; a 'T' record alone then
    // brings the message back.
    EXPECT_FALSE(db.CheckLegacyTxIndexState());
    db.Database().Write(uint8_t{'T'}, std::make_pair(int32_t{1}, std::vector<uint256>{uint256::ONE}));
    EXPECT_TRUE(db.CheckLegacyTxIndexState());
}

TEST(BlockTreeDatabaseTest, DamagedRecordsFailCleanly)
{
    // Random and truncated entry and file-statistics records, on every
    // layout: the load refuses or accepts, the reads refuse, nothing crashes.
    CBlockIndex parent;
    uint256 parent_hash;
    for (int layout = 0; layout < 4; ++layout) {
        ModeGuard mode(true);
        // Bit 0 chooses signed blocks, bit 1 the other two flags together: layout 2 is unsigned
        // with both of them on.
        g_signed_blocks = layout & 1;
        g_con_pos = layout & 2;
        g_con_rudezu_anchor = layout & 2;
        CBlockTreeDatabase db({.path = "index", .memory_only = true});
        CDataStream good(SER_STORAGE, DISK_CLIENT_VERSION);
        good << RecordedEntry(parent, parent_hash);
        const auto* p = reinterpret_cast<const unsigned char*>(good.data());
        const std::vector<unsigned char> good_bytes(p, p + good.size());
        FastRandomContext rng(uint256::ONE);
        for (int i = 0; i < 400; ++i) {
            std::vector<unsigned char> bytes;
            if (i % 2) {
                bytes.assign(good_bytes.begin(), good_bytes.begin() + rng.randrange(good_bytes.size()));
            } else {
                bytes.resize(rng.randrange(120));
                for (auto& b : bytes) b = uint8_t(rng.rand64());
            }
            uint256 key;
            key.begin()[0] = uint8_t(i);
            // Two bytes keep the 400 keys distinct; one would repeat after 256. Round 300 gives
            // 0x2c and 0x01.
            key.begin()[1] = uint8_t(i >> 8);
            db.Database().Write(std::make_pair(uint8_t{'b'}, key), RawBytes{bytes});
            db.Database().Write(std::make_pair(uint8_t{'f'}, int32_t(i)), RawBytes{bytes});
            CBlockFileInfo info;
            // A value that cannot be decoded may throw dbwrapper_error, which counts as a refusal;
            // another exception type escapes and fails the test.
            try {
                (void)db.ReadFileInfo(i, info);
            } catch (const dbwrapper_error&) {
            }
            IndexMap map;
            (void)db.LoadBlockIndexGuts(
                uint256(), [](const CBlockHeader&) { return true; }, [&](const uint256& h) { return map.Insert(h); }, 0);
            // Removed so that the next load meets just its own block record; a leftover damaged
            // one could stop the load before reaching it. File records stay, as they are read by
            // number.
            db.Database().Erase(std::make_pair(uint8_t{'b'}, key));
        }
    }
}
