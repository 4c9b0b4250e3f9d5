// Block and undo files on disk: the record forms, placement and roll-over
// (with -fastprune, and a record as large as a file), the undo checksum, a
// full disk, and damaged files.
#include <chainparams.h>
#include <consensus/merkle.h>
#include <pow.h>
#include <node/blockstorage.h>
#include <random.h>
#include <shutdown.h>
#include <streams.h>
#include <test/primitives/mode_guard.h>
#include <test/storage/storage_fixture.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Runs node::BlockManager against a temporary directory under regtest parameters and compares what
// it reports with the bytes in its block and undo files. A test saves a block, takes the returned
// position, and reads the record back through the manager or straight from the file. The undo
// tests save a block first and carry its place in a hand-made index entry. The disk-space probe
// and the shutdown request outlive a test, so teardown resets both.
class BlockStorageTest : public ::testing::Test
{
protected:
    void SetUp() override { SelectParams("regtest"); }
    void TearDown() override
    {
        SetDiskSpaceProbeForTesting(nullptr);
        AbortShutdown();
    }
    // Must stay above blocks: members are initialised in declaration order, and blocks is built
    // from dir.path.
    StorageTempDir dir{"blocks"};
    fs::path blocks = dir.path / "blocks";
};

std::vector<unsigned char> FileBytes(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const fs::path& p, const std::vector<unsigned char>& bytes)
{
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The same arguments give the same block, since the nonce search starts from the genesis nonce and
// goes up by one, so a caller may rebuild a block instead of keeping it.
CBlock BlockWithScript(size_t script_size, uint32_t time)
{
    CBlock block = Params().GenesisBlock();
    CMutableTransaction tx(*block.vtx[0]);
    std::vector<unsigned char> script(script_size, 0x51);
    tx.vout[0].scriptPubKey = CScript(script.begin(), script.end());
    block.vtx[0] = MakeTransactionRef(std::move(tx));
    block.nTime = time;
    // The new output changes the transaction's hash, so the root is recomputed, and before the
    // nonce search, because the block hash covers it.
    block.hashMerkleRoot = BlockMerkleRoot(block);
    // Regtest work: a few tries find a nonce.
    while (!g_signed_blocks && !CheckProofOfWork(block.GetHash(), block.nBits, Params().GetConsensus())) ++block.nNonce;
    return block;
}

CBlockUndo SampleUndo()
{
    CBlockUndo undo;
    undo.vtxundo.resize(2);
    std::vector<unsigned char> script(25, 0x76);
    // An explicit amount of 50 from a coinbase at height 12; the other entry has a 33-byte
    // commitment and height 0, so both amount forms pass through the undo record.
    undo.vtxundo[0].vprevout.emplace_back(CTxOut(CBlindableAsset(CAsset(uint256::ONE)), CBlindableValue(CAmount(50)), CScript(script.begin(), script.end())), 12, true);
    CTxOut committed(CBlindableAsset(CAsset(uint256::ONE)), CBlindableValue(), CScript(script.begin(), script.end()));
    std::vector<unsigned char> commitment(33, 0x42);
    commitment[0] = 0x08;
    committed.nValue.vchCommitment = commitment;
    undo.vtxundo[1].vprevout.emplace_back(committed, 0, false);
    return undo;
}

} // namespace

TEST_F(BlockStorageTest, BlockRecordRoundTrip)
{
    node::BlockManager manager(blocks);
    CChain chain;
    const CBlock& genesis = Params().GenesisBlock();
    const FlatFilePos pos = manager.SaveBlockToDisk(genesis, 0, chain, nullptr);
    ASSERT_FALSE(pos.IsNull());
    // The position names the block's first byte, not the record's: four magic bytes and four size
    // bytes come before it.
    EXPECT_EQ(pos, FlatFilePos(0, 8));

    manager.FlushBlockFile();
    const auto bytes = FileBytes(manager.GetBlockPosFilename(pos));
    const auto& magic = Params().MessageStart();
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_TRUE(std::equal(magic.begin(), magic.end(), bytes.begin()));
    // The size is little-endian: bytes 2c 01 00 00 give 0x2c + 0x100 = 300. The top byte is
    // widened before its shift, because 0x80 or more shifted by 24 does not fit a signed int.
    const uint32_t size = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | uint32_t(bytes[7]) << 24;
    EXPECT_EQ(size, GetSerializeSize(genesis, DISK_CLIENT_VERSION));
    // The file's used length counts the eight leading bytes too, so a 300-byte block accounts for
    // 308.
    EXPECT_EQ(manager.m_blockfile_info[0].nSize, size + 8);

    CBlock back;
    ASSERT_TRUE(manager.ReadBlockFromDisk(back, pos));
    EXPECT_EQ(back.GetHash(), genesis.GetHash());
    std::vector<uint8_t> raw;
    ASSERT_TRUE(manager.ReadRawBlockFromDisk(raw, pos, magic));
    EXPECT_EQ(raw.size(), size);
    MessageStartChars other = magic;
    other[0] ^= 0xff;
    EXPECT_FALSE(manager.ReadRawBlockFromDisk(raw, pos, other));

    // A known position (reindex) is only recorded.
    FlatFilePos known(0, 8);
    EXPECT_EQ(manager.SaveBlockToDisk(genesis, 0, chain, &known), known);
}

TEST_F(BlockStorageTest, FastPruneRollOverAndOversizedRecord)
{
    ArgsGuard args;
    args.Set("-fastprune", "1");
    node::BlockManager manager(blocks);
    CChain chain;
    // Blocks of about 20 KiB: three fit below 64 KiB, the fourth rolls over.
    std::vector<FlatFilePos> positions;
    // Three scripts take 60000 bytes plus a little overhead, under 65536; a fourth would pass
    // 80000. The differing times keep the blocks distinct.
    for (int i = 0; i < 4; ++i) positions.push_back(manager.SaveBlockToDisk(BlockWithScript(20000, 1000 + i), i, chain, nullptr));
    EXPECT_EQ(positions[2].nFile, 0);
    EXPECT_EQ(positions[3].nFile, 1);
    EXPECT_EQ(positions[3].nPos, 8u);
    // The left file was cut to its used length.
    EXPECT_EQ(fs::file_size(manager.GetBlockPosFilename(positions[0])), manager.m_blockfile_info[0].nSize);

    // A block larger than a whole file gets a file of its own, then the
    // next block goes on to a new one.
    const FlatFilePos big = manager.SaveBlockToDisk(BlockWithScript(70000, 2000), 4, chain, nullptr);
    EXPECT_EQ(big.nFile, 2);
    const FlatFilePos after = manager.SaveBlockToDisk(BlockWithScript(100, 2001), 5, chain, nullptr);
    EXPECT_EQ(after.nFile, 3);
    CBlock back;
    EXPECT_TRUE(manager.ReadBlockFromDisk(back, big));
    EXPECT_EQ(back.GetHash(), BlockWithScript(70000, 2000).GetHash());
}

TEST_F(BlockStorageTest, UndoRecordChecksumAndOnce)
{
    ModeGuard mode(true);
    node::BlockManager manager(blocks);
    CChain chain;
    const FlatFilePos pos = manager.SaveBlockToDisk(Params().GenesisBlock(), 0, chain, nullptr);

    uint256 parent_hash = uint256::ONE, hash = Params().GenesisBlock().GetHash();
    CBlockIndex parent, entry;
    // An entry holds a pointer to its hash, so the hash variables must live as long as the entries
    // use them.
    parent.phashBlock = &parent_hash;
    entry.phashBlock = &hash;
    entry.pprev = &parent;
    entry.nHeight = 1;
    entry.nFile = pos.nFile;
    entry.nStatus = BLOCK_HAVE_DATA;

    const CBlockUndo undo = SampleUndo();
    ASSERT_TRUE(manager.WriteUndoDataForBlock(undo, entry));
    EXPECT_EQ(entry.nUndoPos, 8u);
    EXPECT_TRUE(entry.nStatus & BLOCK_HAVE_UNDO);
    const unsigned int undo_size = manager.m_blockfile_info[0].nUndoSize;
    // The extra 40 bytes are the four magic and four size bytes in front and the 32-byte checksum.
    EXPECT_EQ(undo_size, GetSerializeSize(undo, DISK_CLIENT_VERSION) + 40);
    ASSERT_TRUE(manager.WriteUndoDataForBlock(undo, entry));
    EXPECT_EQ(manager.m_blockfile_info[0].nUndoSize, undo_size); // nothing written again

    CBlockUndo back;
    ASSERT_TRUE(manager.UndoReadFromDisk(back, entry));
    ASSERT_EQ(back.vtxundo.size(), 2u);
    EXPECT_EQ(back.vtxundo[0].vprevout[0], undo.vtxundo[0].vprevout[0]);
    EXPECT_EQ(back.vtxundo[1].vprevout[0].out.nValue, undo.vtxundo[1].vprevout[0].out.nValue);

    // Another parent: the checksum no longer matches.
    uint256 other_parent = uint256::ONE;
    other_parent.begin()[5] = 9;
    parent.phashBlock = &other_parent;
    EXPECT_FALSE(manager.UndoReadFromDisk(back, entry));
    // Put back, so that the next refusal can come only from the changed byte.
    parent.phashBlock = &parent_hash;

    // A changed byte of the body: refused as well.
    manager.FlushUndoFile(0);
    const fs::path rev = UndoFileSequence(blocks).FileName(FlatFilePos(0, 0));
    auto bytes = FileBytes(rev);
    // Offset 28 lies past the eight leading bytes, so magic and size stay valid and the damage
    // falls on the serialized undo data.
    bytes[8 + 20] ^= 0x01;
    WriteFileBytes(rev, bytes);
    EXPECT_FALSE(manager.UndoReadFromDisk(back, entry));

    entry.nStatus &= ~uint32_t{BLOCK_HAVE_UNDO};
    EXPECT_FALSE(manager.UndoReadFromDisk(back, entry));
}

TEST_F(BlockStorageTest, FullDiskStopsOnTheFatalPath)
{
    node::BlockManager manager(blocks);
    CChain chain;
    // Reports no room whatever path and size are asked for; the save must then return a null
    // position and request shutdown.
    SetDiskSpaceProbeForTesting([](const fs::path&, uint64_t) { return false; });
    EXPECT_TRUE(manager.SaveBlockToDisk(Params().GenesisBlock(), 0, chain, nullptr).IsNull());
    EXPECT_TRUE(ShutdownRequested());
}

TEST_F(BlockStorageTest, DamagedFilesFailCleanly)
{
    // Random and truncated block and undo records: refused, never a crash
    // or an allocation ahead of the bytes.
    ModeGuard mode(true);
    node::BlockManager manager(blocks);
    CChain chain;
    const FlatFilePos pos = manager.SaveBlockToDisk(Params().GenesisBlock(), 0, chain, nullptr);
    uint256 parent_hash = uint256::ONE, hash;
    CBlockIndex parent, entry;
    parent.phashBlock = &parent_hash;
    entry.phashBlock = &hash;
    entry.pprev = &parent;
    entry.nFile = 0;
    // Sets the undo position and status in entry, which the loop reuses for its reads after
    // overwriting the file.
    ASSERT_TRUE(manager.WriteUndoDataForBlock(SampleUndo(), entry));
    manager.FlushBlockFile(false, false);
    const fs::path blk = manager.GetBlockPosFilename(pos);
    const fs::path rev = UndoFileSequence(blocks).FileName(pos);
    const auto good_blk = FileBytes(blk);
    const auto good_rev = FileBytes(rev);

    FastRandomContext rng(uint256::ONE);
    // The parity of i picks the file and i modulo 3 the kind of damage, so the six combinations
    // get 100 rounds each: i = 3 cuts the block file short, i = 4 changes bytes in the undo file.
    for (int i = 0; i < 600; ++i) {
        const auto& good = i % 2 ? good_blk : good_rev;
        std::vector<unsigned char> bytes;
        if (i % 3 == 0) {
            bytes.assign(good.begin(), good.begin() + rng.randrange(good.size()));
        } else if (i % 3 == 1) {
            bytes = good;
            // The first eight bytes are left alone, so that reading can get past magic and size to
            // the body. Indexes may repeat, so at most three bytes change.
            for (int k = 0; k < 3; ++k) bytes[8 + rng.randrange(bytes.size() - 8)] = uint8_t(rng.rand64());
        } else {
            bytes.resize(8 + rng.randrange(200));
            for (auto& b : bytes) b = uint8_t(rng.rand64());
        }
        if (i % 2) {
            WriteFileBytes(blk, bytes);
            CBlock block;
            std::vector<uint8_t> raw;
            (void)manager.ReadBlockFromDisk(block, pos);
            (void)manager.ReadRawBlockFromDisk(raw, pos, Params().MessageStart());
        } else {
            WriteFileBytes(rev, bytes);
            CBlockUndo undo;
            (void)manager.UndoReadFromDisk(undo, entry);
        }
    }
}
